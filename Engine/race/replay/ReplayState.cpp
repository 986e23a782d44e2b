/*
 * Defines three shared globals and the values they hold at startup.
 */
#include "core/ReplayState.h"

uint8_t gRewindAvailable = 0;
float gGameTime = 0.0f;
int32_t gRaceMode = 0;
