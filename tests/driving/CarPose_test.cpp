// The car record and its physics body in a headless race: after a step the car record carries the
// wheels' spin (what the drawing turns the wheels by), and a car put down again takes its body with it.
#include <gtest/gtest.h>

#include <cmath>

#include "HeadlessRace.h"
#include "cars/AutoStruct.h"
#include "cars/CarReset.h"

namespace {

using testsupport::HeadlessRace;

class CarPoseTest : public HeadlessRace {};

TEST_F(CarPoseTest, ARollingCarsWheelsTurnAndAResetCarsBodyStandsStill) {
    StartRace(1, 1);
    AutoStruct& car = gCars[gPlayerCar];
    CarPhysic& b = car.body;
    PlaceOnStartStraight(b, 60.0f, 15.0f);
    StepFor(0.5f);
    ASSERT_GT(b.speed, 5.0f);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(b.wheelSpinAngle[i], b.wheels[i].spinAngle) << "wheel " << i;
        EXPECT_EQ(b.wheelAngularSpeed[i], b.wheels[i].spinSpeed) << "wheel " << i;
        EXPECT_EQ(b.wheelLoads[i], b.wheels[i].load) << "wheel " << i;
        // A rolling wheel turns about as fast as the car goes over its radius.
        EXPECT_NEAR(std::fabs(b.wheelAngularSpeed[i]) * b.wheels[i].radius, b.speed, 0.25f * b.speed) << "wheel " << i;
    }

    // Put down again elsewhere with its suspension lifted: the body stands still where the car is,
    // its wheels do not turn and the lift is gone.
    car.liftRequest = 1;
    car.liftFraction = 0.5f;
    const Vec3 at = b.worldPosition + Vec3{0.0f, 0.0f, 100.0f};
    ResetCar(&car, at.x, at.y, at.z, b.orientation, -1);
    EXPECT_NEAR(Length(b.position - at * 0.1f), 0.0f, 1e-4f);
    EXPECT_EQ(Length(b.linearVelocity), 0.0f);
    EXPECT_EQ(Length(b.angularVelocity), 0.0f);
    EXPECT_EQ(car.liftRequest, 0);
    EXPECT_EQ(car.liftFraction, 0.0f);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(b.wheels[i].spinSpeed, 0.0f);
        EXPECT_EQ(b.wheelAngularSpeed[i], 0.0f);
    }
    EXPECT_NEAR(Length(b.centreOfMass - b.cogOffset * 0.1f), 0.0f, 1e-5f);
}

}  // namespace
