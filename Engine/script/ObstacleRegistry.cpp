#include "script/ObstacleRegistry.h"

// No obstacle is registered yet, so there is nothing to sort into the grid and nothing to report.
namespace ObstacleGrid {
void Rebuild(int32_t) {}
void DiffAndNotify() {}
}  // namespace ObstacleGrid
