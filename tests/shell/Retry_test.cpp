// A failed mission tried again, as a player does it: the career's Town tour, the checkpoint run let run
// out of time and driven again after the save (a quick reload of the town and a restart in place), and
// the pause menu's restart. The mission comes back whole each time: its objective, its clock, its
// checkpoints, and a car that drives. A dented car, restarted or repaired, has its undamaged mesh back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "CarProbes.h"
#include "RaceFixture.h"
#include "TestSupport.h"
#include "cars/AutoStruct.h"
#include "cars/CarDestruction.h"
#include "cars/damage/DeformKeyframes.h"
#include "input/InputDevices.h"
#include "physics/RigidBody.h"
#include "race/RaceRules.h"
#include "world/ModelStore.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "frontend/CareerScreens.h"
#include "frontend/RaceMenus.h"
#include "frontend/Screens.h"
#include "gui/GuiManager.h"
#include "hud/HudCountdown.h"
#include "race/CarRace.h"
#include "race/Damage.h"
#include "race/MissionObjective.h"
#include "race/MissionsCasesData.h"
#include "race/RaceData.h"
#include "script/LevelScript.h"
#include "shell/FrontEndInterface.h"
#include "shell/LoadingThreads.h"
#include "shell/Notifications.h"
#include "shell/RaceFrame.h"
#include "shell/RaceInput.h"
#include "shell/SimulationStep.h"
#include "world/roads/Waypoints.h"
#include "world/scenario/ScenarioLoader.h"

namespace {

constexpr int32_t kTownTour = 2;  // the case whose first mission is the checkpoint run

class Retry : public testsupport::RaceFixture {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        // No pad is plugged in here: the lost-controller dialog would hold the race.
        gRaceFrameCalls.postLostDefaultPort = [] {};
        // Every pass is a 60th of a second of the race, however fast the test runs.
        gFrameDriverCalls.clock = [] { return gLastFrameMs + 16; };
    }
    void TearDown() override {
        gRaceFrameCalls = DefaultRaceFrameCalls();
        RaceFixture::TearDown();
    }

    TalGui::Element* Root() { return gFrontEnd->gui ? gFrontEnd->gui->topLevel : nullptr; }

    // The career's Town tour, its first mission started as the case screen starts it.
    void StartCheckpointRun() {
        MissionsCasesData& career = *gFrontEnd->missionsCasesData;
        RaceData& race = *gFrontEnd->raceData;
        gFrontEnd->profileName->text = "Alice";
        race.gameKind = kGameKindSingle;
        career.currentCase = career.FindCaseIndex(kTownTour);
        ASSERT_EQ(career.cases[static_cast<size_t>(career.currentCase)].id, kTownTour);
        career.cases[static_cast<size_t>(career.currentCase)].currentMission = 0;
        ASSERT_TRUE(StartCaseMission(Root()));
        WaitForTheRace();
    }

    // Main-loop passes until a started load has ended and the race runs on; a load that waits for the
    // profile's save starts once the save is done.
    void WaitForTheRace() {
        ASSERT_TRUE(PassUntil([this] {
            for (TalGui::Element* e = Root() ? Root()->firstChild : nullptr; e; e = e->next)
                if (dynamic_cast<FE_WaitSave*>(e) && e->alive) return false;
            return true;
        })) << "the save before the load never ended";
        ASSERT_TRUE(PassUntil([] { return !gLoadingBusy.load() && !LoadingThreadOpen(); })) << "the load never ended";
        ASSERT_FALSE(gLoadingFailed.load());
        // The first frames take the race and, after a quick reload, restart it in place.
        for (int i = 0; i < 3; ++i) gFrontEnd->RunPass(lastTick_);
        ASSERT_FALSE(gFrontEnd->frozenByDialog) << "the race is still held by a dialog";
        gFrameTime = kStep;
    }

    // The pause menu's restart: the race held by the menu, and "Restart" chosen.
    void Restart() {
        gFrontEnd->frozenByDialog = 1;
        gFrontEnd->dialogResult = 2;
        gFrontEnd->RunPass(lastTick_);
        ASSERT_FALSE(gFrontEnd->frozenByDialog);
        gFrameTime = kStep;
    }

    // The mission as the player meets it: its objective, its clock and its checkpoints.
    void ExpectTheMissionIsWhole(const char* when) {
        SCOPED_TRACE(when);
        ASSERT_NE(gCurrentObjective, nullptr) << "no objective";
        EXPECT_EQ(gCurrentObjective->GetType(), kObjWaypoint);
        EXPECT_EQ(gCurrentObjective->State, kObjActive);
        ASSERT_NE(gWaypoints, nullptr);
        EXPECT_EQ(gWaypointCount, 6) << "the checkpoints of the route";
        EXPECT_TRUE(gRaceInfo.Mission);
        EXPECT_EQ(gRaceInfo.MissionID, 1);
        const auto* run = dynamic_cast<const MissObj_WayPoint*>(gCurrentObjective);
        ASSERT_NE(run, nullptr);
        EXPECT_FLOAT_EQ(run->TimeLimit, 75.0f) << "the mission's clock";
        EXPECT_FLOAT_EQ(run->Elapsed, 0.0f);
    }

