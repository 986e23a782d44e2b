// Water for every body that swims, as the simulation step runs it: a loose body of the pool and a
// trailer over water float up to the surface through UpdateWaterForces, the collision step's water
// level reaches their owners, the water puts out a burning trailer, and a wrecked race car in the water
// draws no respawn delay.
#include <gtest/gtest.h>

#include "DrivingScene.h"
#include "cars/AutoStruct.h"
#include "cars/CarBodyForces.h"
#include "cars/trailers/Trailers.h"
#include "core/ReplayState.h"
#include "physics/PhysicsStep.h"
#include "physics/contacts/ContactHandlers.h"

namespace {

// An empty world (no ground) with gravity, as the water tests of the cars use it.
struct EmptyWorld {
    EmptyWorld() {
        gScenarioGridWidth = gScenarioGridHeight = 4;
        CreatePhysicsWorld();
        ResetPhysicsWorld();
        PlaceWorldWalls(4 * 512 * 0.1f, 4 * 512 * 0.1f);
        gPhysicsWorld->gravity = Vec3{0.0f, -gPhysicsGravity, 0.0f};
        gFrameTime = 1.0f / 60.0f;
    }
    ~EmptyWorld() { DestroyPhysicsWorld(); }
};

// A box body of the given type and mass (heavy enough to float) at a height, in the world.
void MakeBox(RigidBody& b, Convex* shape, int32_t type, Vec3 position) {
    RigidBody::Reset(&b);
    MakeBoxShape({2.0f, 1.0f, 2.0f}, shape);
    b.shapes = shape;
    b.bodyType = type;
    b.group = kGroupLooseBody;
    b.mask = kMaskAllGroups;
    RigidBody::SetMassFromShape(&b, 100.0f, 1.0f);
    RigidBody::SetMass(&b, 800.0f);
    b.position = position;
    RigidBody::Integrate(&b, 0.0f);
    gPhysicsWorld->AddBody(&b);
}

}  // namespace

TEST(WaterBodies, ALooseBodyAndATrailerFloatAndTheWaterPutsOutTheFire) {
    EmptyWorld world;
    SinglePylon& pylon = gPylons[0];
    Haenger& trailer = gTrailers[0];
    const int32_t savedTrailers = gNumTrailers;
    Convex* shapes[2] = {new Convex, new Convex};
    MakeBox(pylon, shapes[0], kBodyLoose, Vec3{10.0f, -2.0f, 10.0f});
    pylon.active = 1;
    MakeBox(trailer.body, shapes[1], kBodyTrailer, Vec3{-10.0f, -2.0f, -10.0f});
    trailer.inUse = 1;
    gNumTrailers = 1;
    trailer.burnTime = 12.0f;
    trailer.flameTimer = trailer.smokeTimer = 0.5f;
    // A race car's wreck two units under the surface, its respawn delay running.
    const int32_t savedCars = gNumCars;
    gNumCars = 1;
    CarPhysic& car = gCars[0].body;
    Convex* carShape = new Convex;
    MakeBox(car, carShape, kBodyCar, Vec3{-10.0f, -2.0f, 10.0f});
    car.waterHeight = 0.0f;
    gCars[0].respawnDelay = 12.0f;

    // The collision step's water level reaches each body's owner (file units: the surface at 0).
    RaiseOwnerWaterLevel(&pylon, 0.0f);
    RaiseOwnerWaterLevel(&trailer.body, 0.0f);
    EXPECT_EQ(pylon.waterLevel, 0.0f);
    EXPECT_EQ(trailer.waterLevel, 0.0f);

    for (int i = 0; i < 600; ++i) {
        gGameTime += gFrameTime;
        UpdateWaterForces();
        gPhysicsWorld->Update(gFrameTime);
    }
    // Two units under the surface at the start, both have come up to it and ride there.
    EXPECT_GT(pylon.position.y, -1.0f);
    EXPECT_LT(pylon.position.y, 1.0f);
    EXPECT_GT(trailer.body.position.y, -1.0f);
    EXPECT_LT(trailer.body.position.y, 1.0f);
    EXPECT_EQ(trailer.burnTime, 0.0f) << "the water puts the fire out";
    EXPECT_EQ(trailer.flameTimer, 0.0f);
    EXPECT_EQ(gCars[0].respawnDelay, 0.0f) << "the wreck in the water is not respawned on the delay";

    gPhysicsWorld->RemoveBody(&car);
    RigidBody::FreeShapeCache(&car);
    car.shapes = nullptr;
    car.bodyType = kBodyNone;
    car.waterHeight = -5000.0f;
    gNumCars = savedCars;
    carShape->DeleteThis(true);

    gPhysicsWorld->RemoveBody(&pylon);
    gPhysicsWorld->RemoveBody(&trailer.body);
    RigidBody::FreeShapeCache(&pylon);
    RigidBody::FreeShapeCache(&trailer.body);
    pylon.shapes = trailer.body.shapes = nullptr;
    pylon.active = 0;
    pylon.bodyType = trailer.body.bodyType = kBodyNone;
    pylon.waterLevel = trailer.waterLevel = -5000.0f;
    trailer.inUse = 0;
    gNumTrailers = savedTrailers;
    for (Convex* c : shapes) c->DeleteThis(true);
}
