// Named scenario objects: the placed objects that scripts address by name and may move. The scenario
// loader fills the table; the full race load initialises every record before the level script runs.
#pragma once

#include <cstdint>
#include <vector>

#include "core/MathLib.h"

// The table a named object's pose lives in (its kind): the placed objects of the quad file, the track
// objects, or the dynamic objects that the script adds from ".dyn" files.
constexpr int32_t kNamedObjPlaced = 0;
constexpr int32_t kNamedObjTrack = 1;
constexpr int32_t kNamedObjDynamic = 2;

// One requested or finished move, kept so that the replay can evaluate the motion again at any time
// of its window. Maximum acceleration 0 marks a stop: the object rests at its start from then on.
struct MoveKeyframe {
    float time;  // game time
    Vec3 start, target, startVelocity;
    float maxSpeed, maxAcceleration;
};
// One requested or finished turn; a spin keeps its axis in target (w 0).
struct TurnKeyframe {
    float time;
    Quat start, target;
    Vec3 startAngularVelocity;
    float maxAngularSpeed, maxAngularAcceleration;
    uint8_t spin;
};

// Motion states of position and orientation.
constexpr int16_t kMotionNeverMoved = -1;
constexpr int16_t kMotionRequested = -2;
constexpr int16_t kMotionRunning = 1;
constexpr int16_t kMotionDone = 0;

struct NamedObj {
    int32_t kind;             // its source table, kNamedObjPlaced .. kNamedObjDynamic
    int32_t typeIndex;        // object type, -1 none
    Vec3 initialPosition;
    float initialOrientation[4];  // quaternion x, y, z, w
    float scale;
    Vec3 position;            // file units; mirrors the placement while it is moved
    float orientation[4];
    Vec3 boundsMin, boundsMax;
    // Filled by the loader that links the object to a body: its index in its source table (-1 once the
    // object is gone), and where the body's data starts in gObjectBodyBlob (its name, zero-terminated).
    int32_t placement;
    int32_t dataOffset;

    // Scripted motion (script/ScriptedMotion.cpp). Positions are file units, times seconds.
    int16_t positionState;
    int16_t orientationState;
    int32_t changed;          // a new pose waits to be copied into the body
    Vec3 basePosition;        // the pose at initialisation; targets are relative to it
    Quat baseOrientation;
    Vec3 startPosition;
    Quat startOrientation;
    Vec3 targetPosition;
    Quat targetOrientation;   // the spin axis with w 0 while spinning
    Vec3 startVelocity, startAngularVelocity;
    Vec3 velocity, angularVelocity;
    float maxSpeed, maxAngularSpeed, maxAcceleration, maxAngularAcceleration;
    uint8_t spin;
    float t1, t2, t3, moveElapsed;
    float r1, r2, r3, turnElapsed;
    std::vector<MoveKeyframe> moveKeys;  // oldest first
    std::vector<TurnKeyframe> turnKeys;

    // Puts the record back to its placement and stops its scripted motion; with a level script, makes
    // its body and the script global of its name.
    static void Init(int32_t index);
};

extern NamedObj* gNamedObjects;
extern int32_t gNumNamedObjects;
// The level script's share of NamedObj::Init: the object's body and its script global (set by the
// level script).
extern void (*gNamedObjectScriptInit)(int32_t index);

// Zeroes the scripted-motion state of a named object (the keyframe lists stay).
inline void ClearScenarioRecordTail(NamedObj* object) {
    if (!object) return;
    object->positionState = object->orientationState = kMotionNeverMoved;
    object->changed = 0;
    object->startVelocity = object->startAngularVelocity = Vec3{0, 0, 0};
    object->velocity = object->angularVelocity = Vec3{0, 0, 0};
    object->maxSpeed = object->maxAngularSpeed = object->maxAcceleration = object->maxAngularAcceleration = 0.0f;
    object->spin = 0;
    object->t1 = object->t2 = object->t3 = object->moveElapsed = 0.0f;
    object->r1 = object->r2 = object->r3 = object->turnElapsed = 0.0f;
}
