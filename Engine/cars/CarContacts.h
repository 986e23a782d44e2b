// The car records' reactions to touching pairs of the physics world, which its contact callback
// (physics/contacts/ContactHandlers.h) hands on.
#pragma once

#include <cstdint>

#include "physics/contacts/ContactHandlers.h"

class CarPhysic;

// Dents and crash damage for both bodies of a touching pair (cars and trailers).
void ApplyImpactDamage(const ContactReport* report);
// A car against the static world: the crash sound and the accumulated impact.
void OnCarWorldContact(ContactReport* report, CarPhysic* car);
// Two cars (the report as seen from the first): the touched flags and the crash sound.
// Told of every car-car contact (car indices and the contact strength); the race rules set it and answer
// whether the touch counted as a hit of the hit-count race.
extern bool (*gCarCarContactHook)(int32_t a, int32_t b, float strength);
void OnCarCarContact(ContactReport* report, CarPhysic* second, CarPhysic* first);
// A car touched a traffic car (the report as seen from the car): traffic hits, points, the hit timer and
// credit of the traffic car, the crash record, the trailer broken off, the explosion countdown, the sound.
void OnCarTrafficContact(ContactReport* report, RigidBody* traffic, CarPhysic* car);
// Two traffic cars touched (only while a hit timer of one runs): the timers and credit pass on, points
// go to the credited car, the sound.
void OnTrafficTrafficContact(ContactReport* report, RigidBody* a, RigidBody* b);
// A car touched a trailer (the report as seen from the car): points, the towing traffic car's credit,
// the hitch broken off, contact damage of a towing race car, the sound.
void OnCarTrailerContact(CarPhysic* car, RigidBody* trailer, ContactReport* report);
// A loose body touched another body (other may be null: the static world): points for pushing it, its
// credit passed between bodies, its hit and bounce samples.
void OnPylonContact(ContactReport* report, RigidBody* pylon, RigidBody* other);

// What a traffic car keeps of its hits; the contact handlers read and write it. The hit timer is also the
// car's smoke level: while it runs traffic-against-traffic contacts count and the credit holds.
struct TrafficHitRecord {
    int32_t trafficIndex = -1;
    float hitTimer = 0;
    int32_t creditedCar = -1;   // the race car whose push caused this car's hits (-1 none)
    Vec3 creditedPosition{};    // where that car was (file units)
    float hitTime = 0;          // gGameTime of the credited hit
    uint8_t hitByte = 0;
    int32_t basePoints = 0, remainingPoints = 0;
};

// The traffic's side of contacts (the traffic sets these at program start; unset, traffic bodies take
// only the car's side of a contact).
struct TrafficContactHooks {
    // The hit record of a traffic car body, null for any other body.
    TrafficHitRecord* (*hitRecord)(const RigidBody* body) = nullptr;
    // ITrafficMain::ReportCarEvent.
    void (*reportEvent)(int32_t car, int32_t code, float value, int32_t extra) = nullptr;
    // StartTrafficReactionDelay of the traffic car of the body.
    void (*startReaction)(const RigidBody* body, float strength) = nullptr;
    // Breaks the hitch of the trailer the traffic car tows; false when none hangs on it.
    bool (*detachTrailer)(const RigidBody* body) = nullptr;
    // A player's hit of a traffic car counts in the profile's statistics.
    void (*countPlayerTrafficHit)() = nullptr;
    // Water: raises the level (file units) under a traffic car's body to at least the level; the
    // water forces of every traffic car for one step.
    void (*raiseWaterLevel)(const RigidBody* body, float level) = nullptr;
    void (*updateWater)(float dt) = nullptr;
};
extern TrafficContactHooks gTrafficContactHooks;

// Set by a car's hit of traffic or a trailer; the traffic update clears it every step.
extern uint8_t gImpactState;

// The race rules' conduct scores hear of every contact between two cars, with the contact's strength and
// the push each car received (who rammed whom). The race sets it; unset, such contacts count for nothing.
// The hardness of every contact is kept in the cars' own contact record (CarDriving).
extern void (*gCarContactScore)(CarPhysic* a, CarPhysic* b, float strength, Vec3 pushA, Vec3 pushB);
