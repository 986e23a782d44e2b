// The standard models every race loads from "stdstuff" before the scenario: checkpoint and waypoint
// markers, the general models (the last is the debris part model), collectables and start lights.
// Handles are model-store slots, -1 not loaded; the race load fills them and the world unload frees them.
#pragma once

#include <cstdint>

extern int32_t gCheckpointModels[7];
extern int32_t gWaypointModels[7];
extern int32_t gStdModels[9];  // the last is the debris part model
extern int32_t gCollectableModels[4];
extern int32_t gStartLightModels[4];
extern int32_t gTargetMarkerModel;  // the marker over a mission target
