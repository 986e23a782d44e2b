// One integration step over a thousand awake boxes, and the same with four wheels each.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "physics/CollShapes.h"
#include "physics/RigidBody.h"

namespace {

// A set of boxes sharing one shape. The bodies hold raw pointers to the shape and into the wheel
// vector, so the struct must not be copied or moved and wheels must not be resized once built.
struct Bodies {
    Convex shape;
    std::vector<RigidBody> bodies;
    std::vector<BodyWheel> wheels;

    Bodies(int count, bool withWheels) : bodies(static_cast<size_t>(count)) {
        MakeBoxShape({1.8f, 1.2f, 4.4f}, &shape);
        // Sized in one go before any pointer is taken: body i uses wheels 4 * i to 4 * i + 3.
        if (withWheels) wheels.assign(static_cast<size_t>(count) * 4, BodyWheel{});
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> d(-1.0f, 1.0f);
        for (int i = 0; i < count; ++i) {
            RigidBody& b = bodies[static_cast<size_t>(i)];
            RigidBody::Reset(&b);
            b.shapes = &shape;
            // Needs the shape assigned just above, since the mass is derived from it.
            RigidBody::SetMassFromShape(&b, 100.0f, 1.0f);
            b.position = {d(rng) * 500, 10, d(rng) * 500};
            b.linearVelocity = {d(rng) * 20, d(rng), d(rng) * 20};
            b.angularVelocity = {d(rng), d(rng), d(rng)};
            if (withWheels) {
                b.wheels = &wheels[static_cast<size_t>(i) * 4];
                b.wheelCount = 4;
                for (int w = 0; w < 4; ++w) {
                    BodyWheel& wh = b.wheels[w];
                    // Bit 0 of w picks the side and bit 1 the end: wheel 2 gets x = -0.8 and z =
                    // 1.4.
                    wh.mount = {(w & 1) ? 0.8f : -0.8f, 0, (w & 2) ? 1.4f : -1.4f};
                    wh.axle = {1, 0, 0};
                    wh.suspensionDirection = {0, 1, 0};
                    wh.baseOrientation = {0, 0, 0, 1};
                    wh.radius = 0.35f;
                    wh.minTravel = -0.3f;
                    wh.maxTravel = 0.1f;
                    wh.spinSpeed = 30.0f;
                }
            }
            // A step of zero time advances no motion and puts each body's first Integrate call in
            // set-up, outside the timing.
            RigidBody::Integrate(&b, 0.0f);
        }
    }
    ~Bodies() {
        // Runs while the shared shape still exists, as members are destroyed only after this body.
        for (RigidBody& b : bodies) RigidBody::FreeShapeCache(&b);
    }
};

void BM_IntegrateBodies(benchmark::State& state) {
    Bodies set(static_cast<int>(state.range(0)), false);
    for (auto _ : state) {
        // Bodies are not reset between iterations; each step carries on from the last one's state.
        for (RigidBody& b : set.bodies) RigidBody::Integrate(&b, 0.01f);
        benchmark::ClobberMemory();
    }
    // An item is one body stepped once, so the rate compares directly with the wheeled variant.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IntegrateBodies)->Arg(1000);

void BM_IntegrateWheeledBodies(benchmark::State& state) {
    Bodies set(static_cast<int>(state.range(0)), true);
    for (auto _ : state) {
        for (RigidBody& b : set.bodies) RigidBody::Integrate(&b, 0.01f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IntegrateWheeledBodies)->Arg(1000);

}  // namespace
