// What trains and animated rail objects share: rail geometry helpers, pose and velocity of a body
// that an owner moves along its rail, the trigger hook the level script sets, shadows and drawing.
#pragma once

#include <cstdint>

#include "ai/Traffic.h"
#include "core/MathLib.h"

struct Rail;

// File units per engine unit and back.
constexpr float kRailToEngine = 0.1f;
constexpr float kKmhToEngine = 0.2777778f;
// Trigger classes a rail mover's path is tested against.
constexpr uint32_t kTriggerMaskRailObject = 0x2000000u;
constexpr uint32_t kTriggerMaskTrafficCar = 0x8000000u;
constexpr uint32_t kTriggerMaskTrainLead = 0x4000000u;
constexpr uint32_t kTriggerMaskTrainTail = 0x1000000u;

// Distance along the rail (file units) at rail position s (segment index + fraction).
float RailDistanceAt(const Rail* rail, float s);
// Signed curvature of the horizontal path of a segment at u (positive: turning left of travel).
float RailCurvature(const HermiteSegment& segment, float u);
// Moves s by the straight-line distance d (file units; negative backwards) without ever wrapping:
// the result stays within [0, the rail's largest usable position].
float AdvanceAlongRail(const Rail* rail, float s, float d);
// Point and tangent of the rail at s (file units); s is brought into the rail's range first.
void RailPointAt(const Rail* rail, float s, Vec3& point, Vec3* tangent = nullptr);

// The level script tests the segment (file units) against the trigger volumes of the class mask,
// updates the states and fires them with tag[index] and the direction. Null while no script runs.
using RailTriggerHook = void (*)(const Vec3& from, const Vec3& to, uint32_t mask, RailTriggerState* states,
                                 int32_t& count, const char* tag, int32_t index, const Vec3& direction);
extern RailTriggerHook gRailTriggerHook;

// Puts a kinematic body at pose (engine units, row-form rotation) and keeps what the physics world
// reads (matrices, collision shapes, bounds) in step.
void PlaceRailBody(RigidBody& body, const Vec3& position, const Mat3& rotation);
// Linear and angular velocity from the move of the last step (old pose to the body's pose).
void SetRailBodyVelocity(RigidBody& body, const Vec3& oldPosition, const Vec3& oldRotationVector, float dt);
Vec3 RotationVectorOf(const Quat& q);
// Shadow target at the point (file units) and the fade of the value toward it this frame.
void FadeRailShadow(int32_t& target, float& value, const Vec3& centre, float speed, float frameTime);
// The point whose shadow a rail-bound model takes: the middle of its model box's height above its body.
Vec3 RailShadowCentre(const RigidBody& body, float boxMinY, float boxMaxY);
// A new model starts at its place's shadow instead of fading into it.
void SeedRailShadow(int32_t& target, float& value, const Vec3& centre);
// A model name from a list file names one folder under "Trains": no separators, no "..".
bool PlainRailModelName(const char* name);
// Loads "Trains\n\n_colli.cpo" as a convex hull, bound to the model's nodes and registered as its
// hull; null (nothing kept) when missing or not convex.
class Convex* LoadRailHull(const char* name, int32_t model);
// Frees the model with its hull (hull and model become none).
void FreeRailModel(int32_t& model, class Convex*& hull);
// Stops the voice (when sound output is on) and gives it up.
void ReleaseRailVoice(int32_t& voice);
// Queues the model for drawing when the camera is within viewDistance (file units).
void QueueRailModel(const RigidBody& body, int32_t model, float viewDistance, float shadow);
