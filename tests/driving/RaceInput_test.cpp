/*
 * Checks how key presses during a race reach the pause menu, the mission cancel handler and the
 * map view. Tests write key bits straight into controller slot 1, which the fixture assigns to car
 * 0, then call HandleRaceInput, HandleMapViewInput or ResumeAfterDialog once per simulated frame
 * of 0.1 s. Results are read from the front end's notifications and flags, the map camera and the
 * HUD elements. Each test gets a new front end, so dialog and map view flags set on it end with
 * the test.
 */
#include <gtest/gtest.h>

#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "input/InputDevices.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "hud/HudMapView.h"
#include "hud/HudServices.h"
#include "race/MissionsCasesData.h"
#include "render/Camera.h"
#include "script/LevelScript.h"
#include "shell/FrontEndInterface.h"
#include "shell/RaceInput.h"

namespace {

class RaceInput : public ::testing::Test {
protected:
    void SetUp() override {
        gFrontEnd = new FE_Interface();
        gRaceInfo = RaceInfo{};
        // Has to follow the reset of gRaceInfo, which would overwrite it; car 1 stays with the
        // computer.
        for (int i = 0; i < kRaceMaxCars; ++i) gRaceInfo.Controller[i] = kControllerComputer;
        gRaceInfo.Controller[0] = 1;
        gNumCars = 2;
        gRaceStateExtra = 0;
        for (ControllerSlot& s : gControllerSlots) s = ControllerSlot{};
        gLevelScript.cancelHandlerPending = 0;
        gLevelScript.cancelRef = -1;
        gFrameTime = 0.1f;
    }
    void TearDown() override {
        delete gFrontEnd;
        gFrontEnd = nullptr;
        gNumCars = 0;
        gRaceInfo = RaceInfo{};
        for (ControllerSlot& s : gControllerSlots) s = ControllerSlot{};
        gLevelScript.cancelHandlerPending = 0;
    }
    void PressEscape() {
        // A key counts as newly pressed when its bit is set in both fields; with actionBits alone
        // it is merely held.
        gControllerSlots[1].actionBits = kActMenu;
        gControllerSlots[1].actionChanges = kActMenu;
    }
    bool PauseMenuPosted() const {
        // Posted notifications are searched, not removed, so a test that expects both outcomes has
        // to check for the absent menu first.
        for (const FE_Notification* n : gFrontEnd->notifications)
            if (n->name == "EngineMenu") return true;
        return false;
    }
};

}  // namespace

TEST_F(RaceInput, EscapeOpensThePauseMenuOutsideMissions) {
    PressEscape();
    HandleRaceInput();
    EXPECT_TRUE(PauseMenuPosted());
    EXPECT_EQ(gFrontEnd->frozenByDialog, 1);
}

TEST_F(RaceInput, InAMissionEscapeRunsThePendingCancelHandlerInstead) {
    gRaceInfo.Mission = 1;
    gLevelScript.cancelHandlerPending = 1;
    PressEscape();
    // The press stays in the slot, so the second call sees the same key again and only the used-up
    // handler makes the difference.
    HandleRaceInput();
    EXPECT_FALSE(PauseMenuPosted());
    EXPECT_EQ(gLevelScript.cancelHandlerPending, 0) << "the handler ran once";
    // Without a handler the pause menu opens as usual.
    HandleRaceInput();
    EXPECT_TRUE(PauseMenuPosted());
}

TEST_F(RaceInput, AHeldKeyOrAComputerCarOpensNothing) {
    gControllerSlots[1].actionBits = kActMenu;  // held from before, not newly pressed
    HandleRaceInput();
    EXPECT_FALSE(PauseMenuPosted());
    // Now the key is properly pressed, so only the missing player can keep the menu shut.
    gRaceInfo.Controller[0] = kControllerComputer;
    PressEscape();
    HandleRaceInput();
    EXPECT_FALSE(PauseMenuPosted());
}

TEST_F(RaceInput, APauseMenuLeftOpenStartsIdleCyclingAfterFiveSecondsButNotInMapView) {
    gFrontEnd->frozenByDialog = 1;
    gIdleCameraCycling = 0;
    gIdleDialogTime = 0.0f;
    // 49 calls of 0.1 s make 4.9 s, just short of the limit. Three more reach 5.2 s, which leaves
    // room for rounding in the sum.
    for (int i = 0; i < 49; ++i) ResumeAfterDialog();
    EXPECT_EQ(gIdleCameraCycling, 0);
    for (int i = 0; i < 3; ++i) ResumeAfterDialog();
    EXPECT_EQ(gIdleCameraCycling, 1);

    gIdleCameraCycling = 0;
    gIdleDialogTime = 0.0f;
    gFrontEnd->mapViewMode = 1;
    // Ten seconds, twice the limit, so the map view blocks the cycling and does not merely delay
    // it.
    for (int i = 0; i < 100; ++i) ResumeAfterDialog();
    EXPECT_EQ(gIdleCameraCycling, 0);
}

