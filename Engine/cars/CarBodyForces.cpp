#include "cars/CarBodyForces.h"

#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "physics/PhysicsStep.h"

void UpdateWaterForces() {
    const float dt = gFrameTime;
    for (int32_t i = 0; i < RaceCarCount(); ++i) {
        CarPhysic& b = gCars[i].body;
        ApplyWaterForces(&b, b.waterHeight, b.drive.splashClock, dt);
    }
}

void ApplyCarAlignTorque() {
    for (int32_t i = 0; i < RaceCarCount(); ++i) {
        CarPhysic& b = gCars[i].body;
        if (!gCars[i].respawnEnabled || b.contactPairCounter >= 1) continue;
        ApplyAlignTorque(b);
    }
}
