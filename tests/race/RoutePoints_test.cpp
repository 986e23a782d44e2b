// Route points and checkpoint gates on small lines: when a car has reached its next point by the race's
// route kind, when a gate's crossing counts, and what a reached point leaves behind (the marker, the
// event bits, the order of an any-order route).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "RaceTestUtil.h"
#include "core/RaceState.h"
#include "race/RaceMessageSink.h"
#include "race/RoutePoints.h"
#include "world/roads/Waypoints.h"

using namespace racetest;

namespace {

class RoutePoints : public RaceFixture {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        Field(1, 3);
        gRaceInfo = gRaceInfoSaved;
        gPlayerCar = 0;
        gCars[0].active = 1;
        gRaceEventFlags = 0;
    }

    // A hand-made route of points along +z, `spacing` apart, each facing along the route.
    static void Route(int32_t n, float spacing) {
        FreeSelectedWaypoints();
        gWaypoints = new RouteWaypoint[n]();
        gWaypointCount = n;
        for (int32_t k = 0; k < n; ++k) {
            RouteWaypoint& w = gWaypoints[k];
            w.pos = Vec3{0.0f, 0.0f, spacing * static_cast<float>(k)};
            w.orient[8] = 1.0f;  // forward +z in the third column
            w.orient[0] = w.orient[4] = 1.0f;
            w.marked = k == 1 ? 1 : 0;
            w.timer = -1.0f;
        }
    }
    static void PutCar(Vec3 p, float speed) {
        gCars[0].body.worldPosition = p;
        gCars[0].body.speed = speed;
    }
    static CarRaceProgress& Race() { return gCarRace[0]; }
};

TEST_F(RoutePoints, StopPointsCountFromFiveBelowToFiftyAbove) {
    struct Case {
        int32_t kind;
        float height;  // the car above the point
        bool reached;
    };
    const Case cases[] = {{1, 49.9f, true}, {1, 50.0f, false}, {1, -4.9f, true}, {1, -5.0f, false},
                          {4, 49.9f, true}, {4, 50.0f, false}, {4, -4.9f, true}, {4, -5.0f, false},
                          {5, 49.9f, true}, {5, 50.0f, false}, {5, -4.9f, true}, {5, -5.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " at " << c.height);
        Route(3, 500.0f);
        gRaceInfo.WaypointRouteKind = c.kind;
        gRaceInfo.StopTime = 0.0f;
        gRaceEventFlags = 0;
        Race().CheckpointIndex = 0;
        PutCar(Vec3{30.0f, c.height, 500.0f}, 0.0f);
        UpdatePlayerRouteProgress(&gCars[0]);
        EXPECT_EQ(Race().CheckpointIndex, c.reached ? 1 : 0);
        // A reached point is hidden and stamped, the next shown; kind 4 tells the objectives.
        EXPECT_EQ(gWaypoints[1].marked, c.reached ? 0 : 1);
        EXPECT_EQ(gWaypoints[2].marked, c.reached ? 1 : 0);
        EXPECT_EQ(gWaypoints[1].timer >= 0.0f, c.reached);
        EXPECT_EQ((gRaceEventFlags & 0x20) != 0, c.reached && c.kind == 4);
        // Standing at a point that has not counted yet, its marker pulses; out of reach it is dark.
        if (!c.reached) EXPECT_EQ(gWaypoints[1].colour, 0u);
    }
}

TEST_F(RoutePoints, TheLastPointNeedsTheCarSlowerThanOneMetreASecond) {
    for (int32_t kind : {1, 2, 4, 5}) {
        for (float speed : {1.0f, 0.99f}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " at " << speed << " m/s");
            Route(3, 500.0f);
            gRaceInfo.WaypointRouteKind = kind;
            gRaceInfo.TargetScale = 20.0f;
            gRaceEventFlags = 0;
            Race().CheckpointIndex = 1;
            gCars[0].body.carFlags = 0;
            PutCar(Vec3{5.0f, 0.0f, 1000.0f}, speed);
            UpdatePlayerRouteProgress(&gCars[0]);
            const bool stopped = speed < 1.0f;
            EXPECT_EQ(Race().TooFastAtPoint, stopped ? 0 : 1);
            EXPECT_EQ((gCars[0].body.carFlags & kCarFlagFinished) != 0, stopped);
            EXPECT_EQ(Race().CheckpointIndex, stopped ? 2 : 1);
            EXPECT_EQ((gRaceEventFlags & 0x4) != 0, stopped && kind == 2);
        }
    }
}

