// The player's keys in the demo race, headless, with the keyboard as the input polls it. Held by the
// level script (RaceInfos:SetPlayerControlEnabled(false)), the car stands on its brakes whatever the
// player presses, while the horn, the light flash, the look back and the camera still answer the keys.
// The driving aid limits the player's throttle but leaves the boost key its boost; the reset key on a
// route without a track line puts the car back upright on the road and counts in the profile.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <functional>

#include "Platform/input/KeyCodes.h"
#include "Platform/input/VirtualInput.h"
#include "ChildProcess.h"
#include "RaceFixture.h"
#include "cars/AutoStruct.h"
#include "core/GameOptions.h"
#include "input/InputDevices.h"
#include "race/ProfileData.h"
#include "race/RaceData.h"
#include "shell/LoadingThreads.h"
#include "world/RaceTrack.h"

namespace {

constexpr int kGameOptionDrivingAid = 1;
constexpr int kGameOptionSpeedUnit = 7;

class LockedControls : public testsupport::RaceFixture {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        StartVirtualKeyboard();
    }
    void TearDown() override {
        StopVirtualKeyboard();
        RaceFixture::TearDown();
    }
    // Steps with the key held, as the keyboard reports it to the next step.
    static void Hold(uint8_t key, bool held, float seconds) {
        Platform::VirtualInput::SetKey(key, held);
        for (float t = 0.0f; t < seconds; t += kStep) {
            PollInput(false);
            StepSimulation(kStep);
        }
    }
};

