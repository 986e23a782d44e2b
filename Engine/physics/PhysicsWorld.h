// The one rigid-body world of a race: the body registry, the sweep-and-prune broadphase over x and z,
// the collision step that fills the contact array, islands and sleep, gravity and blasts, the
// sequential-impulse solver and the per-pair contact reports to the game.
//
// Bodies belong to their owners; the world only holds pointers between AddBody and RemoveBody. The
// world itself owns the static world body with its world mesh and the four boundary walls.
// Everything runs on the main thread inside the simulation step (the loading thread only creates
// the world while the main thread draws the loading screen).
#pragma once

#include <cstdint>
#include <vector>

#include "physics/CollShapes.h"
#include "physics/RigidBody.h"
#include "core/MathLib.h"
#include "core/Random.h"

struct ContactReport;
class PhysicsWorld;

// An explosion's push, owned by the effect that adds it.
struct BlastForce {
    Vec3 position;
    float secondsLeft;
    float strength;
    float radius;
    uint8_t pending;  // set by AddBlast; the first update knocks scenery over and clears it
};

// A ball joint between two bodies (a trailer hitch), owned by whoever made it.
struct BodyJoint {
    RigidBody* bodyA;
    RigidBody* bodyB;
    uint8_t enabled;
    Vec3 anchorA;  // A-local
    Vec3 anchorB;  // B-local
    // Per-step data of the solver.
    Vec3 jointPoint;
    Vec3 worldAnchorA;
    Vec3 worldAnchorB;
    float separationLength;
    Mat3 inverseImpulseMatrix;
    Vec3 separationDirection;
};

struct JointNode {
    BodyJoint* joint;
    JointNode* previous;
    JointNode* next;
};

struct BlastNode {
    BlastForce* blast;
    BlastNode* previous;
    BlastNode* next;
};

// Feature codes: bits 28..31 the kind of B's feature, 24..27 the kind of A's, 0..23 an index.
enum FeatureKind : uint32_t {
    kFeaturePlane = 1,
    kFeatureBall = 2,
    kFeatureBox = 3,
    kFeatureHull = 5,
    kFeatureMesh = 6,
    kFeatureWheel = 8,
};
constexpr uint32_t FeatureKindOfA(uint32_t code) { return (code >> 24) & 0xF; }
constexpr uint32_t FeatureKindOfB(uint32_t code) { return (code >> 28) & 0xF; }

// Contact distances carry this margin: touching shapes report a depth of -margin.
constexpr float kContactMargin = 0.005f;

struct Contact {
    Vec3 point;
    Vec3 normal;        // unit, from A towards B
    RigidBody* bodyA;   // dynamic whenever the test passed one
    RigidBody* bodyB;   // null for the static world
    int32_t nextLower;  // chain links, -1 end
    int32_t nextHigher;
    int32_t lowerIndex;   // -1 when not linked
    int32_t higherIndex;
    float depth;        // [-1, 0], negative = penetration
    uint32_t feature;
    // Solver data.
    uint8_t wheelContact;
    uint8_t matrixAtPoint;  // the impulse matrix belongs to the point as it stands (no travel clamp moved it)
    int32_t wheelNumber;
    Vec3 accumulatedImpulse;
    Vec3 relativeVelocity;  // v_B - v_A at the point before the solve
    Mat3 impulseMatrix;
    Mat3 inverseImpulseMatrix;
    float friction;
    float restitution;
    // Levers from the centres of mass to the point, fixed for the solve (bodies only move after it).
    Vec3 leverA;
    Vec3 leverB;
};

struct RegistryEntry {
    RigidBody* body;  // null when free
    int32_t next;     // used or free list link
    int32_t lowerChain;
    int32_t higherChain;
    int32_t island;   // -1 none
    int32_t xMinRank;
    int32_t xMaxRank;
    int32_t zMinRank;
    int32_t zMaxRank;
};

enum IslandState : int32_t {
    kIslandAwake = 0,
    kIslandAsleep = 2,
};

struct Island {
    int32_t first;
    int32_t count;
    int32_t state;
};

// id is the registry index, with the top bit set for the maximum endpoint; key is the coordinate as a
// sortable integer.
struct Endpoint {
    int32_t id;
    int32_t key;
};

