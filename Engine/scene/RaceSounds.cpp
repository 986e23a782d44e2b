// The race sounds, played once per drawn race frame. The one-shots that the floors below ask for
// (sound/RaceSoundBank.h) come here through hooks set at program start; every program that links the
// engine links this file (Engine/CMakeLists.txt names mirvalo_race_sounds_hand_offs).
#include "scene/RaceSounds.h"

#include <algorithm>
#include <cmath>

#include "ai/AiStep.h"
#include "ai/RailObjects.h"
#include "ai/Traffic.h"
#include "ai/Trains.h"
#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "core/Random.h"
#include "core/Settings.h"
#include "physics/TerrainMesh.h"
#include "physics/PhysicsWorld.h"
#include "core/RaceInfo.h"
#include "core/ReplayState.h"
#include "race/replay/Replay.h"
#include "race/RaceMessageSink.h"
#include "render/Camera.h"
#include "scene/VehiclePass.h"
#include "core/ViewState.h"
#include "sound/SoundSettings.h"
#include "sound/SoundSys.h"
#include "world/ScenarioSounds.h"

// PlaySample results are kept here as a voice number; StopTickSound ends that voice and puts the
// value back to -1.
int32_t gTickVoice = -1;

// The body is empty because only the symbol matters. A reference to it makes the linker take this
// object file out of a static library, and with it the static initialisers below that set the
// hooks; without them nothing here would refer to those functions.
extern "C" void mirvalo_race_sounds_hand_offs() {}

namespace {

constexpr int32_t kModePanned = 1;
constexpr int32_t kModePositioned = 2;
constexpr int32_t kFlagLoop = 1;
constexpr float kRange = 30.0f;
constexpr float kNearRange = 15.0f;
// A level at or below this counts as silence. The loops that test it then give their voice back
// instead of holding it at an inaudible volume.
constexpr float kSilent = 0.01f;
constexpr float kDefaultEngineScale = 2000.0f;
constexpr int32_t kCockpitCamera = 3;
constexpr float kHornBlockedTime = 4.0f;

// Read afresh on each call, so a changed effects volume reaches a running loop the next time its
// volume is set.
float Effects() { return gSoundVolumes[kVolumeEffects]; }

bool SplitScreen() { return gRaceInfo.SplitScreen != 0; }
bool ReplayPlaying() { return gRaceMode == 1; }

// The free camera or the pause menu's camera tour holds the race.
bool CameraHoldsRace() { return gRaceViewState.cameraFrozen || gRaceViewState.idleCameraCycling; }

// The tyres are heard from the car's own state only while the race runs under the camera: not in a
// replay (which rolls them at its recorded levels), nor while the free camera or the tour holds it.
bool TyresHeard() { return !ReplayPlaying() && !CameraHoldsRace(); }

// The ground kind a wheel rolls and slides on for its sounds (0 asphalt, 1 grass, 2 gravel), as the
// surface type under it gives it; -1 for a wheel off the ground or on a surface of another kind.
int32_t WheelGroundKind(const AutoStruct& car, int32_t wheel) {
    const WheelGround& g = car.body.drive.ground[wheel];
    // The range test has to come before the table lookup below, since the surface type is used
    // directly as an index.
    if (!g.valid || !gSurfaceTypes || g.surfaceType < 0 || g.surfaceType >= gNumSurfaceTypes) return -1;
    const int32_t kind = gSurfaceTypes[g.surfaceType].byte76;  // the surface's sound kind
    // Only the upper end is tested. A negative kind passes through unchanged, and the callers skip
    // it just as they skip -1.
    return kind < kGroundKinds ? kind : -1;
}

// A wheel the car has lost (torn off by a crash): the hub wobbles along the ground.
bool HasDamagedWheel(const CarPhysic& b) {
    // The clamp keeps the index within kCarWheels even when the body's own wheel count is negative
    // or too large.
    const int32_t wheels = std::clamp<int32_t>(b.RigidBody::wheelCount, 0, kCarWheels);
    for (int32_t w = 0; w < wheels; ++w)
        if (b.wheels[w].detached) return true;
    return false;
}

// A car heard from its own view: every car in split screen, else the car the camera follows.
bool OwnView(const AutoStruct& car) { return SplitScreen() || (car.carIndex == gViewCar && !ReplayPlaying()); }

// Sound positions are a tenth of world positions: a car at x = 250 is heard at 25. SetListeners
// scales the camera eyes by the same factor, and the two must stay equal or distances and ranges
// would no longer fit.
Vec3 CarSoundPosition(const AutoStruct& car) { return car.body.worldPosition * 0.1f; }

void PlaceAt(int32_t voice, const Vec3& p) { SoundSys::SetVoicePosition(voice, p.x, p.y, p.z); }

// Listener slot 0 belongs to the main view, so in split screen car 0 is tied to slot 1, car 1 to
// slot 2 and so on. SetListeners fills the slots from the camera records in the same numbering.
void ListenFromOwnView(int32_t voice, const AutoStruct& car) {
    if (voice >= 0 && SplitScreen()) SoundSys::SetVoiceListener(voice, car.carIndex + 1);
}

// Mode 1 voices: corners with three or more cars, left and right with two.
void PanForCar(int32_t voice, const AutoStruct& car) {
    // Outside split screen the player's car gets 0 and the others -1, and neither value matches a
    // case below, so a single view leaves the pan untouched. In split screen, controllers 1 to 4
    // become corners 0 to 3, or 1 and 2 become sides 0 and 1.
    const int32_t controller = gRaceInfo.SplitScreen ? RaceCarControllerSlot(car.carIndex)
                                                      : (car.carIndex == gPlayerCar ? 0 : -1);
    if (RaceCarCount() >= 3) {
        if (controller >= 1 && controller <= 4) SoundSys::SetVoiceCornerPan(voice, controller - 1);
    } else if (controller == 1 || controller == 2) {
        SoundSys::SetVoiceSidePan(voice, controller - 1);
    }
}

// Takes the car's own field by reference and resets it to -1, so a second call does nothing and
// cannot cut off another sound that has since been given the same voice. The -1 also tells the
// update functions that the loop may be started again.
void StopVoice(int16_t& voice) {
    if (voice >= 0 && voice < kSoundVoiceCount) gSoundVoices[voice].active = 0;
    voice = -1;
}

// Returns a negative number when there is no sample or no voice was found. Callers store the
// result as it is, so a failed start is simply tried again at the next update that wants the loop.
int16_t StartLoop(int32_t sample, int32_t mode) {
    if (sample < 0) return -1;
    return static_cast<int16_t>(SoundSys::PlaySampleKeepOneFree(sample, kFlagLoop, mode));
}

// Values that are not finite are replaced before the clamp, because std::clamp hands a NaN
// straight back. Infinity therefore gives 0, not 1.
float Clamp01(float v) { return std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f); }

