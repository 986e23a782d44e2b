#include "core/RaceSettings.h"

int32_t gCheatMode = 0;
