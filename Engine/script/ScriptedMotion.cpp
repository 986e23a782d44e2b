// Scripted object motion: the named objects' moves, turns and spins, their keyframes for the replay,
// their kinematic bodies and the script methods MoveToPos, MoveToOrient, Rotate and Explode.
#include "script/ScriptedMotion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "cars/explosions/ThrownBodies.h"
#include "core/GameLoop.h"
#include "core/Log.h"
#include "core/ReplayState.h"
#include "core/ScriptLua.h"
#include "physics/PhysicsWorld.h"
#include "physics/RigidBody.h"
#include "race/replay/Replay.h"
#include "script/LevelScript.h"
#include "script/LuaObject.h"
#include "world/scenario/NamedObject.h"
#include "world/ModelStore.h"
#include "world/scenario/QuadFile.h"
#include "world/scenario/ScenarioLoader.h"
#include "world/scenario/ScenarioObjects.h"
#include "world/RaceTrack.h"

namespace {

// Rigid bodies use a scale ten times smaller than the object positions: 50 here is 5 for the body.
constexpr float kFileToEngine = 0.1f;
constexpr float kDegToRad = 0.017453292f;
// Length of a spin's steady phase, long enough that its end is not reached.
constexpr float kSpinForever = 1e12f;

float Clamp1(float x) { return std::clamp(x, -1.0f, 1.0f); }

// A vector shorter than 1e-8 comes back unchanged, so the result is not of unit length in that
// case.
Vec3 Normalised(const Vec3& v) {
    const float l = Length(v);
    return l < 1e-8f ? v : v * (1.0f / l);
}

// This is the inverse rotation only when q has unit length.
Quat Conjugate(const Quat& q) { return {-q.x, -q.y, -q.z, q.w}; }

Quat ToQuat(const float q[4]) { return {q[0], q[1], q[2], q[3]}; }
void FromQuat(const Quat& q, float out[4]) {
    out[0] = q.x;
    out[1] = q.y;
    out[2] = q.z;
    out[3] = q.w;
}

// The object's pose lives in its source table's record (what the scenery draws and collides with): a
// placement, a track object or a dynamic object. An object whose record is gone keeps it in its own.
ObjectPlacement* PlacementOf(const NamedObj& o) {
    // The kind is tested first because placement indexes a different table for each kind. The
    // range test makes a stale or unset index fall back to the object's own pose.
    if (o.kind != kNamedObjPlaced || !gObjectPlacements || o.placement < 0 || o.placement >= gNumObjectPlacements)
        return nullptr;
    return &gObjectPlacements[o.placement];
}
TrackObject* TrackObjectOf(const NamedObj& o) {
    if (o.kind != kNamedObjTrack || !gTrackObjects || o.placement < 0 || o.placement >= gNumTrackObjects) return nullptr;
    return &gTrackObjects[o.placement];
}
DynamicObject* DynamicObjectOf(const NamedObj& o) {
    if (o.kind != kNamedObjDynamic || !gDynamicObjects || o.placement < 0 || o.placement >= gDynamicObjectCapacity)
        return nullptr;
    return &gDynamicObjects[o.placement];
}

// Starts from the object's own copy and replaces it with the record's pose when one of the lookups
// finds a record.
void ReadPose(const NamedObj& o, Vec3& position, Quat& orientation) {
    const float* q = o.orientation;
    position = o.position;
    if (const ObjectPlacement* p = PlacementOf(o)) position = p->position, q = p->rotation;
    else if (const TrackObject* t = TrackObjectOf(o)) position = t->position, q = t->rotation;
    else if (const DynamicObject* d = DynamicObjectOf(o)) position = d->position, q = d->rotation;
    orientation = ToQuat(q);
}

void WritePose(NamedObj& o, const Vec3& position, const Quat& orientation) {
    // The own copy is written for every kind, since ApplyScriptedMotion places the rigid body from
    // it.
    o.position = position;
    FromQuat(orientation, o.orientation);
    if (ObjectPlacement* p = PlacementOf(o)) {
        p->position = position;
        FromQuat(orientation, p->rotation);
    } else if (TrackObject* t = TrackObjectOf(o)) {
        t->position = position;
        FromQuat(orientation, t->rotation);
        // The drawing reads its axes from the matrix (in its columns).
        Mat3 rows;
        Mat3FromQuat(orientation, rows);
        // Transposes while copying: row 0, column 1 lands in element 3.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) t->orientation[c * 3 + r] = rows(r, c);
    } else if (DynamicObject* d = DynamicObjectOf(o)) {
        // Through the grid: a move into another cell relinks the object there.
        MoveObjectInGrid(o.placement, position);
        FromQuat(orientation, d->rotation);
    }
}

// The stored bounds of the object's record, and the named object's copy of them.
void RefreshBounds(NamedObj& o) {
    UpdatePlacedObjectBounds(o);
    if (ObjectPlacement* p = PlacementOf(o)) {
        UpdatePlacedObjectBounds(*p);
    } else if (TrackObject* t = TrackObjectOf(o)) {
        UpdateTrackObjectBounds(*t);
    } else if (DynamicObject* d = DynamicObjectOf(o)) {
        UpdateDynamicObjectBounds(*d);
    }
}

RigidBody* BodyOf(const NamedObj& o) {
    if (!gObjectBodies || !gNamedObjects) return nullptr;
    // Bodies and named objects share their index, so the object has to be an element of
    // gNamedObjects and not a copy; a copy's address would give a meaningless index.
    const std::ptrdiff_t i = &o - gNamedObjects;
    return i >= 0 && i < gNumNamedObjects ? &gObjectBodies[i] : nullptr;
}

const ObjectType* TypeOf(const NamedObj& o) {
    return gObjectTypes && o.typeIndex >= 0 && o.typeIndex < gNumObjectTypes ? &gObjectTypes[o.typeIndex] : nullptr;
}

// The name in the body data, bounded by the blob; empty when there is none.
const char* NameOf(const NamedObj& o, char* buffer, size_t size) {
    buffer[0] = '\0';
    if (!gObjectBodyBlob || o.dataOffset < 0 || o.dataOffset >= gObjectBodyBlobSize) return buffer;
    const size_t left = static_cast<size_t>(gObjectBodyBlobSize - o.dataOffset);
    const char* s = reinterpret_cast<const char*>(gObjectBodyBlob + o.dataOffset);
    // Reads no further than the blob or the buffer. A name too long for the buffer is cut, while
    // one that runs to the end of the blob without a terminator gives the empty string.
    const size_t n = strnlen(s, std::min(left, size - 1));
    if (n == left) return buffer;  // not terminated inside the blob
    std::memcpy(buffer, s, n);
    buffer[n] = '\0';
    return buffer;
}

// The rotation matrix of a quaternion (first row 1 - 2(y^2 + z^2), 2(xy - wz), 2(xz + wy)).
Mat3 RotationOf(const Quat& q) {
    // Holds for unit quaternions; other lengths would add scaling to the rotation.
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    return Mat3{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y),
                 2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                 2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
}

// Times of a move of length D from along-path speed u with limits V and A (steps 2 and 3 of the plan).
void MoveTimes(float D, float u, float V, float A, float& t1, float& t2, float& t3) {
    // The right side is the distance needed to go from u to V and brake to rest. From rest with V
    // = 10 and A = 5 it is 20, so a move of 50 has a cruise phase: t1 = 2, t2 = 5, t3 = 7.
    if (D > ((V + u) * (V - u) + V * V) * 0.5f / A) {
        t1 = (V - u) / A;
        t2 = t1 + (D - ((V - u) * (V + u) / A + V * V / A) * 0.5f) / V;
        t3 = t2 + V / A;
    } else if (u < 0.0f) {
        // Moving away from the target: s is the time to come to a halt, and the ground lost
        // meanwhile is added to D. With u = -2, A = 1 and D = 2, s = 2 and x = 2, so t1 = t2 = 4
        // and t3 = 6.
        const float s = -u / A;
        const float x = std::sqrt(std::max(0.0f, (D + u * u * 0.5f / A) / A));
        t1 = t2 = s + x;
        t3 = s + 2.0f * x;
    } else {
        // Too short to reach V, so braking follows acceleration directly. With u = 2, A = 1 and D
        // = 7, x = 1: the speed rises to 3 in one second and falls to 0 in three, giving t3 = 4.
        // The max keeps rounding from putting a negative number under the root.
        const float x = std::sqrt(std::max(0.0f, (u / A) * (u / A) + (D - u * u * 0.5f / A) / A)) - u / A;
        t1 = t2 = x;
        t3 = u / A + 2.0f * x;
    }
}

// Same plan as MoveTimes but from rest. For theta = 3, W = 1 and a = 1 the times are 1, 3 and 4;
// for theta = 0.25 the peak rate is not reached and they are 0.5, 0.5 and 1.
void TurnTimes(float theta, float W, float a, float& r1, float& r2, float& r3) {
    if (theta > W * W / a) {
        r1 = W / a;
        r2 = (theta - W * W / a) / W + W / a;
        r3 = r2 + W / a;
    } else {
        r1 = r2 = std::sqrt(theta / a);
        r3 = 2.0f * r1;
    }
}

// The closed-form move at time tau (steps 1 to 6 of the evaluation); velocity may be null.
Vec3 MoveAt(const Vec3& start, const Vec3& target, const Vec3& startVelocity, float A, float t1, float t2, float t3,
            float tau, Vec3* velocity) {
    const Vec3 d = target - start;
    const float D = Length(d);
    // Splits the start velocity into u along the path and p across it. Divides by D, so callers
    // handle a target at the start themselves.
    const float u = Dot(startVelocity, d) / D;
    const Vec3 p = startVelocity - d * (u / D);
    // The sideways velocity fades linearly to zero over t3 and carries the object p * t3 / 2
    // aside. Aiming at the target less that drift makes both parts together end on the target.
    const Vec3 dd = d - p * (t3 * 0.5f);
    const float L = Length(dd);
    // The times were planned for length D, but the corrected path has length L. Scaling speed and
    // acceleration by L / D keeps the times valid: a path of 4 with a drift of 3 across it has L =
    // 5 and k = 1.25.
    const float k = L / D;
    const float u2 = u * k, A2 = A * k, P = u2 + A2 * t1;
    const Vec3 e = L > 1e-8f ? dd * (1.0f / L) : Vec3{0, 0, 0};
    // Time spent so far accelerating (a), cruising (c) and braking (b).
    const float a = std::min(tau, t1);
    const float c = std::max(std::min(tau, t2) - t1, 0.0f);
    const float b = std::max(std::min(tau, t3) - t2, 0.0f);
    // Distance covered in the three phases. With u2 = 0, A2 = 5 and times 2, 5 and 7, tau = 6
    // gives 10 + 30 + 7.5 = 47.5 of the full 50.
    const float s = (a * A2 * 0.5f + u2) * a + P * c + (P - b * A2 * 0.5f) * b;
    const float fade = t3 > 0.0f ? std::min(tau, t3) / t3 : 1.0f;
    const Vec3 position = start + e * s + p * (tau * (1.0f - 0.5f * fade));
    if (velocity) {
        if (tau < t3) {
            const float w = tau < t1 ? u2 + A2 * tau : tau < t2 ? P : P - A2 * (tau - t2);
            *velocity = e * w + p * (1.0f - fade);
        } else {
            *velocity = p * (1.0f - fade);
        }
    }
    return position;
}

// Drops old keys but keeps the last one at or before the horizon, since it still describes the
// motion there. Keys at 1, 4 and 9 with horizon 5 lose only the first.
void TrimKeys(NamedObj& o, float horizon) {
    auto trim = [horizon](auto& keys) {
        size_t drop = 0;
        while (drop + 1 < keys.size() && keys[drop + 1].time <= horizon) ++drop;
        if (drop) keys.erase(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(drop));
    };
    trim(o.moveKeys);
    trim(o.turnKeys);
}

// A key with zero acceleration marks rest: ReplayScriptedMotion holds its start position until the
// next key.
void StopMove(NamedObj& o, float time) {
    o.moveKeys.push_back(MoveKeyframe{time, o.targetPosition, o.targetPosition, Vec3{0, 0, 0}, 0.0f, 0.0f});
}

// The turn's counterpart of StopMove, holding the target orientation.
void StopTurn(NamedObj& o, float time) {
    o.turnKeys.push_back(TurnKeyframe{time, o.targetOrientation, o.targetOrientation, Vec3{0, 0, 0}, 0.0f, 0.0f, 0});
}

// Turns the object's moves into replay frames: each frame records the game time, and playback asks
// the keyframes for the poses at that time.
std::vector<Vec3> gLivePositions;
std::vector<Quat> gLiveOrientations;

// Asked when the recording starts (after the scenario load): a scenario without named objects
// records nothing.
int32_t MotionFrameBytes() { return gNumNamedObjects > 0 ? static_cast<int32_t>(sizeof(float)) : 0; }

// The time alone is enough, because MotionShow rebuilds each pose from the keyframes.
void MotionCapture(uint8_t* out) { std::memcpy(out, &gGameTime, sizeof(float)); }

void MotionShow(const uint8_t* a, const uint8_t* b, float t) {
    float ta = 0.0f, tb = 0.0f;
    std::memcpy(&ta, a, sizeof ta);
    std::memcpy(&tb, b, sizeof tb);
    if (!std::isfinite(ta) || !std::isfinite(tb)) return;
    // Interpolates the time and not the poses, so playback between two frames follows the real
    // curve: halfway between 10.0 and 10.1 the keys are evaluated at 10.05.
    ReplayScriptedMotion(ta + (tb - ta) * t);
    // Marks objects without keys as well, so ApplyScriptedMotion refreshes the bounds and body of
    // each one.
    for (int32_t i = 0; i < gNumNamedObjects; ++i) gNamedObjects[i].changed = 1;
    ApplyScriptedMotion();
}

// Keeps the poses of the running game while playback overwrites them; MotionRestoreLive puts them
// back by index.
void MotionSaveLive() {
    gLivePositions.resize(static_cast<size_t>(std::max(gNumNamedObjects, 0)));
    gLiveOrientations.resize(gLivePositions.size());
    for (int32_t i = 0; i < gNumNamedObjects; ++i) ReadPose(gNamedObjects[i], gLivePositions[i], gLiveOrientations[i]);
}

void MotionRestoreLive() {
    // The object count may differ from the one at saving, so only indices present in both are
    // restored.
    const int32_t n = std::min(gNumNamedObjects, static_cast<int32_t>(gLivePositions.size()));
    for (int32_t i = 0; i < n; ++i) {
        WritePose(gNamedObjects[i], gLivePositions[i], gLiveOrientations[i]);
        gNamedObjects[i].changed = 1;
    }
    ApplyScriptedMotion();
}

// The stream is there before any recording starts; its frame size follows the scenario.
struct MotionStream {
    MotionStream() {
        ReplayStream s;
        s.name = "scripted motion";
        s.frameBytes = MotionFrameBytes;
        s.capture = MotionCapture;
        s.show = MotionShow;
        s.saveLive = MotionSaveLive;
        s.restoreLive = MotionRestoreLive;
        RegisterReplayStream(s);
    }
};
const MotionStream gMotionStream;

// ---- script methods ----

NamedObj* MethodObject(lua_State* L) { return static_cast<NamedObj*>(CheckLuaObject(L, 1, gNamedObjMembers)); }

// The kickable check and the five numbers of a motion call; raises the call's error.
void CheckMotionArguments(lua_State* L, const NamedObj& o, const char* usage, float v[5]) {
    const ObjectType* t = TypeOf(o);
    // Matches InitScriptedObject, which sets up no moving body for a type with a kickMode of 0 or
    // more. An object without a known type passes.
    if (t && t->kickMode >= 0) luaL_error(L, "Objects moved by Script must not be kickable!");
    for (int i = 0; i < 5; ++i) {
        // Index 1 is the object itself, so the five numbers sit at 2 to 6. Numeric strings are
        // accepted too.
        if (!lua_isnumber(L, 2 + i)) luaL_error(L, "%s", usage);
        v[i] = ScriptToFloat(L, 2 + i);
    }
}

int ObjMoveToPos(lua_State* L) {
    NamedObj* o = MethodObject(L);
    float v[5];
    CheckMotionArguments(L, *o, "Required Parameters are: x, y, z, maxspeed, maxaccel", v);
    // The result is dropped: a speed or acceleration of zero or less leaves the object as it was,
    // without a script error.
    RequestScriptedMove(*o, Vec3{v[0], v[1], v[2]}, v[3], v[4]);
    return 0;
}

int ObjMoveToOrient(lua_State* L) {
    NamedObj* o = MethodObject(L);
    float v[5];
    CheckMotionArguments(L, *o, "Required Parameters are: xa, ya, za, maxangspeed, maxangaccel", v);
    // All five values are angles or angular rates and are converted from degrees, so 90 becomes
    // about 1.5708.
    RequestScriptedTurn(*o, Vec3{v[0], v[1], v[2]} * kDegToRad, v[3] * kDegToRad, v[4] * kDegToRad);
    return 0;
}

int ObjRotate(lua_State* L) {
    NamedObj* o = MethodObject(L);
    float v[5];
    CheckMotionArguments(L, *o, "Required Parameters are: x, y, z, maxangspeed, maxangaccel", v);
    // The first three numbers are an axis and stay as given; only the two rates are converted from
    // degrees.
    RequestScriptedSpin(*o, Vec3{v[0], v[1], v[2]}, v[3] * kDegToRad, v[4] * kDegToRad);
    return 0;
}

// Explode([strength [, flag]]): a burst at the object, debris when the flag is given and false, sparks
// otherwise; the object stays where it is.
int ObjExplode(lua_State* L) {
    NamedObj* o = MethodObject(L);
    // The argument count tells a missing strength from a given one; a given value that is not a
    // number raises an error.
    const float strength = lua_gettop(L) >= 2 ? ScriptCheckFloat(L, 2) : 0.0f;
    const bool debris = lua_gettop(L) >= 3 && !lua_toboolean(L, 3);
    Vec3 position;
    Quat orientation;
    ReadPose(*o, position, orientation);
    Mat3 r;
    Mat3FromQuat(orientation, r);
    AddThrownBody(r, debris ? &gDebrisEmitter : &gSparkEmitter, position, strength, 5.0f);
    return 0;
}

}  // namespace

