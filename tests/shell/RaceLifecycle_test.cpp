// A whole race on the demo content, headless: started from code, loaded on the loading thread while
// the main loop runs, started by "LoadReadyRace", driven for a few frames, ended by the race rules
// with "QuitRace", and unloaded; fifty times in a row, so that a leak, a stuck loading thread or a
// handle left open shows up. And a single race as the menus start it: the field built from the
// profile's choices and the driver table, run by the real simulation step as fast as it goes with the
// player's car driven by the AI driver, until every car has completed its laps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "ai/RailObjects.h"
#include "ai/RailMovers.h"
#include "ai/Trains.h"
#include "world/roads/Rails.h"
#include "Platform/audio/Audio.h"
#include "Platform/gfx/Gfx.h"
#include "Platform/win/Time.h"
#include "RaceFixture.h"
#include "TestSupport.h"
#include "cars/AutoStruct.h"
#include "gui/Element.h"
#include "cars/damage/CarImpact.h"
#include "cars/damage/DeformKeyframes.h"
#include "cars/loosebodies/SinglePylons.h"
#include "physics/CollShapes.h"
#include "physics/KickObjects.h"
#include "physics/PhysicsWorld.h"
#include "physics/RigidBody.h"
#include "gui/dataset/GuiDataSet.h"
#include "race/ProfileData.h"
#include "frontend/Profiles.h"
#include "race/CarRace.h"
#include "race/RaceData.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "race/RaceResults.h"
#include "race/ResetPoints.h"
#include "render/Camera.h"
#include "render/Renderer.h"
#include "core/GameOptions.h"
#include "shell/GameStartup.h"
#include "shell/FrameDriver.h"
#include "shell/FrontEndInterface.h"
#include "shell/LoadingThreads.h"
#include "script/LevelScript.h"
#include "world/scenario/NamedObject.h"
#include "script/ScriptStep.h"
#include "core/ReplayState.h"
#include "scene/RaceViews.h"
#include "world/scenario/QuadFile.h"
#include "shell/Notifications.h"
#include "shell/RaceFrame.h"
#include "shell/SimulationStep.h"
#include "world/scenario/ScenarioObjects.h"
#include "shell/ConfigIni.h"
#include "shell/WinMain.h"
#include "sound/SoundSys.h"
#include "world/ModelStore.h"
#include "world/RaceTrack.h"
#include "world/scenario/LoadedScenario.h"
#include "CarProbes.h"
#include "WorldProbes.h"

namespace {

constexpr int kRaces = 50;

std::vector<std::string> gPosted;

void RecordAndPost(const char* name, int32_t value) {
    gPosted.emplace_back(name);
    FE_Interface::PostNotification(name, value);
}

int CountPosted(const char* name) {
    int n = 0;
    for (const std::string& p : gPosted) n += p == name;
    return n;
}

// What a race run to its end showed of each car.
struct RaceRun {
    bool finished = false;
    float time = 0.0f;
    float longestOffRoad[kRaceMaxCars] = {};
    float lowestUp[kRaceMaxCars] = {};  // the smallest vertical part of the car's up axis
};

class RaceLifecycle : public testsupport::RaceFixture {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        // Every pass is a 60th of a second of the race, however fast or loaded the machine is.
        gFrameDriverCalls.clock = [] { return gLastFrameMs + 16; };
        gFrameDriverCalls.postNotification = RecordAndPost;
        gFrameDriverCalls.postBadDisc = [] {
            gPosted.emplace_back("BadDisc");
            PostBadDisc();
        };
        gPosted.clear();
    }

    // Steps the loaded race with the AI driving every car until all have finished (or the limit).
    static RaceRun DriveRaceToTheEnd(float limit) {
        AiDrivesThePlayer();
        RaceRun run;
        const int32_t n = gNumCars;
        float offRoad[kRaceMaxCars] = {};
        for (int32_t i = 0; i < n; ++i) run.lowestUp[i] = 1.0f;
        while (!(run.finished = AllCarsFinished()) && run.time < limit) {
            StepSimulation(kStep);
            run.time += kStep;
            for (int32_t i = 0; i < n; ++i) {
                const TrackPosition& tp = gCars[i].trackPosition;
                const bool off = tp.lateral < tp.lowerEdge || tp.lateral > tp.upperEdge;
                offRoad[i] = off ? offRoad[i] + kStep : 0.0f;
                run.longestOffRoad[i] = std::max(run.longestOffRoad[i], offRoad[i]);
                run.lowestUp[i] = std::min(run.lowestUp[i], gCars[i].body.rotation(1, 1));
            }
        }
        return run;
    }

    // A race frame's share that the demo's script needs besides the step: the camera, which flies the
    // level script's tour and ends it, and the game clock.
    static void StepAndFly() {
        StepSimulation(kStep);
        Vec3 eye{};
        Mat3 basis;
        float zoom = 0.0f;
        UpdateStuntCameraView(eye, basis, zoom, gPlayerCar);
        gGameTime += kStep;
    }
};

