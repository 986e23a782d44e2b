// What the car tests read off a car that the game itself never asks: the world points of a trailer's
// hitch on both bodies, and the length of a car's deformation keyframe list.
#pragma once

#include <cstdint>

#include "cars/AutoStruct.h"
#include "cars/damage/DeformKeyframes.h"
#include "cars/trailers/Trailers.h"
#include "core/MathLib.h"
#include "physics/PhysicsWorld.h"
#include "physics/RigidBody.h"

// The world position of the trailer's hitch point (engine units).
inline Vec3 TrailerHitchWorld(const Haenger& trailer) {
    const Vec3 anchor = trailer.hitchJoint ? trailer.hitchJoint->anchorB : Vec3{0, 0, 0};
    return trailer.body.position + RowMap(trailer.body.rotation, anchor);
}

// The world position of the tow body's hitch point (engine units); the origin without a hitch.
inline Vec3 TowHitchWorld(const Haenger& trailer) {
    const BodyJoint* j = trailer.hitchJoint;
    if (!j || !j->bodyA) return {0, 0, 0};
    return j->bodyA->position + RowMap(j->bodyA->rotation, j->anchorA);
}

inline int32_t CountDeformKeyframes(const DeformState& state) {
    int32_t n = 0;
    for (const DeformKeyframe* k = state.first; k; k = k->next) ++n;
    return n;
}
