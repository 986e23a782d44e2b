/*
 * Defines two race globals, both of which start at zero.
 */
#include "shell/RaceLoadGlobals.h"

int32_t gPylonSoundState = 0;
uint8_t gModeFlagB = 0;