// The same table identifies the type in both directions: MethodObject checks a script value
// against it, and InitScriptedObject creates the script object from it. The row with a null name
// ends it.
LuaMemberRow gNamedObjMembers[] = {
    {"NamedObj", static_cast<int32_t>(sizeof(NamedObj)), kLuaHeader, nullptr, nullptr, 0, 0},
    {"MoveToPos", 0, kLuaMethod, ObjMoveToPos, nullptr, 0, 0},
    {"MoveToOrient", 0, kLuaMethod, ObjMoveToOrient, nullptr, 0, 0},
    {"Rotate", 0, kLuaMethod, ObjRotate, nullptr, 0, 0},
    {"Explode", 0, kLuaMethod, ObjExplode, nullptr, 0, 0},
    {nullptr, 0, 0, nullptr, nullptr, 0, 0},
};

// The order matters: a turn request multiplies onto the base orientation from the left, while
// TurnAt and SpinAt apply their partial rotation to the start from the right.
Quat QuatProduct(const Quat& a, const Quat& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// A quaternion of nearly zero length is returned unscaled rather than divided by zero.
Quat QuatNormalised(const Quat& q) {
    const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    const float k = l < 1e-8f ? 1.0f : 1.0f / l;
    return {q.x * k, q.y * k, q.z * k, q.w * k};
}

// The result points along the rotation axis and its length is the angle in radians. Clamp1 is
// needed because rounding can leave w slightly above 1, where acos gives NaN.
Vec3 QuatToRotationVector(const Quat& q) {
    const Quat n = QuatNormalised(q);
    return Normalised(Vec3{n.x, n.y, n.z}) * (2.0f * std::acos(Clamp1(n.w)));
}

// Gives the rotation r for which a * r equals b, taking the shorter way round.
Quat QuatRelativeRotation(const Quat& a, const Quat& b) {
    const Quat na = QuatNormalised(a), nb = QuatNormalised(b);
    const Quat r = QuatNormalised(QuatProduct(Conjugate(na), nb));
    const float c = Clamp1(na.x * nb.x + na.y * nb.y + na.z * nb.z + na.w * nb.w);
    // q and -q are the same orientation. A negative dot product means r goes the long way, so its
    // sign is flipped; when b is simply -a there is nothing to turn and the identity is returned.
    if (c < -1e-6f) {
        if (std::sqrt(1.0f - c * c) <= 1e-6f) return {0, 0, 0, 1};
        return {-r.x, -r.y, -r.z, -r.w};
    }
    return r;
}

bool RequestScriptedMove(NamedObj& o, const Vec3& offset, float maxSpeed, float maxAcceleration) {
    maxSpeed = std::max(maxSpeed, 0.0f);
    maxAcceleration = std::max(maxAcceleration, 0.0f);
    // Written as negated comparisons so that a NaN limit is refused too.
    if (!(maxSpeed > 0.0f) || !(maxAcceleration > 0.0f)) return false;
    Vec3 position;
    Quat orientation;
    ReadPose(o, position, orientation);
    const Vec3 off = offset * 10.0f;
    // The offset counts from the base pose and not from the current position, so repeating a call
    // does not add up and an offset of zero leads back to the base. The script's unit is ten of
    // the object's: 2 becomes 20.
    o.targetPosition = o.basePosition + Mat3TransposeMulVec(RotationOf(o.baseOrientation), off);
    o.positionState = kMotionRequested;
    // Starting from the current position and velocity lets a new request replace a running move
    // without a jump in either.
    o.startPosition = position;
    o.startVelocity = o.velocity;
    o.maxSpeed = 10.0f * maxSpeed;
    o.maxAcceleration = 10.0f * maxAcceleration;
    // Planned before the key is stored, because planning may raise the speed or acceleration limit
    // and the replay recomputes the times from the key's values.
    PlanScriptedMotion(o);
    o.moveKeys.push_back(MoveKeyframe{gGameTime + gFrameTime, o.startPosition, o.targetPosition, o.startVelocity,
                                      o.maxSpeed, o.maxAcceleration});
    return true;
}

namespace {

// Starts a turn toward the target orientation, or a spin with the axis in it, from the current pose.
bool RequestTurn(NamedObj& o, const Quat& target, bool spin, float maxAngularSpeed, float maxAngularAcceleration) {
    maxAngularSpeed = std::max(maxAngularSpeed, 0.0f);
    maxAngularAcceleration = std::max(maxAngularAcceleration, 0.0f);
    if (!(maxAngularSpeed > 0.0f) || !(maxAngularAcceleration > 0.0f)) return false;
    Vec3 position;
    Quat orientation;
    ReadPose(o, position, orientation);
    // For a spin this slot holds the axis in x, y and z instead of an orientation, so spin has to
    // be set along with it.
    o.targetOrientation = target;
    o.orientationState = kMotionRequested;
    o.startOrientation = orientation;
    o.startAngularVelocity = o.angularVelocity;
    o.maxAngularSpeed = maxAngularSpeed;
    o.maxAngularAcceleration = maxAngularAcceleration;
    o.spin = spin ? 1 : 0;
    // As with a move, the key is built after planning. A running move is not disturbed, since its
    // state is not kMotionRequested.
    PlanScriptedMotion(o);
    o.turnKeys.push_back(TurnKeyframe{gGameTime + gFrameTime, o.startOrientation, o.targetOrientation,
                                      o.startAngularVelocity, o.maxAngularSpeed, o.maxAngularAcceleration, o.spin});
    return true;
}

}  // namespace

bool RequestScriptedTurn(NamedObj& o, const Vec3& angles, float maxAngularSpeed, float maxAngularAcceleration) {
    // The three angles form a rotation vector: the direction is the axis and the length the angle.
    // They are not turns applied one after another.
    const float len = Length(angles);
    Quat q{0, 0, 0, 1};
    if (len > 1e-8f) {
        // For a quarter turn about x, len = 1.5708 and s is about 0.450, giving x = w = 0.7071. A
        // zero vector keeps the identity and so turns back to the base orientation.
        const float s = std::sin(len * 0.5f) / len;
        q = Quat{angles.x * s, angles.y * s, angles.z * s, std::cos(len * 0.5f)};
    }
    return RequestTurn(o, QuatNormalised(QuatProduct(q, o.baseOrientation)), false, maxAngularSpeed,
                       maxAngularAcceleration);
}

bool RequestScriptedSpin(NamedObj& o, const Vec3& axis, float maxAngularSpeed, float maxAngularAcceleration) {
    // A very short axis stays as it is, since dividing by its length would be unstable; a zero
    // axis gives a spin with no rotation.
    const Vec3 a = LengthSq(axis) > 1e-6f ? axis * (1.0f / Length(axis)) : axis;
    return RequestTurn(o, Quat{a.x, a.y, a.z, 0.0f}, true, maxAngularSpeed, maxAngularAcceleration);
}

// Works out the phase times of whatever has been requested and sets it running. Position and
// orientation are planned separately, so one can be requested while the other runs.
void PlanScriptedMotion(NamedObj& o) {
    if (o.positionState == kMotionRequested) {
        const Vec3 d = o.targetPosition - o.startPosition;
        const float D = Length(d);
        float u = 0.0f;
        if (D > 1e-6f) {
            u = Dot(o.startVelocity, d) / D;
            if (u > 0.0f) {
                // An object already faster than the limit keeps its speed; otherwise t1, which is
                // (V - u) / A for a long move, would be negative.
                if (u > o.maxSpeed) o.maxSpeed = u;
                // If the object cannot stop within D, the acceleration is raised until it just
                // can. At u = 10 and A = 5 stopping takes 10; with D = 5 the acceleration becomes
                // 10.
                if (u * u * 0.5f / o.maxAcceleration > D) o.maxAcceleration = u * u * 0.5f / D;
            }
        }
        MoveTimes(D, u, o.maxSpeed, o.maxAcceleration, o.t1, o.t2, o.t3);
        o.moveElapsed = 0.0f;
        o.positionState = kMotionRunning;
    }
    if (o.orientationState == kMotionRequested) {
        const float W = o.maxAngularSpeed, a = o.maxAngularAcceleration;
        if (o.spin) {
            // A spin has a ramp of W / a seconds and then runs steadily. r3 is not set, and
            // UpdateScriptedMotion does not test it for spins.
            o.r1 = W / a;
            o.r2 = o.r1 + kSpinForever;
        } else {
            const Quat r = QuatRelativeRotation(o.startOrientation, o.targetOrientation);
            // The turning angle is twice the arc cosine of w, so w = 0.7071 means about 1.5708.
            TurnTimes(2.0f * std::acos(Clamp1(r.w)), W, a, o.r1, o.r2, o.r3);
        }
        o.turnElapsed = 0.0f;
        o.orientationState = kMotionRunning;
    }
}

void EvaluateScriptedMove(NamedObj& o, float dt, Vec3& position) {
    o.changed = 1;
    const float D = Length(o.targetPosition - o.startPosition);
    if (D < 0.001f) {
        // Already at the target: reporting the full time makes UpdateScriptedMotion finish the
        // move in this step, and MoveAt is not asked to divide by a distance of nearly zero.
        o.moveElapsed = o.t3;
        return;
    }
    // Advanced first, so the pose belongs to the end of the step. The velocity is stored for a
    // request that may replace this move.
    o.moveElapsed += dt;
    position = MoveAt(o.startPosition, o.targetPosition, o.startVelocity, o.maxAcceleration, o.t1, o.t2, o.t3,
                      o.moveElapsed, &o.velocity);
}

namespace {

// The turn toward a target at time tau; omega receives the turn rate when tau lies inside the turn.
Quat TurnAt(const Quat& start, const Quat& target, float r1, float r2, float r3, float tau, Vec3* omega) {
    const Quat r = QuatRelativeRotation(start, target);
    const Vec3 n = Normalised(QuatToRotationVector(r));
    const float theta = 2.0f * std::acos(Clamp1(r.w));
    // The planned curve covers an angle of a * r1 * r2, so this rate lands on theta exactly. With
    // theta = 3, r1 = 1 and r2 = 3 it is 1, and the phases add up to 0.5 + 2 + 0.5. Both times
    // must be above zero.
    const float a = theta / (r1 * r2);
    const float peak = a * r1;
    const float b = std::max(std::min(tau, r3) - r2, 0.0f);
    const float phi = a * std::min(tau, r1) * std::min(tau, r1) * 0.5f + peak * std::max(std::min(tau, r2) - r1, 0.0f) +
                      (peak - a * b * 0.5f) * b;
    Quat q;
    QuatFromRotationVector(n * phi, q);
    if (omega && tau < r3) *omega = n * (tau < r1 ? a * tau : tau < r2 ? peak : peak - a * (tau - r2));
    // The partial rotation goes on the right because QuatRelativeRotation measures from the start
    // orientation; at the full angle the product is the target.
    return QuatNormalised(QuatProduct(start, q));
}

// Adds the angle of the ramp and of the steady phase. With W = 2, a = 1, r1 = 2 and tau = 5 that
// is 2 + 6 = 8 radians. The axis is read from the quaternion's x, y and z.
Quat SpinAt(const Quat& start, const Quat& axisSlot, float W, float a, float r1, float tau, Vec3* omega) {
    const Vec3 axis{axisSlot.x, axisSlot.y, axisSlot.z};
    const float phi = W * std::max(tau - r1, 0.0f) + a * std::min(tau, r1) * std::min(tau, r1) * 0.5f;
    Quat q;
    QuatFromRotationVector(axis * phi, q);
    if (omega) *omega = axis * (tau < r1 ? a * tau : W);
    return QuatNormalised(QuatProduct(start, q));
}

}  // namespace

void EvaluateScriptedTurn(NamedObj& o, float dt, Quat& orientation) {
    o.changed = 1;
    // The angle is too small to turn through, and TurnAt would divide by r1 * r2. Setting the full
    // time lets the caller finish the turn in this step.
    if (o.r2 < 1e-4f) {
        o.turnElapsed = o.r3;
        return;
    }
    o.turnElapsed += dt;
    orientation = TurnAt(o.startOrientation, o.targetOrientation, o.r1, o.r2, o.r3, o.turnElapsed, &o.angularVelocity);
}

void EvaluateScriptedSpin(NamedObj& o, float dt, Quat& orientation) {
    o.changed = 1;
    o.turnElapsed += dt;
    orientation = SpinAt(o.startOrientation, o.targetOrientation, o.maxAngularSpeed, o.maxAngularAcceleration, o.r1,
                         o.turnElapsed, &o.angularVelocity);
}

// Advances each running motion by one step and writes the poses. The bounds and body positions
// follow in ApplyScriptedMotion, which therefore has to run afterwards.
void UpdateScriptedMotion(float dt) {
    for (int32_t i = 0; i < gNumNamedObjects; ++i) {
        NamedObj& o = gNamedObjects[i];
        TrimKeys(o, gGameTime + dt - kMotionKeyWindow);
        RigidBody* body = BodyOf(o);
        // Cleared before the early exit, so a body whose object has stopped does not keep the
        // velocity of its last moving step.
        if (body) body->linearVelocity = body->angularVelocity = Vec3{0, 0, 0};
        if (o.positionState <= 0 && o.orientationState <= 0) continue;
        Vec3 position;
        Quat orientation;
        // Both halves start from the current pose, so the one that is not running is written back
        // unchanged.
        ReadPose(o, position, orientation);
        if (o.positionState == kMotionRunning) {
            const Vec3 old = position;
            EvaluateScriptedMove(o, dt, position);
            if (o.moveElapsed >= o.t3) {
                // The move usually ends inside the step, and its stop key gets that exact time.
                // With game time 10, dt 0.1, moveElapsed 2.05 and t3 = 2 the end is at 10.05. It
                // must be computed before the times are cleared below.
                const float ended = gGameTime + dt - o.moveElapsed + o.t3;
                o.positionState = kMotionDone;
                // Snaps to the target, which removes the overshoot of the last step.
                position = o.startPosition = o.targetPosition;
                o.startVelocity = o.velocity = Vec3{0, 0, 0};
                o.maxSpeed = o.maxAcceleration = 0.0f;
                StopMove(o, ended);
                o.t1 = o.t2 = o.t3 = o.moveElapsed = 0.0f;
            }
            // Taken from the distance really covered, so the shortened last step counts correctly.
            // Two units in 0.1 seconds give the body a speed of 2.
            if (body && dt > 1e-6f) body->linearVelocity = (position - old) * (kFileToEngine / dt);
        }
        if (o.orientationState == kMotionRunning) {
            if (!o.spin) {
                EvaluateScriptedTurn(o, dt, orientation);
                if (o.turnElapsed >= o.r3) {
                    // Computed like the end of a move, and likewise before r3 and turnElapsed are
                    // cleared.
                    const float ended = gGameTime + dt - o.turnElapsed + o.r3;
                    o.orientationState = kMotionDone;
                    orientation = o.startOrientation = o.targetOrientation;
                    o.startAngularVelocity = o.angularVelocity = Vec3{0, 0, 0};
                    o.maxAngularSpeed = o.maxAngularAcceleration = 0.0f;
                    o.spin = 0;
                    StopTurn(o, ended);
                    o.r1 = o.r2 = o.r3 = o.turnElapsed = 0.0f;
                }
            } else {
                // No end test follows: a spin goes on until another turn or spin replaces it or
                // the objects are reset.
                EvaluateScriptedSpin(o, dt, orientation);
            }
            // On the step that finishes a turn this is already zero, unlike the linear velocity
            // above.
            if (body) body->angularVelocity = o.angularVelocity;
        }
        WritePose(o, position, orientation);
    }
}

// Brings the bounds and rigid body of each changed object in line with its pose. Clearing the flag
// here means an object at rest costs nothing in later steps.
void ApplyScriptedMotion() {
    for (int32_t i = 0; i < gNumNamedObjects; ++i) {
        NamedObj& o = gNamedObjects[i];
        if (!o.changed) continue;
        o.changed = 0;
        RefreshBounds(o);
        RigidBody* body = BodyOf(o);
        if (!body) continue;
        // Read from the object's own copy, which WritePose keeps equal to the record.
        body->position = o.position * kFileToEngine;
        body->orientation = ToQuat(o.orientation);
        RigidBody::UpdateMatrices(body);
        if (body->shapes) RigidBody::UpdateShapeCache(body);
    }
}

// Sets the poses for time t from the keyframes alone, without touching the running plan, so it can
// go to any time the kept keys cover.
void ReplayScriptedMotion(float t) {
    for (int32_t i = 0; i < gNumNamedObjects; ++i) {
        NamedObj& o = gNamedObjects[i];
        // An object without keys keeps its present pose.
        if (o.moveKeys.empty() && o.turnKeys.empty()) continue;
        Vec3 position;
        Quat orientation;
        ReadPose(o, position, orientation);
        if (!o.moveKeys.empty()) {
            size_t k = 0;
            while (k + 1 < o.moveKeys.size() && o.moveKeys[k + 1].time <= t) ++k;
            const MoveKeyframe& key = o.moveKeys[k];
            // Stands for a stop key, and also for a time before the first key.
            position = key.start;
            if (key.maxAcceleration > 0.0f && t > key.time) {
                const Vec3 d = key.target - key.start;
                const float D = Length(d);
                if (D <= 0.001f) {
                    position = key.target;
                } else {
                    const float u = Dot(key.startVelocity, d) / D;
                    float t1, t2, t3;
                    // Keys store the limits and not the phase times, so these are worked out again
                    // by the same function the live motion used.
                    MoveTimes(D, u, key.maxSpeed, key.maxAcceleration, t1, t2, t3);
                    position = MoveAt(key.start, key.target, key.startVelocity, key.maxAcceleration, t1, t2, t3,
                                      t - key.time, nullptr);
                }
            }
        }
        if (!o.turnKeys.empty()) {
            size_t k = 0;
            while (k + 1 < o.turnKeys.size() && o.turnKeys[k + 1].time <= t) ++k;
            const TurnKeyframe& key = o.turnKeys[k];
            orientation = key.start;
            if (key.maxAngularAcceleration > 0.0f && t > key.time) {
                const float W = key.maxAngularSpeed, a = key.maxAngularAcceleration;
                if (key.spin) {
                    // The ramp time W / a is the same r1 that PlanScriptedMotion gives a spin.
                    orientation = SpinAt(key.start, key.target, W, a, W / a, t - key.time, nullptr);
                } else {
                    const Quat r = QuatRelativeRotation(key.start, key.target);
                    float r1, r2, r3;
                    TurnTimes(2.0f * std::acos(Clamp1(r.w)), W, a, r1, r2, r3);
                    // Uses the same limit as EvaluateScriptedTurn, for the same division in
                    // TurnAt.
                    orientation = r2 < 1e-4f ? key.target : TurnAt(key.start, key.target, r1, r2, r3, t - key.time, nullptr);
                }
            }
        }
        WritePose(o, position, orientation);
        o.changed = 1;
    }
}

// Puts objects that were moved back to their base pose and forgets their keys. The keys are
// cleared after the test because they are part of it.
void ResetNamedObjects() {
    for (int32_t i = 0; i < gNumNamedObjects; ++i) {
        NamedObj& o = gNamedObjects[i];
        Vec3 position{};
        Quat orientation{0, 0, 0, 1};
        ReadPose(o, position, orientation);
        // An object that was never initialised has no base pose yet: its load pose stands.
        if (o.positionState != 0 || o.orientationState != 0 || !o.moveKeys.empty() || !o.turnKeys.empty())
            WritePose(o, o.basePosition, o.baseOrientation);
        o.moveKeys.clear();
        o.turnKeys.clear();
        ClearScenarioRecordTail(&o);
        o.changed = 1;
    }
    // Applied at once, so bounds and bodies match the restored poses before the next step.
    ApplyScriptedMotion();
}

// Makes the object at this index ready for scripts: records its base pose, sets up its kinematic
// body and publishes it as a global under its name. Nothing happens without a level script state.
void InitScriptedObject(int32_t index) {
    if (index < 0 || index >= gNumNamedObjects || !gNamedObjects) return;
    lua_State* L = gLevelScript.L;
    if (!L) return;
    NamedObj& o = gNamedObjects[index];
    ClearScenarioRecordTail(&o);
    Vec3 position;
    Quat orientation;
    ReadPose(o, position, orientation);
    // The load pose becomes the base from which the move and turn requests measure and to which
    // ResetNamedObjects returns.
    o.basePosition = o.startPosition = o.targetPosition = position;
    o.baseOrientation = o.startOrientation = o.targetOrientation = orientation;
    WritePose(o, position, orientation);
    RefreshBounds(o);

    RigidBody& body = gObjectBodies[index];
    // The body is taken out of the world and its shape cache freed before Reset overwrites its
    // fields.
    RemoveFromPhysicsWorld(&body);
    RigidBody::FreeShapeCache(&body);
    RigidBody::Reset(&body);
    const ObjectType* type = TypeOf(o);
    // Kickable objects and trees are not moved by scripts and get no body.
    if (type && type->kickMode < 0 && type->kind != kObjectKindTree && type->kind != kObjectKindTrx &&
        type->model >= 0 && type->model < kMaxModels && gModelHulls[type->model]) {
        body.shapes = gModelHulls[type->model];
        body.scale = o.scale;
        body.bodyType = kBodyTrain;
        body.motionType = kMotionKinematic;
        // Zero mass and zero inverse mass keep contacts from pushing the body; its motion comes
        // from the script alone.
        body.mass = 0.0f;
        body.inverseMass = 0.0f;
        body.group = kGroupTrain;
        body.mask = kMaskAllGroups;
        body.position = position * kFileToEngine;
        body.orientation = orientation;
        // Not a body of the physics world (a script's Engine.AddObjects may move the array): the kick
        // walk hands it to each body near it, where it is now, as one of the static world's proxies.
        RigidBody::UpdateMatrices(&body);
        RigidBody::UpdateShapeCache(&body);
    }

    char name[128];
    NameOf(o, name, sizeof name);
    // An object without a name keeps its body but gets no script global.
    if (!name[0]) return;
    const int top = lua_gettop(L);
    lua_pushstring(L, name);
    lua_rawget(L, LUA_GLOBALSINDEX);
    // If the script already has a table under this name, a registry reference keeps it alive and
    // it becomes the object's extra table, so the fields set there are not lost when the global is
    // replaced. luaL_ref pops the table, and the other branch pops whatever else was found.
    const int32_t extra = lua_type(L, -1) == LUA_TTABLE ? luaL_ref(L, LUA_REGISTRYINDEX) : (lua_pop(L, 1), kLuaExtraOnStore);
    if (!PushLuaObject(gNamedObjMembers, L, &o)) {
        // Releases the reference, which nothing else would hold; the script's own global stays in
        // place.
        if (extra >= 0) luaL_unref(L, LUA_REGISTRYINDEX, extra);
        LogError("script", "the named objects' script table does not prepare");
        lua_settop(L, top);
        return;
    }
    ToLuaObject(L, -1)->extraRef = extra;
    lua_pushstring(L, name);
    // Moves the name under the object, since lua_rawset expects the key below the value.
    lua_insert(L, -2);
    lua_rawset(L, LUA_GLOBALSINDEX);
    lua_settop(L, top);
}
