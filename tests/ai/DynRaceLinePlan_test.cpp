// What the road-network driver reads of its dynamic racing line, on small hand-built networks: where a
// position lies on the line (ProjectPoint), which line point belongs to a road place (FindPointByKey),
// how fast the car may go (PlanSpeed), and how a waypoint target and an obstacle on the road bend the
// line.
#include "ai/DynRaceLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "physics/PhysicsWorld.h"
#include "world/RoadTestUtil.h"

namespace {

// A straight of `length` along +x, then a right-angled bend to +z and another straight.
struct Road {
    RoadNet net;
    int16_t links[2] = {0, 1};

    explicit Road(float length) {
        RoadNetData d = roadtest::Graph({{0, 0, 0}, {length, 0, 0}, {length, 0, length}}, {{0, 1, length}, {1, 2, length}});
        EXPECT_TRUE(net.Assign(d));
    }
};

DynBuildParams Params(const int16_t* links, int32_t count, Vec3 car, float speed = 0.0f) {
    DynBuildParams p;
    p.links = links;
    p.linkCount = count;
    p.carPosition = car;
    p.carForward = {1, 0, 0};
    p.carVelocity = {speed, 0, 0};
    p.frameTime = 1.0f / 60.0f;
    return p;
}

// The line point nearest a distance along the line.
const DynLinePoint& PointAt(const DynRaceLine& line, float along) {
    int32_t best = 0;
    for (int32_t i = 1; i < line.resultCount; ++i)
        if (std::fabs(line.result[i].lengthQ - along) < std::fabs(line.result[best].lengthQ - along)) best = i;
    return line.result[best];
}

// The registered obstacles the line sees in these tests.
std::vector<IObstacleBase*> gObstacles;

// Stands in for the game's obstacle registry while it lives, and gives the registry back afterwards
// (the later tests of the program race with it).
struct ObstacleList {
    ObstacleList() : saved(gDynObstacleSource) {
        gDynObstacleSource.count = [] { return static_cast<int32_t>(gObstacles.size()); };
        gDynObstacleSource.at = [](int32_t i) { return gObstacles[static_cast<size_t>(i)]; };
    }
    // The game's own source (the obstacle registry's, set at start-up) comes back for the race tests
    // that follow in this program.
    ~ObstacleList() {
        gObstacles.clear();
        gDynObstacleSource = saved;
    }
    DynObstacleSource saved;
};

}  // namespace

// The line starts at the car; positions project onto it with their road place and lateral offset, and
// nothing projects before its start.
TEST(DynRaceLinePlan, ProjectPointFindsTheRoadPlaceAndOffset) {
    Road road(3000.0f);
    DynRaceLine line;
    line.Allocate(&road.net);
    line.lookAhead = 4000.0f;
    line.Build(Params(road.links, 2, {500.0f, 0.0f, 0.0f}));
    ASSERT_GE(line.resultCount, 3);
    EXPECT_NEAR(line.result[0].P.x, 500.0f, 1.0f) << "the line starts at the car";

    struct Case {
        Vec3 position;
        bool found;
        int32_t segment;
        float t;
        float lateral;
    };
    const Case cases[] = {
        {{800, 0, 0}, true, 0, 800.0f / 3000.0f, 0.0f},
        {{1500, 0, 25}, true, 0, 0.5f, 25.0f},
        {{2000, 0, -30}, true, 0, 2000.0f / 3000.0f, -30.0f},
        {{3030, 0, 1000}, true, 1, 1000.0f / 3000.0f, -30.0f},
        {{200, 0, 0}, false, -1, 0.0f, 0.0f},  // behind the car, before the line's start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position.x << "," << c.position.z);
        DynProjection rec;
        rec.position = c.position;
        ASSERT_EQ(line.ProjectPoint(rec), c.found);
        if (!c.found) continue;
        EXPECT_EQ(rec.segment, c.segment);
        EXPECT_NEAR(rec.t, c.t, 0.02f);
        EXPECT_NEAR(rec.lateral, c.lateral, 2.0f);
    }
}