constexpr int32_t kEndpointMaxBit = static_cast<int32_t>(0x80000000u);
constexpr int32_t kRemovedEndpointKey = 0x7FFFFFFF;
constexpr int32_t kPairHashSize = 4096;
constexpr int32_t kPairSlotFree = -2;

struct BroadphasePair {
    int32_t lower;
    int32_t higher;
    int32_t bucketLink;  // -1 end of chain, -2 free slot
    int32_t listLink;
};

// Registry, pending-endpoint and pair-pool growth steps.
constexpr int32_t kRegistryFirstCapacity = 1024;
constexpr int32_t kPendingFirstCapacity = 256;
constexpr int32_t kPairPoolFirstCapacity = 2048;
constexpr int32_t kContactCapacityExtra = 128;
constexpr int32_t kContactHintExtra = 64;

// Step limits: the longest frame the world simulates, the solver's pass limits.
constexpr float kMaxPhysicsStep = 0.083333336f;
constexpr int32_t kMaxSolverPasses = 30;
constexpr int32_t kMinContactPasses = 5;

// Islands fall asleep after their members have all rested this long; blasts reach this far.
constexpr float kIslandSleepTime = 0.5f;
constexpr float kIslandTimerStart = 3600.0f;
constexpr float kBlastReachSq = 2500.0f;

using ContactCallback = void (*)(ContactReport* report);

// The sortable integer of a float: signed order of the keys is the order of the floats.
inline int32_t SortableKey(float f) {
    int32_t k;
    static_assert(sizeof k == sizeof f);
    __builtin_memcpy(&k, &f, sizeof k);
    return k < 0 ? k ^ 0x7FFFFFFF : k;
}

// The growth step shared by every pool of the world: adds half the capacity with each set bit
// cleared whose next higher bit is also set (1024 -> 1536 -> 2048 -> 3072 ...).
inline int32_t GrowCapacity(int32_t c, int32_t first) {
    const uint32_t u = static_cast<uint32_t>(c);
    const int32_t h = static_cast<int32_t>((u >> 1) & ~(u >> 2));
    return h == 0 ? first : c + h;
}

struct SolverRows;

// The contact passes after the sorted ones work on contacts of different bodies side by side, which
// gives the same numbers as one contact after the other; false makes them go one at a time (to
// compare the two).
extern bool gContactPassesGrouped;
// Contacts side by side in a group: 0 takes the most the processor runs (8 with AVX, else 4), 4 keeps
// to four (to compare the two).
extern int32_t gContactSolverLanes;

class PhysicsWorld {
public:
    PhysicsWorld();
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    RigidBody* AddBody(RigidBody* body);
    void RemoveBody(RigidBody* body);
    void Clear();
    BlastForce* AddBlast(BlastForce* blast);
    // Owners append their own joint nodes; this appends one for them (false when out of memory).
    bool AddJoint(BodyJoint* joint);
    void RemoveJoint(BodyJoint* joint);
    static JointNode* UnlinkJointNode(PhysicsWorld* world, JointNode** node);

    // One step of the given seconds (capped at the longest step the solver takes); stepTime and
    // solveTime then hold how long its parts took.
    void Update(float seconds);
    void Step();
    void Solve(float dt);

    // Contacts and islands.
    bool AddContact(uint32_t code, RigidBody* a, RigidBody* b, Vec3 point, Vec3 normal, float depth);
    void ResetContacts();
    void AssignIslands();
    void BuildIslands();
    void DispatchContacts();

    // Broadphase.
    void AddPair(int32_t a, int32_t b);
    void RemovePair(int32_t a, int32_t b);
    void FlushRemovedEndpoints();
    // The broadphase part of Step: flush, incremental sort of x and z, insertion of new bodies.
    void RunBroadphase();
    // Writes every registered body's current bounds into its endpoint keys (done by Update).
    void WriteEndpointKeys();
    // Whether the pair is recorded (tests and debugging).
    bool HasPair(int32_t a, int32_t b) const;

    // Solver parts.
    void PrepareJoints(float dt);
    bool SolveJoints(float dt);
    bool SolveRestitution();
    // One contact pass over the packed solver bodies and contact rows of the solve.
    bool SolveContacts(float dt, int32_t pass, SortPairFloat* scratch, SolverRows& solver);