    // The player holds the throttle down for a few seconds after the start: the car moves and the
    // clock runs.
    void ExpectTheCarDrives() {
        AutoStruct& car = gCars[gPlayerCar];
        for (float t = 0.0f; t < 30.0f && gRaceState != kRaceRunning; t += kStep) StepSimulation(kStep);
        ASSERT_EQ(gRaceState, kRaceRunning) << "the start never released the cars";
        const Vec3 from = car.body.worldPosition;
        const float clock = gCarRace[gPlayerCar].RaceClock;
        ASSERT_EQ(RaceCarControllerSlot(gPlayerCar), 0) << "the player drives the car";
        for (int i = 0; i < 300; ++i) {
            gControllerSlots[0].throttle = 1.0f;
            StepSimulation(kStep);
        }
        gControllerSlots[0].throttle = 0.0f;
        EXPECT_GT(Length(car.body.worldPosition - from), 50.0f) << "the car did not move";
        EXPECT_GT(std::fabs(car.body.speed), 5.0f);
        EXPECT_NEAR(gCarRace[gPlayerCar].RaceClock - clock, 5.0f, 0.1f) << "the clock did not run";
    }

    // Lets the checkpoint run's clock run out on the way to the first checkpoint (the computer drives
    // for the player): the mission fails and the race ends; the end of the case's mission has the
    // profile saved and the mission loaded again.
    void FailByTime() {
        gRaceInfo.Controller[gPlayerCar] = kControllerComputer;
        lua_State* L = gLevelScript.L;
        EXPECT_EQ(luaL_dostring(L, "RaceInfos:SetObjective(\"Waypoint\", CheckpointRoute, 3, 0)"), 0);
        for (float t = 0.0f; t < 60.0f && !gQuitRacePosted; t += kStep) gFrontEnd->RunPass(lastTick_), gFrameTime = kStep;
        EXPECT_TRUE(gQuitRacePosted) << "the race never ended";
        EXPECT_TRUE(PassUntil([this] {
            for (TalGui::Element* e = Root() ? Root()->firstChild : nullptr; e; e = e->next)
                if (dynamic_cast<FE_WaitSave*>(e) && e->alive) return true;
            return false;
        })) << "the failed mission is not saved and loaded again";
    }
};

TEST_F(Retry, AFailedMissionComesBackWhole) {
    StartCheckpointRun();
    if (HasFatalFailure()) return;
    ExpectTheMissionIsWhole("the first start");
    FailByTime();
    if (HasFatalFailure()) return;
    WaitForTheRace();
    if (HasFatalFailure()) return;
    ExpectTheMissionIsWhole("driven again");
    const MissionsCasesData& career = *gFrontEnd->missionsCasesData;
    EXPECT_EQ(career.cases[static_cast<size_t>(career.currentCase)].currentMission, 0) << "nothing won";
    ExpectTheCarDrives();
}

// The pause menu's restart, chosen halfway to the first checkpoint: the mission starts again from its
// beginning, with its clock back at naught.
TEST_F(Retry, PauseMenuRestartStartsTheMissionAgain) {
    StartCheckpointRun();
    if (HasFatalFailure()) return;
    ExpectTheCarDrives();
    if (HasFatalFailure()) return;
    gCurrentObjective->State = kObjFailed;  // whatever became of the first attempt
    Restart();
    ExpectTheMissionIsWhole("restarted from the pause menu");
    EXPECT_EQ(gRaceState, 0) << "the start again";
    EXPECT_EQ(gCarRace[gPlayerCar].RaceClock, 0.0f);
    ExpectTheCarDrives();
}

// A single race restarted from the pause menu a few seconds after the start, while the start light runs
// its chaser: the light is dark again at the new start, until the countdown lights it.
TEST_F(Retry, ARestartedRaceStartsWithTheStartLightDark) {
    StartRace(1, 2);
    if (HasFatalFailure()) return;
    auto litLamps = [] {
        int32_t lit = 0;
        for (uint8_t on : gStartLightLampOn) lit += on;
        return lit;
    };
    // The race frames run the light: five seconds after the start it begins its chaser.
    for (int i = 0; i < 600 && litLamps() == 0; ++i) gFrontEnd->RunPass(lastTick_), gFrameTime = kStep;
    ASSERT_GT(litLamps(), 0) << "the start light is not running";
    Restart();
    EXPECT_EQ(gRaceState, 0) << "the start again";
    EXPECT_EQ(litLamps(), 0) << "the lamps of the last race still burn at the new start";
}

