// Sound settings from "Config.ini"; the sound system lowers them when the device cannot do better.
#pragma once

#include <cstdint>

extern uint8_t gSoundEnabled;
extern uint8_t gQuadroOut;     // four output channels instead of two
extern int32_t gSampleRate;    // Hz
extern int32_t gSampleRateAtInit;  // the rate the sound system chose at start-up; each race start returns to it
extern uint8_t gMusicEnabled;
