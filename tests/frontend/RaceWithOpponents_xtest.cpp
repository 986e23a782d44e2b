// A single race with an opponent in the real game on the GL device under Xvfb, played with xdotool:
// the first race of the run is driven by the AI driver (MIRVALO_AUTOPILOT_RACES=1); its leave question
// stays open for ten seconds (long enough for the idle camera to start cycling) before the player leaves
// the race; the next race from the menus is driven by the player, not by the computer. (A whole lap on
// the software renderer in the sanitizer build takes far longer than a test may wait; the headless race
// tests drive races to their results.)
#include <gtest/gtest.h>

#include <string>

#include "GameUnderX.h"

namespace {

using fetest::GameUnderX;

constexpr const char* kComputerDrives = "the player's car is driven by the computer";
constexpr const char* kPlayerDrives = "the player's car is driven by the player";

// From the main menu: single race, one lap, the demo circuit and car, and the load.
void StartASingleRaceOfOneLap(GameUnderX& game) {
    ASSERT_TRUE(game.Key("Return"));    // single race: the race options
    ASSERT_TRUE(game.Key("Down", 600));  // the laps
    ASSERT_TRUE(game.Key("Left", 600));
    ASSERT_TRUE(game.Key("Left", 600));
    ASSERT_TRUE(game.Key("Return"));  // the track view
    ASSERT_TRUE(game.Key("Return"));  // the car view
    ASSERT_TRUE(game.Key("Return", 500));
}

TEST(RaceWithOpponents, TheComputerDrivesTheFirstRaceAndThePlayerTheNext) {
    const std::string folder = std::string(MIRVALO_BIN_DIR) + "/../path";
    GameUnderX game;
    ASSERT_TRUE(game.Start(400, {{"MIRVALO_AUTOPILOT_RACES", "1"}}));
    Platform::SleepMs(8000);
    ASSERT_TRUE(game.Key("Return", 1500));  // "new player"
    ASSERT_TRUE(game.Type("Pat"));
    ASSERT_TRUE(game.Key("Return", 0));
    ASSERT_TRUE(fetest::WaitForFile(game.SavedGame() + "/Mirvalo_506174.sav", 30000))
        << testsupport::ReadFile(game.Errors());
    Platform::SleepMs(2500);

    StartASingleRaceOfOneLap(game);
    std::string log = fetest::WaitForText(game.Errors(), kComputerDrives, 60000);
    ASSERT_NE(log.find(kComputerDrives), std::string::npos) << log;
    EXPECT_NE(log.find("The race is on: 2 cars, 1 laps"), std::string::npos) << log;
    game.Screenshot(folder, "20_autopilot_race");
    ASSERT_TRUE(game.Key("Escape", 0));
    ASSERT_TRUE(game.WaitForScreen("FE_EngineMenu1"));
    // Down to the last entry (more presses than entries: the column does not wrap), then up to "leave".
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(game.Key("Down", 500));
    ASSERT_TRUE(game.Key("Up", 600));
    ASSERT_TRUE(game.Key("Return", 0));
    ASSERT_TRUE(game.WaitForScreen("FE_Requester1"));
    Platform::SleepMs(10000);  // on the question, past the idle camera's five seconds
    EXPECT_FALSE(game.Screenshot(folder, "21_leave_question").empty());
    ASSERT_TRUE(game.Key("Left", 600));  // the question stands on "no"
    ASSERT_TRUE(game.Key("Return", 0));
    ASSERT_TRUE(game.WaitForScreen("FE_MainDialog"));
    Platform::SleepMs(1000);
    StartASingleRaceOfOneLap(game);
    log = fetest::WaitForText(game.Errors(), kPlayerDrives, 60000);
    EXPECT_NE(log.find(kPlayerDrives), std::string::npos) << log;
    ASSERT_TRUE(game.Hold("Up", "2"));
    game.Screenshot(folder, "22_player_race");
    EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
}

}  // namespace
