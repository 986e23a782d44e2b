/*
 * Decides when a car has reached its next route point, checkpoint gate or final stop, or has held
 * its place beside another car long enough. CheckpointIndex is the last point reached, so the
 * tests look at CheckpointIndex + 1 and move it on success. CrossingValue and StopTimer carry over
 * from one call to the next and gFrameTime is added per call, so the updates must run once per
 * simulation step. Route points and gates use the same progress fields. The size helpers at the
 * top feed the box test for the place beside a car.
 */
#include "race/RoutePoints.h"

#include <algorithm>
#include <cmath>

#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "core/Log.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "core/ViewState.h"
#include "race/CarRace.h"
#include "race/RaceRules.h"
#include "race/RaceScriptEvents.h"
#include "core/GameOptions.h"
#include "sound/SoundSys.h"
#include "world/RaceTrack.h"
#include "world/ModelStore.h"
#include "world/roads/Waypoints.h"

void PlayWaypointSampleAt(const Vec3& point, float range) {
    const int32_t voice = SoundSys::PlayWaypointSound();
    // A negative voice means no sound was started, so there is nothing to place.
    if (voice < 0) return;
    SoundSys::SetVoicePosition(voice, point.x * 0.1f, point.y * 0.1f, point.z * 0.1f);
    SoundSys::SetVoiceVolume(voice, gSoundVolumes[kVolumeEffects]);
    SoundSys::SetVoiceRange(voice, range);
}

namespace {
constexpr float kDefaultHalfWidth = 9.0f;  // file units
constexpr float kDefaultLength = 45.0f;
constexpr float kSideGap = 3.0f;
constexpr float kPointRadius = 72.0f;
constexpr float kFinalStopRadius = 50.0f;
constexpr float kStopSpeed = 1.0f;  // m/s
constexpr float kLineSplitCut = 3.5f;  // seconds off the reference time at the line (game type 9)
}  // namespace

float CarHalfWidth(const AutoStruct& car) {
    if (const ModelRecord* m = GetModel(car.bodyModel)) {
        // The wider side counts, so a model reaching from -8.5 to 9.2 gives 9.2; a missing or flat
        // model gets the default.
        const float w = std::max(std::fabs(m->boundsMin.x), std::fabs(m->boundsMax.x));
        if (w > 0.0f) return w;
    }
    return kDefaultHalfWidth;
}

// The race record's extents come first, then the model's bounds, then the default; a length of
// zero or less is passed over at each stage.
float CarFootprintLength(const AutoStruct& car) {
    const CarRaceProgress* r = CarRaceOf(&car);
    if (r && r->FrontExtent - r->RearExtent > 0.0f) return r->FrontExtent - r->RearExtent;
    if (const ModelRecord* m = GetModel(car.bodyModel))
        if (m->boundsMax.z - m->boundsMin.z > 0.0f) return m->boundsMax.z - m->boundsMin.z;
    return kDefaultLength;
}

// True when all four corners of the car's footprint lie inside the box. Each corner is taken
// relative to the box centre and measured along the box's side and forward axes, so its offset
// along the box's up axis is not tested.
bool TestHullContact(const AutoStruct& car, Vec3 centre, const Mat3& orientation, float halfAcross, float halfAlong) {
    const CarRaceProgress* r = CarRaceOf(&car);
    const float half = CarHalfWidth(car);
    float front = kDefaultLength * 0.5f, rear = -kDefaultLength * 0.5f;
    if (r && r->FrontExtent - r->RearExtent > 0.0f) front = r->FrontExtent, rear = r->RearExtent;
    const Mat3& pose = car.body.orientation;
    const Vec3 side = Mat3Column(pose, 0), forward = Mat3Column(pose, 2);
    const Vec3 boxSide = Mat3Column(orientation, 0), boxForward = Mat3Column(orientation, 2);
    for (int i = 0; i < 4; ++i) {
        // Bit 0 of i picks the side and bit 1 the end, so 0 to 3 visit each corner once.
        const float x = (i & 1) ? half : -half;
        const float z = (i & 2) ? front : rear;
        const Vec3 corner = car.body.worldPosition + side * x + forward * z - centre;
        if (!(std::fabs(Dot(corner, boxSide)) <= halfAcross && std::fabs(Dot(corner, boxForward)) <= halfAlong))
            return false;
    }
    return true;
}

