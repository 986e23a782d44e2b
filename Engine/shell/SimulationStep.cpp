#include "shell/SimulationStep.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <lua.h>
}

#include "Platform/win/Time.h"
#include "ai/AiStep.h"
#include "ai/RaceAiDriver.h"
#include "ai/RoadDriver.h"
#include "ai/Traffic.h"
#include "cars/AutoStruct.h"
#include "cars/CarReset.h"
#include "cars/CarBodyForces.h"
#include "cars/CarDestruction.h"
#include "cars/CarSetup.h"
#include "cars/CarStep.h"
#include "core/Log.h"
#include "hud/HudFrame.h"
#include "hud/HudState.h"
#include "physics/PhysicsStep.h"
#include "physics/PhysicsWorld.h"
#include "race/CarRace.h"
#include "race/MissionObjective.h"
#include "core/RaceInfo.h"
#include "race/RaceRules.h"
#include "race/RaceRules.h"
#include "race/RaceSetup.h"
#include "core/RaceState.h"
#include "race/DrivingStats.h"
#include "race/ResetPoints.h"
#include "race/RaceScriptEvents.h"
#include "script/LevelScriptEvents.h"
#include "render/Camera.h"
#include "render/Particles.h"
#include "scene/RaceViews.h"
#include "render/Sparks.h"
#include "script/LevelScript.h"
#include "script/ObstacleRegistry.h"
#include "script/ScriptStep.h"
#include "shell/FrameDriver.h"
#include "shell/FrontEndInterface.h"
#include "shell/GameStartup.h"
#include "input/InputDevices.h"
#include "shell/LoadingThreads.h"
#include "shell/Notifications.h"
#include "shell/RaceInput.h"
#include "sound/SoundSys.h"
#include "world/ModelStore.h"
#include "world/RaceTrack.h"
#include "world/WorldFrame.h"

