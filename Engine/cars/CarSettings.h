// Car settings from "Config.ini".
#pragma once

#include <cstdint>

extern int32_t gCarShadowMode;  // 0..2
extern uint8_t gNoSteerAid;
