/*
 * Gathers the scene's emitter points into one table and later answers where the owner of such a
 * point stands and whether it may fire. CollectSceneEmitters walks the sources one after another,
 * and the first refused entry ends the gathering. Each entry is registered under a source number
 * and an owner index, and SceneEmitterOwnerPose looks the owner up again with the same pair. The
 * index is therefore a position in the source's own table, and a rebuild is needed when those
 * tables change. Traffic, trains and rail objects are reached through three sets of callbacks
 * instead of tables.
 */
#include "cars/visuals/SceneEmitters.h"

#include "cars/AutoStruct.h"
#include "cars/trailers/Trailers.h"
#include "render/Particles.h"
#include "world/ModelStore.h"
#include "world/RaceTrack.h"
#include "world/scenario/PathScenery.h"
#include "world/scenario/QuadFile.h"
#include "world/scenario/ScenarioObjects.h"

SceneEmitterOwners gTrafficEmitterOwners;
SceneEmitterOwners gTrainEmitterOwners;
SceneEmitterOwners gRailObjectEmitterOwners;

namespace {

// The third matrix row becomes the part's direction vector, and the mask drops the top byte of the
// colour.
EmitterPart PartOfPoint(const ModelPoint& p) {
    return EmitterPart{p.values[0], p.values[1], p.values[2], p.colour & 0xFFFFFFu,
                       Vec3{p.matrix(2, 0), p.matrix(2, 1), p.matrix(2, 2)}, p.position};
}

// Adds every emitter point of the model; false once the table is full.
bool AddModelEmitters(int32_t source, int32_t owner, int32_t modelId) {
    const ModelRecord* m = GetModel(modelId);
    // A missing model or one without points counts as success, because false would stop the scan
    // of all later sources.
    if (!m || !m->points) return true;
    for (int32_t i = 0; i < m->pointCount; ++i)
        if (m->points[i].type == kEmitterPointType && !AddParticleEmitter(source, owner, PartOfPoint(m->points[i])))
            return false;
    return true;
}

// The model of an object type; trees and ".trx" objects keep slots of their own tables and no points.
int32_t ModelOfType(int32_t type) {
    // An unknown type yields -1, the same "none" value the owner callbacks use for a model.
    if (!gObjectTypes || type < 0 || type >= gNumObjectTypes) return -1;
    const ObjectType& t = gObjectTypes[type];
    return t.kind == kObjectKindTree || t.kind == kObjectKindTrx ? -1 : t.model;
}

// A scenery object's pose: its quaternion gives the rows of its rotation.
bool ObjectPose(const float q[4], const Vec3& at, float s, Mat3& rotation, Vec3& position, float& scale) {
    Mat3 rows;
    Mat3FromQuat(Quat{q[0], q[1], q[2], q[3]}, rows);
    // Callers expect the column form, so the rows are transposed. A scale of zero or below becomes
    // 1. The constant true result lets callers chain this behind their own visibility test.
    rotation = Mat3Transposed(rows);
    position = at;
    scale = s > 0.0f ? s : 1.0f;
    return true;
}

// Gives null for every source but these three, and both callers dereference the result unchecked,
// so they may pass only these.
const SceneEmitterOwners* OwnersAbove(int32_t source) {
    switch (source) {
        case kEmitterTraffic: return &gTrafficEmitterOwners;
        case kEmitterTrains: return &gTrainEmitterOwners;
        case kEmitterRailObjects: return &gRailObjectEmitterOwners;
        default: return nullptr;
    }
}

// Adds the emitters of a source set from above; false once the table is full.
bool AddOwnersAbove(int32_t source) {
    const SceneEmitterOwners& o = *OwnersAbove(source);
    // A source with no callbacks set adds nothing and leaves room for the next one. The pose
    // callback is not needed until an emitter asks for it.
    if (!o.count || !o.model) return true;
    const int32_t n = o.count();
    for (int32_t i = 0; i < n; ++i)
        if (!AddModelEmitters(source, i, o.model(i))) return false;
    return true;
}

}  // namespace

