/*
 * Gives the shared cheat settings their storage, starting with none requested.
 */
#include "core/RaceSettings.h"

int32_t gCheatMode = 0;
uint8_t gRaceCheatFlags[3] = {};
