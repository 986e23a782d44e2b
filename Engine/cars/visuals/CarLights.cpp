/*
 * Runs the lamps and exhaust flames of the race cars from simulation state to glow and flame
 * drawing. The update functions change the brake fade, flame intensities, flasher and blink clock,
 * and pack the results into each car's light word: UpdateCarLightBits owns bits 0 to 5,
 * UpdateExhaustFlames bits 6 to 15, and each keeps the other's part. The glow functions then walk
 * the lamp points of the body and of a hitched trailer, sizing each lamp by that word, the brake
 * fade or the siren clock. DrawExhaustFlames reads the flames collected by CollectExhaustPoints
 * and needs bodyQueued from the car's draw pass.
 */
#include "cars/visuals/CarLights.h"

#include <algorithm>
#include <cmath>

#include "cars/AutoStruct.h"
#include "cars/trailers/Trailers.h"
#include "physics/PhysicsWorld.h"
#include "cars/visuals/CarShadows.h"
#include "core/GameLoop.h"
#include "core/Random.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "core/ViewState.h"
#include "render/LightGlows.h"
#include "render/Camera.h"
#include "world/MarkerModelPass.h"
#include "world/ModelStore.h"

namespace {

constexpr int32_t kCarGlowList = 2, kFacingGlowList = 3;
constexpr float kDegToRad = 0.0174533f;

// Works for negative values too: -0.25 gives 0.75. The siren phase depends on this, as its offset
// can push the time below zero.
float Frac(float x) { return x - std::floor(x); }


// Starts at the largest value so that the first glow frame does not count as already queued.
uint32_t gCarGlowFrame = ~0u;

}  // namespace

void UpdateBrakeLightFade() {
    for (int32_t i = 0; i < RaceCarCount(); ++i) {
        AutoStruct& car = gCars[i];
        if (!car.active) continue;
        const bool braking = car.body.brake >= 0.2f || car.startHold > 0.0f || (car.body.carFlags & kCarFlagFinished);
        // Full brightness takes 0.1 s and going dark 0.2 s, whatever the frame rate. The brake bit
        // of the light word follows at half brightness.
        car.brakeLight = braking ? std::min(1.0f, car.brakeLight + 10.0f * gFrameTime)
                                 : std::max(0.0f, car.brakeLight - 5.0f * gFrameTime);
    }
}

void CollectExhaustPoints(AutoStruct& car, const ModelRecord* m) {
    CarLightState& l = car.lights;
    l.exhaustCount = 0;
    for (int32_t i = 0; m && m->points && i < m->pointCount && l.exhaustCount < kMaxExhausts; ++i) {
        if (m->points[i].type != kLampExhaust) continue;
        // Resets the whole record, so flames, targets and latch of an earlier model do not carry
        // over. The stored index is valid only for the model passed in.
        l.exhausts[l.exhaustCount] = ExhaustFlame{};
        l.exhausts[l.exhaustCount++].point = i;
    }
}

namespace {

// A fresh flicker target: base plus up to an eighth from the shared generator.
float FlickerTarget(float base) { return base + static_cast<float>(NextRandom() & 255) / 2040.0f; }

void UpdateExhaustFlame(ExhaustFlame& e, const AutoStruct& car) {
    const CarPhysic& b = car.body;
    // The nitro flame lights towards full and then flickers between about 0.75 and 1.
    if (!car.nitroActive) e.nitroTarget = 0.0f;
    else if (e.nitroTarget == 0.0f) e.nitroTarget = 1.0f;
    // A gear change at high engine speed flares the shift flame once.
    if (b.drive.shiftSoundTimer > 0.0f) {
        // The latch allows one flare per run of the shift timer. It is set even when the engine
        // speed is below half of the maximum, so speeding up later in the same shift lights
        // nothing. At 6000 of 8000 the peak is 0.75.
        if (!e.shiftLatch) {
            if (b.maxEngineSpeed > 0.0f && b.engineSpeed >= 0.5f * b.maxEngineSpeed)
                e.shiftPeak = b.engineSpeed / b.maxEngineSpeed;
            e.shiftLatch = 1;
        }
    } else {
        e.shiftLatch = 0;
    }
    if (e.nitroFlame < e.nitroTarget) {
        e.nitroFlame += 2.0f * gFrameTime;
        if (e.nitroFlame >= e.nitroTarget) {
            e.nitroFlame = e.nitroTarget;
            // Having reached its target from below, the flame gets a lower one between 0.75 and
            // 0.875; having fallen to that, it gets one between 0.875 and 1. The alternation is
            // the flicker.
            e.nitroTarget = FlickerTarget(0.75f);
        }
    } else if (e.nitroFlame > e.nitroTarget) {
        e.nitroFlame -= 4.0f * gFrameTime;
        if (e.nitroFlame <= e.nitroTarget) {
            e.nitroFlame = e.nitroTarget;
            // A target of 0 means the nitro is off. It must stay 0, or the flame would relight by
            // itself.
            if (e.nitroTarget > 0.0f) e.nitroTarget = FlickerTarget(0.875f);
        }
    }
    if (e.shiftFlame + e.shiftPeak > 0.0f) {
        // The flame climbs at 8 a second until it meets the peak. Clearing the peak there sends
        // the following frames into the decay at 16 a second: a peak of 0.75 takes about 0.09 s up
        // and 0.05 s down.
        if (e.shiftPeak > e.shiftFlame) {
            e.shiftFlame += 8.0f * gFrameTime;
            if (e.shiftFlame >= e.shiftPeak) {
                e.shiftFlame = e.shiftPeak;
                e.shiftPeak = 0.0f;
            }
        } else {
            e.shiftFlame = std::max(0.0f, e.shiftFlame - 16.0f * gFrameTime);
        }
    }
}

uint32_t FlameBits(float flame) {
    // Rounds to the nearest of 32 steps: 0.5 gives 16. The clamp keeps the value within five bits,
    // so one flame cannot spill into its neighbour's bits.
    return static_cast<uint32_t>(std::clamp(std::floor(flame * 31.0f + 0.5f), 0.0f, 31.0f));
}

}  // namespace

