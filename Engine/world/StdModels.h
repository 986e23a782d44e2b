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

// Entries of the tables above that the world drawing names.
constexpr int32_t kStdModelWaypointArrow = 1;     // "Pfeil2.mox"
constexpr int32_t kStdModelRacingLineArrow = 3;   // "idealobp.mox"
constexpr int32_t kStdModelFlame = 4;             // "flame.mox"
constexpr int32_t kWaypointModelPlain = 0;        // "waypoint1.mox"
constexpr int32_t kWaypointModelStop = 2;         // "waypoint2.mox"
constexpr int32_t kWaypointModelCollectable = 3;  // "WP_Collectable.mox"
constexpr int32_t kWaypointModelLocation = 4;     // "WP_Location.mox"
constexpr int32_t kWaypointModelRepair = 5;       // "WP_Repair.mox"
constexpr int32_t kWaypointModelChangePoint = 6;  // "WP_Wexel.mox"
