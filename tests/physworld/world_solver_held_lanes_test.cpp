// Rows of cars whose wheel contacts come car after car: the wheel groups of a run then name the same
// cars in the same lanes one after the other (their velocities pass from one group to the next without
// going back to the bodies), the cars beyond a full group fill groups of their own (one car alone: each
// of its wheel contacts runs as a row), and a car standing on a crate has wheel contacts with a body B
// that the passes change. The tyres align themselves (the first pass's aligning torque runs in the
// groups too). Every layout must give the numbers of one contact after the other, to the bit.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "WorldScene.h"

namespace {

struct Layout {
    const char* what;
    int cars;            // in a row on the ground
    bool carOnCrate;     // one more car on a crate (its wheels touch a body the passes change)
    bool oneWheelLifted; // the third car's front left wheel off the ground: the lanes shift
};

std::vector<unsigned char> RunScene(const Layout& layout, bool grouped, int32_t lanes, int32_t steps) {
    const bool saved = gContactPassesGrouped;
    const int32_t savedLanes = gContactSolverLanes;
    gContactPassesGrouped = grouped;
    gContactSolverLanes = lanes;
    std::vector<unsigned char> bytes;
    {
        WorldScene scene;
        EXPECT_TRUE(BuildWorldMesh(FlatMesh(4, 0.0f, 16.0f, 256.0f)));
        for (int i = 0; i < layout.cars; ++i) {
            RigidBody* car = scene.AddCar({-24.0f + 4.0f * static_cast<float>(i), 1.1f, 0.0f});
            car->linearVelocity = {0.0f, 0.0f, 1.5f * static_cast<float>(i % 4)};
            BodyWheel* wheels = car->wheels;
            // Self-aligning tyres: the first pass turns the cars by their slip.
            for (int w = 0; w < 4; ++w) wheels[w].aligningFactor = 0.4f + 0.3f * static_cast<float>((i + w) % 3);
            for (int w = 0; w < 2; ++w) {
                wheels[w].driveTorque = 150.0f * static_cast<float>(i % 3);
                if (i % 4 == 1) wheels[w].axle = {0.96f, 0.0f, 0.28f};  // steered
            }
            if (i % 5 == 4)
                for (int w = 0; w < 4; ++w) wheels[w].brakeTorque = 1500.0f;
            if (layout.oneWheelLifted && i == 2) wheels[0].detached = 1;
        }
        if (layout.carOnCrate) {
            scene.AddBox({3.0f, 0.6f, 5.0f}, {0.0f, 0.35f, 12.0f}, 100.0f);
            RigidBody* top = scene.AddCar({0.0f, 1.75f, 12.0f});
            top->wheels[0].driveTorque = 200.0f;
            top->wheels[1].axle = {0.9f, 0.0f, -0.43f};
            for (int w = 0; w < 4; ++w) top->wheels[w].aligningFactor = 0.8f;
        }
        for (int32_t i = 0; i < steps; ++i) {
            scene.Run(1);
            scene.AppendStepState(bytes);
        }
    }
    gContactPassesGrouped = saved;
    gContactSolverLanes = savedLanes;
    return bytes;
}

TEST(WorldSolverHeldLanes, CarsInRowsGiveTheNumbersOfOneContactAfterTheOther) {
    const Layout layouts[] = {
        {"eight cars: full groups of the same cars", 8, false, false},
        {"nine cars: the ninth alone in its groups", 9, false, false},
        {"ten cars: two groups of two", 10, false, false},
        {"five cars and one on a crate", 5, true, false},
        {"nine cars, one wheel lifted", 9, false, true},
        {"thirteen cars and one on a crate, one wheel lifted", 13, true, true},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.what);
        const std::vector<unsigned char> one = RunScene(layout, false, 0, 40);
        for (const int32_t lanes : {4, 0}) {
            SCOPED_TRACE(lanes == 4 ? "four lanes" : "the widest lanes of this processor");
            const std::vector<unsigned char> grouped = RunScene(layout, true, lanes, 40);
            ASSERT_EQ(grouped.size(), one.size());
            EXPECT_EQ(std::memcmp(grouped.data(), one.data(), one.size()), 0);
        }
    }
}

}  // namespace
