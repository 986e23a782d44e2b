// Race-rule state that the shell's options and notifications touch before the race rules exist.
#pragma once

#include <cstdint>

constexpr int32_t kGameTypeCareer = 2;

extern int32_t gGameType;

// Copies the race record's selected override values into the active race parameters.
void ApplyRaceOverrides();
// The lap counter of the player's car.
int32_t PlayerCarLap();
