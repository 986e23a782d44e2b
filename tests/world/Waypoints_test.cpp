/*
 * Tests the reading of waypoint route files and the selection of one route from them. Each test
 * encodes routes and points to bytes, writes them to a temporary directory and loads them into the
 * global gWaypointRoutes; selecting a route then fills gWaypoints and its count and indices.
 * Points are placed on a small road network held in gRoadNet, so the network must be assigned
 * before a load. All of this state is global, and the fixture empties it after each test.
 */
#include "world/roads/Waypoints.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "RoadTestUtil.h"
#include "TestSupport.h"

using roadtest::Graph;

namespace {

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Zeroing first pads a short name with zero bytes. A name as long as the field would be left
// without a terminator.
WaypointFileRoute Route(const char* name, int first, int count) {
    WaypointFileRoute r;
    std::memset(&r, 0, sizeof r);
    std::strncpy(r.name, name, sizeof r.name);
    r.firstPoint = static_cast<int16_t>(first);
    r.pointCount = static_cast<int16_t>(count);
    return r;
}

// The nine orient values all differ, so a transposed matrix can't pass for the original one.
// pos[1] stays 0.
WaypointFilePoint Point(float x, float z, int16_t model, int16_t segment, float t) {
    WaypointFilePoint p;
    std::memset(&p, 0, sizeof p);
    p.value1 = model;
    p.value2 = 42;
    p.pos[0] = x;
    p.pos[2] = z;
    for (int i = 0; i < 9; ++i) p.orient[i] = float(i + 1);
    p.segment = segment;
    p.t = t;
    return p;
}

class WaypointFiles : public ::testing::Test {
protected:
    // The edge order gives the segment numbers: 0 is the road at z = 0, 1 the one at z = 500. Both
    // are 1000 long, so a place's t is its x / 1000.
    void SetUp() override {
        // Two roads: along x at z = 0 and along x at z = 500.
        ASSERT_TRUE(gRoadNet.Assign(Graph({{0, 0, 0}, {1000, 0, 0}, {0, 0, 500}, {1000, 0, 500}}, {{0, 1, 1}, {2, 3, 1}})));
    }
    void TearDown() override {
        FreeSelectedWaypoints();
        FreeWaypointArrays();
        gRoadNet.Clear(0);
    }
    // Returns the loader's own result, so tests can expect failure too. The relative name works
    // because cwd points into dir.
    bool Load(int32_t version, const std::vector<WaypointFileRoute>& routes, const std::vector<WaypointFilePoint>& points) {
        std::vector<uint8_t> f;
        EncodeWaypointFile(version, routes, points, f);
        testsupport::WriteFile(dir.file("t.wyp"), Bytes(f));
        return LoadWaypointRoutes("t.wyp");
    }
    // Must be declared before cwd, which is built from its path and destroyed ahead of it.
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd{dir.path()};
    // The first point's stored place (segment 1, t 0.5) contradicts its position, which lies
    // nearest segment 0 at t 0.1, so a test can tell which source was used.
    std::vector<WaypointFilePoint> points = {Point(100, 10, 7, 1, 0.5f), Point(200, 480, 9000, 77, 0.25f),
                                             Point(300, 0, -1, -1, 0.0f)};
};

}  // namespace

TEST_F(WaypointFiles, VersionsDecideWhereRoadPlacesComeFrom) {
    ASSERT_TRUE(Load(kWaypointVersionMax, {Route("a", 0, 3)}, points));
    EXPECT_EQ(gWaypointRoutes.points[0].segment, 1);  // stored
    EXPECT_FLOAT_EQ(gWaypointRoutes.points[0].t, 0.5f);
    EXPECT_EQ(gWaypointRoutes.points[1].segment, -1);  // stored 77: no such segment
    EXPECT_EQ(gWaypointRoutes.points[2].segment, -1);

    // In this version the stored places are ignored: x = 100 gives t 0.1 on segment 0, and (200,
    // 480) is 20 from segment 1, giving t 0.2.
    ASSERT_TRUE(Load(kWaypointVersionNoRoad, {Route("a", 0, 3)}, points));
    EXPECT_EQ(gWaypointRoutes.points[0].segment, 0);  // found on the network
    EXPECT_NEAR(gWaypointRoutes.points[0].t, 0.1f, 1e-4f);
    EXPECT_EQ(gWaypointRoutes.points[1].segment, 1);
    EXPECT_NEAR(gWaypointRoutes.points[1].t, 0.2f, 1e-4f);

    gRoadNet.Clear(0);  // nothing to find the places on
    ASSERT_TRUE(Load(kWaypointVersionNoRoad, {Route("a", 0, 3)}, points));
    EXPECT_EQ(gWaypointRoutes.points[0].segment, -1);

    // A refused version also drops the route that the load before it had left.
    EXPECT_FALSE(Load(0x00010002, {Route("a", 0, 3)}, points));
    EXPECT_EQ(gWaypointRoutes.routeCount, 0);
    EXPECT_EQ(gWaypointRoutes.routes, nullptr);
    EXPECT_FALSE(LoadWaypointRoutes("none.wyp"));
}