namespace {

constexpr float kFinishedBrake = 0.6f;
constexpr float kRumbleDecay1 = 1.5f;
constexpr float kRumbleDecay2 = 2.0f;
constexpr float kWheelLoadScale = 24.0f;
constexpr int32_t kRumbleWheels = 4;
constexpr int32_t kAiModeFollowDrone = 4;
constexpr int32_t kAiModeParked = 7;
// A launched drone starts as a freshly reset car does: a ghost that drives through other cars, traffic
// and loose bodies for its first seconds (the respawn blink, counted down by the race rules).
constexpr float kDroneStartTimer = 1.99f;
constexpr int32_t kFreshStartValue = -69;  // every contact group but the static world and trains
constexpr float kMirroredHeight = -10000.0f;
constexpr float kResetDelay = 2.0f;
constexpr float kStuckSeconds = 10.0f;
constexpr float kTrafficPositionScale = 10.0f;

bool IsCar(int32_t index) { return index >= 0 && index < RaceCarCount(); }
bool CarFinished(const AutoStruct& car) { return (car.body.carFlags & kCarFlagFinished) != 0; }
bool CarOutOfPlay(const AutoStruct& car) { return (car.body.carFlags & kCarFlagOutOfPlay) != 0; }

void ClearInputs(AutoStruct& car) {
    car.controls.buttons = 0;
    car.controls.steering = 0.0f;
    car.controls.throttle = 0.0f;
    car.controls.brake = 0.0f;
    car.controls.target = 0;
}

bool DrivingAdviceShown(const AutoStruct& car) {
    return !(car.body.carFlags & kCarFlagSpecialRole) && gSpeedMarkerOption && gGameType != 6 && !car.advanceOff &&
           !gRaceDebugFlags[0] && !gScenarioFlags[0] && RaceTrackLoaded();
}

// While a dialog has stayed open the camera cycles and the AI holds every car; an autopilot race
// hands the player's car to the AI too (in split screen every player's car).
bool DrivenByTheAi(const AutoStruct& car, int32_t i) {
    return (gIdleCameraCycling && !RaceFrozenByDialog()) || !CarIsHuman(car) ||
           (gAutopilotRace && (i == gPlayerCar || gRaceInfo.SplitScreen));
}

// Once per race, when the countdown releases the field (into the race, or into a free drive): who
// drives the player's car.
void AnnounceTheStart(int32_t stateBefore) {
    const bool released = gRaceState == kRaceRunning || gRaceState == kRaceFreeDrive;
    if (!released || stateBefore == gRaceState || !IsCar(gPlayerCar)) return;
    LogInfo("race", "The race is on: %d cars, %d laps; the player's car is driven by %s", RaceCarCount(),
            gRaceInfo.TotalLaps, DrivenByTheAi(gCars[gPlayerCar], gPlayerCar) ? "the computer" : "the player");
}

void RunCarInput(int32_t i, float stepTime) {
    const SimulationCalls& c = gSimulationCalls;
    AutoStruct& car = gCars[i];
    c.finishScoreBanner(&car);
    if (!car.active) return;
    c.updateSuspensionLift(&car);
    // A car that has finished or is out lets go of its controls, and once the race is over every car
    // does: the field rolls out behind the results.
    if (gRaceFinished || car.finishedOrOut || CarFinished(car)) ClearInputs(car);
    c.copyGearboxParams(&car);

    if (DrivenByTheAi(car, i)) {
        // The autopilot drives a race on a route (no track line) along the route, once released.
        if (gAutopilotRace && i == gPlayerCar && !(car.body.carFlags & kCarFlagHeld)) FollowRaceRouteOnRoads(&car);
        c.applyPlayerControls(&car, 1);
        c.updateRaceAiDriver(&car);
    } else {
        car.pathHint[0] = car.pathHint[1] = 0;
        c.computePlayerPathHint(&car);
        if (gRaceInfo.PlayerControlEnabled) {
            c.applyPlayerControls(&car, 0);
        } else {
            // Held by the script, the player can still look about, flash the lights and sound the horn.
            c.applyLockedPlayerControls(&car);
            c.applyPlayerControls(&car, 1);
            car.body.throttle = 0.0f;
            car.body.brake = 1.0f;
            car.controls.buttons = 0;
        }
        if (DrivingAdviceShown(car)) {
            c.planRaceLineSpeed(&car, 0);
            c.computeAiPedals(&car);
        }
        if (car.finishedOrOut) {
            car.body.throttle = 0.0f;
            // A wreck rolls to a stop by itself; a car that finished or ran out of time is slowed down.
            const CarRaceProgress* race = CarRaceOf(&car);
            if (!race || race->WreckKind != kWreckWrecked) car.body.brake = kFinishedBrake;
        }
    }
    UpdateCarRumble(car, stepTime);
}

void CopyTrackPositions(const AutoStruct& from, AutoStruct& to) {
    to.trackPosition = from.trackPosition;
    to.aiTrackPosition = from.aiTrackPosition;
}

void ClearResetState(AutoStruct& car) {
    car.resetTimer = 0.0f;
    car.resetValue = 0.0f;
    car.resetFlag = 0;
    car.resetRequest = 0;
}

// The player continues in the drone; the carrier drops out of play and follows it.
void HandOverToDrone(int32_t carIndex, int32_t droneIndex) {
    AutoStruct& car = gCars[carIndex];
    AutoStruct& drone = gCars[droneIndex];
    if (RaceTrackLoaded()) {
        car.aiMode = kAiModeFollowDrone;
        car.aiTarget = droneIndex;
    } else {
        car.aiMode = kAiModeParked;
    }
    car.body.carFlags |= kCarFlagOutOfPlay;
    drone.body.carFlags &= ~kCarFlagOutOfPlay;
    drone.respawnBlink = kDroneStartTimer;

    const int32_t slot = RaceCarControllerSlot(carIndex);
    gRaceInfo.Controller[droneIndex] = gRaceInfo.Controller[carIndex];
    gRaceInfo.Controller[carIndex] = kControllerComputer;
    gRaceInfo.PlayerIndex = droneIndex;
    gPlayerCar = droneIndex;
    gViewCar = droneIndex;
    gCameraRecords[0].followedCar = droneIndex;

    drone.body.noResponse = 1;
    drone.body.noResponseMask = kFreshStartValue;
    ClearResetState(drone);
    gSoundSnap = 1;
    gCameraRecords[0].cutFlag = 1;
    if (slot >= 0 && slot < kPlayerSlots) gLastCameraKind[slot] = -1;
    gSimulationCalls.callScriptFunction(gLevelScript.L, "OnDroneLaunched");
}

// A drone put back hands the player back to its carrier (cars/CarReset.cpp); the script hears of it.
struct DroneResetEvent {
    DroneResetEvent() {
        gDroneResetHook = [] { gSimulationCalls.callScriptFunction(gLevelScript.L, "OnDroneReset"); };
    }
};
[[maybe_unused]] const DroneResetEvent kDroneResetEvent;

void LaunchDrone(int32_t i) {
    AutoStruct& car = gCars[i];
    if (!car.droneLaunchRequest || car.Drone || car.launchedMarker) return;
    if (!IsCar(car.droneCar) || car.droneCar == i || car.resetRequest != 0) return;
    AutoStruct& drone = gCars[car.droneCar];
    if (!drone.active) return;
    car.droneLaunchRequest = 0;
    car.launchedMarker = 1;
    gSimulationCalls.repairCar(&drone);
    drone.droneMarker = 1;
    gCarRace[car.droneCar].DroneActive = 1;
    ClearResetState(drone);
    drone.drawEnabled = 1;
    drone.body.enabled = 1;  // a drone put back earlier left the world
    CopyTrackPositions(car, drone);
    if (i != gPlayerCar) return;
    LogInfo("race", "The player sends out the drone (car %d) from car %d", car.droneCar, i);
    HandOverToDrone(i, car.droneCar);
}

void RunCarDroneAndEngine(int32_t i) {
    const SimulationCalls& c = gSimulationCalls;
    AutoStruct& car = gCars[i];
    if (!car.active) return;
    LaunchDrone(i);
    // Once its start blink is over, the drone key asks the drone for its action.
    if (car.droneLaunchRequest && car.Drone && car.respawnBlink == 0.0f) {
        car.droneLaunchRequest = 0;
        c.fireDroneActionEvent(&car);
    }
    c.updateEngine(&car);
    car.drawEnabled = car.active && !(car.Drone && !car.droneMarker) ? 1 : 0;

    if (!IsCar(gPlayerCar)) return;
    AutoStruct& player = gCars[gPlayerCar];
    // The traffic hears the player's siren (not in split screen); its horn, as the race sounds sound it.
    if (gRaceInfo.SplitScreen) return;
    player.trafficMode = player.sirenState;
    if (player.trafficMode != player.trafficModePrevious) {
        player.trafficModePrevious = player.trafficMode;
        if (gTrafficMain) gTrafficMain->SetMode(player.trafficMode);
    }
}

void DriveTraffic(float stepTime) {
    if (!gTrafficMain) return;
    if (IsCar(gPlayerCar)) {
        const RigidBody& body = gCars[gPlayerCar].body;
        gTrafficMain->playerPosition = body.position * kTrafficPositionScale;
        gTrafficMain->playerVelocity = body.linearVelocity;
    }
    gTrafficMain->DriveCars(stepTime);
}

void SendForceFeedback(const AutoStruct& car, int32_t carIndex) {
    const int32_t slot = RaceCarControllerSlot(carIndex);
    if (slot < 0) return;
    const int32_t device = slot == 0 ? gActiveController : slot - 1;
    if (device < 0 || device >= kMaxInputDevices) return;
    InputDevice& d = gInputDevices[device];
    if (CarOutOfPlay(car)) {
        d.steerForce = 0.0f;
        d.rumble = 0.0f;
    } else {
        d.steerForce = d.useMode > 0 ? car.steeringForce : 0.0f;
        d.rumble = car.rumble1;
    }
    d.thirdValue = 0.0f;
}

void RequestFallOutReset(AutoStruct& car) {
    if (CarOutOfPlay(car) || car.resetRequest != 0) return;
    const float height = car.body.worldPosition.y;
    if (height >= car.lowerHeightLimit && height >= gWorldMinCoord) return;
    car.resetTimer = kResetDelay;
    car.resetValue = 0.0f;
    car.resetFlag = 0;
    car.resetRequest = 1;
}

void RunCarBookkeeping(int32_t i) {
    const SimulationCalls& c = gSimulationCalls;
    AutoStruct& car = gCars[i];
    if (!car.active) return;
    if (car.Drone && !car.droneMarker && IsCar(car.carrierCar) && car.carrierCar != i)
        PlaceDroneOnCarrier(car, gCars[car.carrierCar]);
    if (car.body.worldPosition.y < kMirroredHeight) car.body.worldPosition.y *= -1.0f;
    if (!car.groundTestSkip) {
        c.updateCarTrackPosition(&car);
        c.emitWheelParticles(&car);
        c.updateWheelSkidMarks(&car);
    }
    SendForceFeedback(car, i);

    c.updateCarResetPoint(&car);
    const Vec3 ahead = car.body.worldPosition + Mat3Column(car.body.orientation, 2) * car.trackSearchDistance;
    c.findTrackPosition(car.aiTrackPosition, ahead.x, ahead.y, ahead.z);
    if (car.raceLine && !(CarOutOfPlay(car) && car.aiMode == kAiModeParked)) c.updateRaceLineCursor(&car);

    c.testCarTriggers(&car);
    c.updateCarBodyCorrection(&car);
    c.updateCarDestruction(&car);
    c.updateCarRace(&car);
    c.updateCarScoring(&car);
    c.accumulateDrivingStats(&car);
    c.stepCarPartStates(&car);
    c.animateAxleParts(&car);
    RequestFallOutReset(car);
}

void RunHandOverTimer(float stepTime) {
    if (gGameType != 16 || gRaceTimerC <= 0.0f || !IsCar(gPlayerCar)) return;
    const float before = gRaceTimerC;
    gCars[gPlayerCar].screenFade = gRaceTimerC;
    gRaceTimerC -= stepTime;
    if (before > 1.0f && gRaceTimerC <= 1.0f) {
        gCars[gPlayerCar].screenFade = 0.0f;
        gSimulationCalls.switchToNextCar();
        gRaceEventFlags |= 0x2000;
        if (IsCar(gPlayerCar)) gCars[gPlayerCar].screenFade = gRaceTimerC;
    }
}

bool CarOutOfRace(int32_t i) {
    const CarRaceProgress* race = CarRaceOf(&gCars[i]);
    return race && race->OutOfRace;
}

// Finished or out ends the player's race; out alone also stops the field's lap clocks, route progress
// and gates, so that the computer cars gain nothing while the race runs out without the player.
void UpdateRaceFinished() {
    if (gRaceInfo.SplitScreen) {
        bool all = RaceCarCount() > 0, allOut = all;
        for (int32_t i = 0; i < RaceCarCount(); ++i) {
            all = all && gCars[i].finishedOrOut;
            allOut = allOut && CarOutOfRace(i);
        }
        if (all) gRaceFinished = 1;
        if (allOut) gPlayerOut = 1;
    } else if (IsCar(gPlayerCar)) {
        if (gCars[gPlayerCar].finishedOrOut) gRaceFinished = 1;
        if (CarOutOfRace(gPlayerCar)) gPlayerOut = 1;
    }
}

// A computer-driven car that the race AI asks to have recovered (it made no progress, or has lain
// without a wheel on the ground) is put back as a stuck car is. A player's own car keeps the
// player's reset key.
bool RecoveryAsked(const AutoStruct& car, int32_t i) {
    return car.RecoveryRequest >= kAiRecoveryRequest && DrivenByTheAi(car, i);
}

void ResetStuckCars() {
    if (!RaceTrackLoaded()) return;
    for (int32_t i = 0; i < RaceCarCount(); ++i) {
        AutoStruct& car = gCars[i];
        if (!car.active || car.resetTimer > 0.0f) continue;
        if (car.stuckTime <= kStuckSeconds && !RecoveryAsked(car, i)) continue;
        car.resetTimer = kResetDelay;
        car.resetFlag = 0;
        car.RecoveryRequest = 0.0f;
    }
}

}  // namespace

