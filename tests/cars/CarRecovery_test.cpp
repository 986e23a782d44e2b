// Computer-driven race cars that tip over or stop making progress on the demo circuit are put back
// on the track by the car code's reset; a player's own car is left to the player's reset key; and
// a two-car race run on the long frames of a loaded machine, where cars do roll over, still ends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "HeadlessRace.h"
#include "ai/RaceAiDriver.h"
#include "cars/AutoStruct.h"
#include "cars/CarReset.h"
#include "core/GameLoop.h"
#include "core/MathLib.h"
#include "core/RaceInfo.h"
#include "physics/RigidBody.h"
#include "race/RaceData.h"

namespace {

using testsupport::HeadlessRace;

float Upright(const AutoStruct& car) { return Mat3Column(car.body.orientation, 1).y; }

bool OnItsWheelsOnTheTrack(const AutoStruct& car) {
    const TrackPosition& tp = car.trackPosition;
    return Upright(car) > 0.9f && !IsOffTrack(tp.lateral, tp.lowerEdge, tp.upperEdge);
}

// Turns the car's body about its own forward axis by the angle and lifts it a little, at a standstill:
// a car that rolled over and came to rest.
void Tip(AutoStruct& car, float degrees) {
    RigidBody& body = car.body;
    const float a = degrees * 3.14159265f / 180.0f;
    const float c = std::cos(a), s = std::sin(a);
    // Rows: the body's side, up and forward axes in the world, the forward axis kept.
    const Mat3& rows = body.rotation;
    const Vec3 side = Mat3Row(rows, 0), up = Mat3Row(rows, 1), forward = Mat3Row(rows, 2);
    const Vec3 newSide = side * c + up * s, newUp = up * c - side * s;
    const Mat3 turned{{newSide.x, newSide.y, newSide.z, newUp.x, newUp.y, newUp.z, forward.x, forward.y, forward.z}};
    QuatFromMat3(turned, body.orientation);
    body.position.y += 1.5f;
    body.linearVelocity = Vec3{};
    body.angularVelocity = Vec3{};
    RigidBody::UpdateMatrices(&body);
}

class CarRecovery : public HeadlessRace {
protected:
    // Steps the race at 60 steps a second until the car is back on its wheels on the track after a
    // reset; the simulated seconds that took, or a negative value when it did not happen in `limit`.
    static float SecondsUntilPutBack(const AutoStruct& car, float limit) {
        const float resetBefore = car.lastResetTime;
        for (float t = 0.0f; t < limit; t += kStep) {
            gFrameTime = kStep;
            StepSimulation(kStep);
            if (car.lastResetTime != resetBefore && OnItsWheelsOnTheTrack(car)) return t;
        }
        return -1.0f;
    }
};

// The car code's own rule for every car of the race, the player's too: a car standing far off the
// course is put back on the track.
TEST_F(CarRecovery, ACarStandingFarOffTheCourseIsPutBack) {
    ASSERT_NO_FATAL_FAILURE(StartRace(1, 3));
    StepFor(1.0f);
    AutoStruct& car = gCars[gPlayerCar];
    RigidBody& body = car.body;
    const Vec3 side = Mat3Column(car.trackPosition.orientation, 0);
    body.position = body.position + side * 60.0f;  // metres, beyond the edge
    body.position.y += 1.0f;
    body.linearVelocity = Vec3{};
    body.angularVelocity = Vec3{};
    RigidBody::UpdateMatrices(&body);
    StepFor(0.5f);
    ASSERT_FALSE(OnItsWheelsOnTheTrack(car)) << "lateral " << car.trackPosition.lateral;
    EXPECT_GE(SecondsUntilPutBack(car, 10.0f), 0.0f) << "lateral " << car.trackPosition.lateral;
}

TEST_F(CarRecovery, AComputerCarOnItsSideOrRoofIsPutBackOnItsWheelsOnTheTrack) {
    const float cases[] = {80.0f, -95.0f, 180.0f};
    for (float roll : cases) {
        SCOPED_TRACE(roll);
        ASSERT_NO_FATAL_FAILURE(StartRace(1, 3));
        StepFor(3.0f);
        AutoStruct& car = gCars[1];
        ASSERT_TRUE(OnItsWheelsOnTheTrack(car));
        Tip(car, roll);
        StepFor(0.5f);
        ASSERT_LT(Upright(car), 0.5f) << "the car lies tipped over";
        const float took = SecondsUntilPutBack(car, 20.0f);
        EXPECT_GE(took, 0.0f) << "the car still lies with up axis " << Upright(car);
        // The car then drives on.
        StepFor(3.0f);
        EXPECT_TRUE(OnItsWheelsOnTheTrack(car));
        EXPECT_GT(car.body.speed, 3.0f);
        TearDown();
        SetUp();
    }
}

TEST_F(CarRecovery, AnAutopilotDrivenPlayerCarCountsAsComputerDriven) {
    aiDrivesPlayer_ = true;
    ASSERT_NO_FATAL_FAILURE(StartRace(1, 3));
    StepFor(3.0f);
    AutoStruct& car = gCars[gPlayerCar];
    Tip(car, 180.0f);
    EXPECT_GE(SecondsUntilPutBack(car, 20.0f), 0.0f) << "the car still lies with up axis " << Upright(car);
}

TEST_F(CarRecovery, APlayersOwnCarOnItsRoofIsLeftToThePlayer) {
    ASSERT_NO_FATAL_FAILURE(StartRace(1, 3));
    StepFor(1.0f);
    AutoStruct& car = gCars[gPlayerCar];
    ASSERT_GE(gRaceInfo.Controller[gPlayerCar], 0) << "a human drives the player's car";
    Tip(car, 180.0f);
    const float resetBefore = car.lastResetTime;
    StepFor(25.0f);
    EXPECT_EQ(car.lastResetTime, resetBefore);
    EXPECT_LT(Upright(car), 0.0f);
}

TEST_F(CarRecovery, CarsDrivingNormallyAreNeverPutBack) {
    aiDrivesPlayer_ = true;
    ASSERT_NO_FATAL_FAILURE(StartRace(1, 1));
    const float resetBefore[2] = {gCars[0].lastResetTime, gCars[1].lastResetTime};
    for (float t = 0.0f; t < 120.0f && !AllCarsFinished(); t += kStep) {
        gFrameTime = kStep;
        StepSimulation(kStep);
        for (int32_t i = 0; i < 2; ++i) ASSERT_EQ(gCars[i].lastResetTime, resetBefore[i]) << "car " << i << " at " << t << " s";
    }
    EXPECT_TRUE(AllCarsFinished());
}

// The split-screen field of two computer-driven cars on frames of 0.083 to 0.2 s, as a busy machine
// gives them: cars roll over on such long steps, and the race must still come to its end.
TEST_F(CarRecovery, ATwoCarRaceOnLongFramesEnds) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        LoadRace(1, 1, 1, [](RaceData& d) {
            RaceFieldChoices c;
            c.laps = 1;
            c.boostOption = 1;
            const int32_t pairs[2][2] = {{1, d.playerCarRow}, {2, d.playerCarRow}};
            d.BuildSplitScreenField(2, pairs, c);
        });
        ASSERT_EQ(gRaceInfo.SplitScreen, 1);
        for (int32_t i = 0; i < 2; ++i) gRaceInfo.Controller[i] = kControllerComputer;
        ASSERT_NO_FATAL_FAILURE(RunToStart());
        uint32_t random = seed;
        float t = 0.0f;
        float lowest = 1.0f;
        while (t < 300.0f && !AllCarsFinished()) {
            random = random * 1103515245u + 12345u;
            const float dt = 0.083f + 0.117f * static_cast<float>((random >> 8) & 0xffffu) / 65535.0f;
            gFrameTime = dt;
            StepSimulation(dt);
            t += dt;
            for (int32_t i = 0; i < 2; ++i) lowest = std::fmin(lowest, Upright(gCars[i]));
        }
        EXPECT_TRUE(AllCarsFinished()) << "after " << t << " s; lowest up axis " << lowest;
        TearDown();
        SetUp();
    }
}

}  // namespace
