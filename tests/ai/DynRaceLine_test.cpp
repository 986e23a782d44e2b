// The dynamic racing line on small hand-built road networks: sampled along the route, kept between
// the drivable bounds, turning more gently than the road through a bend, pinned to the middle of a road too narrow for the
// car, and only as long as a short route.
#include "ai/DynRaceLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "world/RoadTestUtil.h"

namespace {

// Two straights meeting at a right-angled corner at (length, 0, 0), the second turning towards +z.
struct Corner {
    RoadNet net;
    int16_t links[2] = {0, 1};

    Corner(float length, float halfWidth) {
        RoadNetData d = roadtest::Graph({{0, 0, 0}, {length, 0, 0}, {length, 0, length}},
                                        {{0, 1, length}, {1, 2, length}});
        for (RoadSegment& s : d.segments)
            for (int k = 0; k < RoadSegment::kStationCount; ++k) {
                s.profile[k * RoadSegment::kStationStride + 0] = -halfWidth;
                s.profile[k * RoadSegment::kStationStride + 3] = halfWidth;
            }
        EXPECT_TRUE(net.Assign(d));
    }
};

// The largest angle (radians) between consecutive pieces of the result line (Q) or of the road (P).
float SharpestTurn(const DynRaceLine& line, bool onLine) {
    float most = 0.0f;
    for (int32_t i = 1; i + 1 < line.resultCount; ++i) {
        const Vec3 a = onLine ? line.result[i].Q - line.result[i - 1].Q : line.result[i].P - line.result[i - 1].P;
        const Vec3 b = onLine ? line.result[i + 1].Q - line.result[i].Q : line.result[i + 1].P - line.result[i].P;
        const float c = Dot(a, b) / std::max(Length(a) * Length(b), 1e-6f);
        most = std::max(most, std::acos(std::clamp(c, -1.0f, 1.0f)));
    }
    return most;
}

DynBuildParams Params(const int16_t* links, int32_t count, Vec3 car) {
    DynBuildParams p;
    p.links = links;
    p.linkCount = count;
    p.carPosition = car;
    p.carForward = {1, 0, 0};
    p.frameTime = 1.0f / 60.0f;
    return p;
}

// The line over the corner, looking 500 m ahead, for a car at `car` facing along the first straight.
void BuildOverCorner(DynRaceLine& line, Corner& road, Vec3 car) {
    line.Allocate(&road.net);
    line.lookAhead = 5000.0f;
    line.Build(Params(road.links, 2, car));
}

TEST(DynRaceLine, StaysWithinTheRoadAndTurnsGentlerThanTheRoad) {
    struct Case {
        float halfWidth;  // dm
        bool cutsCorner;  // else pinned to the middle (the road is narrower than the car's margins)
    };
    const Case cases[] = {{60.0f, true}, {200.0f, true}, {8.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.halfWidth);
        Corner road(3000.0f, c.halfWidth);
        DynRaceLine line;
        BuildOverCorner(line, road, {1000.0f, 0.0f, 0.0f});
        ASSERT_GE(line.resultCount, 3);
        const float limit = std::max(0.0f, c.halfWidth - line.margin);
        float insideAtCorner = -1e9f;
        for (int32_t i = 0; i < line.resultCount; ++i) {
            const DynLinePoint& p = line.result[i];
            EXPECT_LE(std::fabs(p.offset), limit + 1e-3f) << i;
            if (i > 0) EXPECT_GT(p.lengthQ, line.result[i - 1].lengthQ) << i;
            const Vec3 corner{3000.0f, 0.0f, 0.0f};
            if (Length(p.P - corner) < 800.0f) insideAtCorner = std::max(insideAtCorner, p.offset);
        }
        // The first point lies behind the car, on its forward line, in the middle of the road.
        EXPECT_LE(line.result[0].P.x, 1000.0f);
        EXPECT_NEAR(line.result[0].offset, 0.0f, 1e-3f);
        // The relaxed line turns more gently than the road's middle: its sharpest turn from one piece
        // to the next is below the road's.
        const float lineTurn = SharpestTurn(line, true), roadTurn = SharpestTurn(line, false);
        if (c.cutsCorner) {
            EXPECT_LT(lineTurn, roadTurn - 0.05f);
        } else {
            EXPECT_NEAR(insideAtCorner, 0.0f, 1e-3f);
            EXPECT_NEAR(lineTurn, roadTurn, 1e-3f);
        }
    }
}

// A point is flagged where the bounds held it back: the first point when the car stands beside the
// road, a point of the finest row when its neighbours' chord would have taken it off the road.
TEST(DynRaceLine, FlagsThePointsTheBoundsHeldBack) {
    struct Case {
        const char* what;
        float halfWidth;          // dm
        float carAlong, carAcross;  // dm; the corner is 3000 along
        bool firstFlagged;
        bool interiorFlagged;     // the finest row needs more room than the road gives
    };
    const Case cases[] = {
        {"on a wide road", 200.0f, 1000.0f, 0.0f, false, false},
        {"beside a wide road", 200.0f, 1000.0f, 400.0f, true, false},
        {"before the corner of a road narrower than the car", 8.0f, 2800.0f, 0.0f, false, true},
        {"beside a narrow road", 8.0f, 2800.0f, -300.0f, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Corner road(3000.0f, c.halfWidth);
        DynRaceLine line;
        BuildOverCorner(line, road, {c.carAlong, 0.0f, c.carAcross});
        ASSERT_GE(line.resultCount, 3);
        EXPECT_EQ(line.result[0].clamped != 0, c.firstFlagged);
        int32_t flagged = 0;
        const DynLinePoint* row = line.rows[0];
        for (int32_t i = line.rowStart[0] + 1; i + 1 < line.rowCount[0]; ++i) {
            const DynLinePoint& p = row[i];
            const bool atBound = std::fabs(p.offset - p.workMin) < 1e-3f || std::fabs(p.offset - p.workMax) < 1e-3f;
            if (p.clamped) {
                ++flagged;
                EXPECT_TRUE(atBound) << i;
            } else if (!atBound) {
                // Free of its bounds, a point lies on its neighbours' chord (up to their own last move).
                const Vec3 a = row[i - 1].Q, b = row[i + 1].Q;
                const float across = (b.x - a.x) * (p.Q.z - a.z) - (b.z - a.z) * (p.Q.x - a.x);
                EXPECT_LT(std::fabs(across) / Length(b - a), 1.0f) << i;
            }
        }
        EXPECT_EQ(flagged > 0, c.interiorFlagged);
    }
}

TEST(DynRaceLine, AShortRouteGivesALineOnlyAsLongAsTheRoute) {
    Corner road(500.0f, 60.0f);
    DynRaceLine line;
    line.Allocate(&road.net);
    line.Build(Params(road.links, 2, {0.0f, 0.0f, 0.0f}));
    ASSERT_GE(line.resultCount, 2);
    EXPECT_NEAR(line.result[line.resultCount - 1].lengthP, 1000.0f, 20.0f);

    // No route, or a route of unknown links, gives no line.
    line.Build(Params(road.links, 0, {0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(line.resultCount, 0);
    const int16_t bad[2] = {7, -3};
    line.Build(Params(bad, 2, {0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(line.resultCount, 0);
}

TEST(DynRaceLine, RelaxationEndsWithinItsIterationLimit) {
    Corner road(3000.0f, 60.0f);
    DynRaceLine line;
    BuildOverCorner(line, road, {0.0f, 0.0f, 0.0f});
    ASSERT_GE(line.rowCount[3], 3);
    // A tolerance no change can meet runs to the limit and stops there.
    EXPECT_EQ(line.Relax(3, -1.0f), DynRaceLine::kMaxRelaxIterations);
    EXPECT_GE(line.Relax(3, 1e9f), 6);
}

}  // namespace
