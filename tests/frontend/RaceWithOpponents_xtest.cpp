// A single race with an opponent in the real game on the GL device under Xvfb, played with xdotool:
// the first race of the run is driven by the AI driver (MIRVALO_AUTOPILOT_RACES=1) over one lap to its
// results; the results stay open for ten seconds (long enough for the idle camera to start cycling);
// the next race from the menus is driven by the player, not by the computer.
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

TEST(RaceWithOpponents, TheComputerDrivesTheFirstRaceToItsResultsAndThePlayerTheNext) {
    const std::string folder = std::string(MIRVALO_BIN_DIR) + "/../path";
    GameUnderX game;
    ASSERT_TRUE(game.Start(1200, {{"MIRVALO_AUTOPILOT_RACES", "1"}}));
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
    // A lap in the sanitizer build on the software renderer can run slower than real time on a busy machine.
    log = fetest::WaitForText(game.Errors(), "Results of 2 cars", 900000);
    ASSERT_NE(log.find("Results of 2 cars"), std::string::npos) << "the race never ended\n" << log;

    Platform::SleepMs(10000);  // on the results, past the idle camera's five seconds
    EXPECT_FALSE(game.Screenshot(folder, "21_results").empty());
    ASSERT_TRUE(game.Key("Return", 4000));  // to the main menu, saving the profile
    StartASingleRaceOfOneLap(game);
    log = fetest::WaitForText(game.Errors(), kPlayerDrives, 60000);
    EXPECT_NE(log.find(kPlayerDrives), std::string::npos) << log;
    ASSERT_TRUE(game.Hold("Up", "2"));
    game.Screenshot(folder, "22_player_race");
    EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
}

}  // namespace