    JointNode* jointFirst = nullptr;
    JointNode* jointLast = nullptr;
    BlastNode* blastFirst = nullptr;
    BlastNode* blastLast = nullptr;
    RegistryEntry* registry = nullptr;
    int32_t bodyCount = 0;
    int32_t capacity = 0;
    int32_t usedHead = -1;
    int32_t freeHead = -1;
    int32_t deferredFreeHead = -1;
    Contact* contacts = nullptr;
    int32_t* islandMembers = nullptr;  // 2 x capacity
    Island* islands = nullptr;         // capacity
    int32_t contactCount = 0;
    int32_t contactCapacity = 0;
    int32_t contactCapacityHint = 0;
    int32_t islandCount = 0;
    float dt = 0.0f;
    float inverseDt = 0.0f;
    // Broadphase arrays: the active list, the pending and main endpoint blocks and their x/z halves.
    int32_t* activeList = nullptr;
    Endpoint* pendingBlock = nullptr;
    Endpoint* mainBlock = nullptr;
    Endpoint* pendingX = nullptr;
    Endpoint* pendingZ = nullptr;
    Endpoint* mainX = nullptr;
    Endpoint* mainZ = nullptr;
    int32_t pairHash[kPairHashSize];
    BroadphasePair* pairs = nullptr;
    int32_t mainCount = 0;       // N
    int32_t removedCount = 0;    // R
    int32_t pendingCapacity = 0; // C
    int32_t pendingCount = 0;    // P
    int32_t pairCapacity = 0;
    int32_t pairCount = 0;
    int32_t usedPairHead = -1;
    int32_t freePairHead = -1;
    int32_t restitutionPasses = 0;
    int32_t contactPasses = 0;
    float broadphaseTime = 0.0f;
    float stepTime = 0.0f;
    float solveTime = 0.0f;
    ContactCallback contactCallback = nullptr;
    // Bodies the contact callback removed during the current DispatchContacts.
    bool dispatching = false;
    std::vector<const RigidBody*> removedWhileDispatching;
    bool RemovedWhileDispatching(const RigidBody* body) const;
    Vec3 gravity{0.0f, -9.8100004f, 0.0f};
    float gravityBoost = 2.0f;

private:
    bool GrowRegistry();
    bool GrowPending();
    void RemoveEndpoints(int32_t index, RegistryEntry& entry);
    void SortAxis(Endpoint* axis, bool xAxis);
    void SweepZ(const Endpoint* z, int32_t count);
    void InsertPending();
    void ApplyBlasts();
    void ApplyForces();
    void UpdateIslandSleep();
};

extern PhysicsWorld* gPhysicsWorld;
extern RigidBody* gStaticWorldBody;
extern TriMesh* gWorldTriMesh;
extern RigidBody* gWorldWallBodies[4];
extern Plane* gWorldWallPlanes[4];
extern float gPhysicsGravity;       // 12.0
extern float gPhysicsGravityBoost;  // 1.6350001

void CreatePhysicsWorld();
void ResetPhysicsWorld();
void DestroyPhysicsWorld();
// Puts the walls at the edges of the scenario grid, facing inwards (the race set-up does this).
void PlaceWorldWalls(float halfWidth, float halfHeight);
// Takes the body out of the race's physics world when it is registered there; harmless otherwise.
void RemoveFromPhysicsWorld(RigidBody* body);

// Ascending heap sort by a key; the order of equal keys is that of the heap.
template <typename T, typename KeyOf>
void HeapSortByKey(T* a, int32_t n, KeyOf key) {
    auto siftDown = [&](int32_t root, int32_t end) {
        while (2 * root + 1 < end) {
            int32_t child = 2 * root + 1;
            if (child + 1 < end && key(a[child + 1]) > key(a[child])) ++child;
            if (key(a[root]) >= key(a[child])) return;
            const T t = a[root];
            a[root] = a[child];
            a[child] = t;
            root = child;
        }
    };
    for (int32_t i = n / 2 - 1; i >= 0; --i) siftDown(i, n);
    for (int32_t end = n - 1; end > 0; --end) {
        const T t = a[0];
        a[0] = a[end];
        a[end] = t;
        siftDown(0, end);
    }
}

