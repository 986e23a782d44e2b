// The career's race school in the real game on the GL device under Xvfb, played with xdotool while
// the autopilot drives: its first mission (a run against the clock on a route of the town, which has
// no track line) and, each won, the school's next missions, which load by themselves after the
// profile is saved, with no results screen between them.
#include <gtest/gtest.h>

#include <string>

#include "GameUnderX.h"

namespace {

using fetest::GameUnderX;

TEST(RaceSchool, TheAutopilotDrivesTheFirstMissionsAndEachWonOneLeadsToTheNext) {
    const std::string folder = std::string(MIRVALO_BIN_DIR) + "/../race-school";
    GameUnderX game;
    GameUnderX::Options options;
    options.cheapPicture = true;
    options.cheatMode = true;
    // At debug level the game's error output says when the car reached each route point.
    options.extra = {{"MIRVALO_AUTOPILOT_RACES", "2"}, {"MIRVALO_LOG", "debug"}};
    ASSERT_TRUE(game.Start(options));
    auto log = [&] { return testsupport::ReadFile(game.Log()); };
    ASSERT_TRUE(game.WaitForScreen("FE_StartMenu"));
    ASSERT_TRUE(game.PressUntilScreen("Return", "FE_EnterPlayerName"));
    ASSERT_TRUE(game.Type("Rey"));
    ASSERT_TRUE(game.PressUntilScreen("Return", "FE_MainDialog"));
    ASSERT_TRUE(game.WaitForScreenClosed("FE_Saving1"));
    ASSERT_TRUE(game.Key("Up"));  // the career
    ASSERT_TRUE(game.PressUntilScreen("Return", "FE_CasesMain"));
    // The school was never played: the mission list of the cheat mode opens it.
    ASSERT_TRUE(game.PressUntilScreen("x", "FE_MissCheat"));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(game.Key("Right"));  // the tour, the harbour run, the school
    ASSERT_TRUE(game.PressUntilScreen("Return", "FE_CaseDiffi"));
    ASSERT_TRUE(game.WaitForScreen("FE_Requester1"));
    ASSERT_TRUE(game.PressUntilScreen("Return", "FE_Loading1"));  // normal

    // The first mission: the computer drives the player's car round the route, inside the time.
    ASSERT_TRUE(game.WaitForLogLine("engine notification LoadReadyRace", 180000)) << log();
    ASSERT_TRUE(game.WaitForLogLine("The race is on", 120000)) << log();
    ASSERT_TRUE(game.WaitFrames(10));
    game.Screenshot(folder, "01_first_mission");
    ASSERT_TRUE(game.WaitForScreen("FE_WaitSave", 600000)) << "the first mission did not lead on:\n" << log();
    EXPECT_EQ(log().find("crashed at"), std::string::npos) << "a crash in a clean run round the route:\n" << log();

    // Won: the school's second mission loads after the save, and won, the third.
    ASSERT_TRUE(game.WaitForLogLine("engine notification LoadReadyRace", 180000)) << log();
    ASSERT_TRUE(game.WaitForLogLine("The race is on", 120000)) << log();
    ASSERT_TRUE(game.WaitFrames(10));
    game.Screenshot(folder, "02_second_mission");
    ASSERT_TRUE(game.WaitForScreen("FE_WaitSave", 600000)) << "the second mission did not lead on:\n" << log();
    ASSERT_TRUE(game.WaitForLogLine("engine notification LoadReadyRace", 180000)) << log();
    ASSERT_TRUE(game.WaitForLogLine("The race is on", 120000)) << log();
    game.Screenshot(folder, "03_third_mission");
    // The third is the gate race against two opponents; a lost mission would have loaded itself again.
    const std::string body = log();
    const size_t last = body.rfind("The race is on");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(body.find("The race is on: 3 cars", last), last) << body.substr(last);
    EXPECT_EQ(log().find("screen FE_RaceResults opened"), std::string::npos) << "a case mission shows no results";
    EXPECT_EQ(testsupport::ReadFile(game.Errors()).find("runtime error"), std::string::npos)
        << testsupport::ReadFile(game.Errors());
}

}  // namespace
