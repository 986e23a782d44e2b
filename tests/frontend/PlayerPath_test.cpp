// The player's whole path, headless on the null devices: the real main loop on the demo content,
// played from a recorded sequence of keys on a scripted keyboard. A new player goes from the start
// menu through the single-race options, the track view and the car view into a race on the demo
// circuit, drives, leaves it through the pause menu, starts a second race, finishes it and reaches
// the results, whose confirm saves the profile on the way back to the main menu.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "HeadlessGame.h"
#include "Platform/input/KeyCodes.h"
#include "cars/AutoStruct.h"
#include "core/RaceState.h"
#include "gui/Controller.h"
#include "race/CarRace.h"
#include "race/ProfileData.h"
#include "race/RaceData.h"
#include "world/scenario/LoadedScenario.h"

namespace {

constexpr int kDrivePasses = 30;

// One step of the recording: keys pressed one after the other (or a name typed), then the screen
// that must be on top.
struct PathStep {
    std::vector<uint8_t> keys;
    const char* typed;
    const std::type_info* screen;  // null: the race runs, no screen is up
};

class PlayerPath : public headless::HeadlessGame {
protected:
    // Runs one step of the recording; false (with a message) when its screen never came.
    ::testing::AssertionResult Play(const PathStep& step) {
        for (uint8_t key : step.keys) PressKey(key);
        if (step.typed) {
            Pass(4);  // the edit field takes typing after a few frames
            for (const char* c = step.typed; *c; ++c) {
                gFrontEnd->controller->StoreChar(*c);
                Pass();
            }
        }
        if (!step.screen) {
            if (PassUntil([] { return gRaceReady.load() && !gFrontEnd->frozenByDialog; })) return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << "the race never ran";
        }
        if (PassUntil([&] { return OnTop(*step.screen); })) return ::testing::AssertionSuccess();
        TalGui::Element* top = Top();
        return ::testing::AssertionFailure() << "expected " << step.screen->name() << ", on top: "
                                             << (top ? typeid(*top).name() : "nothing");
    }
    void Drive() {
        Platform::VirtualInput::SetKey(Platform::kKeyUp, true);
        Pass(kDrivePasses);
        Platform::VirtualInput::SetKey(Platform::kKeyUp, false);
        Pass();
    }
};

using namespace Platform;

TEST_F(PlayerPath, FromTheStartMenuThroughARaceToTheResults) {
    const std::vector<PathStep> toTheRace = {
        {{}, nullptr, &typeid(FE_StartMenu)},
        {{kKeyReturn}, "Pat\r", &typeid(FE_MainDialog)},  // "new player" is focused without profiles
        {{kKeyReturn}, nullptr, &typeid(FE_RaceOptions)},  // single race
        {{kKeyReturn}, nullptr, &typeid(FE_TrackSel2)},
        {{kKeyReturn}, nullptr, &typeid(FE_CarSel2)},
        {{kKeyRight, kKeyReturn}, nullptr, nullptr},  // the second paint, confirm: the race loads
    };
    const uint32_t startPaint = gCarChoice[1];  // the car file of the demo presets a paint
    for (const PathStep& step : toTheRace) ASSERT_TRUE(Play(step));
    EXPECT_EQ(gFrontEnd->raceData->gameKind, kKindSingleRace);
    EXPECT_EQ(gFrontEnd->raceData->trackRow, 1);
    EXPECT_EQ(gCarChoice[1], (startPaint + 1) % kPaintCount);
    EXPECT_STREQ(gScenarioName, "DemoTown");
    EXPECT_GE(gNumCars, 1);

    Drive();
    // The pause menu, its fourth entry leaves the race; the question defaults to no.
    const std::vector<PathStep> leave = {
        {{kKeyEscape}, nullptr, &typeid(FE_EngineMenu1)},
        {{kKeyDown, kKeyDown, kKeyDown, kKeyReturn, kKeyLeft, kKeyReturn}, nullptr, &typeid(FE_MainDialog)},
    };
    for (const PathStep& step : leave) ASSERT_TRUE(Play(step));
    EXPECT_TRUE(gRaceUnloaded.load()) << "the main menu unloads the race";

    const std::vector<PathStep> again = {
        {{kKeyReturn}, nullptr, &typeid(FE_RaceOptions)},
        {{kKeyReturn}, nullptr, &typeid(FE_TrackSel2)},
        {{kKeyReturn}, nullptr, &typeid(FE_CarSel2)},
        {{kKeyReturn}, nullptr, nullptr},
    };
    for (const PathStep& step : again) ASSERT_TRUE(Play(step));
    EXPECT_EQ(gCarChoice[1], (startPaint + 1) % kPaintCount) << "the car view starts from the paint chosen last";
    Drive();

    // The player's car is through and the race in its finish phase (laps take too many frames here);
    // an exit time of 0 s lets the race rules end it at the next step.
    gCars[gPlayerCar].body.carFlags |= kCarFlagFinished;
    gRaceState = kRaceFinishPhase;
    gEngineExitTime = 0.0f;
    ASSERT_TRUE(PassUntil([this] { return OnTop(typeid(FE_RaceResults)); }));
    EXPECT_NE(Top()->FindById(1, Top()->firstChild), nullptr) << "the results' confirm button";
    int marked = 0;
    for (TalGui::Element* e = Top()->firstChild->firstChild; e; e = e->next)
        if (auto* t = dynamic_cast<TalGui::Elem_Text*>(e); t && t->text && t->text[0] == '>') ++marked;
    EXPECT_EQ(marked, 1) << "the player's row of the results";
    ASSERT_TRUE(Play({{kKeyReturn}, nullptr, &typeid(FE_MainDialog)}));
    EXPECT_TRUE(testsupport::FileExists(user_->path() + "/Quorlan/Mirvalo/SavedGame/Mirvalo_506174.sav"));
}

}  // namespace
