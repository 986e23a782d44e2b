// Stand-in until the race rules and the cars exist: no overrides, no laps driven.
#include "race/RaceStandIns.h"

int32_t gGameType = 0;

void ApplyRaceOverrides() {}
int32_t PlayerCarLap() { return 0; }
