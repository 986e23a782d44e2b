// The saloon's drone in the demo race, played through the game loop headless: a single race with mixed
// cars puts the drone in the field behind the player's saloon; the drone key (F on the keyboard, as the
// input polls it) sends it out and the player drives it with the same controller, the view following
// it; the key once more, after its start blink, asks the drone for its action; the reset key puts it
// back and the player drives the saloon again. The level script hears each of these.
#include <gtest/gtest.h>

#include <string>

#include "Platform/input/KeyCodes.h"
#include "Platform/input/VirtualInput.h"
#include "RaceFixture.h"
#include "cars/AutoStruct.h"
#include "cars/CarContacts.h"
#include "race/CarRace.h"
#include "race/MissionGoals.h"
#include "race/RaceData.h"
#include "input/InputDevices.h"
#include "render/Camera.h"
#include "script/StuntCamera.h"

namespace {

constexpr int kMixedCarsOption = 6;

class Drone : public testsupport::RaceFixture {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        StartVirtualKeyboard();
        // Every pass is a 60th of a second of the race, however fast or loaded the machine is.
        gFrameDriverCalls.clock = [] { return gLastFrameMs + 16; };
    }
    void TearDown() override {
        StopVirtualKeyboard();
        RaceFixture::TearDown();
    }

    // Passes of the game loop (input poll, race frame, camera).
    void Frames(int passes) {
        for (int i = 0; i < passes; ++i) gFrontEnd->RunPass(lastTick_);
    }
    // The race for the seconds, the input polled before every step.
    static void Drive(float seconds) {
        for (float t = 0.0f; t < seconds; t += kStep) {
            PollInput(false);
            gFrameTime = kStep;  // a pass of the game loop leaves its own frame time behind
            StepSimulation(kStep);
        }
    }
    // The key pressed for one step and let go for the next, as a player taps it.
    static void Tap(uint8_t key) {
        Platform::VirtualInput::SetKey(key, true);
        Drive(kStep);
        Platform::VirtualInput::SetKey(key, false);
        Drive(kStep);
    }
};

TEST_F(Drone, TheDroneKeySendsTheDroneOutAndTheResetKeyBringsThePlayerBack) {
    gFrontEnd->profile->raceOptions[kMixedCarsOption] = 1;
    LoadRace(1, 3);
    ASSERT_FALSE(HasFatalFailure());
    const int32_t saloon = gPlayerCar;
    ASSERT_EQ(saloon, 0);
    const int32_t drone = gCars[saloon].droneCar;
    ASSERT_EQ(drone, 1) << "the opponent of a mixed field is the saloon's drone";
    ASSERT_EQ(gCars[drone].Drone, 1);
    ASSERT_EQ(gCars[drone].carrierCar, saloon);
    ASSERT_GE(gCars[saloon].carrierNode, 0) << "the saloon's body has a drone rack";
    ASSERT_TRUE(RunLua("Launched, Actions, Returns = 0, 0, 0\n"
                       "function OnDroneLaunched() Launched = Launched + 1 end\n"
                       "function OnDroneAction(car) Actions = Actions + car:Index() end\n"
                       "function OnDroneReset() Returns = Returns + 1 end"));
    FinishStuntCamera(false);  // the start's camera tour is not what is looked at here
    RunToStart();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(gCars[drone].drawEnabled, 0) << "an unlaunched drone rides unseen";

    Tap(Platform::kKeyF);
    ASSERT_EQ(gPlayerCar, drone) << "the drone was not sent out";
    Frames(3);
    EXPECT_EQ(LuaText("Launched"), "1");
    EXPECT_EQ(gViewCar, drone);
    EXPECT_EQ(gCameraRecords[0].followedCar, drone);
    EXPECT_EQ(gCars[drone].drawEnabled, 1);
    EXPECT_TRUE(gCars[saloon].body.carFlags & kCarFlagOutOfPlay);
    // The view stays with the drone as it drives off for two seconds of race.
    Platform::VirtualInput::SetKey(Platform::kKeyUp, true);
    Drive(2.0f);
    Platform::VirtualInput::SetKey(Platform::kKeyUp, false);
    Frames(3);
    EXPECT_EQ(gCameraRecords[0].followedCar, drone);
    EXPECT_LT(Length(gCameraRecords[0].eye - gCars[drone].body.worldPosition), 150.0f) << "the camera stayed behind";
    EXPECT_GT(gCars[drone].body.speed, 1.0f) << "the player drives the drone";

    // Once its start blink is over, the key asks the drone for its action.
    for (float t = 0.0f; t < 3.0f && gCars[drone].respawnBlink > 0.0f; t += kStep) Drive(kStep);
    ASSERT_EQ(gCars[drone].respawnBlink, 0.0f);
    Tap(Platform::kKeyF);
    EXPECT_EQ(LuaText("Actions"), std::to_string(drone));
    EXPECT_EQ(LuaText("Launched"), "1") << "a launched drone is not launched again";

    // Reset: the drone goes back and the player drives the saloon again.
    Tap(Platform::kKeyR);
    for (float t = 0.0f; t < 5.0f && gPlayerCar != saloon; t += kStep) Drive(kStep);
    ASSERT_EQ(gPlayerCar, saloon) << "the drone never handed back";
    EXPECT_EQ(LuaText("Returns"), "1");
    EXPECT_EQ(gCameraRecords[0].followedCar, saloon);
    EXPECT_EQ(gCars[drone].drawEnabled, 0);
}

// A launched drone leaves its carrier to the computer and may bump it on the way out: the carrier's
// damage is worth no points to the player in the drone, so a mission's limit of damage caused stays
// untouched and the player's score stays 0.
TEST_F(Drone, ALaunchedDroneScoresNothingOffItsCarrier) {
    gFrontEnd->profile->raceOptions[kMixedCarsOption] = 1;
    LoadRace(1, 3, 1, [](RaceData& d) {
        d.Mission = 1;
        d.goalEnabled[kGoalDamageCaused] = 1;
        d.goalLimits[kGoalDamageCaused] = 5;
    });
    ASSERT_FALSE(HasFatalFailure());
    const int32_t saloon = gPlayerCar;
    const int32_t drone = gCars[saloon].droneCar;
    ASSERT_GE(drone, 0);
    FinishStuntCamera(false);
    RunToStart();
    ASSERT_FALSE(HasFatalFailure());
    Tap(Platform::kKeyF);
    ASSERT_EQ(gPlayerCar, drone) << "the drone was not sent out";
    ASSERT_TRUE(gCars[saloon].body.carFlags & kCarFlagOutOfPlay) << "the carrier is the computer's now";
    ASSERT_GT(gCarRace[saloon].CarValue, 0) << "the carrier is worth something";

    // The drone rams its carrier, which takes damage.
    ASSERT_NE(gCarCarContactHook, nullptr);
    gCarCarContactHook(drone, saloon, 5.0f);
    gCarRace[saloon].DamageRecords[kDamBody].value = 60.0f;
    Drive(1.0f);
    EXPECT_GT(gCarRace[saloon].Damage, 0.0f);
    EXPECT_EQ(gCarRace[saloon].CarValueReported, gCarRace[saloon].CarValue) << "the carrier's damage was paid out";
    EXPECT_EQ(gCars[drone].score, 0u);
    EXPECT_EQ(gCars[saloon].score, 0u);
    EXPECT_EQ(gRaceInfo.DamageCaused, 0);
    EXPECT_EQ(gRaceInfo.MissionOk, 1);
}

}  // namespace
