// The career in the real game on the GL device under Xvfb, played with xdotool on the demo content:
// the main menu's career entry opens the hub, the case list shows the demo cases, the mission list
// of the cheat mode marks the town tour solved, the case-completion screen lists what that released,
// and the released harbour run starts its first mission in the demo town. A screenshot of each screen
// goes to build/career/; each must differ from the one before it, so a key that did nothing shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameUnderX.h"

namespace {

using fetest::DifferingPixels;
using fetest::GameUnderX;

TEST(CareerEndToEnd, HubCaseListCaseSolvedAndAMissionOfTheNextCase) {
    const std::string folder = std::string(MIRVALO_BIN_DIR) + "/../career";
    GameUnderX game;
    ASSERT_TRUE(game.Start(180));
    auto screen = [&](const std::string& name) {
        const bool opened = game.WaitForScreen(name);
        EXPECT_TRUE(opened) << name << " did not open:\n" << testsupport::ReadFile(game.Log());
        return opened;
    };
    std::vector<std::string> shots;
    auto shoot = [&](const std::string& name) {
        const std::string path = game.Screenshot(folder, name);
        EXPECT_FALSE(path.empty()) << name;
        shots.push_back(path);
    };

    ASSERT_TRUE(screen("FE_StartMenu"));
    ASSERT_TRUE(game.Key("Return", 0));  // a new player
    ASSERT_TRUE(screen("FE_EnterPlayerName"));
    ASSERT_TRUE(game.Type("Cas"));
    ASSERT_TRUE(game.Key("Return", 0));
    ASSERT_TRUE(screen("FE_MainDialog"));
    ASSERT_TRUE(game.WaitForScreenClosed("FE_Saving1"));
    ASSERT_TRUE(game.Key("Up", 600));  // the career entry above the single race
    ASSERT_TRUE(game.Key("Return", 0));
    ASSERT_TRUE(screen("FE_CasesMain"));
    shoot("01_hub");

    ASSERT_TRUE(game.Key("Up", 600));  // the case list
    ASSERT_TRUE(game.Key("Return", 0));
    ASSERT_TRUE(screen("FE_CaseSel1"));
    ASSERT_TRUE(game.Key("Down", 800));  // the town tour
    shoot("02_case_list");
    ASSERT_TRUE(game.Key("Escape", 0));
    ASSERT_TRUE(screen("FE_CasesMain"));

    // The cheat mode's mission list: on to the town tour, and X marks it solved.
    ASSERT_TRUE(game.Key("x", 0));
    ASSERT_TRUE(screen("FE_MissCheat"));
    ASSERT_TRUE(game.Key("Right", 800));
    shoot("03_mission_list");
    ASSERT_TRUE(game.Key("x", 0));
    ASSERT_TRUE(screen("FE_CaseDone"));
    ASSERT_TRUE(game.WaitForScreenClosed("FE_Saving1"));
    shoot("04_case_done");
    ASSERT_TRUE(game.Key("Return", 0));
    ASSERT_TRUE(screen("FE_CasesMain"));
    shoot("05_hub_after_the_case");

    // The harbour run, now released: hard, with the player's choice of car, then its first mission.
    ASSERT_TRUE(game.Key("Up", 600));
    ASSERT_TRUE(game.Key("Return", 0));
    ASSERT_TRUE(screen("FE_CaseSel1"));
    ASSERT_TRUE(game.Key("Down", 600));
    ASSERT_TRUE(game.Key("Down", 800));
    shoot("06_case_list_with_the_harbour_run");
    ASSERT_TRUE(game.Key("Return", 0));
    ASSERT_TRUE(screen("FE_CaseDiffi"));
    ASSERT_TRUE(screen("FE_Requester1"));
    ASSERT_TRUE(game.Key("Down", 800));
    shoot("07_difficulty");
    ASSERT_TRUE(game.Key("Return", 0));
    ASSERT_TRUE(game.WaitForLogLine("screen FE_CarSel")) << testsupport::ReadFile(game.Log());
    ASSERT_TRUE(game.Key("Return", 0));
    ASSERT_TRUE(screen("FE_Loading1"));
    ASSERT_TRUE(game.WaitForLogLine("engine notification LoadReadyRace", 150000)) << testsupport::ReadFile(game.Log());
    ASSERT_TRUE(game.Hold("Up", "2"));
    shoot("08_harbour_sprint");

    for (size_t i = 1; i < shots.size(); ++i)
        EXPECT_GT(DifferingPixels(shots[i - 1], shots[i]), 0) << shots[i] << " looks like " << shots[i - 1];
    const std::string saved = testsupport::ReadFile(game.SavedGame() + "/Mirvalo_436173.sav");
    EXPECT_FALSE(saved.empty()) << "the case-completion screen saved the profile";
    EXPECT_EQ(testsupport::ReadFile(game.Errors()).find("runtime error"), std::string::npos)
        << testsupport::ReadFile(game.Errors());
}

}  // namespace
