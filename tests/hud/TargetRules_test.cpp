// The rules that pick what the HUD points at and counts against: the waypoint arrow's target in a
// waypoint race (the car's own next waypoint, not while a stop runs), the map view's stop waypoints by
// the race's waypoint mode and model, and the bottom info box's damage limit after a car switch in
// game type 16.
#include <gtest/gtest.h>

#include "HudFixture.h"
#include "hud/HudInfoBottom.h"
#include "hud/HudMapView.h"
#include "hud/HudWaypoint.h"
#include "race/CarRace.h"
#include "race/MissionGoals.h"
#include "world/StdModels.h"
#include "world/roads/Waypoints.h"

using namespace hudtest;

namespace {

// Checks rules that choose a target or a limit by setting the race globals, calling the rule and
// comparing its answer. SetUp lends the game three waypoints at x = 100, 200 and 300 and marks car
// 0 as having passed none, so an x coordinate tells which waypoint was picked. The damage limit
// test instead refreshes one info element repeatedly while the globals change around it. TearDown
// withdraws the waypoints, which live in the fixture, and clears the car switch.
class TargetRules : public HudFixture {
protected:
    void SetUp() override {
        HudFixture::SetUp();
        savedGameType_ = gGameType;
        for (int32_t i = 0; i < 3; ++i) {
            points_[i] = RouteWaypoint{};
            // -1 means no model, so a waypoint matches no final model until a test gives it one.
            points_[i].model = -1;
            points_[i].pos = {100.0f * static_cast<float>(i + 1), 0.0f, 0.0f};
        }
        gWaypoints = points_;
        gWaypointCount = 3;
        gCarRace[0].CheckpointIndex = -1;
        gCarRace[0].StopTimer = 0.0f;
    }
    void TearDown() override {
        gGameType = savedGameType_;
        gWaypoints = nullptr;
        gWaypointCount = 0;
        gWaypointNextIndex = 0;
        gCarRace[0].CheckpointIndex = -1;
        gCarRace[0].StopTimer = 0.0f;
        gCarSwitched = 0;
        HudFixture::TearDown();
    }
    RouteWaypoint points_[3];
    int32_t savedGameType_ = 0;
};

TEST_F(TargetRules, TheArrowPointsAtTheViewCarsOwnNextWaypoint) {
    // It stays 0 through all the cases, so an answer of 200 or 300 can only come from the car's
    // own index.
    gWaypointNextIndex = 0;  // the objectives' counter: not the car's
    struct Case {
        const char* what;
        // passed is the index of the last waypoint reached and the target is the one after it: 1
        // leads to index 2, at x = 300, while 2 leads to index 3, past the end, so nothing is
        // found.
        int32_t gameType, passed;
        float stopTimer;
        bool found;
        float x;
    } cases[] = {
        {"the first waypoint", 3, -1, 0.0f, true, 100.0f},
        {"after passing two", 3, 1, 0.0f, true, 300.0f},
        {"game type 4 too", 4, 0, 0.0f, true, 200.0f},
        {"while the car stops at a waypoint", 3, 0, 0.5f, false, 0.0f},
        {"all passed", 3, 2, 0.0f, false, 0.0f},
        {"another game type", 1, 0, 0.0f, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gGameType = c.gameType;
        gCarRace[0].CheckpointIndex = c.passed;
        gCarRace[0].StopTimer = c.stopTimer;
        Vec3 at{};
        EXPECT_EQ(FindWaypointTarget(at), c.found);
        if (c.found) EXPECT_FLOAT_EQ(at.x, c.x);
    }
}

TEST_F(TargetRules, StopWaypointsFollowTheWaypointModeAndTheFinalModel) {
    const int32_t saved = gWaypointModels[2];
    gWaypointModels[2] = 17;
    // Mode 2 stops even with no stop time; modes 1, 4 and 5 need one above zero. Mode 3 disregards
    // the time and stops when any of the three model fields equals the final model, 17 here.
    struct Case {
        int32_t mode;
        float stopTime;
        int16_t model, marker, second;
        bool stop;
    } cases[] = {
        {2, 0.0f, -1, -1, -1, true},  {1, 2.0f, -1, -1, -1, true}, {4, 2.0f, -1, -1, -1, true},
        {5, 2.0f, -1, -1, -1, true},  {1, 0.0f, -1, -1, -1, false}, {3, 2.0f, -1, -1, -1, false},
        {3, 0.0f, 17, -1, -1, true},  {3, 0.0f, 5, -1, -1, false},  {3, 0.0f, -1, 17, -1, true},
        {3, 0.0f, -1, 5, -1, false},  {3, 0.0f, -1, -1, 17, true},  {3, 0.0f, 4, 5, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " stop " << c.stopTime << " model " << c.model
                                        << " marker " << c.marker << " second " << c.second);
        gRaceInfo.WaypointMode = c.mode;
        gRaceInfo.StopTime = c.stopTime;
        points_[0].model = c.model;
        points_[0].markerModel = c.marker;
        points_[0].value3 = c.second;
        EXPECT_EQ(StopWaypoint(points_[0]), c.stop);
    }
    // Mode 3 is still set from the last case. The two fields now hold the same -1 as the unloaded
    // final model, so a bare comparison would wrongly call this a stop.
    gWaypointModels[2] = -1;
    points_[0].markerModel = points_[0].value3 = -1;
    EXPECT_FALSE(StopWaypoint(points_[0])) << "no final model loaded: nothing matches it";
    gWaypointModels[2] = saved;
}

TEST_F(TargetRules, AfterTheSwitchGameType16CountsAgainstTheOpponentsDamageLimit) {
    gGameType = 16;
    // The two limits differ, so the number shown tells which of them was used.
    gRaceInfo.GoalLimit[kGoalMaxDamage] = 80;
    gRaceInfo.OpponentDamageLimit = 40.0f;
    auto* info = new HUDElement_Info2();
    ASSERT_TRUE(gCameraRecords[0].hud.Insert(info, nullptr));
    info->Refresh(false, 0.02f);
    EXPECT_EQ(info->damageLimit, 80) << "the player's own car";
    gCarSwitched = 1;
    // Refresh works out the limit anew on each call, so the same element follows the switch
    // without being rebuilt.
    info->Refresh(false, 0.02f);
    EXPECT_EQ(info->damageLimit, 40);
    // gCarSwitched is still 1 here, so the return to 80 is due to the game type alone.
    gGameType = 1;
    info->Refresh(false, 0.02f);
    EXPECT_EQ(info->damageLimit, 80) << "only game type 16 switches";
}

}  // namespace