// Tests a box on either side of the target, sized as the player's footprint times the tolerance
// and turned like the target. With half widths of 9, a length of 45 and a tolerance of 1.2, the
// box reaches 10.8 across and 27 along, and its centre lies 10.8 + 9 + 3 = 22.8 from the target's,
// which leaves a gap of 3 between box and target.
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
    // Cleared before the tests, so the flag tells about this call alone.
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

namespace {

constexpr float kGateMargin = 10.0f;
constexpr int32_t kRaceEventRadiusPoint = 0x4;
constexpr int32_t kRaceEventWaypoint = 0x20;

bool PlayerDriven(const AutoStruct& car) { return (car.body.carFlags & kCarFlagAiDriven) == 0; }

// The direction a car crosses the point in: the point's forward axis (the third column of its
// stored axes), else the way to the next point.
Vec3 CrossingDirection(const RouteWaypoint& w) {
    Vec3 d{w.orient[2], w.orient[5], w.orient[8]};
    // A point without stored axes uses the way to the next point; if that has no length either,
    // the z axis stands in, so the result is always a unit vector.
    if (LengthSq(d) <= 1e-12f && w.hasNext) d = w.nextPos - w.pos;
    const float l = Length(d);
    return l > 1e-6f ? d * (1.0f / l) : Vec3{0.0f, 0.0f, 1.0f};
}

void HideAndStamp(RouteWaypoint& w) {
    w.marked = 0;
    w.timer = gGameTime;
}

// The marker pulses from blue to green once a second while the car stands at it.
void PulseMarker(RouteWaypoint& w, const CarRaceProgress& race) {
    const float f = race.DrivingClock - std::floor(race.DrivingClock);
    const uint32_t alpha = static_cast<uint32_t>(std::fabs(f - 0.5f) * 2.0f * 255.0f);
    // 255 * alpha + 255 equals 256 * alpha + (255 - alpha): green gets alpha and blue the rest. A
    // fraction of 0 gives FF00FF00, 0.25 gives alpha 127 and FF007F80, and 0.5 gives FF0000FF.
    w.colour = 0xFF000000u + 255u * alpha + 255u;
}

// A car at its point: before the last it must stay for the race's stop time, at the last it must
// stand (slower than 1 m/s), else it is too fast for it.
bool StoppedAtPoint(CarRaceProgress& race, bool last, bool slow) {
    // Speed does not matter here: staying in range is enough, and the caller zeroes the timer when
    // the car leaves the range.
    if (!last) {
        race.StopTimer += gFrameTime;
        return race.StopTimer >= gRaceInfo.StopTime;
    }
    if (!slow) race.TooFastAtPoint = 1;
    return slow;
}

}  // namespace

// Makes the nearest open point the next one by swapping it into the next slot. The last point
// never moves: with 6 points and CheckpointIndex 1, slots 2 to 4 are compared and 5 stays the
// finish. It then records which point of the file's route lies nearest to the chosen one.
void ReorderRoutePoints(AutoStruct* car) {
    CarRaceProgress* race = CarRaceOf(car);
    if (!race || !gWaypoints || gWaypointCount <= 0) return;
    const int32_t count = gWaypointCount;
    const int32_t next = race->CheckpointIndex + 1;
    race->NextFileRoutePoint = next;
    const Vec3 p = car->body.worldPosition;
    if (next >= 0 && next < count - 2) {
        int32_t nearest = next;
        float best = LengthSq(gWaypoints[next].pos - p);
        for (int32_t k = next + 1; k <= count - 2; ++k) {
            const float d = LengthSq(gWaypoints[k].pos - p);
            if (d < best) best = d, nearest = k;
        }
        if (nearest != next) std::swap(gWaypoints[next], gWaypoints[nearest]);
        // The chain to the following point follows the new order.
        for (int32_t k = std::max(0, next - 1); k + 1 < count; ++k) gWaypoints[k].nextPos = gWaypoints[k + 1].pos;
    }
    const int32_t route = gWaypointRouteIndex;
    if (route < 0 || route >= gWaypointRoutes.routeCount || next < 0 || next >= count - 1) return;
    const WaypointRoute& r = gWaypointRoutes.routes[route];
    const int32_t first = r.firstPoint, n = r.pointCount;
    if (first < 0 || n <= 1 || first + n > gWaypointRoutes.pointCount) return;
    int32_t nearest = 0;
    float best = -1.0f;
    for (int32_t k = 0; k < n - 1; ++k) {
        const float d = LengthSq(gWaypointRoutes.points[first + k].pos - gWaypoints[next].pos);
        if (best < 0.0f || d < best) best = d, nearest = k;
    }
    // Counted from the route's first point, not from the start of the shared point array.
    race->NextFileRoutePoint = nearest;
}

