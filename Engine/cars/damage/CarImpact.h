// What a hit does to a car: its mesh dents, its jolt and peak impact values rise, a fragile car is
// marked as hit, and its crash damage grows per damage kind. The contact handlers call ApplyCarImpact
// once per car of a touching pair; AddContactDamage adds the crash damage alone (a trailer's push).
#pragma once

#include "cars/damage/DeformKeyframes.h"
#include "core/MathLib.h"

class AutoStruct;

// Crash damage of one hit, shared out by the race's damage weights: share b of the blow, its vertical
// part y and its longitudinal part z (both 0..1) in the car's axes; limitMotor caps the engine's
// share at 30 for this hit. The race rules set the hook; without it hits add no crash damage.
struct CrashDamage {
    float share;
    float vertical;
    float longitudinal;
    bool limitMotor;
};
extern void (*gAddCrashDamage)(AutoStruct& car, const CrashDamage& damage);

// The impact value below which a hit adds no crash damage.
constexpr float kCrashDamageThreshold = 40.0f;

void ApplyCarImpact(const CrashImpact& impact, AutoStruct& car);
// velocityChange in file units per second.
void AddContactDamage(AutoStruct& car, Vec3 velocityChange);
