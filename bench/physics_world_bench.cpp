// One physics update of a race-sized scene on a hilly world mesh of 20,000 triangles, and the
// broadphase alone over a thousand moving bodies.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "physics/CollShapes.h"
#include "physics/PhysicsWorld.h"
#include "physics/RigidBody.h"
#include "shell/FrameDriver.h"
#include "world/ScenarioMesh.h"

namespace {

// Ground height shared by the mesh and the placing of bodies: it stays within 30 of zero and
// repeats about every 1,885 units in x and 1,571 in z.
float Height(float x, float z) { return 30.0f * std::sin(x / 300.0f) * std::cos(z / 250.0f); }

// Builds 101 x 101 vertices spanning -2000 to 2000 on both axes, and two triangles for each of the
// 100 x 100 quads, which makes 20,000.
WorldMeshDesc HillyMesh() {
    WorldMeshDesc d;
    d.gridWidth = d.gridHeight = 4;
    const int n = 100;
    const float quad = 40.0f, half = n * quad * 0.5f;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const float x = -half + i * quad, z = -half + j * quad;
            d.vertices.push_back({x, Height(x, z), z});
        }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // a and b are neighbours in one row, c and e the same columns in the next. The first
            // quad has a = 0, b = 1, c = 101, e = 102, giving triangles 0, 101, 1 and 1, 101, 102,
            // both wound the same way.
            const int a = j * (n + 1) + i, b = a + 1, c = a + n + 1, e = c + 1;
            d.triangles.insert(d.triangles.end(), {a, c, b, b, c, e});
        }
    return d;
}

// Owns all that the physics world refers to by raw pointer. Bodies and shapes sit behind
// unique_ptr so that their addresses hold while the vectors grow.
struct RaceScene {
    std::vector<std::unique_ptr<RigidBody>> bodies;
    // One inner vector per car. When the outer vector grows, the inner ones are moved and keep
    // their storage, so each car's wheels pointer stays valid.
    std::vector<std::vector<BodyWheel>> wheels;
    std::vector<std::unique_ptr<Convex>> shapes;

    // Adds one box to the global world and keeps ownership here. p.y is the height above the
    // ground, not an absolute one.
    RigidBody* Body(Vec3 size, Vec3 p, float density, int32_t type, int32_t group) {
        auto shape = std::make_unique<Convex>();
        MakeBoxShape(size, shape.get());
        auto b = std::make_unique<RigidBody>();
        RigidBody::Reset(b.get());
        b->shapes = shape.get();
        b->bodyType = type;
        b->group = group;
        b->mask = kMaskAllGroups;
        RigidBody::SetMassFromShape(b.get(), density, 1.0f);
        // The mesh is laid out at ten times the scale of body positions, so the lookup multiplies
        // by 10 and the result is scaled back. The first car, at x = -60 and z = -40, finds a
        // ground height of about 0.08 and ends at y of about 1.28.
        b->position = {p.x, Height(p.x * 10, p.z * 10) * 0.1f + p.y, p.z};
        RigidBody::Integrate(b.get(), 0);
        gPhysicsWorld->AddBody(b.get());
        shapes.push_back(std::move(shape));
        bodies.push_back(std::move(b));
        return bodies.back().get();
    }

    RaceScene() {
        // The mesh and the world have to exist before the first Body call, which adds to
        // gPhysicsWorld.
        BuildWorldMesh(HillyMesh());
        CreatePhysicsWorld();
        ResetPhysicsWorld();
        PlaceWorldWalls(204.8f, 204.8f);
        gFrameTime = 1.0f / 60.0f;
        for (int i = 0; i < 16; ++i) {
            RigidBody* car = Body({1.8f, 1.0f, 4.0f}, {-60.0f + 8.0f * i, 1.2f, -40.0f}, 100.0f, kBodyCar, kGroupCar);
            // Replaces the mass that Body derived from the density.
            RigidBody::SetMass(car, 1200.0f);
            car->carBody = 1;
            wheels.emplace_back(4, BodyWheel{});
            for (int w = 0; w < 4; ++w) {
                BodyWheel& wh = wheels.back()[static_cast<size_t>(w)];
                wh.mount = {(w & 1) ? 0.8f : -0.8f, -0.3f, (w & 2) ? -1.4f : 1.4f};
                wh.axle = {1, 0, 0};
                wh.suspensionDirection = {0, 1, 0};
                wh.baseOrientation = {0, 0, 0, 1};
                wh.radius = 0.35f;
                wh.minTravel = -0.3f;
                wh.maxTravel = 0.1f;
                wh.springZero = -0.3f;
                wh.spring = 40000.0f;
                wh.damper = 3000.0f;
                wh.slipStiffness = 1.0f;
                wh.grip = 1.0f;
                wh.wheelInertia = 1.0f;
                wh.contactIndex = -1;
                // Starts at minTravel, which is also springZero, so the wheel begins at the end of
                // its range.
                wh.travel = -0.3f;
                // Drives wheels 0 and 1 only, the pair mounted at z = +1.4.
                wh.driveTorque = (w < 2) ? 400.0f : 0.0f;
            }
            car->wheels = wheels.back().data();
            car->wheelCount = 4;
        }
        // Trailers stand in 4 rows of 16, with x from -80 to 70 and z from 10 to 46.
        for (int i = 0; i < 64; ++i)
            Body({2.5f, 3.0f, 8.0f}, {-80.0f + 10.0f * (i % 16), 1.6f, 10.0f + 12.0f * (i / 16)}, 60.0f, kBodyTrailer,
                 kGroupTrailer);
        // Loose boxes form 32 stacks of 4, with the height offsets 1.0, 1.6, 2.2 and 2.8.
        for (int i = 0; i < 128; ++i)
            Body({0.5f, 0.5f, 0.5f}, {-30.0f + 1.5f * (i % 32), 1.0f + 0.6f * (i / 32), 70.0f}, 100.0f, kBodyLoose,
                 kGroupLooseBody);
    }
    // FNV-1a over the bits of every body's pose and velocities: two builds that print the same digest
    // (MIRVALO_BENCH_DIGEST=1) ran the same physics.
    uint64_t Digest() const {
        uint64_t h = 1469598103934665603ull;
        auto mix = [&h](const void* p, size_t n) {
            const auto* c = static_cast<const unsigned char*>(p);
            for (size_t i = 0; i < n; ++i) h = (h ^ c[i]) * 1099511628211ull;
        };
        for (const auto& b : bodies) {
            // Fields are hashed one by one, so pointers and padding, which may differ between
            // runs, stay out of the digest. The order of the calls is part of the result.
            mix(&b->position, sizeof b->position);
            mix(&b->orientation, sizeof b->orientation);
            mix(&b->linearVelocity, sizeof b->linearVelocity);
            mix(&b->angularVelocity, sizeof b->angularVelocity);
        }
        for (const auto& car : wheels)
            for (const BodyWheel& w : car) {
                mix(&w.spinSpeed, sizeof w.spinSpeed);
                mix(&w.travel, sizeof w.travel);
                mix(&w.tyreForce, sizeof w.tyreForce);
            }
        return h;
    }
    ~RaceScene() {
        // The world goes first because it still points at the bodies; the bodies and shapes
        // themselves are freed after this destructor's body.
        DestroyPhysicsWorld();
        for (auto& b : bodies) RigidBody::FreeShapeCache(b.get());
        FreeWorldMesh();
    }
};

