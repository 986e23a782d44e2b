// The race rules as the frame and the simulation step drive them: per-car progress, scoring and
// triggers, mission goals, ranking, the end of the race, rewind and replay recording and playback.
#pragma once

#include <cstdint>

class AutoStruct;

void UpdateCarRace(AutoStruct* car);
// A computer car's script waypoint route, followed by the race step after the physics: the passed
// point advances its road driver's target (set by the AI, which owns the driver).
extern void (*gScriptWaypointStep)(AutoStruct* car);
void UpdateCarScoring(AutoStruct* car);
// The conduct penalties of a car (clumsiness, cheating, unfair driving), every step for every car.
void ScoreCarPenalties(AutoStruct* car);
void UpdateMissionGoals();
void UpdateCaseLocations();
// How many of the profile's twelve collectables the player has found.
int32_t CountCollectedFlags();
void CountCarsInRace();
void UpdateCarRanking();
// True when the race has come to its end this frame.
bool UpdateRaceState();
// The AI's opponent strength, run by UpdateRaceState after the phase of every step but free driving; the
// AI sets it at program start (ai/AiHandOffs.cpp).
extern void (*gAiRubberBandHook)();
void UpdateRewind();

// Makes a car whole again (the drone before its launch, the script's Repair, the case locations).
void RepairCar(AutoStruct* car);
// What the car is worth for damage points: its body model's value, 0 without a model.
int32_t CarModelValue(const AutoStruct& car);
// Puts a car out of the race (wreck kind, delay in seconds) unless it already is.
void SetCarOut(AutoStruct* car, int32_t wreckKind, float delay);
// Adds the time of checkpoint i to the car's TimeLeft, with the bonus message for the player.
void AddCheckpointTime(AutoStruct* car, int32_t checkpoint);
// Shows a split time in the player's view.
void ShowSplitTime(float seconds);
void ResetCarBoostState(AutoStruct* car);
void UpdateBoostRefill(AutoStruct* car);
// The player continues in the next car of the race (game type 16's hand-over).
void SwitchToNextCar();

// Replay: one recorded frame of the live race, one frame of playback, and the teardown of a replay.
void RecordReplayFrame();
void RunReplayFrame();
void UnloadRace();

// The lap counter of the player's car.
int32_t PlayerCarLap();