// A gear change plays a row of pops and then one gear sample, spaced by the shift timer. With the
// timer at 1.2, bursts is 2 and the pending count 3: one pop plays at once, the next when the
// timer is below 1.0, and the gear sample when it is below 0.5, leaving the count at 0. The random
// nudge to the timer after each pop shifts these moments.
void UpdateGearSounds(AutoStruct& car, const Vec3& p) {
    CarSoundBlock& s = car.sound;
    CarDriving& d = car.body.drive;
    if (s.gearSamples[0] < 0 || gRaceSoundSamples.shiftPop < 0) return;
    // The nudge below can push the timer under zero. Unclamped, bursts would become -1 and a
    // pending count of 0 would already exceed it, playing a sound without a gear change.
    const float t = std::max(d.shiftSoundTimer, 0.0f);
    const int32_t bursts = static_cast<int32_t>(std::floor(2.0f * t));
    // The gear last heard is the car's previous gear: a reset sets it to the gear it puts in, silently.
    int16_t& heard = car.body.previousGear;
    // A change made while a row is still pending is not lost: the gear last heard stays as it was,
    // so the comparison catches it once the count is back at 0.
    if (s.gearSoundsPending == 0 && car.body.gear != heard) {
        s.gearSoundsPending = static_cast<int16_t>(bursts + 1);
        // Choice 2 is any negative gear, 1 a shift down and 0 a shift up. This must be worked out
        // before the gear last heard is overwritten on the next line.
        s.gearSoundChoice = car.body.gear < 0 ? 2 : (car.body.gear <= heard ? 1 : 0);
        heard = car.body.gear;
    }
    if (s.gearSoundsPending > bursts) {
        int32_t voice;
        if (s.gearSoundsPending > 1) {
            voice = SoundSys::PlaySample(gRaceSoundSamples.shiftPop, 0, kModePanned);
            d.shiftSoundTimer += static_cast<float>(NextRandom() % 1000) * 0.0004f - 0.2f;
        } else {
            const int32_t choice = std::clamp<int32_t>(s.gearSoundChoice, 0, 2);
            voice = SoundSys::PlaySample(s.gearSamples[choice], 0, kModePositioned);
        }
        if (voice >= 0) {
            SoundSys::SetVoiceRange(voice, kRange);
            SoundSys::SetVoiceVolume(voice, gSampleVolumes.spielerMotor * Effects());
            PlaceAt(voice, p);
            ListenFromOwnView(voice, car);
        }
        // Counted down even when no voice was free: that pop is dropped rather than retried, so
        // the row still ends on time.
        s.gearSoundsPending = static_cast<int16_t>(s.gearSoundsPending - 1);
    }
}

