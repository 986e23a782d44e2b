// The replay recorder's state that the rest of the game reads: whether the race is being recorded,
// the recorder's game clock and whether a replay is being played back.
#pragma once

#include <cstdint>

extern uint8_t gRewindAvailable;  // recording is on
extern float gGameTime;           // seconds, the recorder's clock of the race
extern int32_t gRaceMode;         // 0 live race, 1 replay playback
