// Putting cars down again: when they leave the track, get stuck, are asked to reset by the player,
// are set back by a script or start a race. ResetCar places the car and returns its driving state to
// a standstill; HandleCarResets decides when and where once per simulation step.
#pragma once

#include <cstdint>

#include "core/MathLib.h"

class AutoStruct;

// Lateral distance beyond a track edge after which a car counts as off the track, and beyond which
// a stuck car is reset at once.
constexpr float kOffTrackBeyondEdge = 162.5f;
constexpr float kFarBeyondEdge = 362.5f;
constexpr float kStuckSeconds = 2.0f;

extern uint8_t gNoRespawn;      // no car is put back on the track
extern uint8_t gOptionFlag50B;
// Set by the AI: clears a reset car's racing line and finds its place on the roads again.
extern void (*gResetRaceLineHook)(AutoStruct* car);  // the track barrier pushes fast cars back towards the track

// The car that launched the player's drone, once the drone has handed the player back to it (-1 none).
extern int32_t gDroneParentCar;
// Set by the shell: tells the level script that a drone handed the player back ("OnDroneReset").
extern void (*gDroneResetHook)();
// Set by the race rules: where a car whose reset place is stored goes down, worked out from that place
// at the moment of the reset (the roads and the car's route may have changed since it was stored).
extern void (*gResetPlacementHook)(const AutoStruct& car, Vec3& position, Mat3& orientation);

// orientation in column form (the car's axes as columns); trackIndex -1 none.
void ResetCar(AutoStruct* car, float x, float y, float z, const Mat3& orientation, int32_t trackIndex);
void HandleCarResets();
void UpdateSetBackTimers();
// Index of the nearest race-track point (the first of equal ones), -1 without a track.
int32_t FindNearestTrackPoint(float x, float y, float z);
// Whether a lateral offset lies off the track for the given edges.
bool IsOffTrack(float lateral, float leftEdge, float rightEdge);
