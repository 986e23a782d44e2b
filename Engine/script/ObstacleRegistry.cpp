/*
 * Each step the object pools are walked kind by kind and the objects that count as obstacles now
 * are appended to the current list, which is then merged by id with the previous one; the
 * differences go to the listener. The lists hold ids, not pointers, and an id is resolved when its
 * difference is reported, so the object handed over can be null. Trigger obstacles also mark or
 * clear a few race-track points as they appear and disappear. The merge needs both lists in
 * ascending id order and nothing here sorts them, so the order of the pool loops matters.
 */
#include "script/ObstacleRegistry.h"

#include "ai/AiStep.h"
#include "ai/RailObjects.h"
#include "ai/Traffic.h"
#include "cars/AutoStruct.h"
#include "cars/trailers/Trailers.h"
#include "physics/Obstacle.h"
#include "script/LevelScript.h"
#include "core/CellGrid.h"
#include "world/RaceTrack.h"

IObstacleReporter* gObstacleReporter = nullptr;

namespace {

// Sorts after every id, as the highest kind gives 7 x 65536 plus an index, so a list that has run
// out loses each comparison in the merge.
constexpr int32_t kEndOfList = 0x7FFFFFFF;

// Trailer 2 gets 3 x 65536 + 2 = 196610. The index must stay below 65536, or it would run into the
// kind.
int32_t MakeId(int32_t kind, int32_t index) { return (kind << kObstacleIdKindShift) + index; }

// The blocked byte of a track point (the AI keeps off blocked points).
void SetTrackPointBlocked(int32_t point, uint8_t value) {
    if (gRaceTrack.points && point >= 0 && point < gRaceTrack.storedCount) gRaceTrack.points[point].scriptMark = value;
}

// trackPoint is -1 before the first search, -2 when the search found nothing, else the first point
// to mark. Keeping it makes the later clearing hit the same points.
void MarkTrackPoints(TriggerObstacle& o, uint8_t value) {
    if (!RaceTrackLoaded()) return;
    if (o.trackPoint == -1) {
        o.trackPoint = -2;
        if (!o.trigger) return;
        float best = kTriggerTrackSearchRadius * kTriggerTrackSearchRadius;
        int32_t nearest = -1;
        for (int32_t i = 0; i < gRaceTrack.count; ++i) {
            const Vec3& p = gRaceTrack.points[i].position;
            const float d2 = LengthSq(p - o.trigger->centre);
            if (d2 < best && IsPointInBox(*o.trigger, p)) {
                best = d2;
                nearest = i;
            }
        }
        // A nearest point of 10 gives 8, so 8, 9 and 10 are written; near the start the first
        // index is held at 0.
        if (nearest >= 0) o.trackPoint = nearest - 2 > 0 ? nearest - 2 : 0;
    }
    if (o.trackPoint < 0) return;
    for (int32_t i = o.trackPoint; i < o.trackPoint + kTriggerBlockedPoints && i < gRaceTrack.count; ++i)
        SetTrackPointBlocked(i, value);
}

// The cast needs both the object's own kind and the id's kind to say trigger; a null object gives
// null.
TriggerObstacle* TriggerObstacleOf(IObstacleBase* object, int32_t id) {
    if (!object || object->GetKind() != kObstacleTrigger || (id >> kObstacleIdKindShift) != kObstacleIdTrigger)
        return nullptr;
    return static_cast<TriggerObstacle*>(object);
}

void Appeared(IObstacleBase* object, int32_t id) {
    if (gObstacleReporter) gObstacleReporter->RegisterObstacle(object, id);
    if (TriggerObstacle* t = TriggerObstacleOf(object, id)) MarkTrackPoints(*t, 1);
}

void Disappeared(IObstacleBase* object, int32_t id) {
    if (gObstacleReporter) gObstacleReporter->UnregisterObstacle(object, id);
    if (TriggerObstacle* t = TriggerObstacleOf(object, id)) MarkTrackPoints(*t, 0);
}

}  // namespace