void UpdateExhaustFlames() {
    for (int32_t i = 0; i < RaceCarCount(); ++i) {
        AutoStruct& car = gCars[i];
        if (!car.active) continue;
        CarLightState& l = car.lights;
        const int32_t count = std::clamp(l.exhaustCount, 0, kMaxExhausts);
        for (int32_t k = 0; k < count; ++k) UpdateExhaustFlame(l.exhausts[k], car);
        // Bits 6 to 15 start from zero each time, so a car without exhausts carries no flame bits.
        // A full nitro flame alone gives 0xF800, which is negative as an int16_t; readers must go
        // through an unsigned type before shifting.
        uint32_t word = static_cast<uint16_t>(car.lightWord) & 0x3Fu;
        if (count > 0) {
            word |= FlameBits(l.exhausts[0].shiftFlame) << kLightShiftFlameShift;
            word |= FlameBits(l.exhausts[0].nitroFlame) << kLightNitroFlameShift;
        }
        car.lightWord = static_cast<int16_t>(static_cast<uint16_t>(word));
    }
}

void UpdateCarLightBits() {
    for (int32_t i = 0; i < RaceCarCount(); ++i) {
        AutoStruct& car = gCars[i];
        CarLightState& l = car.lights;
        if (car.body.carFlags & kCarFlagOutOfPlay) {
            const float held = car.body.drive.blockedTime;
            // Being held up for over 1 s switches on the A blinkers. Between 3 s and 6 s the
            // headlights flash as well.
            car.lightMode = held > 1.0f ? 1 : 0;
            if (held > 3.0f && held < 6.0f) {
                // The timer runs down to -0.2 and then jumps up by 0.3 to 0.8, landing between
                // about 0.1 and 0.6. The lamps flash while it is positive, so each flash has a
                // random length and each gap lasts about 0.2 s.
                if (l.flasherTimer > -0.2f) l.flasherTimer -= gFrameTime;
                else l.flasherTimer += 0.3f + static_cast<float>(NextRandom() & 255) / 510.0f;
                l.flash = l.flasherTimer > 0.0f;
            } else {
                l.flasherTimer = 0.0f;
                l.flash = 0;
            }
        }
        // The clock restarts at 0 whenever no blinker is on, so a blinker begins with its dark
        // half second and then shines for the second half of each second.
        l.blinkClock = car.lightMode != 0 ? l.blinkClock + gFrameTime : 0.0f;
        // Clears the lamp bits but leaves the flame bits from UpdateExhaustFlames in place.
        int16_t word = static_cast<int16_t>(car.lightWord & ~0x3F);
        if (l.flash) word |= kLightFlash;
        if (car.brakeLight >= 0.5f) word |= kLightBrake;
        if (car.body.gear < 0) word |= kLightReverse;
        if (Frac(l.blinkClock) > 0.5f) {
            if (car.lightMode & 1) word |= kLightBlinkA;
            if (car.lightMode & 2) word |= kLightBlinkB;
        }
        car.lightWord = word;
    }
}

