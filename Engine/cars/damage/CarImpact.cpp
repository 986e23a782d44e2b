/*
 * Turns one hit into lasting changes of a car. ApplyCarImpact dents the mesh first, and the
 * strength DeformOnImpact returns drives the jolt, the peak, the fragile mark and the crash
 * damage; the velocity change gives the blow's direction and decides alone which wheels come off.
 * AddContactDamage takes the crash damage path only, with a strength made from the velocity
 * change.
 */
#include "cars/damage/CarImpact.h"

#include <algorithm>
#include <cmath>

#include "cars/AutoStruct.h"
#include "cars/loosebodies/SinglePylons.h"
#include "core/GameOptions.h"
#include "core/Random.h"
#include "core/RaceState.h"

void (*gAddCrashDamage)(AutoStruct& car, const CrashDamage& damage) = nullptr;

namespace {

constexpr float kCrashDamageScale = 0.0125f;  // per unit of impact above the threshold
constexpr float kFragileLimit = 20.0f;

bool CrashDamageOn() { return gDamageEnabled || gRaceDebugFlags[2]; }

// The blow's share and its vertical and longitudinal parts in the car's axes.
void AddCrash(AutoStruct& car, Vec3 blow, float impact, bool limitMotor) {
    if (!gAddCrashDamage || !CrashDamageOn() || !(impact > kCrashDamageThreshold)) return;
    const float length = Length(blow);
    // A blow of almost no length is divided by 1 instead, which avoids a division by zero.
    const Vec3 unit = blow * (1.0f / (length - 1e-8f < 0.0f ? 1.0f : length));
    const Mat3& m = car.body.rotation;
    CrashDamage d;
    // An impact of 120 gives (120 - 40) * 0.0125 = 1; larger hits go above 1.
    d.share = (impact - kCrashDamageThreshold) * kCrashDamageScale;
    d.vertical = std::fabs(Dot(Mat3Row(m, 1), unit));
    d.longitudinal = std::fabs(Dot(Mat3Row(m, 2), unit));
    d.limitMotor = limitMotor;
    gAddCrashDamage(car, d);
}

// A hard blow against a wheel tears it off; it tumbles away as a loose body.
void DetachHitWheels(AutoStruct& car, Vec3 blow) {
    struct WheelRow {
        Vec3 direction;  // in the car's axes
        int32_t model;   // index into the car's wheel models
        bool mirrored;
    };
    // One row per wheel index. The last two have no direction, so their product stays 0 and those
    // wheels cannot come off.
    static const WheelRow kRows[8] = {
        {{-0.7071f, -1, 0.7071f}, 0, false},
        {{0.7071f, -1, 0.7071f}, 1, true},
        {{-0.7071f, -1, -0.7071f}, 2, false},
        {{0.7071f, -1, -0.7071f}, 3, true},
        {{-1, -1, 0}, 0, false},
        {{1, -1, 0}, 1, true},
        {{0, 0, 0}, 0, false},
        {{0, 0, 0}, 1, true},
    };
    CarPhysic& body = car.body;
    if ((body.carFlags & kCarFlagOutOfPlay) || car.NoWheelDetach || body.RigidBody::wheelCount <= 0) return;
    const Mat3& o = body.orientation;
    const Vec3 d = Vec3{Dot(Mat3Column(o, 0), blow), Dot(Mat3Column(o, 1), blow), Dot(Mat3Column(o, 2), blow)} * -0.36f;
    const Vec3 c = body.worldPosition;
    for (int32_t i = 0; i < body.RigidBody::wheelCount && i < kCarWheels && i < 8; ++i) {
        BodyWheel& w = body.wheels[i];
        // A sideways velocity change of 280 gives 280 * 0.36 = 100.8, enough for a middle wheel; a
        // front or rear one needs about 393.
        if (w.detached || Dot(kRows[i].direction, d) < 100.0f) continue;
        Mat3 s;
        Mat3Transpose(w.worldMatrix, s);
        // Negating two axes is a half turn, so the model faces the other side without being
        // mirrored.
        if (kRows[i].mirrored)
            for (int r = 0; r < 3; ++r) {
                s(r, 0) = -s(r, 0);
                s(r, 2) = -s(r, 2);
            }
        const Vec3 p = w.worldPosition * 10.0f;
        SinglePylon* loose = SpawnSinglePylon(-1, car.wheelModels[kRows[i].model], -1, p.x, p.y, p.z, s, 1.0f);
        // Without a loose body the wheel stays on the car.
        if (!loose) continue;
        const float r1 = RandomFloat(), r2 = RandomFloat(), r3 = RandomFloat();
        loose->storedVelocity = Vec3{3 - 6 * r1 + 0.2f * (p.x - c.x), 6 + 6 * r2 + std::max(0.2f * (p.y - c.y), 0.0f),
                                     3 - 6 * r3 + 0.2f * (p.z - c.z)};
        loose->storedAngularVelocity = Vec3{};
        RestoreBodyFromState(*loose);
        w.detached = 1;
    }
}

}  // namespace

void ApplyCarImpact(const CrashImpact& impact, AutoStruct& car) {
    const float r = DeformOnImpact(impact, car.deform);
    // Strengths up to 6.25 add nothing, 100 adds 0.3, and one hit adds at most 1.
    car.jolt += std::clamp(0.04f * std::sqrt(std::max(r, 0.0f)) - 0.1f, 0.0f, 1.0f);
    car.peakImpact = std::max(car.peakImpact, r);
    if (car.fragile && r > kFragileLimit) car.hitFlag = 1;
    AddCrash(car, impact.velocityChange, r, false);
    DetachHitWheels(car, impact.velocityChange);
}

void AddContactDamage(AutoStruct& car, Vec3 velocityChange) {
    // Doubling means a velocity change must exceed 20 to count; 30 gives strength 60 and a share
    // of 0.25.
    AddCrash(car, velocityChange, 2.0f * Length(velocityChange), true);
}
