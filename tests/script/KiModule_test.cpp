// A level script selects a car's AI module (SetKiModule): cruising, hunting a car, driving a waypoint
// route with or without cruising on, the strength and speed settings, and the modules that cannot drive
// and leave the car idle.
#include <gtest/gtest.h>

#include <string>

#include "ScriptTestSupport.h"
#include "ai/RoadDriver.h"
#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "race/CarRace.h"
#include "world/roads/Waypoints.h"

using namespace scripttest;

namespace {

// Each test runs a line of Lua in the level script's state and then checks what it left on the C++
// side: the car in gCars, the road module that AiRoadModuleOf gives for it, or the number an
// expression yields. The fixture sets up a field of three cars with car 0 as the player's, and
// empties the shared globals again afterwards. Tests hold on to the module reference across script
// calls, so one reference shows each later change. kIdle is the aiMode expected of a car whose
// module cannot drive.
constexpr int32_t kIdle = 7;

class KiModule : public ::testing::Test {
protected:
    void SetUp() override {
        gNumCars = 3;
        gPlayerCar = 0;
        gRaceInfo = RaceInfo{};
        gRaceInfo.NumCars = 3;
        // PerfFactor starts at 0.8, which no strength check expects, so the 0.4 and 0.9 tested
        // later can only come from the script.
        for (int32_t i = 0; i < 3; ++i) gCars[i].body.carFlags = 0, gCars[i].aiMode = 0, gCars[i].PerfFactor = 0.8f;
        ResetAiRoadModules();
        FreshLevelScript();
        // Only a borrowed copy of the pointer: it is read after FreshLevelScript has set the state
        // up, and it ends with the Clear in TearDown.
        L = gLevelScript.L;
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override {
        gLevelScript.Clear(false);
        ResetAiRoadModules();
        for (int32_t i = 0; i < 3; ++i) gCars[i].body.carFlags = 0, gCars[i].aiMode = 0;
        gNumCars = 0;
        gRaceInfo = RaceInfo{};
    }
    lua_State* L = nullptr;
};

TEST_F(KiModule, CruisingAndHuntSelectTheModule) {
    // Both flags and the idle mode are set beforehand; without them the zeros checked below would
    // prove nothing.
    gCars[1].body.carFlags = kCarFlagFinished | kCarFlagOutOfRace;
    gCars[1].aiMode = kIdle;
    ASSERT_TRUE(RunLua(L, "Cars[1]:SetKiModule('cruising')"));  // the mode ignores case
    const AiRoadModule& m = AiRoadModuleOf(gCars[1]);
    EXPECT_TRUE(m.ModuleActive);
    EXPECT_EQ(m.ModuleKind, kAiModuleCruising);
    EXPECT_EQ(gCars[1].aiMode, 0);
    EXPECT_EQ(gCars[1].body.carFlags & (kCarFlagFinished | kCarFlagOutOfRace), 0) << "finish and hard stop cleared";
    for (int16_t r : m.RecentSegments) EXPECT_EQ(r, -1);

    ASSERT_TRUE(RunLua(L, "Cars[2]:SetKiModule('Hunt', 0)"));
    const AiRoadModule& h = AiRoadModuleOf(gCars[2]);
    EXPECT_EQ(h.ModuleKind, kAiModuleHunt);
    EXPECT_EQ(h.ModuleTarget, 0);
    EXPECT_FLOAT_EQ(h.HuntDistance, 10.0f);
    ASSERT_TRUE(RunLua(L, "Cars[2]:SetKiModule('Hunt', 1, 25)"));
    // h still refers to car 2's module, so the second call is seen to replace target 0 with 1 and
    // the default distance of 10 with 25.
    EXPECT_EQ(h.ModuleTarget, 1);
    EXPECT_FLOAT_EQ(h.HuntDistance, 25.0f);
}

TEST_F(KiModule, ModulesThatCannotDriveLeaveTheCarIdle) {
    struct Case {
        const char* code;
    };
    const Case cases[] = {
        {"Cars[1]:SetKiModule('Hunt', 1)"},   // itself
        {"Cars[1]:SetKiModule('Hunt', 9)"},   // no such car
        {"Cars[1]:SetKiModule('Hunt')"},      // no target
        {"Cars[1]:SetKiModule('Waypoint')"},  // no waypoint route
        {"Cars[1]:SetKiModule('Idle')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The row before left the car idle, so without this reset a call that did nothing would
        // pass.
        gCars[1].aiMode = 0;
        // A target that cannot be used is no script error: the call succeeds and the car goes
        // idle.
        ASSERT_TRUE(RunLua(L, c.code));
        EXPECT_EQ(gCars[1].aiMode, kIdle);
        EXPECT_FALSE(AiRoadModuleOf(gCars[1]).ModuleActive);
    }
}

TEST_F(KiModule, WaypointModuleAimsAtTheRouteStart) {
    WaypointRoute routes[1] = {};
    routes[0].firstPoint = 0;
    routes[0].pointCount = 3;
    WaypointRecord points[3] = {};
    for (int32_t i = 0; i < 3; ++i) points[i].segment = -1;
    const WaypointRouteTable saved = gWaypointRoutes;
    // The global table now points into arrays on this test's stack, so the saved table has to be
    // put back before they go out of scope.
    gWaypointRoutes.routes = routes;
    gWaypointRoutes.routeCount = 1;
    gWaypointRoutes.points = points;
    gWaypointRoutes.pointCount = 3;
    AiRoadModule& m = AiRoadModuleOf(gCars[1]);
    m.WaypointRouteIndex = 0;
    ASSERT_TRUE(RunLua(L, "Cars[1]:SetKiModule('Cruising')"));
    ASSERT_TRUE(RunLua(L, "Cars[1]:SetKiModule('WaypointCruise')"));
    EXPECT_EQ(m.ModuleKind, kAiModuleWaypoint);
    EXPECT_TRUE(m.WaypointCruise);
    EXPECT_TRUE(m.NoUTurn) << "right after cruising: no U-turn";
    EXPECT_EQ(m.ModuleTarget, 0);
    EXPECT_FALSE(m.LastWaypoint);
    ASSERT_TRUE(RunLua(L, "Cars[1]:SetKiModule('Waypoint', 4)"));
    EXPECT_FALSE(m.WaypointCruise);
    EXPECT_FALSE(m.NoUTurn);
    EXPECT_FLOAT_EQ(m.WaypointStopTime, 4.0f);
    EXPECT_TRUE(m.LastWaypoint) << "a stop time stops the car at every waypoint";
    // This changes a setting and not the module. Going from 4 to 0 also takes back LastWaypoint,
    // which the stop time had switched on.
    ASSERT_TRUE(RunLua(L, "Cars[1]:SetKiModule('WaypointStopTime', 0)"));
    EXPECT_FLOAT_EQ(m.WaypointStopTime, 0.0f);
    EXPECT_FALSE(m.LastWaypoint);
    gWaypointRoutes = saved;
}

// WaypointsNum counts the points of the route the car drives now (its road driver's route), not the
// route its grid entry started it on; a car without a route, or outside the field, has none.
TEST_F(KiModule, WaypointsNumCountsTheRouteTheCarDrives) {
    WaypointRoute routes[2] = {};
    routes[0].pointCount = 3;
    routes[1].firstPoint = 3;
    routes[1].pointCount = 5;
    const WaypointRouteTable saved = gWaypointRoutes;
    gWaypointRoutes.routes = routes;
    gWaypointRoutes.routeCount = 2;
    // The grid names route 0 with 3 points while the first row drives route 1, so an answer of 3
    // instead of 5 would betray the wrong source.
    gRaceInfo.Grid[1].RouteIndex = 0;
    // With two routes, -1 and 2 lie just outside the valid indices 0 and 1. The last row asks for
    // car 3 in a field of cars 0 to 2.
    const struct {
        int32_t driven;  // the road driver's route of car 1
        const char* call;
        double count;
    } rows[] = {
        {1, "RaceInfos:WaypointsNum(1)", 5},
        {0, "RaceInfos:WaypointsNum(1)", 3},
        {-1, "RaceInfos:WaypointsNum(1)", 0},
        {2, "RaceInfos:WaypointsNum(1)", 0},
        {1, "RaceInfos:WaypointsNum(3)", 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.call + std::string(" with route ") + std::to_string(r.driven));
        AiRoadModuleOf(gCars[1]).WaypointRouteIndex = r.driven;
        EXPECT_EQ(Number(L, r.call), r.count);
    }
    gWaypointRoutes = saved;
}

TEST_F(KiModule, StrengthSpeedAndBypassSettings) {
    ASSERT_TRUE(RunLua(L, "Cars[1]:SetKiModule('GegPerf', 10)"));
    EXPECT_FLOAT_EQ(gCars[1].PerfFactor, 0.4f);
    // 90 becomes a plain 0.9, whereas the 10 above gave 0.4 and not 0.1: low strengths are held
    // up.
    ASSERT_TRUE(RunLua(L, "Cars[1]:SetKiModule('GegPerf', 90)"));
    EXPECT_FLOAT_EQ(gCars[1].PerfFactor, 0.9f);
    // The driver's own limit: the engine keeps the race's (none here) and pulls on at that speed.
    gCars[1].speedLimit = 0.0f;
    // The script's number is divided by 3.6, as from km/h to m/s: 72 gives 20. The 5000 below
    // would give about 1389 and is held at 1000, where a call without a number ends too.
    ASSERT_TRUE(RunLua(L, "Cars[1]:SetKiModule('MaxSpeed', 72)"));
    EXPECT_NEAR(AiRoadModuleOf(gCars[1]).ModuleMaxSpeed, 20.0f, 1e-3f);
    EXPECT_EQ(gCars[1].speedLimit, 0.0f);
    ASSERT_TRUE(RunLua(L, "Cars[1]:SetKiModule('MaxSpeed', 5000)"));
    EXPECT_FLOAT_EQ(AiRoadModuleOf(gCars[1]).ModuleMaxSpeed, 1000.0f);
    ASSERT_TRUE(RunLua(L, "Cars[1]:SetKiModule('MaxSpeed')"));
    EXPECT_FLOAT_EQ(AiRoadModuleOf(gCars[1]).ModuleMaxSpeed, 1000.0f);
    ASSERT_TRUE(RunLua(L, "Cars[1]:SetKiModule('AllowBypassRoads', false)"));
    EXPECT_FALSE(AiRoadModuleOf(gCars[1]).AllowBypass);
    // A missing argument counts as true; the false set just before makes the change visible.
    ASSERT_TRUE(RunLua(L, "Cars[1]:SetKiModule('AllowBypassRoads')"));
    EXPECT_TRUE(AiRoadModuleOf(gCars[1]).AllowBypass);
}

}  // namespace
