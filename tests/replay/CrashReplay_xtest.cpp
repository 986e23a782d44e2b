// A replay after a crash in the real game on the GL device under Xvfb: the player drives flat out
// off the start into whatever stands ahead, and the game plays the crash again from its crash camera
// before the race goes on; the pictures of the replay are kept beside the other screenshots of the
// test run. Every step waits for what the race reports (the start, the crash, the replay), never
// for a wall-clock time, so a slow or loaded machine drives the same crash.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "GameUnderX.h"

namespace {

using fetest::GameUnderX;

constexpr const char* kPlayerDrives = "the player's car is driven by the player";
constexpr const char* kCrashed = "The player's car crashed";
constexpr int kCrashFlightCamera = 14;
// Driving into the first obstacle takes about half a minute of race time; a software renderer on a
// loaded single core runs the race several times slower than the clock.
constexpr uint32_t kRaceWaitMs = 400000;

// The last line of the text that holds `what`, from `what` on; empty when none does.
std::string LastLineWith(const std::string& text, const std::string& what) {
    const size_t at = text.rfind(what);
    if (at == std::string::npos) return {};
    const size_t end = text.find('\n', at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST(CrashReplayUnderX, TheCrashIsReplayedWithTheCarItsShadowAndItsDebris) {
    const std::string folder = std::string(MIRVALO_BIN_DIR) + "/../path";
    GameUnderX game;
    GameUnderX::Options options;
    options.runSeconds = 1800;
    options.cheapPicture = true;
    ASSERT_TRUE(game.Start(options));
    ASSERT_TRUE(game.NewPlayer("Pat", "Mirvalo_506174.sav"));
    ASSERT_TRUE(game.SingleRace());
    // The throttle goes down during the countdown, so the car leaves the grid flat out whenever the
    // countdown ends, and stays down until the race reports the crash.
    ASSERT_TRUE(game.KeysDown("Up"));
    ASSERT_TRUE(game.WaitForErrorLine(kPlayerDrives, kRaceWaitMs)) << testsupport::ReadFile(game.Errors());
    EXPECT_FALSE(game.Screenshot(folder, "45_chase_flat_out").empty());
    const bool crashed = game.WaitForErrorLine(kCrashed, kRaceWaitMs);
    ASSERT_TRUE(game.KeysUp("Up"));
    ASSERT_TRUE(crashed) << testsupport::ReadFile(game.Errors());

    // The crash camera follows the car for a moment of race time, then its flight is built, and a new
    // player's "Rewind" option plays it at once. No key is pressed meanwhile: a key in the replay
    // keeps it waiting at its end for the player.
    ASSERT_TRUE(game.WaitForErrorLine("Crash replay ready", kRaceWaitMs)) << testsupport::ReadFile(game.Errors());
    ASSERT_TRUE(game.WaitForErrorLine("Replay from", kRaceWaitMs)) << testsupport::ReadFile(game.Errors());
    for (const char* name : {"46_crash_replay_a", "47_crash_replay_b", "48_crash_replay_c"}) {
        EXPECT_FALSE(game.Screenshot(folder, name).empty());
        game.WaitFrames(5);
    }
    ASSERT_TRUE(game.WaitForErrorLine("Replay ended", kRaceWaitMs)) << testsupport::ReadFile(game.Errors());

    // The replay covers the moment of the crash, with the crash camera, and the race goes on after it.
    const std::string log = testsupport::ReadFile(game.Errors());
    double crashTime = -1.0, from = -1.0, to = -1.0, goesOn = -1.0;
    int camera = -1;
    const std::string crash = LastLineWith(log, kCrashed);
    const size_t at = crash.find(" at ");
    ASSERT_NE(at, std::string::npos) << crash;
    EXPECT_EQ(std::sscanf(crash.c_str() + at, " at %lf s", &crashTime), 1) << crash;
    const std::string replay = LastLineWith(log, "Replay from");
    EXPECT_EQ(std::sscanf(replay.c_str(), "Replay from %lf s to %lf s of the race (camera %d)", &from, &to, &camera), 3)
        << replay;
    EXPECT_EQ(camera, kCrashFlightCamera) << replay;
    EXPECT_LE(from, crashTime) << replay << "\n" << crash;
    EXPECT_GE(to, crashTime) << replay << "\n" << crash;
    const std::string ended = LastLineWith(log, "Replay ended");
    EXPECT_EQ(std::sscanf(ended.c_str(), "Replay ended; the race goes on at %lf s", &goesOn), 1) << ended;
    EXPECT_GE(goesOn, to) << ended;
    EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
}

}  // namespace
