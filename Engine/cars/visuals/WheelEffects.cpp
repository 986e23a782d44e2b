/*
 * Turns each wheel's ground contact into lasting marks and short-lived particles.
 * UpdateWheelSkidMarks stretches one quad per wheel through the states 0 (none), 1 (start point
 * known) and 2 (quad has both edges), and hands finished quads to AddSkidMark. EmitWheelParticles
 * runs spray and spark clocks that spread particles over the frame, whatever its length. Both keep
 * their memory in the car's WheelTrace records and do nothing unless gFrameTime is positive.
 * InstallCarEffectHooks connects the rendering side to the cars and has to run before those hooks
 * are used.
 */
#include "cars/visuals/WheelEffects.h"

#include <algorithm>
#include <cmath>

#include "cars/AutoStruct.h"
#include "cars/damage/DeformKeyframes.h"
#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "core/RaceInfo.h"
#include "core/Random.h"
#include "physics/PhysicsStep.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "render/LightGlows.h"
#include "render/Particles.h"
#include "render/Sparks.h"
#include "world/ScenarioMesh.h"
#include "world/ModelDraw.h"
#include "world/ModelStore.h"
#include "world/scenario/LoadedScenario.h"

void (*gTyreHeatHook)(AutoStruct& car, int32_t wheel, float amount) = nullptr;

namespace {

// The two threes are unrelated: this one is compared with gSurfaceKind, the next with a player's
// camera kind.
constexpr int32_t kSnowGround = 3;
constexpr int32_t kCockpitCamera = 3;
constexpr uint32_t kWaterColour = 0xE0F0FFu;

// Null stands for an unknown surface; callers then treat it as having no flags and no particle
// kind.
const SurfaceType* SurfaceOf(const WheelGround& g) {
    if (!gSurfaceTypes || g.surfaceType < 0 || g.surfaceType >= gNumSurfaceTypes) return nullptr;
    return &gSurfaceTypes[g.surfaceType];
}

// Callers pass corners 0 and 1 for the start edge but 3 and 2 for the end edge, so that 0, 1, 2, 3
// run around the quad instead of crossing it.
void SetEdges(SkidCorner& a, SkidCorner& b, const Vec3& point, const Vec3& offset, uint32_t colour) {
    const Vec3 l = point - offset, r = point + offset;
    a = SkidCorner{l.x, l.y, l.z, colour};
    b = SkidCorner{r.x, r.y, r.z, colour};
}

// Each player's view has its own camera kind: in split screen every cockpit hides its own car's front
// wheels.
bool PlayerLooksThroughCockpit(const AutoStruct& car, bool orChase) {
    // A car without a player slot has no view of its own and gives false. With orChase set, camera
    // kind 0 counts as well.
    const int32_t slot = RaceCarControllerSlot(car.carIndex);
    if (slot < 0 || slot >= kPlayerCameraKinds) return false;
    const int32_t kind = gPlayerCameraKind[slot];
    return kind == kCockpitCamera || (orChase && kind == 0);
}

// One dust or spray particle of wheel i at share `at` (0..1) of the frame between its two contacts.
void SpawnDust(const AutoStruct& car, const WheelTrace& t, const Vec3& contact, float at, float S, float F, float u,
               float sizeBase, uint32_t colour) {
    const Mat3& R = car.body.orientation;
    // The spread grows with u. At u = 10 a draw of 0 moves the side speed by -4 and a draw of 199
    // by +3.96; all three components are halved before being turned into world axes.
    const float side = (static_cast<float>(NextRandom() % 200) - 100.0f) * 0.01f * u * 0.4f + S;
    const float upward = static_cast<float>(NextRandom() % 100) * 0.01f * u * -0.05f;
    const float fwd = F - static_cast<float>(NextRandom() % 100) * 0.01f * u * 0.1f;
    const Vec3 v = Mat3MulVec(R, Vec3{side * 0.5f, upward * 0.5f, fwd * 0.5f});
    const float size = (static_cast<float>(NextRandom() % 1000) * 0.001f + 0.5f) * sizeBase;
    const float life = 0.5f + 0.0015f * static_cast<float>(NextRandom() % 1000);
    const Vec3 from = t.previousValid ? t.previousContact : contact;
    Vec3 p = from + (contact - from) * at;
    // The start point is shifted against the velocity by the rest of the frame. With at = 0.25 and
    // a frame of 0.02 the shift is 0.75 * 0.02 * 10 = 0.15 times v; with at = 1 there is none.
    p -= v * ((1.0f - at) * gFrameTime * 10.0f);
    SpawnParticle(p.x, p.y, p.z, v.x, v.y, v.z, size, 4.0f, life, colour, kParticleSmoke);
}

}  // namespace

