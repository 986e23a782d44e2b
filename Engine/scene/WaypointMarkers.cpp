/*
 * Chooses the models that mark a race's route and answers two questions the world drawing asks
 * about places and next waypoints. The chosen gate, start and finish models stay in three globals,
 * where -1 means none, so a later call with a style that has no case uses them again.
 * AssignWaypointMarkerModels fills them from the standard model table and then copies them into
 * the waypoint records, so both must be loaded before it runs. The two hook functions read the
 * career and race state afresh on each call.
 */
#include "scene/WaypointMarkers.h"

#include <algorithm>

#include "cars/AutoStruct.h"
#include "core/RaceInfo.h"
#include "race/CarRace.h"
#include "race/MissionsCasesData.h"
#include "race/RaceRules.h"
#include "race/RaceSetup.h"
#include "core/RaceState.h"
#include "world/StdModels.h"
#include "world/RaceTrack.h"
#include "world/WorldFrame.h"
#include "world/roads/Waypoints.h"

int32_t gGateMarkerModel = -1;
int32_t gStartMarkerModel = -1;
int32_t gFinishMarkerModel = -1;

namespace {
// gCheckpointModels entries.
enum { kCpStart, kCpFinish, kCp1, kCpBox, kCpWaypoint1, kCpBoxObject, kCpBomb };
// gWaypointModels entries.
enum { kWpWaypoint1, kWpWaypoint1Pf, kWpWaypoint2 };
constexpr int32_t kGameTypeCheckpointGates = 5;

// Waypoint records hold 16-bit handles. A model outside -1 to 32767 becomes -1 instead of
// wrapping: 40000 would otherwise turn into -25536.
int16_t Handle16(int32_t model) { return static_cast<int16_t>(model >= -1 && model <= 32767 ? model : -1); }
}  // namespace

void AssignWaypointMarkerModels(int32_t style) {
    const int32_t* cp = gCheckpointModels;
    switch (style) {
        case 0:
            if (gGameType == kGameTypeCheckpointGates) {
                gGateMarkerModel = cp[kCpBox];
                // With -1 here the writes at the end are skipped, so the first and last waypoints
                // keep the models they already have.
                gStartMarkerModel = gFinishMarkerModel = -1;
            } else {
                gGateMarkerModel = cp[kCp1];
                gStartMarkerModel = cp[kCpStart];
                gFinishMarkerModel = cp[kCpFinish];
            }
            break;
        case 1:
            gGateMarkerModel = gFinishMarkerModel = cp[kCpBoxObject];
            gStartMarkerModel = cp[kCpStart];
            break;
        case 2:
            gGateMarkerModel = gFinishMarkerModel = cp[kCpBomb];
            gStartMarkerModel = cp[kCpStart];
            break;
        case 4:
        case 5:
            gGateMarkerModel = gFinishMarkerModel = cp[kCpWaypoint1];
            gStartMarkerModel = cp[kCpStart];
            break;
        default:
            break;
    }
    // Set before the early return below, so it is valid even for a race without waypoints.
    gTargetMarkerModel = cp[kCpBoxObject];

    if (!gWaypoints || gWaypointCount <= 0) return;
    const int32_t n = gWaypointCount;
    const int16_t second = Handle16(gRaceInfo.StopTime > 0.0f ? gWaypointModels[kWpWaypoint2] : gWaypointModels[kWpWaypoint1]);
    for (int32_t i = 1; i + 1 < n; ++i) {
        // A negative value2 keeps the gate's own model, but value3 is still replaced.
        if (gWaypoints[i].value2 >= 0) gWaypoints[i].model = Handle16(gGateMarkerModel);
        gWaypoints[i].value3 = second;
    }
    gWaypoints[n - 1].value3 = Handle16(gWaypointModels[kWpWaypoint2]);
    if (gStartMarkerModel != -1) gWaypoints[0].model = Handle16(gStartMarkerModel);
    if (gFinishMarkerModel != -1) gWaypoints[n - 1].model = Handle16(gFinishMarkerModel);
}

void ForgetWaypointMarkerModels() { gGateMarkerModel = gStartMarkerModel = gFinishMarkerModel = -1; }

namespace {

bool CareerLocation(int32_t i, LocationMarker& out) {
    const MissionsCasesData* career = gCareer;
    if (!career || i < 0 || static_cast<size_t>(i) >= career->locations.size()) return false;
    const StartLocationEntry& e = career->locations[static_cast<size_t>(i)];
    out.route = e.startPoint;
    out.type = e.kind;
    out.opacity = e.displayScale;
    out.highlighted = e.marked != 0 || i == career->selectedLocation;
    return true;
}

// As the gates count them: on a closed track the last waypoint stands at the line, where gate 0 is.
int32_t NextWaypointOf(int32_t car) {
    if (car < 0 || car >= kRaceMaxCars || car >= kMaxCars || !gRaceStartFlag) return -1;
    if (gCars[car].body.carFlags & kCarFlagFinished) return -1;
    const int32_t count = std::min(gWaypointCount, static_cast<int32_t>(kRaceMaxCheckpoints));
    if (count <= 0) return -1;
    const int32_t k = gCarRace[car].CheckpointIndex + 1;
    // With 5 waypoints on a closed track, checkpoint index 2 gives 3, while index 3 gives 4, the
    // last one, and so becomes 0. On an open track index 4 gives 5, which is clamped to 4.
    if (gTrackIsLoop) return k >= count - 1 ? 0 : std::max(k, 0);
    return std::clamp(k, 0, count - 1);
}

}  // namespace

void InstallWorldMarkerHooks() {
    gWorldMarkerHooks.location = CareerLocation;
    gWorldMarkerHooks.nextWaypoint = NextWaypointOf;
}