TEST_F(RaceLifecycle, AQuickReloadLeavesTheVolumesAloneUntilItsFirstFrame) {
    RaceData& d = *gFrontEnd->raceData;
    d.trackName = "DemoTown";
    d.raceMode = 1;
    d.numCars = 1;
    d.drivers[0].carRow = 1;
    ASSERT_FALSE(gFrontEnd->StartRace());
    ASSERT_TRUE(PassUntil([] { return CountPosted("LoadReadyRace") > 0; })) << "the load never ended";
    const int32_t* options = gFrontEnd->profile->gameOptions;
    ASSERT_GT(options[kGameOptMusicVolume], 0);
    ASSERT_GT(options[kGameOptEffectVolume], 0);

    // The pause menu silences the race; a restart from it reloads in place.
    MuteAllSounds(false);
    gPosted.clear();
    ASSERT_TRUE(gFrontEnd->StartRace()) << "the same scenario reloads quickly";
    bool touchedWhileLoading = false;
    ASSERT_TRUE(PassUntil([&] {
        if (gLoadingBusy.load() && (gSoundVolumes[kVolumeMusic] != 0.0f || gSoundVolumes[kVolumeEffects] != 0.0f))
            touchedWhileLoading = true;
        return CountPosted("LoadReadyRace") > 0;
    })) << "the reload never ended";
    EXPECT_FALSE(touchedWhileLoading) << "the loading thread set the volumes the loading screen reads";
    EXPECT_FLOAT_EQ(gSoundVolumes[kVolumeMusic], static_cast<float>(options[kGameOptMusicVolume]) * 0.01f);
    EXPECT_FLOAT_EQ(gSoundVolumes[kVolumeEffects], static_cast<float>(options[kGameOptEffectVolume]) * 0.01f);
}

TEST_F(RaceLifecycle, FiftyRacesLoadRunEndAndUnload) {
    RaceData& d = *gFrontEnd->raceData;
    d.trackName = "DemoTown";
    d.raceMode = 1;
    d.numCars = 2;
    for (int i = 0; i < kRaceDataDrivers; ++i) d.drivers[i].carRow = 1;

    for (int race = 0; race < kRaces; ++race) {
        SCOPED_TRACE("race " + std::to_string(race));
        gPosted.clear();
        EXPECT_FALSE(gFrontEnd->StartRace()) << "an unloaded race always takes the full load";

        ASSERT_TRUE(PassUntil([] { return CountPosted("LoadReadyRace") > 0; })) << "the load never ended";
        EXPECT_FALSE(gLoadingBusy.load());
        EXPECT_FALSE(gLoadingFailed.load());
        EXPECT_FALSE(LoadingThreadOpen()) << "the first ready frame closes the thread";
        EXPECT_STREQ(gScenarioName, "DemoTown");
        EXPECT_EQ(gNumCars, 2);
        ASSERT_NE(gPhysicsWorld, nullptr);

        // The race runs: frames advance the clocks and nothing freezes it.
        const float clockBefore = gRaceClockUnscaled;
        for (int frame = 0; frame < 5; ++frame) gFrontEnd->RunPass(lastTick_);
        EXPECT_GT(gRaceClockUnscaled, clockBefore);
        EXPECT_FALSE(gFrontEnd->frozenByDialog);

        // The race is in its finish phase (the start flight, the countdown and laps take too many
        // frames here), and the script's exit time of 0 s ends it at the next step.
        SkipScriptCamera();
        gCars[gPlayerCar].body.carFlags |= kCarFlagFinished;
        gRaceState = kRaceFinishPhase;
        gEngineExitTime = 0.0f;
        ASSERT_TRUE(PassUntil([] { return CountPosted("QuitRace") > 0 || gQuitRacePosted; }));
        EXPECT_TRUE(gRaceFinished);
        EXPECT_TRUE(gFrontEnd->frozenByDialog) << "the results dialog holds the race";

        // Back to the menus, which unload the race.
        WaitAndUnloadRace(true);
        EXPECT_TRUE(gRaceUnloaded.load());
        EXPECT_FALSE(gRaceReady.load());
        EXPECT_EQ(gNumCars, 0);
        EXPECT_EQ(gPhysicsWorld, nullptr);
        EXPECT_EQ(CountLoadedModels(), 0);
        EXPECT_EQ(CountPosted("LoadReadyRace"), 1);
        EXPECT_EQ(CountPosted("BadDisc"), 0);

        // Frames after the unload run nothing and post nothing.
        const size_t posted = gPosted.size();
        for (int frame = 0; frame < 3; ++frame) gFrontEnd->RunPass(lastTick_);
        EXPECT_EQ(gPosted.size(), posted);

        // The menus come back: the dialogs of the ended race are closed.
        while (TalGui::Element* child = gFrontEnd->root->lastChild) child->Kill();
        gFrontEnd->RunPass(lastTick_);
        gFrontEnd->frozenByDialog = 0;
    }
}

