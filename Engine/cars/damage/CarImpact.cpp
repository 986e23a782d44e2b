#include "cars/damage/CarImpact.h"

#include <algorithm>
#include <cmath>

#include "cars/AutoStruct.h"
#include "core/GameOptions.h"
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
    const Vec3 unit = blow * (1.0f / (length - 1e-8f < 0.0f ? 1.0f : length));
    const Mat3& m = car.body.rotation;
    CrashDamage d;
    d.share = (impact - kCrashDamageThreshold) * kCrashDamageScale;
    d.vertical = std::fabs(Dot(Mat3Row(m, 1), unit));
    d.longitudinal = std::fabs(Dot(Mat3Row(m, 2), unit));
    d.limitMotor = limitMotor;
    gAddCrashDamage(car, d);
}

}  // namespace

void ApplyCarImpact(const CrashImpact& impact, AutoStruct& car) {
    const float r = DeformOnImpact(impact, car.deform);
    car.jolt += std::clamp(0.04f * std::sqrt(std::max(r, 0.0f)) - 0.1f, 0.0f, 1.0f);
    car.peakImpact = std::max(car.peakImpact, r);
    if (car.fragile && r > kFragileLimit) car.hitFlag = 1;
    AddCrash(car, impact.velocityChange, r, false);
    // STAND-IN: a hard blow against a wheel tears it off as a loose body once the loose-body pool
    // (SpawnSinglePylon) exists; until then the wheels stay on.
}

void AddContactDamage(AutoStruct& car, Vec3 velocityChange) {
    AddCrash(car, velocityChange, 2.0f * Length(velocityChange), true);
}
