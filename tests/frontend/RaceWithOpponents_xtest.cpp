// A single race with an opponent in the real game on the GL device under Xvfb, played with xdotool:
// the first race of the run is driven by the AI driver (MIRVALO_AUTOPILOT_RACES=1); its leave question
// stays open until the idle camera starts cycling before the player leaves
// the race; the next race from the menus is driven by the player, not by the computer. (A whole lap on
// the software renderer in the sanitizer build takes far longer than a test may wait; the headless race
// tests drive races to their results.)
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "GameUnderX.h"

namespace {

using fetest::GameUnderX;

constexpr const char* kComputerDrives = "the player's car is driven by the computer";
constexpr const char* kPlayerDrives = "the player's car is driven by the player";

// From the main menu: single race, one lap, the demo circuit and car, and the load.
::testing::AssertionResult StartASingleRaceOfOneLap(GameUnderX& game) {
    return game.SingleRace([&] {
        game.Key("Down");  // the laps
        game.Key("Left");
        game.Key("Left");
    });
}

// From the race: the pause menu, its last entry "leave", and the question answered with "yes".
void LeaveTheRace(GameUnderX& game, const std::string& folder) {
    ASSERT_TRUE(game.PressUntilScreen("Escape", "FE_EngineMenu1")) << testsupport::ReadFile(game.Log());
    // Down to the last entry (more presses than entries: the column does not wrap), then up to "leave".
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(game.Key("Down"));
    ASSERT_TRUE(game.Key("Up"));
    ASSERT_TRUE(game.PressUntilScreen("Return", "FE_Requester1")) << testsupport::ReadFile(game.Log());
    // On the question until the idle camera starts cycling (five seconds of race time).
    ASSERT_TRUE(game.WaitForLogLine("the idle camera starts cycling")) << testsupport::ReadFile(game.Log());
    EXPECT_FALSE(game.Screenshot(folder, "21_leave_question").empty());
    ASSERT_TRUE(game.Key("Left"));  // the question stands on "no"
    ASSERT_TRUE(game.PressUntilScreen("Return", "FE_MainDialog")) << testsupport::ReadFile(game.Log());
}

TEST(RaceWithOpponents, TheComputerDrivesTheFirstRaceAndThePlayerTheNext) {
    const std::string folder = std::string(MIRVALO_BIN_DIR) + "/../path";
    GameUnderX game;
    GameUnderX::Options options;
    options.cheapPicture = true;
    options.extra = {{"MIRVALO_AUTOPILOT_RACES", "1"}};
    ASSERT_TRUE(game.Start(options));
    ASSERT_TRUE(game.NewPlayer("Pat", "Mirvalo_506174.sav"));

    ASSERT_TRUE(StartASingleRaceOfOneLap(game));
    ASSERT_TRUE(game.WaitForErrorLine(kComputerDrives, 120000)) << testsupport::ReadFile(game.Errors());
    std::string log = testsupport::ReadFile(game.Errors());
    EXPECT_NE(log.find("The race is on: 2 cars, 1 laps"), std::string::npos) << log;
    game.Screenshot(folder, "20_autopilot_race");
    LeaveTheRace(game, folder);
    if (HasFatalFailure()) return;
    // Leaving the race writes the frame rate it ran at.
    EXPECT_TRUE(game.WaitForErrorLine(" frames, ", 20000)) << testsupport::ReadFile(game.Errors());
    log = testsupport::ReadFile(game.Errors());
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(race: [1-9][0-9]* frames, [0-9.]+ fps on average, slowest tenth [0-9.]+ fps)")))
        << log;

    ASSERT_TRUE(StartASingleRaceOfOneLap(game));
    EXPECT_TRUE(game.WaitForErrorLine(kPlayerDrives, 120000)) << testsupport::ReadFile(game.Errors());
    ASSERT_TRUE(game.Hold("Up", "2"));
    game.Screenshot(folder, "22_player_race");
    log = testsupport::ReadFile(game.Errors());
    EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
}

}  // namespace