TEST_F(RoutePoints, AStopPointCountsAfterTheStopTimeAndPulsesMeanwhile) {
    Route(3, 500.0f);
    gRaceInfo.WaypointRouteKind = 5;
    gRaceInfo.StopTime = 1.0f;
    Race().CheckpointIndex = 0;
    Race().DrivingClock = 0.25f;  // a quarter into the pulse: half way from blue to green
    PutCar(Vec3{0.0f, 0.0f, 500.0f}, 0.0f);
    gFrameTime = 0.4f;
    UpdatePlayerRouteProgress(&gCars[0]);
    EXPECT_EQ(Race().CheckpointIndex, 0);
    EXPECT_EQ(gWaypoints[1].colour, 0xFF000000u + 255u * 127u + 255u);
    UpdatePlayerRouteProgress(&gCars[0]);
    EXPECT_EQ(Race().CheckpointIndex, 0);
    UpdatePlayerRouteProgress(&gCars[0]);
    EXPECT_EQ(Race().CheckpointIndex, 1);
    EXPECT_FLOAT_EQ(Race().StopTimer, 0.0f);
}

TEST_F(RoutePoints, AnAnyOrderRouteTakesTheNearestPointNextAndKeepsTheLastLast) {
    Route(5, 100.0f);
    gRaceInfo.CheckpointVariant = 1;
    Race().CheckpointIndex = 0;
    PutCar(Vec3{0.0f, 0.0f, 305.0f}, 20.0f);
    ReorderRoutePoints(&gCars[0]);
    EXPECT_FLOAT_EQ(gWaypoints[1].pos.z, 300.0f);
    EXPECT_FLOAT_EQ(gWaypoints[3].pos.z, 100.0f);
    EXPECT_FLOAT_EQ(gWaypoints[4].pos.z, 400.0f);
    EXPECT_FLOAT_EQ(gWaypoints[0].nextPos.z, 300.0f);
    // Nearer to the last point than to any other: the last still comes last.
    PutCar(Vec3{0.0f, 0.0f, 420.0f}, 20.0f);
    ReorderRoutePoints(&gCars[0]);
    EXPECT_FLOAT_EQ(gWaypoints[4].pos.z, 400.0f);
    EXPECT_FLOAT_EQ(gWaypoints[1].pos.z, 300.0f);
}

class CheckpointGates : public RaceFixture {
protected:
    // The race's gates on a line: game type 5 builds one gate every 94 track points.
    void Line(bool loop) {
        gGameType = 5;
        gRaceInfoSaved.RaceMode = 5;
        if (loop)
            ASSERT_TRUE(LoadLine(tracktest::CirclePoints(300, 2000.0f), true));
        else
            ASSERT_TRUE(LoadLine(tracktest::StraightPoints(400, 20.0f), false));
        Field(1, 5, 3);
        gRaceInfo = gRaceInfoSaved;
        gPlayerCar = 0;
        gCars[0].active = 1;
        ASSERT_EQ(gWaypointCount, 4);
    }
    // The car drives through the gate's plane, from far before it to 10 before and 10 beyond it,
    // `lateral` to its side.
    static void CrossGate(int32_t gate, float lateral) {
        const RouteWaypoint& w = gWaypoints[gate];
        const Vec3 forward{w.orient[2], w.orient[5], w.orient[8]};
        const Vec3 side{w.orient[0], w.orient[3], w.orient[6]};
        for (float along : {-200.0f, -10.0f, 10.0f}) {
            gCars[0].body.worldPosition = w.pos + forward * along + side * lateral;
            UpdateCheckpointGates(&gCars[0]);
        }
    }
};

TEST_F(CheckpointGates, AGateCountsWithinTheRoadsHalfWidthAndTenMore) {
    Line(false);
    // The line's road is 50 to each side: the gate reaches 60 from its middle.
    for (float lateral : {0.0f, 49.0f, -58.0f, 61.0f, -61.0f, 75.0f}) {
        SCOPED_TRACE(testing::Message() << "crossing " << lateral << " to the side");
        gCarRace[0].CheckpointIndex = 0;
        gCarRace[0].Lap = 1;
        gWaypoints[1].marked = 1;
        CrossGate(1, lateral);
        const bool counts = std::fabs(lateral) < 59.0f;
        EXPECT_EQ(gCarRace[0].CheckpointIndex, counts ? 1 : 0);
        EXPECT_EQ(gWaypoints[1].marked, counts ? 0 : 1);
        EXPECT_EQ(gWaypoints[2].marked, counts ? 1 : 0);
        gWaypoints[2].marked = 0;
    }
}