float WheelHalfWidth(const AutoStruct& car, int32_t wheel) {
    // The mask keeps the index within the four wheel models, so wheel 5 takes model 1.
    const ModelRecord* m = GetModel(car.wheelModels[wheel & 3]);
    if (!m) return 1.0f;
    return (m->boundsMax.x - m->boundsMin.x) * 0.5f;
}

void UpdateWheelSkidMarks(AutoStruct* car) {
    // Written as a negated comparison so that a NaN frame time is turned away too.
    if (!car || !(gFrameTime > 0.0f)) return;
    CarPhysic& b = car->body;
    const int32_t wheels = std::clamp<int32_t>(car->wheelCount, 0, kCarWheels);
    for (int32_t i = 0; i < wheels && i < kCarWheelTraces; ++i) {
        WheelTrace& t = car->wheelTraces[i];
        SkidWheel& w = t.skid;
        const WheelGround& g = b.drive.ground[i];
        const float halfWidth = WheelHalfWidth(*car, i);
        // The timer loses one frame time each step and heavy sliding below adds two, so it gains
        // one net. Smoke, which needs more than 1, starts only after the slide has lasted that
        // long.
        t.smokeTimer = std::max(0.0f, t.smokeTimer - gFrameTime);

        const SurfaceType* surface = g.valid ? SurfaceOf(g) : nullptr;
        const int16_t flags = surface ? surface->flags : 0;
        const float slide = b.slideIntensity[i];
        // Flag 1 marks surfaces that take a mark from sliding, flag 2 those that take one from any
        // contact. Snow ground takes neither.
        const bool sliding = (flags & 1) && slide > 0.5f;
        const bool marking = gSurfaceKind != kSnowGround && g.valid && (sliding || (flags & 2));

        // Sliding on a marking surface: a black mark fading in with the slide, and smoke once the
        // slide has been heavy for a while. Track surfaces mark in the ground's own colour.
        uint32_t colour = 0;
        if (g.valid && (flags & 1)) {
            // Opacity starts near 0.17 at a slide of 0.5 (alpha 42) and is capped at 0.7 (alpha
            // 178) from about 0.82. Below a slide of 0.4 the value is negative, which is why only
            // a sliding wheel converts it to a colour.
            const float a = std::min((slide - 0.4f) * 1.6666f, 0.7f);
            if (sliding) colour = static_cast<uint32_t>(static_cast<int32_t>(a * 255.0f)) << 24;
            if (a > 0.65f && b.wheelSkid[i] != 0) {
                t.smokeTimer = std::min(4.0f, t.smokeTimer + 2.0f * gFrameTime);
                if (t.smokeTimer > 1.0f) {
                    const int32_t r2 = NextRandom(), r1 = NextRandom();
                    const float p1 = ((static_cast<float>(r1 % 1500) * 0.002f + 1.5f) * halfWidth * 0.5f + 0.8f) * 0.5f;
                    const float p2 = t.smokeTimer * 2.0f;
                    // The particle's life grows with the timer: from about 0.5 to 2 when it stands
                    // at 1, and from 2 to 8 at its limit of 4.
                    const float p3 = (static_cast<float>(r2 % 1000) * 0.006f + 2.0f) * t.smokeTimer * 0.25f;
                    const Vec3 c = b.drive.wheelContactPosition[i];
                    SpawnParticle(c.x, c.y, c.z, 0.0f, 0.0f, 0.0f, p1, p2, p3, kTyreSmokeColour, kParticleSmoke);
                    // Heat is passed on only in steps that also spawn smoke, and in proportion to
                    // both the timer and the frame time.
                    if ((gDamageEnabled || gRaceDebugFlags[2]) && gTyreHeatHook)
                        gTyreHeatHook(*car, i, t.smokeTimer * gFrameTime);
                }
            }
        }
        // On a surface with both flags the black slide mark wins; this half-opaque ground colour
        // applies only while the wheel is not sliding.
        if (g.valid && !sliding && (flags & 2)) colour = (g.shadedColour & 0xFFFFFFu) | (127u << 24);

        const Vec3 contact = b.drive.wheelContactPosition[i];
        if (marking) {
            // The first contact gives a point but no direction, so the start edge has to wait for
            // a later step. The normal stored here lifts and orients the whole segment, even if
            // the ground tilts meanwhile.
            if (w.state == 0) {
                w.state = 1;
                w.startTime = gGameTime;
                t.startTriangle = g.triangle;
                t.normal = g.normal;
                t.lastPoint = contact + t.normal * kSkidLift;
                continue;
            }
            const Vec3 point = contact + t.normal * kSkidLift;
            const Vec3 delta = point - t.lastPoint;
            const float L = Length(delta);
            // A shorter move gives no usable direction. Since lastPoint stays put, slow movement
            // adds up over several steps until it passes this limit.
            if (!(L > 0.01f)) continue;
            const Vec3 d = delta * (1.0f / L);
            const Vec3 offset = Cross(t.normal, d) * (kSkidWidthScale * halfWidth);
            // Now that the direction is known, the start edge can be laid across it at the
            // remembered point.
            if (w.state == 1) {
                SetEdges(w.segment.corners[0], w.segment.corners[1], t.lastPoint, Cross(t.normal, d) * (kSkidWidthScale * halfWidth), colour);
                t.lastDirection = d;
                w.state = 2;
            }
            // The end edge is rewritten every step, so the open quad stretches along with the
            // wheel.
            SetEdges(w.segment.corners[3], w.segment.corners[2], point, offset, colour);
            // A cosine of 0.95 is a turn of about 18 degrees, and 0.98 below is a tilt of about 11
            // degrees between the ground normals.
            const bool turned = Dot(d, t.lastDirection) < 0.95f;
            const bool newPlane = g.triangle != t.startTriangle && Dot(t.normal, g.normal) < 0.98f;
            // Turns and tilts close a segment only beyond a length of 1, which keeps tight
            // manoeuvres from filling the mark pool with tiny quads. The old end edge becomes the
            // new start edge, so consecutive quads join without a gap.
            if (L > 1.0f && (L > kSkidMaxSegment || turned || newPlane)) {
                const SkidCorner endLeft = w.segment.corners[3], endRight = w.segment.corners[2];
                AddSkidMark(w);
                w.segment.corners[0] = endLeft;
                w.segment.corners[1] = endRight;
                w.startTime = gGameTime;
                t.startTriangle = g.triangle;
                t.normal = g.normal;
                t.lastPoint = point;
                t.lastDirection = d;
                w.state = 2;
            }
        } else if (w.state == 2) {
            // The wheel stopped marking: the last quad ends in colour 0, so its opacity runs out
            // towards the end edge. If the wheel has hardly moved since the start edge, the quad
            // is dropped.
            const Vec3 point = contact + t.normal * kSkidLift;
            const Vec3 delta = point - t.lastPoint;
            const float L = Length(delta);
            if (L > 0.01f) {
                const Vec3 d = delta * (1.0f / L);
                SetEdges(w.segment.corners[3], w.segment.corners[2], point, Cross(t.normal, d) * (kSkidWidthScale * halfWidth),
                         0u);
                w.segment.corners[3].colour = w.segment.corners[2].colour = 0;
                AddSkidMark(w);
            }
            w.state = 0;
        } else {
            w.state = 0;
        }
    }
}

