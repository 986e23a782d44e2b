/*
 * Tries the sources of a target in a fixed order and stops at the first that gives a position. The
 * career place and the objective are asked without looking at the car, so even a null car can get
 * a target from them; only the waypoint step needs its flags and progress.
 */
#include "race/ScriptTarget.h"

#include "cars/AutoStruct.h"
#include "core/RaceState.h"
#include "race/CarRace.h"
#include "race/MissionObjective.h"
#include "race/MissionsCasesData.h"
#include "world/roads/Waypoints.h"

bool SelectedCareerPlace(Vec3& at) {
    const MissionsCasesData* career = gCareer;
    if (!career || career->selectedLocation < 0 ||
        career->selectedLocation >= static_cast<int32_t>(career->locations.size()))
        return false;
    return CaseLocationPosition(career->locations[static_cast<size_t>(career->selectedLocation)], at);
}

bool FindScriptTarget(const AutoStruct* car, Vec3& out) {
    // The career's selected place comes first.
    if (SelectedCareerPlace(out)) return true;
    int32_t kind = 0;
    if (gCurrentObjective && (gCurrentObjective->GetWaypointPos(out) || gCurrentObjective->GetTargetPos(out, kind)))
        return true;
    if (gGameType != 3 && gGameType != 4) return false;
    if (!car || (car->body.carFlags & (kCarFlagFinished | kCarFlagSpecialRole))) return false;
    const CarRaceProgress* race = CarRaceOf(car);
    if (!race || race->StopTimer > 0.0f) return false;
    // The waypoint after the last one the car passed, while no stop there is running.
    const int32_t next = race->CheckpointIndex + 1;
    // With five waypoints, a CheckpointIndex of -1 leads to waypoint 0, and 4 gives 5, past the
    // end, so there is no target.
    if (!gWaypoints || next < 0 || next >= gWaypointCount) return false;
    out = gWaypoints[next].pos;
    return true;
}
