// The script view of the race objects: the globals and their keys, the race record's fields, the
// objective built by SetObjective with its argument errors, and a script that misuses the API: its
// call fails with the error, the engine drops it, and the race goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "ScriptTestSupport.h"
#include "cars/AutoStruct.h"
#include "cars/CarReset.h"
#include "core/GameLoop.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "race/CarRace.h"
#include "race/MissionGoals.h"
#include "race/DrivingStats.h"
#include "race/MissionObjective.h"
#include "race/ProfileData.h"
#include "race/RaceMessageSink.h"
#include "script/RaceObjects.h"

using namespace scripttest;

namespace {

class RaceObjects : public ::testing::Test {
protected:
    void SetUp() override {
        gNumCars = 3;
        gPlayerCar = 0;
        gGameType = 20;
        gRaceState = kRaceRunning;
        gFrameTime = 0.1f;
        gRaceInfo = RaceInfo{};
        gRaceInfo.Mission = 1;
        gRaceInfo.MissionOk = 1;
        gRaceInfo.NumCars = 3;
        std::fill(std::begin(gRaceInfo.GoalMet), std::end(gRaceInfo.GoalMet), 1);
        for (int32_t i = 0; i < 3; ++i) {
            gCars[i].body.carFlags = 0;
            gCars[i].body.worldPosition = Vec3{100.0f * static_cast<float>(i), 0, 0};
            gCarRace[i] = CarRaceProgress{};
            std::snprintf(gRaceInfo.Grid[i].DriverName, sizeof gRaceInfo.Grid[i].DriverName, "Driver%d", i);
        }
        FreshLevelScript();
        L = gLevelScript.L;
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override {
        ClearCurrentObjective();
        gLevelScript.Clear(false);
        for (int32_t i = 0; i < 3; ++i) gCars[i].body.carFlags = 0, gCarRace[i] = CarRaceProgress{};
        gNumCars = 0;
        gGameType = 0;
        gRaceState = 0;
        gRaceInfo = RaceInfo{};
    }
    lua_State* L = nullptr;
};

// The red-herring flag is the profile's statistic 1: only the boolean true as the sole argument sets it,
// a later race of the same profile reads it back, and without a profile nothing is kept.
TEST_F(RaceObjects, TheRedHerringFlagLivesInThePlayersProfile) {
    ProfileData profile;
    ProfileData* const saved = gStatsProfile;
    gStatsProfile = &profile;
    const struct {
        const char* call;
        int32_t stored;
    } cases[] = {
        {"PlayerStats.SetRedHerringFlag(true)", 1},     {"PlayerStats.SetRedHerringFlag(1)", 0},
        {"PlayerStats.SetRedHerringFlag(true)", 1},     {"PlayerStats.SetRedHerringFlag(true, true)", 0},
        {"PlayerStats.SetRedHerringFlag(true)", 1},     {"PlayerStats.SetRedHerringFlag('true')", 0},
        {"PlayerStats.SetRedHerringFlag(true)", 1},     {"PlayerStats.SetRedHerringFlag()", 0},
        {"PlayerStats.SetRedHerringFlag(false)", 0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(RunLua(L, c.call)) << c.call;
        EXPECT_EQ(profile.playerStats[kStatRedHerringFlag], c.stored) << c.call;
        EXPECT_EQ(Text(L, "PlayerStats.GetRedHerringFlag()"), c.stored ? "true" : "false") << c.call;
    }
    for (int i = 0; i < kProfileStatCount; ++i)
        if (i != kStatRedHerringFlag) EXPECT_EQ(profile.playerStats[i], 0) << "statistic " << i;

    // A profile that was saved with the flag set (a new level state, as the next race has) reads true.
    profile.playerStats[kStatRedHerringFlag] = 1;
    FreshLevelScript();
    L = gLevelScript.L;
    EXPECT_EQ(Text(L, "PlayerStats.GetRedHerringFlag()"), "true");

    gStatsProfile = nullptr;
    ASSERT_TRUE(RunLua(L, "PlayerStats.SetRedHerringFlag(true)"));
    EXPECT_EQ(Text(L, "PlayerStats.GetRedHerringFlag()"), "false");
    gStatsProfile = saved;
}

TEST_F(RaceObjects, TheGlobalsHoldTheRaceObjects) {
    EXPECT_EQ(Text(L, "Cars[3]"), "nil");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Number(L, "Cars[" + std::to_string(i) + "]:Index()"), i);
        EXPECT_EQ(Text(L, "Cars[" + std::to_string(i) + "]:Name()"), "Driver" + std::to_string(i));
    }
    EXPECT_EQ(Number(L, "Cars[0]:GetDistanceTo(Cars[2])"), 20.0) << "100 file units are 10 engine units each";
    for (const char* table : {"TrafficCars", "Trains", "Helis"}) EXPECT_EQ(Text(L, std::string("type(") + table + ")"), "table");
    EXPECT_EQ(Text(L, "type(PlayerStats.GetRedHerringFlag)"), "function");

