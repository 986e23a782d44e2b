// Laps, scoring, goals, ranking, rewind and replay are not written yet: nothing ends a race, no
// replay is recorded, and playback has nothing to show.
#include "race/RaceRules.h"

#include "cars/AutoStruct.h"
#include "race/RaceInfo.h"

void UpdateCarResetPoint(AutoStruct*) {}
void TestCarTriggers(AutoStruct*) {}
void UpdateCarRace(AutoStruct*) {}
void UpdateCarScoring(AutoStruct*) {}
void UpdateMissionGoals() {}
void UpdateCaseLocations() {}
void CountCarsInRace() {}
void UpdateCarRanking() {}
bool UpdateRaceState() { return false; }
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

void RecordReplayFrame() {}
void RunReplayFrame() {}
void UnloadRace() {}
