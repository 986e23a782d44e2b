// Race settings from "Config.ini" that every floor may read (the car reset, the race rules).
#pragma once

#include <cstdint>

extern int32_t gCheatMode;  // 2: the hidden cheat mode, else 0
