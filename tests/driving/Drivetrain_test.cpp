/*
 * Checks engine torque, brake torque, clutch, gear choice and the split of drive torque on one
 * car, without running the physics step. A test builds a DrivingScene, overwrites fields of its
 * car through references, calls LookupEngineTorque, ComputeEngineRpm or UpdateEngine directly and
 * reads the results back from the car and its wheels. Gear ratios, tyre radius and other values a
 * test leaves alone come from the scene's saloon set-up. UpdateEngine works on state kept in the
 * car, so gear, clutch and timers are set again before calls that depend on them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "DrivingScene.h"

using driving::DrivingScene;

namespace {

// A torque curve with a slope of 1 per sample step so that interpolation shows.
void LinearCurve(CarPhysic& p) {
    for (int i = 0; i < kCarTorqueTable; ++i) p.torqueCurve[i] = 100.0f + i;
    p.torqueStep = 100.0f;
    p.engineBraking = 0.0f;
}

}  // namespace

// With samples 100 rpm apart, 150 rpm lies halfway between 101 and 102 and gives 101.5, and half
// throttle at 1000 rpm scales 110 to 55. From 3100 rpm on, and below zero, the torque is 0 instead
// of being held at the edge value.
TEST(Drivetrain, TorqueLookupInterpolatesAndEndsAtTheLastSample) {
    DrivingScene scene;
    AutoStruct& car = scene.car;
    CarPhysic& p = car.body;
    LinearCurve(p);
    const struct {
        float rpm, throttle, torque;
    } cases[] = {
        {0.0f, 1.0f, 100.0f},  {150.0f, 1.0f, 101.5f}, {3000.0f, 1.0f, 130.0f}, {3099.0f, 1.0f, 130.99f},
        {3100.0f, 1.0f, 0.0f}, {9000.0f, 1.0f, 0.0f},  {-5.0f, 1.0f, 0.0f},     {1000.0f, 0.5f, 55.0f},
    };
    for (const auto& c : cases) EXPECT_NEAR(LookupEngineTorque(&car, c.rpm, c.throttle), c.torque, 1e-3f) << c.rpm;

    // Engine braking: 0.2 of it at full throttle, all of it closed.
    p.engineBraking = 2.0f;
    // A closed throttle leaves only the drag, which grows with engine speed in rad/s. 3200 rpm
    // lies past the curve, so at full throttle the remaining fifth of the drag shows alone.
    EXPECT_NEAR(LookupEngineTorque(&car, 1000.0f, 0.0f), -1000.0f * kRpmToRadPerSec * 2.0f, 1e-2f);
    EXPECT_NEAR(LookupEngineTorque(&car, 3200.0f, 1.0f), -0.2f * 3200.0f * kRpmToRadPerSec * 2.0f, 1e-2f);
    EXPECT_EQ(LookupEngineTorque(&car, NAN, 1.0f), 0.0f);

    // The boost widens the steps 1.2 times and triples the torque.
    p.engineBraking = 0.0f;
    car.body.drive.boost = 1;
    // Steps of 120 rpm put 1200 rpm on sample 10. The curve now ends at 31 * 120 = 3720 rpm, which
    // the last two checks bracket by 1 rpm.
    EXPECT_NEAR(LookupEngineTorque(&car, 1200.0f, 1.0f), 3.0f * 110.0f, 1e-3f);
    EXPECT_NEAR(LookupEngineTorque(&car, 3721.0f, 1.0f), 0.0f, 1e-3f);
    EXPECT_GT(LookupEngineTorque(&car, 3719.0f, 1.0f), 0.0f);
}

TEST(Drivetrain, BrakeTorquesSplitByLoadAndNeverFallBelowTwo) {
    DrivingScene scene;
    CarPhysic& b = scene.car.body;
    b.gear = 0;
    b.brake = 0.0f;
    UpdateEngine(&scene.car);
    for (int w = 0; w < kCarWheels; ++w) EXPECT_EQ(b.wheels[w].brakeTorque, 2.0f) << w;
    for (int w = 0; w < 4; ++w) b.wheels[w].load = 1000.0f;
    b.brake = 1.0f;
    UpdateEngine(&scene.car);
    const float foot = 1.05f * b.wheels[0].grip * b.wheels[0].radius * b.mass * gPhysicsGravity;
    EXPECT_NEAR(b.wheels[0].brakeTorque, foot * 0.5f, 1e-2f) << "equal loads: g = 0.8 * 0.5 + 0.1";
    EXPECT_NEAR(b.wheels[2].brakeTorque, foot * 0.5f, 1e-2f);
    // The foot brake is released as well, so the torque at the rear comes from the handbrake
    // alone, and wheel 0 back at 2 shows that it does not reach the front.
    b.handbrake = 1.0f;
    b.brake = 0.0f;
    UpdateEngine(&scene.car);
    EXPECT_EQ(b.wheels[0].brakeTorque, 2.0f);
    EXPECT_GT(b.wheels[2].brakeTorque, 100.0f) << "the handbrake holds the rear";
}

TEST(Drivetrain, NeutralLeavesTheClutchOpenAndTheWheelsUndriven) {
    DrivingScene scene;
    CarPhysic& b = scene.car.body;
    b.gear = 0;
    b.engineSpeed = 3000.0f;
    // The clutch starts closed, so the first update already has to open it.
    b.clutch = 1.0f;
    for (int i = 0; i < 30; ++i) {
        b.throttle = 1.0f;
        UpdateEngine(&scene.car);
        EXPECT_EQ(b.clutch, 0.0f);
        for (int w = 0; w < kCarWheels; ++w) EXPECT_EQ(b.wheels[w].driveTorque, 0.0f);
    }
    EXPECT_GT(b.engineSpeed, 3000.0f) << "the free engine revs up on its own torque";
}

TEST(Drivetrain, AComputerCarShiftsAutomaticallyBothWays) {
    DrivingScene scene;
    CarPhysic& b = scene.car.body;
    const uint8_t saved = gOptionFlags[6];
    gOptionFlags[6] = 0;
    // With this flag set the car shifts by itself although option 6 is off.
    b.carFlags |= kCarFlagOutOfPlay;
    const float axis[3] = {0, 0, 1};
    ComputeEngineRpm(&scene.car, axis, 40.0f);
    EXPECT_EQ(b.gear, 3);
    // Third gear uses ratio index 4, since reverse and neutral take the first two: 6.2 * 40 / 0.33
    // is about 752 rad/s or 7176 rpm, well above the governed 6500.
    EXPECT_NEAR(b.engineSpeed, 6.2f * 40.0f / 0.33f * kRadPerSecToRpm, 1.0f);
    b.shiftTimer = 0.0f;
    UpdateEngine(&scene.car);
    EXPECT_GT(b.gear, 3) << "high wheel speed: up";
    // At 5 rad/s even first gear gives only 13 * 5 = 65 rad/s, about 620 rpm. A single update has
    // to drop from above third straight to first.
    for (int w = 0; w < 4; ++w) b.wheels[w].spinSpeed = 5.0f;
    b.shiftTimer = 0.0f;
    b.shiftDelay = 0.0f;
    UpdateEngine(&scene.car);
    EXPECT_EQ(b.gear, 1) << "crawling: down to first";
    // A player car with the manual gearbox keeps its gear.
    b.carFlags &= ~kCarFlagOutOfPlay;
    b.gear = 4;
    b.shiftTimer = 0.0f;
    UpdateEngine(&scene.car);
    EXPECT_EQ(b.gear, 4);
    gOptionFlags[6] = saved;
}

TEST(Drivetrain, DriveTorqueSplitFollowsTheLayoutAndTheDifferentialLock) {
    DrivingScene scene;
    CarPhysic& b = scene.car.body;
    CarPhysic& p = b;
    // Unequal rear loads make the lock visible: open, both rear wheels get the same torque; fully
    // locked, they share it as 3001 to 1000.
    b.wheels[2].load = 3000.0f;
    b.wheels[3].load = 999.0f;
    for (int16_t layout : {kDriveRear, kDriveFront, kDriveAll}) {
        for (float lock : {0.0f, 1.0f}) {
            p.driveLayout = layout;
            p.diffLock = lock;
            // Set again for each pair of layout and lock, so that no pair starts from the state
            // the previous update left.
            b.gear = 2;
            b.engineSpeed = 3000.0f;
            b.clutch = 1.0f;
            b.shiftTimer = 1.0f;
            b.previousTimeStep = 0.0f;
            b.throttle = 1.0f;
            for (int w = 0; w < 4; ++w) b.wheels[w].spinSpeed = 10.0f;
            UpdateEngine(&scene.car);
            const float total = b.wheels[0].driveTorque + b.wheels[1].driveTorque + b.wheels[2].driveTorque +
                                b.wheels[3].driveTorque;
            // Second gear's ratio is 8.5, and neither the layout nor the lock may change the sum
            // over the wheels.
            EXPECT_NEAR(total, 8.5f * b.clutchTorque, 1e-2f);
            if (layout == kDriveRear) EXPECT_EQ(b.wheels[0].driveTorque, 0.0f);
            if (layout == kDriveFront) EXPECT_EQ(b.wheels[2].driveTorque, 0.0f);
            // The scene sets rearDriveShare to 60, which leaves 40 percent for the front axle.
            if (layout == kDriveAll)
                EXPECT_NEAR(b.wheels[0].driveTorque + b.wheels[1].driveTorque, total * 0.4f, 1e-2f);
            if (layout == kDriveRear && lock == 0.0f) EXPECT_FLOAT_EQ(b.wheels[2].driveTorque, b.wheels[3].driveTorque);
            if (layout == kDriveRear && lock == 1.0f)
                EXPECT_NEAR(b.wheels[2].driveTorque / b.wheels[3].driveTorque, 3.0f, 1e-3f) << "by the loads + 1";
        }
    }
}