float RpmFraction(const CarPhysic& b) {
    return b.maxEngineSpeed > 0.0f ? Clamp01(b.engineSpeed / b.maxEngineSpeed) : 0.0f;
}

// The intake is loudest with the throttle closed at high revs. With a threshold of 0.2, a throttle
// of 0.25 and 0.8 of the maximum engine speed, 0.75 * 0.8 = 0.6 lies halfway between threshold and
// 1, so L is 0.5 before the curve is applied.
void UpdateIntake(AutoStruct& car, const Vec3& p) {
    CarSoundBlock& s = car.sound;
    const CarPhysic& b = car.body;
    const SampleVolumes& sv = gSampleVolumes;
    // A threshold of 1 or more leaves no range; L is then 0 instead of the result of a division by
    // zero or a negative number.
    const float range = 1.0f - sv.saugThreshold;
    const float L = range > 0.0f ? Clamp01(((1.0f - Clamp01(b.throttle)) * RpmFraction(b) - sv.saugThreshold) / range) : 0.0f;
    const float v = std::pow(L, sv.saugCurve) * sv.saugVol;
    if (v > kSilent && s.intakeVoice < 0) {
        s.intakeVoice = StartLoop(s.intakeSample, kModePositioned);
        ListenFromOwnView(s.intakeVoice, car);
    } else if (v <= kSilent) {
        StopVoice(s.intakeVoice);
    }
    if (s.intakeVoice < 0) return;
    SoundSys::SetVoiceRange(s.intakeVoice, kRange);
    SoundSys::SetVoiceVolume(s.intakeVoice, sv.spielerMotor * Effects() * v);
    // Runs from half pitch with the engine at rest to the sample's own pitch at maximum engine
    // speed.
    SoundSys::SetVoicePitch(s.intakeVoice, (RpmFraction(b) + 1.0f) * 0.5f);
    PlaceAt(s.intakeVoice, p);
}

void UpdateRolling(AutoStruct& car, const Vec3& p) {
    CarSoundBlock& s = car.sound;
    if (gRaceSoundSamples.rolling[0] < 0) return;
    float r[kGroundKinds] = {};
    if (TyresHeard()) {
        // Each wheel adds at most a quarter to the kind it stands on, so a car with two wheels on
        // grass and two on asphalt is heard on both at once.
        for (int32_t w = 0; w < 4; ++w) {
            const int32_t kind = WheelGroundKind(car, w);
            if (kind < 0) continue;
            // The wheel's rolling level: its ground speed, full from 20 m/s.
            r[kind] += Clamp01(std::fabs(car.body.wheelForwardSpeed[w]) / 20.0f) * 0.25f;
        }
        for (int32_t k = 0; k < kGroundKinds; ++k) {
            // Four wheels at 10 m/s on one kind add up to 0.5, which makes a target of 0.375; from
            // 20 m/s the target stays at 0.75.
            const float target = std::min(r[k], 1.0f) * 0.75f;
            const float step = gFrameTime * 0.75f;
            s.rollingLevels[k] += std::clamp(target - s.rollingLevels[k], -step, step);
            r[k] = s.rollingLevels[k];
        }
    } else if (ReplayPlaying() && gReplayMoving) {
        // The replay player put the recorded levels into the car; a paused or ended replay is silent.
        for (int32_t k = 0; k < kGroundKinds; ++k) r[k] = s.rollingLevels[k];
    }
    const int32_t mode = OwnView(car) ? kModePanned : kModePositioned;
    for (int32_t k = 0; k < kGroundKinds; ++k) {
        if (r[k] > kSilent) {
            if (s.rollingVoices[k] < 0) {
                s.rollingVoices[k] = StartLoop(gRaceSoundSamples.rolling[k], mode);
                if (s.rollingVoices[k] >= 0) SoundSys::SetVoiceRange(s.rollingVoices[k], kNearRange);
            }
            const int16_t v = s.rollingVoices[k];
            if (v < 0) continue;
            // The view can move to or away from a car while its tyres are rolling. The mode is
            // changed on the running voice, so the loop carries on without a restart.
            if (gSoundVoices[v].mode != mode) {
                gSoundVoices[v].mode = mode;
                gSoundVoices[v].dirty = 1;
            }
            SoundSys::SetVoiceVolume(v, r[k] * gSampleVolumes.reifenQuietschen * Effects());
            if (mode == kModePanned) PanForCar(v, car);
            else PlaceAt(v, p);
        } else {
            StopVoice(s.rollingVoices[k]);
            r[k] = 0.0f;
        }
        s.rollingLevels[k] = r[k];
    }
}

