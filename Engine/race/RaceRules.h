// The race rules as the frame and the simulation step drive them: per-car progress, scoring and
// triggers, mission goals, ranking, the end of the race, rewind and replay recording and playback.
#pragma once

#include <cstdint>

class AutoStruct;

void UpdateCarResetPoint(AutoStruct* car);
void TestCarTriggers(AutoStruct* car);
void UpdateCarRace(AutoStruct* car);
void UpdateCarScoring(AutoStruct* car);
void UpdateMissionGoals();
void UpdateCaseLocations();
void CountCarsInRace();
void UpdateCarRanking();
// True when the race has come to its end this frame.
bool UpdateRaceState();
void UpdateRewind();

// Makes a car whole again (the drone before its launch).
void RepairCar(AutoStruct* car);
// The player continues in the next car of the race (game type 16's hand-over).
void SwitchToNextCar();

// Replay: one recorded frame of the live race, one frame of playback, and the teardown of a replay.
void RecordReplayFrame();
void RunReplayFrame();
void UnloadRace();

// After the race: positions, time texts, the best lap and the goal results into the front end's race
// data; the results screen calls it once.
void BuildRaceResults();

// The lap counter of the player's car.
int32_t PlayerCarLap();