// A race whose scenario is missing fails on the loading thread: "BadDisc" once, everything loaded so
// far unloaded, and the next start loads the demo race normally.
TEST_F(RaceLifecycle, FailedLoadReportsOnceAndTheNextRaceLoads) {
    RaceData& d = *gFrontEnd->raceData;
    d.raceMode = 1;
    d.numCars = 1;
    for (int i = 0; i < kRaceDataDrivers; ++i) d.drivers[i].carRow = 1;

    d.trackName = "NoSuchTown";
    gFrontEnd->StartRace();
    ASSERT_TRUE(PassUntil([] { return CountPosted("BadDisc") > 0 || CountPosted("LoadReadyRace") > 0; }));
    for (int frame = 0; frame < 5; ++frame) gFrontEnd->RunPass(lastTick_);
    EXPECT_EQ(CountPosted("BadDisc"), 1);
    EXPECT_EQ(CountPosted("LoadReadyRace"), 0);
    EXPECT_TRUE(gRaceUnloaded.load());
    EXPECT_FALSE(gRaceReady.load());
    EXPECT_EQ(gPhysicsWorld, nullptr);
    EXPECT_EQ(CountLoadedModels(), 0);

    while (TalGui::Element* child = gFrontEnd->root->lastChild) child->Kill();
    gFrontEnd->RunPass(lastTick_);
    gPosted.clear();
    d.trackName = "DemoTown";
    gFrontEnd->StartRace();
    ASSERT_TRUE(PassUntil([] { return CountPosted("LoadReadyRace") > 0; }));
    EXPECT_EQ(CountPosted("BadDisc"), 0);
    EXPECT_TRUE(gRaceReady.load());
}

// A car off the road and drifting away is put back after the stuck rule's 2 s and the reset's 3 s.
constexpr float kResetRuleSeconds = 5.0f;

// The next race on the same town is a quick reload: a player's car that it loads anew, the van after
// the saloon, comes with its cockpit as a full load brings it, so the cockpit view still shows.
TEST_F(RaceLifecycle, ANewPlayerCarOfAQuickReloadHasItsCockpit) {
    LoadRace(1, 1, 1);
    ASSERT_GE(gCars[gPlayerCar].cockpitModel, 0) << "the saloon's cockpit after the full load";
    LoadRace(1, 1, 2);
    EXPECT_EQ(gRaceInfo.Grid[gPlayerCar].ReloadAction, kReloadCar) << "the player's car was loaded anew";
    EXPECT_STREQ(gCars[gPlayerCar].carData.folderName, "Van");
    EXPECT_GE(gCars[gPlayerCar].cockpitModel, 0) << "the van's cockpit";
}

TEST_F(RaceLifecycle, FourCarsDriveThreeLapsAndTheResultsNameTheDrivers) {
    LoadRace(3, 3);
    EXPECT_EQ(gRaceInfo.TotalLaps, 3);
    const int32_t n = gNumCars;
    const RaceRun run = DriveRaceToTheEnd(900.0f);
    ASSERT_TRUE(run.finished) << "after " << run.time << " s";

    std::set<int32_t> positions;
    for (int32_t i = 0; i < n; ++i) {
        SCOPED_TRACE("car " + std::to_string(i));
        EXPECT_GT(gCarRace[i].Lap, 3);
        EXPECT_GT(gCarRace[i].BestLapTime, 0.0f);
        EXPECT_GT(gCarRace[i].LastLapTime, 0.0f);
        EXPECT_LT(run.longestOffRoad[i], kResetRuleSeconds) << "off the road longer than the reset allows";
        positions.insert(gCarRace[i].Position);
    }
    EXPECT_EQ(positions, (std::set<int32_t>{1, 2, 3, 4}));

    // The level script's gate lies across the circuit: every car drove through it on every lap.
    ASSERT_NE(gLevelScript.L, nullptr);
    const double passes = std::stod(LuaText("tonumber(GatePasses) or 0"));
    EXPECT_GE(passes, 3.0 * n);

    RaceData& d = *gFrontEnd->raceData;
    BuildRaceResults(d);
    // The player drives as the language's word for the player, not under the profile's name.
    ASSERT_NE(gFrontEnd->dataSet->GetText(25), nullptr);
    EXPECT_EQ(d.drivers[0].name, gFrontEnd->dataSet->GetText(25));
    EXPECT_NE(d.drivers[0].name, "Alice");
    EXPECT_FALSE(d.drivers[0].name.empty());
    std::set<std::string> names;
    for (int32_t i = 0; i < n; ++i) {
        EXPECT_FALSE(d.drivers[i].timeText.empty()) << i;
        EXPECT_FALSE(d.drivers[i].bestLapText.empty()) << i;
        names.insert(d.drivers[i].name);
        if (i > 0) EXPECT_EQ(d.drivers[i].name, d.GetDriverName(d.drivers[i])) << i;
        if (i > 0) EXPECT_EQ(d.drivers[i].name.rfind("Driver #", 0), std::string::npos) << i;
    }
    EXPECT_EQ(names.size(), 4u) << "four different names";
}