void UpdateSlideAndWobble(AutoStruct& car) {
    CarSoundBlock& s = car.sound;
    const CarPhysic& b = car.body;
    if (car.carIndex != gViewCar || gRaceSoundSamples.slide[0] < 0) return;
    float sl[kGroundKinds] = {};
    // A wheel's slide counts by the load it slides with, against its share of the car's weight.
    const float reference = b.mass * 0.25f * gPhysicsGravity;
    // The reference is the divisor below, so a car without mass, or a world without gravity, adds
    // no slide level at all.
    if (TyresHeard() && reference > 0.0f) {
        for (int32_t w = 0; w < 4; ++w) {
            const int32_t kind = WheelGroundKind(car, w);
            if (kind < 0) continue;
            // Speed fades the slide in, sooner on loose ground: the factor reaches 1 at 32 on
            // asphalt and at 12 on the other kinds. A wheel carrying exactly a quarter of the
            // weight with intensity 1 at speed 16 on asphalt gives 0.5, and 0.33 after the scaling
            // below.
            const float m = std::min(1.0f, b.speed * (kind == 0 ? 1.0f / 32.0f : 1.0f / 12.0f));
            sl[kind] += b.slideIntensity[w] * b.wheels[w].load * m / reference;
        }
    }
    // The pitch shared by the slide loops and the wobble: 0.75 at rest, 1.25 at a speed of 30,
    // rising further with the square root of the speed.
    const float q = std::sqrt(std::max(b.speed, 0.0f) / 30.0f) * 0.5f + 0.75f;
    float loudest = 0.0f;
    for (int32_t k = 0; k < kGroundKinds; ++k) {
        sl[k] = std::min(sl[k], 1.0f) * 0.66f;
        // Kept for the wobble below, whose volume follows the loudest slide. A damaged wheel is
        // therefore silent while nothing slides.
        loudest = std::max(loudest, sl[k]);
        if (sl[k] > kSilent && !ReplayPlaying()) {
            if (s.slideVoices[k] < 0) {
                s.slideVoices[k] = StartLoop(gRaceSoundSamples.slide[k], kModePanned);
                if (s.slideVoices[k] >= 0) SoundSys::SetVoiceRange(s.slideVoices[k], kRange);
            }
            const int16_t v = s.slideVoices[k];
            if (v < 0) continue;
            SoundSys::SetVoiceVolume(v, sl[k] * gSampleVolumes.reifenQuietschen * Effects());
            PanForCar(v, car);
            SoundSys::SetVoicePitch(v, q);
        } else {
            StopVoice(s.slideVoices[k]);
        }
    }
    if (HasDamagedWheel(b) && gRaceSoundSamples.wobble >= 0 && !ReplayPlaying()) {
        if (s.wobbleVoice < 0) s.wobbleVoice = StartLoop(gRaceSoundSamples.wobble, kModePanned);
        if (s.wobbleVoice >= 0) {
            SoundSys::SetVoiceRange(s.wobbleVoice, kRange);
            SoundSys::SetVoiceVolume(s.wobbleVoice, gSampleVolumes.reifenQuietschen * Effects() * loudest * 3.0f);
            PanForCar(s.wobbleVoice, car);
            SoundSys::SetVoicePitch(s.wobbleVoice, q);
        }
    } else {
        StopVoice(s.wobbleVoice);
    }
}

