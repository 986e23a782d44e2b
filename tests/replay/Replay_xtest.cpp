// The rewind in the real game on the GL device under Xvfb, played with xdotool: the player drives a
// single race for a few seconds, presses the rewind key, watches the replay with its film bars,
// opens the panel, pauses it with the panel's button, skips the rest and drives on. Every key that must be taken is pressed
// until the game reports it, so a slow race frame on a loaded machine cannot lose it.
#include <gtest/gtest.h>

#include <string>

#include "GameUnderX.h"

namespace {

using fetest::GameUnderX;

constexpr const char* kPlayerDrives = "the player's car is driven by the player";

TEST(ReplayUnderX, ThePlayerRewindsWatchesTheReplayAndDrivesOn) {
    const std::string folder = std::string(MIRVALO_BIN_DIR) + "/../path";
    GameUnderX game;
    GameUnderX::Options options;
    options.cheapPicture = true;
    ASSERT_TRUE(game.Start(options));
    ASSERT_TRUE(game.NewPlayer("Pat", "Mirvalo_506174.sav"));
    ASSERT_TRUE(game.SingleRace());
    ASSERT_TRUE(game.WaitForErrorLine(kPlayerDrives, 120000)) << testsupport::ReadFile(game.Errors());
    // The rewind key does nothing while the car is held at the start or the replay has too few frames:
    // drive on and ask again.
    bool replaying = false;
    for (int tries = 0; tries < 30 && !replaying; ++tries) {
        ASSERT_TRUE(game.Hold("Up", "3"));
        replaying = game.PressAndSee("k", [&](uint32_t ms) { return game.WaitForErrorLine("Replay from", ms); });
    }
    ASSERT_TRUE(replaying) << testsupport::ReadFile(game.Errors());
    EXPECT_FALSE(game.Screenshot(folder, "43_replay").empty());
    // The first Enter of the replay opens its panel, the second presses its middle button and pauses
    // it (both before the replay can reach its end and close itself); the space bar alone does nothing
    // until the replay has been taken in hand.
    ASSERT_TRUE(game.PressUntilErrorLine("Return", "Replay panel shown"));
    ASSERT_TRUE(game.PressUntilErrorLine("Return", "Replay paused"));
    EXPECT_FALSE(game.Screenshot(folder, "44_replay_paused").empty());
    ASSERT_TRUE(game.PressUntilErrorLine("Escape", "Replay ended")) << testsupport::ReadFile(game.Errors());
    ASSERT_TRUE(game.Hold("Up", "2"));
    EXPECT_FALSE(game.Screenshot(folder, "45_after_replay").empty());
    const std::string log = testsupport::ReadFile(game.Errors());
    EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
}

}  // namespace
