// Which standard marker models stand at the gates, the start and the finish of the race's route.
#pragma once

#include <cstdint>

extern int32_t gGateMarkerModel;
extern int32_t gStartMarkerModel;
extern int32_t gFinishMarkerModel;

// style: the race's marker style (0 checkpoints, 1 boxes, 2 bombs, 3 keep, 4 and 5 waypoints).
void AssignWaypointMarkerModels(int32_t style);
// The chosen models name slots of the model table: when the race's models are freed they are forgotten,
// so that style 3 (keep) cannot hand a later race a slot another model has taken.
void ForgetWaypointMarkerModels();
// Tells the world drawing where the career's places are and which waypoint each car drives to next
// (world/WorldFrame.h's marker hooks).
void InstallWorldMarkerHooks();
