// Forces the simulation step applies to the bodies beside the solver before each physics world
// update (water buoyancy and drag through the hull vertices, the align torque of fast bodies),
// and the world-mesh point tests the rewind uses. Water levels and the world mesh are in file units,
// bodies in engine units.
#pragma once

#include "core/MathLib.h"

class RigidBody;

// Buoyancy and drag for one body; level (file units, -5000 none) and splash clock belong to the
// body's owner. True while any hull vertex is under water.
// A splash particle where a body breaks the water surface: position (file units), velocity, life
// in seconds; drop: a drop thrown up (else the spray on the surface). The particle system takes
// them through the sink, which the game sets; without it nothing splashes.
struct WaterParticle {
    float x, y, z;
    float vx, vy, vz;
    float life;
    bool drop;
};
extern void (*gWaterParticleSink)(const WaterParticle& particle);
bool ApplyWaterForces(RigidBody* body, float& level, float& splashClock, float dt);
// A torque that turns a fast body toward its direction of travel (the cars apply it to their airborne
// bodies, cars/CarBodyForces.h).
void ApplyAlignTorque(RigidBody& body);
// The angle (radians) between a body's orientation and the flight frame of its velocity, and the
// strength factor the align torque uses for it (0 above 60 degrees, fading from 45).
float AlignFade(float angle);

// Whether a point (file units) comes within 10 units of a static world triangle.
bool PointTouchesWorldMesh(const Vec3& p);
// Walks from start towards target in steps of 10 and returns the last point that touches nothing.
Vec3& FindLastFreePoint(const Vec3& target, const Vec3& start, Vec3& out);
