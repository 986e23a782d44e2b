// Where a position lies along the track line: the step search against a brute-force search over the
// demo circuit, and the edge cases of the search, the road flag and the road profile.
#include <gtest/gtest.h>

#include <cstdlib>

#include "TrackTestUtil.h"
#include "world/TrackPosition.h"
#include "world/roads/RoadNet.h"

using namespace tracktest;

namespace {

// Checks how FindTrackPosition turns a world position into a segment, fraction, distance and
// lateral offset, and how the record passed in steers the lookup. The circuit tests load the demo
// track, place positions on it with OnSegment and compare the answers with BruteForce; the small
// cases load synthetic lines whose results can be worked out by hand. The record is both input and
// output: its old pointIndex and lateral decide where and how the search starts, so tests set them
// before the call. The track is global, so the fixtures free it before and after each test.
struct Nearest {
    int32_t segment;
    float distance;  // along the track
    float gap;       // from the line
};

// The closest point of every segment of the line: an answer that shares nothing with the search.
Nearest BruteForce(const Vec3& pos) {
    Nearest best{-1, 0.0f, INFINITY};
    // Segment e runs from point e to point e + 1, so the last pass reads points[count], one past
    // the segment count.
    for (int32_t e = 0; e < gRaceTrack.count; ++e) {
        const TrackPoint& a = gRaceTrack.points[e];
        const TrackPoint& b = gRaceTrack.points[e + 1];
        const Vec3 ab = b.position - a.position;
        // A segment of zero length gets u = 0, its start point, instead of a division by zero.
        float u = LengthSq(ab) > 0.0f ? Dot(pos - a.position, ab) / LengthSq(ab) : 0.0f;
        u = std::fmin(std::fmax(u, 0.0f), 1.0f);
        const float gap = Length(pos - (a.position + ab * u));
        // The strict comparison keeps the earlier segment on a tie: a position exactly on point 5
        // has the same gap at the end of segment 4 and the start of segment 5, and 4 is returned.
        if (gap < best.gap) best = {e, a.distance + (b.distance - a.distance) * u, gap};
    }
    return best;
}

class DemoCircuit : public ::testing::Test {
protected:
    // The demo files are opened by relative paths, so the working folder must be switched before a
    // test loads anything. If the demo content could not be written, the assertion ends the test
    // here.
    void SetUp() override {
        ASSERT_FALSE(DemoFolder().empty());
        cwd_ = std::make_unique<testsupport::ScopedCwd>(DemoFolder());
        std::snprintf(gScenarioName, sizeof gScenarioName, "DemoTown");
        gScenarioVariant = 1;
        gScenarioGridWidth = gScenarioGridHeight = 6;
        gGameType = 1;
        FreeRaceTrack();
    }
    void TearDown() override {
        FreeRaceTrack();
        FreeTrackObjects();
        gScenarioGridWidth = gScenarioGridHeight = 0;
        cwd_.reset();
    }
    std::unique_ptr<testsupport::ScopedCwd> cwd_;
};

// A position at fraction u of segment e, moved sideways by `side`.
Vec3 OnSegment(int32_t e, float u, float side) {
    const TrackPoint& a = gRaceTrack.points[e];
    const TrackPoint& b = gRaceTrack.points[e + 1];
    // The blend of two unit axes is shorter than one unit on a bend, so it is divided by its
    // length; otherwise the position would lie closer to the line than `side`.
    const Vec3 s = Mat3Column(a.orientation, 0) * (1.0f - u) + Mat3Column(b.orientation, 0) * u;
    return a.position * (1.0f - u) + b.position * u + s * (side / Length(s));
}

// The brute force measures along the chords, the search across each point's own side axis: on a
// bend the two part by up to a fifth of the lateral offset.
void ExpectMatchesBruteForce(const TrackPosition& r, const Vec3& pos, float side, const char* how) {
    const Nearest n = BruteForce(pos);
    const int32_t gap = std::abs(r.pointIndex - n.segment);
    // A neighbouring segment is accepted because the two methods divide a bend differently. On a
    // loop segment 0 and segment count - 1 are neighbours too, which is the third case.
    EXPECT_TRUE(gap == 0 || gap == 1 || gap == gRaceTrack.count - 1)
        << how << ": segment " << r.pointIndex << " against " << n.segment;
    EXPECT_NEAR(r.distance, n.distance, 1.0f + 0.2f * std::fabs(side)) << how << " at segment " << n.segment;
}

// One record is carried through both laps, so each lookup starts from the previous answer, and the
// second lap begins by crossing the start line.
TEST_F(DemoCircuit, ACarDrivingRoundTheCircuitAlwaysFindsItsSegmentAndDistance) {
    ASSERT_TRUE(LoadRaceTrack("DemoTown", 1));
    ASSERT_TRUE(gTrackIsLoop);
    ASSERT_GT(gRaceTrack.count, 100);
    TrackPosition r{};
    // Four offsets against three fractions per segment shift the pairing: u = 0.2 meets -35 on the
    // first segment, 10 on the second, 40 on the third and 0 on the fourth.
    const float sides[] = {-35.0f, 0.0f, 40.0f, 10.0f};
    int step = 0;
    for (int32_t lap = 0; lap < 2; ++lap) {
        for (int32_t e = 0; e < gRaceTrack.count; ++e) {
            for (float u : {0.2f, 0.55f, 0.9f}) {
                const float side = sides[step++ % 4];
                const Vec3 pos = OnSegment(e, u, side);
                FindTrackPosition(r, pos.x, pos.y, pos.z);
                ExpectMatchesBruteForce(r, pos, side, "driving");
                EXPECT_NEAR(r.lateral, side, 0.5f);
                EXPECT_EQ(r.onRoad, 1);
            }
        }
    }
}

TEST_F(DemoCircuit, ACarPlacedAwayFromItsLastPointIsFoundByTheWindowSearch) {
    ASSERT_TRUE(LoadRaceTrack("DemoTown", 1));
    // A fixed seed repeats the same trials on every run with the same library.
    std::srand(7);
    const int32_t n = gRaceTrack.count;
    for (int trial = 0; trial < 300; ++trial) {
        const int32_t e = std::rand() % n;
        const float side = static_cast<float>(std::rand() % 80 - 40);
        const Vec3 pos = OnSegment(e, static_cast<float>(std::rand() % 100) / 100.0f, side);
        TrackPosition r{};
        // The old index lies 20 behind to 19 ahead of the true segment. Adding n before the modulo
        // keeps it from going negative near the start.
        r.pointIndex = (e + std::rand() % 40 - 20 + n) % n;  // where the car was before
        // Any value above 100 makes the lookup use the window search, as the hairpin test below
        // shows.
        r.lateral = 250.0f;                                  // it had left the line
        FindTrackPosition(r, pos.x, pos.y, pos.z);
        ExpectMatchesBruteForce(r, pos, side, "placed");
        EXPECT_LT(std::fabs(r.lateral), 45.0f);
    }
}

TEST_F(DemoCircuit, TheScenarioLoadReadsTheCircuitWithItsLightsAndArrows) {
    RaceInfo race{};
    std::snprintf(race.ScenarioName, sizeof race.ScenarioName, "DemoTown");
    race.ScenarioVariant = 1;
    ASSERT_TRUE(LoadScenario(race, 1));
    EXPECT_TRUE(RaceTrackLoaded());
    EXPECT_EQ(gTrackIsLoop, 1);
    EXPECT_STREQ(gLoadedTrackFile, "Scenarios\\DemoTown\\V1\\Tracks\\DemoTown_01.trk");
    EXPECT_EQ(gRaceTrack.sectionCount, 3);
    EXPECT_GE(gNumTrackObjects, 4) << "an arrow before every corner";
    EXPECT_NEAR(gRaceTrack.length, 6000.0f, 300.0f);
    // Unloading the scenario must also release the track line and its objects, which the next two
    // checks confirm.
    UnloadScenario(false);
    EXPECT_FALSE(RaceTrackLoaded());
    EXPECT_EQ(gNumTrackObjects, 0);
}

TEST_F(DemoCircuit, BothDemoTracksLieOnTheTownRoads) {
    ASSERT_TRUE(LoadRoadNet("Scenarios\\DemoTown\\V1\\Tracks\\Roads.net"));
    for (int track : {1, 2}) {
        FreeRaceTrack();
        ASSERT_TRUE(LoadRaceTrack("DemoTown", track));
        EXPECT_EQ(gTrackIsLoop, track == 1 ? 1 : 0);
        // The bound is inclusive so that the end point of the last segment is checked as well.
        for (int32_t i = 0; i <= gRaceTrack.count; ++i) {
            float t = 0.0f;
            const Vec3 p = gRaceTrack.points[i].position;
            const int32_t seg = gRoadNet.FindNearestSegment(&t, nullptr, 0, p);
            ASSERT_TRUE(gRoadNet.ValidSegment(seg));
            Vec3 c;
            HermitePosition(gRoadNet.segments[seg].curve, t, c);
            // The line rounds the corners where the roads meet, well inside their 60 to each side.
            EXPECT_LT(Length(c - p), 25.0f) << "track " << track << " point " << i;
        }
    }
    // The fixture's TearDown does not clear the road net, so the test does it itself.
    gRoadNet.Clear(0);
}

class TrackPositionCases : public TrackFixture {};

// At z = 500 the position is the end of segment 4 and the start of segment 5; the lookup must
// choose 5 with fraction 0, not 4 with fraction 1.
TEST_F(TrackPositionCases, APositionOnAPointsCrossPlaneStaysInThatSegment) {
    ASSERT_TRUE(LoadLine(StraightPoints(12, 100.0f), false));
    TrackPosition r{};
    r.pointIndex = 4;
    FindTrackPosition(r, 20.0f, 0.0f, 500.0f);
    EXPECT_EQ(r.pointIndex, 5);
    EXPECT_FLOAT_EQ(r.fraction, 0.0f);
    EXPECT_FLOAT_EQ(r.distance, 500.0f);
    EXPECT_FLOAT_EQ(std::fabs(r.lateral), 20.0f);
}

// The end segments are extended, not clamped: z = -50 is half a segment before point 0, and z =
// 1150 gives (1150 - 900) / 100 = 2.5 in segment 9.
TEST_F(TrackPositionCases, BeyondTheEndsOfAnOpenLineTheFractionLeavesZeroToOne) {
    ASSERT_TRUE(LoadLine(StraightPoints(12, 100.0f), false));  // N = 10
    TrackPosition r{};
    r.pointIndex = 3;
    FindTrackPosition(r, 0.0f, 0.0f, -50.0f);
    EXPECT_EQ(r.pointIndex, 0);
    EXPECT_FLOAT_EQ(r.fraction, -0.5f);
    FindTrackPosition(r, 0.0f, 0.0f, 1150.0f);
    EXPECT_EQ(r.pointIndex, 9);
    EXPECT_FLOAT_EQ(r.fraction, 2.5f);
}

// The record's lateral is small here, so stepping alone must lead from segment 39 to segment 0,
// where the distance starts again from zero.
TEST_F(TrackPositionCases, OnALoopTheStartIsCrossedWithoutASearch) {
    ASSERT_TRUE(LoadLine(CirclePoints(40, 600.0f), true));
    TrackPosition r{};
    r.pointIndex = 39;
    Vec3 p = OnSegment(39, 0.5f, 0.0f);
    FindTrackPosition(r, p.x, p.y, p.z);
    EXPECT_EQ(r.pointIndex, 39);
    p = OnSegment(0, 0.3f, 0.0f);
    FindTrackPosition(r, p.x, p.y, p.z);
    EXPECT_EQ(r.pointIndex, 0);
    EXPECT_NEAR(r.distance, 0.3f * gRaceTrack.points[1].distance, 0.5f);
}

TEST_F(TrackPositionCases, TheWindowSearchStartsOnlyAboveALateralOfOneHundred) {
    ASSERT_TRUE(LoadLine(HairpinPoints(), false));
    const float z = 900.0f;  // the outgoing line is at segment 36 there, the way back at 53
    for (const auto& [lateral, searched] : {std::pair{100.0f, false}, std::pair{100.5f, true}}) {
        TrackPosition r{};
        r.pointIndex = 36;
        r.lateral = lateral;
        FindTrackPosition(r, 150.0f, 0.0f, z);
        if (searched) {
            EXPECT_GT(r.pointIndex, 45) << "found on the way back";
            EXPECT_NEAR(r.lateral, 0.0f, 1.0f);
        } else {
            EXPECT_EQ(r.pointIndex, 36) << "stays on the outgoing straight";
            EXPECT_NEAR(std::fabs(r.lateral), 150.0f, 1.0f);
        }
    }
}

TEST_F(TrackPositionCases, RoadFlagEdgesAndHeightDecideOnRoad) {
    std::vector<TrackFilePoint> pts = StraightPoints(12, 100.0f);
    // Clearing the flag of point 6 takes the road away from segment 6, z = 600 to 700, which the
    // last case hits at 650.
    pts[6].roadFlag = 0;
    ASSERT_TRUE(LoadLine(pts, false));
    struct Case {
        float x, y, z;
        uint8_t onRoad;
    };
    // The edges are +-50 with 25 to spare; the road holds from 20 below to 40 above.
    const Case cases[] = {{0, 0, 250, 1},   {74, 0, 250, 1},  {-76, 0, 250, 0}, {0, 39, 250, 1},
                          {0, -21, 250, 0}, {0, 41, 250, 0},  {0, 0, 650, 0}};
    for (const Case& c : cases) {
        TrackPosition r{};
        r.pointIndex = 2;
        FindTrackPosition(r, c.x, c.y, c.z);
        EXPECT_EQ(r.onRoad, c.onRoad) << c.x << " " << c.y << " " << c.z;
        EXPECT_FLOAT_EQ(r.upperEdge, 50.0f);
    }
}

// The three old indices are negative, far too large, and exactly the segment count, the first one
// out of range. Each must still lead to segment 3 for z = 320.
TEST_F(TrackPositionCases, ARecordFromAnotherTrackStartsInsideTheLine) {
    ASSERT_TRUE(LoadLine(StraightPoints(12, 100.0f), false));
    for (int32_t previous : {-5, 1000000, 10}) {
        TrackPosition r{};
        r.pointIndex = previous;
        FindTrackPosition(r, 0.0f, 0.0f, 320.0f);
        EXPECT_EQ(r.pointIndex, 3);
    }
    // Without a track line the record is left alone.
    FreeRaceTrack();
    TrackPosition r{};
    r.pointIndex = 77;
    FindTrackPosition(r, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(r.pointIndex, 77);
}

// Value j of station k is 10k + j, so a result shows which stations and which column it came from.
TEST(RoadProfile, InterpolatesStationsAndMirrorsWhenReversed) {
    RoadSegment seg{};
    for (int k = 0; k < RoadSegment::kStationCount; ++k)
        for (int j = 0; j < 4; ++j) seg.profile[k * RoadSegment::kStationStride + j] = static_cast<float>(10 * k + j);
    float out[4];
    InterpolateRoadSegmentProfile(seg, false, out, 1.0f);
    // Stations 6 and 7 with f = 0.9999.
    EXPECT_NEAR(out[0], 60.0f + 10.0f * 0.9999f, 1e-3f);
    EXPECT_NEAR(out[3], 63.0f + 10.0f * 0.9999f, 1e-3f);
    float back[4];
    // Reversed at 0 is the same place as forward at 1, seen from the other direction: the four
    // values swap order and change sign.
    InterpolateRoadSegmentProfile(seg, true, back, 0.0f);
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(back[k], -out[3 - k]);
    // Halfway along is station 3.5, so column 1 gives 35 + 1 = 36.
    InterpolateRoadSegmentProfile(seg, false, out, 0.5f);
    EXPECT_FLOAT_EQ(out[1], 36.0f);
    // A NaN parameter must fall back to station 0, whose column 2 holds 2.
    InterpolateRoadSegmentProfile(seg, false, out, NAN);
    EXPECT_FLOAT_EQ(out[2], 2.0f);
}

}  // namespace
