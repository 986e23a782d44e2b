// One step of the race simulation by the step time the frame driver hands it (the frame time): car input and AI, drones and engines, traffic,
// trains, rail objects and scripted movers, the physics world, script timers, per-car race
// bookkeeping, goals, time-out and race end, rewind, effects, loose bodies and trailers.
#pragma once

#include <cstdint>

class AutoStruct;
struct TrackPosition;
struct lua_State;

void StepSimulation(float stepTime);

// A car that drives its own controller slot (rather than the AI).
bool CarIsHuman(const AutoStruct& car);
// The wheel-load rumble and the decay of both rumble values for one step.
void UpdateCarRumble(AutoStruct& car, float frameTime);
// An unlaunched drone rides on its carrier's model node.
void PlaceDroneOnCarrier(AutoStruct& drone, const AutoStruct& carrier);

// What the step calls, in its order. Tests put recorders here.
struct SimulationCalls {
    void (*measureCarLateralExtent)(AutoStruct* car);
    void (*rebuildObstacleGrid)(int32_t mode);
    void (*finishScoreBanner)(AutoStruct* car);
    void (*updateSuspensionLift)(AutoStruct* car);
    void (*copyGearboxParams)(AutoStruct* car);
    void (*applyPlayerControls)(AutoStruct* car, int32_t fromAi);
    void (*applyLockedPlayerControls)(AutoStruct* car);
    void (*updateRaceAiDriver)(AutoStruct* car);
    void (*computePlayerPathHint)(AutoStruct* car);
    float (*planRaceLineSpeed)(AutoStruct* car, int32_t mode);
    void (*computeAiPedals)(AutoStruct* car);
    void (*repairCar)(AutoStruct* car);
    void (*callScriptFunction)(lua_State* L, const char* name);
    void (*fireDroneActionEvent)(AutoStruct* car);
    void (*updateEngine)(AutoStruct* car);
    void (*updateTrafficAi)();
    void (*updateTrains)(float frameTime);
    void (*updateAniXObjects)(float frameTime);
    void (*updateScriptedMotion)(float frameTime);
    void (*updateWaterForces)();
    void (*applyCarAlignTorque)();
    void (*updatePhysicsWorld)(float stepTime);
    void (*updateTrafficPhysics)();
    void (*applyScriptedMotion)();
    void (*updateScriptTimers)();
    bool (*runCancelHandler)();
    void (*luaGcStep)(lua_State* L);
    void (*updateCarTrackPosition)(AutoStruct* car);
    void (*emitWheelParticles)(AutoStruct* car);
    void (*updateWheelSkidMarks)(AutoStruct* car);
    void (*updateCarResetPoint)(AutoStruct* car);
    void (*findTrackPosition)(TrackPosition& record, float x, float y, float z);
    void (*updateRaceLineCursor)(AutoStruct* car);
    void (*testCarTriggers)(AutoStruct* car);
    void (*updateCarBodyCorrection)(AutoStruct* car);
    void (*updateCarDestruction)(AutoStruct* car);
    void (*updateCarRace)(AutoStruct* car);
    void (*updateCarScoring)(AutoStruct* car);
    void (*accumulateDrivingStats)(AutoStruct* car);
    // The car's swinging and breaking parts (its trailer is stepped by the physics world and UpdateTrailers).
    void (*stepCarPartStates)(AutoStruct* car);
    void (*animateAxleParts)(AutoStruct* car);
    void (*updateMissionGoals)();
    void (*updateCaseLocations)();
    void (*handleCarResets)();
    void (*updateSetBackTimers)();
    void (*switchToNextCar)();
    void (*countCarsInRace)();
    void (*updateCarRanking)();
    void (*setTimeOutState)();
    bool (*updateRaceState)();
    void (*postQuitRace)();
    void (*updateRewind)();
    void (*updateParticles)();
    void (*updateSparks)();
    void (*updateThrownObjects)();
    void (*initPylonHistory)(int32_t mode);
    void (*updateSinglePylons)();
    void (*updateTrailers)();
};
SimulationCalls DefaultSimulationCalls();
extern SimulationCalls gSimulationCalls;
