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

// The callback the game installs on the world: hands the pair to the cars' reactions (gCarContactHooks).
void OnContact(ContactReport* report);
// Turns the report round so that it reads as seen from body B (the body pointers stay).
void FlipContactReport(ContactReport* report);
// A traffic car's body took a hit (the report as received by that body: sign +1 when it is body A,
// -1 for body B); the traffic sets it.
extern void (*gTrafficCarImpactHook)(RigidBody* body, const ContactReport& report, float sign);
// A hard hit near a wheel damages that wheel: when the blow changes the body's speed by more than
// 2 m/s, every attached wheel within 1 engine unit of the contact point (across the body's up axis)
// gains a ten-thousandth of the impulse as damage. The report as received by that body (the sign
// does not matter: only the impulse's size counts).
void AddWheelHitDamage(RigidBody& body, const ContactReport& report);
// What the traffic manager is told about the other body of a hit.
int32_t ObstacleCodeOfBody(int32_t bodyType, const RigidBody* body);

// The water level (file units) under a body, kept by the body's owner; the collision step raises it
// when the body is over water triangles.
void RaiseOwnerWaterLevel(RigidBody* body, float level);

// The car records' side of contacts. The physics world knows bodies only; the cars know which bodies are
// theirs and set these at program start (cars/CarContacts.cpp). Unset, a contact takes no reaction.
struct CarContactHooks {
    // One touching pair: the touch timers, contact gates, damage and crash sounds of the cars and
    // trailers among the two bodies.
    void (*react)(ContactReport* report) = nullptr;
    // Whether a body is a race car out of play (computer-driven).
    bool (*isComputerCar)(const RigidBody* body) = nullptr;
    // Raises a race car's water level (file units) to at least the level.
    void (*raiseWaterLevel)(RigidBody* body, float level) = nullptr;
};
extern CarContactHooks gCarContactHooks;
