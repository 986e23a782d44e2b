#include "race/RaceSetup.h"

#include "cars/AutoStruct.h"
#include "race/RaceInfo.h"
#include "race/RaceRules.h"
#include "race/RaceSetup.h"
#include "race/RaceState.h"
#include "race/RaceState.h"
#include "race/replay/ReplayState.h"

uint8_t* gRewindBuffer = nullptr;
int32_t gRewindBufferSize = 0;

// Restores the record and the race-wide values every (re)start begins with; the grid placement and
// the per-car race values come with the race rules.
void SetupRace() {
    gRaceInfo = gRaceInfoSaved;
    RaceInfo& r = gRaceInfo;
    r.MissionOk = 1;
    for (int i = 0; i < kRaceGoals; ++i) {
        r.GoalMet[i] = 1;
        r.GoalReported[i] = 0;
        r.GoalValue[i] = 0;
        r.ObjectiveCount[i] = 0;
    }
    gPlayerCar = r.PlayerIndex;
    r.ObjectiveTarget = r.HitCountTarget = 1;
    r.PlayerControlEnabled = 1;
    r.DestroyDamageFactor = 5.0f;
    gGameType = r.RaceMode;
    r.DestroyMode = r.RaceMode == 13 ? 1 : 0;
    r.HitCountMode = r.RaceMode == 14 ? 1 : 0;
    r.TrackRecordCar = -1;
    r.OpponentLevelLive = r.OpponentLevelSaved;
    gRaceEventFlags = 0;
    gRaceFinished = 0;
    gRaceTime = 0.0f;
    for (int32_t i = 0; i < gNumCars && i < kMaxCars; ++i) {
        gCars[i].finishedOrOut = 0;
        gCars[i].active = 1;
    }
    gNumCarsAtStart = gNumCars;
}

// Recording is switched on; the rewind buffer is sized by the recorder once it exists.
void StartReplayRecording() {
    gGameTime = 0.0f;
    gRewindAvailable = 1;
}

void FreeRewindBuffer() {
    delete[] gRewindBuffer;
    gRewindBuffer = nullptr;
    gRewindBufferSize = 0;
    gRewindAvailable = 0;
}

// STAND-IN: race set-up (the race record's overrides); until then no override applies.
void ApplyRaceOverrides() {}