// A car held at the start makes no progress unless the start is a rolling one.
bool RouteProgressRuns(const AutoStruct& car) {
    const bool held = (car.body.carFlags & kCarFlagHeldAtStart) && !gRaceInfo.RollingStart;
    return !held && !gPlayerOut && !gFlyoverActive;
}

// Tests the next point by the rule of the route kind and, once it is reached, moves the progress
// on, then tells the scripts and, on the last point, marks the car finished.
void UpdatePlayerRouteProgress(AutoStruct* car) {
    CarRaceProgress* race = CarRaceOf(car);
    if (!race || !gWaypoints || gWaypointCount <= 0) return;
    const RaceInfo& ri = gRaceInfo;
    // Must come before w is bound below, since it can put another point into the next slot.
    if (ri.CheckpointVariant && race->CheckpointIndex >= 0) ReorderRoutePoints(car);
    race->TooFastAtPoint = 0;
    const int32_t kind = ri.WaypointRouteKind;
    int32_t next = race->CheckpointIndex + 1;
    if (next >= gWaypointCount) {
        // Game type 5 starts again at point 0; in the others a car past its last point has nothing
        // left to reach.
        if (gGameType != 5) {
            race->StopTimer = 0.0f;
            return;
        }
        next = 0;
    }
    if (next < 0) next = 0;
    const bool last = next == gWaypointCount - 1;
    RouteWaypoint& w = gWaypoints[next];
    const Vec3 d = w.pos - car->body.worldPosition;
    const bool slow = std::fabs(car->body.speed) < kStopSpeed;
    // Point 0 counts as reached at once, without a distance test.
    bool reached = next == 0;
    if (!reached) {
        switch (kind) {
            case 0: {
                const float current = Dot(CrossingDirection(w), d);
                // The distance along the crossing direction changes sign as the car passes: 12 on
                // the last step and -3 now give -36. The radius keeps out crossings of the same
                // plane far from the point.
                reached = race->CrossingValue * current <= 0.0f && Length(d) < kPointRadius;
                race->CrossingValue = current;
                break;
            }
            case 1:
            case 4:
            case 5: {
                const float horizontal = std::sqrt(d.x * d.x + d.z * d.z);
                const float above = -d.y;
                // The car may be up to 5 below the point and 50 above it; leaving this space loses
                // the stop time gathered so far.
                if (!(horizontal < kPointRadius && above > -5.0f && above < 50.0f)) {
                    race->StopTimer = 0.0f;
                    w.colour = 0;
                    break;
                }
                reached = StoppedAtPoint(*race, last, slow);
                PulseMarker(w, *race);
                if (reached && kind == 4) gRaceEventFlags |= kRaceEventWaypoint;
                break;
            }
            case 2: {
                if (!(Length(d) < ri.TargetScale)) {
                    race->StopTimer = 0.0f;
                    break;
                }
                reached = StoppedAtPoint(*race, last, slow);
                if (reached) gRaceEventFlags |= kRaceEventRadiusPoint;
                break;
            }
            default: break;
        }
    }
    if (!reached) return;
    // The next point must start its stop time from zero.
    race->StopTimer = 0.0f;
    const bool player = PlayerDriven(*car);
    if (player) {
        HideAndStamp(w);
        if (next + 1 < gWaypointCount) gWaypoints[next + 1].marked = 1;
    }
    race->CheckpointIndex = next;
    if (CarIndexOf(car) == gPlayerCar)
        LogDebug("race", "route point %d of %d reached after %.2f s, %.2f s left", next, gWaypointCount,
                 race->RaceClock, race->TimeLeft);
    if (next > 0) CallScriptOnWaypointDone(car, next);
    if (last) {
        car->body.carFlags |= kCarFlagFinished;
        car->finishedOrOut = 1;
        car->FinishState = 1;
        CallScriptOnRaceFinished(car);
    }
    if (next > 0 && player) PlayWaypointSampleAt(w.pos);
    if (gGameType == 4) AddCheckpointTime(car, next);
    // Runs after CheckpointIndex has moved, so the point just reached keeps its slot and the
    // search covers those after it.
    if (ri.CheckpointVariant) ReorderRoutePoints(car);
}