// The results table of a race with lapped cars: the gap on the leader's lap, the laps behind in the
// data set's word for a lap, the word for a car out of the race.
TEST_F(RaceLifecycle, TheResultsNameTheLapsALappedCarIsBehind) {
    LoadRace(3, 3);
    ASSERT_EQ(gNumCars, 4);
    for (int32_t i = 0; i < 30; ++i) StepSimulation(kStep);
    struct Row {
        int32_t place, lap;
        float clock;
        const char* text;
    };
    const Row rows[] = {{2, 4, 182.5f, "0:02.50+"}, {1, 4, 180.0f, "3:00.00"},
                        {3, 3, 170.0f, "1 lap+"},   {4, 2, 160.0f, "2 lap+"}};
    for (int32_t i = 0; i < 4; ++i) {
        gRaceInfo.Grid[i].FinishPosition = rows[i].place;
        gCarRace[i].Lap = rows[i].lap;
        gCarRace[i].RaceClock = rows[i].clock;
        gCarRace[i].OutOfRace = 0;
    }
    RaceData& d = *gFrontEnd->raceData;
    BuildRaceResults(d);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(d.drivers[i].timeText, rows[i].text) << "car " << i;
    gCarRace[3].OutOfRace = 1;
    BuildRaceResults(d);
    EXPECT_EQ(d.drivers[3].timeText, "out");
}

TEST_F(RaceLifecycle, SevenOpponentsFinishThreeLapsOnTheirWheels) {
    LoadRace(7, 3);
    const RaceRun run = DriveRaceToTheEnd(1200.0f);
    ASSERT_TRUE(run.finished) << "after " << run.time << " s";
    for (int32_t i = 0; i < gNumCars; ++i) {
        EXPECT_GT(gCarRace[i].Lap, 3) << i;
        EXPECT_GT(run.lowestUp[i], 0.5f) << "car " << i << " rolled over";
        EXPECT_LT(run.longestOffRoad[i], kResetRuleSeconds) << i;
    }
}

// The demo town has no solid scenery yet, so the wall is a parked car. The player's metres driven go to
// the profile's statistics.
TEST_F(RaceLifecycle, ACarDrivenIntoAParkedCarAtEightyTakesDamageAndDents) {
    StartRace(1, 3);
    AutoStruct& car = gCars[gPlayerCar];
    AutoStruct& parked = gCars[1 - gPlayerCar];
    ASSERT_EQ(CountDeformKeyframes(car.deform), 0);
    const CarRaceProgress& race = gCarRace[gPlayerCar];
    ASSERT_EQ(race.DamageRecords[kDamBody].value, 0.0f);

    // On the start straight the opponent stands idle; the player's car comes from 15 m behind it along
    // the road at 80 km/h with nobody on the pedals.
    const float driven = gFrontEnd->profile->floatStats[kFloatStatDistance];
    parked.aiMode = 7;  // idle: stands with its brakes on
    PlaceOnStartStraight(parked.body, 40.0f, 0.0f);
    PlaceOnStartStraight(car.body, 25.0f, 80.0f / 3.6f);
    float peak = 0.0f;
    for (float t = 0.0f; t < 3.0f; t += kStep) {
        StepSimulation(kStep);
        peak = std::max(peak, car.peakImpact);
    }
    EXPECT_LT(car.body.position.x, parked.body.position.x) << "the cars went through each other";
    EXPECT_GT(peak, kCrashDamageThreshold);
    EXPECT_GT(race.DamageRecords[kDamBody].value, 0.0f);
    EXPECT_GT(race.DamageRecords[kDamEngine].value, 0.0f) << "a head-on blow reaches the engine";
    EXPECT_GT(race.Damage, 0.0f);
    EXPECT_GT(CountDeformKeyframes(car.deform), 0) << "the body dented";
    EXPECT_GT(gCarRace[1 - gPlayerCar].DamageRecords[kDamBody].value, 0.0f) << "the parked car took the blow too";
    EXPECT_GT(gFrontEnd->profile->floatStats[kFloatStatDistance], driven + 5.0f) << "the player's metres count";
}

