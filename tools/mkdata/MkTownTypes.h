// Object types of the demo town's scenario that other writers place (the track writer puts the
// kerbed island of its central divider among the track objects).
#pragma once

#include <cstdint>

namespace mkdata {

constexpr int16_t kDemoTypeIsland = 12;   // "Insel": a piece of kerbed traffic island, along z
constexpr float kDemoIslandLength = 25.0f;   // file units per piece
constexpr float kDemoIslandHalfWidth = 8.0f;

// The checkpoint run of the missions (waypoint route 2): how many points the route writer puts on it,
// which the mission script's banners count.
constexpr int32_t kDemoCheckpointRunPoints = 6;

}  // namespace mkdata
