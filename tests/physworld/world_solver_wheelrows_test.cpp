// The wheel rows come first in the sorted passes unless another contact closes faster than their keys:
// the passes that run the wheel rows side by side must give the numbers of one contact after the
// other in both cases, and when the order changes from one pass to the next.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "WorldScene.h"

namespace {

// Cars on their wheels and balls that hit the ground at `ballSpeed` (up and down, so that one of them
// closes on its contact) from the first step on.
std::vector<unsigned char> RunScene(bool grouped, float ballSpeed, int32_t steps) {
    const bool saved = gContactPassesGrouped;
    gContactPassesGrouped = grouped;
    std::vector<unsigned char> bytes;
    {
        WorldScene scene;
        EXPECT_TRUE(BuildWorldMesh(FlatMesh(4, 0.0f, 16.0f, 256.0f)));
        for (int i = 0; i < 3; ++i) {
            RigidBody* car = scene.AddCar({-8.0f + 5.0f * i, 1.1f, 0.0f});
            car->linearVelocity = {0.0f, 0.0f, 4.0f * static_cast<float>(i)};
            for (int w = 0; w < 2; ++w) car->wheels[w].driveTorque = 300.0f * static_cast<float>(i);
        }
        for (int b = 0; b < 4; ++b) {
            RigidBody* ball = scene.AddBall(0.3f, {-6.0f + 3.0f * b, 0.28f, 8.0f}, 100.0f);
            ball->linearVelocity = {0.0f, (b % 2 ? 1.0f : -1.0f) * ballSpeed * static_cast<float>(1 + b), 0.0f};
        }
        for (int32_t i = 0; i < steps; ++i) {
            scene.Run(1);
            scene.AppendStepState(bytes);
        }
    }
    gContactPassesGrouped = saved;
    return bytes;
}

TEST(WorldSolverWheelRows, GroupedPassesGiveTheNumbersOfOneAfterTheOtherWhateverComesFirst) {
    // Slow balls: the wheel rows lead every order. Fast ones: a ball's key falls below the wheels' in
    // some passes and not in others.
    for (const float speed : {1.0f, 300.0f, 900.0f, 2500.0f}) {
        SCOPED_TRACE(speed);
        const std::vector<unsigned char> one = RunScene(false, speed, 20);
        const std::vector<unsigned char> grouped = RunScene(true, speed, 20);
        ASSERT_EQ(grouped.size(), one.size());
        EXPECT_EQ(std::memcmp(grouped.data(), one.data(), one.size()), 0);
    }
}

}  // namespace
