// The obstacle registry: every obstacle object of the race sorted into the cells of gCellGrid, with
// the objects that entered or left a cell reported to the registry's listener.
#pragma once

#include <cstdint>

namespace ObstacleGrid {
// Registers all obstacle objects in the grid and reports entering and leaving.
void Rebuild(int32_t mode);
// Compares the current and previous entry buffers and reports the difference; with an empty current
// buffer every registered object is reported as left.
void DiffAndNotify();
}  // namespace ObstacleGrid
