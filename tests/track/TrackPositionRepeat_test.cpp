// A record asked for again: the second search of a step at the same place leaves the record as a
// fresh search would, the window search wraps round a short closed line as a long one, and a line
// loaded anew is searched anew.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "TrackTestUtil.h"
#include "world/TrackPosition.h"

using namespace tracktest;

namespace {

class TrackPositionRepeat : public TrackFixture {};

bool SameRecord(const TrackPosition& a, const TrackPosition& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The nearest point of a closed line by brute force, the first of equals in the window's order.
int32_t NearestOnLoop(const Vec3& pos) {
    int32_t best = 0;
    float bestSq = INFINITY;
    for (int32_t i = 0; i < gRaceTrack.count; ++i) {
        const float d = LengthSq(gRaceTrack.points[i].position - pos);
        if (d < bestSq) {
            bestSq = d;
            best = i;
        }
    }
    return best;
}

TEST_F(TrackPositionRepeat, ASecondSearchAtThePlaceOfTheFirstGivesWhatAFreshSearchGives) {
    ASSERT_TRUE(LoadLine(CirclePoints(80, 900.0f), true));
    struct Case {
        int32_t segment;
        float u, side;
    };
    // On the line, beside it, over the start, and far enough aside (above 100) that the next search
    // starts with a window search.
    const Case cases[] = {{10, 0.5f, 0.0f}, {40, 0.2f, 60.0f}, {79, 0.9f, -30.0f}, {0, 0.1f, 20.0f}, {25, 0.5f, 140.0f}};
    for (const Case& c : cases) {
        const TrackPoint& a = gRaceTrack.points[c.segment];
        const TrackPoint& b = gRaceTrack.points[c.segment + 1];
        const Vec3 side = Mat3Column(a.orientation, 0);
        const Vec3 pos = a.position * (1.0f - c.u) + b.position * c.u + side * c.side;
        TrackPosition once{};
        once.pointIndex = (c.segment + 3) % gRaceTrack.count;
        FindTrackPosition(once, pos.x, pos.y, pos.z);
        TrackPosition twice = once, other{};
        // Asked again and again at the same place, with another record searched in between (a car
        // standing still is searched every step).
        for (int again = 0; again < 3; ++again) {
            FindTrackPosition(other, 0.0f, 0.0f, 0.0f);
            TrackPosition before;
            std::memcpy(&before, &twice, sizeof before);
            FindTrackPosition(twice, pos.x, pos.y, pos.z);
            // What a search of the same record finds, done on a copy that the search has never seen.
            TrackPosition copy;
            std::memcpy(&copy, &before, sizeof copy);
            FindTrackPosition(copy, pos.x, pos.y, pos.z);
            EXPECT_TRUE(SameRecord(twice, copy)) << "segment " << c.segment << " side " << c.side << " again " << again;
        }
        EXPECT_EQ(twice.pointIndex, c.segment) << "segment " << c.segment << " side " << c.side;

        // The same record moved on and back is searched again each time.
        const Vec3 moved = pos + Mat3Column(a.orientation, 2) * 40.0f;
        FindTrackPosition(twice, moved.x, moved.y, moved.z);
        EXPECT_NE(twice.distance, once.distance);
        FindTrackPosition(twice, pos.x, pos.y, pos.z);
        EXPECT_FLOAT_EQ(twice.distance, once.distance);
    }
}

TEST_F(TrackPositionRepeat, ARecordLeftFarBesideTheLineIsWindowSearchedWhenAskedAgainAtThatPlace) {
    ASSERT_TRUE(LoadLine(HairpinPoints(), false));
    TrackPosition r{};
    r.pointIndex = 36;
    // The first search walks only: it stays on the outgoing straight, 150 beside it.
    FindTrackPosition(r, 150.0f, 0.0f, 900.0f);
    ASSERT_EQ(r.pointIndex, 36);
    ASSERT_GT(std::fabs(r.lateral), 100.0f);
    // Asked again at the same place, the record is so far aside that the window finds the way back.
    FindTrackPosition(r, 150.0f, 0.0f, 900.0f);
    EXPECT_GT(r.pointIndex, 45);
    EXPECT_NEAR(r.lateral, 0.0f, 1.0f);
}

TEST_F(TrackPositionRepeat, ARecordChangedBetweenTwoSearchesAtOnePlaceIsSearchedAgain) {
    ASSERT_TRUE(LoadLine(StraightPoints(30, 100.0f), false));
    TrackPosition r{};
    r.pointIndex = 2;
    FindTrackPosition(r, 10.0f, 0.0f, 1250.0f);
    EXPECT_EQ(r.pointIndex, 12);
    // Something else wrote the record (a reset placing the car, a copied record).
    r.distance = -1.0f;
    FindTrackPosition(r, 10.0f, 0.0f, 1250.0f);
    EXPECT_FLOAT_EQ(r.distance, 1250.0f);
}

TEST_F(TrackPositionRepeat, ALineLoadedAnewIsSearchedAnew) {
    ASSERT_TRUE(LoadLine(StraightPoints(30, 100.0f), false));
    TrackPosition r{};
    r.pointIndex = 5;
    FindTrackPosition(r, 0.0f, 0.0f, 650.0f);
    EXPECT_FLOAT_EQ(r.distance, 650.0f);
    // The same number of points, farther apart: the same place now lies on another segment.
    FreeRaceTrack();
    ASSERT_TRUE(LoadLine(StraightPoints(30, 200.0f), false));
    ASSERT_FLOAT_EQ(gRaceTrack.points[3].position.z, 600.0f);
    FindTrackPosition(r, 0.0f, 0.0f, 650.0f);
    EXPECT_EQ(r.pointIndex, 3);
    EXPECT_FLOAT_EQ(r.distance, 650.0f);
}

TEST_F(TrackPositionRepeat, TheWindowSearchWrapsRoundShortAndLongClosedLines) {
    // Shorter than the window (every point seen once or twice), about as long, and longer.
    for (const int points : {12, 40, 64, 65, 90, 200}) {
        ASSERT_TRUE(LoadLine(CirclePoints(points, 600.0f), true)) << points;
        const int32_t n = gRaceTrack.count;
        for (int32_t from : {0, 1, n / 2, n - 1}) {
            for (int32_t target : {0, n / 3, n - 1}) {
                // A car far outside the circle beside point `target`: only the window can find it.
                const TrackPoint& p = gRaceTrack.points[target];
                const Vec3 pos = p.position + Mat3Column(p.orientation, 0) * -300.0f;
                TrackPosition r{};
                r.pointIndex = from;
                r.lateral = 500.0f;
                FindTrackPosition(r, pos.x, pos.y, pos.z);
                const int32_t expected = NearestOnLoop(pos);
                const int32_t reach = target - from;
                const int32_t wrapped = ((reach % n) + n) % n;
                const bool inWindow = n <= 64 || wrapped <= 31 || n - wrapped <= 32;
                if (!inWindow) continue;
                const int32_t gap = std::abs(r.pointIndex - expected);
                EXPECT_TRUE(gap <= 1 || gap == n - 1)
                    << points << " points, from " << from << " to " << target << ": " << r.pointIndex;
            }
        }
    }
}

}  // namespace
