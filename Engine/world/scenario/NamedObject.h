// Named scenario objects: the placed objects that scripts address by name and may move. The scenario
// loader fills the table; the full race load initialises every record before the level script runs.
#pragma once

#include <cstdint>

#include "core/MathLib.h"

// Kinds of a named object.
constexpr int32_t kNamedObjStatic = 0;
constexpr int32_t kNamedObjAnimated = 1;
constexpr int32_t kNamedObjDynamic = 2;

struct NamedObj {
    int32_t kind;
    int32_t typeIndex;        // object type, -1 none
    Vec3 initialPosition;
    float initialOrientation[4];  // quaternion x, y, z, w
    float scale;
    Vec3 position;
    float orientation[4];
    Vec3 boundsMin, boundsMax;
    // Scripted motion: where the object is moved and turned to, and how fast.
    Vec3 moveTarget;
    float moveSpeed;
    float moveSpeedTarget;
    float rotateTarget[4];
    float rotateSpeed;
    float rotateSpeedTarget;
    uint8_t moving;
    uint8_t rotating;
    // Filled by the scenario loader for a placement linked to a body: the placement, and where the
    // body's data starts in gObjectBodyBlob.
    int32_t placement;
    int32_t dataOffset;

    // Puts the record back to its placement and stops its scripted motion.
    static void Init(int32_t index);
};

extern NamedObj* gNamedObjects;
extern int32_t gNumNamedObjects;

// Zeroes the scripted-motion state of a named object: its movement and rotation targets and speeds.
inline void ClearScenarioRecordTail(NamedObj* object) {
    if (!object) return;
    object->moveTarget = {0, 0, 0};
    object->moveSpeed = object->moveSpeedTarget = 0.0f;
    for (float& q : object->rotateTarget) q = 0.0f;
    object->rotateSpeed = object->rotateSpeedTarget = 0.0f;
    object->moving = object->rotating = 0;
}
