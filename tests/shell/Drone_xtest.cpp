// The saloon's drone in the real game on the GL device under Xvfb, played with xdotool: a single race
// with "mixed cars" switched on in the race options brings the drone along; F sends it out and the
// player drives it, the view behind it (the picture is kept beside the other screenshots of the run).
#include <gtest/gtest.h>

#include <string>

#include "GameUnderX.h"

namespace {

using fetest::GameUnderX;

constexpr const char* kPlayerDrives = "the player's car is driven by the player";
constexpr const char* kDroneSent = "The player sends out the drone";

TEST(DroneUnderX, FSendsOutTheSaloonsDroneAndThePlayerDrivesIt) {
    const std::string folder = std::string(MIRVALO_BIN_DIR) + "/../path";
    GameUnderX game;
    GameUnderX::Options options;
    options.cheapPicture = true;
    ASSERT_TRUE(game.Start(options));
    ASSERT_TRUE(game.NewPlayer("Pat", "Mirvalo_506174.sav"));
    // The race options: down past nitro, laps and opponents to "mixed cars", switched on.
    ASSERT_TRUE(game.SingleRace([&] {
        for (int i = 0; i < 3; ++i) game.Key("Down");
        game.Key("Right");
    }));
    ASSERT_TRUE(game.WaitForErrorLine(kPlayerDrives, 180000)) << testsupport::ReadFile(game.Errors());
    ASSERT_TRUE(game.PressUntilErrorLine("f", kDroneSent, 120000)) << testsupport::ReadFile(game.Errors());
    ASSERT_TRUE(game.Hold("Up", "3"));
    EXPECT_FALSE(game.Screenshot(folder, "60_drone_driven").empty());
    const std::string log = testsupport::ReadFile(game.Errors());
    EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
}

}  // namespace