void CollectSceneEmitters() {
    // Starting again from zero keeps a repeated call from adding the same points twice.
    gNumParticleEmitters = 0;
    gEmitterOwnerPose = SceneEmitterOwnerPose;
    bool room = true;
    for (int32_t i = 0; room && gLampObjects && i < gNumLampObjects; ++i) {
        const LampObject& l = gLampObjects[i];
        if (l.kind != kEmitterPointType) continue;
        room = AddParticleEmitter(kEmitterLamps, i,
                                  EmitterPart{l.value1, l.value2, l.value3, l.colour & 0xFFFFFFu,
                                              Vec3{l.matrix[8], l.matrix[9], l.matrix[10]}, l.position});
    }
    // Placements marked skip are still collected; the flag is tested when the pose is asked for.
    for (int32_t i = 0; room && gObjectPlacements && i < gNumObjectPlacements; ++i)
        room = AddModelEmitters(kEmitterPlacements, i, ModelOfType(gObjectPlacements[i].type));
    for (int32_t i = 0; room && gTrackObjects && i < gNumTrackObjects; ++i)
        room = AddModelEmitters(kEmitterTrackObjects, i, ModelOfType(gTrackObjects[i].typeIndex));
    // The count may exceed the capacity, so both limit the index here and again in the pose
    // lookup.
    for (int32_t i = 0; room && gDynamicObjects && i < gNumDynamicObjects && i < gDynamicObjectCapacity; ++i)
        room = AddModelEmitters(kEmitterDynamicObjects, i, ModelOfType(gDynamicObjects[i].typeIndex));
    for (int32_t i = 0; room && gPathScenery && i < gNumPathScenery; ++i)
        room = AddModelEmitters(kEmitterPathScenery, i, gPathScenery[i].model);
    for (int32_t i = 0; room && i < RaceCarCount(); ++i) room = AddModelEmitters(kEmitterCars, i, gCars[i].bodyModel);
    if (room) room = AddOwnersAbove(kEmitterTraffic);
    for (int32_t i = 0; room && i < kMaxTrailers; ++i) {
        // Empty trailer slots are passed over, but the owner index still counts slots, not loaded
        // trailers.
        const TrailerType* type = LoadedTrailerType(gTrailers[i]);
        if (type) room = AddModelEmitters(kEmitterTrailers, i, type->mainModel);
    }
    if (room) room = AddOwnersAbove(kEmitterTrains);
    if (room) AddOwnersAbove(kEmitterRailObjects);
    // Arming comes last so that it covers the whole table, including one that filled up early.
    ArmParticleEmitters();
}

bool SceneEmitterOwnerPose(int32_t source, int32_t owner, Mat3& rotation, Vec3& position, float& scale) {
    // Set first, since path scenery, cars, trailers and the callback sources give no scale of
    // their own.
    scale = 1.0f;
    if (owner < 0) return false;
    switch (source) {
        case kEmitterPlacements: {
            if (!gObjectPlacements || owner >= gNumObjectPlacements) return false;
            const ObjectPlacement& p = gObjectPlacements[owner];
            return !p.skip && ObjectPose(p.rotation, p.position, p.scale, rotation, position, scale);
        }
        case kEmitterTrackObjects: {
            if (!gTrackObjects || owner >= gNumTrackObjects) return false;
            const TrackObject& o = gTrackObjects[owner];
            return !o.state && ObjectPose(o.rotation, o.position, o.scale, rotation, position, scale);
        }
        case kEmitterDynamicObjects: {
            if (!gDynamicObjects || owner >= gNumDynamicObjects || owner >= gDynamicObjectCapacity) return false;
            const DynamicObject& o = gDynamicObjects[owner];
            return !o.zero && ObjectPose(o.rotation, o.position, o.scale, rotation, position, scale);
        }
        case kEmitterPathScenery: {
            if (!gPathScenery || owner >= gNumPathScenery) return false;
            const PathScenery& r = gPathScenery[owner];
            // The drawing takes the record's orientation as the model's rows.
            rotation = Mat3Transposed(r.orientation);
            position = r.position;
            return true;
        }
        case kEmitterCars: {
            if (owner >= RaceCarCount()) return false;
            const AutoStruct& car = gCars[owner];
            // A car fires only while racing with at least half throttle: 0.49 gives false, 0.5 a
            // pose.
            if (!car.inRace || car.body.throttle < 0.5f) return false;
            rotation = car.body.orientation;
            position = car.body.worldPosition;
            return true;
        }
        case kEmitterTrailers: {
            if (owner >= kMaxTrailers) return false;
            const Haenger& t = gTrailers[owner];
            if (!LoadedTrailerType(t) || !t.drawnThisFrame) return false;
            rotation = Mat3Transposed(t.body.rotation);
            // The trailer body keeps its position in units ten times larger, so 12.5 there becomes
            // 125 here.
            position = t.body.position * 10.0f;
            return true;
        }
        case kEmitterTraffic:
        case kEmitterTrains:
        case kEmitterRailObjects: {
            const SceneEmitterOwners& o = *OwnersAbove(source);
            return o.pose && o.pose(owner, rotation, position);
        }
        default: return false;
    }
}
