// Frames that follow each other within a millisecond make simulation steps of no or almost no time
// (the frame time is the mean of the last two intervals in whole milliseconds). The demo race goes on
// through them: no car is flung off, every car keeps about the speed it had.
#include <gtest/gtest.h>

#include <cmath>

#include "HeadlessRace.h"
#include "cars/AutoStruct.h"
#include "core/GameLoop.h"

namespace {

using testsupport::HeadlessRace;

class ShortFrames : public HeadlessRace {};

TEST_F(ShortFrames, StepsOfNoTimeLeaveTheCarsAsTheyWere) {
    ASSERT_NO_FATAL_FAILURE(StartRace(3));
    for (int i = 0; i < 400; ++i) {
        gFrameTime = kStep;
        StepSimulation(kStep);
    }
    float before[4];
    for (int32_t i = 0; i < 4; ++i) before[i] = gCars[i].body.speed;
    ASSERT_GT(before[1], 5.0f) << "the computer cars are under way";

    const float steps[] = {0.0f, 0.0005f, 0.0f, 0.001f, 0.0f, 0.0f, 0.0005f};
    for (int round = 0; round < 20; ++round) {
        for (float dt : steps) {
            gFrameTime = dt;
            StepSimulation(dt);
            for (int32_t i = 0; i < 4; ++i) {
                const CarPhysic& b = gCars[i].body;
                ASSERT_TRUE(std::isfinite(b.worldPosition.x) && std::isfinite(b.worldPosition.y) &&
                            std::isfinite(b.worldPosition.z))
                    << "car " << i << " after a step of " << dt << " s";
                ASSERT_LT(std::fabs(b.speed), before[i] + 5.0f) << "car " << i << " after a step of " << dt << " s";
            }
        }
    }
    for (int32_t i = 1; i < 4; ++i) EXPECT_NEAR(gCars[i].body.speed, before[i], 3.0f) << "car " << i;
}

}  // namespace