namespace {

// The pose a model's lamps are placed by: column-form orientation and world position.
struct LampPose {
    Mat3 orientation;
    Vec3 position;
};

void QueueLamp(int32_t index, int32_t list, const LampPose& pose, const ModelPoint& p, const Vec3& facingLocal,
               float size, uint32_t colour) {
    // Written as a negation so that a NaN size is dropped along with zero and negative ones.
    if (!(size > 0.0f)) return;
    const Vec3 at = pose.position + Mat3MulVec(pose.orientation, p.position);
    const Vec3 facing = Mat3MulVec(pose.orientation, facingLocal);
    QueueLightGlow(static_cast<int16_t>(index), list, at.x, at.y, at.z, facing.x, facing.y, facing.z, size, colour);
}

// Every lit lamp of one model: the car's body, or its trailer's, which shows the car's lamp states.
void QueueModelLamps(const AutoStruct& car, int32_t index, const ModelRecord* m, const PartStateList* states,
                     const LampPose& pose, float t) {
    if (!m || !m->points || !m->nodes) return;
    const int16_t word = car.lightWord;
    const float b = car.brakeLight;
    for (int32_t n = 0; n < m->nodeCount; ++n) {
        // Lamps on a hidden part go dark with it.
        if (states && n < states->nodeCount && (states->poses[n].flags & kPoseHidden)) continue;
        int32_t guard = 0;
        // The guard ends the walk after as many steps as the model has points, so a point chain
        // that loops back on itself cannot hang the frame.
        for (int32_t k = m->nodes[n].pointHead; k >= 0 && k < m->pointCount && guard++ < m->pointCount;
             k = m->points[k].next) {
            const ModelPoint& p = m->points[k];
            if (p.flags & kPointHidden) continue;
            const float s1 = p.values[0], s2 = p.values[1];
            const Vec3 row3{p.matrix(2, 0), p.matrix(2, 1), p.matrix(2, 2)};
            switch (p.type) {
                case kLampHeadlight: QueueLamp(index, kCarGlowList, pose, p, row3, (word & kLightFlash) ? s2 : s1, p.colour); break;
                case kLampTailBrake:
                    if (s1 > 0.0f) {
                        // A lamp with a running size grows from s1 to s2 with the brake fade:
                        // sizes 2 and 5 at half fade give 3.5.
                        QueueLamp(index, kCarGlowList, pose, p, row3, (1.0f - b) * s1 + b * s2, p.colour);
                    } else if (b > 0.0f) {
                        // A lamp without a running size shines only under braking. It keeps size
                        // s2, and its alpha fades instead: 128 at half fade becomes 64.
                        const uint32_t a = static_cast<uint32_t>(static_cast<float>(p.colour >> 24) * b);
                        QueueLamp(index, kCarGlowList, pose, p, row3, s2, (a << 24) | (p.colour & 0xFFFFFFu));
                    }
                    break;
                case kLampReversing: if (word & kLightReverse) QueueLamp(index, kCarGlowList, pose, p, row3, s1, p.colour); break;
                case kLampBlinkA: if (word & kLightBlinkA) QueueLamp(index, kCarGlowList, pose, p, row3, s1, p.colour); break;
                case kLampBlinkB: if (word & kLightBlinkB) QueueLamp(index, kCarGlowList, pose, p, row3, s1, p.colour); break;
                case kLampSirenFlash: {
                    if (!car.sirenOn) break;
                    const float v = p.values[2];
                    // v is both the period in seconds and the lit share of it, and s2 shifts the
                    // start by a fraction of the period. With v = 0.25 the lamp shines for 0.0625
                    // s in every 0.25 s; from 1 upwards it is lit throughout.
                    if (v > 0.0f && Frac((t - s2 * v) / v) < v)
                        QueueLamp(index, kFacingGlowList, pose, p, row3, s1, p.colour | 0xFF000000u);
                    break;
                }
                case kLampBeacon: {
                    if (!car.sirenOn) break;
                    // s2 is the starting angle in degrees. 12.5664 radians a second make two turns
                    // a second, swept in the plane of the point's first and third axes.
                    const float a = s2 * kDegToRad - t * 12.5664f;
                    const Vec3 row1{p.matrix(0, 0), p.matrix(0, 1), p.matrix(0, 2)};
                    QueueLamp(index, kFacingGlowList, pose, p, row1 * std::sin(a) + row3 * std::cos(a), s1,
                              p.colour | 0xFF000000u);
                    break;
                }
                default: break;
            }
        }
    }
}

// The towed trailer whose lamps go with the car: in use, hitched by an enabled joint, with a main model.
const Haenger* LitTrailerOf(const AutoStruct& car) {
    if (car.trailerIndex < 0 || car.trailerIndex >= kMaxTrailers) return nullptr;
    const Haenger& t = gTrailers[car.trailerIndex];
    // A trailer whose hitch joint is gone or disabled no longer shows the car's lamps.
    if (!t.inUse || !t.hitchJoint || !t.hitchJoint->enabled) return nullptr;
    const TrailerType* type = LoadedTrailerType(t);
    return type && type->mainModel >= 0 ? &t : nullptr;
}

}  // namespace

float SirenClock(bool withFlyover) {
    if (gRaceMode == 1) return gReplayTime;
    return withFlyover ? gFlyoverTime + gRaceTime : gRaceTime;
}

