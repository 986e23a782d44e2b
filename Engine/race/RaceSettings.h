// Race settings from "Config.ini".
#pragma once

#include <cstdint>

extern int32_t gCheatMode;  // 2: the hidden cheat mode, else 0
