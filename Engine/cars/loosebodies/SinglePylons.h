// Loose bodies: scenery objects knocked over by a car, trailer, traffic car, another loose body or a
// blast (cones, crates, signs), the pieces of a many-node object that breaks apart, wheels torn off a
// car and model nodes that break off. They live in the fixed pool gPylons (AutoStruct.h); when it is
// full the oldest body is recycled. Scenery objects stay hidden while their body lives and come back
// once their body is recycled and the camera is far away.
#pragma once

#include <cstdint>

#include "core/MathLib.h"

class AutoStruct;
class Convex;
class RigidBody;
class SinglePylon;
class TriMesh;

// A request to knock a scenery object over: the kicker (null for a blast), the object's list (0 race
// track objects, 1 placed objects, 2 dynamic objects) and its index.
struct KickRequest {
    RigidBody* kicker;
    int32_t list;
    int32_t index;
};
constexpr int32_t kKickerKinds = 4;  // 0 loose bodies, 1 trailers, 2 traffic cars and blasts, 3 cars
constexpr int32_t kMaxKickRequests = 1024;
extern KickRequest gKickRequests[kKickerKinds][kMaxKickRequests];
extern int32_t gNumKickRequests[kKickerKinds];

constexpr int32_t kMaxKickHistory = 2048;
constexpr int32_t kMaxPendingKicked = 1024;
constexpr uint32_t kKickHiddenBit = 0x80000000u;
struct KickHistoryRecord {
    float time;     // gGameTime
    uint32_t item;  // list << 24 | index; bit 31 hidden
};
extern KickHistoryRecord gKickHistory[kMaxKickHistory];
extern int32_t gNumKickHistory;
extern uint32_t gPendingKickedObjects[kMaxPendingKicked];
extern int32_t gNumPendingKicked;
extern int32_t gNumAwakePylons;
extern int32_t gPylonSerial;
// The default hit samples of loose bodies (the race sound loader sets them), -1 none.
extern int32_t gPylonBodyHitSample, gPylonWorldHitSample, gPylonBoxHitSample;
// Points for a knocked-over object go to the credited car through this hook (the race rules set it).
extern void (*gLooseBodyScore)(AutoStruct* car, int32_t points);
// A car knocked a scenery object over (the statistics count the player's; the race rules set it).
extern void (*gLooseBodyKnockedOver)(AutoStruct* car);

// orientation: the stored (transposed) form; position in file units.
SinglePylon* SpawnSinglePylon(int32_t objectType, int32_t model, int32_t node, float x, float y, float z,
                              const Mat3& orientation, float scale);
SinglePylon* SpawnKickedPylon(int32_t objectType, float scale);
void BuildPylonCollision(SinglePylon& body, float scale, bool probe);
// The box of a loose body without a hull (model units): the model's or its node's box, no thinner than
// one unit at the scale on any axis, its foot raised for kick mode 4; false without a model.
bool PylonBoxCorners(const SinglePylon& body, float scale, Vec3& lo, Vec3& hi, float& radius);
// The box the kicking gives a kickable object type's model without a hull (a probe at scale 1), in
// engine units; false without a model.
bool KickableObjectBox(int32_t model, int32_t kickMode, Convex& box);
void RestoreBodyFromState(SinglePylon& body);
void StoreBodyState(SinglePylon& body);
void UpdateSinglePylons();
void UpdateKickedObjectHistory(bool restoreAll);
void ResetPylons();
// Forgets the race's kicked objects: the history a replay hides scenery by, the objects waiting to
// stand again and the kicks not yet handled. The history's times are the race's game clock, so a
// race that is unloaded takes it with it.
void ClearKickedObjectHistory();
void UpdatePylonBodies();
void DrawPylons();

// The replay. Where a body of a scenery object starts (list and index of the object, node of its
// model or -1 for the whole object): position in file units, orientation in the pool's stored form.
bool LooseBodySourcePose(int32_t list, int32_t index, int32_t node, Vec3& position, Mat3& stored, float& scale);
// Playback: a recorded body in its pool slot (drawn, without a collision shape); the scenery object a
// whole body came from is knocked over. False, and the slot left free, for a record that names no
// scenery object, model or node (scale <= 0: the object's own).
bool PlaceReplayPylon(int32_t slot, int32_t sourceKind, int32_t source, int32_t node, const Vec3& position,
                      const Mat3& stored, float scale);
// The replay rebuilds the pool from its records: the live bodies are kept before it and given back
// after it with their motion and collision shapes, the scenery hidden again as the race has it.
void KeepPylonsForReplay();
void GiveBackKeptPylons();

// The scenery walk of the collision step and of a blast (installed into the physics world's hooks).
void KickSceneryTouchedBy(TriMesh* mesh, RigidBody* body, float radius);
void KickSceneryInBlast(Vec3 centre, float radius);
