// View-distance settings of the scenario drawing, from "Config.ini".
#pragma once

#include <cstdint>

extern int32_t gViewDistance;         // 0 farthest .. 2 nearest
extern uint8_t gVeryLowViewDistance;  // set below the nearest level
