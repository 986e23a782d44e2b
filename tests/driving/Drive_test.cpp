#include <gtest/gtest.h>

#include <algorithm>

#include "DrivingScene.h"

using driving::DrivingScene;

namespace {

struct AutomaticGearbox {
    uint8_t saved = gOptionFlags[6];
    AutomaticGearbox() { gOptionFlags[6] = 1; }
    ~AutomaticGearbox() { gOptionFlags[6] = saved; }
};

}  // namespace

TEST(Drive, FullThrottleOnFlatGroundAcceleratesShiftsUpStaysBelowTopSpeedAndBrakesToAStop) {
    AutomaticGearbox automatic;
    DrivingScene scene;
    scene.MakePlayerCar();
    CarPhysic& b = scene.car.body;
    // Let the suspension settle.
    for (int i = 0; i < 30; ++i) scene.Step(0.0f, 1.0f);
    EXPECT_LT(std::fabs(scene.ForwardSpeed()), 0.2f);

    const float topSpeed = driving::kGovernedSpeed / kRadPerSecToRpm / driving::kTopGearRatio * driving::kTyreRadius * 0.1f;
    float previous = 0.0f;
    float highest = 0.0f;
    int16_t highestGear = b.gear;
    for (int i = 0; i < 60 * 20; ++i) {
        scene.Step(1.0f, 0.0f);
        const float v = scene.ForwardSpeed();
        if (i == 60) EXPECT_GT(v, 3.0f) << "a second of full throttle moves the car";
        if (i % 120 == 0 && i > 0 && i < 600) {
            EXPECT_GT(v, previous) << "still accelerating at step " << i;
            previous = v;
        }
        highest = std::max(highest, v);
        highestGear = std::max(highestGear, b.gear);
        ASSERT_TRUE(CarStateIsFinite(b)) << i;
    }
    EXPECT_GE(highestGear, 3) << "the automatic gearbox shifted up";
    EXPECT_LE(highest, topSpeed * 1.02f) << "governed speed in top gear";
    EXPECT_GT(b.owner->drivenDistance, 100.0f);

    int i = 0;
    for (; i < 60 * 15 && std::fabs(scene.ForwardSpeed()) > 0.1f; ++i) scene.Step(0.0f, 1.0f);
    EXPECT_LT(std::fabs(scene.ForwardSpeed()), 0.1f) << "braking stops the car";
    EXPECT_LT(i, 60 * 15);
}

TEST(Drive, TheRevLimiterHoldsTheEngineInFirstGear) {
    DrivingScene scene;
    scene.MakePlayerCar();
    CarPhysic& b = scene.car.body;
    gOptionFlags[6] = 0;  // manual gearbox: the car stays in first
    float highest = 0.0f;
    bool limited = false;
    for (int i = 0; i < 60 * 6; ++i) {
        scene.Step(1.0f, 0.0f);
        highest = std::max(highest, b.engineSpeed);
        limited = limited || b.drive.revLimiter != 0.0f;
        EXPECT_EQ(b.gear, 1);
    }
    EXPECT_TRUE(limited);
    EXPECT_LE(highest, driving::kGovernedSpeed + 150.0f);
    EXPECT_GT(highest, driving::kGovernedSpeed * 0.95f);
}