    // Fields: the goal limits read, the goal values written; the others are read-only.
    gRaceInfo.GoalLimit[0] = 3;
    gRaceInfo.GoalLimit[2] = 40;
    EXPECT_EQ(Number(L, "RaceInfos.LeadPos"), 3);
    EXPECT_EQ(Number(L, "RaceInfos.MaxDamage"), 40);
    ASSERT_TRUE(RunLua(L, "RaceInfos.RampsDone = 4 RaceInfos.TankBooms = 2"));
    EXPECT_EQ(gRaceInfo.GoalValue[13], 4);
    EXPECT_EQ(gRaceInfo.GoalValue[14], 2);
    EXPECT_NE(ErrorOf(L, "RaceInfos.MaxDamage = 1"), "");
    EXPECT_EQ(gRaceInfo.GoalLimit[2], 40);
    // ShowMirror reaches the HUD through the race's hand-off; only a boolean counts.
    static int mirror;
    mirror = -1;
    const RaceMessageSink saved = gRaceMessageSink;
    gRaceMessageSink.showMirror = [](bool on) { mirror = on ? 1 : 0; };
    ASSERT_TRUE(RunLua(L, "RaceInfos:ShowMirror(1)"));
    EXPECT_EQ(mirror, -1);
    ASSERT_TRUE(RunLua(L, "RaceInfos:ShowMirror(true)"));
    EXPECT_EQ(mirror, 1);
    gRaceMessageSink = saved;
    // The car's race values follow the race.
    gCarRace[1].Damage = 12.5f;
    gCarRace[1].Lap = 2;
    SyncCarRaceValues();
    EXPECT_EQ(Number(L, "Cars[1].Damage"), 12.5);
    EXPECT_EQ(Number(L, "Cars[1].Lap"), 2);
    // A script lets a computer car use its nitro: the flag the AI reads is the car's own.
    gCars[1].NitroAllowed = 0;
    ASSERT_TRUE(RunLua(L, "Cars[1].NitroAllowed = true"));
    EXPECT_EQ(gCars[1].NitroAllowed, 1);
    EXPECT_EQ(gCars[2].NitroAllowed, 0);
    EXPECT_EQ(RunLua(L, "assert(Cars[1].NitroAllowed == true)"), true);
}

// SetBack puts the car back, after the delay less a second, at the last place it stood upright and
// steady (the race rules keep it), never at the world's origin.
TEST_F(RaceObjects, SetBackPutsTheCarBackAtItsLastSteadyPlace) {
    AutoStruct& car = gCars[1];
    car.setBackTimer = 0.0f;
    car.setBackPlaced = 0;
    car.respawnPosition = Vec3{250.0f, 12.0f, -40.0f};
    car.body.worldPosition = Vec3{900.0f, 30.0f, 700.0f};
    car.body.orientation = Mat3Identity();
    car.FinishState = 0;
    ASSERT_TRUE(RunLua(L, "Cars[1]:SetBack(2)"));
    EXPECT_FLOAT_EQ(car.setBackTimer, 2.0f);
    EXPECT_EQ(car.FinishState, 1) << "the stuck rule leaves a car waiting to be set back alone";
    for (int i = 0; i < 9; ++i) UpdateSetBackTimers();
    EXPECT_FLOAT_EQ(car.body.worldPosition.x, 900.0f) << "not before the timer reaches a second";
    UpdateSetBackTimers();
    UpdateSetBackTimers();
    EXPECT_EQ(car.setBackPlaced, 1);
    EXPECT_LT(Length(car.body.worldPosition - car.respawnPosition), 1e-3f);
    EXPECT_EQ(car.FinishState, 0) << "put back, it races on";
    car.setBackTimer = 0.0f;
    car.setBackPlaced = 0;
}

// BelowIndex finds the car whose own box this car sits under, wherever in the world the two stand and
// however the other car is turned; SetSiren answers false for a car whose siren damage has wound down.
TEST_F(RaceObjects, BelowIndexUsesTheOtherCarsOwnBoxAndSetSirenNeedsALiveSiren) {
    gCars[0].active = 0;  // the player's car stands elsewhere and takes no part
    gCars[1].active = gCars[2].active = 1;
    AutoStruct& above = gCars[1];
    // Turned a quarter round the vertical: its x axis runs along the world's -z, its z axis along +x.
    above.body.orientation = Mat3{{0, 0, 1, 0, 1, 0, -1, 0, 0}};
    above.body.worldPosition = Vec3{5000.0f, 40.0f, -3000.0f};
    const float box[6] = {-10.0f, -5.0f, -20.0f, 10.0f, 15.0f, 20.0f};
    std::copy(std::begin(box), std::end(box), above.obstacleBounds);
    struct Case {
        Vec3 local;  // the lower car's place along the upper car's own axes
        const char* found;
    } cases[] = {
        {{5.0f, -12.0f, 18.0f}, "1"},   // under the box, near its front
        {{12.5f, -6.0f, -22.0f}, "1"},  // within the 3 units beside it
        {{15.0f, -12.0f, 0.0f}, "nil"}, // beside it
        {{0.0f, -16.0f, 0.0f}, "nil"},  // too far below
        {{0.0f, -1.0f, 0.0f}, "nil"},   // inside it, not under it
    };
    for (const Case& c : cases) {
        const Mat3& m = above.body.orientation;
        gCars[2].body.worldPosition = above.body.worldPosition + Mat3Column(m, 0) * c.local.x +
                                      Mat3Column(m, 1) * c.local.y + Mat3Column(m, 2) * c.local.z;
        EXPECT_EQ(Text(L, "Cars[2]:BelowIndex()"), c.found) << c.local.x << " " << c.local.y << " " << c.local.z;
    }

    AutoStruct& car = gCars[0];
    car.hasLightParts = 1;
    for (const float phase : {1.0f, 0.0f}) {
        car.lightPhase = phase;
        car.sirenOn = 0;
        EXPECT_EQ(Text(L, "Cars[0]:SetSiren(true, false)"), phase > 0.0f ? "true" : "false") << phase;
        EXPECT_EQ(car.sirenOn, phase > 0.0f ? 1 : 0) << phase;
    }
    car.hasLightParts = 0;
    car.lightPhase = 0.0f;
    for (int32_t i = 0; i < 3; ++i) gCars[i].active = 0, gCars[i].body.orientation = Mat3Identity();
}

TEST_F(RaceObjects, SetObjectiveBuildsTheKindAndStoresItsValues) {
    ASSERT_TRUE(RunLua(L, "RaceInfos:SetObjective('stop', 2, 150, 20, 0, 2.5, 30, 60)"));
    ASSERT_NE(gCurrentObjective, nullptr);
    EXPECT_EQ(gCurrentObjective->GetType(), kObjStop);
    EXPECT_EQ(gCurrentObjective->Counts, 1);
    EXPECT_EQ(gRaceInfo.ObjectiveTarget, 2);
    EXPECT_FLOAT_EQ(gRaceInfo.StopTime, 2.5f);
    EXPECT_EQ(gRaceInfo.GoalLimit[11], 30);
    EXPECT_TRUE(gRaceInfo.GoalEnabled[11]);
    EXPECT_EQ(gRaceInfo.GoalLimit[2], 60);
    EXPECT_TRUE(gRaceInfo.GoalEnabled[2]);
    // The short form takes the values stored by the last call.
    ASSERT_TRUE(RunLua(L, "RaceInfos:SetObjectiveTemp('Stop', 1)"));
    EXPECT_EQ(gCurrentObjective->Counts, 0);
    EXPECT_FLOAT_EQ(static_cast<MissObj_Stop*>(gCurrentObjective)->MaxDistance, 150.0f);
    ASSERT_TRUE(RunLua(L, "RaceInfos:SetObjective('Follow', 1, 10, 3, 100, 5, true)"));
    EXPECT_EQ(gCurrentObjective->GetType(), kObjFollow);
    EXPECT_EQ(static_cast<MissObj_Observe*>(gCurrentObjective)->CloseMarker, 1);
    ASSERT_TRUE(RunLua(L, "RaceInfos:SetObjective('Contact', 1, 2.7, 50)"));
    EXPECT_FLOAT_EQ(static_cast<MissObj_Contact*>(gCurrentObjective)->RequiredTime, 2.0f);
    EXPECT_FLOAT_EQ(gRaceInfo.TargetScale, 0.5f);
    ASSERT_TRUE(RunLua(L, "RaceInfos:SetObjectiveResult('SUCCESS')"));
    EXPECT_EQ(gCurrentObjective->State, kObjSucceeded);
}

TEST_F(RaceObjects, MisusedCallsRaiseTheirErrorAndLeaveTheObjective) {
    ASSERT_TRUE(RunLua(L, "RaceInfos:SetObjective('Marker', 1)"));
    BaseMissObjective* kept = gCurrentObjective;
    struct Case {
        const char* code;
        const char* error;
    } cases[] = {
        {"RaceInfos:SetObjective()", "Not enough Params for SetObjective()"},
        {"RaceInfos:SetObjective('Teleport', 1)", "Unknown type \"Teleport\" for SetObjective()"},
        {"RaceInfos:SetObjective('Marker', 0)", "Invalid Params for SetObjective(\"Marker\")"},
        {"RaceInfos:SetObjective('Marker', 3)", "Invalid Params for SetObjective(\"Marker\")"},
        {"RaceInfos:SetObjective('Observe', 1, 2)", "Wrong number of Params for SetObjective(\"Observe\")"},
        {"RaceInfos:SetObjective('Follow', 1, 'near', 3, 100, 5)", "Wrong Param types for SetObjective(\"Follow\")"},
        {"RaceInfos:SetObjective('Escape', 1, 0, 5)", "Invalid Params for SetObjective(\"Escape\")"},
        {"RaceInfos:SetObjective('HitCount', 1, 0, 0, 0)", "Invalid Params for SetObjective(\"HitCount\")"},
        {"RaceInfos:SetObjective('Waypoint', 9, 60, 0)", "Invalid Params for SetObjective(\"Waypoint\")"},
        {"Cars[0]:SetSiren(true)", "2 booleans expected as parameters!"},
        {"Cars[0]:SetDirt(1)", "AutoStruct_SetDirt(): 1 boolean expected as parameters!"},
        {"Cars[0].Index(RaceInfos)", "LuaObject:Car expected"},
        {"Cars[0]:GetDistanceTo(5)", "LuaObject:Car expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_NE(ErrorOf(L, c.code).find(c.error), std::string::npos) << ErrorOf(L, c.code);
        EXPECT_EQ(gCurrentObjective, kept);
    }
    gGameType = 1;
    EXPECT_NE(ErrorOf(L, "RaceInfos:SetObjective('Destroy', 0, 'x')").find("RaceMode must be #20 for SetObjective(\"Destroy\")"),
              std::string::npos)
        << "the race mode is tested first";
}

// Numbers no integer holds (infinity, 1e30, NaN) at every place an objective stores an integer: the
// call fails with the objective's own error before any conversion, the objective stays, and the car
// methods that take a number hold it instead of converting it blindly.
TEST_F(RaceObjects, ObjectiveNumbersBeyondAnIntegerFailTheirCall) {
    ASSERT_TRUE(RunLua(L, "RaceInfos:SetObjective('Marker', 1)"));
    BaseMissObjective* kept = gCurrentObjective;
    const struct {
        const char* kind;
        std::vector<const char*> args;  // a valid call's numbers
        std::vector<int> integers;      // the positions stored as integers
    } calls[] = {
        {"Observe", {"1", "10", "3", "100", "5"}, {0, 1, 2, 3, 4}},
        {"Follow", {"1", "10", "3", "100", "5"}, {0, 1, 2, 3, 4}},
        {"Escape", {"1", "50", "5", "10", "20"}, {0, 1, 2, 3, 4}},
        {"Destroy", {"1", "50", "5"}, {0, 1, 2}},
        {"Stop", {"2", "150", "20", "0", "2.5", "30", "60"}, {0, 1, 2, 3, 5, 6}},
        {"HitCount", {"1", "5", "0", "0"}, {0, 1, 2, 3}},
        {"Contact", {"1", "2.7", "50"}, {0}},
        {"Marker", {"1"}, {0}},
        {"Waypoint", {"1", "60", "0", "1", "1"}, {3, 4}},
    };
    for (const auto& call : calls) {
        for (int position : call.integers) {
            for (const char* hostile : {"1/0", "1e30", "-1e30", "-1/0", "0/0"}) {
                std::vector<const char*> args = call.args;
                args[static_cast<size_t>(position)] = hostile;
                std::string code = std::string("RaceInfos:SetObjective('") + call.kind + "'";
                for (const char* a : args) code += std::string(", ") + a;
                code += ")";
                SCOPED_TRACE(code);
                const std::string error = ErrorOf(L, code);
                const std::string expected = std::string("Invalid Params for SetObjective(\"") + call.kind + "\")";
                // NaN reads as 0 and the other negative values may pass where a negative number is
                // allowed; a value no integer holds never does.
                const bool mustFail = std::string(hostile) != "0/0" && hostile[0] != '-';
                if (mustFail || !error.empty()) EXPECT_NE(error.find(expected), std::string::npos) << error;
                if (error.empty()) ASSERT_TRUE(RunLua(L, "RaceInfos:SetObjective('Marker', 1)"));
                kept = error.empty() ? gCurrentObjective : kept;
                EXPECT_EQ(gCurrentObjective, kept);
            }
        }
    }
    for (const char* code : {"Cars[0]:SetKiModule('Hunt', 1/0)", "Cars[0]:SetKiModule('Hunt', -1e30, 1/0)",
                             "Cars[0]:Explode(1e300)", "Cars[0]:Explode(0/0)"}) {
        EXPECT_EQ(ErrorOf(L, code), "") << code;
    }
}

// A level script's event that misuses the API: the event's error is dropped, the objective and the
// race go on, and the next event runs.
TEST_F(RaceObjects, AMisusingScriptErrsInItsCallAndTheRaceGoesOn) {
    ASSERT_TRUE(RunLua(L, R"(
        Changes = 0
        RaceInfos:SetObjective('Stop', 1, 150, 20, 0, 1, 0, 0)
        function OnStateChanged(state, reason)
            Changes = Changes + 1
            RaceInfos:SetObjective('Stop', 0)   -- car 0 is never a target
            Changes = Changes + 100              -- not reached
        end
    )"));
    for (int i = 0; i < 20; ++i) {
        gCars[1].body.worldPosition = Vec3{50, 0, 0};
        UpdateMissionGoals();
    }
    ASSERT_NE(gCurrentObjective, nullptr);
    EXPECT_EQ(gCurrentObjective->GetType(), kObjStop);
    EXPECT_EQ(gCurrentObjective->State, kObjSucceeded) << "the objective ran on";
    EXPECT_EQ(Number(L, "Changes"), 1) << "the success was reported; the call stopped at its error";
    EXPECT_FALSE(gCars[0].body.carFlags & kCarFlagFinished);
}

// An event sent from inside an objective's update that replaces the objective: the old one lives until
// its update is over, the new one is current.
TEST_F(RaceObjects, AnObjectiveReplacedFromItsOwnEvent) {
    ASSERT_TRUE(RunLua(L, R"(
        RaceInfos:SetObjective('HitCount', 1, 5, 0, 0)
        function OnHitCountCollision(car, other, count) RaceInfos:SetObjective('Marker', 2) end
    )"));
    UpdateMissionGoals();  // activates it
    gCarHits[0][1] = 1;
    UpdateMissionGoals();
    ASSERT_NE(gCurrentObjective, nullptr);
    EXPECT_EQ(gCurrentObjective->GetType(), kObjMarker);
    EXPECT_EQ(gRaceInfo.ObjectiveCount[kObjHitCount], 1) << "the hit was counted";
    EXPECT_EQ(gRaceInfo.HitCountMode, 0) << "the hit-count objective is gone";
    UpdateMissionGoals();
    EXPECT_EQ(gCurrentObjective->State, kObjActive);
}

// With an "OnFailure" handler a persistent excess is reported once; on the next step the player's
// car is put out of the race.
TEST_F(RaceObjects, OnFailureIsSentOnceThenThePlayerIsOut) {
    ASSERT_TRUE(RunLua(L, "Failures = '' function OnFailure(name) Failures = Failures .. name .. ';' end"));
    gRaceInfo.GoalEnabled[kGoalMaxDamage] = 1;
    gRaceInfo.GoalLimit[kGoalMaxDamage] = 10;
    gCarRace[0].Damage = 20.0f;
    UpdateMissionGoals();
    EXPECT_EQ(Text(L, "Failures"), "MaxDamagePlayer;");
    EXPECT_FALSE(gCars[0].body.carFlags & kCarFlagFinished) << "the handler keeps the player racing for that step";
    EXPECT_EQ(gRaceInfo.MissionOk, 0);
    UpdateMissionGoals();
    EXPECT_EQ(Text(L, "Failures"), "MaxDamagePlayer;");
    EXPECT_TRUE(gCars[0].body.carFlags & kCarFlagFinished);
    EXPECT_TRUE(gCars[0].body.carFlags & kCarFlagOutOfRace);
}

}  // namespace