// Neither voice is started here; a car whose wind or load voice is -1 is passed over. During a
// replay both are held at zero volume instead of being stopped.
void UpdateWindAndLoad(AutoStruct& car, const Vec3& p) {
    CarSoundBlock& s = car.sound;
    const CarPhysic& b = car.body;
    const SampleVolumes& sv = gSampleVolumes;
    if (s.windVoice >= 0) {
        PlaceAt(s.windVoice, p);
        // Grows with the square of the speed: 0.25 at 40, and capped at 0.5 from about 57.
        const float w = ReplayPlaying() ? 0.0f : std::min(std::pow(b.speed * 0.0125f, 2.0f), 0.5f);
        SoundSys::SetVoiceVolume(s.windVoice, sv.fahrGeraeusch * sv.spielerMotor * Effects() * w);
    }
    if (s.loadVoice >= 0) {
        PlaceAt(s.loadVoice, p);
        const float range = 1.0f - sv.lastGerThreshold;
        const float x = range > 0.0f ? std::max((RpmFraction(b) - sv.lastGerThreshold) / range, 0.0f) : 0.0f;
        const float torque = ReplayPlaying() ? 0.0f : b.engineTorque;
        // The load is the torque share times the revs above the threshold. With a threshold of
        // 0.5, 0.75 of the maximum engine speed and half the maximum torque, it is 0.5 * 0.5 =
        // 0.25. Negative torque is cut to 0 first, because std::pow gives NaN for a negative base
        // with a fractional exponent.
        const float y = b.maxTorque > 0.0f ? std::max(torque / b.maxTorque * x, 0.0f) : 0.0f;
        SoundSys::SetVoiceVolume(s.loadVoice, std::pow(y, sv.lastGerCurve) * sv.lastGeraeusch * sv.spielerMotor * Effects());
        SoundSys::SetVoicePitch(s.loadVoice, (RpmFraction(b) + 1.0f) * 0.5f * 1.2f);
    }
}

// Voices and speeds must be in the same order. A recording outside the current crossfade is set to
// volume 0 but keeps running, so it can fade in again without a restart.
void SetEngineSet(const int16_t voices[3], const int32_t speeds[3], float rpm, float volume, float k, const Vec3& p) {
    const EngineLayerMix mix = MixEngineRecordings(speeds, rpm, volume, k);
    for (int32_t i = 0; i < 3; ++i) {
        if (voices[i] < 0) continue;
        PlaceAt(voices[i], p);
        SoundSys::SetVoiceRange(voices[i], kRange);
        SoundSys::SetVoiceVolume(voices[i], mix.volume[i]);
        // A recording the mix gives no pitch for keeps the one it last had.
        if (mix.pitchSet[i]) SoundSys::SetVoicePitch(voices[i], mix.pitch[i]);
    }
}

// A car sounds in one of two ways: through a single engine voice pitched by its revs or, when that
// is -1, through two sets of three recordings crossfaded by MixEngineRecordings. The volume is
// halved at zero throttle and full at full throttle.
void UpdateEngineVoices(AutoStruct& car, const Vec3& p) {
    CarSoundBlock& s = car.sound;
    const CarPhysic& b = car.body;
    const bool own = car.carIndex == gViewCar || SplitScreen();
    const float V = (Clamp01(b.throttle) + 1.0f) * 0.5f * b.soundVolume * Effects() *
                    (own ? gSampleVolumes.spielerMotor : gSampleVolumes.gegnerMotor);
    // The car's engine-sound value (2 x Sound0 of its data); a value that is no speed plays as 2000.
    const float scale = std::isfinite(b.soundValue) && b.soundValue > 0.0f ? b.soundValue : kDefaultEngineScale;
    const float rpm = std::isfinite(b.engineSpeed) ? b.engineSpeed : 0.0f;
    if (s.engineVoice < 0) {
        // Corrects the recordings' pitch for the car's sound value: 2000 leaves it alone and 4000
        // halves it. The crossfade itself still goes by the real engine speed.
        const float k = 2000.0f / scale;
        SetEngineSet(s.engineVoicesA, car.carData.engineSpeeds, rpm, V, k, p);
        // Set B uses the last three of the six engine speeds and has its own volume factor on top.
        SetEngineSet(s.engineVoicesB, car.carData.engineSpeeds + 3, rpm, V * gSampleVolumes.lastGerApVol, k, p);
        return;
    }
    Vec3 at = p;
    const int32_t slot = RaceCarControllerSlot(car.carIndex);
    // The slot is checked before it indexes the camera kinds. From the cockpit the engine is
    // placed at its own offset in the car, so it is heard from a direction; other views use the
    // car's position.
    if (car.carIndex == gViewCar && slot >= 0 && slot < kPlayerCameraKinds && gPlayerCameraKind[slot] == kCockpitCamera) {
        const Vec3& o = b.drive.engineSoundOffset;
        // The offset is added in world units and the sum scaled afterwards, which keeps it in line
        // with CarSoundPosition. Its y part is not used.
        at = (b.worldPosition + Mat3Column(b.orientation, 0) * o.x + Mat3Column(b.orientation, 2) * o.z) * 0.1f;
    }
    PlaceAt(s.engineVoice, at);
    // At a scale of 2000 the sample plays at its own pitch at 6000 rpm and at half of it at 3000.
    SoundSys::SetVoicePitch(s.engineVoice, rpm / scale / 3.0f);
    SoundSys::SetVoiceVolume(s.engineVoice, V);
    SoundSys::SetVoiceRange(s.engineVoice, kRange);
}