// FindPointByKey: the first line point on a segment beyond a curve parameter, the last on it when none
// lies beyond, -1 for a segment the line does not cover.
TEST(DynRaceLinePlan, FindPointByKeyTable) {
    Road road(2000.0f);
    DynRaceLine line;
    line.Allocate(&road.net);
    line.lookAhead = 4000.0f;
    line.Build(Params(road.links, 2, {100.0f, 0.0f, 0.0f}));
    ASSERT_GE(line.resultCount, 3);
    struct Case {
        int32_t segment;
        float t;
    };
    const Case cases[] = {{0, 0.2f}, {0, 0.6f}, {1, 0.1f}, {1, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.segment << " " << c.t);
        const int32_t i = line.FindPointByKey(c.segment, c.t);
        ASSERT_GE(i, 0);
        const DynLinePoint& p = line.result[i];
        EXPECT_EQ(road.net.links[line.routeLinks[line.pieces[p.piece].link]].segment, c.segment);
        EXPECT_GT(p.curveParam, c.t);
        if (i > 0 && line.result[i - 1].piece == p.piece) EXPECT_LE(line.result[i - 1].curveParam, c.t);
    }
    // Beyond every point of the segment: the last one of it.
    const int32_t last = line.FindPointByKey(0, 0.9999f);
    ASSERT_GE(last, 0);
    EXPECT_NE(line.result[last + 1].piece, line.result[last].piece);
    EXPECT_EQ(line.FindPointByKey(7, 0.5f), -1);
}

