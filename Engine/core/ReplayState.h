// The replay recorder's state that the rest of the game reads: whether the race is being recorded,
// the recorder's game clock and whether a replay is being played back.
#pragma once

#include <cstdint>

extern uint8_t gRewindAvailable;  // recording is on
extern float gGameTime;           // seconds, the recorder's clock of the race
extern int32_t gRaceMode;         // 0 live race, 1 replay playback
// The free camera's mode while a replay plays: 0 orbits a point of the scene, 1 rides along in the
// viewed car's frame, 2 orbits a point that moves with the viewed car.
constexpr int32_t kReplayCamOrbit = 0, kReplayCamAttached = 1, kReplayCamFollow = 2;
