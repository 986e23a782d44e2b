#include "cars/visuals/SceneEmitters.h"

#include "cars/AutoStruct.h"
#include "render/Particles.h"
#include "world/ModelStore.h"
#include "world/scenario/QuadFile.h"

namespace {

constexpr int32_t kSourceLamps = 0, kSourcePlacements = 1, kSourceCars = 5;

EmitterPart PartOfPoint(const ModelPoint& p) {
    return EmitterPart{p.values[0], p.values[1], p.values[2], p.colour & 0xFFFFFFu,
                       Vec3{p.matrix(2, 0), p.matrix(2, 1), p.matrix(2, 2)}, p.position};
}

// Adds every emitter point of the model; false once the table is full.
bool AddModelEmitters(int32_t source, int32_t owner, int32_t modelId) {
    const ModelRecord* m = GetModel(modelId);
    if (!m || !m->points) return true;
    for (int32_t i = 0; i < m->pointCount; ++i)
        if (m->points[i].type == kEmitterPointType && !AddParticleEmitter(source, owner, PartOfPoint(m->points[i])))
            return false;
    return true;
}

const ObjectType* TypeOf(const ObjectPlacement& p) {
    if (!gObjectTypes || p.type < 0 || p.type >= gNumObjectTypes) return nullptr;
    return &gObjectTypes[p.type];
}

}  // namespace

void CollectSceneEmitters() {
    gNumParticleEmitters = 0;
    gEmitterOwnerPose = SceneEmitterOwnerPose;
    bool room = true;
    for (int32_t i = 0; room && gLampObjects && i < gNumLampObjects; ++i) {
        const LampObject& l = gLampObjects[i];
        if (l.kind != kEmitterPointType) continue;
        room = AddParticleEmitter(kSourceLamps, i,
                                  EmitterPart{l.value1, l.value2, l.value3, l.colour & 0xFFFFFFu,
                                              Vec3{l.matrix[8], l.matrix[9], l.matrix[10]}, l.position});
    }
    for (int32_t i = 0; room && gObjectPlacements && i < gNumObjectPlacements; ++i) {
        const ObjectType* type = TypeOf(gObjectPlacements[i]);
        if (type) room = AddModelEmitters(kSourcePlacements, i, type->model);
    }
    // STAND-IN: track objects, dynamic objects, sni scenery, traffic, trailers, trains and rail objects carry no emitters yet
    for (int32_t i = 0; room && i < RaceCarCount(); ++i) room = AddModelEmitters(kSourceCars, i, gCars[i].bodyModel);
    ArmParticleEmitters();
}

bool SceneEmitterOwnerPose(int32_t source, int32_t owner, Mat3& rotation, Vec3& position, float& scale) {
    scale = 1.0f;
    if (source == kSourcePlacements) {
        if (!gObjectPlacements || owner < 0 || owner >= gNumObjectPlacements) return false;
        const ObjectPlacement& p = gObjectPlacements[owner];
        if (p.skip) return false;
        const Quat q{p.rotation[0], p.rotation[1], p.rotation[2], p.rotation[3]};
        Mat3 rows;
        Mat3FromQuat(q, rows);
        Mat3Transpose(rows, rotation);
        position = p.position;
        scale = p.scale > 0.0f ? p.scale : 1.0f;
        return true;
    }
    if (source == kSourceCars) {
        if (owner < 0 || owner >= RaceCarCount()) return false;
        const AutoStruct& car = gCars[owner];
        if (!car.inRace || car.body.throttle < 0.5f) return false;
        rotation = car.body.orientation;
        position = car.body.worldPosition;
        return true;
    }
    return false;
}
