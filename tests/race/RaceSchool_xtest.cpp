// The career's race school in the real game on the GL device under Xvfb, played with xdotool while
// the autopilot drives: its first mission (a run against the clock on a route of the town, which has
// no track line), the results' "Next race" to its second mission, and after that mission the career
// hub, drawn on its own as when it is opened from the main menu, not over the last race picture.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "GameUnderX.h"

namespace {

using fetest::DifferingPixels;
using fetest::GameUnderX;

TEST(RaceSchool, TheAutopilotDrivesTheFirstMissionsAndTheHubStandsOnItsOwnAfter) {
    const std::string folder = std::string(MIRVALO_BIN_DIR) + "/../race-school";
    GameUnderX game;
    GameUnderX::Options options;
    options.cheapPicture = true;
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
    ASSERT_TRUE(game.WaitFrames(3));
    const std::string hubFromMenu = game.Screenshot(folder, "00_hub_from_the_menu");
    ASSERT_TRUE(game.Key("Up"));  // the case list
    ASSERT_TRUE(game.PressUntilScreen("Return", "FE_CaseSel1"));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(game.Key("Down"));  // the race school
    ASSERT_TRUE(game.PressUntilScreen("Return", "FE_CaseDiffi"));
    ASSERT_TRUE(game.WaitForScreen("FE_Requester1"));
    ASSERT_TRUE(game.PressUntilScreen("Return", "FE_Loading1"));  // normal

    // The first mission: the computer drives the player's car round the route, inside the time.
    ASSERT_TRUE(game.WaitForLogLine("engine notification LoadReadyRace", 180000)) << log();
    ASSERT_TRUE(game.WaitForLogLine("The race is on", 120000)) << log();
    ASSERT_TRUE(game.WaitFrames(10));
    game.Screenshot(folder, "01_first_mission");
    ASSERT_TRUE(game.WaitForScreen("FE_RaceResults", 240000)) << log();
    ASSERT_TRUE(game.WaitFrames(2));
    game.Screenshot(folder, "02_first_results");
    EXPECT_EQ(log().find("crashed at"), std::string::npos) << "a crash in a clean run round the route:\n" << log();

    // "Next race": the school's second mission.
    ASSERT_TRUE(game.Key("Down"));
    ASSERT_TRUE(game.PressUntil("Return", [&](uint32_t ms) { return game.WaitForScreenClosed("FE_RaceResults", ms); }))
        << log();
    ASSERT_TRUE(game.WaitForLogLine("engine notification LoadReadyRace", 180000)) << log();
    ASSERT_TRUE(game.WaitForLogLine("The race is on", 120000)) << log();
    ASSERT_TRUE(game.WaitForScreen("FE_RaceResults", 240000)) << log();
    ASSERT_TRUE(game.WaitFrames(2));
    const std::string results = game.Screenshot(folder, "03_second_results");

    // Continue: the hub, with the race unloaded behind it (leaving a race logs its frame rate). A lost
    // mission would be driven again instead.
    if (!game.PressUntilScreen("Return", "FE_CasesMain")) {
        game.Screenshot(folder, "05_no_hub");
        std::istringstream errors(testsupport::ReadFile(game.Errors()));
        std::string progress;
        for (std::string line; std::getline(errors, line);)
            if (line.find("route point") != std::string::npos) progress += line + "\n";
        FAIL() << "no hub after the second mission; the route points:\n" << progress << log();
    }
    ASSERT_TRUE(game.WaitForLogLine("fps on average", 60000)) << "the race stayed loaded behind the hub:\n" << log();
    // The hub comes with the profile's saving box over it; the picture is taken once every box that
    // opened has closed again.
    const auto count = [](const std::string& text, const std::string& line) {
        long n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    };
    for (int tries = 0;; ++tries) {
        const std::string now = log();
        if (count(now, "screen FE_Saving1 opened") == count(now, "screen FE_Saving1 closed")) break;
        ASSERT_LT(tries, 600) << "the saving box stayed open:\n" << now;
        Platform::SleepMs(100);
    }
    ASSERT_TRUE(game.WaitFrames(3));
    const std::string hub = game.Screenshot(folder, "04_hub_after_the_missions");
    ASSERT_FALSE(hub.empty());
    // The hub looks as it did from the menu but for its figures (completion, score); over a race picture
    // most of it would differ. The software renderer shades the translucent map a level apart from one
    // frame to the next, so only differences beyond that count.
    const long differing = DifferingPixels(hubFromMenu, hub, 2);
    EXPECT_GE(differing, 0);
    EXPECT_LT(differing, 640 * 480 / 10) << "the hub is drawn over something else";
    EXPECT_GT(DifferingPixels(results, hub), 640 * 480 / 10);
    EXPECT_EQ(testsupport::ReadFile(game.Errors()).find("runtime error"), std::string::npos)
        << testsupport::ReadFile(game.Errors());
}

}  // namespace