// A car driving its laps keeps a place to come back to on the road; under NoRespawnHere it keeps none,
// and the first good step after the flag is cleared stores one at once.
TEST_F(RaceLifecycle, ResetPointsFollowTheCarOnTheRoad) {
    LoadRace(0, 3);
    AiDrivesThePlayer();
    AutoStruct& car = gCars[gPlayerCar];
    const Vec3 first = car.respawnPosition;
    StepFor(25.0f);
    ASSERT_EQ(gRaceState, kRaceRunning);
    ASSERT_GT(Length(car.respawnPosition - first), 400.0f) << "the place moved on with the car";
    ASSERT_GE(car.respawnRoadSegment, 0) << "the demo town has a road network";
    // The place lies on the road, level, facing the way the car drives.
    const Vec3 up = Mat3Column(car.respawnOrientation, 1);
    const Vec3 forward = Mat3Column(car.respawnOrientation, 2);
    EXPECT_GT(up.y, 0.95f);
    EXPECT_GT(Dot(forward, Mat3Row(car.body.rotation, 2)), 0.0f);
    EXPECT_LT(Length(car.respawnPosition - car.body.worldPosition), 400.0f) << "stored within the last seconds";

    car.NoRespawnHere = 1;
    StepSimulation(kStep);
    const Vec3 held = car.respawnPosition;
    StepFor(3.0f);
    EXPECT_EQ(Length(car.respawnPosition - held), 0.0f) << "nothing is stored under NoRespawnHere";
    car.NoRespawnHere = 0;
    StepSimulation(kStep);
    EXPECT_GT(Length(car.respawnPosition - held), 100.0f) << "stored without the second's wait";
    EXPECT_LT(Length(car.respawnPosition - car.body.worldPosition), 50.0f);
    EXPECT_FALSE(car.respawnValid) << "the kept place is not the reset's stored point";
}

// In a race along the track line the place the race keeps takes the track point where the car drove
// fit, and a reset puts the car on the racing line there: at the even point at or before it, at the
// line's offset, raised by the wheels, facing along the track (not onto the road network).
TEST_F(RaceLifecycle, AResetInATrackRacePutsTheCarOnTheRacingLine) {
    LoadRace(0, 3);
    AiDrivesThePlayer();
    AutoStruct& car = gCars[gPlayerCar];
    ASSERT_TRUE(RaceTrackLoaded());
    ASSERT_EQ(car.keepTrackIndex, 1);
    const int32_t atStart = car.respawnTrackIndex;
    StepFor(25.0f);
    ASSERT_EQ(gRaceState, kRaceRunning);
    // Held where it is now: the car keeps driving while it is put back.
    car.NoRespawnHere = 1;
    StepSimulation(kStep);
    const int32_t kept = car.respawnTrackIndex;
    ASSERT_GE(kept, 0);
    EXPECT_NE(kept, atStart) << "the kept point followed the car from the start";
    car.resetTimer = 1.0f;
    car.resetFlag = 0;
    for (int i = 0; i < 60 && !car.resetFlag; ++i) StepSimulation(kStep);
    ASSERT_EQ(car.resetFlag, 1);
    const TrackPoint& p = gRaceTrack.points[std::min(kept, gRaceTrack.count - 1) & ~1];
    const float h = car.body.frontTyreRadius - car.body.frontAnchor.y;
    const Vec3 at = p.position + Mat3Column(p.orientation, 1) * h + Mat3Column(p.orientation, 0) * p.lineOffset;
    EXPECT_LT(Length(car.body.worldPosition - at), 0.01f);
    EXPECT_LT(Length(Mat3Column(car.body.orientation, 2) - Mat3Column(p.orientation, 2)), 1e-4f);
    car.NoRespawnHere = 0;
}

