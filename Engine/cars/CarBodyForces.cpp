/*
 * Two passes over the bodies: one gives race cars, trailers and pylons their water forces, each
 * with its own level and splash clock, and calls the traffic's hook; the other applies the align
 * torque to race cars.
 */
#include "cars/CarBodyForces.h"

#include "cars/AutoStruct.h"
#include "cars/CarContacts.h"
#include "cars/trailers/Trailers.h"
#include "core/GameLoop.h"
#include "physics/PhysicsStep.h"

void UpdateWaterForces() {
    const float dt = gFrameTime;
    for (int32_t i = 0; i < RaceCarCount(); ++i) {
        CarPhysic& b = gCars[i].body;
        // A wreck in the water draws no respawn delay while it is in.
        if (ApplyWaterForces(&b, b.waterHeight, b.drive.splashClock, dt)) gCars[i].respawnDelay = 0.0f;
    }
    if (gTrafficContactHooks.updateWater) gTrafficContactHooks.updateWater(dt);
    // Trailers float; the water puts out a burning one.
    for (int32_t i = 0; i < gNumTrailers && i < kMaxTrailers; ++i) {
        Haenger& t = gTrailers[i];
        // The slot test comes first, so an unused trailer gets no force.
        if (t.inUse && ApplyWaterForces(&t.body, t.waterLevel, t.splashClock, dt))
            t.flameTimer = t.smokeTimer = t.burnTime = 0.0f;
    }
    for (SinglePylon& p : gPylons)
        if (p.active) ApplyWaterForces(&p, p.waterLevel, p.splashClock, dt);
}

void ApplyCarAlignTorque() {
    for (int32_t i = 0; i < RaceCarCount(); ++i) {
        CarPhysic& b = gCars[i].body;
        // One contact pair is enough to withhold the torque.
        if (!gCars[i].respawnEnabled || b.contactPairCounter >= 1) continue;
        ApplyAlignTorque(b);
    }
}
