/*
 * Copies a body's position and velocity out, scaling the position alone by ten.
 */
#include "physics/Obstacle.h"

Vec3* RigidBodyObstacle::PositionOf(const RigidBody& body, Vec3* out) {
    *out = body.position * 10.0f;
    return out;
}

Vec3* RigidBodyObstacle::VelocityOf(const RigidBody& body, Vec3* out) {
    *out = body.linearVelocity;
    return out;
}
