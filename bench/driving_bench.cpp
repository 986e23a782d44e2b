// The driving part of a simulation step: 16 cars with their controls, engines and after-physics
// update, the water and align forces and the physics update with 64 trailer-sized and 128 small loose
// boxes on a world mesh; and one car's engine and ground sampling alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "cars/AutoStruct.h"
#include "cars/CarBodyForces.h"
#include "cars/CarControls.h"
#include "cars/CarStep.h"
#include "cars/Drivetrain.h"
#include "core/GameLoop.h"
#include "physics/CollShapes.h"
#include "physics/PhysicsStep.h"
#include "physics/PhysicsWorld.h"
#include "world/ScenarioMesh.h"
#include "world/scenario/LoadedScenario.h"

// The saloon of the driving tests, set up as the car set-up leaves it.
#include "../tests/driving/DrivingScene.h"

namespace {

// Builds a flat mesh and a physics world holding a row of cars and rows of loose boxes, then times
// steps over them. Nearly everything lives in global state (gCars, gPhysicsWorld, gNumCars,
// gFrameTime), so DrivingWorld sets it up on construction and takes it down on destruction, and
// only one may exist at a time. A step gives every car its input and engine update, applies the
// shared forces, runs one physics update and then the after-physics pass. Both benchmarks run 30
// steps before the clock starts.
constexpr int kCars = 16;
constexpr int kTrailers = 64;
constexpr int kBoxes = 128;

// A square of 64 by 64 quads centred on the origin: half is 64 * 64 / 2 = 2048, so x and z run
// from -2048 to 2048 at height zero.
WorldMeshDesc FlatTown() {
    WorldMeshDesc d;
    d.gridWidth = d.gridHeight = 4;
    const int n = 64;
    const float quad = 64.0f, half = n * quad * 0.5f;
    // The bounds are inclusive because 64 quads need 65 vertices along a side. x runs fastest, so
    // vertex (i, j) has index j * 65 + i, which the triangle loop relies on.
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) d.vertices.push_back({-half + i * quad, 0.0f, -half + j * quad});
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // For i = 2, j = 1 this gives a = 67, b = 68, c = 132, e = 133, and the triangles 67,
            // 132, 68 and 68, 132, 133. Both wind the same way, with their cross product pointing
            // up.
            const int a = j * (n + 1) + i, b = a + 1, c = a + n + 1, e = c + 1;
            d.triangles.insert(d.triangles.end(), {a, c, b, b, c, e});
        }
    return d;
}

struct DrivingWorld {
    std::vector<std::unique_ptr<Convex>> shapes;
    std::vector<std::unique_ptr<RigidBody>> loose;

    // The shape stays owned by the shapes vector and the caller gets a plain pointer. Each Convex
    // has its own heap allocation, so the pointer holds when the vector grows.
    Convex* Box(Vec3 size) {
        shapes.push_back(std::make_unique<Convex>());
        MakeBoxShape(size, shapes.back().get());
        return shapes.back().get();
    }

