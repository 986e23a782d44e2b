// A split-screen race played headless from the main menu with two game controllers plugged in: the
// keyboard walks the menus to the split-screen car choice, both pads join and get ready, the race
// loads with nitro in play in two views that each carry their mini gauges and nitro gauge, and the finished race ends
// on the results.
#include <gtest/gtest.h>

#include <typeinfo>

#include "HeadlessGame.h"
#include "Platform/input/KeyCodes.h"
#include "cars/AutoStruct.h"
#include "core/RaceInfo.h"
#include "gui/Controller.h"
#include "core/RaceState.h"
#include "hud/HudMiniGauges.h"
#include "race/CarRace.h"
#include "race/ProfileData.h"
#include "race/RaceData.h"
#include "render/Camera.h"
#include "render/HudLayer.h"
#include "render/Renderer.h"
#include "shell/LoadingThreads.h"

namespace {

using namespace Platform;

Platform::VirtualJoystickDesc Pad(uint32_t id) {
    Platform::VirtualJoystickDesc d;
    d.instance.instanceGuid.data1 = 0x5EED0000u + id;
    d.instance.productGuid.data1 = 0xABCD0000u + id;
    d.instance.devType = Platform::MakeDevType(Platform::kDevTypeGamepad, 2);
    std::snprintf(d.instance.instanceName, sizeof d.instance.instanceName, "Pad %u", id);
    d.axisMask = 0x3F;
    d.buttons = 12;
    return d;
}

template <typename T>
int CountIn(const HudLayer& layer) {
    int n = 0;
    for (HUDElement* e = layer.head; e; e = e->next)
        if (dynamic_cast<T*>(e)) ++n;
    return n;
}

class SplitScreenRace : public headless::HeadlessGame {
protected:
    void AddDevices() override {
        pads_[0] = VirtualInput::AddJoystick(Pad(1));
        pads_[1] = VirtualInput::AddJoystick(Pad(2));
    }
    void PressPad(int pad, int button) {
        VirtualInput::SetButton(pads_[pad], button, true);
        lastTick_ = Platform::GetMilliseconds();
        Pass(2);
        VirtualInput::SetButton(pads_[pad], button, false);
        lastTick_ = Platform::GetMilliseconds();
        Pass(2);
    }
    void StartRace();
    int pads_[2] = {-1, -1};
};

// From the start menu, a new player, the split-screen options (nitro in play), the first scenery
// and both pads joined and ready, until the race runs.
void SplitScreenRace::StartRace() {
    ASSERT_TRUE(Reach(typeid(FE_StartMenu)));
    ASSERT_TRUE(EnterNewPlayer("Pat"));
    PressKey(kKeyDown);  // from single race to the split-screen race
    PressKey(kKeyReturn);
    ASSERT_TRUE(Reach(typeid(FE_SplitOptions)));
    EXPECT_EQ(gFrontEnd->raceData->gameKind, kKindSplitScreen);
    PressKey(kKeyRight);  // the first row: nitro in play
    EXPECT_EQ(gFrontEnd->profile->raceOptions[0], 1);
    PressKey(kKeyReturn);
    ASSERT_TRUE(Reach(typeid(FE_TrackSel1)));
    PressKey(kKeyReturn);
    ASSERT_TRUE(Reach(typeid(FE_SplitCarSel)));
    for (int pad = 0; pad < 2; ++pad) {
        PressPad(pad, 0);  // join
        PressPad(pad, 0);  // ready
    }
    ASSERT_TRUE(PassUntil([] { return gRaceReady.load() && !gFrontEnd->frozenByDialog; }))
        << "the split-screen race never ran";
}

TEST_F(SplitScreenRace, FromTheMainMenuToTheResultsInTwoViews) {
    ASSERT_NO_FATAL_FAILURE(StartRace());
    EXPECT_TRUE(gRaceInfo.SplitScreen);
    ASSERT_EQ(gViewCount, 2);
    Pass(10);
    for (int v = 1; v <= 2; ++v) {
        SCOPED_TRACE(v);
        const HudLayer& layer = gCameraRecords[v].hud;
        EXPECT_EQ(CountIn<HUDElement_MiniTacho>(layer), 1);
        EXPECT_EQ(CountIn<HUDElement_MiniSpeedMarker>(layer), 1);
        EXPECT_EQ(CountIn<HUDElement_Nitro>(layer), 1);
    }
    // Both cars are through and the race in its finish phase (laps take too many frames here).
    for (int32_t i = 0; i < gNumCars; ++i) gCars[i].body.carFlags |= kCarFlagFinished;
    gRaceState = kRaceFinishPhase;
    gEngineExitTime = 0.0f;
    ASSERT_TRUE(Reach(typeid(FE_RaceResults)));
}

// Leaving from the pause menu ends the race as leaving a single race does: it is unloaded before
// the split-screen options show, and nothing of it runs behind them.
TEST_F(SplitScreenRace, LeavingFromThePauseMenuUnloadsTheRaceBeforeTheOptions) {
    ASSERT_NO_FATAL_FAILURE(StartRace());
    Pass(5);
    PressKey(kKeyEscape);
    ASSERT_TRUE(Reach(typeid(FE_EngineMenu1)));
    for (int i = 0; i < 6; ++i) PressKey(kKeyDown);  // the column does not wrap: its last entry
    PressKey(kKeyUp);                                // leave
    PressKey(kKeyReturn);
    // The question stands over the pause menu, as its child.
    ASSERT_TRUE(PassUntil([&] {
        TalGui::Element* menu = Top();
        for (TalGui::Element* c = menu ? menu->firstChild : nullptr; c; c = c->next)
            if (dynamic_cast<FE_Requester1*>(c) && c->alive) return true;
        return false;
    })) << "leave asks first";
    PressKey(kKeyLeft);  // the question stands on "no"
    PressKey(kKeyReturn);
    ASSERT_TRUE(Reach(typeid(FE_SplitOptions)));
    EXPECT_EQ(gRaceUnloaded.load(), 1) << "the race stays loaded behind the options";
    EXPECT_EQ(gRaceReady.load(), 0) << "the race still runs behind the options";
    EXPECT_EQ(gNumCars, 0);
    const float clock = gRaceTime;
    Pass(20);
    EXPECT_TRUE(OnTop(typeid(FE_SplitOptions)));
    EXPECT_EQ(gRaceTime, clock) << "no race frame runs";
}

}  // namespace
