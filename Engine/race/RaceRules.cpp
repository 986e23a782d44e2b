// Laps, scoring, goals, ranking, rewind and replay are not written yet: a race ends only when the
// step finds the player (or every car in split screen) finished or out, no replay is recorded, and
// playback has nothing to show.
#include "race/RaceRules.h"

#include "cars/AutoStruct.h"
#include "race/RaceInfo.h"
#include "race/RaceState.h"

// STAND-IN: the race rules: progress, scoring, goals, ranking, rewind and replay
void UpdateCarResetPoint(AutoStruct*) {}
// STAND-IN: the race rules: progress, scoring, goals, ranking, rewind and replay
void TestCarTriggers(AutoStruct*) {}
// STAND-IN: the race rules: progress, scoring, goals, ranking, rewind and replay
void UpdateCarRace(AutoStruct*) {}
// STAND-IN: the race rules: progress, scoring, goals, ranking, rewind and replay
void UpdateCarScoring(AutoStruct*) {}
// STAND-IN: the race rules: progress, scoring, goals, ranking, rewind and replay
void UpdateMissionGoals() {}
// STAND-IN: the race rules: progress, scoring, goals, ranking, rewind and replay
void UpdateCaseLocations() {}
// STAND-IN: the race rules: progress, scoring, goals, ranking, rewind and replay
void CountCarsInRace() {}
// STAND-IN: the race rules: progress, scoring, goals, ranking, rewind and replay
void UpdateCarRanking() {}
// The race ends when the step first finds it finished; the race set-up clears the flag again.
bool UpdateRaceState() {
    static uint8_t wasFinished = 0;
    const bool ended = gRaceFinished && !wasFinished;
    wasFinished = gRaceFinished;
    return ended;
}
// STAND-IN: the race rules: progress, scoring, goals, ranking, rewind and replay
void UpdateRewind() {}

void RepairCar(AutoStruct* car) {
    if (car) car->destroyed = 0;
}

void SwitchToNextCar() {
    const int32_t count = RaceCarCount();
    if (count <= 0) return;
    for (int32_t step = 1; step <= count; ++step) {
        const int32_t next = ((gPlayerCar < 0 ? 0 : gPlayerCar) + step) % count;
        if (!gCars[next].active) continue;
        gPlayerCar = next;
        gRaceInfo.PlayerIndex = next;
        return;
    }
}

// STAND-IN: the race rules: progress, scoring, goals, ranking, rewind and replay
void RecordReplayFrame() {}
// STAND-IN: the race rules: progress, scoring, goals, ranking, rewind and replay
void RunReplayFrame() {}
// STAND-IN: the race rules: progress, scoring, goals, ranking, rewind and replay
void UnloadRace() {}

// STAND-IN: the race results (finishing order, time texts, best lap, goal evaluation); until then the race data keep what they held.
void BuildRaceResults() {}

// STAND-IN: per-car race progress; until then no lap is driven.
int32_t PlayerCarLap() { return 0; }
