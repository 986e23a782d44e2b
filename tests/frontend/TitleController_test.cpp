// The controller that pressed Start at the title screen drives the car: headless on the demo content
// with a game pad plugged in beside the keyboard, a player who starts on the keyboard races on the
// keyboard, after the race start and after the pause menu alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <typeinfo>

#include "HeadlessGame.h"
#include "Platform/input/KeyCodes.h"
#include "gui/Controller.h"
#include "race/ProfileData.h"

namespace {

using namespace Platform;

constexpr int kRaceOptController = 8;
constexpr uint32_t kIdleStepMs = 450;  // a pass of almost half a second: the start menu idles quickly

class TitleController : public headless::HeadlessGame {
protected:
    void AddDevices() override {
        VirtualJoystickDesc pad;
        pad.instance.instanceGuid.data1 = 0x5EED0001u;
        pad.instance.productGuid.data1 = 0xABCD0001u;
        pad.instance.devType = MakeDevType(kDevTypeGamepad, 2);
        std::snprintf(pad.instance.instanceName, sizeof pad.instance.instanceName, "Pad 1");
        pad.axisMask = 0x3F;
        pad.buttons = 12;
        VirtualInput::AddJoystick(pad);
    }
    ::testing::AssertionResult PressAndReach(uint8_t key, const std::type_info& screen) {
        PressKey(key);
        return Reach(screen);
    }
    static bool RaceRuns() { return gRaceReady.load() && !gFrontEnd->frozenByDialog; }
    static bool KeyboardDrives() {
        return gActiveController == 0 && gPreferredController == 0 &&
               gFrontEnd->profile->raceOptions[kRaceOptController] == 0;
    }
};

TEST_F(TitleController, TheKeyboardsStartAtTheTitleScreenKeepsTheKeyboardDriving) {
    ASSERT_NE(gInputDevices[1].device, nullptr) << "the pad is plugged in";
    ASSERT_TRUE(Reach(typeid(FE_StartMenu)));
    // Left alone, the start menu gives way to the title screen.
    ASSERT_TRUE(PassUntil([this] {
        lastTick_ = Platform::GetMilliseconds() - kIdleStepMs;
        return OnTop(typeid(FE_InitialScreen));
    }));
    ASSERT_TRUE(PressAndReach(kKeySpace, typeid(FE_StartMenu)));  // the keyboard's Start
    EXPECT_EQ(gFrontEnd->controller->activeController, 1) << "the menus now listen to the keyboard only";

    ASSERT_TRUE(EnterNewPlayer("Pat"));
    ASSERT_TRUE(PressAndReach(kKeyReturn, typeid(FE_RaceOptions)));  // single race
    ASSERT_TRUE(PressAndReach(kKeyReturn, typeid(FE_TrackSel2)));
    ASSERT_TRUE(PressAndReach(kKeyReturn, typeid(FE_CarSel2)));
    PressKey(kKeyReturn);
    ASSERT_TRUE(PassUntil(RaceRuns)) << "the race never ran";
    EXPECT_TRUE(KeyboardDrives()) << "active " << gActiveController << ", profile's controller "
                                  << gFrontEnd->profile->raceOptions[kRaceOptController];

    // The pause menu and back into the race: the keyboard still drives.
    ASSERT_TRUE(PressAndReach(kKeyEscape, typeid(FE_EngineMenu1)));
    PressKey(kKeyReturn);  // continue
    ASSERT_TRUE(PassUntil(RaceRuns)) << "the race never went on";
    EXPECT_TRUE(KeyboardDrives()) << "active " << gActiveController << ", profile's controller "
                                  << gFrontEnd->profile->raceOptions[kRaceOptController];
    VirtualInput::SetKey(kKeyUp, true);
    Pass(3);
    EXPECT_GT(gControllerSlots[0].throttle, 0.0f) << "the keyboard's up arrow reaches the car's slot";
    VirtualInput::SetKey(kKeyUp, false);
}

}  // namespace
