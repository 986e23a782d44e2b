// F5 in a race switches the player to the next controller: the profile keeps the device for the next
// race and the player's view shows the device's name in capitals; a split-screen race ignores the key.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "RaceFixture.h"
#include "hud/HudEvent.h"
#include "hud/HudFrame.h"
#include "hud/HudServices.h"
#include "input/InputDevices.h"
#include "race/ProfileData.h"
#include "render/Camera.h"
#include "shell/RaceInput.h"

namespace {

constexpr int32_t kVkF5 = 0x74;
constexpr int kRaceOptController = 8;

class ControllerKey : public testsupport::RaceFixture {
protected:
    void TearDown() override {
        std::memset(gInputDevices[0].instance.productName, 0, sizeof gInputDevices[0].instance.productName);
        gPollKey = PollKey{};
        RaceFixture::TearDown();
    }
    static int32_t NameBanners(const char* text) {
        int32_t n = 0;
        for (HUDElement* e = gCameraRecords[0].hud.head; e; e = e->next)
            if (e->param == kHudParamEvent && std::string(static_cast<HUDElement_Event*>(e)->text) == text) ++n;
        return n;
    }
    static void PressF5() {
        gPollKey = PollKey{};
        gPollKey.lastKey = kVkF5;
        gPollKey.keyEvent = 1;
        HandleDebugKeys();
        gPollKey = PollKey{};
    }
};

TEST_F(ControllerKey, F5KeepsTheDeviceInTheProfileAndShowsItsName) {
    LoadRace(0, 1);
    ASSERT_FALSE(HasFatalFailure());
    std::strncpy(gInputDevices[0].instance.productName, "Keyboard", sizeof gInputDevices[0].instance.productName - 1);
    ProfileData& profile = *gFrontEnd->profile;
    profile.raceOptions[kRaceOptController] = 3;

    gRaceInfo.SplitScreen = 1;
    PressF5();
    EXPECT_EQ(profile.raceOptions[kRaceOptController], 3) << "split screen: the key does nothing";
    EXPECT_EQ(NameBanners("KEYBOARD"), 0);

    gRaceInfo.SplitScreen = 0;
    PressF5();
    // Only the keyboard is there: the next device is the keyboard again.
    EXPECT_EQ(gActiveController, 0);
    EXPECT_EQ(profile.raceOptions[kRaceOptController], 0);
    EXPECT_EQ(NameBanners("KEYBOARD"), 1);
}

}  // namespace
