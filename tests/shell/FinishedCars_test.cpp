// The demo race's field after the line: every finished computer car drives on to its place and stands
// there. None may stand with its driven wheels spinning: the smoke of such a car fills the finish
// camera's view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "RaceFixture.h"
#include "cars/AutoStruct.h"
#include "race/CarRace.h"
#include "shell/SimulationStep.h"

namespace {

class FinishedCars : public testsupport::RaceFixture {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        aiDrivesPlayer_ = true;
    }
};

TEST_F(FinishedCars, StandAtTheirPlacesWithoutSpinningTheirWheels) {
    StartRace(6, 1);
    ASSERT_FALSE(HasFatalFailure());
    const int32_t n = RaceCarCount();
    auto finished = [](const AutoStruct& car) { return (car.body.carFlags & kCarFlagFinished) != 0; };
    for (float t = 0.0f; t < 400.0f; t += kStep) {
        bool all = true;
        for (int32_t i = 0; i < n; ++i) all = all && (finished(gCars[i]) || gCars[i].finishedOrOut);
        if (all) break;
        StepSimulation(kStep);
    }
    // Twenty seconds after the last car: how long each finished car stood with a wheel spinning.
    std::vector<float> spinning(static_cast<size_t>(n), 0.0f), longest(static_cast<size_t>(n), 0.0f);
    for (float after = 0.0f; after < 20.0f; after += kStep) {
        StepSimulation(kStep);
        for (int32_t i = 0; i < n; ++i) {
            const AutoStruct& car = gCars[i];
            float spin = 0.0f;
            for (int32_t w = 0; w < 4; ++w) spin = std::max(spin, std::fabs(car.body.wheels[w].spinSpeed));
            const bool stuck = finished(car) && std::fabs(car.body.speed) < 0.5f && spin > 10.0f;
            spinning[i] = stuck ? spinning[i] + kStep : 0.0f;
            longest[i] = std::max(longest[i], spinning[i]);
        }
    }
    for (int32_t i = 0; i < n; ++i)
        EXPECT_LT(longest[i], 5.0f) << "car " << i << " stood with a wheel spinning for " << longest[i] << " s";
}

}  // namespace