void EmitWheelParticles(AutoStruct* car) {
    if (!car || !(gFrameTime > 0.0f)) return;
    CarPhysic& b = car->body;
    const int32_t wheels = std::clamp<int32_t>(car->wheelCount, 0, kCarWheels);
    for (int32_t i = 0; i < wheels && i < kCarWheelTraces; ++i) {
        WheelTrace& t = car->wheelTraces[i];
        WheelGround& g = b.drive.ground[i];
        const Vec3 contact = b.drive.wheelContactPosition[i];
        // Forgetting the previous contact keeps a landing wheel from strewing particles along the
        // whole jump.
        if (!g.valid) {
            t.previousValid = 0;
            continue;
        }
        const SurfaceType* surface = SurfaceOf(g);
        const BodyWheel& wh = b.wheels[i];
        const float rim = wh.radius * wh.spinSpeed;
        const float side = b.wheelSideSpeed[i];
        // Zero for a wheel that rolls freely. A locked wheel at forward speed 20 gives 20, and one
        // spinning faster than the road gives a negative value.
        const float slip = b.wheelForwardSpeed[i] - rim;
        bool spray = false, sparks = false;
        uint32_t colour = g.colour & 0xFFFFFFu;
        float S = side, F = slip, u = 0.0f;
        const ModelRecord* wheelModel = GetModel(car->wheelModels[i & 3]);
        float sizeBase = wheelModel && gSurfaceKind != kSnowGround ? wheelModel->boundsMax.x + 1.0f : 2.0f;
        if (gSurfaceKind != kSnowGround) {
            // Wheels 0 and 1 throw no spray while their own player looks out of the cockpit.
            spray = g.surfaceValue > 0.0f && !(i < 2 && PlayerLooksThroughCockpit(*car, false));
            sparks = surface && surface->particleKind == 2;
            u = std::sqrt(S * S + F * F);
            // The body collects dirt on loose ground.
            if (ModelRecord* body = GetModel(car->bodyModel)) {
                const float dirt = std::clamp(body->damageAmount, 0.0f, 1.0f);
                // Dirt builds ever more slowly: the factor is 1 on a clean body, 0.5 at a dirt
                // level of 0.25 and 0 at 1. Each wheel on the ground adds its share.
                body->damageAmount = std::min(1.0f, dirt + u * (g.surfaceValue + 0.01f) * (1.0f - std::sqrt(dirt)) *
                                                               gFrameTime * 0.0001f);
            }
        } else {
            spray = !car->trackPosition.onRoad && surface && (surface->flags & 1) &&
                    !(i < 2 && PlayerLooksThroughCockpit(*car, true));
            colour = 0x909090u;
            // Written into the ground record itself, because the spray interval below reads it
            // from there.
            g.surfaceValue = 1.0f;
            // Combines rim and road speed: 16 and 25 give u0 = 20, hence a sideways push of 6.6,
            // negative for even wheels and positive for odd ones, and a strength u of 10.
            const float u0 = std::sqrt(std::fabs(rim * b.wheelForwardSpeed[i]));
            S = (i & 1) == 0 ? side - 0.33f * u0 : side + 0.33f * u0;
            F = 3.0f * b.wheelForwardSpeed[i];
            u = 0.5f * u0;
        }
        if (spray) {
            t.sprayClock += gFrameTime;
            if (u > 1.0f) {
                // The rate follows surface value and speed: 0.5 and 20 give an interval of 1/30.
                // The lower bound avoids a division by zero.
                const float interval = 1.0f / std::max(g.surfaceValue * u * 3.0f, 1e-3f);
                int32_t guard = 0;
                // At most 64 particles per wheel and step; nextSpray keeps its place, so what is
                // still due carries over to the next step.
                while (t.nextSpray < t.sprayClock && guard++ < 64) {
                    // Turns the due time into a share of the frame: with a frame of 0.02 and the
                    // clock at 1.00, a particle due at 0.995 gets 0.75.
                    const float at = std::clamp(1.0f - (t.sprayClock - t.nextSpray) / gFrameTime, 0.0f, 1.0f);
                    SpawnDust(*car, t, contact, at, S, F, u, sizeBase, colour);
                    t.nextSpray += interval;
                }
            } else {
                // Resetting both clocks at low speed leaves no backlog to burst out when the wheel
                // speeds up again.
                t.sprayClock = t.nextSpray = 0.0f;
            }
        }
        if (sparks) {
            const Vec3 sv = b.wheelGroundVelocity[i];
            const float w = Length(sv);
            t.sparkClock += gFrameTime;
            if (w > 1.0f) {
                const Vec3 from = t.previousValid ? t.previousContact : contact;
                const Vec3 path = contact - from;
                const float pathLength = Length(path);
                const Vec3 dir = pathLength > 0.0f ? path * (1.0f / pathLength) : Vec3{0, 0, 0};
                Vec3 at = from;
                const Vec3 a1 = Mat3Column(b.orientation, 0), a2 = Mat3Column(b.orientation, 1),
                           a3 = Mat3Column(b.orientation, 2);
                int32_t guard = 0;
                while (t.nextSpark < t.sparkClock && guard++ < 64) {
                    SparkDesc s{};
                    s.kind = kSparkStone;
                    s.life = 1000;
                    // Sparks start up to 1 unit to either side and half a unit along the third
                    // body axis. Their extra speed scales with w: at 20 it is -3 to 3 on the first
                    // and third axes and 2 to 5 on the second.
                    const float o1 = static_cast<float>(NextRandom() & 255) / 127.5f - 1.0f;
                    const float o3 = static_cast<float>(NextRandom() & 255) / 255.0f - 0.5f;
                    s.position = at + a1 * o1 + a3 * o3;
                    const float v1 = (static_cast<float>(NextRandom() & 255) / 850.0f - 0.15f) * w;
                    const float v2 = (static_cast<float>(NextRandom() & 255) / 1700.0f + 0.1f) * w;
                    const float v3 = (static_cast<float>(NextRandom() & 255) / 850.0f - 0.15f) * w;
                    s.velocity = sv + a1 * v1 + a2 * v2 + a3 * v3;
                    s.size = 0.4f + static_cast<float>(NextRandom() & 255) / 1275.0f;
                    s.colour = 0xFF000000u | (g.colour & 0xFFFFFFu);
                    SpawnSpark(s);
                    // The gap shrinks with speed and varies by 20 percent either way: at w = 20 it
                    // lies between 0.004 and 0.006.
                    t.nextSpark += 0.1f / w * (0.8f + static_cast<float>(NextRandom() & 255) / 637.5f);
                    at += dir * (10.0f * 0.1f / w);
                }
            } else {
                t.sparkClock = t.nextSpark = 0.0f;
            }
        }
        // Stored only after spray and sparks have used the previous contact as the start of their
        // path.
        t.previousContact = contact;
        t.previousValid = 1;
    }
}

