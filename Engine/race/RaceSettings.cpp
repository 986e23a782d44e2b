/*
 * Holds the cheat mode setting, 0 until something sets it.
 */
#include "race/RaceSettings.h"

int32_t gCheatMode = 0;
