#include "shell/RaceLoadGlobals.h"

uint8_t gMirrorEnabled = 0;
int32_t gPylonSoundState = 0;
int32_t gEnvCubePhase = -1;
uint8_t gModeFlagB = 0;