TEST_F(WaypointFiles, SelectionExpandsOneRoute) {
    ASSERT_TRUE(Load(kWaypointVersionMax, {Route("first", 0, 2), Route("single", 2, 1)}, points));
    EXPECT_STREQ(gWaypointRoutes.routes[1].name, "single");

    ASSERT_TRUE(SelectWaypointRoute(0, 0));
    ASSERT_EQ(gWaypointCount, 2);
    EXPECT_EQ(gWaypointRouteIndex, 0);
    EXPECT_EQ(gWaypointNextIndex, 1);
    const RouteWaypoint& w = gWaypoints[0];
    EXPECT_EQ(w.model, 7);
    EXPECT_EQ(w.value2, 42);
    EXPECT_EQ(w.value3, -1);
    EXPECT_EQ(w.markerModel, -1);
    EXPECT_EQ(w.marked, 0);
    EXPECT_EQ(w.hasNext, 1);
    EXPECT_FLOAT_EQ(w.nextPos.x, 200.0f);
    EXPECT_EQ(w.display, 0.0f);
    EXPECT_EQ(w.timer, -1.0f);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(w.orient[i], float(i + 1));  // file order again
    // Index 1 (row 0, column 1) swaps with index 3, whose file value is 4.
    EXPECT_EQ(gWaypointRoutes.points[0].orient[1], 4.0f);              // stored transposed
    EXPECT_EQ(gWaypoints[1].model, -1);  // 9000 names no model slot
    EXPECT_EQ(gWaypoints[1].hasNext, 0);

    // A non-zero second argument gives model -1 and value3 0, where 0 gave 7 and -1.
    ASSERT_TRUE(SelectWaypointRoute(0, 5));
    EXPECT_EQ(gWaypoints[0].model, -1);
    EXPECT_EQ(gWaypoints[0].value3, 0);

    // A stale value, so that the reset to 1 by the next selection shows.
    gWaypointNextIndex = 3;
    ASSERT_TRUE(SelectWaypointRoute(1, 0));
    ASSERT_EQ(gWaypointCount, 1);
    EXPECT_EQ(gWaypoints[0].hasNext, 0);
    EXPECT_EQ(gWaypoints[0].nextPos.x, 0.0f);
    EXPECT_EQ(gWaypointNextIndex, 1);

    // Index 2 is one past the last route. The selection is emptied, yet the requested index is
    // still recorded.
    EXPECT_FALSE(SelectWaypointRoute(2, 0));
    EXPECT_EQ(gWaypoints, nullptr);
    EXPECT_EQ(gWaypointCount, 0);
    EXPECT_EQ(gWaypointRouteIndex, 2);
    EXPECT_FALSE(SelectWaypointRoute(-1, 0));
}

TEST_F(WaypointFiles, RoutesAreKeptInsideThePointArray) {
    // Fills the whole name field, leaving no terminator.
    WaypointFileRoute longName = Route("", 0, 1);
    std::memset(longName.name, 'x', sizeof longName.name);
    ASSERT_TRUE(Load(kWaypointVersionMax,
                     {Route("tail", 1, 9), Route("outside", 7, 2), Route("negative", -3, 2), Route("empty", 0, 0),
                      Route("negcount", 0, -4), longName},
                     points));
    // Nine points from index 1 of three are cut to the two that exist, 1 and 2.
    EXPECT_EQ(gWaypointRoutes.routes[0].firstPoint, 1);
    EXPECT_EQ(gWaypointRoutes.routes[0].pointCount, 2);
    for (int r = 1; r <= 4; ++r) {
        EXPECT_EQ(gWaypointRoutes.routes[r].pointCount, 0) << r;
        EXPECT_FALSE(SelectWaypointRoute(r, 0)) << r;
        EXPECT_EQ(gWaypointCount, 0);
    }
    // The last byte is given up for the terminator.
    EXPECT_EQ(std::strlen(gWaypointRoutes.routes[5].name), 31u);
    ASSERT_TRUE(SelectWaypointRoute(0, 0));
    EXPECT_EQ(gWaypointCount, 2);
    EXPECT_FLOAT_EQ(gWaypoints[1].pos.x, 300.0f);
}

TEST_F(WaypointFiles, CountsMustFitTheFile) {
    std::vector<uint8_t> good;
    EncodeWaypointFile(kWaypointVersionMax, {Route("a", 0, 3)}, points, good);
    // Each entry spoils one thing: a byte of the magic, the route count at offset 8, the point
    // count at 12, or the length. The huge count would overflow 32 bits once multiplied by the
    // point size.
    const std::vector<std::pair<const char*, std::function<void(std::vector<uint8_t>&)>>> bad = {
        {"magic", [](std::vector<uint8_t>& f) { f[3] = 'X'; }},
        {"negative routes", [](std::vector<uint8_t>& f) { int32_t v = -1; std::memcpy(&f[8], &v, 4); }},
        {"negative points", [](std::vector<uint8_t>& f) { int32_t v = -1; std::memcpy(&f[12], &v, 4); }},
        {"huge points", [](std::vector<uint8_t>& f) { int32_t v = 0x7FFFFFFF; std::memcpy(&f[12], &v, 4); }},
        {"short", [](std::vector<uint8_t>& f) { f.resize(f.size() - 1); }},
        {"header only", [](std::vector<uint8_t>& f) { f.resize(20); }},
    };
    for (const auto& [what, spoil] : bad) {
        // Works on a fresh copy, so damage doesn't add up from case to case.
        std::vector<uint8_t> f = good;
        spoil(f);
        testsupport::WriteFile(dir.file("t.wyp"), Bytes(f));
        EXPECT_FALSE(LoadWaypointRoutes("t.wyp")) << what;
        EXPECT_EQ(gWaypointRoutes.points, nullptr) << what;
        EXPECT_EQ(gWaypointRoutes.pointCount, 0) << what;
    }
    // No routes and no points is a valid, empty file.
    EXPECT_TRUE(Load(kWaypointVersionMax, {}, {}));
    EXPECT_FALSE(SelectWaypointRoute(0, 0));
}