    DrivingWorld() {
        gScenarioGridWidth = gScenarioGridHeight = 4;
        BuildWorldMesh(FlatTown());
        CreatePhysicsWorld();
        ResetPhysicsWorld();
        PlaceWorldWalls(204.8f, 204.8f);
        // Set after the reset, so that this value is the one in force when stepping starts.
        gPhysicsWorld->gravity = Vec3{0.0f, -gPhysicsGravity, 0.0f};
        gFrameTime = 1.0f / 60.0f;
        gNumCars = kCars;
        for (int i = 0; i < kCars; ++i) {
            AutoStruct& car = gCars[i];
            CarPhysic& b = car.body;
            car.active = car.inRace = 1;
            car.carIndex = i;
            driving::ClearDrivingState(car);
            // The reset comes before the body's fields are filled in; run later, it could undo
            // them.
            RigidBody::Reset(&b);
            b.shapes = Box({1.8f, 1.0f, 4.0f});
            b.bodyType = kBodyCar;
            b.group = kGroupCar;
            b.mask = kMaskAllGroups;
            b.carBody = 1;
            RigidBody::SetMassFromShape(&b, 100.0f, 1.0f);
            RigidBody::SetMass(&b, 1200.0f);
            for (int w = 0; w < 4; ++w) {
                BodyWheel& wh = b.CarPhysic::wheels[w];
                wh = BodyWheel{};
                // Bit 0 of the wheel number picks the side and bit 1 the end: wheel 0 sits at x =
                // -0.8, z = 1.4 and wheel 3 at x = 0.8, z = -1.4.
                wh.mount = {(w & 1) ? 0.8f : -0.8f, -0.3f, (w & 2) ? -1.4f : 1.4f};
                wh.axle = {1, 0, 0};
                wh.suspensionDirection = {0, 1, 0};
                wh.baseOrientation = {0, 0, 0, 1};
                wh.radius = 0.33f;
                wh.minTravel = wh.springZero = wh.travel = -0.3f;
                wh.maxTravel = 0.1f;
                wh.spring = 40000.0f;
                wh.damper = 3000.0f;
                wh.grip = wh.slipStiffness = wh.wheelInertia = 1.0f;
                wh.contactIndex = wh.surfaceIndex = -1;
            }
            // CarPhysic and its base RigidBody each have a member called wheels, hence the
            // qualified names. The base one must refer to the array just filled, with wheelCount
            // giving its length.
            b.RigidBody::wheels = b.CarPhysic::wheels;
            b.wheelCount = 4;
            b.gear = 1;
            b.engineSpeed = 1000.0f;
            driving::FillSaloonParams(car);
            // The cars stand side by side from x = -60 to x = 60. At 8 apart and 1.8 wide,
            // neighbours start 6.2 clear of each other.
            b.position = Vec3{-60.0f + 8.0f * i, 0.75f, -40.0f};
            RigidBody::Integrate(&b, 0.0f);
            gPhysicsWorld->AddBody(&b);
        }
        // One index covers both kinds: rows 0 to 3 hold the 64 trailers and rows 4 to 11 the 128
        // small boxes. Body 70 is a small box in row 4, column 6, at x = -20, z = 42.
        for (int i = 0; i < kTrailers + kBoxes; ++i) {
            const bool trailer = i < kTrailers;
            auto b = std::make_unique<RigidBody>();
            RigidBody::Reset(b.get());
            b->shapes = trailer ? Box({2.0f, 2.0f, 5.0f}) : Box({0.5f, 0.8f, 0.5f});
            b->bodyType = trailer ? kBodyTrailer : kBodyLoose;
            b->group = trailer ? kGroupTrailer : kGroupLooseBody;
            b->mask = kMaskAllGroups;
            RigidBody::SetMassFromShape(b.get(), trailer ? 60.0f : 20.0f, 1.0f);
            const int row = i / 16, col = i % 16;
            b->position = Vec3{-80.0f + 10.0f * col, trailer ? 1.0f : 0.4f, 10.0f + 8.0f * row};
            RigidBody::Integrate(b.get(), 0.0f);
            gPhysicsWorld->AddBody(b.get());
            // The world was handed the raw pointer first, since b is null after the move. The body
            // itself does not change address.
            loose.push_back(std::move(b));
        }
    }

    ~DrivingWorld() {
        for (int i = 0; i < kCars; ++i) {
            gPhysicsWorld->RemoveBody(&gCars[i].body);
            RigidBody::FreeShapeCache(&gCars[i].body);
            // The shape belongs to this object while the car is global, so the pointer must not
            // outlive the shapes vector.
            gCars[i].body.shapes = nullptr;
            gCars[i].active = gCars[i].inRace = 0;
        }
        // The bodies leave while the world still exists, and their shape caches are freed before
        // the loose vector deletes them, which happens after this destructor's body has run.
        for (auto& b : loose) gPhysicsWorld->RemoveBody(b.get());
        DestroyPhysicsWorld();
        for (auto& b : loose) RigidBody::FreeShapeCache(b.get());
        FreeWorldMesh();
        gNumCars = 0;
    }

    void Step() {
        PlayerInput in{};
        in.throttle = 1.0f;
        in.steer = 0.2f;
        for (int i = 0; i < kCars; ++i) {
            ApplyPlayerInput(&gCars[i], in, false);
            UpdateEngine(&gCars[i]);
        }
        UpdateWaterForces();
        ApplyCarAlignTorque();
        gPhysicsWorld->Update(gFrameTime);
        // A loop of its own, because the single physics update above has to finish for all cars
        // first.
        for (int i = 0; i < kCars; ++i) UpdateCarAfterPhysics(&gCars[i].body);
    }
};

void BM_DrivingStep16Cars(benchmark::State& state) {
    DrivingWorld world;
    // Half a second of simulated time, so that timing does not begin with bodies that have only
    // just been placed.
    for (int i = 0; i < 30; ++i) world.Step();
    for (auto _ : state) world.Step();
}
BENCHMARK(BM_DrivingStep16Cars)->Unit(benchmark::kMicrosecond);

void BM_OneCarEngineAndGroundSampling(benchmark::State& state) {
    DrivingWorld world;
    for (int i = 0; i < 30; ++i) world.Step();
    AutoStruct& car = gCars[0];
    // The physics world is not stepped in this loop, so the cost measured is that of the two car
    // calls alone.
    for (auto _ : state) {
        UpdateEngine(&car);
        UpdateCarAfterPhysics(&car.body);
        benchmark::DoNotOptimize(car.body.engineSpeed);
    }
}
BENCHMARK(BM_OneCarEngineAndGroundSampling);

}  // namespace
