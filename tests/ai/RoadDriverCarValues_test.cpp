// What a car under a script AI module takes from its own record, headless on the demo town: boost
// only where the race lets the car use its nitro, and a drone's heavier turning (its rotational
// inertia raised once, the set-up derived again).
#include <gtest/gtest.h>

#include <cmath>

#include "HeadlessRace.h"
#include "RoadPose.h"
#include "ai/AiCarValues.h"
#include "ai/RoadDriver.h"
#include "cars/AutoStruct.h"
#include "cars/CarReset.h"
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
    // Boost is on in this race and the car has a full tank of nitro.
    gRaceInfo.BoostEnabled = 1;
    struct Case {
        uint8_t permitted;
        bool boosts;
    };
    for (const Case& k : {Case{0, false}, Case{1, true}}) {
        SCOPED_TRACE(k.permitted);
        // Standing at the start of the town's long bottom road, facing along it, the player's car
        // out of the way: it pulls away on a straight with nothing ahead.
        Mat3 level{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
        ResetCar(&gCars[0], 500.0f, 30.0f, 500.0f, level, -1);
        Vec3 p, side, up, fwd;
        ASSERT_TRUE(roadpose::OnSegment(0, 0.1f, true, p, side, up, fwd));
        Mat3 m;
        for (int i = 0; i < 3; ++i) {
            m(i, 0) = (&side.x)[i];
            m(i, 1) = (&up.x)[i];
            m(i, 2) = (&fwd.x)[i];
        }
        ResetCar(&car, p.x, p.y + 8.0f, p.z, m, -1);
        car.roadPosition.segment = -1;
        SelectAiModuleCruising(&car);
        ASSERT_TRUE(AiRoadModuleOf(car).ModuleActive);
        car.NitroAllowed = k.permitted;
        // Boosts left and none just used (whatever earlier races left in the car record).
        AiBoostsAllowed(car) = 5;
        AiBoostsUsed(car) = 0;
        car.BoostCooldown = car.BoostDelay = car.BoostTime = 0.0f;
        // Steps in which the car may boost: the planner allows it (a clear road ahead), and the
        // pedals keep it (full throttle, the wheels nearly straight).
        int32_t allowed = 0;
        for (float t = 0.0f; t < 4.0f; t += kStep) {
            car.body.drive.nitroAmount = 1.0f;
            StepSimulation(kStep);
            allowed += car.BoostAllowed ? 1 : 0;
        }
        EXPECT_EQ(allowed > 0, k.boosts) << allowed << " steps with boost allowed";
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
