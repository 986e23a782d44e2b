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

// Automatic reverse: a player whose option is on backs up by holding the brake at a standstill, and
// the throttle brings the car back into first gear. The brake must first be let go at rest, so a
// car braked to a stop from speed stays stopped while the brake is held.
TEST(Drive, AutomaticReverseBacksUpOnTheBrakeAtAStandstill) {
    const struct {
        const char* name;
        uint8_t option;
        int32_t pedalMode;
        float brake;
        bool reverses;
    } cases[] = {
        {"keyboard, full brake", 1, 0, 1.0f, true},
        {"keyboard, half brake is not enough", 1, 0, 0.5f, false},
        {"wheel with pedals, pedal to the floor", 1, 2, 1.0f, true},
        {"game pad, half brake", 1, 1, 0.5f, true},
        {"option off", 0, 0, 1.0f, false},
    };
    const uint8_t savedOption = gOptionFlags[0];
    const int32_t savedMode = gInputDevices[0].useMode;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DrivingScene scene;
        scene.MakePlayerCar();  // slot 1: input device 0
        CarPhysic& b = scene.car.body;
        gOptionFlags[0] = c.option;
        gInputDevices[0].useMode = c.pedalMode;
        for (int i = 0; i < 30; ++i) scene.Step(0.0f, 0.0f);  // settle at rest, pedals released
        b.gear = 1;
        float slowest = 0.0f;
        for (int i = 0; i < 120; ++i) {
            scene.Step(0.0f, c.brake);
            slowest = std::min(slowest, scene.ForwardSpeed());
        }
        if (c.reverses) {
            EXPECT_EQ(b.gear, -1);
            EXPECT_EQ(scene.car.reversing, 1);
            EXPECT_LT(slowest, -1.0f) << "the brake pedal drives the car backwards";
        } else {
            EXPECT_EQ(b.gear, 1);
            EXPECT_GT(slowest, -0.2f) << "the car does not back up";
            continue;
        }
        // The throttle now brakes the backing car; near a standstill first gear comes back.
        int i = 0;
        for (; i < 600 && b.gear != 1; ++i) scene.Step(1.0f, 0.0f);
        EXPECT_EQ(b.gear, 1);
        EXPECT_EQ(scene.car.reversing, 0);
        for (int k = 0; k < 120; ++k) scene.Step(1.0f, 0.0f);
        EXPECT_GT(scene.ForwardSpeed(), 1.0f) << "and the car drives off forwards";
    }

    // Braked to a stop from speed with the brake held: no reverse until the brake is let go.
    DrivingScene scene;
    scene.MakePlayerCar();
    CarPhysic& b = scene.car.body;
    gOptionFlags[0] = 1;
    gInputDevices[0].useMode = 0;
    for (int i = 0; i < 120; ++i) scene.Step(1.0f, 0.0f);
    ASSERT_GT(scene.ForwardSpeed(), 1.0f);
    for (int i = 0; i < 600; ++i) scene.Step(0.0f, 1.0f);
    EXPECT_LT(std::fabs(scene.ForwardSpeed()), 0.2f);
    EXPECT_NE(b.gear, -1) << "holding the brake through the stop does not engage reverse";
    scene.Step(0.0f, 0.0f);
    for (int i = 0; i < 120; ++i) scene.Step(0.0f, 1.0f);
    EXPECT_EQ(b.gear, -1) << "pressed again at rest it does";
    EXPECT_LT(scene.ForwardSpeed(), -1.0f);

    gOptionFlags[0] = savedOption;
    gInputDevices[0].useMode = savedMode;
}
