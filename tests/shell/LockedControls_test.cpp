// The player's car held by the level script (RaceInfos:SetPlayerControlEnabled(false)) in the demo race,
// headless, with the keyboard as the input polls it: the car stands on its brakes whatever the player
// presses, while the horn, the light flash, the look back and the camera still answer the keys.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Platform/input/KeyCodes.h"
#include "Platform/input/VirtualInput.h"
#include "RaceFixture.h"
#include "cars/AutoStruct.h"
#include "core/GameOptions.h"
#include "input/InputDevices.h"

namespace {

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

}  // namespace