// The gate version of the progress: a gate is passed when the crossing value changes sign close
// enough to it, and on a closed track the gates go round again.
void UpdateCheckpointGates(AutoStruct* car) {
    CarRaceProgress* race = CarRaceOf(car);
    if (!race || !gWaypoints || gWaypointCount <= 0) return;
    const int32_t count = std::min(gWaypointCount, static_cast<int32_t>(kRaceMaxCheckpoints));
    // On a closed track the last point stands at the line, where gate 0 already is.
    auto wrap = [count](int32_t k) {
        // With 5 points on a closed track, 4 becomes 0, so the gates run 0, 1, 2, 3, 0.
        if (gTrackIsLoop) return k >= count - 1 ? 0 : std::max(k, 0);
        return std::clamp(k, 0, count - 1);
    };
    const int32_t next = wrap(race->CheckpointIndex + 1);
    RouteWaypoint& w = gWaypoints[next];
    const Vec3 d = w.pos - car->body.worldPosition;
    const float current = Dot(CrossingDirection(w), d);
    const float previous = race->CrossingValue;
    // Stored before the distance test, so a crossing too far from the gate is used up and does not
    // count later.
    race->CrossingValue = current;
    if (!(previous * current <= 0.0f)) return;
    // The gate spans the road at its track point: the wider of the point's two edges.
    float halfWidth = 0.0f;
    if (RaceTrackLoaded()) {
        const int32_t segment = std::clamp<int32_t>(gRaceInfo.Checkpoints[next].TrackPoint, 0, gRaceTrack.count - 1);
        const TrackPoint& p = gRaceTrack.points[segment];
        const int16_t edge = std::abs(p.lowerEdge) > std::abs(p.upperEdge) ? p.lowerEdge : p.upperEdge;
        halfWidth = static_cast<float>(edge) * 0.1f;
    }
    // An edge of -640 gives 64 units, so the car must be within 74 of the point; without a loaded
    // track just the margin of 10 remains.
    if (!(Length(d) - std::fabs(halfWidth) - kGateMargin < 0.0f)) return;

    const int32_t index = CarIndexOf(car);
    const bool player = PlayerDriven(*car);
    if (player) {
        HideAndStamp(w);
        const int32_t following = wrap(next + 1);
        if (following != next && (gTrackIsLoop || next < count - 1)) gWaypoints[following].marked = 1;
    }
    race->CheckpointIndex = next;
    // Gate 0 sounds while Lap is below 1 and stays silent afterwards; the other gates sound each
    // time.
    if (player && next + (race->Lap < 1 ? 1 : 0) > 0) PlayWaypointSampleAt(w.pos);
    if (gGameType == 5 && race->Lap <= gRaceInfo.TotalLaps) AddCheckpointTime(car, next);
    if (gGameType == 9 && index == gPlayerCar) {
        // The lap time at this gate (at the line, the lap just driven) against the one the player
        // drove here before, which it then replaces; at the line the reference is 3.5 s shorter.
        const float atGate = next == 0 ? race->LastLapTime : race->LapClock;
        CheckpointEntry& entry = gRaceInfo.Checkpoints[next];
        // A stored line time of 62 s gives a reference of 58.5 s, so a lap of 60 s shows +1.5. The
        // full 60 s is then stored, so the cut does not add up over the laps.
        const float reference = next == 0 ? entry.Time - kLineSplitCut : entry.Time;
        if (race->Lap >= 2) ShowSplitTime(atGate - reference);
        entry.Time = atGate;
    }
}

// Times how long the player stays beside any racer still in the race. The time is not tied to one
// car: moving straight from one to another keeps it.
bool TestSideContact(AutoStruct* player) {
    CarRaceProgress* race = CarRaceOf(player);
    if (!race) return false;
    gRaceModeFlag453[0] = 0;
    for (int32_t i = 0; i < RaceCarCount(); ++i) {
        AutoStruct& other = gCars[i];
        const CarRaceProgress& o = gCarRace[i];
        if (&other == player || !o.IsRacer || o.OutOfRace || (other.body.carFlags & kCarFlagOutOfRace)) continue;
        if (!TestSideBoxContact(*player, other, gRaceInfo.TargetScale)) continue;
        // Alongside this car: the hold goes on. (Cars tested after it must not cut the hold short.)
        gRaceModeFlag453[0] = 1;
        // Returning at the first match also adds the frame time just once when several cars are
        // alongside.
        race->StopTimer += gFrameTime;
        return race->StopTimer >= gRaceInfo.StopTime;
    }
    race->StopTimer = 0.0f;
    return false;
}
