// Full-screen videos on the demo content: pictures come at the file's rate by the playback clock, the
// placement keeps the picture's aspect, a released key skips, and damaged files fail cleanly.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "FrontendFixture.h"
#include "input/Input.h"
#include "input/InputDevices.h"
#include "render/RenderSettings.h"
#include "shell/VideoPlayback.h"

namespace {

// Milliseconds on the fake playback clock. They move only when the clock is read, so a test can
// also use them as evidence: zero after SetUp means no playback loop has read the clock.
uint32_t gFakeMs = 0;
uint32_t FakeClock() { return gFakeMs += 20; }  // a steady 50 frames per second

int gPumpCalls = 0;
// Number of the pump call that releases a key. Calls are counted from 1, so -1 never matches and
// the video is left to run.
int gReleaseOnCall = -1;
void ScriptedPump() {
    if (++gPumpCalls == gReleaseOnCall) gPollKey.keyReleased = 1;
}

class Videos : public fetest::FrontendTest {
protected:
    // The clock, the pump and the counters are globals that outlive a test, so each one is set
    // afresh here; the real pump is kept for TearDown to put back.
    void SetUp() override {
        FrontendTest::SetUp();
        gFakeMs = 0;
        SetVideoClock(FakeClock);
        gPlayVideos = 1;
        gPumpCalls = 0;
        gReleaseOnCall = -1;
        savedPump_ = gInputMessagePump;
        gInputMessagePump = ScriptedPump;
    }
    void TearDown() override {
        gInputMessagePump = savedPump_;
        SetVideoClock(nullptr);
        FrontendTest::TearDown();
    }
    InputMessagePump savedPump_ = nullptr;
};

// The game asks for .wmv names with backslashes and in any letter case; the lookup answers with
// the file present under another extension, and with an empty string for a missing name or a path
// that climbs out.
TEST_F(Videos, TheGameNamesAreFoundUnderTheFormatsTheDemoShips) {
    EXPECT_NE(FindVideoFile("Videos\\AttractMode.wmv").find("AttractMode.ogv"), std::string::npos);
    EXPECT_NE(FindVideoFile("videos\\spielziel.WMV").find("SpielZiel.mkv"), std::string::npos);
    EXPECT_EQ(FindVideoFile("Videos\\Missing.wmv"), "");
    EXPECT_EQ(FindVideoFile("..\\..\\etc\\passwd"), "");
}

TEST_F(Videos, PicturesAreDecodedAtTheFilesRate) {
    for (const char* name : {"Videos\\AttractMode.wmv", "Videos\\SpielZiel.wmv"}) {
        SCOPED_TRACE(name);
        FullScreenVideo v;
        ASSERT_TRUE(v.Open(FindVideoFile(name)));
        EXPECT_EQ(v.width, 160);
        EXPECT_EQ(v.height, 96);
        EXPECT_NEAR(v.frameRate, 15.0, 1e-6);
        // The picture shown at time t is picture floor(t * 15), never a later one.
        for (double t : {0.0, 0.05, 0.07, 0.5, 1.0, 1.34, 2.0, 2.9}) {
            // The result 1 means the stream goes on, not that a new picture came: 0.05 s still
            // shows picture 0 (0.75 rounded down), and 1.34 s shows picture 20 (20.1 rounded
            // down).
            ASSERT_EQ(v.Advance(t), 1) << t;
            EXPECT_EQ(v.currentIndex, static_cast<int>(std::floor(t * 15.0 + 1e-9))) << t;
            EXPECT_LE(v.currentTime, t + 1e-6);
        }
        EXPECT_EQ(v.Advance(60.0), 0) << "the end of the stream";
        // Indices start at 0, so the last of 45 pictures is 44, and it stays current after the
        // end.
        EXPECT_EQ(v.currentIndex, 44) << "three seconds of 15 pictures";
    }
}

TEST_F(Videos, TheFirstPictureOfTheAttractVideoShowsTheSkyAndTheRoad) {
    FullScreenVideo v;
    ASSERT_TRUE(v.Open(FindVideoFile("Videos\\AttractMode.wmv")));
    ASSERT_EQ(v.Advance(0.0), 1);
    // Four bytes per pixel in rows of 160, blue first: row 10, column 80 starts at byte 6720.
    const uint8_t* sky = &v.pixels[(10 * 160 + 80) * 4];
    const uint8_t* road = &v.pixels[(90 * 160 + 150) * 4];
    EXPECT_GT(sky[0], sky[1]) << "blue over green high up";
    EXPECT_NEAR(road[0], road[2], 20) << "grey tarmac low down";
}

TEST_F(Videos, PlaybackRunsToTheEndAndReportsIt) {
    const uint32_t before = gFakeMs;
    EXPECT_TRUE(PlayVideoFile("Videos\\AttractMode.wmv"));
    // Three seconds at the playback clock's 20 ms per pass.
    EXPECT_GE(gFakeMs - before, 2900u);
    // At 20 ms a read, the two bounds allow 145 to 165 clock reads.
    EXPECT_LE(gFakeMs - before, 3300u);
}

TEST_F(Videos, AReleasedKeySkipsTheVideo) {
    gReleaseOnCall = 10;
    EXPECT_FALSE(PlayVideoFile("Videos\\SpielZiel.wmv"));
    // 600 ms is 30 clock reads, far short of the full three seconds.
    EXPECT_LT(gFakeMs, 600u) << "it ended at the key, not at the end of the video";
}

TEST_F(Videos, VideosSwitchedOffOrMissingPlayNothing) {
    gPlayVideos = 0;
    EXPECT_FALSE(PlayVideoFile("Videos\\AttractMode.wmv"));
    EXPECT_EQ(gFakeMs, 0u);
    gPlayVideos = 1;
    EXPECT_FALSE(PlayVideoFile("Videos\\NoSuchVideo.wmv"));
}

TEST_F(Videos, TruncatedAndDamagedFilesFailCleanly) {
    const std::string good = testsupport::ReadFile(FindVideoFile("Videos\\AttractMode.wmv"));
    // The size guarantees that the "holes" case, which starts at byte 3000, alters at least eleven
    // bytes.
    ASSERT_GT(good.size(), 4000u);
    testsupport::TempDir dir;
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty.ogv", ""},
        {"garbage.ogv", std::string(5000, '\x5a')},
        {"head.ogv", good.substr(0, 200)},
        {"half.ogv", good.substr(0, good.size() / 2)},
        {"holes.ogv", [&] {
             std::string s = good;
             for (size_t i = 3000; i < s.size(); i += 97) s[i] = static_cast<char>(s[i] ^ 0x5A);
             return s;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::WriteFile(dir.file(c.name), c.bytes);
        FullScreenVideo v;
        // Refusing a damaged file at Open is a valid outcome; only files that open must go on to
        // prove that they end.
        if (!v.Open(dir.file(c.name))) continue;
        int rc = 1;
        // Ten seconds is well past the three of the intact video, so a result still at 1
        // afterwards means the stream never ended.
        for (double t = 0.0; t < 10.0 && rc == 1; t += 0.1) {
            rc = v.Advance(t);
            v.FeedSound(t);
        }
        EXPECT_NE(rc, 1) << "a damaged file ends";
        EXPECT_LE(v.currentIndex, 44);
    }
}

TEST_F(Videos, TheTitleScreenPlaysTheAttractVideoAfterIdling) {
    FE_InitialScreen::Create(Root());
    Step(1);
    auto* title = Screen<FE_InitialScreen>();
    ASSERT_NE(title, nullptr);
    Step(85, 1.0f);
    EXPECT_EQ(gFakeMs, 0u) << "not yet";
    Step(6, 1.0f);
    EXPECT_GE(gFakeMs, 2900u) << "the attract video ran";
    EXPECT_FLOAT_EQ(title->attractDelay, 60.0f) << "then every minute";
}

TEST(VideoPlacement, AspectAndBars) {
    EXPECT_FLOAT_EQ(VideoAspect(720, 405), 16.0f / 9.0f);
    EXPECT_FLOAT_EQ(VideoAspect(640, 480), 4.0f / 3.0f);
    // 160 by 96 is 5:3 by its pixels, yet it counts as 4:3.
    EXPECT_FLOAT_EQ(VideoAspect(160, 96), 4.0f / 3.0f);
    float p[4];
    // The edges come as left, top, right, bottom in fractions of the screen. A 4:3 picture fills
    // 0.75 of a 16:9 width, which leaves a bar of 0.125 on each side.
    VideoPlacement(4.0f / 3.0f, 16.0f / 9.0f, p);
    EXPECT_FLOAT_EQ(p[0], 0.125f);
    EXPECT_FLOAT_EQ(p[2], 0.875f);
    EXPECT_FLOAT_EQ(p[1], 0.0f);
    EXPECT_FLOAT_EQ(p[3], 1.0f);
    VideoPlacement(16.0f / 9.0f, 4.0f / 3.0f, p);
    EXPECT_FLOAT_EQ(p[0], 0.0f);
    EXPECT_FLOAT_EQ(p[1], 0.125f);
    EXPECT_FLOAT_EQ(p[3], 0.875f);
    VideoPlacement(1.5f, 1.5f, p);
    EXPECT_FLOAT_EQ(p[0] + p[1], 0.0f);
    EXPECT_FLOAT_EQ(p[2] * p[3], 1.0f);
}

}  // namespace
