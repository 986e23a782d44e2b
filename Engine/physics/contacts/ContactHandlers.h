// The game's side of collisions: the world reports every touching body pair once per step to the
// contact callback, which reacts by the two bodies' types.
#pragma once

#include <cstdint>

#include "physics/RigidBody.h"
#include "core/MathLib.h"

// One touching pair of a step as the game sees it (engine units).
struct ContactReport {
    RigidBody* bodyA;
    RigidBody* bodyB;        // null for the static world
    Vec3 point;              // mean contact point
    Vec3 impulse;            // sum of the solver's impulses as received by A
    Vec3 velocityChange;     // mean change of A's velocity relative to B caused by the solver
    Vec3 normal;             // unit mean normal from A towards B
    Vec3 relativeVelocity;   // mean velocity of A relative to B before the solver
};

class CarPhysic;

// The race rules' conduct scores hear of every contact of a car: with the static world (b null) or with
// another car, with the contact's strength and the push each car received. The race sets it; unset,
// contacts count for nothing.
extern void (*gCarContactScore)(CarPhysic* a, CarPhysic* b, float strength, Vec3 pushA, Vec3 pushB);

// The callback the game installs on the world.
void OnContact(ContactReport* report);
// Dents and crash damage for both bodies of a touching pair (cars and trailers).
void ApplyImpactDamage(const ContactReport* report);
// A car against the static world: the crash sound and the accumulated impact.
void OnCarWorldContact(ContactReport* report, CarPhysic* car);
// Two cars (the report as seen from the first): the touched flags and the crash sound.
// Told of every car-car contact (car indices and the contact strength); the race rules set it.
extern void (*gCarCarContactHook)(int32_t a, int32_t b, float strength);
void OnCarCarContact(ContactReport* report, CarPhysic* second, CarPhysic* first);
// Turns the report round so that it reads as seen from body B (the body pointers stay).
void FlipContactReport(ContactReport* report);
// What the traffic manager is told about the other body of a hit.
int32_t ObstacleCodeOfBody(int32_t bodyType, const RigidBody* body);

// The water level (file units) under a body, kept by the body's owner; the collision step raises it
// when the body is over water triangles.
void RaiseOwnerWaterLevel(RigidBody* body, float level);