// Applies only to cars with the out-of-play flag that have been blocked for more than 4. It just
// sets the horn's timer; UpdateCarHorn makes the sound.
void UpdateAutomaticHorn(AutoStruct& car) {
    CarSoundBlock& s = car.sound;
    const float blocked = car.body.drive.blockedTime;
    if (!(car.body.carFlags & kCarFlagOutOfPlay) || blocked <= kHornBlockedTime) return;
    const float x = blocked * 0.1f;
    // Honking is allowed in the second half of every 10 of blocked time: 6 gives 0.6 and honks, 12
    // gives 0.2 and stays quiet, 16 honks again. The timer test stops a new honk from cutting into
    // one still running.
    if (x - std::floor(x) > 0.5f && s.hornTimer <= 0.0f) {
        s.hornTimer = 0.3f + static_cast<float>(NextRandom() % 1000) * 0.001f;
        s.hornPause = static_cast<float>(NextRandom() % 1000) * 0.0001f;
    }
}

// Slot 0 hears from the current camera, or from the first record while none is set. Split screen
// adds one slot per car from the record of the same number, limited by both the listener slots and
// the records.
void SetListeners() {
    const CameraRecord* c = gCurrentCamera ? gCurrentCamera : &gCameraRecords[0];
    auto listen = [](const CameraRecord& r, int32_t slot) {
        const Vec3 e = r.eye * 0.1f;
        float m[9];
        for (int i = 0; i < 9; ++i) m[i] = r.basis.m[i];
        if (slot == 0) SoundSys::SetListener(e.x, e.y, e.z, m);
        else SoundSys::SetListenerSlot(slot, e.x, e.y, e.z, m);
    };
    listen(*c, 0);
    if (SplitScreen())
        for (int32_t i = 1; i <= std::min(RaceCarCount(), kSoundListenerSlots) && i < kCameraRecordCount; ++i)
            listen(gCameraRecords[i], i);
}

}  // namespace

// Picks the two recordings whose speeds enclose the engine speed. With speeds 1000, 3000 and 6000
// at 1500 rpm, the first gets 0.75 V and the second 0.25 V, with pitches of 1.5 k and 0.5 k. At or
// below the lowest speed, or above the highest, one recording plays alone at full volume; those
// not chosen stay at 0.
EngineLayerMix MixEngineRecordings(const int32_t speeds[3], float rpm, float V, float k) {
    EngineLayerMix m{};
    int32_t i = 0;
    while (i < 3 && static_cast<float>(speeds[i]) < rpm) ++i;
    auto pitch = [&](int32_t voice) {
        // A recording speed of 0 or less would make the division meaningless, so the pitch is
        // marked as not set.
        m.pitch[voice] = speeds[voice] > 0 ? k * rpm / static_cast<float>(speeds[voice]) : 0.0f;
        m.pitchSet[voice] = speeds[voice] > 0;
    };
    if (i == 0) {
        m.volume[0] = V;
        pitch(0);
    } else if (i == 3) {
        m.volume[2] = V;
        pitch(2);
    } else {
        const float prev = static_cast<float>(speeds[i - 1]);
        const float span = static_cast<float>(speeds[i]) - prev;
        const float w = span > 0.0f ? Clamp01((rpm - prev) / span) : 1.0f;
        m.volume[i - 1] = (1.0f - w) * V;
        m.volume[i] = w * V;
        pitch(i - 1);
        pitch(i);
    }
    return m;
}

