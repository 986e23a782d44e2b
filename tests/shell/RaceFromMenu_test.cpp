// The race record built from the menu's race data: the menu-only race modes, the controllers of
// single and split-screen races, the start options by race mode and the controller slot choice, at
// the race start and on the way back from the pause menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "Platform/input/VirtualInput.h"

#include "cars/AutoStruct.h"
#include "race/ProfileData.h"
#include "gui/Controller.h"
#include "race/RaceData.h"
#include "core/RaceInfo.h"
#include "race/RaceRules.h"
#include "race/RaceSetup.h"
#include "core/RaceState.h"
#include "shell/FrontEndInterface.h"
#include "input/InputDevices.h"
#include "shell/RaceInput.h"

namespace {

class RaceSetup : public ::testing::Test {
protected:
    void SetUp() override {
        gFrontEnd = new FE_Interface();
        RaceData& d = *gFrontEnd->raceData;
        d.trackName = "DemoTown";
        d.numCars = 3;
        d.playerIndex = 0;
        d.startOption = 1;
        for (int i = 0; i < kRaceDataDrivers; ++i) {
            d.drivers[i].driverRow = i + 1;
            d.drivers[i].carRow = 1;
            d.drivers[i].gridPosition = i + 1;
        }
    }
    void TearDown() override {
        delete gFrontEnd;
        gFrontEnd = nullptr;
        gActiveController = -1;
        gPreferredController = -1;
    }
    RaceData& Data() { return *gFrontEnd->raceData; }
};

TEST_F(RaceSetup, RaceModesControllersAndStartOptions) {
    const struct {
        const char* what;
        int32_t menuMode, numCars, player;
        int32_t mode, dataMode;
        uint8_t split, anyOrder, flying, rolling;
        int32_t controllers[3];
    } cases[] = {
        {"split screen", 21, 2, 0, 1, 1, 1, 0, 1, 0, {1, 2, 0}},
        {"any-order route", 19, 3, 0, 3, 3, 0, 1, 0, 1, {0, -1, -1}},
        {"lap race, player second", 1, 3, 1, 1, 1, 0, 0, 1, 0, {-1, 0, -1}},
        {"route race", 3, 2, 0, 3, 3, 0, 0, 0, 1, {0, -1, 0}},
        {"route laps", 20, 1, 0, 20, 20, 0, 0, 0, 1, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Data().raceMode = c.menuMode;
        Data().numCars = c.numCars;
        Data().playerIndex = c.player;
        gFrontEnd->BuildRaceSetup();
        const RaceInfo& r = gRaceInfo;
        EXPECT_EQ(r.RaceMode, c.mode);
        EXPECT_EQ(Data().raceMode, c.dataMode);
        EXPECT_EQ(gGameType, c.mode);
        EXPECT_EQ(r.SplitScreen, c.split);
        EXPECT_EQ(r.CheckpointVariant, c.anyOrder);
        EXPECT_EQ(r.FlyingStart, c.flying);
        EXPECT_EQ(r.RollingStart, c.rolling);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(r.Controller[i], c.controllers[i]) << "car " << i;
        EXPECT_EQ(gPlayerCar, c.player);
    }
}

TEST_F(RaceSetup, GridEntriesFromTheDrivers) {
    Data().raceMode = 1;
    Data().numCars = 2;
    Data().playerIndex = 1;
    Data().drivers[0].carRow = 0;  // no car chosen: the first car
    Data().drivers[0].name = "Anna";
    Data().drivers[1].zero = 5;    // the player always races
    Data().drivers[1].gridPosition = 2;
    Data().trackEndFlag = 0;
    Data().boostBudget = 2.5f;
    Data().goalEnabled[3] = 1;
    Data().goalLimits[3] = 900;
    gFrontEnd->BuildRaceSetup();
    const RaceInfo& r = gRaceInfo;
    EXPECT_STREQ(r.ScenarioName, "DemoTown");
    EXPECT_EQ(r.ScenarioVariant, -1);
    EXPECT_EQ(r.Grid[0].CarModel, 1);
    EXPECT_STREQ(r.Grid[0].DriverName, "Anna");
    EXPECT_STREQ(r.Grid[0].PlateText, "KL-RZ2047");
    EXPECT_STREQ(r.Grid[0].PaintName, "none");
    EXPECT_EQ(r.Grid[1].Participation, 0);
    EXPECT_EQ(r.Grid[1].GridPosition, 2);
    EXPECT_EQ(r.Grid[2].CarModel, 0) << "entries past the field stay empty";
    EXPECT_EQ(r.FinalStopFinish, 1);
    EXPECT_EQ(r.BoostEnabled, 1);
    EXPECT_EQ(r.GoalLimit[3], 900);
    EXPECT_EQ(r.TrackRecordCar, -1);
    EXPECT_EQ(r.MissionArcadeLevel, -1);
    EXPECT_FLOAT_EQ(r.OpponentDamageLimit, 100.0f);
    EXPECT_FLOAT_EQ(r.MinSpeed, 80.0f);
}

TEST_F(RaceSetup, CarCountFromTheMenuIsBoundedByTheGrid) {
    Data().numCars = 40;
    gFrontEnd->BuildRaceSetup();
    EXPECT_EQ(gRaceInfo.NumCars, kRaceMaxCars);
    Data().numCars = -3;
    gFrontEnd->BuildRaceSetup();
    EXPECT_EQ(gRaceInfo.NumCars, 0);
}

TEST_F(RaceSetup, ControllerSlotWhoseDeviceIsGoneFallsBackToTheFirst) {
    const struct {
        int32_t guiActive, option, before, expected, expectedOption;
    } cases[] = {
        {0, 2, -1, 0, 2},  // race option 8 names slot 2, which has no device
        {3, 0, -1, 0, 2},  // the menu's active controller (device + 1) is kept in the profile first
        {0, 7, 2, 2, 7},   // a value past the four slots leaves the input's controller as it is
        {5, 0, 1, 1, 4},   // the start screen's fifth device
        {0, -4, 2, 0, -4},  // no slot at all: the first
    };
    for (const auto& c : cases) {
        gFrontEnd->controller->activeController = c.guiActive;
        gFrontEnd->profile->raceOptions[8] = c.option;
        gActiveController = c.before;
        gFrontEnd->BuildRaceSetup();
        EXPECT_EQ(gActiveController, c.expected) << c.option;
        EXPECT_EQ(gFrontEnd->profile->raceOptions[8], c.expectedOption);
    }
}

// Leaving the pause menu hands the car to the controller the profile names: a pad that is there keeps
// it, anything else gives it to the keyboard, and slot 0 counts as present either way.
TEST_F(RaceSetup, ContinuingFromTheMenuSelectsTheProfilesControllerOrTheKeyboard) {
    // The devices' set-ups read from the mappings would change how later tests' cars are driven.
    InputDevice saved[kMaxInputDevices];
    std::copy(std::begin(gInputDevices), std::end(gInputDevices), saved);
    Platform::VirtualInput::Use(true);
    Platform::VirtualInput::Reset();
    Platform::VirtualInput::AddSystemDevices();
    Platform::VirtualJoystickDesc pad;
    pad.instance.devType = Platform::MakeDevType(Platform::kDevTypeGamepad, 2);
    std::snprintf(pad.instance.instanceName, sizeof pad.instance.instanceName, "Pad");
    Platform::VirtualInput::AddJoystick(pad);
    InitInput();
    ASSERT_NE(gInputDevices[1].device, nullptr);
    gNumCars = 0;
    const struct {
        const char* what;
        int32_t guiActive, option, before, expected, expectedOption;
    } cases[] = {
        {"the pad the profile names", 0, 1, 0, 1, 1},
        {"a device index past the four devices", 0, 4, 1, 0, 4},
        {"a device that is not there", 0, 2, 1, 0, 2},
        {"no device", 0, -1, 1, 0, -1},
        {"the pad chosen in the menu", 2, 0, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gFrontEnd->controller->activeController = c.guiActive;
        gFrontEnd->profile->raceOptions[8] = c.option;
        gActiveController = gPreferredController = c.before;
        gControllerSlots[0].present = 0;
        gFrontEnd->frozenByDialog = 1;
        gFrontEnd->dialogResult = 1;  // continue
        ResumeAfterDialog();
        EXPECT_EQ(gFrontEnd->frozenByDialog, 0);
        EXPECT_EQ(gActiveController, c.expected);
        EXPECT_EQ(gPreferredController, c.expected);
        EXPECT_EQ(gFrontEnd->profile->raceOptions[8], c.expectedOption);
        EXPECT_EQ(gControllerSlots[0].present, 1);
    }
    ReleaseInput();
    Platform::VirtualInput::Reset();
    Platform::VirtualInput::Use(false);
    std::copy(std::begin(saved), std::end(saved), gInputDevices);
    gControllerSlots[0] = ControllerSlot{};
}

}  // namespace
