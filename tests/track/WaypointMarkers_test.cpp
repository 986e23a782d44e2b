// Which marker models stand at the gates, start and finish of the race's waypoint route.
#include <gtest/gtest.h>

#include <cstring>

#include "core/RaceInfo.h"
#include "race/RaceRules.h"
#include "race/RaceSetup.h"
#include "core/RaceState.h"
#include "scene/WaypointMarkers.h"
#include "shell/LoadingThreads.h"
#include "world/roads/Waypoints.h"

namespace {

// Distinct fake ids: checkpoint models 10.., waypoint models 20..
class WaypointMarkers : public ::testing::Test {
protected:
    // The previous marker choice is forgotten here because style 3 would otherwise carry it over
    // from an earlier test.
    void SetUp() override {
        for (int i = 0; i < 7; ++i) {
            gCheckpointModels[i] = 10 + i;
            gWaypointModels[i] = 20 + i;
        }
        std::memset(&gRaceInfo, 0, sizeof gRaceInfo);
        ForgetWaypointMarkerModels();
        gGameType = 1;
    }
    void TearDown() override {
        for (int i = 0; i < 7; ++i) gCheckpointModels[i] = gWaypointModels[i] = -1;
        FreeSelectedWaypoints();
        ForgetWaypointMarkerModels();
        gTargetMarkerModel = -1;
        gGameType = 0;
    }
    // Frees the earlier route before the global pointer is overwritten. The new points are zeroed,
    // then both model fields get 99, an id no table holds, so a field that was never written can
    // be told apart from one set to -1.
    static void MakeRoute(int count) {
        FreeSelectedWaypoints();
        gWaypoints = new RouteWaypoint[count]();
        gWaypointCount = count;
        for (int i = 0; i < count; ++i) gWaypoints[i].model = gWaypoints[i].value3 = 99;
    }
};

// Style 3 is left out because it makes no choice of its own. Forgetting the models before each
// case ensures that the result comes from that style alone.
TEST_F(WaypointMarkers, EachStyleChoosesItsGateStartAndFinish) {
    struct Case {
        int32_t style, gameType, gate, start, finish;
    };
    const Case cases[] = {
        {0, 1, 12, 10, 11}, {0, 5, 13, -1, -1}, {1, 1, 15, 10, 15},
        {2, 1, 16, 10, 16}, {4, 1, 14, 10, 14}, {5, 1, 14, 10, 14},
    };
    for (const Case& c : cases) {
        ForgetWaypointMarkerModels();
        gGameType = c.gameType;
        AssignWaypointMarkerModels(c.style);
        EXPECT_EQ(gGateMarkerModel, c.gate) << c.style;
        EXPECT_EQ(gStartMarkerModel, c.start) << c.style;
        EXPECT_EQ(gFinishMarkerModel, c.finish) << c.style;
        EXPECT_EQ(gTargetMarkerModel, 15) << c.style;
    }
}

TEST_F(WaypointMarkers, RoutePointsGetTheirModelsWithTheFinishWrittenLast) {
    MakeRoute(4);
    // Such a point keeps its model at 99 but still receives value3, as the checks below show.
    gWaypoints[2].value2 = -1;  // not a waypoint to drive
    gRaceInfo.StopTime = 2.0f;
    AssignWaypointMarkerModels(0);
    EXPECT_EQ(gWaypoints[0].model, 10);
    EXPECT_EQ(gWaypoints[1].model, 12);
    EXPECT_EQ(gWaypoints[2].model, 99);
    EXPECT_EQ(gWaypoints[1].value3, 22) << "a stop time shows waypoint2";
    EXPECT_EQ(gWaypoints[2].value3, 22);
    EXPECT_EQ(gWaypoints[3].model, 11);
    EXPECT_EQ(gWaypoints[3].value3, 22);

    MakeRoute(1);
    AssignWaypointMarkerModels(0);
    EXPECT_EQ(gWaypoints[0].model, 11) << "one point is start and finish; the finish is written last";

    // In game type 5 style 0 has no start or finish model. Both points of this route are ends, so
    // their model fields stay untouched instead of becoming -1.
    gGameType = 5;
    MakeRoute(2);
    AssignWaypointMarkerModels(0);
    EXPECT_EQ(gWaypoints[0].model, 99);
    EXPECT_EQ(gWaypoints[1].model, 99);
}

// Style 3 first inherits the 15s set by style 1. After the world is unloaded there is nothing to
// inherit, so it must yield -1.
TEST_F(WaypointMarkers, StyleThreeKeepsThePreviousChoiceButNotFreedModels) {
    AssignWaypointMarkerModels(1);
    AssignWaypointMarkerModels(3);
    EXPECT_EQ(gGateMarkerModel, 15);
    EXPECT_EQ(gFinishMarkerModel, 15);
    // The race's models are freed with the world: the slots may be reused by anything later.
    UnloadWorld(false);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(gCheckpointModels[i], -1);
    // With three points, point 1 is a plain gate; its change from 99 to -1 proves that the missing
    // model was written.
    MakeRoute(3);
    AssignWaypointMarkerModels(3);
    EXPECT_EQ(gGateMarkerModel, -1);
    EXPECT_EQ(gStartMarkerModel, -1);
    EXPECT_EQ(gFinishMarkerModel, -1);
    EXPECT_EQ(gWaypoints[1].model, -1) << "no marker rather than a stale model id";
}

}  // namespace
