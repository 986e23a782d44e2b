// The demo town's two missions, headless: started as the menus start a mission race, loaded on the
// loading thread, and run by the real simulation step with the player's car driven by the AI driver.
// The test plays the player's part only where a driver must decide: it brakes at the last checkpoint,
// and, hunting the van through the town, spins it round.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "Platform/audio/Audio.h"
#include "Platform/gfx/Gfx.h"
#include "Platform/win/Time.h"
#include "RaceFixture.h"
#include "TestSupport.h"
#include "cars/AutoStruct.h"
#include "physics/RigidBody.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "frontend/Profiles.h"
#include "ai/RoadDriver.h"
#include "race/CarRace.h"
#include "race/MissionGoals.h"
#include "race/MissionObjective.h"
#include "race/ProfileData.h"
#include "race/RaceData.h"
#include "race/RaceResults.h"
#include "render/Renderer.h"
#include "script/LevelScript.h"
#include "shell/ConfigIni.h"
#include "shell/FrameDriver.h"
#include "shell/FrontEndInterface.h"
#include "shell/LoadingThreads.h"
#include "shell/SimulationStep.h"
#include "shell/WinMain.h"
#include "sound/SoundSys.h"
#include "world/roads/Waypoints.h"

namespace {

constexpr int32_t kCheckpointRun = 1;
constexpr int32_t kStopTheVan = 2;
constexpr int32_t kAiIdle = 7;

class Missions : public testsupport::RaceFixture {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        aiDrivesPlayer_ = true;  // the AI driver drives the player's car
    }

    // A mission race as the menus start one: mode 20, the mission's id and its goals.
    void LoadMission(int32_t mission, int32_t opponents, int32_t goal, int32_t goalLimit, bool finalStop = false) {
        LoadRace(opponents, 3, 1, [&](RaceData& d) {
            d.trackEndFlag = finalStop ? 0 : 1;  // 0: the race ends with a stop at the route's last point
            d.raceMode = 20;
            d.Mission = 1;
            d.MissionID = mission;
            d.goalEnabled[goal] = 1;
            d.goalLimits[goal] = goalLimit;
        });
        if (HasFatalFailure()) return;
        ASSERT_EQ(gGameType, 20);
        ASSERT_NE(gLevelScript.L, nullptr);
        ASSERT_NE(gCurrentObjective, nullptr) << "the mission script set no objective";
    }

    // Steps the race until the player's car has finished or the limit; the driver hook runs each step.
    template <typename Driver>
    float Drive(float limit, Driver driver) {
        float t = 0.0f;
        while (!(gCars[gPlayerCar].body.carFlags & kCarFlagFinished) && t < limit) {
            if (driver()) break;
            StepSimulation(kStep);
            t += kStep;
        }
        return t;
    }

    // The player's part in the checkpoint run: brake for the last checkpoint.
    bool BrakeForTheLastCheckpoint() {
        auto* run = dynamic_cast<MissObj_WayPoint*>(gCurrentObjective);
        if (!run || !gWaypoints || run->Index != gWaypointCount - 1) return false;
        const Vec3 d = gWaypoints[run->Index].pos - gCars[gPlayerCar].body.worldPosition;
        const float distance = std::sqrt(d.x * d.x + d.z * d.z);
        AutoStruct& car = gCars[gPlayerCar];
        // Slows down on the approach as a driver does who has seen the marker, and stops at it.
        if (distance < 400.0f) car.speedLimit = std::max(3.0f, distance * 0.06f);
        car.aiMode = distance < 40.0f ? kAiIdle : 0;
        return false;
    }
};