void BM_WorldUpdateRaceScene(benchmark::State& state) {
    RaceScene scene;
    // One simulated second passes untimed, so that the measurement skips the initial drop. The
    // digest line adds these 60 steps to its count.
    for (int i = 0; i < 60; ++i) gPhysicsWorld->Update(gFrameTime);
    for (auto _ : state) {
        gPhysicsWorld->Update(gFrameTime);
        benchmark::DoNotOptimize(gPhysicsWorld->contactCount);
    }
    // Both counters are the values after the last step, not averages.
    state.counters["contacts"] = static_cast<double>(gPhysicsWorld->contactCount);
    state.counters["pairs"] = static_cast<double>(gPhysicsWorld->pairCount);
    if (const char* e = std::getenv("MIRVALO_BENCH_DIGEST"); e && std::strcmp(e, "1") == 0)
        std::fprintf(stderr, "race scene digest after %lld steps: %016llx\n",
                     static_cast<long long>(state.iterations()) + 60, static_cast<unsigned long long>(scene.Digest()));
}
// The scene evolves, so the cost depends on which steps are timed. A fixed count always measures
// steps 61 to 300 and lets digests from different runs be compared.
BENCHMARK(BM_WorldUpdateRaceScene)->Unit(benchmark::kMicrosecond)->Iterations(240);

// The same scene with the contact passes kept to four lanes (what a processor without AVX runs).
void BM_WorldUpdateRaceSceneFourLanes(benchmark::State& state) {
    // The lane count is global, so it is put back afterwards for whatever runs next.
    const int32_t saved = gContactSolverLanes;
    gContactSolverLanes = 4;
    BM_WorldUpdateRaceScene(state);
    gContactSolverLanes = saved;
}
BENCHMARK(BM_WorldUpdateRaceSceneFourLanes)->Unit(benchmark::kMicrosecond)->Iterations(240);

// Uses its own local world and calls only the key writing and the pair search, never Update, so no
// contacts are solved.
void BM_BroadphaseThousandMovingBodies(benchmark::State& state) {
    PhysicsWorld world;
    Ball shape;
    std::vector<RigidBody> bodies(1000);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-200.0f, 200.0f), size(0.5f, 3.0f), vel(-20.0f, 20.0f);
    std::vector<Vec3> velocity;
    for (RigidBody& b : bodies) {
        RigidBody::Reset(&b);
        // All bodies share one ball; the per-body scale gives them their different sizes.
        b.shapes = &shape;
        b.scale = size(rng);
        b.position = {pos(rng), 0, pos(rng)};
        velocity.push_back({vel(rng), 0, vel(rng)});
        RigidBody::Integrate(&b, 0);
        world.AddBody(&b);
    }
    // The first pass, from an unsorted start, is left out of the timing. Keys must be written
    // before each broadphase, or it would work on old positions.
    world.WriteEndpointKeys();
    world.RunBroadphase();
    for (auto _ : state) {
        for (size_t i = 0; i < bodies.size(); ++i) {
            RigidBody& b = bodies[i];
            b.position += velocity[i] * (1.0f / 60.0f);
            // Turns a body back once it passes the edge. At speed 18 it moves 0.3 a step: from
            // 199.9 to 200.2, where the sign flips, then back to 199.9, so it does not flip again
            // outside.
            if (std::fabs(b.position.x) > 200.0f) velocity[i].x = -velocity[i].x;
            if (std::fabs(b.position.z) > 200.0f) velocity[i].z = -velocity[i].z;
            // Zero time, since the position was already moved by hand above.
            RigidBody::Integrate(&b, 0);
        }
        world.WriteEndpointKeys();
        world.RunBroadphase();
        benchmark::DoNotOptimize(world.pairCount);
    }
    state.counters["pairs"] = static_cast<double>(world.pairCount);
    // Detaches the bodies while they still exist: they were declared after the world and so are
    // destroyed before it.
    world.Clear();
}
BENCHMARK(BM_BroadphaseThousandMovingBodies)->Unit(benchmark::kMicrosecond);

}  // namespace