TEST_F(LockedControls, HeldByTheScriptTheCarStandsButItsHornLightsAndCameraAnswer) {
    LoadRace(0, 1);
    ASSERT_FALSE(HasFatalFailure());
    RunToStart();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(RunLua("RaceInfos:SetPlayerControlEnabled(false)"));
    ASSERT_EQ(gRaceInfo.PlayerControlEnabled, 0);
    AutoStruct& car = gCars[gPlayerCar];
    const int32_t slot = gRaceInfo.Controller[gPlayerCar];
    ASSERT_GE(slot, 0);

    const struct {
        const char* key;
        uint8_t code;
        std::function<float()> probe;
        bool acts;  // the probe changes while the key is held
    } rows[] = {
        {"H: the horn", Platform::kKeyH, [&] { return static_cast<float>(car.horn); }, true},
        {"L: the light flash", Platform::kKeyL, [&] { return car.lightFlash; }, true},
        {"B: the look back", Platform::kKeyB, [&] { return static_cast<float>(car.lookBack); }, true},
        {"C: the next camera", Platform::kKeyC, [&] { return static_cast<float>(gPlayerCameraKind[slot]); }, true},
        {"Up: the throttle", Platform::kKeyUp, [&] { return std::fabs(car.body.speed); }, false},
        {"Left: the steering", Platform::kKeyLeft, [&] { return car.body.steeringTarget; }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        Hold(row.code, false, 0.2f);
        const float before = row.probe();
        Hold(row.code, true, 0.5f);
        const float held = row.probe();
        EXPECT_EQ(std::fabs(held - before) > 1e-3f, row.acts) << before << " -> " << held;
        EXPECT_FLOAT_EQ(car.body.brake, 1.0f);
        EXPECT_LT(std::fabs(car.body.speed), 0.5f) << "the held car moved";
        Hold(row.code, false, 0.2f);
    }
}

TEST_F(LockedControls, UnderTheDrivingAidTheBoostKeyKeepsItsBoostBurning) {
    gFrontEnd->profile->gameOptions[kGameOptionDrivingAid] = 1;
    LoadRace(0, 1, 1, [](RaceData& d) { d.boostBudget = 3.0f; });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(gSpeedMarkerOption, 1);
    RunToStart();
    ASSERT_FALSE(HasFatalFailure());
    AutoStruct& car = gCars[gPlayerCar];
    Hold(Platform::kKeyUp, true, 1.5f);
    ASSERT_GT(car.body.drive.nitroAmount, 0.0f);
    Platform::VirtualInput::SetKey(Platform::kKeyLShift, true);
    int32_t steps = 0, burning = 0;
    for (float t = 0.0f; t < 1.0f; t += kStep, ++steps) {
        PollInput(false);
        StepSimulation(kStep);
        burning += car.body.drive.boost;
    }
    EXPECT_EQ(burning, steps) << "the boost went out while the key was held";
    Platform::VirtualInput::SetKey(Platform::kKeyLShift, false);
    Hold(Platform::kKeyUp, false, 0.1f);
    EXPECT_EQ(car.body.drive.boost, 0) << "let go, the boost stops";
    gFrontEnd->profile->gameOptions[kGameOptionDrivingAid] = 0;
}

// The player holds the throttle from the start: with speeds shown in mph the car drives exactly as with
// km/h, while the driving aid holds it back somewhere on the way. Each race runs in a child process of its
// own, so that all three start from the same state of the program.
TEST_F(LockedControls, TheSpeedUnitNeverChangesHowTheCarDrives) {
    struct Run {
        float throttle = 0.0f;  // summed over the steps
        float speed = 0.0f;
    };
    auto drive = [&](int32_t unitOption, int32_t aidOption, Run& run) {
        std::string bytes;
        const bool ran = testsupport::RunInChildProcess(
            [&](std::string& result) {
                ProfileData& profile = *gFrontEnd->profile;
                profile.gameOptions[kGameOptionSpeedUnit] = unitOption;
                profile.gameOptions[kGameOptionDrivingAid] = aidOption;
                LoadRace(0, 1);
                if (HasFatalFailure() || gSpeedUnitMph != unitOption) return false;
                RunToStart();
                if (HasFatalFailure()) return false;
                AutoStruct& car = gCars[gPlayerCar];
                Run r;
                Platform::VirtualInput::SetKey(Platform::kKeyUp, true);
                for (float t = 0.0f; t < 12.0f; t += kStep) {
                    PollInput(false);
                    StepSimulation(kStep);
                    r.throttle += car.body.throttle;
                    r.speed += car.body.speed;
                }
                result.assign(reinterpret_cast<const char*>(&r), sizeof r);
                return !::testing::Test::HasFailure();
            },
            bytes);
        ASSERT_TRUE(ran) << "unit " << unitOption << ", aid " << aidOption;
        testsupport::ChildBytesReader reader(bytes);
        ASSERT_TRUE(reader.Read(&run, sizeof run) && reader.AtEnd());
    };
    Run kmh, mph, aided;
    drive(0, 0, kmh);
    drive(1, 0, mph);
    drive(0, 1, aided);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GT(kmh.speed, 0.0f) << "the car drove";
    EXPECT_EQ(mph.throttle, kmh.throttle);
    EXPECT_EQ(mph.speed, kmh.speed);
    EXPECT_LT(aided.throttle, kmh.throttle) << "the aid holds the throttle back";
}

// On the town's route run there is no track line: a car the player puts back with the reset key, lying
// on its roof with no place stored, comes down upright on the road network.
TEST_F(LockedControls, TheResetKeyOnARouteWithoutATrackLinePutsTheCarUprightOnTheRoad) {
    constexpr int32_t kRouteRun = 2;
    LoadRace(0, 1, 1, [](RaceData& d) {
        d.trackRow = kRouteRun;
        d.raceMode = 3;
    });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(RaceTrackLoaded());
    RunToStart();
    ASSERT_FALSE(HasFatalFailure());
    AutoStruct& car = gCars[gPlayerCar];
    RigidBody& body = car.body;
    Hold(Platform::kKeyUp, true, 2.0f);
    Hold(Platform::kKeyUp, false, 0.1f);
    const int32_t resets = gFrontEnd->profile->playerStats[kStatResetsAsked];

    // On its roof a metre up, at a standstill, with no place stored.
    const Mat3 rows = body.rotation;
    Mat3 flipped;
    for (int c = 0; c < 3; ++c) {
        flipped(0, c) = -rows(0, c);
        flipped(1, c) = -rows(1, c);
        flipped(2, c) = rows(2, c);
    }
    QuatFromMat3(flipped, body.orientation);
    body.position.y += 1.0f;
    body.linearVelocity = body.angularVelocity = Vec3{};
    RigidBody::UpdateMatrices(&body);
    car.respawnValid = 0;
    Hold(Platform::kKeyR, true, 0.1f);
    Hold(Platform::kKeyR, false, 3.0f);

    EXPECT_EQ(gFrontEnd->profile->playerStats[kStatResetsAsked], resets + 1) << "the profile counts the reset";
    EXPECT_GT(Mat3Row(body.rotation, 1).y, 0.95f) << "the car lies as it was left";
    const Vec3 road = car.roadPosition.curvePoint;
    const Vec3 at = car.body.worldPosition;
    ASSERT_GE(car.roadPosition.segment, 0);
    EXPECT_LT(std::hypot(at.x - road.x, at.z - road.z), 40.0f) << "beside the road, not on it";
    EXPECT_LT(std::fabs(car.body.speed), 1.0f);
}

}  // namespace