// An object a script moves stays solid wherever it goes: a car rolled into the level crossing's barrier
// after the script has lowered it and carried it 100 m down the road (out of reach of the 102.4 m scenery
// cell it is filed under) stops at it. A barrier of a type the scenery's collisions ignore ("zus") is no
// obstacle, body or not: the car rolls through it.
TEST_F(RaceLifecycle, AScriptMovedBarrierStopsACarWhereverItIsUnlessItsTypeIsIgnored) {
    const struct {
        const char* what;
        float along;   // m down the road
        bool ignored;  // the barrier's type is one the scenery's collisions ignore
    } cases[] = {{"moved 100 m", 100.0f, false}, {"zus type", 0.0f, true}};
    // Whether a square of 35 m about the point (a car's reach into the scenery) lies wholly outside the
    // scenery cell of home.
    const auto awayFromCell = [](const Vec3& p, const Vec3& home) {
        const auto cell = [](float v) { return std::floor(v / 102.4f); };
        const bool col = cell(p.x - 35.0f) != cell(home.x) && cell(p.x + 35.0f) != cell(home.x);
        const bool row = cell(p.z - 35.0f) != cell(home.z) && cell(p.z + 35.0f) != cell(home.z);
        return col || row;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoadRace(0, 1);
        for (float t = 0.0f; gRaceState != kRaceRunning && t < 30.0f; t += kStep) StepAndFly();
        ASSERT_EQ(gRaceState, kRaceRunning);
        NamedObj& barrier = gNamedObjects[0];
        ObjectType& type = gObjectTypes[barrier.typeIndex];
        const int16_t kick = type.kickMode;
        if (c.ignored) type.kickMode = kKickIgnored;
        const auto moveBarrier = [&](float up, float along) {
            ASSERT_TRUE(RunLua("Barriers[1].object:MoveToOrient(0, 0, 0, 90, 180) Barriers[1].object:MoveToPos(0, " +
                               std::to_string(up) + ", " + std::to_string(along) + ", 20, 20)"));
            for (float t = 0.0f; t < 10.0f && (barrier.positionState == kMotionRunning ||
                                               barrier.orientationState == kMotionRunning);
                 t += kStep)
                StepAndFly();
            ASSERT_EQ(barrier.positionState, 0);
        };
        // The trams no longer work the barriers; the first comes down and goes down the road, the way
        // that leaves its cell.
        ASSERT_TRUE(RunLua("SetBarriers = function() end"));
        const Vec3 home = barrier.basePosition * 0.1f;
        float along = c.along;
        moveBarrier(0.0f, along);
        if (!awayFromCell(barrier.position * 0.1f, home)) moveBarrier(0.0f, along = -c.along);
        const Vec3 moved = barrier.position - barrier.basePosition;
        EXPECT_NEAR(Length(Vec3{moved.x, 0.0f, moved.z}), c.along * 10.0f, 1.0f);
        if (c.along > 0.0f) ASSERT_TRUE(awayFromCell(barrier.position * 0.1f, home));

        // The boom runs from its pivot across the road; the car stands 8 m before its middle, facing it
        // square, and is let down onto the road there.
        const Vec3 middle = (barrier.boundsMin + barrier.boundsMax) * 0.5f;
        Vec3 boom = middle - barrier.position * 0.1f;
        boom.y = 0.0f;
        boom = boom * (1.0f / Length(boom));
        const Vec3 d{boom.z, 0.0f, -boom.x};
        AutoStruct& car = gCars[gPlayerCar];
        car.respawnEnabled = 0;  // off the race's line, it is not put back on it
        RigidBody& body = car.body;
        body.position = middle - d * 8.0f + Vec3{0.0f, 1.0f, 0.0f};
        const Vec3 side{d.z, 0.0f, -d.x};
        const Mat3 rows{{side.x, side.y, side.z, 0, 1, 0, d.x, d.y, d.z}};
        QuatFromMat3(rows, body.orientation);
        body.linearVelocity = body.angularVelocity = Vec3{};
        RigidBody::UpdateMatrices(&body);
        for (float t = 0.0f; t < 1.5f; t += kStep) StepAndFly();
        // The boom comes down to the height of a car's bonnet above the road there.
        const float ground = car.body.drive.wheelContactPosition[0].y * 0.1f;
        moveBarrier(ground + 0.7f - home.y, along);
        ASSERT_NEAR(Length(car.body.position - middle), 8.0f, 1.0f) << "the car stands where it was let down";

        body.linearVelocity = d * 10.0f;
        float farthest = -1e9f;
        for (float t = 0.0f; t < 3.0f; t += kStep) {
            StepAndFly();
            farthest = std::max(farthest, Dot(car.body.position - middle, d));
        }
        if (c.ignored) {
            EXPECT_GT(farthest, 5.0f) << "the car rolled through the boom";
        } else {
            EXPECT_LT(farthest, 0.0f) << "the car's middle never reached the boom";
            EXPECT_LT(Dot(car.body.linearVelocity, d), 2.0f) << "stopped by it";
        }
        type.kickMode = kick;
        WaitAndUnloadRace(false);
    }
}

// The level script adds the scenario's dynamic objects of a ".dyn" file to the running race.
TEST_F(RaceLifecycle, TheLevelScriptAddsDynamicObjects) {
    LoadRace(0, 1);
    lua_State* L = gLevelScript.L;
    ASSERT_NE(L, nullptr);
    const int32_t before = gNumDynamicObjects;
    ASSERT_EQ(luaL_dostring(L, "return Engine.AddObjects(\"Kisten\"), Engine.AddObjects(\"NoSuchFile\")"), 0);
    EXPECT_TRUE(lua_toboolean(L, -2));
    EXPECT_FALSE(lua_toboolean(L, -1));
    lua_pop(L, 2);
    EXPECT_GT(gNumDynamicObjects, before);
}

