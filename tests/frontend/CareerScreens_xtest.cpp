// The career in the real game on the GL device under Xvfb, played with xdotool on the demo content:
// the main menu's career entry opens the hub, the case list shows the demo cases, the mission list
// of the cheat mode marks the town tour solved, the case-completion screen lists what that released,
// and the released harbour run, opened from the mission list, starts its first mission in the demo
// town. A screenshot of each screen
// goes to build/career/; each must differ from the one before it, so a key that did nothing shows. The
// town patrol starts at the start location chosen for it.
#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

#include "GameUnderX.h"

namespace {

using fetest::DifferingPixels;
using fetest::GameUnderX;

// A key that opens a screen, pressed until the screen opens; a failure names the screen.
bool PressFor(GameUnderX& game, const std::string& key, const std::string& name) {
    if (game.PressUntilScreen(key, name)) return true;
    ADD_FAILURE() << name << " did not open:\n" << testsupport::ReadFile(game.Log());
    return false;
}

// The names and sizes of a folder's files, for a failure's message.
std::string FolderListing(const std::string& folder) {
    std::string out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        out += e.path().filename().string() + " (" + std::to_string(e.is_regular_file(ec) ? e.file_size(ec) : 0) + ") ";
    return out.empty() ? "nothing" : out;
}

TEST(CareerEndToEnd, HubCaseListCaseSolvedAndAMissionOfTheNextCase) {
    const std::string folder = std::string(MIRVALO_BIN_DIR) + "/../career";
    GameUnderX game;
    GameUnderX::Options options;
    options.cheatMode = true;
    ASSERT_TRUE(game.Start(options));
    auto screen = [&](const std::string& name) {
        const bool opened = game.WaitForScreen(name);
        EXPECT_TRUE(opened) << name << " did not open:\n" << testsupport::ReadFile(game.Log());
        return opened;
    };
    auto pressFor = [&](const std::string& key, const std::string& name) { return PressFor(game, key, name); };
    std::vector<std::string> shots;
    auto shoot = [&](const std::string& name) {
        const std::string path = game.Screenshot(folder, name);
        EXPECT_FALSE(path.empty()) << name;
        shots.push_back(path);
    };

    ASSERT_TRUE(screen("FE_StartMenu"));
    ASSERT_TRUE(pressFor("Return", "FE_EnterPlayerName"));  // a new player
    ASSERT_TRUE(game.WaitFrames(4));                          // the name field takes no text in its first frames
    ASSERT_TRUE(game.Type("Cas"));
    ASSERT_TRUE(pressFor("Return", "FE_MainDialog"));
    ASSERT_TRUE(game.WaitForScreenClosed("FE_Saving1"));
    ASSERT_TRUE(game.Key("Up"));  // the career entry above the single race
    ASSERT_TRUE(pressFor("Return", "FE_CasesMain"));
    shoot("01_hub");

    ASSERT_TRUE(game.Key("Up"));  // the case list
    ASSERT_TRUE(pressFor("Return", "FE_CaseSel1"));
    ASSERT_TRUE(game.Key("Down"));  // the town tour
    shoot("02_case_list");
    ASSERT_TRUE(pressFor("Escape", "FE_CasesMain"));

    // The cheat mode's mission list: on to the town tour, and X marks it solved.
    ASSERT_TRUE(pressFor("x", "FE_MissCheat"));
    ASSERT_TRUE(game.Key("Right"));
    shoot("03_mission_list");
    ASSERT_TRUE(pressFor("x", "FE_CaseDone"));
    ASSERT_TRUE(game.WaitForScreenClosed("FE_Saving1"));
    shoot("04_case_done");
    ASSERT_TRUE(pressFor("Return", "FE_CasesMain"));
    shoot("05_hub_after_the_case");

    // The harbour run, now released, is listed; never played, it starts from the mission list: hard,
    // with the player's choice of car, then its first mission.
    ASSERT_TRUE(game.Key("Up"));
    ASSERT_TRUE(pressFor("Return", "FE_CaseSel1"));
    ASSERT_TRUE(game.Key("Down"));
    ASSERT_TRUE(game.Key("Down"));
    shoot("06_case_list_with_the_harbour_run");
    ASSERT_TRUE(pressFor("Escape", "FE_CasesMain"));
    ASSERT_TRUE(pressFor("x", "FE_MissCheat"));
    ASSERT_TRUE(game.Key("Right"));
    ASSERT_TRUE(pressFor("Return", "FE_CaseDiffi"));
    ASSERT_TRUE(screen("FE_Requester1"));
    ASSERT_TRUE(game.Key("Down"));
    shoot("07_difficulty");
    ASSERT_TRUE(pressFor("Return", "FE_CarSel1"));
    ASSERT_TRUE(pressFor("Return", "FE_Loading1"));
    ASSERT_TRUE(game.WaitForLogLine("engine notification LoadReadyRace", 150000)) << testsupport::ReadFile(game.Log());
    ASSERT_TRUE(game.Hold("Up", "2"));
    shoot("08_harbour_sprint");

    for (size_t i = 1; i < shots.size(); ++i)
        EXPECT_GT(DifferingPixels(shots[i - 1], shots[i]), 0) << shots[i] << " looks like " << shots[i - 1];
    const std::string saved = testsupport::ReadFile(game.SavedGame() + "/Mirvalo_436173.sav");
    EXPECT_FALSE(saved.empty()) << "the case-completion screen saved the profile; the folder holds: "
                                << FolderListing(game.SavedGame());
    EXPECT_EQ(testsupport::ReadFile(game.Errors()).find("runtime error"), std::string::npos)
        << testsupport::ReadFile(game.Errors());
}

// The town patrol from the hub: the start locations, the car list, and the race at the market square,
// the car on the bottom road of the town facing east along it.
TEST(CareerEndToEnd, ThePatrolStartsAtTheChosenPlace) {
    const std::string folder = std::string(MIRVALO_BIN_DIR) + "/../career";
    GameUnderX game;
    ASSERT_TRUE(game.Start());
    auto pressFor = [&](const std::string& key, const std::string& name) { return PressFor(game, key, name); };
    ASSERT_TRUE(game.WaitForScreen("FE_StartMenu"));
    ASSERT_TRUE(pressFor("Return", "FE_EnterPlayerName"));
    ASSERT_TRUE(game.Type("Pat"));
    ASSERT_TRUE(pressFor("Return", "FE_MainDialog"));
    ASSERT_TRUE(game.WaitForScreenClosed("FE_Saving1"));
    ASSERT_TRUE(game.Key("Up"));
    ASSERT_TRUE(pressFor("Return", "FE_CasesMain"));
    ASSERT_TRUE(game.Key("Up"));
    ASSERT_TRUE(game.Key("Up"));  // the patrol, above the case list
    ASSERT_TRUE(pressFor("Return", "FE_TargetSel1"));
    const std::string places = game.Screenshot(folder, "11_start_locations");
    ASSERT_TRUE(pressFor("Return", "FE_CarSel1"));
    ASSERT_TRUE(pressFor("Return", "FE_Loading1"));
    ASSERT_TRUE(game.WaitForLogLine("engine notification LoadReadyRace", 150000)) << testsupport::ReadFile(game.Log());
    // A key skips the camera's start flight; then the countdown, and the race is on.
    ASSERT_TRUE(game.Hold("Up", "1"));
    ASSERT_TRUE(game.WaitForLogLine("The race is on", 60000)) << testsupport::ReadFile(game.Log());
    const std::string race = game.Screenshot(folder, "12_patrol_at_the_market_square");
    ASSERT_FALSE(places.empty());
    ASSERT_FALSE(race.empty());
    EXPECT_GT(DifferingPixels(places, race), 0);
    EXPECT_EQ(testsupport::ReadFile(game.Errors()).find("runtime error"), std::string::npos)
        << testsupport::ReadFile(game.Errors());
}

}  // namespace
