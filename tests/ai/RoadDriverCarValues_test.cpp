// What a car under a script AI module takes from its own record, headless on the demo town: boost
// only where the race lets the car use its nitro, and a drone's heavier turning (its rotational
// inertia raised once, the set-up derived again).
#include <gtest/gtest.h>

#include <cmath>

#include "HeadlessRace.h"
#include "ai/AiCarValues.h"
#include "ai/RoadDriver.h"
#include "cars/AutoStruct.h"
#include "core/RaceInfo.h"
#include "race/CarRace.h"

namespace {

constexpr int32_t kDriven = 1;

class RoadDriverCarValues : public testsupport::HeadlessRace {
protected:
    void SetUp() override {
        HeadlessRace::SetUp();
        StartRace(1);
    }
    void TearDown() override {
        ResetAiRoadModules();
        HeadlessRace::TearDown();
    }
};

TEST_F(RoadDriverCarValues, ACarBoostsOnlyWithTheRacesNitroPermission) {
    AutoStruct& car = gCars[kDriven];
    SelectAiModuleCruising(&car);
    ASSERT_TRUE(AiRoadModuleOf(car).ModuleActive);
    struct Case {
        uint8_t permitted;
        bool boosts;
    };
    // Boost is on in this race and the car has a full tank of nitro.
    gRaceInfo.BoostEnabled = 1;
    for (const Case& k : {Case{0, false}, Case{1, true}}) {
        SCOPED_TRACE(k.permitted);
        AiRace(car).NitroAllowed = k.permitted;
        // Boosts left and none just used (whatever earlier races left in the car record).
        AiBoostsAllowed(car) = 5;
        AiBoostsUsed(car) = 0;
        car.BoostCooldown = car.BoostDelay = car.BoostTime = 0.0f;
        int32_t boosting = 0;
        for (float t = 0.0f; t < 30.0f; t += kStep) {
            car.body.drive.nitroAmount = 1.0f;
            StepSimulation(kStep);
            boosting += car.BoostActive ? 1 : 0;
        }
        EXPECT_EQ(boosting > 0, k.boosts) << boosting << " steps boosting";
    }
}

TEST_F(RoadDriverCarValues, ADroneTurnsWithTheDronesInertia) {
    AutoStruct& car = gCars[kDriven];
    ASSERT_NE(car.data, nullptr);
    const float factor = car.data->DrehImpFa;
    const float inertia = car.data->DrehImp;
    ASSERT_GT(factor, 0.0f);
    ASSERT_NE(factor, 1.6f);
    SelectAiModuleCruising(&car);
    StepSimulation(kStep);
    EXPECT_EQ(car.data->DrehImpFa, factor) << "only a drone";
    car.Drone = 1;
    StepSimulation(kStep);
    EXPECT_EQ(car.data->DrehImpFa, 1.6f);
    EXPECT_NEAR(car.data->DrehImp / inertia, 1.6f / factor, 0.02f * 1.6f / factor) << "the set-up derived again";
}

}  // namespace