// The demo's drifting balloon: the level script adds it from its ".dyn" file and moves it by its name;
// it floats from its cell into the next one east, where the world finds it, its bounds with it.
TEST_F(RaceLifecycle, TheLevelScriptMovesItsNamedBalloonThroughTheGrid) {
    LoadRace(0, 1);
    lua_State* L = gLevelScript.L;
    ASSERT_NE(L, nullptr);
    lua_getglobal(L, "DriftingBalloon");
    EXPECT_FALSE(lua_isnil(L, -1)) << "the script knows the balloon by its name";
    lua_pop(L, 1);
    int32_t named = -1;
    for (int32_t i = 0; i < gNumNamedObjects; ++i)
        if (gNamedObjects[i].kind == kNamedObjDynamic) named = i;
    ASSERT_GE(named, 0);
    const int32_t index = gNamedObjects[named].placement;
    ASSERT_GE(index, 0);
    const Vec3 start = gDynamicObjects[index].position;
    const int32_t home = CellIndexAt(start.x, start.z);
    StepFor(20.0f);
    const DynamicObject& o = gDynamicObjects[index];
    EXPECT_GT(o.position.x, start.x + 400.0f) << "drifting east";
    EXPECT_FLOAT_EQ(o.position.z, start.z);
    const int32_t cell = CellIndexAt(o.position.x, o.position.z);
    ASSERT_NE(cell, home) << "into the next cell";
    bool found = false;
    for (int32_t i = gScenarioCells[cell].firstDynamic; i >= 0 && !found; i = gDynamicObjects[i].next) found = i == index;
    EXPECT_TRUE(found) << "listed in the cell it floats over";
    for (int32_t i = gScenarioCells[home].firstDynamic; i >= 0; i = gDynamicObjects[i].next) EXPECT_NE(i, index);
    EXPECT_FLOAT_EQ(o.boundsMin.x, o.position.x * 0.1f) << "its bounds follow it";
}

// The scenery a race knocked over goes with the race: the next race's replay hides nothing of it.
TEST_F(RaceLifecycle, TheKickedSceneryOfARaceIsForgottenWithItsUnload) {
    LoadRace(0, 1);
    int32_t kicked = -1;
    for (int32_t i = 0; i < gNumObjectPlacements && kicked < 0; ++i) {
        const ObjectPlacement& o = gObjectPlacements[i];
        if (!o.skip && o.type >= 0 && o.type < gNumObjectTypes && gObjectTypes[o.type].kickMode >= 0 &&
            gObjectTypes[o.type].model >= 0)
            kicked = i;
    }
    ASSERT_GE(kicked, 0) << "the demo town has pylons and crates";
    KickSceneryInBlast(gObjectPlacements[kicked].position * 0.1f, 0.5f);
    StepFor(1.0f);
    // A full pool takes the body back from the oldest knocked-over object: that object stays hidden,
    // pending, and the history has it.
    const int32_t model = gObjectTypes[gObjectPlacements[kicked].type].model;
    const Vec3 aside = gObjectPlacements[kicked].position + Vec3{0.0f, 500.0f, 0.0f};
    for (int32_t i = 0; i < kMaxPylons; ++i) SpawnSinglePylon(-1, model, -1, aside.x, aside.y, aside.z, Mat3Identity(), 1.0f);
    ASSERT_GT(gNumKickHistory, 0);
    ASSERT_GT(gNumPendingKicked, 0);
    ASSERT_NE(gObjectPlacements[kicked].skip, 0) << "the knocked-over object is hidden";

    WaitAndUnloadRace(true);
    EXPECT_EQ(gNumKickHistory, 0);
    EXPECT_EQ(gNumPendingKicked, 0);

    LoadRace(0, 1);
    // Played back to the end of time, the new race shows the object standing.
    gRaceMode = 1;
    gReplayTime = 1e9f;
    ResetPylons();
    ResetPylons();
    EXPECT_EQ(gObjectPlacements[kicked].skip, 0);
    gRaceMode = 0;
}

// The angle (radians) between a placed object's rotation and a quaternion.
float TurnedFrom(const ObjectPlacement& p, const Quat& q) {
    const float c = std::fabs(p.rotation[0] * q.x + p.rotation[1] * q.y + p.rotation[2] * q.z + p.rotation[3] * q.w);
    return 2.0f * std::acos(std::min(c, 1.0f));
}

// The flight at the start can be skipped while it plays: the race frames show the skip icon from the first
// one until the flight's last second (where it hands over to the race view), and none after it.
int gSkipIcons = 0;
uint32_t gFlightClock = 0;

TEST_F(RaceLifecycle, TheSkipIconShowsWhileTheStartFlightPlaysAndNotAfter) {
    LoadRace(0, 1);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(gCameraKeysActive) << "the demo town's tour flies at the start";
    gRaceFrameCalls.drawCancelIcon = [](const HudLayer&) { ++gSkipIcons; };
    gFlightClock = gLastFrameMs;
    gFrameDriverCalls.clock = [] { return gFlightClock += 16; };
    int flying = 0, flyingIcons = 0, after = 0, afterIcons = 0;
    for (int frame = 0; frame < 5000 && after < 120; ++frame) {
        const bool flightBefore = gCameraKeysActive != 0;
        const float left = gStuntCameraTimer;  // below 0 until the flight's view first ran
        gSkipIcons = 0;
        RunGameFrame();
        if (flightBefore && gCameraKeysActive && (left < 0.0f || left > 1.1f)) {
            ++flying;
            flyingIcons += gSkipIcons;
        } else if (!flightBefore) {
            ++after;
            afterIcons += gSkipIcons;
        }
    }
    EXPECT_GT(flying, 200) << "the tour flies for seconds";
    EXPECT_EQ(flyingIcons, flying) << "every frame of the flight shows the icon";
    ASSERT_EQ(after, 120) << "the tour ended";
    EXPECT_EQ(afterIcons, 0) << "no icon once the flight is over";
}

