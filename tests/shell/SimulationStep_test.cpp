// The simulation step: its call order, and the logic of its own: human or AI, player control
// switched off, rumble, fall-out and stuck resets, gravity, time-out, race end and the drone launch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>

#include "CallRecorder.h"
#include "ai/Traffic.h"
#include "cars/AutoStruct.h"
#include "hud/HudState.h"
#include "physics/PhysicsWorld.h"
#include "core/RaceInfo.h"
#include "race/CarRace.h"
#include "race/RaceRules.h"
#include "race/RaceSetup.h"
#include "core/RaceState.h"
#include "core/RaceState.h"
#include "render/Camera.h"
#include "core/ViewState.h"
#include "script/LevelScript.h"
#include "shell/FrameDriver.h"
#include "input/InputDevices.h"
#include "shell/RaceInput.h"
#include "shell/SimulationStep.h"
#include "sound/SoundSys.h"
#include "world/ModelDraw.h"
#include "world/ModelStore.h"
#include "world/RaceTrack.h"

using calltest::CountOf;
using calltest::gCalls;
using calltest::Hook;
using Calls = std::vector<std::string>;

namespace {

// Stands in for the traffic manager and writes its calls into the same gCalls list as the hooked
// functions, so their order relative to the other subsystems can be checked. Reset records
// nothing, so a call to it wouldn't show up in a test.
class RecordingTraffic : public ITrafficMain {
public:
    void DriveCars(float) override { gCalls.push_back("DriveCars"); }
    void Reset() override {}
    void UpdateSpawning(float) override { gCalls.push_back("UpdateSpawning"); }
    bool SetMode(int32_t mode) override {
        gCalls.push_back("SetMode(" + std::to_string(mode) + ")");
        return mode == 1;
    }
    void SetSubMode(bool on) override { gCalls.push_back(on ? "SetSubMode(1)" : "SetSubMode(0)"); }
};

// Replaces the entries of the step's call table with recorders, which leaves the step's own
// decisions as the only logic under test. The quoted names are what the tests search for; calls
// made for a car also carry its index, as in "UpdateEngine(1)". Calls that happen only under some
// condition, such as PostQuitRace, are hooked too, so an unwanted one shows up as an extra entry.
// A new entry in the table needs a line here, or the step runs the real function.
void HookAll(SimulationCalls& c) {
    Hook<"MeasureCarLateralExtent">(c.measureCarLateralExtent);
    Hook<"RebuildObstacleGrid">(c.rebuildObstacleGrid);
    Hook<"FinishScoreBanner">(c.finishScoreBanner);
    Hook<"UpdateSuspensionLift">(c.updateSuspensionLift);
    Hook<"CopyGearboxParams">(c.copyGearboxParams);
    // One table entry serves human and computer drivers, and the second argument tells them apart.
    // Recording two names lets a test see which way the step went.
    c.applyPlayerControls = [](AutoStruct* car, int32_t fromAi) {
        gCalls.push_back(std::string(fromAi ? "AiControls(" : "PlayerControls(") + std::to_string(CarIndexOf(car)) +
                         ")");
    };
    Hook<"LockedControls">(c.applyLockedPlayerControls);
    Hook<"UpdateRaceAiDriver">(c.updateRaceAiDriver);
    Hook<"ComputePlayerPathHint">(c.computePlayerPathHint);
    Hook<"PlanRaceLineSpeed">(c.planRaceLineSpeed);
    Hook<"ComputeAiPedals">(c.computeAiPedals);
    Hook<"RepairCar">(c.repairCar);
    // Records the name of the script function, so a test can ask for one particular event without
    // a Lua state.
    c.callScriptFunction = [](lua_State*, const char* name) { gCalls.push_back(std::string("Script ") + name); };
    Hook<"FireDroneActionEvent">(c.fireDroneActionEvent);
    Hook<"UpdateEngine">(c.updateEngine);
    Hook<"UpdateTrafficAi">(c.updateTrafficAi);
    Hook<"UpdateTrains">(c.updateTrains);
    Hook<"UpdateAniXObjects">(c.updateAniXObjects);
    Hook<"UpdateScriptedMotion">(c.updateScriptedMotion);
    Hook<"UpdateWaterForces">(c.updateWaterForces);
    Hook<"ApplyCarAlignTorque">(c.applyCarAlignTorque);
    Hook<"UpdatePhysicsWorld">(c.updatePhysicsWorld);
    Hook<"UpdateTrafficPhysics">(c.updateTrafficPhysics);
    Hook<"ApplyScriptedMotion">(c.applyScriptedMotion);
    Hook<"UpdateScriptTimers">(c.updateScriptTimers);
    Hook<"RunCancelHandler">(c.runCancelHandler);
    Hook<"LuaGcStep">(c.luaGcStep);
    Hook<"UpdateCarTrackPosition">(c.updateCarTrackPosition);
    Hook<"EmitWheelParticles">(c.emitWheelParticles);
    Hook<"UpdateWheelSkidMarks">(c.updateWheelSkidMarks);
    Hook<"UpdateCarResetPoint">(c.updateCarResetPoint);
    Hook<"FindTrackPosition">(c.findTrackPosition);
    Hook<"UpdateRaceLineCursor">(c.updateRaceLineCursor);
    Hook<"TestCarTriggers">(c.testCarTriggers);
    Hook<"UpdateCarBodyCorrection">(c.updateCarBodyCorrection);
    Hook<"UpdateCarDestruction">(c.updateCarDestruction);
    Hook<"UpdateCarRace">(c.updateCarRace);
    Hook<"UpdateCarScoring">(c.updateCarScoring);
    Hook<"AccumulateDrivingStats">(c.accumulateDrivingStats);
    Hook<"StepCarPartStates">(c.stepCarPartStates);
    Hook<"AnimateAxleParts">(c.animateAxleParts);
    Hook<"UpdateMissionGoals">(c.updateMissionGoals);
    Hook<"UpdateCaseLocations">(c.updateCaseLocations);
    Hook<"HandleCarResets">(c.handleCarResets);
    Hook<"UpdateSetBackTimers">(c.updateSetBackTimers);
    Hook<"SwitchToNextCar">(c.switchToNextCar);
    Hook<"CountCarsInRace">(c.countCarsInRace);
    Hook<"UpdateCarRanking">(c.updateCarRanking);
    Hook<"SetTimeOutState">(c.setTimeOutState);
    Hook<"UpdateRaceState">(c.updateRaceState);
    Hook<"PostQuitRace">(c.postQuitRace);
    Hook<"UpdateRewind">(c.updateRewind);
    Hook<"UpdateParticles">(c.updateParticles);
    Hook<"UpdateSparks">(c.updateSparks);
    Hook<"UpdateThrownObjects">(c.updateThrownObjects);
    Hook<"InitPylonHistory">(c.initPylonHistory);
    Hook<"UpdateSinglePylons">(c.updateSinglePylons);
    Hook<"UpdateTrailers">(c.updateTrailers);
}

// Gives a car neutral values for the fields these tests depend on: in the race, upright at the
// origin, with no input, no drone and no pending reset. It isn't a full reset. The siren, the
// horn, the steering force, the body model and the rigid body's position and velocities keep what
// a test gave them until TearDown rebuilds the car.
void ResetCar(AutoStruct& car) {
    car.active = 1;
    car.finishedOrOut = 0;
    car.advanceOff = 0;
    car.groundTestSkip = 0;
    car.controls = CarControls{};
    car.Drone = car.droneLaunchRequest = car.droneMarker = car.launchedMarker = 0;
    // -1 stands for no car and no node, since 0 is a valid index: the drone tests use car 0 as the
    // carrier.
    car.droneCar = car.carrierCar = car.carrierNode = -1;
    car.startFlag = 0;
    car.startValue = 0;
    car.respawnBlink = 0.0f;
    car.body.noResponse = 0;
    car.body.noResponseMask = 0;
    car.aiMode = 0;
    car.aiTarget = -1;
    car.trackSearchDistance = 0.0f;
    // Far below the world's lower limit of -1000 set in SetUp, so the world's limit decides when a
    // car has fallen out, unless a test raises the car's own.
    car.lowerHeightLimit = -10000.0f;
    car.rumble1 = car.rumble2 = car.rumbleHold = 0.0f;
    car.resetTimer = car.resetValue = 0.0f;
    car.resetFlag = 0;
    car.resetRequest = 0;
    car.stuckTime = 0.0f;
    car.trailerIndex = -1;
    car.trafficMode = car.trafficModePrevious = 0;
    car.changedState = car.changedStatePrevious = 0;
    car.raceLine = nullptr;
    car.body.carFlags = 0;
    car.body.worldPosition = Vec3{};
    car.body.orientation = Mat3Identity();
    car.body.throttle = car.body.brake = 0.0f;
    // The rumble test derives the car's weight from this mass.
    car.body.mass = 1000.0f;
    for (Vec3& f : car.body.wheelForces) f = Vec3{};
}

class Simulation : public ::testing::Test {
protected:
    // Sets up a small race: car 0 is driven by a human on device 0, car 1 by the computer, and a
    // step lasts 0.1 s. No track and no physics world exist until a test supplies them, so the
    // step has to run without either.
    void SetUp() override {
        gCalls.clear();
        // The default table has to go in before the hooks; the other way round it would wipe them
        // out and the real subsystems would run.
        gSimulationCalls = DefaultSimulationCalls();
        HookAll(gSimulationCalls);
        gRaceInfo = RaceInfo{};
        for (int i = 0; i < kRaceMaxCars; ++i) gRaceInfo.Controller[i] = kControllerComputer;
        gRaceInfo.Controller[0] = 0;
        gRaceInfo.PlayerControlEnabled = 1;
        // Four cars are prepared although two take part, so a test can raise gNumCars to 3 and
        // find the third car in a known state.
        for (int i = 0; i < 4; ++i) ResetCar(gCars[i]);
        gNumCars = 2;
        gPlayerCar = 0;
        gViewCar = 0;
        gFrameTime = 0.1f;
        gGameType = 0;
        gRaceFinished = 0;
        gRaceSoundTimer = 0.0f;
        gRaceEventFlags = 0;
        gIdleCameraCycling = 0;
        // The level below which a car counts as fallen out of the world.
        gWorldMinCoord = -1000.0f;
        gActiveController = 0;
        // Kept as a positive strength; the step writes it into the physics world as a negative y
        // component.
        gPhysicsGravity = 12.0f;
        gPhysicsGravityBoost = 1.6350001f;
        gTrafficMain = &traffic;
        gPhysicsWorld = nullptr;
        gLevelScript.cancelHandlerPending = 0;
    }
    // The globals live on after the test, while the traffic object and any physics world or track
    // points belong to it. The pointers are cleared so that later code doesn't follow them to
    // objects that no longer exist.
    void TearDown() override {
        gSimulationCalls = DefaultSimulationCalls();
        gTrafficMain = nullptr;
        gPhysicsWorld = nullptr;
        // The cars go back to the records a program starts with, as a car's set-up makes them.
        for (int i = 0; i < 4; ++i) {
            // The order of the three steps matters. The destructor runs first, while the car's
            // members are still intact; then the memory is zeroed, as a global's is at program
            // start; then the constructor runs in place. Fields the constructor doesn't set are
            // therefore 0 again rather than left over from a test.
            gCars[i].AutoStruct::~AutoStruct();
            std::memset(static_cast<void*>(&gCars[i]), 0, sizeof(AutoStruct));
            new (&gCars[i]) AutoStruct();
        }
        gNumCars = 0;
        // Tests point the track at arrays on their own stack, so the track must not survive them.
        gRaceTrack = RaceTrack{};
        gRaceFinished = 0;
    }
    RecordingTraffic traffic;
};

TEST_F(Simulation, CallsItsSubsystemsInOrder) {
    StepSimulation(gFrameTime);
    // The list shows the phases of a step. The extents of all cars are measured before the
    // obstacle grid is rebuilt, then each car gets its controls, and then the engines run.
    // Traffic, scripted motion and physics follow as a block, after which each car goes through
    // its track, damage, race and scoring updates in one run. The race-wide rules and effects come
    // last. Car 0 takes the human path, with the path hint before the controls; car 1 takes the
    // computer's, with the controls before its AI driver.
    const Calls expected = {
        "MeasureCarLateralExtent(0)", "MeasureCarLateralExtent(1)", "RebuildObstacleGrid",
        "FinishScoreBanner(0)", "UpdateSuspensionLift(0)", "CopyGearboxParams(0)", "ComputePlayerPathHint(0)", "PlayerControls(0)",
        "FinishScoreBanner(1)", "UpdateSuspensionLift(1)", "CopyGearboxParams(1)", "AiControls(1)", "UpdateRaceAiDriver(1)",
        "UpdateEngine(0)", "UpdateEngine(1)",
        "DriveCars", "UpdateTrafficAi", "UpdateTrains", "UpdateAniXObjects", "UpdateScriptedMotion",
        "UpdateWaterForces", "ApplyCarAlignTorque", "UpdatePhysicsWorld", "UpdateTrafficPhysics",
        "ApplyScriptedMotion", "UpdateScriptTimers", "UpdateSpawning",
        "UpdateCarTrackPosition(0)", "EmitWheelParticles(0)", "UpdateWheelSkidMarks(0)", "UpdateCarResetPoint(0)",
        "FindTrackPosition", "TestCarTriggers(0)", "UpdateCarBodyCorrection(0)", "UpdateCarDestruction(0)",
        "UpdateCarRace(0)", "UpdateCarScoring(0)", "AccumulateDrivingStats(0)", "StepCarPartStates(0)",
        "AnimateAxleParts(0)",
        "UpdateCarTrackPosition(1)", "EmitWheelParticles(1)", "UpdateWheelSkidMarks(1)", "UpdateCarResetPoint(1)",
        "FindTrackPosition", "TestCarTriggers(1)", "UpdateCarBodyCorrection(1)", "UpdateCarDestruction(1)",
        "UpdateCarRace(1)", "UpdateCarScoring(1)", "AccumulateDrivingStats(1)", "StepCarPartStates(1)",
        "AnimateAxleParts(1)",
        "UpdateMissionGoals", "UpdateCaseLocations", "HandleCarResets", "UpdateSetBackTimers", "CountCarsInRace",
        "UpdateCarRanking", "UpdateRaceState", "UpdateRewind", "UpdateParticles", "UpdateSparks",
        "UpdateThrownObjects", "InitPylonHistory", "UpdateSinglePylons", "UpdateTrailers"};
    // The whole list is compared, so a call that is added, lost or moved fails the test. A
    // deliberate change to the step's order has to be made in the list as well.
    EXPECT_EQ(gCalls, expected);
}

TEST_F(Simulation, InactiveCarsOnlyGetTheirHudTarget) {
    // An inactive car still counts in gNumCars, so the step reaches it and has to skip it phase by
    // phase. FinishScoreBanner is the one call expected for it here.
    gCars[1].active = 0;
    StepSimulation(gFrameTime);
    for (const char* skipped : {"MeasureCarLateralExtent(1)", "UpdateSuspensionLift(1)", "CopyGearboxParams(1)", "UpdateEngine(1)",
                                "UpdateCarRace(1)", "AiControls(1)"})
        EXPECT_EQ(CountOf(skipped), 0) << skipped;
    EXPECT_EQ(CountOf("FinishScoreBanner(1)"), 1);
}

TEST_F(Simulation, WhoDrivesTheCar) {
    // Each row states who should drive car 0. A finished car passes to the computer only when a
    // track is loaded and the game type isn't 13. The special-role flag takes the car from the
    // player only at a flying or rolling start, and idle camera cycling does so without a flag.
    struct Case {
        const char* what;
        int32_t controller;
        int32_t flags;
        int32_t gameType;
        bool trackLoaded;
        uint8_t start;  // 1 a flying start, 2 a rolling start
        uint8_t idle;
        bool human;
    } cases[] = {
        {"a player's car", 0, 0, 0, true, 0, 0, true},
        {"a computer car", -1, 0, 0, true, 0, 0, false},
        {"finished on a track", 0, kCarFlagFinished, 0, true, 0, 0, false},
        {"finished in game type 13", 0, kCarFlagFinished, 13, true, 0, 0, true},
        {"finished without a track", 0, kCarFlagFinished, 0, false, 0, 0, true},
        {"held at a flying start", 0, kCarFlagSpecialRole, 0, true, 1, 0, false},
        {"held at a rolling start", 0, kCarFlagSpecialRole, 0, true, 2, 0, false},
        {"held at a standing start", 0, kCarFlagSpecialRole, 0, true, 0, 0, true},
        {"released at a flying start", 0, 0, 0, true, 1, 0, true},
        {"idle camera cycling", 0, 0, 0, true, 0, 1, false},
    };
    // A stored point count of 2 and a count of 1 are enough for the step to treat a track as
    // loaded; the points can stay zero because the functions that would search them are hooked.
    TrackPoint sample[2]{};
    for (const Case& c : cases) {
        gCalls.clear();
        gRaceInfo.Controller[0] = c.controller;
        gCars[0].body.carFlags = c.flags;
        gGameType = c.gameType;
        // Cleared for each row, otherwise the row without a track would still see the points of
        // the row before.
        gRaceTrack = RaceTrack{};
        if (c.trackLoaded) {
            gRaceTrack.points = sample;
            gRaceTrack.count = 1;
            gRaceTrack.storedCount = 2;
        }
        gRaceInfo.FlyingStart = c.start == 1;
        gRaceInfo.RollingStart = c.start == 2;
        gIdleCameraCycling = c.idle;
        StepSimulation(gFrameTime);
        // Both counts are checked, so a car that gets human controls and an AI driver in the same
        // step fails, as does one that gets neither.
        EXPECT_EQ(CountOf("PlayerControls(0)"), c.human ? 1 : 0) << c.what;
        EXPECT_EQ(CountOf("UpdateRaceAiDriver(0)"), c.human ? 0 : 1) << c.what;
    }
}

TEST_F(Simulation, WithPlayerControlOffThePlayerStandsOnTheBrakes) {
    gRaceInfo.PlayerControlEnabled = 0;
    // This version presses the throttle and all buttons of the car it is given. If the step ran it
    // for car 0 after braking it, the zero throttle and the cleared buttons expected below would
    // be gone.
    gSimulationCalls.applyPlayerControls = [](AutoStruct* car, int32_t fromAi) {
        gCalls.push_back(fromAi ? "AiControls" : "PlayerControls");
        car->body.throttle = 1.0f;
        car->controls.buttons = 0xFF;
    };
    StepSimulation(gFrameTime);
    EXPECT_EQ(CountOf("PlayerControls"), 0);
    // The controller still reaches the lights, siren, horn, look-back and camera of the player's car.
    EXPECT_EQ(CountOf("LockedControls(0)"), 1);
    // The locked controls are for the player's car only; the computer car keeps its normal
    // controls.
    EXPECT_EQ(CountOf("LockedControls(1)"), 0);
    EXPECT_FLOAT_EQ(gCars[0].body.throttle, 0.0f);
    EXPECT_FLOAT_EQ(gCars[0].body.brake, 1.0f);
    EXPECT_EQ(gCars[0].controls.buttons, 0);
}

// A car out of the race brakes gently to a stop, except a wreck: it rolls on. The out-reason is the
// wreck kind the race rules record when they put the car out.
TEST_F(Simulation, AFinishedPlayerRollsOutOnAGentleBrake) {
    struct Case {
        const char* name;
        int32_t wreckKind;  // 0: finished, not put out
        float brake;
    } cases[] = {
        {"finished", 0, 0.6f},
        {"time ran out", kWreckTimeOut, 0.6f},
        {"eliminated", kWreckEliminated, 0.6f},
        {"wrecked", kWreckWrecked, 0.0f},
        {"wrecked short of the engine limit", kWreckTargetRun, 0.6f},
        {"stopped by the player", kWreckStopped, 0.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp doesn't touch gCarRace, so each row starts with a blank progress record and can't
        // inherit the out-reason of the row before.
        gCarRace[0] = CarRaceProgress{};
        if (c.wreckKind != 0) SetCarOut(&gCars[0], c.wreckKind, 0.0f);
        // Set by hand for all rows, because the plain "finished" row doesn't go through SetCarOut.
        gCars[0].finishedOrOut = 1;
        gCars[0].controls.throttle = 1.0f;
        // The brake starts at 0 in each row. Otherwise the wreck's expected 0.0 would be compared
        // with the 0.6 left by an earlier row.
        gCars[0].body.brake = 0.0f;
        StepSimulation(gFrameTime);
        EXPECT_FLOAT_EQ(gCars[0].controls.throttle, 0.0f);  // inputs cleared
        EXPECT_FLOAT_EQ(gCars[0].body.brake, c.brake);
    }
    gCarRace[0] = CarRaceProgress{};
}

// The inputs a car's controls see: cleared for a car that has finished or is out, and for every car,
// the player's and the computer's alike, once the race is over.
TEST_F(Simulation, AFinishedRaceClearsEveryCarsInputs) {
    // Static, so that the lambda below can use it without a capture; only a lambda without
    // captures converts to the plain function pointer that the call table holds.
    static float seen[2];
    gSimulationCalls.applyPlayerControls = [](AutoStruct* car, int32_t) {
        // The inputs are taken at the moment the controls are applied, which shows that the
        // clearing happens before that call and not after it. Steering goes in as its absolute
        // value, because -0.4 could otherwise offset part of the throttle or brake. Untouched
        // inputs give 0.7 + 0.2 + 0.4 = 1.3.
        seen[CarIndexOf(car)] = car->controls.throttle + car->controls.brake + std::fabs(car->controls.steering);
    };
    const struct {
        const char* what;
        uint8_t raceFinished, out1;
        uint32_t flags1;
        bool cleared0, cleared1;
    } cases[] = {
        {"racing", 0, 0, 0, false, false},
        {"the race is finished", 1, 0, 0, true, true},
        {"the computer car is out", 0, 1, 0, false, true},
        {"the computer car has finished", 0, 0, kCarFlagFinished, false, true},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 2; ++i) {
            ResetCar(gCars[i]);
            gCars[i].controls.throttle = 0.7f;
            gCars[i].controls.brake = 0.2f;
            gCars[i].controls.steering = -0.4f;
            gCars[i].controls.buttons = 0xFF;
            // -1 marks a car whose controls were never applied. It isn't 0, so a skipped call
            // can't pass for cleared inputs.
            seen[i] = -1.0f;
        }
        gRaceFinished = c.raceFinished;
        gCars[1].finishedOrOut = c.out1;
        gCars[1].body.carFlags = c.flags1;
        StepSimulation(gFrameTime);
        EXPECT_EQ(seen[0] == 0.0f, c.cleared0) << c.what << ": the player's car saw " << seen[0];
        EXPECT_EQ(seen[1] == 0.0f, c.cleared1) << c.what << ": the computer car saw " << seen[1];
        EXPECT_EQ(gCars[1].controls.buttons == 0, c.cleared1) << c.what;
    }
}

TEST_F(Simulation, RumbleFollowsTheWheelLoadAndDecays) {
    AutoStruct& car = gCars[0];
    // The full load for the rumble scale: 1000 * 12 * 24 = 288000, where 12 is the gravity set in
    // SetUp.
    const float weight = car.body.mass * 12.0f * 24.0f;
    struct Case {
        const char* what;
        float hold, r1, r2, wheelForce;
        float expectR1, expectR2, expectHold;
    } cases[] = {
        {"held: both silent", 0.3f, 0.9f, 0.9f, weight, 0.0f, 0.0f, 0.2f},
        {"no load: both decay", 0.0f, 1.0f, 1.0f, 0.0f, 0.85f, 0.8f, 0.0f},
        {"half load on wheel 0", 0.0f, 0.0f, 0.0f, weight * 0.5f, 0.0f, 0.3f, 0.0f},
        {"load above the weight is capped at 1", 0.0f, 0.0f, 0.0f, weight * 9.0f, 0.0f, 0.8f, 0.0f},
    };
    for (const Case& c : cases) {
        car.rumbleHold = c.hold;
        car.rumble1 = c.r1;
        car.rumble2 = c.r2;
        // 0.6 and 0.8 are the sides of a right triangle with a hypotenuse of 1, so the vector's
        // length is exactly wheelForce. The result would differ if only one component were used.
        car.body.wheelForces[0] = Vec3{c.wheelForce * 0.6f, c.wheelForce * 0.8f, 0.0f};
        UpdateCarRumble(car, 0.1f);
        EXPECT_NEAR(car.rumble1, c.expectR1, 1e-5f) << c.what;
        EXPECT_NEAR(car.rumble2, c.expectR2, 1e-5f) << c.what;
        EXPECT_NEAR(car.rumbleHold, c.expectHold, 1e-5f) << c.what;
    }
}

// The device is found through gActiveController, which SetUp sets to 0. The steering force is
// passed on only while the device's useMode is set; when it is switched off the force goes to 0
// instead of staying at its last value.
TEST_F(Simulation, ForceFeedbackGoesToThePlayersDevice) {
    gCars[0].rumble1 = 0.0f;
    gCars[0].steeringForce = 0.7f;
    gInputDevices[0].useMode = 1;
    // A value the step has to overwrite, so that the 0 expected below can't simply be the starting
    // state.
    gInputDevices[0].thirdValue = 5.0f;
    StepSimulation(gFrameTime);
    EXPECT_FLOAT_EQ(gInputDevices[0].steerForce, 0.7f);
    EXPECT_FLOAT_EQ(gInputDevices[0].thirdValue, 0.0f);
    gInputDevices[0].useMode = 0;
    StepSimulation(gFrameTime);
    EXPECT_FLOAT_EQ(gInputDevices[0].steerForce, 0.0f);
    gInputDevices[0].useMode = 1;
    gActiveController = 9;  // no such device: nothing is written out of range
    StepSimulation(gFrameTime);
    gActiveController = 0;
}

TEST_F(Simulation, ACarFallingOutRequestsOneReset) {
    // Below the world's limit of -1000 but above the car's own limit of -10000, so it is the
    // world's limit that triggers the reset.
    gCars[1].body.worldPosition.y = -2000.0f;  // below the scenario
    StepSimulation(gFrameTime);
    EXPECT_EQ(gCars[1].resetRequest, 1);
    EXPECT_FLOAT_EQ(gCars[1].resetTimer, 2.0f);
    // The car is still below the limit in the next step, yet the timer has to stay at 1.0. If it
    // were set back to 2.0 in each step, a falling car would never get its reset. Counting the
    // timer down is left to the hooked functions, which is why it keeps its exact value here.
    gCars[1].resetTimer = 1.0f;
    StepSimulation(gFrameTime);
    EXPECT_FLOAT_EQ(gCars[1].resetTimer, 1.0f);  // the pending reset is not restarted

    // Car 0 stands at height 0, below this limit of 5, although it is far above the world's lower
    // limit.
    gCars[0].lowerHeightLimit = 5.0f;  // its own limit
    StepSimulation(gFrameTime);
    EXPECT_EQ(gCars[0].resetRequest, 1);

    ResetCar(gCars[1]);
    // An out-of-play car may lie at any height without asking for a reset; ResetCar has just
    // cleared the earlier request, so a new one would be seen.
    gCars[1].body.carFlags = kCarFlagOutOfPlay;
    gCars[1].body.worldPosition.y = -2000.0f;
    StepSimulation(gFrameTime);
    EXPECT_EQ(gCars[1].resetRequest, 0);
}

TEST_F(Simulation, GravityIsWrittenIntoThePhysicsWorldEveryStep) {
    PhysicsWorld world;
    gPhysicsWorld = &world;
    for (int step = 0; step < 2; ++step) {
        // Wrong values are written before both steps, so the test fails if the step sets gravity
        // only once or only when the strength changes.
        world.gravity = Vec3{1, 2, 3};
        world.gravityBoost = 7.0f;
        StepSimulation(gFrameTime);
        EXPECT_EQ(world.gravity.x, 0.0f);
        EXPECT_EQ(world.gravity.y, -12.0f);
        EXPECT_EQ(world.gravity.z, 0.0f);
        EXPECT_EQ(world.gravityBoost, 1.6350001f);
    }
    // A new strength takes effect with the next step, without any other call.
    gPhysicsGravity = 20.0f;
    StepSimulation(gFrameTime);
    EXPECT_EQ(world.gravity.y, -20.0f);
    // The world is a local object, so the global pointer is dropped before it goes out of scope.
    gPhysicsWorld = nullptr;
}

TEST_F(Simulation, TimeLimitAndRaceEnd) {
    struct Case {
        float limit, timer;
        bool timesOut;
    } cases[] = {{0.0f, 1e6f, false}, {60.0f, 59.0f, false}, {60.0f, 60.5f, true}};
    for (const Case& c : cases) {
        gCalls.clear();
        gRaceInfo.RaceTimeLimit = c.limit;
        gRaceSoundTimer = c.timer;
        StepSimulation(gFrameTime);
        EXPECT_EQ(CountOf("SetTimeOutState"), c.timesOut ? 1 : 0) << c.limit << " " << c.timer;
    }
    gCalls.clear();
    // The return value of updateRaceState tells the step that the race is over, and the step
    // answers by posting the quit.
    gSimulationCalls.updateRaceState = [] { return true; };
    StepSimulation(gFrameTime);
    EXPECT_EQ(CountOf("PostQuitRace"), 1);
}

TEST_F(Simulation, TheRaceIsFinishedByThePlayerOrInSplitScreenByEveryone) {
    struct Case {
        uint8_t split;
        uint8_t done0, done1;
        uint8_t finished;
    } cases[] = {{0, 1, 0, 1}, {0, 0, 1, 0}, {1, 1, 0, 0}, {1, 1, 1, 1}};
    for (const Case& c : cases) {
        // Cleared for each row, so the value checked is the one this step produced.
        gRaceFinished = 0;
        gRaceInfo.SplitScreen = c.split;
        gCars[0].finishedOrOut = c.done0;
        gCars[1].finishedOrOut = c.done1;
        StepSimulation(gFrameTime);
        EXPECT_EQ(gRaceFinished, c.finished) << int(c.split) << int(c.done0) << int(c.done1);
    }
}

TEST_F(Simulation, StuckCarsAreResetOnlyOnATrack) {
    TrackPoint sample[2]{};
    // 10.5 s is long enough to count as stuck. The first step has no track and leaves the timer
    // alone; the same car gets the 2 s reset timer as soon as a track is there.
    gCars[1].stuckTime = 10.5f;
    StepSimulation(gFrameTime);
    EXPECT_FLOAT_EQ(gCars[1].resetTimer, 0.0f);
    gRaceTrack.points = sample;
    gRaceTrack.count = 1;
    gRaceTrack.storedCount = 2;
    StepSimulation(gFrameTime);
    EXPECT_FLOAT_EQ(gCars[1].resetTimer, 2.0f);
    gCars[1].resetTimer = 0.5f;  // a reset under way is left alone
    StepSimulation(gFrameTime);
    EXPECT_FLOAT_EQ(gCars[1].resetTimer, 0.5f);
}

// Car 0 carries car 2 as its drone and asks for the launch. One step then has to move everything
// that follows the player to car 2: the player and view index, the camera, the HUD and the input
// device. The old car becomes a computer car that is out of play.
TEST_F(Simulation, ThePlayersDroneLaunchHandsOverViewHudAndController) {
    gNumCars = 3;
    gCars[0].droneCar = 2;
    gCars[0].droneLaunchRequest = 1;
    gCars[2].Drone = 1;
    gCars[2].carrierCar = 0;
    // The drone waits out of play; the launch clears this flag on the drone and sets it on the
    // carrier.
    gCars[2].body.carFlags = kCarFlagOutOfPlay;
    // The drone takes over the carrier's track position, so it doesn't begin at a point unrelated
    // to where it was released.
    gCars[0].trackPosition.pointIndex = 77;
    gCameraRecords[0].followedCar = 0;
    gCameraRecords[0].cutFlag = 0;
    // A camera kind that was in use; the launch has to put it back to -1 along with the cut flag,
    // so the camera's old state isn't carried over to the new car.
    gLastCameraKind[0] = 3;
    StepSimulation(gFrameTime);

    EXPECT_EQ(CountOf("Script OnDroneLaunched"), 1);
    EXPECT_EQ(CountOf("RepairCar(2)"), 1);
    EXPECT_EQ(gPlayerCar, 2);
    EXPECT_EQ(gRaceInfo.PlayerIndex, 2);
    EXPECT_EQ(gViewCar, 2);
    EXPECT_EQ(gCameraRecords[0].followedCar, 2);
    EXPECT_EQ(gCameraRecords[0].cutFlag, 1);
    EXPECT_EQ(gLastCameraKind[0], -1);
    EXPECT_EQ(gRaceInfo.Controller[2], 0);
    EXPECT_EQ(gRaceInfo.Controller[0], kControllerComputer);
    EXPECT_TRUE(gCars[0].body.carFlags & kCarFlagOutOfPlay);
    EXPECT_FALSE(gCars[2].body.carFlags & kCarFlagOutOfPlay);
    EXPECT_EQ(gCars[0].aiMode, 7);  // no track: it parks
    EXPECT_EQ(gCars[2].droneMarker, 1);
    EXPECT_EQ(gCars[2].drawEnabled, 1);
    EXPECT_EQ(gCars[2].body.enabled, 1);
    // It starts as a freshly reset car: a ghost to every contact group but the world and trains.
    EXPECT_EQ(gCars[2].body.noResponse, 1);
    // -69 has every bit set except 0x4 and 0x40; those two clear bits are the groups the drone
    // still responds to.
    EXPECT_EQ(gCars[2].body.noResponseMask, -69);
    EXPECT_FLOAT_EQ(gCars[2].respawnBlink, 1.99f);
    EXPECT_EQ(gCars[2].trackPosition.pointIndex, 77);
    // All three cars still get their part update in this step, so changing the player halfway
    // through doesn't cut the loop over the cars short.
    EXPECT_EQ(CountOf("StepCarPartStates(0)") + CountOf("StepCarPartStates(1)") + CountOf("StepCarPartStates(2)"), 3);

    gCalls.clear();
    // A second step must not launch again, and the human controls now go to car 2.
    StepSimulation(gFrameTime);
    EXPECT_EQ(CountOf("Script OnDroneLaunched"), 0);
    EXPECT_EQ(CountOf("PlayerControls(2)"), 1);
}

// The launch itself works for a computer car, as launchedMarker shows, but the script event and
// the change of player car are kept for the player's own launch.
TEST_F(Simulation, AnOpponentsDroneLaunchRaisesNoEvent) {
    gNumCars = 3;
    gCars[1].droneCar = 2;
    gCars[1].droneLaunchRequest = 1;
    gCars[2].Drone = 1;
    StepSimulation(gFrameTime);
    EXPECT_EQ(CountOf("Script OnDroneLaunched"), 0);
    EXPECT_EQ(gCars[1].launchedMarker, 1);
    EXPECT_EQ(gPlayerCar, 0);

    // A drone index from a script outside the cars is refused.
    ResetCar(gCars[1]);
    // There are only three cars, so index 40 must be turned down before it is used to reach into
    // gCars; the marker stays 0 because nothing was launched.
    gCars[1].droneCar = 40;
    gCars[1].droneLaunchRequest = 1;
    StepSimulation(gFrameTime);
    EXPECT_EQ(gCars[1].launchedMarker, 0);
}

TEST_F(Simulation, ADroneFiresItsActionWhenItsStartTimerIsExactlyZero) {
    gCars[1].Drone = 1;
    gCars[1].droneMarker = 1;
    // The same request field launches a drone that is still carried and fires the action of one
    // already launched; droneMarker makes the difference. The request waits while respawnBlink is
    // above 0 and is used up by the event, so two steps at 0 give a single event.
    gCars[1].droneLaunchRequest = 1;
    gCars[1].respawnBlink = 0.5f;
    StepSimulation(gFrameTime);
    EXPECT_EQ(CountOf("FireDroneActionEvent(1)"), 0);
    gCars[1].respawnBlink = 0.0f;
    StepSimulation(gFrameTime);
    StepSimulation(gFrameTime);
    EXPECT_EQ(CountOf("FireDroneActionEvent(1)"), 1);
}

TEST_F(Simulation, AnUnlaunchedDroneRidesOnItsCarrier) {
    gNumCars = 2;
    gCars[1].Drone = 1;
    gCars[1].carrierCar = 0;
    // Seen as a RigidBody, orientation is a quaternion with w last; the member of that name that
    // ResetCar sets through the car's own body type is a matrix.
    RigidBody& carrier = gCars[0].body;
    carrier.position = Vec3{10, 0, 0};
    carrier.orientation = Quat{0, 0.70710677f, 0, 0.70710677f};  // a quarter turn about y
    // Setting the quaternion doesn't change the rotation matrix, and the hooked physics update
    // won't refresh it, so it is rebuilt here before the step reads it.
    RigidBody::UpdateMatrices(&carrier);
    carrier.linearVelocity = Vec3{1, 0, 0};
    carrier.angularVelocity = Vec3{0, 2, 0};
    StepSimulation(gFrameTime);
    const RigidBody& drone = gCars[1].body;
    // Without a carrier node the drone sits at a fixed place, 0.05 up and 1.5 along the carrier's
    // z axis. The quarter turn swings that 1.5 onto the world's x axis, so a drone placed without
    // the carrier's rotation would miss by far.
    const Vec3 offset = RowMap(carrier.rotation, Vec3{0, 0.05f, 1.5f});
    EXPECT_NEAR(drone.position.x, 10 + offset.x, 1e-5f);
    EXPECT_NEAR(drone.position.z, offset.z, 1e-5f);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(drone.rotation.m[k], carrier.rotation.m[k], 1e-5f);
    // The velocity of a point on a turning body: the carrier's own velocity plus its spin crossed
    // with the offset. Copying only the linear velocity would leave out the second part.
    const Vec3 v = Vec3{1, 0, 0} + Cross(Vec3{0, 2, 0}, offset);
    EXPECT_NEAR(drone.linearVelocity.x, v.x, 1e-5f);
    EXPECT_NEAR(drone.linearVelocity.z, v.z, 1e-5f);
    EXPECT_EQ(gCars[1].drawEnabled, 0);
    EXPECT_EQ(drone.enabled, 0) << "a carried drone is out of the world";
}

// The drone sits on a node of the carrier's model, taken in the model's own space: the matrices stored
// in the model's nodes are whatever last posed it (the car drawing poses them in the world).
TEST_F(Simulation, ADroneRidesOnItsCarriersNodeWhereverTheModelWasLastPosed) {
    ModelNode nodes[2];
    InitModelNode(nodes[0], "Root");
    InitModelNode(nodes[1], "Deck");
    // Nodes refer to each other by index into the array: the deck is the root's only child.
    nodes[0].firstChild = 1;
    nodes[1].parent = 0;
    Mat3 quarter{};  // a quarter turn about y: the node's x axis is the model's -z
    quarter(0, 2) = -1.0f;
    quarter(1, 1) = 1.0f;
    quarter(2, 0) = 1.0f;
    const Vec3 t{4.0f, 6.0f, -20.0f};
    nodes[1].localMatrix = Mat4FromRotation(quarter, 1.0f, t);
    ModelRecord model;
    model.nodes = nodes;
    model.nodeCount = 2;
    // Looks for a free place in the global model table, so a model already registered there isn't
    // replaced.
    int32_t slot = 0;
    while (slot < kMaxModels && gModels[slot]) ++slot;
    ASSERT_LT(slot, kMaxModels);
    gModels[slot] = &model;

    gNumCars = 2;
    gCars[0].bodyModel = slot;
    gCars[1].Drone = 1;
    gCars[1].carrierCar = 0;
    // The node index is stored on the carrier, while the drone only knows which car carries it.
    gCars[0].carrierNode = 1;  // the carrier's model names the node
    RigidBody& carrier = gCars[0].body;
    carrier.position = Vec3{10, 2, -3};
    carrier.orientation = Quat{0.1f, 0.3f, -0.2f, 0.9273618f};  // tilted and turned
    RigidBody::UpdateMatrices(&carrier);

    // Where the drone belongs: the node's axes turned into the world, and the carrier's position plus
    // -0.1 x (the node's rows . its translation) + (0, 0.05, 1.5) turned into the world.
    const Vec3 local = Vec3{Dot(Mat3Row(quarter, 0), t), Dot(Mat3Row(quarter, 1), t), Dot(Mat3Row(quarter, 2), t)} * -0.1f +
                       Vec3{0.0f, 0.05f, 1.5f};
    // Worked out once, before the model is posed, so both rows have to lead to the same place.
    const Vec3 at = carrier.position + RowMap(carrier.rotation, local);
    const struct {
        const char* posed;
        Mat4 root;
    } cases[] = {
        {"in the world, as the car drawing leaves it", Mat4FromRotation(carrier.rotation, 1.0f, carrier.position * 10.0f)},
        {"in the model's own space", Mat4Identity()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.posed);
        // Fills the nodes' world matrices from the given root, as some earlier user of the model
        // would have done. If the step read those matrices, the first row would count the
        // carrier's position and turn twice.
        UpdateNodeMatrices(&model, c.root, 0, nullptr);
        // Kept so that the end of the loop can show that the step works out the node's pose
        // without writing it back into the model.
        const Mat4 stored = nodes[1].worldMatrix;
        StepSimulation(gFrameTime);
        const RigidBody& drone = gCars[1].body;
        EXPECT_NEAR(Length(drone.position - at), 0.0f, 1e-4f);
        for (int r = 0; r < 3; ++r) {
            const Vec3 axis = RowMap(carrier.rotation, Mat3Row(quarter, r));
            EXPECT_NEAR(Length(Mat3Row(drone.rotation, r) - axis), 0.0f, 1e-4f) << "axis " << r;
        }
        for (int k = 0; k < 16; ++k) EXPECT_EQ(nodes[1].worldMatrix.m[k], stored.m[k]) << "the stored pose is left alone";
    }
    // The model and its nodes are local, so the table entry is cleared before they go.
    gModels[slot] = nullptr;
}

TEST_F(Simulation, TheCancelHandlerRunsWhenItsDelayHasPassed) {
    gLevelScript.cancelHandlerPending = 1;
    // With steps of 0.1 s the elapsed time is 0.1, 0.2 and then 0.3, so the handler runs in the
    // third step, the first one past 0.25.
    gLevelScript.cancelDelay = 0.25f;
    gLevelScript.cancelElapsed = 0.0f;
    StepSimulation(gFrameTime);
    StepSimulation(gFrameTime);
    EXPECT_EQ(CountOf("RunCancelHandler"), 0);
    StepSimulation(gFrameTime);
    EXPECT_EQ(CountOf("RunCancelHandler"), 1);
    gLevelScript.cancelHandlerPending = 0;
}

TEST_F(Simulation, TheTrafficManagerHearsThePlayersSirenChangeOnce) {
    // The mode is the player's siren state.
    gCars[0].sirenState = 1;
    StepSimulation(gFrameTime);
    // The second step sees the same siren state and must not report it again; only a change is
    // passed on.
    StepSimulation(gFrameTime);
    EXPECT_EQ(CountOf("SetMode(1)"), 1);
    // The horn reaches the traffic from the race sounds, as it sounds, not from the button.
    gCars[0].horn = 1;
    StepSimulation(gFrameTime);
    gCars[0].horn = 0;
    EXPECT_EQ(CountOf("SetSubMode(1)"), 0);
    // In split screen a siren change isn't passed on at all, so the new state 2 gives no call.
    gRaceInfo.SplitScreen = 1;
    gCars[0].sirenState = 2;
    StepSimulation(gFrameTime);
    EXPECT_EQ(CountOf("SetMode(2)"), 0);
    gCars[0].sirenState = 0;
}

}  // namespace

