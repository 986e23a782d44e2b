// Mission objectives, goals and failure limits on kinematic cars: every objective kind decided by a
// scripted movement of the player and its target (one table), the counting rules of a replaced
// objective, the running goal checks with their reports, and the final evaluation of the results.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cars/AutoStruct.h"
#include "cars/CarContacts.h"
#include "core/GameLoop.h"
#include "core/RaceInfo.h"
#include "core/RaceSettings.h"
#include "core/ReplayState.h"
#include "core/RaceState.h"
#include "race/CarRace.h"
#include "race/MissionGoals.h"
#include "race/MissionObjective.h"
#include "race/RaceData.h"
#include "race/RaceMessageSink.h"
#include "race/RoutePoints.h"
#include "world/StdModels.h"
#include "world/roads/Waypoints.h"

namespace {

constexpr float kDt = 0.1f;

class Missions : public ::testing::Test {
protected:
    void SetUp() override {
        gNumCars = 3;
        gPlayerCar = 0;
        gGameType = 20;
        gRaceState = kRaceRunning;
        gFrameTime = kDt;
        gRaceInfo = RaceInfo{};
        gRaceInfo.Mission = 1;
        gRaceInfo.MissionOk = 1;
        gRaceInfo.NumCars = 3;
        std::fill(std::begin(gRaceInfo.GoalMet), std::end(gRaceInfo.GoalMet), 1);
        for (int32_t i = 0; i < 3; ++i) {
            gCars[i].body.carFlags = i == 0 ? 0 : kCarFlagAiDriven;
            gCars[i].body.worldPosition = Vec3{0, 0, 0};
            gCars[i].body.orientation = Mat3Identity();
            gCars[i].body.speed = 0.0f;
            gCars[i].sirenOn = 0;
            gCars[i].aiMode = 0;
            gCars[i].bodyModel = -1;
            gCarRace[i] = CarRaceProgress{};
        }
        ClearMissionCarState();
    }
    void TearDown() override {
        ClearCurrentObjective();
        FreeSelectedWaypoints();
        delete[] gWaypointRoutes.routes;
        delete[] gWaypointRoutes.points;
        gWaypointRoutes = WaypointRouteTable{};
        ClearMissionCarState();
        for (int32_t i = 0; i < 3; ++i) gCars[i].body.carFlags = 0, gCarRace[i] = CarRaceProgress{};
        gNumCars = 0;
        gGameType = 0;
        gRaceState = 0;
        gRaceInfo = RaceInfo{};
    }

    // Places car i at (x, 0, z) in metres, moving at speed m/s.
    static void Put(int32_t i, float x, float z, float speed = 0.0f) {
        gCars[i].body.worldPosition = Vec3{x * 10.0f, 0.0f, z * 10.0f};
        gCars[i].body.speed = speed;
    }