bool CarIsHuman(const AutoStruct& car) {
    const int32_t index = CarIndexOf(&car);
    if (index < 0 || index >= kRaceMaxCars || gRaceInfo.Controller[index] < 0) return false;
    if (CarFinished(car) && gGameType != 13 && gGameType != 15 && gGameType != 18 && RaceTrackLoaded()) return false;
    // A flying or rolling start moves the field before the release, so the computer drives a held player's car.
    if ((car.body.carFlags & kCarFlagSpecialRole) && (gRaceInfo.FlyingStart || gRaceInfo.RollingStart)) return false;
    return true;
}

void UpdateCarRumble(AutoStruct& car, float frameTime) {
    if (car.rumbleHold > 0.0f) {
        car.rumbleHold -= frameTime;
        car.rumble1 = car.rumble2 = 0.0f;
        return;
    }
    float load = 0.0f;
    for (int32_t w = 0; w < kRumbleWheels; ++w) {
        const Vec3& f = car.body.wheelForces[w];
        load += std::sqrt(f.x * f.x + f.y * f.y);
    }
    const float weight = car.body.mass * gPhysicsGravity * kWheelLoadScale;
    const float level = weight > 0.0f ? std::fmin(1.0f, load / weight) : 0.0f;
    car.rumble2 = std::fmax(car.rumble2, level);
    car.rumble1 = std::clamp(car.rumble1 - kRumbleDecay1 * frameTime, 0.0f, 1.0f);
    car.rumble2 = std::clamp(car.rumble2 - kRumbleDecay2 * frameTime, 0.0f, 1.0f);
}