void FadeSirenAfterHullDamage(AutoStruct& car) {
    // Siren lamps with damage of exactly 70 still keep the siren. Beyond that, a phase of 1 lasts
    // about 3.3 s, while a phase already at 0 ends the siren at once.
    if (car.hasLightParts && car.damageGroups[kHullDamageGroup][0] <= kSirenHullDamageLimit) return;
    if (car.lightPhase > 0.0f) car.lightPhase = std::max(0.0f, car.lightPhase - 0.3f * gFrameTime);
    if (car.lightPhase <= 0.0f) {
        car.lightPhase = 0.0f;
        car.sirenState = 0;
        car.sirenOn = 0;
    }
}

void QueueCarLightGlowsOf(AutoStruct& car, int32_t index) {
    const ModelRecord* m = GetModel(car.bodyModel);
    if (!m) return;
    // The car's sirens keep flashing while the start flyover holds the race clock; the trailer's follow
    // the race clock alone.
    const float t = SirenClock(true);
    QueueModelLamps(car, index, m, car.deform.partStates, LampPose{car.body.orientation, car.body.worldPosition}, t);
    if (const Haenger* trailer = LitTrailerOf(car)) {
        // The trailer's rotation is transposed into the column form LampPose expects, and its
        // position is scaled by 10. Its glows are queued under the towing car's index.
        const LampPose pose{Mat3Transposed(trailer->body.rotation), trailer->body.position * 10.0f};
        QueueModelLamps(car, index, GetModel(LoadedTrailerType(*trailer)->mainModel), &trailer->partStates, pose,
                        SirenClock(false));
    }
    // The fade advances by one frame's time per call, so this function must run once per frame for
    // a car. It comes after the lamps, so those of the last siren frame are still shown.
    FadeSirenAfterHullDamage(car);
}

void QueueCarLightGlows() {
    for (int32_t i = 0; i < RaceCarCount(); ++i)
        if (gCars[i].active) QueueCarLightGlowsOf(gCars[i], i);
}

void DrawCarLightGlows(float) {
    // Several views may be drawn in one frame. A second pass would queue the same glows again and
    // run the siren fade twice.
    if (gCarGlowFrame == gGlowFrame) return;
    gCarGlowFrame = gGlowFrame;
    QueueCarLightGlows();
}

void DrawExhaustFlames(float maxDistance) {
    if (!gCurrentCamera) return;
    bool begun = false;
    for (int32_t i = 0; i < RaceCarCount(); ++i) {
        const AutoStruct& car = gCars[i];
        if (car.carState != 0 || !car.active || !car.bodyQueued) continue;
        const ModelRecord* m = GetModel(car.bodyModel);
        if (!m || !m->points) continue;
        const CarPhysic& b = car.body;
        // The negated comparison also skips a car whose distance is NaN.
        if (!(Length(b.worldPosition - gCurrentCamera->eye) <= maxDistance)) continue;
        const CarLightState& l = car.lights;
        const int32_t count = std::clamp(l.exhaustCount, 0, kMaxExhausts);
        for (int32_t k = 0; k < count; ++k) {
            const ExhaustFlame& e = l.exhausts[k];
            if (e.point < 0 || e.point >= m->pointCount || (e.nitroFlame <= 0.0f && e.shiftFlame <= 0.0f)) continue;
            const ModelPoint& p = m->points[e.point];
            if (p.flags & kPointHidden) continue;
            if (!begun) {
                // The pass opens at the first burning flame, so views without one never start it.
                // If it fails to open, nothing has been begun and there is nothing to end.
                if (!BeginMarkerModelPass()) return;
                begun = true;
            }
            // Rows of the flame: the point's axes in the car, turned with the car.
            Mat3 carRows, pointRows, rows;
            Mat3Transpose(b.orientation, carRows);
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) pointRows(r, c) = p.matrix(r, c);
            Mat3Multiply(carRows, pointRows, rows);  // the point's rows, then the car's
            const Vec3 at = b.worldPosition + Mat3MulVec(b.orientation, p.position);
            if (e.nitroFlame > 0.0f) {
                // values[0] caps the scale: with a cap of 1 and a factor of 1.5, a flame of 0.4
                // gives 0.6, while 0.8 would give 1.2 and is held at 1. The shift flame below
                // follows the same rule with part 1, and both can burn at one point.
                const float s = std::min(p.values[0], p.values[1] * e.nitroFlame);
                DrawMarkerModelPart(rows, 0, s, s, at);
            }
            if (e.shiftFlame > 0.0f) {
                const float s = std::min(p.values[0], p.values[1] * e.shiftFlame);
                DrawMarkerModelPart(rows, 1, s, s, at);
            }
        }
    }
    if (begun) EndMarkerModelPass();
}
