#include "shell/RaceLoadGlobals.h"

uint8_t gMirrorEnabled = 0;
float gFreeCamDistance = 0.0f;
int32_t gPylonSoundState = 0;
uint8_t gModeFlagB = 0;
