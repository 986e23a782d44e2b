#include "race/RoutePoints.h"

#include <algorithm>
#include <cmath>

#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "race/CarRace.h"
#include "race/RaceScriptEvents.h"
#include "world/ModelStore.h"
#include "world/roads/Waypoints.h"

namespace {
constexpr float kDefaultHalfWidth = 9.0f;  // file units
constexpr float kDefaultLength = 45.0f;
constexpr float kSideGap = 3.0f;
constexpr float kPointRadius = 72.0f;
constexpr float kFinalStopRadius = 50.0f;
constexpr float kStopSpeed = 1.0f;  // m/s
}  // namespace

float CarHalfWidth(const AutoStruct& car) {
    if (const ModelRecord* m = GetModel(car.bodyModel)) {
        const float w = std::max(std::fabs(m->boundsMin.x), std::fabs(m->boundsMax.x));
        if (w > 0.0f) return w;
    }
    return kDefaultHalfWidth;
}

float CarFootprintLength(const AutoStruct& car) {
    const CarRaceProgress* r = CarRaceOf(&car);
    if (r && r->FrontExtent - r->RearExtent > 0.0f) return r->FrontExtent - r->RearExtent;
    if (const ModelRecord* m = GetModel(car.bodyModel))
        if (m->boundsMax.z - m->boundsMin.z > 0.0f) return m->boundsMax.z - m->boundsMin.z;
    return kDefaultLength;
}

bool TestHullContact(const AutoStruct& car, Vec3 centre, const Mat3& orientation, float halfAcross, float halfAlong) {
    const CarRaceProgress* r = CarRaceOf(&car);
    const float half = CarHalfWidth(car);
    float front = kDefaultLength * 0.5f, rear = -kDefaultLength * 0.5f;
    if (r && r->FrontExtent - r->RearExtent > 0.0f) front = r->FrontExtent, rear = r->RearExtent;
    const Mat3& pose = car.body.orientation;
    const Vec3 side = Mat3Column(pose, 0), forward = Mat3Column(pose, 2);
    const Vec3 boxSide = Mat3Column(orientation, 0), boxForward = Mat3Column(orientation, 2);
    for (int i = 0; i < 4; ++i) {
        const float x = (i & 1) ? half : -half;
        const float z = (i & 2) ? front : rear;
        const Vec3 corner = car.body.worldPosition + side * x + forward * z - centre;
        if (!(std::fabs(Dot(corner, boxSide)) <= halfAcross && std::fabs(Dot(corner, boxForward)) <= halfAlong))
            return false;
    }
    return true;
}

bool TestSideBoxContact(const AutoStruct& player, const AutoStruct& target, float tolerance) {
    if (!(tolerance > 0.0f)) return false;
    const float across = CarHalfWidth(player) * tolerance;
    const float along = CarFootprintLength(player) * 0.5f * tolerance;
    const float offset = across + CarHalfWidth(target) + kSideGap;
    const Mat3& pose = target.body.orientation;
    const Vec3 side = Mat3Column(pose, 0);
    for (float sign : {1.0f, -1.0f})
        if (TestHullContact(player, target.body.worldPosition + side * (sign * offset), pose, across, along)) return true;
    return false;
}

bool TestFinalStopReached(AutoStruct* car) {
    CarRaceProgress* race = CarRaceOf(car);
    if (!race || !gWaypoints || gWaypointCount <= 0) return false;
    race->TooFastAtPoint = 0;
    const int32_t last = gWaypointCount - 1;
    const int32_t next = std::clamp(race->CheckpointIndex + 1, 0, last);
    // Only the last point ends the race: stopping at a point on the way there finishes nothing.
    if (next != last) return false;
    if (!(Length(gWaypoints[next].pos - car->body.worldPosition) < kFinalStopRadius)) return false;
    if (std::fabs(car->body.speed) > kStopSpeed) {
        race->TooFastAtPoint = 1;
        return false;
    }
    if (!(car->body.carFlags & kCarFlagAiDriven)) {
        gWaypoints[next].marked = 0;
        gWaypoints[next].timer = gGameTime;
    }
    CallScriptOnWaypointDone(car, next);
    return true;
}

void UpdatePlayerRouteProgress(AutoStruct* car) {
    CarRaceProgress* race = CarRaceOf(car);
    if (!race || !gWaypoints || gWaypointCount <= 0) return;
    const int32_t kind = gRaceInfo.WaypointRouteKind;
    const int32_t next = race->CheckpointIndex + 1;
    if (next >= gWaypointCount) {
        race->StopTimer = 0.0f;
        return;
    }
    const bool last = next == gWaypointCount - 1;
    const Vec3 d = gWaypoints[next].pos - car->body.worldPosition;
    bool reached = next == 0;
    if (!reached && (kind == 1 || kind == 2 || kind == 4)) {
        const float horizontal = std::sqrt(d.x * d.x + d.z * d.z);
        const float above = -d.y;
        const bool present = kind == 2 ? Length(d) < gRaceInfo.TargetScale
                                       : horizontal < kPointRadius && above > -5.0f && above < 50.0f;
        if (!present) {
            race->StopTimer = 0.0f;
        } else if (!last) {
            race->StopTimer += gFrameTime;
            reached = race->StopTimer >= gRaceInfo.StopTime;
        } else {
            reached = std::fabs(car->body.speed) < 1.0f;
        }
    }
    if (!reached) return;
    race->StopTimer = 0.0f;
    gWaypoints[next].marked = 0;
    if (next + 1 < gWaypointCount) gWaypoints[next + 1].marked = 1;
    race->CheckpointIndex = next;
    if (next > 0) CallScriptOnWaypointDone(car, next);
    if (last) {
        car->body.carFlags |= kCarFlagFinished;
        CallScriptOnRaceFinished(car);
    }
}

bool TestSideContact(AutoStruct* player) {
    CarRaceProgress* race = CarRaceOf(player);
    if (!race) return false;
    gRaceModeFlag453[0] = 0;
    for (int32_t i = 0; i < RaceCarCount(); ++i) {
        AutoStruct& other = gCars[i];
        if (&other == player || !other.active || gCarRace[i].OutOfRace || (other.body.carFlags & kCarFlagOutOfRace))
            continue;
        if (TestSideBoxContact(*player, other, gRaceInfo.TargetScale)) {
            gRaceModeFlag453[0] = 1;
            race->StopTimer += gFrameTime;
            if (race->StopTimer >= gRaceInfo.StopTime) return true;
        } else {
            race->StopTimer = 0.0f;
        }
    }
    return false;
}