TEST_F(CheckpointGates, OnAClosedTrackTheGateAfterTheLastIsGateZero) {
    Line(true);
    // The fourth point stands at the line where gate 0 is: after gate 2 comes gate 0.
    gCarRace[0].CheckpointIndex = 2;
    gCarRace[0].Lap = 2;
    CrossGate(3, 0.0f);
    EXPECT_EQ(gCarRace[0].CheckpointIndex, 2) << "the point at the line is no gate of its own";
    CrossGate(0, 0.0f);
    EXPECT_EQ(gCarRace[0].CheckpointIndex, 0);
    EXPECT_EQ(gWaypoints[1].marked, 1) << "gate 1 is the next to show";
}

TEST_F(CheckpointGates, GameTypeFiveCreditsEachGateAndTheLineLessFromTheSecondLap) {
    Line(false);
    gRaceInfo.Checkpoints[0].Time = 20.0f;
    gRaceInfo.Checkpoints[1].Time = 12.0f;
    CarRaceProgress& race = gCarRace[0];
    race.Lap = 1;
    race.CheckpointIndex = -1;
    race.TimeLeft = 0.0f;
    CrossGate(0, 0.0f);  // the line on the first lap: its time without a message
    EXPECT_FLOAT_EQ(race.TimeLeft, 20.0f);
    CrossGate(1, 0.0f);
    EXPECT_FLOAT_EQ(race.TimeLeft, 32.0f);
    race.CheckpointIndex = -1;
    race.Lap = 2;
    CrossGate(0, 0.0f);  // the line from the second lap on: 3.5 s less
    EXPECT_FLOAT_EQ(race.TimeLeft, 48.5f);
    // Beyond the race's laps a gate brings no more time.
    race.Lap = gRaceInfo.TotalLaps + 1;
    CrossGate(1, 0.0f);
    EXPECT_FLOAT_EQ(race.TimeLeft, 48.5f);
}

// The first word of a message that is a number.
float NumberIn(const std::string& text) {
    std::istringstream words(text);
    for (std::string w; words >> w;) {
        char* end = nullptr;
        const float v = std::strtof(w.c_str(), &end);
        if (end && *end == '\0' && end != w.c_str()) return v;
    }
    return NAN;
}

// Game type 9: each gate shows the lap time there against the one the player drove there before, and
// keeps the new one; at the line the time is the lap just driven, against a reference 3.5 s shorter.
TEST_F(CheckpointGates, GameTypeNineShowsSplitsAgainstTheTimesDrivenBefore) {
    Line(false);
    gGameType = 9;
    static std::vector<std::string> shown;
    shown.clear();
    const auto saved = gRaceMessageSink.objectiveEventMessage;
    gRaceMessageSink.objectiveEventMessage = [](AutoStruct*, const char* text) { shown.emplace_back(text); };
    gRaceInfo.Checkpoints[0].Time = 64.0f;
    gRaceInfo.Checkpoints[1].Time = 20.0f;
    CarRaceProgress& race = gCarRace[0];
    struct Case {
        const char* what;
        int32_t gate, lap;
        float lastLap, lapClock;
        bool split;
        float seconds, kept;
    } const cases[] = {
        {"gate 1 on the first lap", 1, 1, 0.0f, 21.5f, false, 0.0f, 21.5f},
        {"gate 1 on the second lap", 1, 2, 0.0f, 19.0f, true, -2.5f, 19.0f},
        {"the line after the second lap", 0, 2, 62.0f, 0.4f, true, 1.5f, 62.0f},
        {"the line after a slower lap", 0, 3, 70.0f, 0.3f, true, 11.5f, 70.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shown.clear();
        race.CheckpointIndex = c.gate - 1;
        race.Lap = c.lap;
        race.LastLapTime = c.lastLap;
        race.LapClock = c.lapClock;
        CrossGate(c.gate, 0.0f);
        EXPECT_EQ(race.CheckpointIndex, c.gate);
        ASSERT_EQ(shown.size(), c.split ? 1u : 0u);
        if (c.split) EXPECT_NEAR(NumberIn(shown[0]), c.seconds, 1e-3f) << shown[0];
        EXPECT_FLOAT_EQ(gRaceInfo.Checkpoints[c.gate].Time, c.kept);
    }
    gRaceMessageSink.objectiveEventMessage = saved;
}

}  // namespace
