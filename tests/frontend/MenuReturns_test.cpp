// Where the menus lead back to: the main menu with the focus on the entry the player left it through,
// the main menu after any race but a split-screen one left from the pause menu, and the main menu
// naming the profile being played.
#include <string>

#include "FrontendFixture.h"
#include "frontend/CareerScreens.h"
#include "frontend/ControlsScreens.h"
#include "frontend/Profiles.h"
#include "gui/Widgets.h"
#include "race/RaceData.h"

namespace {

using fetest::FrontendTest;

class MenuReturns : public FrontendTest {};

TEST_F(MenuReturns, TheMainMenuComesBackOnTheEntryThatWasLeft) {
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
        EXPECT_EQ(Focused(), c.entry);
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

TEST_F(MenuReturns, TheMainMenuNamesThePlayersProfile) {
    ResetProfile("Pat");
    TalGui::Dialog* menu = NewMainDialog(Root());
    Step();
    bool named = false;
    for (TalGui::Element* e = menu->firstChild; e; e = e->next)
        if (auto* t = dynamic_cast<TalGui::Elem_Text*>(e); t && t->text && std::string(t->text).find("Pat") != std::string::npos)
            named = true;
    EXPECT_TRUE(named);
}

}  // namespace