// PlanSpeed: free on a straight, braking for the bend when fast, stopping for a stop point, and
// nothing to plan on a line of fewer than three points.
TEST(DynRaceLinePlan, PlanSpeedTable) {
    const float g = gPhysicsGravity;
    struct Case {
        const char* what;
        float carX;     // along the first straight
        float speed;    // m/s
        bool stopNext;  // the second line point is a stop point
        float maxTarget, minBrake;
    };
    const Case cases[] = {
        {"slow, far from the bend", 100.0f, 5.0f, false, 1000.0f, 0.0f},
        {"fast, near the bend", 2500.0f, 30.0f, false, 25.0f, 0.5f},
        {"standing before a stop point", 1000.0f, 0.0f, true, 0.0f, 0.0f},
        {"rolling onto a stop point", 1000.0f, 10.0f, true, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Road road(3000.0f);
        DynRaceLine line;
        line.Allocate(&road.net);
        line.lookAhead = 5000.0f;
        line.Build(Params(road.links, 2, {c.carX, 0.0f, 0.0f}, c.speed));
        ASSERT_GE(line.resultCount, 3);
        if (c.stopNext) line.result[1].stop = 1;
        DynSpeedRequest q;
        q.speed = c.speed;
        q.grip = 1.0f * 0.8f * g;
        q.crest = 1;
        line.PlanSpeed(q);
        EXPECT_LE(q.target, c.maxTarget);
        EXPECT_GE(q.brakeNeed, c.minBrake);
        EXPECT_LE(q.brakeNeed, 1.0f);
        if (c.maxTarget >= 1000.0f) {
            EXPECT_EQ(q.brakeNeed, 0.0f);
            EXPECT_EQ(q.boostAllowed, 1);
        }
        if (c.minBrake > 0.0f) EXPECT_EQ(q.boostAllowed, 0);
    }
    // Far too fast for the bend: full brake, aiming at a bend speed sqrt(|R| a) no lower than at its
    // tightest point. The car starts 70 m before the bend: with the relaxed points on their neighbours'
    // chord the line takes the bend wider, and at 100 m it asks for 0.9 of the brake, not all of it.
    Road road(3000.0f);
    DynRaceLine line;
    line.Allocate(&road.net);
    line.lookAhead = 5000.0f;
    line.Build(Params(road.links, 2, {2300.0f, 0.0f, 0.0f}, 40.0f));
    float tightest = 1e9f;
    for (int32_t i = 1; i < line.resultCount; ++i)
        if (line.result[i].radius != 0.0f) tightest = std::min(tightest, std::fabs(line.result[i].radius));
    DynSpeedRequest q;
    q.speed = 40.0f;
    q.grip = 0.8f * g;
    line.PlanSpeed(q);
    EXPECT_GE(q.target, std::sqrt(tightest * 0.8f * g) - 0.01f);
    EXPECT_LT(q.target, 25.0f);
    EXPECT_FLOAT_EQ(q.brakeNeed, 1.0f);

    DynRaceLine empty;
    DynSpeedRequest none;
    none.speed = 10.0f;
    empty.PlanSpeed(none);
    EXPECT_EQ(none.target, 1.0f);
    EXPECT_EQ(none.brakeNeed, 0.0f);
}

// A waypoint target pulls the line through its box; an obstacle in the middle of the road makes the
// line pass beside it, a trigger across the road stops the car there, one beside the road does not,
// and the car itself is never an obstacle.
TEST(DynRaceLinePlan, TargetsAndObstaclesShapeTheLine) {
    ObstacleList list;
    Road road(4000.0f);
    DynRaceLine line;
    line.Allocate(&road.net);
    line.lookAhead = 5000.0f;

    DynRaceLine::FakeObstacle waypoint;
    waypoint.position = {500.0f, 0.0f, 40.0f};
    DynBuildParams p = Params(road.links, 2, {100.0f, 0.0f, 0.0f});
    p.target = &waypoint;
    line.Build(p);
    ASSERT_GE(line.resultCount, 3);
    const DynLinePoint& at = PointAt(line, 400.0f);
    EXPECT_NEAR(at.offset, 40.0f, 30.0f + line.margin + 1.0f) << "the line passes through the waypoint's box";
    EXPECT_GT(at.offset, 0.0f);

    // A parked car (a fake one will do) in the middle of the road 60 m ahead.
    DynRaceLine::FakeObstacle parked;
    parked.kind = kObstacleCar;
    parked.position = {700.0f, 0.0f, 0.0f};
    parked.boundsMin = {-10, 0, -22};
    parked.boundsMax = {10, 14, 22};
    parked.rotation = Mat3{{0, 0, 1, 0, 1, 0, -1, 0, 0}};  // facing along the road
    DynRaceLine::FakeObstacle self = parked;
    self.position = {100.0f, 0.0f, 0.0f};
    gObstacles = {&parked, &self};
    line.excludedSelf = &self;
    line.Build(Params(road.links, 2, {100.0f, 0.0f, 0.0f}));
    ASSERT_GE(line.resultCount, 3);
    EXPECT_EQ(line.obstacleCount, 1) << "the car itself is no obstacle";
    const DynLinePoint& beside = PointAt(line, 600.0f);
    EXPECT_GT(std::fabs(beside.offset), 10.0f + line.margin - 1.0f) << "the line passes beside the parked car";
    // No point of the line enters the room the parked car takes, also where the line bends round it.
    int32_t held = 0;
    for (int32_t i = 0; i < line.resultCount; ++i) {
        const DynLinePoint& q = line.result[i];
        if (q.exclMin == 0.0f && q.exclMax == 0.0f) continue;
        ++held;
        EXPECT_FALSE(q.offset > q.exclMin + 1e-3f && q.offset < q.exclMax - 1e-3f)
            << i << ": " << q.offset << " in " << q.exclMin << ".." << q.exclMax;
    }
    EXPECT_GT(held, 0) << "points beside the parked car";

    // A trigger across the road: stop points there; the same box beside the road: none.
    for (const float lateral : {0.0f, 300.0f}) {
        SCOPED_TRACE(lateral);
        DynRaceLine::FakeObstacle trigger;
        trigger.kind = kObstacleTrigger;
        trigger.position = {600.0f, 0.0f, lateral};
        trigger.boundsMin = {-80, 0, -20};
        trigger.boundsMax = {80, 40, 20};
        gObstacles = {&trigger};
        line.Build(Params(road.links, 2, {100.0f, 0.0f, 0.0f}));
        bool stops = false;
        for (int32_t i = 0; i < line.resultCount; ++i) stops = stops || line.result[i].stop;
        EXPECT_EQ(stops, lateral == 0.0f);
    }
}
