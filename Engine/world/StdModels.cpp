/*
 * Holds the handle tables, all starting at -1 because zero-initialised entries would look like
 * model slot 0.
 */
#include "world/StdModels.h"

int32_t gCheckpointModels[7] = {-1, -1, -1, -1, -1, -1, -1};
int32_t gWaypointModels[7] = {-1, -1, -1, -1, -1, -1, -1};
int32_t gStdModels[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
int32_t gCollectableModels[4] = {-1, -1, -1, -1};
int32_t gStartLightModels[4] = {-1, -1, -1, -1};
int32_t gTargetMarkerModel = -1;
