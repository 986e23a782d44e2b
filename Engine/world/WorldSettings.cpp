/*
 * Holds the scenario's view-distance settings, starting at the middle level.
 */
#include "world/WorldSettings.h"

int32_t gViewDistance = 1;
uint8_t gVeryLowViewDistance = 0;