void ForEachBuildingSkidSegment(void (*emit)(const SkidSegment& segment)) {
    const int32_t n = RaceCarCount();
    for (int32_t c = 0; c < n; ++c)
        for (int32_t i = 0; i < kCarWheelTraces; ++i)
            if (gCars[c].wheelTraces[i].skid.state == 2) emit(gCars[c].wheelTraces[i].skid.segment);
}

void SpawnDeformSpark(const DeformSpark& spark) {
    SparkDesc s{};
    // Limits the unsigned values before narrowing: an unknown template falls back to the last
    // spark kind, and a life of 40000 becomes 30000 instead of turning negative in 16 bits.
    s.kind = static_cast<int16_t>(std::min<uint16_t>(spark.templateIndex, kSparkKindCount - 1));
    s.life = static_cast<int16_t>(std::min<uint16_t>(spark.life, 30000));
    s.position = spark.position;
    s.velocity = spark.velocity;
    s.size = spark.size;
    s.colour = spark.colour;
    SpawnSpark(s);
}

void SpawnWaterParticle(const WaterParticle& w) {
    SpawnParticle(w.x, w.y, w.z, w.vx, w.vy, w.vz, 3.0f, 2.0f, w.life, kWaterColour,
                  w.drop ? kParticleSpray : kParticleSplash);
}

void InstallCarEffectHooks() {
    gForEachBuildingSkidSegment = ForEachBuildingSkidSegment;
    // The index is checked before gCars is read, so an index outside the table counts as not
    // drawn.
    gGlowCarDrawn = [](int32_t i) { return i >= 0 && i < kMaxCars && gCars[i].bodyQueued != 0; };
    // Lamps of the world and of models shine for the one pass that draws them.
    gQueueLightGlow = [](const Vec3& p, const Vec3& f, float size, uint32_t colour, int32_t list) {
        // The list number comes last in the hook but second in QueueLightGlow.
        QueueLightGlow(kGlowOnePass, list, p.x, p.y, p.z, f.x, f.y, f.z, size, colour);
    };
    gDeformSparkSink = SpawnDeformSpark;
    gWaterParticleSink = SpawnWaterParticle;
    // In replay playback the skid marks show as they were laid by the replay's clock.
    gSkidReplayPlayback = [] { return gRaceMode == 1; };
}
