// A failed career mission driven again, in the real game on the GL device under Xvfb, played with
// xdotool: the town tour's checkpoint run, opened from the mission list of the cheat mode, its clock
// let run out after the start line; the profile is saved and the mission runs again: the race starts
// with the player at the wheel, the car drives and the picture (the clock, the town going by) moves.
#include <gtest/gtest.h>

#include <string>

#include "GameUnderX.h"

namespace {

using fetest::DifferingPixels;
using fetest::GameUnderX;

TEST(MissionRetry, AFailedMissionTriedAgainDrivesWithItsClockRunning) {
    const std::string folder = std::string(MIRVALO_BIN_DIR) + "/../retry";
    GameUnderX game;
    GameUnderX::Options options;
    options.cheapPicture = true;
    options.cheatMode = true;
    ASSERT_TRUE(game.Start(options));
    auto log = [&] { return testsupport::ReadFile(game.Log()); };
    ASSERT_TRUE(game.WaitForScreen("FE_StartMenu"));
    ASSERT_TRUE(game.PressUntilScreen("Return", "FE_EnterPlayerName"));
    ASSERT_TRUE(game.Type("Rey"));
    ASSERT_TRUE(game.PressUntilScreen("Return", "FE_MainDialog"));
    ASSERT_TRUE(game.WaitForScreenClosed("FE_Saving1"));
    ASSERT_TRUE(game.Key("Up"));  // the career
    ASSERT_TRUE(game.PressUntilScreen("Return", "FE_CasesMain"));
    ASSERT_TRUE(game.PressUntilScreen("x", "FE_MissCheat"));
    ASSERT_TRUE(game.Key("Right"));  // the town tour
    ASSERT_TRUE(game.PressUntilScreen("Return", "FE_CaseDiffi"));
    ASSERT_TRUE(game.WaitForScreen("FE_Requester1"));
    ASSERT_TRUE(game.PressUntilScreen("Return", "FE_Loading1"));  // normal
    ASSERT_TRUE(game.WaitForLogLine("engine notification LoadReadyRace", 180000)) << log();
    ASSERT_TRUE(game.WaitForLogLine("The race is on", 120000)) << log();

    // Over the start line, where the mission's clock starts, and then nobody drives: the clock runs
    // out and the mission fails; the profile is saved and the mission loads again in place, its race
    // starting with the player driving.
    ASSERT_TRUE(game.Hold("Up", "5"));
    ASSERT_TRUE(game.WaitForScreen("FE_WaitSave", 300000)) << log();
    ASSERT_TRUE(game.WaitFrames(2));
    const std::string failed = game.Screenshot(folder, "01_mission_failed");
    ASSERT_TRUE(game.WaitForLogLine("The race is on", 180000)) << log();
    const std::string body = log();
    const size_t last = body.rfind("The race is on");
    ASSERT_NE(last, std::string::npos);
    EXPECT_NE(body.find("driven by the player", last), std::string::npos) << body.substr(last);

    ASSERT_TRUE(game.Hold("Up", "3"));
    const std::string first = game.Screenshot(folder, "02_driving_again");
    ASSERT_TRUE(game.Hold("Up", "3"));
    const std::string second = game.Screenshot(folder, "03_further_on");
    ASSERT_FALSE(failed.empty());
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_GT(DifferingPixels(failed, first), 0);
    EXPECT_GT(DifferingPixels(first, second), 0) << "the race stands still after the retry";
    // A case mission ends without a results screen.
    EXPECT_EQ(log().find("screen FE_RaceResults opened"), std::string::npos);
    EXPECT_EQ(testsupport::ReadFile(game.Errors()).find("runtime error"), std::string::npos)
        << testsupport::ReadFile(game.Errors());
}

}  // namespace