namespace ObstacleGrid {

// An id of -1, as IdAt gives for a bad position, shifts to kind -1 and ends in the default case.
IObstacleBase* ObjectOfId(int32_t id) {
    const int32_t kind = id >> kObstacleIdKindShift;
    const int32_t index = id & 0xFFFF;
    switch (kind) {
        case kObstacleIdCar: return index < kMaxCars ? &gCars[index] : nullptr;
        case kObstacleIdTrafficCar: return gTrafficCars && index < gNumTrafficCars ? &gTrafficCars[index] : nullptr;
        case kObstacleIdTrailer: return index < kMaxTrailers ? &gTrailers[index] : nullptr;
        case kObstacleIdLooseBody: return index < kMaxPylons ? &gPylons[index] : nullptr;
        case kObstacleIdRailObject: return index < kMaxAniXBodies ? &gAniXBodies[index] : nullptr;
        case kObstacleIdTrain: return index < kMaxTrains ? &gTrains[index] : nullptr;
        case kObstacleIdTrigger: return index < kMaxTriggerObstacles ? &gTriggerObstacles[index] : nullptr;
        default: return nullptr;
    }
}

// Appends without sorting, so callers must come in ascending id order.
bool Register(IObstacleBase* object, int32_t id) {
    if (!object || !AddCellGridEntry(CellGridEntry{static_cast<uint32_t>(id), id, object->GetChangeStamp()}))
        return false;
    if (TriggerObstacle* t = TriggerObstacleOf(object, id)) t->registryId = id;
    return true;
}

void Rebuild(int32_t) {
    SwapCellGridBuffers();
    for (int32_t i = 0; i < RaceCarCount(); ++i)
        if (gCars[i].body.enabled) Register(&gCars[i], MakeId(kObstacleIdCar, i));
    for (int32_t i = 0; gTrafficCars && i < gNumTrafficCars; ++i)
        if (gTrafficCars[i].body.enabled) Register(&gTrafficCars[i], MakeId(kObstacleIdTrafficCar, i));
    // A trailer the quick reload discarded is freed (no longer in use).
    for (int32_t i = 0; i < gNumTrailers && i < kMaxTrailers; ++i) {
        Haenger& t = gTrailers[i];
        if (t.inUse && t.body.enabled) Register(&t, MakeId(kObstacleIdTrailer, i));
    }
    for (int32_t i = 0; i < gNumPylons && i < kMaxPylons; ++i) {
        SinglePylon& p = gPylons[i];
        if (p.enabled && p.mass >= kObstacleMinLooseMass) Register(&p, MakeId(kObstacleIdLooseBody, i));
    }
    for (int32_t i = 0; i < gNumAniXBodies && i < kMaxAniXBodies; ++i) {
        AniXBody& a = gAniXBodies[i];
        if (a.enabled) Register(&a, MakeId(kObstacleIdRailObject, i));
    }
    constexpr uint32_t kUsedActive = kTriggerLoaded | kTriggerActive;
    // The first slot without a trigger ends the loop, so used slots must be packed at the front.
    for (int32_t k = 0; k < kMaxTriggerObstacles && gTriggerObstacles[k].trigger; ++k)
        if ((gTriggerObstacles[k].trigger->flags & kUsedActive) == kUsedActive)
            Register(&gTriggerObstacles[k], MakeId(kObstacleIdTrigger, k));
    // Trains come last: their kind has the highest id, and the diff below walks both lists in id order.
    for (int32_t i = 0; i < kMaxTrains; ++i)
        if (gTrains[i].active && gTrains[i].enabled) Register(&gTrains[i], MakeId(kObstacleIdTrain, i));
    DiffAndNotify();
}

// With 65536 and 65538 now against 65536 and 65537 before, the first pair matches, 65537 is
// reported as gone and 65538 as new.
void DiffAndNotify() {
    const CellGrid& g = gCellGrid;
    int32_t i = 0, j = 0;
    const int32_t currentCount = g.current ? g.currentCount : 0;
    const int32_t previousCount = g.previous ? g.previousCount : 0;
    while (i < currentCount || j < previousCount) {
        const int32_t now = i < currentCount ? static_cast<int32_t>(g.current[i].key) : kEndOfList;
        const int32_t before = j < previousCount ? static_cast<int32_t>(g.previous[j].key) : kEndOfList;
        if (now < before) {
            Appeared(ObjectOfId(now), now);
            ++i;
        } else if (before < now) {
            Disappeared(ObjectOfId(before), before);
            ++j;
        } else {
            // A changed stamp under the same id is told as gone and back again; the track points
            // stay as they are.
            if (g.current[i].stamp != g.previous[j].stamp) {
                IObstacleBase* object = ObjectOfId(now);
                if (gObstacleReporter) {
                    gObstacleReporter->UnregisterObstacle(object, now);
                    gObstacleReporter->RegisterObstacle(object, now);
                }
            }
            ++i, ++j;
        }
    }
}

int32_t Count() { return gCellGrid.current ? gCellGrid.currentCount : 0; }

int32_t IdAt(int32_t i) {
    return i >= 0 && i < Count() ? static_cast<int32_t>(gCellGrid.current[i].key) : -1;
}

}  // namespace ObstacleGrid
