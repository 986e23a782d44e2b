// The demo writer's town, read back by the game's own loaders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "TestSupport.h"
#include "world/roads/Rails.h"
#include "world/roads/RoadNet.h"
#include "world/roads/RouteSearch.h"
#include "world/roads/Waypoints.h"
#include "world/scenario/LoadedScenario.h"

TEST(DemoRoads, TownLoadsWithRoutesWaypointsAndRail) {
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::WriteDemoContent(dir.path()));
    testsupport::ScopedCwd cwd(dir.path());

    ASSERT_TRUE(LoadRoadNet("Scenarios\\DemoTown\\V1\\Tracks\\Roads.net"));
    const RoadNet& net = gRoadNet;
    ASSERT_GE(net.nodeCount, 4);
    // A crossing (four roads meet), a T-junction (three) and a dead end (one).
    std::multiset<int> degrees;
    for (int n = 0; n < net.nodeCount; ++n) degrees.insert(net.nodes[n].linkCount);
    EXPECT_GE(degrees.count(4), 1u);
    EXPECT_GE(degrees.count(3), 1u);
    EXPECT_GE(degrees.count(1), 1u);
    // Every road can be driven both ways, so every node of the roads reaches every other (the railway
    // and the flight path are pieces of their own that carry no road).
    auto onRoad = [&](int n) {
        for (int k = 0; k < net.nodes[n].linkCount; ++k)
            if (net.segments[net.links[net.nodes[n].firstLink + k].segment].kind == 0) return true;
        return false;
    };
    int16_t nodes[kMaxRouteNodes], links[kMaxRouteLinks];
    for (int a = 0; a < net.nodeCount; ++a)
        for (int b = 0; b < net.nodeCount; ++b)
            if (onRoad(a) && onRoad(b)) EXPECT_GT(net.FindRoute(a, b, nodes, links), 0) << a << "->" << b;

    ASSERT_TRUE(LoadWaypointRoutes("Scenarios\\DemoTown\\V1\\DemoTown.wyp"));
    // The town round, the missions' checkpoint run, three start locations and the fountain's collectable.
    ASSERT_EQ(gWaypointRoutes.routeCount, 6);
    for (int r = 0; r < gWaypointRoutes.routeCount; ++r) {
        ASSERT_TRUE(SelectWaypointRoute(r, 0));
        EXPECT_GE(gWaypointCount, 2);
        for (int i = 0; i < gWaypointCount; ++i) {
            const WaypointRecord& p = gWaypointRoutes.points[gWaypointRoutes.routes[r].firstPoint + i];
            ASSERT_TRUE(net.ValidSegment(p.segment)) << r << "/" << i;
            Vec3 c;
            HermitePosition(net.segments[p.segment].curve, p.t, c);
            EXPECT_LT(Length(c - p.pos), 60.0f) << "waypoint " << r << "/" << i << " lies on its road";
            // A car put on a point (the record's columns are its side, up and forward axes) faces the next.
            if (i + 1 < gWaypointCount) {
                const WaypointRecord& q = gWaypointRoutes.points[gWaypointRoutes.routes[r].firstPoint + i + 1];
                const Vec3 forward{p.orient[2], p.orient[5], p.orient[8]};
                EXPECT_GT(Dot(forward, q.pos - p.pos), 0.5f * Length(q.pos - p.pos)) << "waypoint " << r << "/" << i << " faces along";
            }
        }
    }
    ASSERT_TRUE(SelectWaypointRoute(0, 0));

    std::strcpy(gScenarioName, "DemoTown");
    gScenarioVariant = 1;
    LoadRailLists(gScenarioName);
    ASSERT_EQ(gRailCount, 2);
    // The railway is open and crosses a road: one of its points lies on a road's centre line.
    const Rail* railway = FindRail("Scenarios\\DemoTown\\V1\\Tracks\\Railway.rail");
    ASSERT_NE(railway, nullptr);
    EXPECT_EQ(railway->closed, 0);
    bool crosses = false;
    for (int i = 0; i < railway->linkCount && !crosses; ++i)
        for (int k = 0; k <= 100 && !crosses; ++k) {
            Vec3 p;
            HermitePosition(railway->segments[i].curve, k / 100.0f, p);
            for (int s = 0; s < net.segmentCount && !crosses; ++s) {
                if (net.segments[s].kind != 0) continue;
                for (int j = 0; j <= 100 && !crosses; ++j) {
                    Vec3 q;
                    HermitePosition(net.segments[s].curve, j / 100.0f, q);
                    crosses = std::abs(p.x - q.x) < 10.0f && std::abs(p.z - q.z) < 10.0f;
                }
            }
        }
    EXPECT_TRUE(crosses);
    // The helicopter's flight path is a closed loop.
    const Rail* rail = FindRail("Scenarios\\DemoTown\\V1\\Tracks\\Flight.rail");
    ASSERT_NE(rail, nullptr);
    EXPECT_EQ(rail->closed, 1);
    // Driving round the loop in 10-unit steps comes back past the start.
    float u = 0.0f;
    Vec3 prev, cur = {0, 0, 0};
    HermitePosition(rail->segments[0].curve, 0.0f, prev);
    const Vec3 start = prev;
    bool wrapped = false;
    for (int step = 0; step < 10000 && !wrapped; ++step) {
        const float next = AdvanceOnRail(rail, u, 10.0f);
        wrapped = next < u;
        u = next;
        const int i = static_cast<int>(u);
        HermitePosition(rail->segments[i].curve, u - i, cur);
        EXPECT_NEAR(Length(cur - prev), 10.0f, 0.01f);
        prev = cur;
    }
    EXPECT_TRUE(wrapped);
    EXPECT_LT(Length(cur - start), 10.01f);

    FreeRails();
    FreeSelectedWaypoints();
    FreeWaypointArrays();
    gRoadNet.Clear(0);
}
