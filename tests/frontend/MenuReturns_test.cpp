// Where the menus lead back to: the main menu, on its first entry (the single race), whichever screen
// it was left for; the main menu after any race but a split-screen one left from the pause menu.
#include "FrontendFixture.h"
#include "frontend/CareerScreens.h"
#include "frontend/ControlsScreens.h"
#include "frontend/Profiles.h"
#include "gui/Widgets.h"
#include "race/RaceData.h"

namespace {

using fetest::FrontendTest;

class MenuReturns : public FrontendTest {};

TEST_F(MenuReturns, TheMainMenuComesBackOnItsFirstEntryWhicheverScreenWasOpened) {
    ResetProfile("Pat");
    struct Case {
        int32_t entry;
        const std::type_info* screen;
    };
    const Case cases[] = {
        {3, &typeid(FE_GameOptions)}, {4, &typeid(FE_ControlsConfig1)}, {8, &typeid(FE_RaceOptions)},
        {2, &typeid(FE_SplitOptions)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        while (Root()->lastChild) Root()->lastChild->Kill();
        NewMainDialog(Root());
        Step();
        FocusEntry(c.entry);
        Press(TalGui::kButtonConfirm);
        Step(2);
        TalGui::Element* top = Root()->lastChild;
        ASSERT_NE(top, nullptr);
        ASSERT_EQ(typeid(*top), *c.screen);
        Press(TalGui::kButtonBack);
        Step(2);
        ASSERT_NE(Screen<FE_MainDialog>(), nullptr);
        EXPECT_EQ(Focused(), 8) << "the single race, the menu's first entry";
    }
}

// A career mission left from the pause menu goes to the main menu, as a single race does (the main
// menu unloads the race); only a split-screen race goes back to its own options.
TEST_F(MenuReturns, ARaceLeftFromThePauseMenuReturnsToTheMainMenuOrTheSplitScreenOptions) {
    ResetProfile("Pat");
    struct Case {
        int32_t kind;
        int32_t phase;
        const std::type_info* screen;
    };
    const Case cases[] = {{kKindCase, kPhaseRace, &typeid(FE_MainDialog)},
                          {kKindCaseAtLocation, kPhaseRace, &typeid(FE_MainDialog)},
                          {kKindSingleRace, kPhaseRace, &typeid(FE_MainDialog)},
                          {kKindSplitScreen, kPhaseSplitScreen, &typeid(FE_SplitOptions)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        while (Root()->lastChild) Root()->lastChild->Kill();
        gFrontEnd->raceData->gameKind = c.kind;
        gFrontEnd->gamePhase = c.phase;
        TalGui::Dialog* pause = NewEngineMenu1(Root());
        Step();
        LeaveRaceToMenus(pause);
        Step();
        TalGui::Element* top = Root()->lastChild;
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(typeid(*top), *c.screen);
        EXPECT_EQ(Screen<FE_CasesMain>(), nullptr);
    }
}

}  // namespace
