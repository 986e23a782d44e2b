// The driving-line strip: its reach, fades and colours on loaded track lines, and its draw on the null device.
#include <gtest/gtest.h>

#include "TrackTestUtil.h"
#include "scene/DrivingLine.h"

using namespace tracktest;

namespace {

// Checks the driving-line strip from its parts upward: blending two colours, choosing a colour
// from speed and limit, working out reach and fades, and finally building the vertices. The span
// and the builder read the global track, so those tests load a straight, a circle or the fallback
// line first. The builder fills a left and a right vertex per track point and returns the number
// of such pairs, not of vertices.
TEST(ColourLerp, EndsAndHalfway) {
    const uint32_t a = 0x10FF2080, b = 0xF0004081;
    EXPECT_EQ(ColourLerp(a, b, 0.0f), a);
    EXPECT_EQ(ColourLerp(a, b, 1.0f), b);
    // Each channel (a + b + 1) / 2 rounded down.
    EXPECT_EQ(ColourLerp(a, b, 0.5f), 0x80803081u);
}

TEST(DrivingLineColour, GreenBelowYellowAtRedAbove) {
    EXPECT_EQ(DrivingLineColour(30.0f, 30.0f), kDrivingLineYellow);
    // The limit comes first, the speed second. 5 below the limit is halfway from green to yellow,
    // so the blend spans 10 and a speed 11 below is plain green.
    EXPECT_EQ(DrivingLineColour(30.0f, 25.0f), ColourLerp(kDrivingLineGreen, kDrivingLineYellow, 0.5f));
    EXPECT_EQ(DrivingLineColour(30.0f, 19.0f), kDrivingLineGreen);
    EXPECT_EQ(DrivingLineColour(30.0f, 40.0f), kDrivingLineRed);
    EXPECT_EQ(DrivingLineColour(30.0f, 55.0f), kDrivingLineRed);
}

class DrivingLine : public TrackFixture {};

TEST_F(DrivingLine, AShortTrackScalesTheReachAndTheFades) {
    ASSERT_TRUE(LoadLine(CirclePoints(80, 2000.0f / (2.0f * 3.14159265f)), true));
    ASSERT_NEAR(gRaceTrack.length, 2000.0f, 2.0f);
    const DrivingLineSpan s = ComputeDrivingLineSpan(100.0f);
    // Half of the full 3000 ahead, 300 fade-out and 200 fade-in. The anchor keeps its full 200 in
    // front of the car: 100 + 200 = 300.
    EXPECT_NEAR(s.ahead, 1500.0f, 2.0f);
    EXPECT_NEAR(s.fadeOut, 150.0f, 0.2f);
    EXPECT_NEAR(s.fadeIn, 100.0f, 0.2f);
    EXPECT_FLOAT_EQ(s.anchor, 300.0f);
    // Near the end of a loop the anchor wraps round.
    EXPECT_NEAR(ComputeDrivingLineSpan(gRaceTrack.length - 50.0f).anchor, 150.0f, 0.01f);
}

TEST_F(DrivingLine, AtTheEndOfAnOpenTrackTheLineFadesAway) {
    ASSERT_TRUE(LoadLine(StraightPoints(202, 25.0f), false));  // N = 200: 5000 long
    const float last = gRaceTrack.points[gRaceTrack.count].distance;
    // The anchor lies 200 ahead of the car, 50 before the end. Those 50 all go to the fade-out,
    // and the strength drops to 50 / 300.
    DrivingLineSpan s = ComputeDrivingLineSpan(last - 250.0f);
    EXPECT_FLOAT_EQ(s.ahead, 0.0f);
    EXPECT_FLOAT_EQ(s.fadeOut, 50.0f);
    EXPECT_NEAR(s.strength, 1.0f / 6.0f, 1e-6f);
    // Now 800 remain beyond the anchor: 300 for the full fade-out and 500 ahead of it.
    s = ComputeDrivingLineSpan(last - 1000.0f);
    EXPECT_FLOAT_EQ(s.ahead, 500.0f);
    EXPECT_FLOAT_EQ(s.strength, 1.0f);
    DrivingLineVertex v[2 * kDrivingLineMaxPoints];
    EXPECT_EQ(BuildDrivingLine(gRaceTrack.count, last, 10.0f, v), 0) << "past the end nothing is drawn";
    // At the start the fade-in is no longer than the way back to point 1.
    EXPECT_FLOAT_EQ(ComputeDrivingLineSpan(-150.0f).fadeIn, 25.0f);
}

TEST_F(DrivingLine, TheStripRunsAlongTheRacingLineAndFadesAtBothEnds) {
    std::vector<TrackFilePoint> pts = StraightPoints(402, 25.0f);
    for (auto& p : pts) p.lineOffset = 5.0f;
    ASSERT_TRUE(LoadLine(pts, false));
    // A limit equal to the speed passed below makes the whole strip yellow, so only the alpha
    // varies along it.
    for (int i = 0; i < gRaceTrack.storedCount; ++i) gRaceTrack.points[i].maxSpeed = 30.0f;
    DrivingLineVertex v[2 * kDrivingLineMaxPoints];
    const int pairs = BuildDrivingLine(40, 1000.0f, 30.0f, v);
    // From 200 before the anchor (1200) to 3300 beyond it.
    ASSERT_EQ(pairs, (4500 - 1000) / 25 + 1);
    EXPECT_FLOAT_EQ(v[0].z, 1000.0f);
    EXPECT_EQ(v[0].colour >> 24, 0u);
    EXPECT_EQ(v[2 * (pairs - 1)].colour >> 24, 0u);
    for (int i = 0; i < pairs; ++i) {
        const DrivingLineVertex& l = v[2 * i];
        const DrivingLineVertex& r = v[2 * i + 1];
        EXPECT_FLOAT_EQ(r.x - l.x, 20.0f);
        EXPECT_FLOAT_EQ((l.x + r.x) * 0.5f, 5.0f) << "centred on the racing line";
        EXPECT_FLOAT_EQ(l.y, 0.5f);
        EXPECT_EQ(l.colour & 0xFFFFFFu, kDrivingLineYellow);
        EXPECT_EQ(l.colour, r.colour);
        EXPECT_FLOAT_EQ(l.u, 0.0f);
        EXPECT_FLOAT_EQ(r.u, 1.0f);
        const float d = l.z - 1200.0f;
        // Alpha is full from the anchor to 3000 beyond it and lower on either side. The first and
        // last pairs are left out because they were already checked to be fully transparent.
        if (i > 0 && i + 1 < pairs && d >= 0.0f && d <= 3000.0f) EXPECT_EQ(l.colour >> 24, 255u) << i;
        if (d < 0.0f && i > 0) EXPECT_LT(l.colour >> 24, 255u) << i;
        if (d > 3000.0f && i + 1 < pairs) EXPECT_LT(l.colour >> 24, 255u) << i;
    }
}

TEST_F(DrivingLine, OnALoopTheStripRunsOverTheStart) {
    ASSERT_TRUE(LoadLine(CirclePoints(400, 10000.0f / (2.0f * 3.14159265f)), true));
    DrivingLineVertex v[2 * kDrivingLineMaxPoints];
    // Point 395 of 400 is five points, or 125, before the start, so the strip has to wrap early.
    const int pairs = BuildDrivingLine(395, gRaceTrack.points[395].distance, 0.0f, v);
    // 200 behind the anchor to 3300 beyond it, 25 apart.
    EXPECT_NEAR(pairs, 3500 / 25 + 1, 1);
    for (int i = 0; i < pairs; ++i) ASSERT_FALSE(std::isnan(v[2 * i].x)) << i;
    // The strip passes point 0 within its first few points.
    bool crossed = false;
    for (int i = 0; i < 20; ++i)
        if (std::fabs(v[2 * i].x) < 1.0f && std::fabs(v[2 * i].z) < 20.0f) crossed = true;
    EXPECT_TRUE(crossed);
}

TEST_F(DrivingLine, AtMost256PointsAreTaken) {
    ASSERT_TRUE(LoadLine(StraightPoints(2000, 5.0f), false));
    DrivingLineVertex v[2 * kDrivingLineMaxPoints];
    // The reach of 3500 at 5 apart would need about 700 points. The cap must cut the far end,
    // since the strip still starts at the car, at 300 * 5 = 1500.
    EXPECT_EQ(BuildDrivingLine(300, 1500.0f, 0.0f, v), kDrivingLineMaxPoints);
    EXPECT_FLOAT_EQ(v[0].z, 1500.0f) << "the points behind the car come first";
}

TEST_F(DrivingLine, TheFallbackLineDrawsWithinItsTwoPoints) {
    ASSERT_TRUE(LoadRaceTrack(kScenario, 1));
    ASSERT_EQ(gRaceTrack.storedCount, 2);
    DrivingLineVertex v[2 * kDrivingLineMaxPoints];
    // Only an upper bound is checked: with two stored points, the builder must not make pairs from
    // points that do not exist.
    const int pairs = BuildDrivingLine(0, 0.0f, 0.0f, v);
    EXPECT_LE(pairs, 2);
}

}  // namespace
