// The player's path hint on the demo town, headless: the route from the player's car to the next
// waypoint along the road network, as the simulation step publishes it for the minimap.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "HeadlessRace.h"
#include "RoadPose.h"
#include "ai/RoadDriver.h"
#include "race/CarRace.h"
#include "race/MissionsCasesData.h"
#include "world/roads/RoadNet.h"
#include "world/roads/Waypoints.h"

namespace {

class PathHint : public testsupport::HeadlessRace {
protected:
    void SetUp() override {
        HeadlessRace::SetUp();
        StartRace(0);
        ASSERT_GT(gRoadNet.segmentCount, 4);
        ASSERT_GE(gWaypointRouteIndex, 0);
        ASSERT_LT(gWaypointRouteIndex, gWaypointRoutes.routeCount);
        ASSERT_NE(gCars[0].raceLine, nullptr);
    }

    // Puts the player's car on segment s at t, facing along the segment (or against it).
    static void PlaceCar(int32_t s, float t, bool alongSegment) {
        AutoStruct& car = gCars[0];
        Vec3 p, side, up, fwd;
        ASSERT_TRUE(roadpose::OnSegment(s, t, alongSegment, p, side, up, fwd));
        car.body.worldPosition = p;
        car.body.worldVelocity = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            car.body.rotation(0, k) = (&side.x)[k];
            car.body.rotation(1, k) = (&up.x)[k];
            car.body.rotation(2, k) = (&fwd.x)[k];
        }
        car.roadPosition.segment = -1;  // located anew
        UpdateRaceLineCursor(&car);
        ASSERT_EQ(car.roadPosition.segment, s);
    }
};

// A route leads from the car's segment, in the direction the car faces, link to link, onto the segment
// of the waypoint the player has to reach next.
TEST_F(PathHint, LeadsAlongTheRoadsFromTheCarToTheNextWaypoint) {
    const WaypointRoute& route = gWaypointRoutes.routes[gWaypointRouteIndex];
    ASSERT_GE(route.pointCount, 3);
    struct Case {
        float startFraction;  // of the segment list
        float t;
        bool alongSegment;
        int32_t waypoint;  // the next one to reach (the one before it counts as reached)
    };
    const Case cases[] = {
        {0.0f, 0.5f, true, 1},
        {0.3f, 0.2f, false, 2},
        {0.6f, 0.7f, true, route.pointCount - 1},
        {0.9f, 0.5f, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.startFraction << " waypoint " << c.waypoint);
        int32_t s = static_cast<int32_t>(c.startFraction * static_cast<float>(gRoadNet.segmentCount - 1));
        while (gRoadNet.segments[s].kind >= 1) s = (s + 1) % gRoadNet.segmentCount;
        PlaceCar(s, c.t, c.alongSegment);
        gCarRace[0].CheckpointIndex = c.waypoint - 1;
        gCarRace[0].NextCheckpointIndex = c.waypoint;
        ComputePlayerPathHint(&gCars[0]);
        const WaypointRecord& target = gWaypointRoutes.points[route.firstPoint + c.waypoint];
        ASSERT_GE(target.segment, 0);
        ASSERT_GT(gPathHintCount, 0);
        const RoadLink& first = gRoadNet.links[gPathHint[0]];
        EXPECT_EQ(first.segment, s);
        // The first link runs the way the car faces (its end node lies ahead), or the route turns back
        // from the node ahead, or the waypoint lies on the car's own segment behind it.
        const RoadSegment& seg = gRoadNet.segments[s];
        const int32_t ahead = c.alongSegment ? seg.endNode : seg.startNode;
        EXPECT_TRUE(first.toNode == ahead || first.fromNode == ahead || target.segment == s)
            << first.fromNode << " -> " << first.toNode << ", ahead " << ahead;
        for (int32_t i = 0; i + 1 < gPathHintCount; ++i)
            EXPECT_EQ(gRoadNet.links[gPathHint[i]].toNode, gRoadNet.links[gPathHint[i + 1]].fromNode) << i;
        EXPECT_EQ(gRoadNet.links[gPathHint[gPathHintCount - 1]].segment, target.segment);
        // The module fields of the car are left as they were.
        EXPECT_EQ(AiRoadModuleOf(gCars[0]).ModuleKind, kAiModuleNone);
        EXPECT_EQ(AiRoadModuleOf(gCars[0]).ModuleActive, 0);
    }
}