void PlaceDroneOnCarrier(AutoStruct& drone, const AutoStruct& carrier) {
    const RigidBody& base = carrier.body;
    RigidBody& body = drone.body;
    // Carried, it is out of the world: nothing meets a drone nobody sees (the launch puts it back).
    body.enabled = 0;
    // The node in the carrier model's own space, as the carrier's parts are posed: the matrices stored in
    // the model's nodes are whatever the last drawing or crash posed, in the world or in the model.
    Mat3 nodeRotation = Mat3Identity();
    Vec3 nodeTranslation{};
    const NodePose* poses = carrier.partStates.nodeCount > 0 ? carrier.partStates.poses : nullptr;
    Mat4 node;
    if (ModelNodeMatrix(carrier.bodyModel, carrier.carrierNode, poses, node)) {
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) nodeRotation(r, k) = node(r, k);
        nodeTranslation = Vec3{node(3, 0), node(3, 1), node(3, 2)};
    }
    // Row form: each row of the drone's rotation is the node's row turned into the world by the carrier.
    Mat3 rotation;
    for (int r = 0; r < 3; ++r) {
        const Vec3 row = RowMap(base.rotation, Mat3Row(nodeRotation, r));
        rotation(r, 0) = row.x;
        rotation(r, 1) = row.y;
        rotation(r, 2) = row.z;
    }
    const Vec3 local = Vec3{Dot(Mat3Row(nodeRotation, 0), nodeTranslation), Dot(Mat3Row(nodeRotation, 1), nodeTranslation),
                            Dot(Mat3Row(nodeRotation, 2), nodeTranslation)} * -0.1f +
                       Vec3{0.0f, 0.05f, 1.5f};
    body.position = base.position + RowMap(base.rotation, local);
    // The body's quaternion convention is the transpose of the shell's, so the row form goes in as is.
    QuatFromMat3(rotation, body.orientation);
    RigidBody::UpdateMatrices(&body);
    body.linearVelocity = base.linearVelocity + Cross(base.angularVelocity, body.position - base.position);
    body.angularVelocity = base.angularVelocity;
}

