// Where the menus lead back to: the main menu with the focus on the entry the player left it through,
// the career hub after a career mission left from the pause menu, and the main menu naming the
// profile being played.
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

TEST_F(MenuReturns, ACareerMissionLeftFromThePauseMenuReturnsToTheHub) {
    ResetProfile("Pat");
    struct Case {
        int32_t kind;
        bool hub;
    };
    for (const Case& c : {Case{kKindCase, true}, Case{kKindCaseAtLocation, true}, Case{kKindSingleRace, false}}) {
        SCOPED_TRACE(c.kind);
        while (Root()->lastChild) Root()->lastChild->Kill();
        gFrontEnd->raceData->gameKind = c.kind;
        gFrontEnd->gamePhase = kPhaseRace;
        TalGui::Dialog* pause = NewEngineMenu1(Root());
        Step();
        LeaveRaceToMenus(pause);
        Step();
        EXPECT_EQ(Screen<FE_CasesMain>() != nullptr, c.hub);
        EXPECT_EQ(Screen<FE_MainDialog>() != nullptr, !c.hub);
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