// The running game publishes the hint every step for the player, and none without a goal or without
// the car's racing line.
TEST_F(PathHint, RenewedEveryStepAndEmptyWithoutAGoal) {
    for (int i = 0; i < 30; ++i) StepSimulation(kStep);
    EXPECT_GT(gPathHintCount, 0);
    const int32_t saved = gWaypointRouteIndex;
    gWaypointRouteIndex = -1;
    StepSimulation(kStep);
    EXPECT_EQ(gPathHintCount, 0);
    gWaypointRouteIndex = saved;
    StepSimulation(kStep);
    EXPECT_GT(gPathHintCount, 0);
    DynRaceLine* line = gCars[0].raceLine;
    gCars[0].raceLine = nullptr;
    StepSimulation(kStep);
    EXPECT_EQ(gPathHintCount, 0);
    gCars[0].raceLine = line;
}

// Without a waypoint race, the hint leads to the start of the career location the player heads for:
// the first point of that location's route. A location whose route the town lacks gives no hint.
TEST_F(PathHint, LeadsToTheStartOfTheCareerLocationWithoutAWaypointRace) {
    MissionsCasesData* career = gCareer;
    ASSERT_NE(career, nullptr) << "the front end keeps the career";
    const std::vector<StartLocationEntry> savedPlaces = career->locations;
    const int32_t savedSelected = career->selectedLocation;
    const int32_t savedRoute = gWaypointRouteIndex;
    // The location starts on the last route of the town (another one than the race's, where it has one).
    const int32_t route = gWaypointRoutes.routeCount - 1;
    const WaypointRoute& r = gWaypointRoutes.routes[route];
    ASSERT_GT(r.pointCount, 0);
    const WaypointRecord& start = gWaypointRoutes.points[r.firstPoint];
    ASSERT_GE(start.segment, 0);
    StartLocationEntry place;
    place.startPoint = route;
    StartLocationEntry nowhere;
    nowhere.startPoint = gWaypointRoutes.routeCount + 3;
    career->locations = {nowhere, place};

    int32_t s = 0;
    while (gRoadNet.segments[s].kind >= 1 || s == start.segment) s = (s + 1) % gRoadNet.segmentCount;
    PlaceCar(s, 0.5f, true);
    struct Case {
        const char* name;
        int32_t raceRoute;
        int32_t selected;
        int32_t endSegment;  // of the hint's last link; -1 no hint
    };
    gCarRace[0].CheckpointIndex = 0;
    gCarRace[0].NextCheckpointIndex = 1;
    const int32_t raceTarget = savedRoute >= 0 ? gWaypointRoutes.points[gWaypointRoutes.routes[savedRoute].firstPoint + 1].segment : -1;
    ASSERT_NE(raceTarget, start.segment) << "the two goals lie on different roads";
    const Case cases[] = {
        {"the career location", -1, 1, start.segment},
        {"a location without a route", -1, 0, -1},
        {"no location chosen", -1, -1, -1},
        {"the race's next waypoint comes first", savedRoute, 1, raceTarget},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        gWaypointRouteIndex = k.raceRoute;
        career->selectedLocation = k.selected;
        ComputePlayerPathHint(&gCars[0]);
        if (k.endSegment < 0) {
            EXPECT_EQ(gPathHintCount, 0);
            continue;
        }
        ASSERT_GT(gPathHintCount, 0);
        EXPECT_EQ(gRoadNet.links[gPathHint[0]].segment, s);
        EXPECT_EQ(gRoadNet.links[gPathHint[gPathHintCount - 1]].segment, k.endSegment);
        EXPECT_EQ(AiRoadModuleOf(gCars[0]).ModuleActive, 0) << "the module fields are left as they were";
    }

    // The running game publishes it every step.
    gWaypointRouteIndex = -1;
    career->selectedLocation = 1;
    StepSimulation(kStep);
    EXPECT_GT(gPathHintCount, 0);
    career->selectedLocation = -1;
    StepSimulation(kStep);
    EXPECT_EQ(gPathHintCount, 0);

    gWaypointRouteIndex = savedRoute;
    career->selectedLocation = savedSelected;
    career->locations = savedPlaces;
}

}  // namespace