SimulationCalls DefaultSimulationCalls() {
    SimulationCalls c{};
    c.measureCarLateralExtent = MeasureCarLateralExtent;
    c.rebuildObstacleGrid = ObstacleGrid::Rebuild;
    c.finishScoreBanner = FinishScoreBanner;
    c.updateSuspensionLift = UpdateSuspensionLift;
    c.copyGearboxParams = CopyGearboxParams;
    c.applyPlayerControls = ApplyPlayerControls;
    c.applyLockedPlayerControls = ApplyLockedPlayerControls;
    c.updateRaceAiDriver = UpdateRaceAiDriver;
    c.computePlayerPathHint = ComputePlayerPathHint;
    c.planRaceLineSpeed = PlanRaceLineSpeed;
    c.computeAiPedals = ComputeAiPedals;
    c.repairCar = RepairCar;
    c.callScriptFunction = CallScriptFunction;
    c.fireDroneActionEvent = FireDroneActionEvent;
    c.updateEngine = UpdateEngine;
    c.updateTrafficAi = UpdateTrafficAi;
    c.updateTrains = UpdateTrains;
    c.updateAniXObjects = UpdateAniXObjects;
    c.updateScriptedMotion = UpdateScriptedMotion;
    c.updateWaterForces = UpdateWaterForces;
    c.applyCarAlignTorque = ApplyCarAlignTorque;
    c.updatePhysicsWorld = [](float stepTime) {
        if (gPhysicsWorld) gPhysicsWorld->Update(stepTime);
    };
    c.updateTrafficPhysics = UpdateTrafficPhysics;
    c.applyScriptedMotion = ApplyScriptedMotion;
    c.updateScriptTimers = UpdateScriptTimers;
    c.runCancelHandler = RunCancelHandler;
    c.luaGcStep = [](lua_State* L) { lua_gc(L, LUA_GCSTEP, 0); };
    c.updateCarTrackPosition = UpdateCarTrackPosition;
    c.emitWheelParticles = EmitWheelParticles;
    c.updateWheelSkidMarks = UpdateWheelSkidMarks;
    c.updateCarResetPoint = UpdateCarResetPoint;
    c.findTrackPosition = FindTrackPosition;
    c.updateRaceLineCursor = UpdateRaceLineCursor;
    c.testCarTriggers = TestCarTriggers;
    c.updateCarBodyCorrection = UpdateCarBodyCorrection;
    c.updateCarDestruction = UpdateCarDestruction;
    c.updateCarRace = UpdateCarRace;
    c.updateCarScoring = UpdateCarScoring;
    c.accumulateDrivingStats = AccumulateDrivingStats;
    c.stepCarPartStates = StepCarPartStates;
    c.animateAxleParts = AnimateAxleParts;
    c.updateMissionGoals = UpdateMissionGoals;
    c.updateCaseLocations = UpdateCaseLocations;
    c.handleCarResets = HandleCarResets;
    c.updateSetBackTimers = UpdateSetBackTimers;
    c.switchToNextCar = SwitchToNextCar;
    c.countCarsInRace = CountCarsInRace;
    c.updateCarRanking = UpdateCarRanking;
    c.setTimeOutState = SetTimeOutState;
    c.updateRaceState = UpdateRaceState;
    c.postQuitRace = PostQuitRace;
    c.updateRewind = UpdateRewind;
    c.updateParticles = UpdateParticles;
    c.updateSparks = UpdateSparks;
    c.updateThrownObjects = UpdateThrownObjects;
    c.initPylonHistory = InitPylonHistory;
    c.updateSinglePylons = UpdateSinglePylons;
    c.updateTrailers = UpdateTrailers;
    return c;
}
SimulationCalls gSimulationCalls = DefaultSimulationCalls();