// Heap sorts used by the bookkeeping.
void SortIndexArray(int32_t* array, int32_t count);
void HeapSortEndpoints(Endpoint* array, int32_t count);

// Point mass matrix of a body at a point given relative to the body's position: maps an impulse
// applied there to the velocity change there. Zero for bodies without inverse mass.
Mat3 PointMassMatrix(const RigidBody* body, Vec3 pointFromPosition);
// Velocity of the body at a world point (v + r x w, r from the centre of mass); zero for null.
Vec3 BodyPointVelocity(const RigidBody* body, Vec3 point);
// Applies an impulse at a world point.
void ApplyBodyImpulse(RigidBody* body, Vec3 impulse, Vec3 point);

// Debug drawing that nothing in the game fills: the entry points exist for their callers.
void DrawDebugBodies();
void ClearDebugBodies();
// The sphere mesh of the debug drawing: a unit sphere of latitude rings, built once at start-up and
// freed at exit (its two arrays).
constexpr int32_t kDebugSphereRings = 8;      // bands from pole to pole
constexpr int32_t kDebugSphereSegments = 12;  // corners around a ring
struct DebugSphereMesh {
    Vec3* vertices = nullptr;
    uint16_t* indices = nullptr;  // three per triangle
    int32_t vertexCount = 0;
    int32_t triangleCount = 0;
};
extern DebugSphereMesh gDebugSphereMesh;
void BuildDebugSphere();
void FreeDebugSphere();

// Narrow phase: ball tests (TriMesh::GatherTriangles fills the mesh's triangle list per body).
bool CollideBallBall(PhysicsWorld* world, const ShapeCacheEntry& a, const ShapeCacheEntry& b);
bool CollideBallPlane(PhysicsWorld* world, const ShapeCacheEntry& ball, const ShapeCacheEntry& plane);
bool CollideBallTriMesh(PhysicsWorld* world, const ShapeCacheEntry& mesh, const ShapeCacheEntry& ball);

// Convex tests.
bool CollideBoxBall(PhysicsWorld* world, const ShapeCacheEntry& box, const ShapeCacheEntry& ball);
bool CollideConvexBall(PhysicsWorld* world, const ShapeCacheEntry& hull, const ShapeCacheEntry& ball);
bool CollideConvexPlane(PhysicsWorld* world, const ShapeCacheEntry& hull, const ShapeCacheEntry& plane);
bool CollideConvexConvex(PhysicsWorld* world, const ShapeCacheEntry& b, const ShapeCacheEntry& a);
bool CollideConvexTriMesh(PhysicsWorld* world, const ShapeCacheEntry& hull, const ShapeCacheEntry& mesh);

bool CollideConvexByClipping(PhysicsWorld* world, const ShapeCacheEntry& a, const ShapeCacheEntry& b);
bool TestBodiesConvexOverlap(const RigidBody* x, const RigidBody* y);

// Wheel and probe rays.
bool CollideWheelsBall(PhysicsWorld* world, RigidBody* body, const ShapeCacheEntry& ball);
bool CollideWheelsPlane(PhysicsWorld* world, RigidBody* body, const ShapeCacheEntry& plane);
bool CollideWheelsConvex(PhysicsWorld* world, RigidBody* body, const ShapeCacheEntry& hull);
bool CollideWheelsTriMesh(PhysicsWorld* world, RigidBody* body, const ShapeCacheEntry& mesh);
bool AddWheelContact(PhysicsWorld* world, RigidBody* body, RigidBody* other, Vec3 point, Vec3 normal,
                     float travel, uint32_t code, float u, float v, int32_t surfaceIndex);
bool TestTriangleNearPoint(Vec3 normal, Vec3 a0, Vec3 a1, Vec3 a2, float radius);
bool IntersectTriangleBarycentric(Vec3 direction, Vec3 point, Vec3 v0, Vec3 v1, Vec3 v2, float& u, float& v);

// Position (file units) of vertex i of a gathered triangle.
Vec3 MeshTriangleVertex(const MeshTriangle& t, int32_t corner);