// The horn works off one timer, whoever set it: the automatic horn writes the same field. The
// timer runs down even when no voice was free, so the horn's state does not depend on the sound
// being heard.
void UpdateCarHorn(AutoStruct* car) {
    if (!car) return;
    CarSoundBlock& s = car->sound;
    // The player's horn button sounds the horn while it is held: nothing else turns the button into
    // the horn's time, and without this the player's horn would never sound.
    if (car->horn && s.hornTimer < gFrameTime) s.hornTimer = gFrameTime * 2.0f;
    if (s.hornTimer > 0.0f) {
        s.hornTimer -= gFrameTime;
        if (s.hornVoice < 0) s.hornVoice = StartLoop(s.hornSample, kModePositioned);
        if (s.hornVoice >= 0) {
            PlaceAt(s.hornVoice, CarSoundPosition(*car));
            SoundSys::SetVoiceRange(s.hornVoice, kNearRange);
            SoundSys::SetVoiceVolume(s.hornVoice, Effects());
            ListenFromOwnView(s.hornVoice, *car);
        }
    }
    if (s.hornTimer <= 0.0f) {
        s.hornTimer = 0.0f;
        if (s.hornPause > 0.0f) s.hornPause -= gFrameTime;
        StopVoice(s.hornVoice);
    }
    // The rest runs only when the horn starts or stops, so the traffic is told once per change and
    // not in each frame.
    const uint8_t sounding = s.hornTimer > 0.0f ? 1 : 0;
    if (sounding == s.hornState) return;
    s.hornState = sounding;
    // The traffic makes way for the player honking in a single view.
    if (car->carIndex == gPlayerCar && !SplitScreen() && gTrafficMain) gTrafficMain->SetSubMode(sounding != 0);
}

void UpdateCarSiren(AutoStruct* car) {
    if (!car) return;
    CarSoundBlock& s = car->sound;
    // The siren's pitch is the car's light phase: each car's siren its own, winding down with the
    // siren lights once the hull is wrecked.
    const float pitch = car->lightPhase;
    if (car->sirenState == 1 && pitch > 0.0f) {
        if (s.sirenVoice < 0) s.sirenVoice = StartLoop(gRaceSoundSamples.siren, kModePositioned);
        if (s.sirenVoice >= 0) {
            PlaceAt(s.sirenVoice, CarSoundPosition(*car));
            SoundSys::SetVoiceRange(s.sirenVoice, kNearRange);
            SoundSys::SetVoiceVolume(s.sirenVoice, gSampleVolumes.sirene * Effects());
            ListenFromOwnView(s.sirenVoice, *car);
            SoundSys::SetVoicePitch(s.sirenVoice, pitch);
        }
    } else {
        // Once the phase has run out the siren is switched off for good: a later rise in the phase
        // alone does not bring it back, the state must be set to 1 again.
        if (pitch <= 0.0f) car->sirenState = 0;
        StopVoice(s.sirenVoice);
    }
}

void SilenceCarSounds(AutoStruct* car) {
    if (!car) return;
    CarSoundBlock& s = car->sound;
    StopVoice(s.hornVoice);
    StopVoice(s.sirenVoice);
    for (int32_t k = 0; k < kGroundKinds; ++k) {
        StopVoice(s.rollingVoices[k]);
        StopVoice(s.slideVoices[k]);
    }
    StopVoice(s.wobbleVoice);
    StopVoice(s.loadVoice);
    StopVoice(s.intakeVoice);
    // The engine voices keep their numbers because UpdateEngineVoices only adjusts voices and
    // never starts one; its next call for this car brings the volume back.
    SoundSys::SetVoiceVolume(s.engineVoice, 0.0f);
    for (int32_t k = 0; k < 3; ++k) {
        SoundSys::SetVoiceVolume(s.engineVoicesA[k], 0.0f);
        SoundSys::SetVoiceVolume(s.engineVoicesB[k], 0.0f);
    }
}

