// What the tests read off the loaded world that the game itself never asks: how many models the main
// table holds (every load and unload must leave it as it found it).
#pragma once

#include <cstdint>

#include "world/ModelStore.h"

inline int32_t CountLoadedModels() {
    int32_t n = 0;
    for (int32_t i = 0; i < gNumModels && i < kMaxModels; ++i) n += gModels[i] != nullptr;
    return n;
}
