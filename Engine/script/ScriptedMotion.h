// Scripted object motion: named scenario objects that the level script moves and turns. A move or
// turn is planned once as a trapezoidal speed profile (accelerate, cruise, brake) within the object's
// speed and acceleration limits and evaluated in closed form every simulation step; every request is
// kept as a keyframe for 30 seconds, so the replay can show the motion again at any moment of its
// window. The objects carry kinematic bodies: cars collide with them while they move.
#pragma once

#include <cstdint>

#include "core/MathLib.h"

struct NamedObj;
struct LuaMemberRow;

extern LuaMemberRow gNamedObjMembers[];

constexpr float kMotionKeyWindow = 30.0f;  // seconds of keyframes kept for the replay

// Quaternion helpers shared with the stunt camera.
Quat QuatProduct(const Quat& a, const Quat& b);  // Hamilton product a (x) b
Quat QuatNormalised(const Quat& q);              // divides by 1 below length 1e-8
Vec3 QuatToRotationVector(const Quat& q);
// The rotation from a to b, the shorter way.
Quat QuatRelativeRotation(const Quat& a, const Quat& b);

// Requests, as the script methods make them (engine units for MoveToPos, radians for the turns);
// false when a limit is not positive and nothing was requested.
bool RequestScriptedMove(NamedObj& o, const Vec3& offset, float maxSpeed, float maxAcceleration);
bool RequestScriptedTurn(NamedObj& o, const Vec3& angles, float maxAngularSpeed, float maxAngularAcceleration);
bool RequestScriptedSpin(NamedObj& o, const Vec3& axis, float maxAngularSpeed, float maxAngularAcceleration);

// Plans whichever motion was requested (state -2) and starts it.
void PlanScriptedMotion(NamedObj& o);
// Advance the motion by dt: position (file units), orientation, and the current velocities.
void EvaluateScriptedMove(NamedObj& o, float dt, Vec3& position);
void EvaluateScriptedTurn(NamedObj& o, float dt, Quat& orientation);
void EvaluateScriptedSpin(NamedObj& o, float dt, Quat& orientation);

// The level script's share of NamedObj::Init: base pose, body, and the script global of the object's
// name; nothing without a level-script state.
void InitScriptedObject(int32_t index);
// Once per simulation step, after trains and rail objects and before the physics update.
void UpdateScriptedMotion(float dt);
// Once per simulation step after the physics update: the new poses into the bodies.
void ApplyScriptedMotion();
// The poses of every moved object at game time t, from the keyframes.
void ReplayScriptedMotion(float t);
// The synchronous restart: every object back to its base pose, keyframes dropped, motion stopped.
void ResetNamedObjects();