TEST_F(Missions, TheCheckpointRunSucceedsInsideTheTime) {
    LoadMission(kCheckpointRun, 0, kObjWaypoint, 1);
    ASSERT_EQ(gCurrentObjective->GetType(), kObjWaypoint);
    // Keeps every banner the script shows, and shows it as before.
    ASSERT_TRUE(RunLua("Banners = {} local show = Engine.TextOut "
                       "Engine.TextOut = function(text, seconds) Banners[#Banners + 1] = text show(text, seconds) end"));
    // The computer driver drives the whole run: it stops at the last checkpoint by itself.
    Drive(200.0f, [] { return false; });
    ASSERT_TRUE(gCars[gPlayerCar].body.carFlags & kCarFlagFinished) << "the mission never ended";
    EXPECT_EQ(gCurrentObjective->State, kObjSucceeded);
    EXPECT_LT(std::fabs(gCars[gPlayerCar].body.speed), 1.0f) << "it finished at a stop";
    EXPECT_EQ(LuaText("CheckpointsDone"), "6");
    // The banners count the route's checkpoints, one after the other.
    ASSERT_EQ(gWaypointCount, 6);
    for (int32_t i = 1; i <= gWaypointCount; ++i)
        EXPECT_EQ(LuaText("Banners[" + std::to_string(i) + "]"),
                  "Checkpoint " + std::to_string(i) + " of " + std::to_string(gWaypointCount));
    EXPECT_EQ(gRaceInfo.ObjectiveCount[kObjWaypoint], 1);
    EXPECT_EQ(gRaceInfo.MissionOk, 1);
    RaceData& d = *gFrontEnd->raceData;
    BuildRaceResults(d);
    EXPECT_EQ(d.missionSuccess, 1);
    EXPECT_EQ(d.goalMet[kObjWaypoint], 1);
    EXPECT_EQ(d.goalValues[kObjWaypoint], 1);
}

