// Race settings from "Config.ini" that every floor may read (the car reset, the race rules).
#pragma once

#include <cstdint>

extern int32_t gCheatMode;  // 2: the hidden cheat mode, else 0
// The race cheats: 1 asks for one (the HUD applies it once and sets 2). [0] has no effect of its own,
// [1] strong explosions and shock waves, [2] nitro for every car.
extern uint8_t gRaceCheatFlags[3];