TEST_F(RaceLifecycle, TheDemoTownRunsItsTramAcrossTheCrossingAndShowsItsHelicopter) {
    LoadRace(0, 1);
    // The level script's tour of the town flies first, and the countdown waits for it.
    ASSERT_TRUE(gCameraKeysActive);
    EXPECT_NEAR(gCameraKeys.endTime, 8.0f, 1e-4f);
    EXPECT_LT(gCountdownStartTime, -7.9f);
    ASSERT_EQ(gNumTrains, 2) << "the two cars of the tram";
    ASSERT_EQ(gNumAniXBodies, 1) << "the helicopter";
    EXPECT_EQ(gTrains[1].firstCar, &gTrains[0]);
    EXPECT_GE(gTrains[0].registryIndex, 0) << "cars collide with the tram";
    // The level crossing's two barriers are the script's named objects, with bodies cars run into; the
    // third is the balloon the script adds.
    ASSERT_EQ(gNumNamedObjects, 3);
    EXPECT_EQ(gNamedObjects[2].kind, kNamedObjDynamic);
    for (int32_t i = 0; i < 2; ++i) {
        // Not a body of the world: a body that reaches the barrier meets the barrier's own body, posed
        // by the script, as one of the static world's proxies.
        EXPECT_EQ(gObjectBodies[i].registryIndex, -1) << i;
        ASSERT_NE(gObjectBodies[i].shapes, nullptr) << i;
        const ObjectPlacement& p = gObjectPlacements[gNamedObjects[i].placement];
        Ball ball;
        RigidBody probe;
        RigidBody::Reset(&probe);
        probe.shapes = &ball;
        probe.bodyType = kBodyLoose;
        probe.boundsMin = p.boundsMin;
        probe.boundsMax = p.boundsMax;
        probe.position = (p.boundsMin + p.boundsMax) * 0.5f;
        TriMesh mesh;
        KickObjectsTouchedBy(&mesh, &probe, Length(p.boundsMax - p.boundsMin));
        const RigidBody* own = &gObjectBodies[i];
        EXPECT_EQ(std::count(mesh.proxies, mesh.proxies + mesh.proxyCount, own), 1) << i;
        EXPECT_EQ(gNamedObjects[i].orientationState, kMotionRunning) << "the script raises barrier " << i;
    }
    const NamedObj& barrier = gNamedObjects[0];
    const ObjectPlacement& boom = gObjectPlacements[barrier.placement];
    const Vec3 start = gTrains[0].position;
    // The tram runs east across the road to the dead end (x = 1000 in file units); the barriers stand
    // up before it comes and are down when it crosses.
    float time = 0.0f, raised = 0.0f;
    while (gTrains[0].position.x * 10.0f <= 1050.0f && time < 20.0f) {
        StepAndFly();
        time += kStep;
        if (gTrains[0].position.x * 10.0f < 600.0f) raised = std::max(raised, TurnedFrom(boom, barrier.baseOrientation));
    }
    ASSERT_GT(gTrains[0].position.x * 10.0f, 1050.0f) << "the tram never crossed the road";
    EXPECT_GT(raised, 0.3f) << "the barrier rose while the line was clear";
    EXPECT_LT(TurnedFrom(boom, barrier.baseOrientation), 0.05f) << "and is down while the tram crosses";
    EXPECT_GT(gTrains[0].speed, 0.0f);
    EXPECT_NEAR(gTrains[0].position.z, start.z, 0.01f) << "it stays on its straight railway";

    // When the tour ends the script shows the helicopter ("OnStuntCameraDone"); it flies its loop at
    // its 90 km/h, high above the town, and banks in the turns.
    AniXBody& heli = gAniXBodies[0];
    const Vec3 helicopter = heli.position;
    for (int i = 0; i < static_cast<int>(15.0f / kStep) && gCameraKeysActive; ++i) StepAndFly();
    EXPECT_FALSE(gCameraKeysActive) << "the tour ended";
    StepAndFly();
    EXPECT_EQ(heli.enabled, 1) << "shown when the tour ended";
    float maxBank = 0.0f;
    for (int i = 0; i < static_cast<int>(12.0f / kStep); ++i) {
        StepAndFly();
        maxBank = std::max(maxBank, std::fabs(heli.rotation(0, 1)));
    }
    EXPECT_EQ(heli.enabled, 1);
    EXPECT_NEAR(heli.speed, 90.0f * kKmhToEngine, 0.01f);
    EXPECT_GT(Length(heli.position - helicopter), 100.0f) << "it flew off";
    EXPECT_GT(heli.position.y * 10.0f, 250.0f) << "above the roofs";
    EXPECT_GT(maxBank, 0.05f) << "it leans into the corners of its loop";
}

}  // namespace
