// Crash deformation of cars, trailers and traffic cars: a hard impact dents the vertices of the
// object's model around the contact point, shifts and breaks off its marker points and adds damage to
// the node that took the hit. After each deforming impact the whole mesh is stored as a time-stamped
// keyframe so that the replay and the rewind can show the body as it was at any moment.
//
// Every object keeps one DeformState and one PartStateList (node poses and states of its model
// instance). The mesh lives in the model record: every object drawn with that model shows the dents.
#pragma once

#include <cstdint>

#include "core/MathLib.h"
#include "world/ModelDraw.h"

class RigidBody;
struct ModelRecord;

// One stored mesh state, in a doubly linked list ordered by time. A marker keyframe (no vertex copy)
// stands for the undeformed mesh.
struct DeformKeyframe {
    DeformKeyframe* previous = nullptr;
    DeformKeyframe* next = nullptr;
    float* vertices = nullptr;  // per vertex: position, normal, damage value (kDeformVertexFloats)
    uint8_t* points = nullptr;  // per point: position (3 floats) and a present byte (kDeformPointBytes)
    float time = 0.0f;          // gGameTime when the keyframe was made
};
constexpr int32_t kDeformVertexFloats = 7;
constexpr int32_t kDeformPointBytes = 13;

struct DeformState {
    DeformKeyframe* first = nullptr;
    DeformKeyframe* last = nullptr;
    DeformKeyframe* current = nullptr;  // the keyframe the mesh shows
    float sparkClock = 0.0f;            // gRaceTime up to which sparks have been emitted
    float secondClock = 0.0f;
    uint32_t bodyColour = 0;            // ARGB
    float factor = 2.0f;                // deformation factor F
    float impactScale = 2.0f;           // S
    int32_t model = -1;
    struct PartStateList* partStates = nullptr;
    RigidBody* body = nullptr;
    float cabinStartZ = 0.0f;           // model units; vertices between the two move less
    float cabinEndZ = 0.0f;
};

constexpr int32_t kMaxPartStateNodes = kNodePoseCount;
constexpr int32_t kNodeSwingValues = 12;

struct NodeState {
    int32_t poseSwitch = 0;  // the model node's pose switch
    int32_t state = 0;       // 0 attached, 1 loose, -1 broken off
    uint8_t pointsHidden = 0;
    float crashDamage = 0.0f;
    float swing[kNodeSwingValues] = {};
};

struct PartStateList {
    int32_t model = -1;
    RigidBody* owner = nullptr;
    ModelRecord* record = nullptr;
    int32_t nodeCount = 0;   // the model's node count when in 2..64, else 0 (no per-node feature)
    int32_t startDelay = 0;
    NodePose poses[kMaxPartStateNodes] = {};
    NodeState states[kMaxPartStateNodes] = {};
    float swingTimer = 0.0f;
    float spinTimer = 0.0f;
};

// One body's side of a contact, as the contact handlers build it.
struct CrashImpact {
    Vec3 offset;          // contact point minus body position, file units
    Vec3 velocityChange;  // impulse / mass x 10
    Vec3 normal;          // unit
    Vec3 slidingVelocity; // engine units per second
};

// One spark as the deformation throws it (file units); the renderer's spark pool takes it when it has
// set the sink, and the sparks are drawn from the shared generator either way.
struct DeformSpark {
    uint16_t templateIndex;
    uint16_t life;
    Vec3 position;
    Vec3 velocity;
    float size;
    uint32_t colour;
};
extern void (*gDeformSparkSink)(const DeformSpark& spark);
// "DAM_CRASH_GEAR" of the damage tuning (the race rules copy it in when they load the file): node
// crash damage per unit of dent.
extern float gDamCrashGear;

// Available physical memory in bytes; keyframes are only made with at least kDeformMinFreeMemory.
// Tests replace it to run the low-memory path.
extern uint64_t (*gDeformFreeMemory)();
constexpr uint64_t kDeformMinFreeMemory = 0xC00000;

// Dents the model, throws sparks and records a keyframe; returns S x |velocity change|, or 0 for an
// impact too weak to count or an object without a model.
float DeformOnImpact(const CrashImpact& impact, DeformState& state);
// Frees every keyframe; first, last and current become null.
void ClearDeformKeyframes(DeformState& state);
// Frees the keyframes no longer in force at time t; the one in force and the last one stay.
void DropDeformKeyframesBefore(DeformState& state, float t);
// Puts the rest pose back; clearAll frees the keyframes, otherwise a live race appends a marker.
void RestoreUndeformedMesh(DeformState& state, bool clearAll);
// Shows the keyframe in force at time t.
void ApplyDeformKeyframeAt(DeformState& state, float t);
// The caller sets list.model (and the two timers) first.
void InitPartStateList(RigidBody* owner, PartStateList& list);