void UpdateCarSounds() {
    if (!gSoundEnabled) {
        gSoundSnap = 0;
        return;
    }
    for (int32_t i = 0; i < RaceCarCount(); ++i) {
        AutoStruct& car = gCars[i];
        // Such a car is silenced in every frame, which costs little since stopped loops are
        // already at -1.
        if (!car.inRace) {
            SilenceCarSounds(&car);
            continue;
        }
        if (!std::isfinite(car.body.engineSpeed) || !std::isfinite(car.body.speed)) {
            // A car whose physics went wrong waits silent for its reset.
            SilenceCarSounds(&car);
            continue;
        }
        const Vec3 p = CarSoundPosition(car);
        UpdateGearSounds(car, p);
        UpdateIntake(car, p);
        UpdateRolling(car, p);
        UpdateSlideAndWobble(car);
        UpdateWindAndLoad(car, p);
        UpdateEngineVoices(car, p);
        // Comes before UpdateCarHorn so that a honk decided here starts in the same frame.
        UpdateAutomaticHorn(car);
        UpdateCarHorn(&car);
        UpdateCarSiren(&car);
    }
    // The other sounds of the race are set before the mixer runs, so that they are heard this frame.
    UpdateTrafficSounds();
    UpdateAmbientSounds();
    UpdateTrainSounds();
    UpdateAniXSounds();
    // The index is checked first; with no valid view car the last hall effect stays in force.
    if (gViewCar >= 0 && gViewCar < RaceCarCount()) gHallEffect = gCars[gViewCar].HallEffect;
    SetListeners();
    SoundSys::MixFrame();
}

// Does by hand what StopVoice does, as that takes a 16-bit field by reference and this voice
// number has 32 bits.
void StopTickSound() {
    if (gTickVoice >= 0 && gTickVoice < kSoundVoiceCount) gSoundVoices[gTickVoice].active = 0;
    gTickVoice = -1;
}

// The race rules stop the ticking clock when time is credited or the player's car finishes.
[[maybe_unused]] const bool kTickStopSet = [] {
    // Set while the program's static objects are initialised; the constant exists only to have
    // something whose initialiser runs this code.
    gRaceMessageSink.stopTickSound = StopTickSound;
    return true;
}();

namespace {

// The voice number is not kept: the sound plays once to its end, at the place where the car was
// when it started. When all voices are taken it is left out.
void StartBoostSound(AutoStruct* car) {
    if (!car || gRaceSoundSamples.boost < 0) return;
    const int32_t v = SoundSys::PlaySampleKeepOneFree(gRaceSoundSamples.boost, 0, kModePositioned);
    if (v < 0) return;
    ListenFromOwnView(v, *car);
    PlaceAt(v, CarSoundPosition(*car));
    SoundSys::SetVoiceRange(v, 8.0f);
    const bool own = car->carIndex == gViewCar || SplitScreen();
    SoundSys::SetVoiceVolume(v, Effects() * 0.3f * (own ? gSampleVolumes.spielerMotor : gSampleVolumes.gegnerMotor));
}

void StartCountdownSound(int32_t step, AutoStruct* car) {
    // The step's range is tested before it is used as an index, so the order of these conditions
    // matters.
    if (!car || step < 0 || step >= kCountdownSounds || gRaceSoundSamples.countdown[step] < 0) return;
    const int32_t v = SoundSys::PlaySampleKeepOneFree(gRaceSoundSamples.countdown[step], 0, kModePositioned);
    if (v < 0) return;
    // Voice and sample are recorded together, and only after a voice was found; a failed start
    // leaves the previous pair in place.
    gCountdownVoice = v;
    gCountdownVoiceSample = gRaceSoundSamples.countdown[step];
    PlaceAt(v, CarSoundPosition(*car));
    SoundSys::SetVoiceVolume(v, Effects() * 0.6f);
    SoundSys::SetVoiceRange(v, kRange);
}

// Its one static object sets the hooks from its constructor, so code that does not know this file
// can ask for the boost and countdown sounds through them.
struct SetRaceSoundHooks {
    SetRaceSoundHooks() {
        gRaceSoundHooks.playBoost = StartBoostSound;
        gRaceSoundHooks.playCountdown = StartCountdownSound;
    }
} gSetRaceSoundHooks;

}  // namespace
