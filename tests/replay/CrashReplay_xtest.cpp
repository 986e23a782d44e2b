// A replay after a crash in the real game on the GL device under Xvfb: the player drives flat out
// off the start into whatever stands ahead, asks for the rewind and watches the crash again; the
// pictures of the replay are kept beside the other screenshots of the test run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "GameUnderX.h"

namespace {

using fetest::GameUnderX;

TEST(CrashReplayUnderX, TheCrashIsReplayedWithTheCarItsShadowAndItsDebris) {
    const std::string folder = std::string(MIRVALO_BIN_DIR) + "/../path";
    GameUnderX game;
    GameUnderX::Options options;
    options.runSeconds = 600;
    options.cheapPicture = true;
    ASSERT_TRUE(game.Start(options));
    ASSERT_TRUE(game.NewPlayer("Pat", "Mirvalo_506174.sav"));
    ASSERT_TRUE(game.SingleRace());
    ASSERT_TRUE(game.WaitForErrorLine("the player's car is driven by the player", 120000))
        << testsupport::ReadFile(game.Errors());
    // Flat out, then steering to the right off the road: the chase view swings out in the turn.
    ASSERT_TRUE(game.Hold("Up", "6"));
    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + game.window + " keydown Right Up sleep 1").c_str()), 0);
    EXPECT_FALSE(game.Screenshot(folder, "45_chase_in_a_turn").empty());
    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + game.window + " sleep 2 keyup Right Up").c_str()), 0);
    ASSERT_TRUE(game.PressUntilErrorLine("k", "Replay from")) << testsupport::ReadFile(game.Errors());
    for (const char* name : {"46_crash_replay_a", "47_crash_replay_b", "48_crash_replay_c"}) {
        EXPECT_FALSE(game.Screenshot(folder, name).empty());
        game.WaitFrames(20);
    }
    const std::string log = testsupport::ReadFile(game.Errors());
    EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
}

}  // namespace
