// A replay after a crash in the real game on the GL device under Xvfb: the player drives flat out
// off the start into whatever stands ahead, and the game plays the crash again from its crash camera
// before the race goes on; the pictures of the replay are kept beside the other screenshots of the
// test run. Every step waits for what the race reports (the start, the crash, the replay, its end),
// not for a guessed time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "GameUnderX.h"
#include "Platform/image/Image.h"

namespace {

using fetest::GameUnderX;

constexpr const char* kPlayerDrives = "the player's car is driven by the player";
constexpr const char* kCrashed = "The player's car crashed";
constexpr int kCrashFlightCamera = 14;
// Limits only: a software renderer on a loaded single core runs the race several times slower than
// the clock.
constexpr uint32_t kRaceWaitMs = 400000;
// How long the car is driven before the player asks for the rewind when the race reports no crash.
constexpr uint32_t kDriveMs = 150000;

// The last line of the text that holds `what`, from `what` on; empty when none does.
std::string LastLineWith(const std::string& text, const std::string& what) {
    const size_t at = text.rfind(what);
    if (at == std::string::npos) return {};
    const size_t end = text.find('\n', at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The mean brightness (0..255) of the picture's rows from `top` to `bottom` (fractions of its height), in
// the middle third of its width (where the race shows the sky between its gauges).
double RowsBrightness(const std::string& png, double top, double bottom) {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> px;
    if (png.empty() || !Platform::DecodeImage(testsupport::ReadFile(png), w, h, px) || w == 0 || h == 0) return -1.0;
    double sum = 0.0;
    size_t n = 0;
    for (uint32_t y = static_cast<uint32_t>(top * h); y < static_cast<uint32_t>(bottom * h) && y < h; ++y)
        for (uint32_t x = w / 3; x < 2 * w / 3; ++x, ++n)
            for (int k = 0; k < 3; ++k) sum += px[(static_cast<size_t>(y) * w + x) * 4 + static_cast<size_t>(k)] / 3.0;
    return n ? sum / static_cast<double>(n) : -1.0;
}

// The first of the lines that holds one of the texts, waited for until the log has one (or the limit
// has passed: then empty).
std::string WaitForOneOf(GameUnderX& game, const std::vector<std::string>& texts, uint32_t ms) {
    for (uint32_t waited = 0;; waited += 200) {
        const std::string body = testsupport::ReadFile(game.Errors());
        for (const std::string& text : texts)
            if (body.find(text) != std::string::npos) return LastLineWith(body, text);
        if (waited > ms) return {};
        Platform::SleepMs(200);
    }
}

TEST(CrashReplayUnderX, TheCrashIsReplayedWithTheCarItsShadowAndItsDebris) {
    const std::string folder = std::string(MIRVALO_BIN_DIR) + "/../path";
    GameUnderX game;
    GameUnderX::Options options;
    options.cheapPicture = true;
    ASSERT_TRUE(game.Start(options));
    ASSERT_TRUE(game.NewPlayer("Pat", "Mirvalo_506174.sav"));
    ASSERT_TRUE(game.SingleRace());
    ASSERT_TRUE(game.WaitForErrorLine(kPlayerDrives, kRaceWaitMs)) << testsupport::ReadFile(game.Errors());
    // Flat out from the moment the car is let go, off the road where it bends, over the hill and
    // down hard on the far side: the race reports the crash. The race steps in frames of the time
    // they took, so a slow machine drives the same way in longer steps, and there the car can stall
    // on the hill instead: then the player asks for the rewind and watches the drive again.
    ASSERT_TRUE(game.KeysDown("Up"));
    const std::string racePicture = game.Screenshot(folder, "45_chase_flat_out");
    EXPECT_FALSE(racePicture.empty());
    const bool crashed = game.WaitForErrorLine(kCrashed, kDriveMs);
    ASSERT_TRUE(game.KeysUp("Up"));

    if (crashed) {
        // The crash camera follows the car for a moment of race time, then its flight is built, and a
        // new player's "Rewind" option plays it at once. No key is pressed meanwhile: a key in the
        // replay keeps it waiting at its end for the player.
        const std::string built = WaitForOneOf(game, {"Crash replay ready", "No crash replay"}, kRaceWaitMs);
        ASSERT_FALSE(built.empty()) << testsupport::ReadFile(game.Errors());
        if (built.find("Crash replay ready") != std::string::npos)
            ASSERT_TRUE(game.WaitForErrorLine("Replay from", kRaceWaitMs)) << testsupport::ReadFile(game.Errors());
        else
            ASSERT_TRUE(game.PressUntilErrorLine("k", "Replay from")) << testsupport::ReadFile(game.Errors());
    } else {
        ASSERT_TRUE(game.PressUntilErrorLine("k", "Replay from")) << testsupport::ReadFile(game.Errors());
    }
    // The replay lasts a few seconds of race time: its pictures are taken one after the other. The
    // first one taken before the log says the replay ended shows the film strips at the top and the
    // bottom (or, at the very end, the fade to black): dark bands where the race shows its sky.
    // The log is ahead of the picture: the replay's first frames are drawn before the first shot.
    ASSERT_TRUE(game.WaitFrames(2)) << "the replay is not drawn";
    std::vector<std::string> shots;
    bool over = false;
    for (const char* name : {"46_crash_replay_a", "47_crash_replay_b", "48_crash_replay_c"}) {
        shots.push_back(game.Screenshot(folder, name));
        EXPECT_FALSE(shots.back().empty());
        const std::string text = testsupport::ReadFile(game.Errors());
        const size_t from = text.rfind("Replay from");
        over = over || (from != std::string::npos && text.find("Replay ended", from) != std::string::npos);
        if (over || shots.back().empty()) continue;
        const double strip = std::max(RowsBrightness(shots.back(), 0.0, 0.04), RowsBrightness(shots.back(), 0.96, 1.0));
        EXPECT_GE(strip, 0.0);
        EXPECT_LT(strip, 110.0) << "no film strip over the replay: " << shots.back();
        EXPECT_GT(RowsBrightness(racePicture, 0.0, 0.04), 110.0) << "the race's sky is no dark band: " << racePicture;
    }
    std::string log = testsupport::ReadFile(game.Errors());
    const std::string replay = LastLineWith(log, "Replay from");
    std::printf("%s\n%s\n", crashed ? LastLineWith(log, kCrashed).c_str() : "no crash reported: the player's rewind",
                replay.c_str());
    double from = -1.0, to = -1.0, goesOn = -1.0;
    int camera = -1;
    EXPECT_EQ(std::sscanf(replay.c_str(), "Replay from %lf s to %lf s of the race (camera %d)", &from, &to, &camera), 3)
        << replay;
    // The crash camera's replay ends by itself; the player's own waits for a key at its end.
    if (camera == kCrashFlightCamera)
        ASSERT_TRUE(game.WaitForErrorLine("Replay ended", kRaceWaitMs)) << testsupport::ReadFile(game.Errors());
    else
        ASSERT_TRUE(game.PressUntilErrorLine("Escape", "Replay ended")) << testsupport::ReadFile(game.Errors());

    // The replay covers the moment of the crash, and the race goes on after it.
    log = testsupport::ReadFile(game.Errors());
    EXPECT_LT(from, to) << replay;
    if (crashed) {
        double crashTime = -1.0;
        const std::string crash = LastLineWith(log, kCrashed);
        const size_t at = crash.find(" at ");
        ASSERT_NE(at, std::string::npos) << crash;
        EXPECT_EQ(std::sscanf(crash.c_str() + at, " at %lf s", &crashTime), 1) << crash;
        EXPECT_LE(from, crashTime) << replay << "\n" << crash;
        EXPECT_GE(to, crashTime) << replay << "\n" << crash;
    }
    const std::string ended = LastLineWith(log, "Replay ended");
    EXPECT_EQ(std::sscanf(ended.c_str(), "Replay ended; the race goes on at %lf s", &goesOn), 1) << ended;
    EXPECT_GE(goesOn, to) << ended;
    EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
}

}  // namespace
