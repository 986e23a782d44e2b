// The real game on the GL device under Xvfb, played with xdotool: at start-up it shows the start menu
// with "new player" focused (no profile exists yet), takes a typed name and saves the new profile.
#include <gtest/gtest.h>

#include "GameUnderX.h"

namespace {

using fetest::GameUnderX;

TEST(StartMenuEndToEnd, ANewPlayerTypedIntoTheRealGameIsSaved) {
    GameUnderX game;
    ASSERT_TRUE(game.Start());
    ASSERT_TRUE(game.WaitForScreen("FE_StartMenu")) << testsupport::ReadFile(game.Log());
    ASSERT_TRUE(game.PressUntilScreen("Return", "FE_EnterPlayerName")) << testsupport::ReadFile(game.Log());
    ASSERT_TRUE(game.WaitFrames(4));  // the name field takes no text in its first frames
    ASSERT_TRUE(game.Type("Xt"));
    ASSERT_TRUE(game.PressUntilScreen("Return", "FE_MainDialog")) << testsupport::ReadFile(game.Log());

    const std::string profile = game.SavedGame() + "/Mirvalo_5874.sav";
    EXPECT_TRUE(fetest::WaitForFile(profile, 120000)) << testsupport::ReadFile(game.Errors());
    const std::string ini = fetest::WaitForText(game.config, "LastName=Xt", 120000);
    EXPECT_NE(ini.find("LastName=Xt"), std::string::npos) << ini;
}

}  // namespace