    // Runs the mission step for the seconds, with the movement called before each step.
    static void Run(float seconds, const std::function<void(float)>& move) {
        for (float t = 0.0f; t < seconds - 1e-4f; t += kDt) {
            gCarRace[0].DrivingClock += kDt;
            move(t);
            UpdateMissionGoals();
        }
    }
};

struct ObjectiveCase {
    const char* name;
    std::function<BaseMissObjective*()> make;
    std::function<void(float)> move;  // the cars at time t
    float seconds;
    int32_t state;   // expected State afterwards
    int32_t reason;  // expected Reason afterwards, -1 not checked
};

// Cars 0 and 1 touch with an impact of the given strength, as the contact handler hears it.
void TouchCars(float strength) {
    ContactReport r{};
    r.bodyA = &gCars[0].body;
    r.bodyB = &gCars[1].body;
    r.normal = Vec3{0.0f, 0.0f, 1.0f};
    r.velocityChange = Vec3{0.0f, 0.0f, -strength};
    OnCarCarContact(&r, &gCars[1].body, &gCars[0].body);
}

// A three-point route along +x, 100 m apart, in file units.
void OneRoute() {
    gWaypointRoutes.routeCount = 1;
    gWaypointRoutes.pointCount = 3;
    gWaypointRoutes.routes = new WaypointRoute[1]{};
    gWaypointRoutes.routes[0].firstPoint = 0;
    gWaypointRoutes.routes[0].pointCount = 3;
    gWaypointRoutes.points = new WaypointRecord[3]{};
    for (int32_t k = 0; k < 3; ++k) gWaypointRoutes.points[k].pos = Vec3{1000.0f * static_cast<float>(k + 1), 0, 0};
}

TEST_F(Missions, EveryObjectiveKindDecidesByItsRules) {
    const ObjectiveCase cases[] = {
        {"observe from a distance lasts", [] { return new MissObj_Observe(true, 1, 20, 3, 100, 3, false); },
         [](float) { Put(0, 0, 0); Put(1, 50, 0, 10); }, 10.0f, kObjActive, 0},
        {"observe too close fails", [] { return new MissObj_Observe(true, 1, 20, 3, 100, 3, false); },
         [](float) { Put(0, 0, 0); Put(1, 10, 0, 10); }, 4.0f, kObjFailed, 1},
        {"observe with the siren fails at once", [] { return new MissObj_Observe(true, 1, 20, 3, 100, 3, false); },
         [](float) { Put(1, 50, 0); gCars[0].sirenOn = 1; }, 0.2f, kObjFailed, 4},
        {"follow too far fails", [] { return new MissObj_Observe(false, 1, 0, 0, 100, 5, false); },
         [](float) { Put(1, 150, 0, 20); }, 6.0f, kObjFailed, 2},
        {"escape beyond the distance succeeds", [] { return new MissObj_Escape(1, 200, 3, 10, 1); },
         [](float) { Put(1, 300, 0, 20); }, 3.5f, kObjSucceeded, 1},
        {"escape is not caught in its first 5 s", [] { return new MissObj_Escape(1, 200, 3, 10, 1); },
         [](float) { Put(1, 5, 0, 20); }, 4.9f, kObjActive, 0},
        {"escape caught after the grace", [] { return new MissObj_Escape(1, 200, 3, 10, 1); },
         [](float) { Put(1, 5, 0, 20); }, 7.0f, kObjFailed, 2},
        {"destroy: the target out of the race", [] { return new MissObj_Destroy(1, 100, 5); },
         [](float t) { Put(1, 30, 0); gCarRace[1].OutOfRace = t > 1.0f; }, 2.0f, kObjSucceeded, -1},
        {"destroy without a distance never fails by it", [] { return new MissObj_Destroy(1, 0, 1); },
         [](float) { Put(1, 5000, 0); }, 10.0f, kObjActive, -1},
        {"destroy too far fails", [] { return new MissObj_Destroy(1, 100, 2); },
         [](float) { Put(1, 200, 0); }, 3.0f, kObjFailed, 2},
        {"stop beside a standing target", [] { return new MissObj_Stop(1, 100, 5, 2); },
         [](float) { Put(0, 0, 0); Put(1, 7, 0, 0.5f); }, 2.5f, kObjSucceeded, -1},
        {"stop needs it closer than 7.5 m", [] { return new MissObj_Stop(1, 100, 5, 2); },
         [](float) { Put(1, 8, 0, 0.0f); }, 5.0f, kObjActive, 0},
        {"stop: the target too far away", [] { return new MissObj_Stop(1, 50, 2, 2); },
         [](float) { Put(1, 80, 0, 20.0f); }, 3.0f, kObjFailed, 2},
        {"stop: a target driving on beside the player keeps going", [] { return new MissObj_Stop(1, 100, 5, 2); },
         [](float) { Put(1, 10, 0, 20.0f); }, 6.0f, kObjActive, 0},
        {"hit count reached", [] { return new MissObj_HitCount(1, 3); },
         [](float t) { gCarHits[0][1] = static_cast<int32_t>(t); }, 4.0f, kObjSucceeded, 1},
        {"contact alongside the target", [] { return new MissObj_Contact(1, 2.7f, 1.0f); },
         [](float) {
             Put(1, 0, 0, 10);
             // Beside the target: its half width, the gap and the box half width out.
             const float offset = CarHalfWidth(gCars[0]) + CarHalfWidth(gCars[1]) + 3.0f;
             gCars[0].body.worldPosition = gCars[1].body.worldPosition + Vec3{offset, 0, 0};
         },
         2.2f, kObjSucceeded, -1},
        {"contact not held far beside", [] { return new MissObj_Contact(1, 1, 1.0f); },
         [](float) { Put(1, 0, 0, 10); Put(0, 8, 0, 10); }, 3.0f, kObjActive, 0},
        {"marker never decides", [] { return new MissObj_Marker(2); },
         [](float) { Put(2, 30, 30); }, 5.0f, kObjActive, -1},
        {"waypoints driven and stopped at the last", [] { OneRoute(); return new MissObj_WayPoint(1, 60, 0, 0, 0); },
         [](float t) { Put(0, std::min(t * 40.0f, 300.0f), 0, t * 40.0f >= 300.0f ? 0.0f : 20.0f); }, 10.0f,
         kObjSucceeded, -1},
        {"waypoints: the last one needs a stop", [] { OneRoute(); return new MissObj_WayPoint(1, 60, 0, 2, 0); },
         [](float) { Put(0, 300, 0, 5.0f); }, 1.0f, kObjActive, 1},
        {"waypoints out of time", [] { OneRoute(); return new MissObj_WayPoint(1, 3, 0, 0, 0); },
         [](float) { Put(0, 0, 50); }, 4.0f, kObjFailed, -1},
    };
    for (const ObjectiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        SetCurrentObjective(c.make(), true);
        Run(c.seconds, c.move);
        ASSERT_NE(gCurrentObjective, nullptr);
        EXPECT_EQ(gCurrentObjective->State, c.state);
        if (c.reason >= 0) EXPECT_EQ(gCurrentObjective->Reason, c.reason);
        EXPECT_EQ(gCurrentObjective->ReportedState, gCurrentObjective->State) << "every change is reported";
        EXPECT_EQ(gCars[1].aiMode, 0) << "only the target's own driver reacts to the objective";
    }
}

// Only the kinds with a target car answer the target's position (the bobbing marker and the map's
// mark); a waypoint shows its points through the waypoint queries alone.
TEST_F(Missions, OnlyTargetKindsAnswerTheTargetPosition) {
    const struct {
        const char* name;
        std::function<BaseMissObjective*()> make;
        bool answers;
    } rows[] = {
        {"stop", [] { return new MissObj_Stop(1, 100, 5, 2); }, true},
        {"destroy", [] { return new MissObj_Destroy(1, 100, 5); }, true},
        {"follow", [] { return new MissObj_Observe(false, 1, 0, 0, 100, 5, false); }, true},
        {"contact", [] { return new MissObj_Contact(1, 2, 1.0f); }, true},
        {"hit count", [] { return new MissObj_HitCount(1, 3); }, true},
        {"marker", [] { return new MissObj_Marker(1); }, true},
        {"escape", [] { return new MissObj_Escape(1, 200, 3, 10, 1); }, false},
        {"waypoint", [] { OneRoute(); return new MissObj_WayPoint(1, 60, 0, 0, 0); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        Put(0, 0, 0);
        Put(1, 30, 40);
        SetCurrentObjective(row.make(), true);
        Run(0.2f, [](float) {});
        Vec3 at{};
        int32_t valid = 0;
        EXPECT_EQ(gCurrentObjective->GetTargetPos(at, valid), row.answers);
        if (row.answers) EXPECT_EQ(at.x, 300.0f) << "the target car's position";
    }
    Vec3 at{};
    EXPECT_TRUE(gCurrentObjective->GetWaypointPos(at)) << "the waypoint answers its own query";
}

// Touching the target while observing it closely fails the mission only when the cars really collide:
// a brush of the bodies (a contact weaker than 0.6) leaves the objective running.
TEST_F(Missions, ABrushWithTheObservedCarLeavesTheMissionRunningACollisionFailsIt) {
    SetCurrentObjective(new MissObj_Observe(true, 1, 20, 3, 100, 3, false), true);
    Run(1.0f, [](float) { Put(0, 0, 0); Put(1, 10, 0, 10); });
    ASSERT_EQ(gCurrentObjective->State, kObjActive);
    ASSERT_EQ(gCurrentObjective->Reason, 1) << "close enough for a touch to count";
    for (int32_t i = 0; i < 2; ++i) gCars[i].body.owner = &gCars[i];
    for (const float brush : {0.1f, 0.59f, -0.5f}) {
        TouchCars(brush);
        EXPECT_EQ(gCurrentObjective->State, kObjActive) << "a brush of " << brush;
    }
    TouchCars(0.6f);
    EXPECT_EQ(gCurrentObjective->State, kObjFailed);
    EXPECT_EQ(gCurrentObjective->Reason, 3) << "failed by the contact";
    for (int32_t i = 0; i < 2; ++i) gCars[i].body.owner = nullptr;
}

// The objective hears a blow's strength, not which way the report's normal points: a blow of -0.8 is as
// hard as one of 0.8, and a brush of either sign does not reach it.
TEST_F(Missions, TheObjectiveHearsAContactsStrengthWithoutItsSign) {
    struct Listening : MissObj_Observe {
        using MissObj_Observe::MissObj_Observe;
        void OnCarContact(int32_t, int32_t, float strength) override { heard.push_back(strength); }
        std::vector<float> heard;
    };
    auto* objective = new Listening(true, 1, 20, 3, 100, 3, false);
    SetCurrentObjective(objective, true);
    Run(1.0f, [](float) { Put(0, 0, 0); Put(1, 10, 0, 10); });
    ASSERT_EQ(gCurrentObjective->State, kObjActive);
    for (int32_t i = 0; i < 2; ++i) gCars[i].body.owner = &gCars[i];
    for (const float strength : {0.8f, -0.8f, -0.5f, 0.5f}) TouchCars(strength);
    EXPECT_EQ(objective->heard, (std::vector<float>{0.8f, 0.8f}));
    for (int32_t i = 0; i < 2; ++i) gCars[i].body.owner = nullptr;
}

// Replacing or finishing an objective decides it once: a running Stop counts as failed, a running
// Observe as succeeded, and one already succeeded is not counted again.
TEST_F(Missions, AReplacedObjectiveIsDecidedAndCountedOnce) {
    SetCurrentObjective(new MissObj_Stop(1, 100, 5, 2), true);
    Run(0.5f, [](float) { Put(1, 50, 0, 10); });
    SetCurrentObjective(new MissObj_Observe(true, 1, 20, 3, 100, 3, false), true);
    EXPECT_EQ(gRaceInfo.ObjectiveCount[kObjStop], 0);
    Run(0.5f, [](float) { Put(1, 50, 0, 10); });
    SetCurrentObjective(new MissObj_Stop(1, 100, 5, 0.5f), true);
    EXPECT_EQ(gRaceInfo.ObjectiveCount[kObjObserve], 1);
    Run(1.0f, [](float) { Put(1, 5, 0, 0); });
    ASSERT_EQ(gCurrentObjective->State, kObjSucceeded);
    EXPECT_EQ(gRaceInfo.ObjectiveCount[kObjStop], 1);
    FinishCurrentObjective();
    SetCurrentObjective(nullptr, true);
    EXPECT_EQ(gRaceInfo.ObjectiveCount[kObjStop], 1) << "not counted twice";
    // A temporary objective adds nothing.
    SetCurrentObjective(new MissObj_Observe(true, 1, 20, 3, 100, 3, false), false);
    Run(0.3f, [](float) { Put(1, 50, 0, 10); });
    SetCurrentObjective(nullptr, true);
    EXPECT_EQ(gRaceInfo.ObjectiveCount[kObjObserve], 1);
}

// The objective's distance bar reaches the HUD through the race's hand-off: shown at the activation
// with the kind's marks, hidden when the objective is decided.
TEST_F(Missions, TheDistanceBarFollowsTheObjective) {
    static std::string log;
    log.clear();
    const RaceMessageSink saved = gRaceMessageSink;
    gRaceMessageSink.showDistanceBar = [](int32_t a, int32_t b, float lo, float hi, uint8_t mode) {
        log += "show " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(static_cast<int>(lo)) + " " +
               std::to_string(static_cast<int>(hi)) + " " + std::to_string(mode) + ";";
    };
    gRaceMessageSink.hideDistanceBars = [] { log += "hide;"; };
    SetCurrentObjective(new MissObj_Escape(2, 200, 3, 10, 1), true);
    Run(0.2f, [](float) { Put(2, 50, 0, 10); });
    EXPECT_EQ(log, "show 0 2 200 10 1;");
    Run(4.0f, [](float) { Put(2, 300, 0, 10); });
    EXPECT_EQ(gCurrentObjective->State, kObjSucceeded);
    EXPECT_EQ(log, "show 0 2 200 10 1;hide;");
    SetCurrentObjective(new MissObj_Stop(1, 80, 5, 2), true);
    Run(0.2f, [](float) {});
    EXPECT_EQ(log, "show 0 2 200 10 1;hide;show 0 1 0 80 0;");
    gRaceMessageSink = saved;
}

// A mission's route points are the route races' (and its waypoint objective's): the mission goals
// leave the player's route alone, whatever the route kind.
TEST_F(Missions, TheMissionGoalsLeaveTheRoutePointsToTheRouteRaces) {
    for (int32_t kind : {1, 2, 4}) {
        SCOPED_TRACE(kind);
        TearDown();
        SetUp();
        OneRoute();
        ASSERT_TRUE(SelectWaypointRoute(0, kind));
        gRaceInfo.WaypointRouteKind = kind;
        gCarRace[0].CheckpointIndex = -1;
        Run(1.0f, [](float) { gCars[0].body.worldPosition = gWaypoints[0].pos; });
        EXPECT_EQ(gCarRace[0].CheckpointIndex, -1);
    }
}

// Route points of the stop kinds: the height window around a point and the standstill at the last.
TEST_F(Missions, RoutePointsReachedInTheirWindow) {
    struct Case {
        float above;  // the car's height above the point, file units
        int32_t point;
        float speed;
        bool reached;
    } cases[] = {
        {49.9f, 1, 20.0f, true}, {50.0f, 1, 20.0f, false}, {-4.9f, 1, 20.0f, true}, {-5.0f, 1, 20.0f, false},
        {0.0f, 2, 1.0f, false},  {0.0f, 2, 0.99f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.above) + " above point " + std::to_string(c.point) + " at " + std::to_string(c.speed));
        TearDown();
        SetUp();
        OneRoute();
        ASSERT_TRUE(SelectWaypointRoute(0, 1));
        gRaceInfo.WaypointRouteKind = 1;
        gRaceInfo.StopTime = 0.0f;
        gCarRace[0].CheckpointIndex = c.point - 1;
        gCars[0].body.worldPosition = gWaypoints[c.point].pos + Vec3{30.0f, c.above, 0.0f};
        gCars[0].body.speed = c.speed;
        UpdatePlayerRouteProgress(&gCars[0]);
        EXPECT_EQ(gCarRace[0].CheckpointIndex == c.point, c.reached);
        if (c.point == 2) EXPECT_EQ((gCars[0].body.carFlags & kCarFlagFinished) != 0, c.reached) << "the last point finishes";
    }
}

// The player's car finishing while an objective runs: state 4, which is no success for a Stop.
TEST_F(Missions, FinishingTheRaceLeavesTheObjectiveUndecided) {
    SetCurrentObjective(new MissObj_Stop(1, 100, 5, 2), true);
    Run(0.3f, [](float) { Put(1, 50, 0, 10); });
    gCars[0].body.carFlags |= kCarFlagFinished;
    Run(0.1f, [](float) {});
    EXPECT_EQ(gCurrentObjective->State, kObjRaceFinished);
    FinishCurrentObjective();
    EXPECT_EQ(gRaceInfo.ObjectiveCount[kObjStop], 0);
}

struct GoalCase {
    const char* name;
    int32_t goal, limit;
    std::function<void()> set;  // the race values
    bool met;                   // after the running check
    bool putOut;                // the player's car was put out of the race
    bool failureShown;          // MissionOk fell
};

TEST_F(Missions, RunningGoalChecks) {
    const GoalCase cases[] = {
        {"time limit 60.0 s holds at 59.95 s", kGoalTime, 600, [] { gCarRace[0].DrivingClock = 59.95f; }, true, false, false},
        {"and fails at 60.01 s: TimeOut, no handler", kGoalTime, 600, [] { gCarRace[0].DrivingClock = 60.01f; }, false, true, true},
        {"out of the race fails the time", kGoalTime, 600, [] { gCarRace[0].OutOfRace = 1; }, false, true, true},
        {"the put-out flag alone is not out of the race", kGoalTime, 600,
         [] { gCars[0].body.carFlags |= kCarFlagOutOfRace; }, true, true, false},
        {"damage 49.9 within 49", kGoalMaxDamage, 49, [] { gCarRace[0].Damage = 49.9f; }, true, false, false},
        {"damage 50.0 beyond 49", kGoalMaxDamage, 49, [] { gCarRace[0].Damage = 50.0f; }, false, true, true},
        {"an opponent's damage", kGoalOpponentDamage, 30, [] { gCarRace[2].Damage = 31.0f; }, false, true, true},
        {"damage caused within its limit", kGoalDamageCaused, 500, [] { gRaceInfo.GoalValue[kGoalDamageCaused] = 500; },
         true, false, false},
        {"damage caused beyond it: MaxDamageCaused, no handler", kGoalDamageCaused, 500,
         [] { gRaceInfo.GoalValue[kGoalDamageCaused] = 501; }, false, true, true},
        {"lead position: the car ahead finishes", kGoalLeadPos, 1,
         [] {
             gCarRace[0].Position = 2;
             gCarRace[1].Position = 1;
             gCars[1].body.carFlags |= kCarFlagFinished;
         },
         false, false, true},
    };
    for (const GoalCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        gRaceInfo.GoalEnabled[c.goal] = 1;
        gRaceInfo.GoalLimit[c.goal] = c.limit;
        c.set();
        gCarRace[0].DrivingClock -= kDt;  // Run adds one step
        Run(kDt, [](float) {});
        EXPECT_EQ(gRaceInfo.GoalMet[c.goal] != 0, c.met);
        EXPECT_EQ((gCars[0].body.carFlags & kCarFlagOutOfRace) != 0, c.putOut);
        EXPECT_EQ(gRaceInfo.MissionOk == 0, c.failureShown);
    }
}

// The final evaluation: a mission of one Stop objective and a damage limit.
TEST_F(Missions, TheResultsEvaluateEveryEnabledGoal) {
    gRaceInfo.GoalEnabled[kObjStop] = 1;
    gRaceInfo.GoalLimit[kObjStop] = 1;
    gRaceInfo.GoalEnabled[kGoalMaxDamage] = 1;
    gRaceInfo.GoalLimit[kGoalMaxDamage] = 40;
    gCarRace[0].Damage = 12.5f;
    SetCurrentObjective(new MissObj_Stop(1, 100, 5, 1), true);
    Run(1.5f, [](float) { Put(1, 5, 0, 0); });
    RaceData data{nullptr};
    EvaluateMissionGoals(data);
    EXPECT_EQ(data.missionSuccess, 1);
    EXPECT_EQ(data.goalValues[kGoalMaxDamage], 12);
    EXPECT_EQ(data.goalMet[kGoalMaxDamage], 1);
    EXPECT_EQ(data.goalValues[kObjStop], 1);

    gCarRace[0].Damage = 41.0f;
    EvaluateMissionGoals(data);
    EXPECT_EQ(data.missionSuccess, 0);
    EXPECT_EQ(data.goalMet[kGoalMaxDamage], 0);
}

// The mission-goal cheat makes the speed and drift goals count as reached at the results.
TEST_F(Missions, TheGoalCheatMeetsTheSpeedAndDriftGoals) {
    for (int32_t goal : {kGoalAverageSpeed, kGoalSpeedPasses, kGoalSpeedPassCount, kGoalDrift}) {
        gRaceInfo.GoalEnabled[goal] = 1;
        gRaceInfo.GoalLimit[goal] = 50;
    }
    gRaceInfo.AverageSpeedTarget = 50;
    RaceData data{nullptr};
    EvaluateMissionGoals(data);
    EXPECT_EQ(data.missionSuccess, 0) << "standing still reaches none of them";
    const int32_t saved = gCheatMode;
    gCheatMode = 2;
    EvaluateMissionGoals(data);
    gCheatMode = saved;
    for (int32_t goal : {kGoalAverageSpeed, kGoalSpeedPassCount, kGoalDrift}) {
        EXPECT_EQ(data.goalMet[goal], 1) << goal;
        EXPECT_EQ(data.goalValues[goal], 50) << goal;
    }
}

// The waypoint objective marks its points: a plain marker where the player drives through, the stop
// marker where the player must stop (every point with a stop time, else the last); a point reached is
// stamped with the game clock, which the replay fades the markers by.
TEST_F(Missions, WaypointMarkersShowWhereToStop) {
    const int32_t saved[3] = {gWaypointModels[0], gWaypointModels[1], gWaypointModels[2]};
    gWaypointModels[0] = 40, gWaypointModels[1] = 41, gWaypointModels[2] = 42;
    const struct {
        float stopTime;
        int16_t want[3];
    } rows[] = {{0.0f, {40, 40, 42}}, {2.0f, {42, 42, 42}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stopTime);
        OneRoute();
        Put(0, 0, 0);  // away from the first point, which the route then starts with
        SetCurrentObjective(new MissObj_WayPoint(1, 60, row.stopTime, 0, 0), true);
        ASSERT_EQ(gWaypointCount, 3);
        for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(gWaypoints[k].markerModel, row.want[k]) << k;
        gGameTime = 12.5f;
        Run(row.stopTime + 0.5f, [](float) { Put(0, 100, 0, 0); });
        EXPECT_EQ(gWaypoints[0].timer, 12.5f) << "the first point reached at the game clock";
        ClearCurrentObjective();
        delete[] gWaypointRoutes.routes;
        delete[] gWaypointRoutes.points;
        gWaypointRoutes = WaypointRouteTable{};
    }
    gGameTime = 0.0f;
    for (int32_t k = 0; k < 3; ++k) gWaypointModels[k] = saved[k];
}

// The contact objective reports the hull contact for the HUD's hint while it lasts, and leaves no
// contact behind once it has succeeded.
TEST_F(Missions, TheHullContactFlagFollowsTheContactObjective) {
    SetCurrentObjective(new MissObj_Contact(1, 2.0f, 1.0f), true);
    const auto beside = [](float) {
        Put(1, 0, 0, 10);
        const float offset = CarHalfWidth(gCars[0]) + CarHalfWidth(gCars[1]) + 3.0f;
        gCars[0].body.worldPosition = gCars[1].body.worldPosition + Vec3{offset, 0, 0};
    };
    Run(1.0f, [](float) { Put(1, 0, 0, 10); Put(0, 8, 0, 10); });
    EXPECT_EQ(gRaceModeFlag453[0], 0) << "far beside";
    Run(1.0f, beside);
    EXPECT_EQ(gRaceModeFlag453[0], 1) << "alongside";
    Run(1.5f, beside);
    ASSERT_NE(gCurrentObjective, nullptr);
    EXPECT_EQ(gCurrentObjective->State, kObjSucceeded);
    EXPECT_EQ(gRaceModeFlag453[0], 0) << "done: the hint goes";
}

}  // namespace
