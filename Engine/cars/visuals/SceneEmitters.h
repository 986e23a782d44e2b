// The scene's particle emitters: emitter points (type 32) of the scenario's lamp objects, placed
// scenery, race-track and dynamic objects, path scenery, cars, road traffic, trailers, trains and rail
// objects, collected once after a race has loaded, and the owner poses the particle system asks for
// when an emitter fires.
#pragma once

#include <cstdint>

#include "core/MathLib.h"

constexpr int32_t kEmitterPointType = 32;

// The emitter sources, scanned in this order.
enum SceneEmitterSource : int32_t {
    kEmitterLamps = 0,
    kEmitterPlacements = 1,
    kEmitterTrackObjects = 2,
    kEmitterDynamicObjects = 3,
    kEmitterPathScenery = 4,
    kEmitterCars = 5,
    kEmitterTraffic = 6,
    kEmitterTrailers = 7,
    kEmitterTrains = 8,
    kEmitterRailObjects = 9,
};

// The owners of a source that lives above the cars (road traffic, trains, rail objects): set by the
// AI at program start; while unset the source carries no emitters.
struct SceneEmitterOwners {
    int32_t (*count)() = nullptr;
    int32_t (*model)(int32_t owner) = nullptr;  // -1 none
    // The owner's rotation (column form) and position (file units); false while it does not fire.
    bool (*pose)(int32_t owner, Mat3& rotation, Vec3& position) = nullptr;
};
extern SceneEmitterOwners gTrafficEmitterOwners;
extern SceneEmitterOwners gTrainEmitterOwners;
extern SceneEmitterOwners gRailObjectEmitterOwners;

// Rebuilds the emitter table from everything loaded and arms every emitter's first fire time.
void CollectSceneEmitters();
// The pose of an emitter's owner; false while that owner does not fire.
bool SceneEmitterOwnerPose(int32_t source, int32_t owner, Mat3& rotation, Vec3& position, float& scale);