// A race that ends with a stop at the last point: the player's car, put down at a point of the
// checkpoint route at a speed, with the points before it passed, and given a second to settle.
TEST_F(Missions, AStopAtTheLastRoutePointFinishesTheRace) {
    struct Case {
        const char* name;
        bool finalStop;
        int32_t passed;  // CheckpointIndex: the last point passed
        int32_t at;      // the point the car stands at
        float speed;     // m/s
        bool finishes, tooFast;
    };
    const Case cases[] = {
        {"stopped at the last point", true, 4, 5, 0.0f, true, false},
        {"rolling through the last point", true, 4, 5, 25.0f, false, true},
        {"stopped at a point on the way", true, 2, 3, 0.0f, false, false},
        {"stopped at the last point of a race without the final stop", false, 4, 5, 0.0f, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        aiDrivesPlayer_ = false;
        LoadMission(kCheckpointRun, 0, kObjWaypoint, 1, c.finalStop);
        if (HasFatalFailure()) return;
        ASSERT_EQ(gRaceInfo.FinalStopFinish, c.finalStop ? 1 : 0);
        RunToStart();
        if (HasFatalFailure()) return;
        ASSERT_EQ(gWaypointCount, 6);
        AutoStruct& car = gCars[gPlayerCar];
        CarRaceProgress& race = gCarRace[gPlayerCar];
        ASSERT_FALSE(car.body.carFlags & kCarFlagFinished);
        const Vec3 point = gWaypoints[c.at].pos * 0.1f;  // engine units
        // Rolls along x: a car that is too fast has passed the point (5 m) only after 0.2 s.
        PlaceOnStartStraight(car.body, point.x - 2.0f, c.speed);
        car.body.position.z = point.z;
        RigidBody::UpdateMatrices(&car.body);
        race.CheckpointIndex = c.passed;
        bool tooFast = false;
        for (int32_t i = 0; i < 6 && !(car.body.carFlags & kCarFlagFinished); ++i) {
            StepSimulation(kStep);
            race.CheckpointIndex = std::max(race.CheckpointIndex, c.passed);
            tooFast = tooFast || race.TooFastAtPoint;
        }
        EXPECT_EQ((car.body.carFlags & kCarFlagFinished) != 0, c.finishes);
        EXPECT_EQ(car.FinishState == 1, c.finishes);
        EXPECT_EQ(tooFast, c.tooFast);
        // The script heard of the last checkpoint only when the stop finished the race.
        EXPECT_EQ(LuaText("CheckpointsDone"), c.finishes ? "6" : "0");
        WaitAndUnloadRace(false);
    }
}

TEST_F(Missions, TheCheckpointRunFailsWhenTheTimeIsCut) {
    LoadMission(kCheckpointRun, 0, kObjWaypoint, 1);
    ASSERT_TRUE(RunLua("RaceInfos:SetObjective(\"Waypoint\", CheckpointRoute, 15, 0)"));
    Drive(200.0f, [&] { return BrakeForTheLastCheckpoint(); });
    ASSERT_TRUE(gCars[gPlayerCar].body.carFlags & kCarFlagFinished) << "the mission never ended";
    EXPECT_EQ(gCurrentObjective->State, kObjFailed);
    EXPECT_LT(std::stoi(LuaText("CheckpointsDone")), 6);
    RaceData& d = *gFrontEnd->raceData;
    BuildRaceResults(d);
    EXPECT_EQ(d.missionSuccess, 0);
    EXPECT_EQ(d.goalMet[kObjWaypoint], 0);
}

TEST_F(Missions, TheChaseSucceedsWhenTheVanIsStopped) {
    LoadMission(kStopTheVan, 1, kObjStop, 1);
    EXPECT_EQ(gCurrentObjective->GetType(), kObjFollow);
    const int32_t van = 1;
    bool hunting = false, spun = false;
    float cruised = 0.0f;
    Drive(200.0f, [&] {
        if (gCurrentObjective->GetType() != kObjStop) return false;
        // Past the chase box the van roams the town under its cruising module; the player hunts it
        // down and keeps close behind it.
        const AiRoadModule& vanDriver = AiRoadModuleOf(gCars[van]);
        EXPECT_TRUE(vanDriver.ModuleActive && vanDriver.ModuleKind == kAiModuleCruising);
        if (!hunting) {
            EXPECT_TRUE(RunLua("Cars[" + std::to_string(gPlayerCar) + "]:SetKiModule('Hunt', Van, 6)"));
            hunting = true;
        }
        if (!spun && gCars[van].body.speed > 3.0f) cruised += kStep;
        // Close behind it after a while, the player spins it round (the push itself is left out: its
        // driver reacts as to a spin) and its driver stands still for the driver time. The spin comes on
        // a straight: held with the handbrake in a bend at speed, the van slides off the road, out of
        // reach of a hunter that keeps to the road.
        const bool straight = std::fabs(Dot(gCars[van].body.angularVelocity, Vec3{0, 1, 0})) < 0.05f;
        if (!spun && cruised > 10.0f && ObjectiveDistance(van) < 20 && straight) {
            AiRoadModuleOf(gCars[van]).SpinHoldTimer = gCarStopDriverTime[van] + 1.0f;
            spun = true;
        }
        return false;
    });
    EXPECT_TRUE(hunting) << "the chase never started";
    EXPECT_TRUE(spun) << "the player never caught up with the van";
    EXPECT_GT(cruised, 10.0f) << "seconds the van drove through the town";
    EXPECT_FLOAT_EQ(gCarStopDriverTime[van], 6.0f);
    ASSERT_TRUE(gCars[gPlayerCar].body.carFlags & kCarFlagFinished) << "the mission never ended";
    ASSERT_EQ(gCurrentObjective->GetType(), kObjStop);
    EXPECT_EQ(gCurrentObjective->State, kObjSucceeded);
    EXPECT_TRUE(gCars[van].body.carFlags & kCarFlagOutOfRace) << "the van is caught";
    EXPECT_EQ(gRaceInfo.ObjectiveCount[kObjStop], 1);
    RaceData& d = *gFrontEnd->raceData;
    BuildRaceResults(d);
    EXPECT_EQ(d.missionSuccess, 1);
}

TEST_F(Missions, TheChaseFailsOnTheDamageLimit) {
    LoadMission(kStopTheVan, 1, kObjStop, 1);
    const int32_t van = 1;
    // The mission allows the player's car little damage, and wants a long stop.
    ASSERT_TRUE(RunLua("Stopping = true; RaceInfos:SetObjective(\"Stop\", Van, MaxDistance, TimeTooFar, 0, 60, 0, 1)"));
    RunToStart();
    if (HasFatalFailure()) return;
    // A reckless player: with the van standing on the start straight, drives into it at 150 km/h.
    gCars[van].aiMode = kAiIdle;
    PlaceOnStartStraight(gCars[van].body, 40.0f, 0.0f);
    PlaceOnStartStraight(gCars[gPlayerCar].body, 10.0f, 150.0f / 3.6f);
    Drive(10.0f, [] { return false; });
    ASSERT_TRUE(gCars[gPlayerCar].body.carFlags & kCarFlagFinished) << "the mission never ended";
    EXPECT_EQ(LuaText("Failure"), "MaxDamagePlayer");
    EXPECT_GE(gCarRace[gPlayerCar].Damage, 2.0f);
    EXPECT_TRUE(gCars[gPlayerCar].body.carFlags & kCarFlagOutOfRace) << "put out of the race";
    EXPECT_EQ(gRaceInfo.MissionOk, 0);
    EXPECT_EQ(gRaceInfo.GoalReported[kGoalMaxDamage], 1);
    EXPECT_NE(gCurrentObjective->State, kObjSucceeded);
    RaceData& d = *gFrontEnd->raceData;
    BuildRaceResults(d);
    EXPECT_EQ(d.missionSuccess, 0);
    EXPECT_EQ(d.goalMet[kGoalMaxDamage], 0);
}

}  // namespace