namespace {

// Game type 8 reports a change of the player's state as event 0x10 for a driver of role 1 and as 0x8
// otherwise; other game types and an unchanged state report nothing.
TEST_F(Simulation, GameTypeEightReportsTheStateChangeByTheDriversRole) {
    // The role is read from the RouteIndex of the player's grid entry. Only role 1 gives 0x10;
    // both 0 and -1 fall to 0x8. The last two rows show that an unchanged state and another game
    // type each keep the report away.
    const struct {
        int32_t gameType;
        int16_t role;
        bool changed;
        int32_t flags;
    } cases[] = {
        {8, 1, true, 0x10},
        {8, 0, true, 0x8},
        {8, -1, true, 0x8},
        {8, 1, false, 0},
        {7, 1, true, 0},
    };
    for (const auto& c : cases) {
        gGameType = c.gameType;
        gRaceEventFlags = 0;
        gRaceInfo.Grid[0].RouteIndex = c.role;
        gCars[0].changedState = c.changed ? 1 : 0;
        // Written again for each row, so whether there is a change depends on the row alone and
        // not on what the last step stored.
        gCars[0].changedStatePrevious = 0;
        StepSimulation(gFrameTime);
        // The mask keeps just the two event bits 0x10 and 0x8, so other events raised in the same
        // step don't disturb the comparison, and a step that set both would fail.
        EXPECT_EQ(gRaceEventFlags & 0x18, c.flags) << c.gameType << " role " << c.role;
    }
}

}  // namespace