void StepSimulation(float stepTime) {
    const SimulationCalls& c = gSimulationCalls;
    const int32_t n = RaceCarCount();
    for (int32_t i = 0; i < n; ++i)
        if (gCars[i].active) c.measureCarLateralExtent(&gCars[i]);
    c.rebuildObstacleGrid(0);

    for (int32_t i = 0; i < n; ++i) RunCarInput(i, stepTime);
    for (int32_t i = 0; i < n; ++i) RunCarDroneAndEngine(i);

    DriveTraffic(stepTime);
    c.updateTrafficAi();
    c.updateTrains(stepTime);
    c.updateAniXObjects(stepTime);
    c.updateScriptedMotion(stepTime);
    c.updateWaterForces();
    c.applyCarAlignTorque();

    if (gPhysicsWorld) {
        gPhysicsWorld->gravity = Vec3{0.0f, -gPhysicsGravity, 0.0f};
        gPhysicsWorld->gravityBoost = gPhysicsGravityBoost;
    }
    c.updatePhysicsWorld(stepTime);

    c.updateTrafficPhysics();
    c.applyScriptedMotion();
    c.updateScriptTimers();
    if (gLevelScript.cancelHandlerPending && gLevelScript.cancelDelay > 0.0f) {
        gLevelScript.cancelElapsed += stepTime;
        if (gLevelScript.cancelElapsed >= gLevelScript.cancelDelay) c.runCancelHandler();
    }
    if (gLevelScript.L) c.luaGcStep(gLevelScript.L);
    if (gTrafficMain) gTrafficMain->UpdateSpawning(stepTime);

    for (int32_t i = 0; i < n; ++i) RunCarBookkeeping(i);

    c.updateMissionGoals();
    if (gGameType == 8 && IsCar(gPlayerCar)) {
        AutoStruct& player = gCars[gPlayerCar];
        if (player.changedState != player.changedStatePrevious) {
            // The grid entry's route field carries the driver's role word from the menus.
            const bool roleOne = gPlayerCar < kRaceMaxCars && gRaceInfo.Grid[gPlayerCar].RouteIndex == 1;
            gRaceEventFlags |= roleOne ? 0x10 : 0x8;
        }
    }
    c.updateCaseLocations();
    c.handleCarResets();
    c.updateSetBackTimers();
    RunHandOverTimer(stepTime);
    c.countCarsInRace();
    c.updateCarRanking();
    UpdateRaceFinished();
    if (gRaceInfo.RaceTimeLimit > 0.0f && gRaceSoundTimer > gRaceInfo.RaceTimeLimit) c.setTimeOutState();
    const int32_t stateBefore = gRaceState;
    if (c.updateRaceState()) c.postQuitRace();
    AnnounceTheStart(stateBefore);

    c.updateRewind();
    c.updateParticles();
    c.updateSparks();
    c.updateThrownObjects();

    const uint32_t pylonStart = Platform::GetMilliseconds();
    c.initPylonHistory(0);
    c.updateSinglePylons();
    gHudCounterB = static_cast<int32_t>(Platform::GetMilliseconds() - pylonStart);
    c.updateTrailers();

    if (IsCar(gViewCar)) std::memcpy(gHudCounterD, &gCars[gViewCar].trackPosition, sizeof(gHudCounterD));
    ResetStuckCars();
}