TEST_F(RaceInput, MapViewHomeGlidesToThePlayersCarAndAnArrowStopsTheGlide) {
    gMapCameraRecord.basis = Mat3{{1, 0, 0, 0, 0, -1, 0, 1, 0}};  // right (1,0,0), up (0,0,1), forward (0,-1,0)
    // The eye starts straight above the car at the origin, so the glide has no distance to cover
    // and the z checked at the end comes from the pan alone.
    gMapCameraRecord.eye = Vec3{0.0f, 1000.0f, 0.0f};
    gCars[0].body.worldPosition = Vec3{};
    gMapGlideCar = 0;
    gControllerSlots[1].navBits = kNavHome;
    gControllerSlots[1].navChanges = kNavHome;
    HandleMapViewInput();
    EXPECT_FLOAT_EQ(gMapGlideTimer, 3.0f);
    EXPECT_EQ(gMapGlideCar, 0);
    gControllerSlots[1].navBits = kNavUp;
    gControllerSlots[1].navChanges = kNavUp;
    HandleMapViewInput();
    EXPECT_EQ(gMapGlideTimer, 0.0f);
    // Up pans north by the height per second: 0.1 s at height 1000.
    EXPECT_NEAR(gMapCameraRecord.eye.z, 100.0f, 1e-3f);
}

// Tab folds the legend in and out; Insert hides the info panel's labels and then the panel, and shows
// them again.
TEST_F(RaceInput, MapViewTabFoldsTheLegendAndInsertSwitchesTheInfoPanel) {
    HudLayer& layer = MapOverlayHud();
    auto* legend = new HUDElement_MapButtons();
    auto* info = new HUDElement_MapInfos();
    ASSERT_TRUE(layer.Insert(legend, nullptr));
    ASSERT_TRUE(layer.Insert(info, nullptr));
    // One key press as a frame of its own: the keys are released and the latches cleared
    // afterwards, so that the next press is taken as new.
    auto press = [&](uint32_t nav) {
        gControllerSlots[1].navBits = nav;
        gControllerSlots[1].navChanges = nav;
        HandleMapViewInput();
        gControllerSlots[1].navBits = gControllerSlots[1].navChanges = 0;
        legend->latched = info->latched = 0;  // a new frame
    };
    struct Case {
        uint32_t key;
        uint8_t expanded, open, labels;
    };
    // The rows build on each other, so their order matters. Tab flips only the legend. Insert
    // steps the panel from open with labels to closed, then open without labels, then open with
    // labels again.
    const Case cases[] = {{kNavTab, 1, 1, 1}, {kNavTab, 0, 1, 1}, {kNavInsert, 0, 0, 0},
                          {kNavInsert, 0, 1, 0}, {kNavInsert, 0, 1, 1}};
    for (const Case& c : cases) {
        press(c.key);
        EXPECT_EQ(legend->expanded, c.expanded) << (c.key == kNavTab ? "Tab" : "Insert");
        EXPECT_EQ(info->open, c.open);
        EXPECT_EQ(info->labels, c.labels);
    }
    // The elements were handed to the layer and are not deleted here, so this comes after their
    // last use.
    layer.DeleteAll();
}

// The map view opened from the pause menu shows the start locations of the second kind only once every
// case of the career is done.
TEST_F(RaceInput, TheMapViewShowsTheSecondKindOfStartLocationsOnceTheCareerIsComplete) {
    HudLayer& layer = MapOverlayHud();
    auto* info = new HUDElement_MapInfos();
    ASSERT_TRUE(layer.Insert(info, nullptr));
    const MissionsCasesData* saved = gCareer;
    MissionsCasesData career(nullptr);
    career.cases.resize(2);
    for (CaseRecord& c : career.cases) c.present = 1;
    struct Case {
        int32_t firstResult, secondResult;
        uint8_t showKind2;
    };
    // A result of -1 is a case not yet done, while 0 and 2 both count as done. The panel is kept
    // between rows, so the last one also shows that the flag goes back from 1 to 0.
    for (const Case& c : {Case{0, -1, 0}, Case{0, 2, 1}, Case{-1, -1, 0}}) {
        career.cases[0].result = c.firstResult;
        career.cases[1].result = c.secondResult;
        // Choosing the map view changes these fields, so each round restores the open pause menu;
        // with mapViewMode at 0 first, the 1 checked below can only come from this call.
        gFrontEnd->frozenByDialog = 1;
        gFrontEnd->mapViewMode = 0;
        gFrontEnd->dialogResult = 3;  // the pause menu's map view
        ResumeAfterDialog();
        EXPECT_EQ(gFrontEnd->mapViewMode, 1);
        EXPECT_EQ(info->showKind2, c.showKind2) << career.GetCompletionPercent() << "%";
    }
    layer.DeleteAll();
    gCareer = const_cast<MissionsCasesData*>(saved);
}