// A car dented against a parked one has its undamaged mesh back after the pause menu's restart and
// after a repair (as a repair place of the career town gives it), with its parts attached.
TEST_F(Retry, ADentedCarIsWholeAgainAfterARestartAndAfterARepair) {
    gRaceFrameCalls.postLostDefaultPort = [] {};
    LoadRace(1, 3);
    AutoStruct& car = gCars[gPlayerCar];
    const ModelRecord* body = GetModel(car.bodyModel);
    ASSERT_NE(body, nullptr);
    auto crash = [&] {
        for (float t = 0.0f; gRaceState != kRaceRunning && t < 30.0f; t += kStep) StepSimulation(kStep);
        AutoStruct& parked = gCars[1 - gPlayerCar];
        auto place = [](RigidBody& b, float x, float speed) {
            b.position = Vec3{x, b.position.y, 0.0f};
            const Mat3 rows{{0, 0, -1, 0, 1, 0, 1, 0, 0}};  // side, up, forward (+x)
            QuatFromMat3(rows, b.orientation);
            b.linearVelocity = Vec3{speed, 0.0f, 0.0f};
            b.angularVelocity = Vec3{};
            RigidBody::UpdateMatrices(&b);
        };
        parked.aiMode = 7;
        place(parked.body, 40.0f, 0.0f);
        place(car.body, 25.0f, 80.0f / 3.6f);
        for (float t = 0.0f; t < 3.0f; t += kStep) StepSimulation(kStep);
    };
    auto expectWhole = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_FALSE(body->deformed) << "the mesh keeps its dents";
        EXPECT_EQ(gCarRace[gPlayerCar].Damage, 0.0f);
        for (int32_t n = 0; n < car.partStates.nodeCount; ++n) EXPECT_EQ(car.partStates.states[n].state, 0) << "node " << n;
    };

    crash();
    ASSERT_TRUE(body->deformed) << "the crash did not dent the car " << CountDeformKeyframes(car.deform) << " " << body->damageAmount << " " << car.peakImpact << " " << gCarRace[gPlayerCar].Damage << " x " << car.body.position.x;
    ASSERT_GT(CountDeformKeyframes(car.deform), 0);
    Restart();
    expectWhole("restarted");
    EXPECT_EQ(CountDeformKeyframes(car.deform), 0) << "a restart starts the replay's dents afresh";

    crash();
    ASSERT_TRUE(body->deformed);
    RepairCar(&car);
    expectWhole("repaired");
    EXPECT_GT(CountDeformKeyframes(car.deform), 0) << "the replay keeps the dents before the repair";
}

// The level script blows up the player's car after a delay: it throws its parts and the car is wrecked.
// After the pause menu's restart the car is whole, and the script can blow it up again.
TEST_F(Retry, ACarTheScriptBlowsUpThrowsItsPartsAndAfterARestartBlowsUpAgain) {
    LoadRace(1, 3);
    ASSERT_FALSE(HasFatalFailure());
    AutoStruct& car = gCars[gPlayerCar];
    const int32_t bonnet = NodeNamed(car, "Bonnet");
    ASSERT_GE(bonnet, 0);
    const std::string explode = "Cars[" + std::to_string(gPlayerCar) + "]:Explode(0.5)";
    for (const char* when : {"first race", "restarted"}) {
        SCOPED_TRACE(when);
        for (float t = 0.0f; gRaceState != kRaceRunning && t < 30.0f; t += kStep) StepSimulation(kStep);
        ASSERT_EQ(car.destructionStage, kDestructionIdle);
        ASSERT_EQ(car.carStateWord, 0);
        ASSERT_EQ(car.partStates.states[bonnet].state, 0);
        ASSERT_TRUE(RunLua(explode));
        StepFor(0.3f);
        EXPECT_EQ(car.destructionStage, 1) << "the blast waits for its delay";
        EXPECT_EQ(car.partStates.states[bonnet].state, 0);
        StepFor(0.4f);
        EXPECT_EQ(car.destructionStage, kDestructionDone);
        EXPECT_EQ(car.partStates.states[bonnet].state, -1) << "the bonnet is blown off";
        EXPECT_EQ(car.carStateWord, 5);
        EXPECT_EQ(gCarRace[gPlayerCar].WreckKind, kWreckWrecked) << "the race rules know the wreck";
        Restart();
        if (HasFatalFailure()) return;
    }
}

// The level script's show and hide calls count per group and marker: a group and a marker hidden before
// the pause menu's restart show again once the race has started over, and a hide after it hides them.
TEST_F(Retry, AGroupAndAMarkerHiddenByTheScriptShowAgainAfterARestart) {
    LoadRace(1, 3);
    lua_State* L = gLevelScript.L;
    ASSERT_NE(L, nullptr);
    ASSERT_EQ(luaL_dostring(L, "Engine.ShowGroup(2, false) Engine.ShowMarker(3, false)"), 0);
    ASSERT_LE(gGroupVisible[2], 0);
    ASSERT_LE(gMarkerVisible[3], 0);
    Restart();
    EXPECT_EQ(gGroupVisible[2], 1) << "the group shows again";
    EXPECT_EQ(gMarkerVisible[3], 1) << "the marker shows again";
    ASSERT_EQ(luaL_dostring(L, "Engine.ShowGroup(2, false) Engine.ShowGroup(2, true)"), 0);
    EXPECT_EQ(gGroupVisible[2], 1) << "a hide and a show after the restart leave it shown";
}

}  // namespace
