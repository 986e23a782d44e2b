/*
 * Keeps the registry of simulated bodies and advances them one step at a time. Bodies sit in
 * numbered slots joined into a used list, and contacts, islands and endpoints refer to them by
 * slot. Update finds contacts, settles sleep, rebuilds forces, adds blasts, solves, reports
 * contacts and integrates, in that order; AssignIslands then keeps just the sleeping islands for
 * the next round. CreatePhysicsWorld has to run before ResetPhysicsWorld, which empties the world
 * and registers the ground mesh and four walls. Joints and blasts are linked here but not owned.
 */
#include "physics/PhysicsWorld.h"

#include <cmath>
#include <cstring>
#include <new>

#include "Platform/win/Time.h"
#include "physics/KickObjects.h"
#include "physics/contacts/ContactHandlers.h"

PhysicsWorld* gPhysicsWorld = nullptr;
RigidBody* gStaticWorldBody = nullptr;
TriMesh* gWorldTriMesh = nullptr;
// The order is that of the tables in CreatePhysicsWorld and PlaceWorldWalls: the +x, -x, +z and -z
// side. All of them must change together, or a wall faces outward.
RigidBody* gWorldWallBodies[4] = {};
Plane* gWorldWallPlanes[4] = {};
// A positive size without direction; ApplyWaterForces adds it upward as the base of its lift.
float gPhysicsGravity = 12.0f;
float gPhysicsGravityBoost = 1.6350001f;  // 0x3FD147AF, one step above the float nearest 1.635

namespace {

// Returns null when memory runs out instead of throwing, and value-initialises the elements. A
// count of zero or less still allocates one, so null has no other meaning.
template <typename T>
T* NewArray(int32_t count) {
    return new (std::nothrow) T[static_cast<size_t>(count > 0 ? count : 1)]();
}

}  // namespace

// ---- construction and the five static bodies ------------------------------------------------------

PhysicsWorld::PhysicsWorld() { std::memset(pairHash, 0xFF, sizeof pairHash); }

// Both calls walk the registered bodies, so those must still be alive. After DestroyPhysicsWorld
// has cleared the world, neither finds one.
PhysicsWorld::~PhysicsWorld() {
    ResetContacts();
    Clear();
}

// Builds the world and its static bodies without registering them; ResetPhysicsWorld does that and
// also sets the mesh body's type, group and mask. A second call does nothing.
void CreatePhysicsWorld() {
    if (gPhysicsWorld) return;
    gPhysicsWorld = new PhysicsWorld;
    gPhysicsWorld->contactCallback = OnContact;
    gStaticWorldBody = new RigidBody;
    RigidBody::Reset(gStaticWorldBody);
    gWorldTriMesh = new TriMesh;
    gStaticWorldBody->shapes = gWorldTriMesh;
    // Rotation vectors that turn each wall's normal (its local y) to -x, +x, -z and +z.
    const float q = 1.5707964f;
    const Vec3 turns[4] = {{0, 0, -q}, {0, 0, q}, {q, 0, 0}, {-q, 0, 0}};
    for (int i = 0; i < 4; ++i) {
        RigidBody* wall = new RigidBody;
        RigidBody::Reset(wall);
        wall->bodyType = kBodyStaticWorld;
        wall->group = kGroupStaticWorld;
        wall->mask = kMaskAllGroups;
        wall->wheelRayTarget = 0;
        gWorldWallPlanes[i] = new Plane;
        wall->shapes = gWorldWallPlanes[i];
        QuatFromRotationVector(turns[i], wall->orientation);
        RigidBody::UpdateMatrices(wall);
        gWorldWallBodies[i] = wall;
    }
}

void ResetPhysicsWorld() {
    if (!gPhysicsWorld) return;
    // An emptied registry hands out slots from 0 upward, so unless memory fails the mesh body gets
    // slot 0 and the walls 1 to 4.
    gPhysicsWorld->Clear();
    gStaticWorldBody->bodyType = kBodyStaticWorld;
    gStaticWorldBody->group = kGroupStaticWorld;
    gStaticWorldBody->mask = kMaskAllGroups;
    gPhysicsWorld->AddBody(gStaticWorldBody);
    for (RigidBody* wall : gWorldWallBodies) gPhysicsWorld->AddBody(wall);
}

// w and h are half extents about the origin: w = 200 puts walls at x = 200 and x = -200, facing
// each other. A wall not yet created is skipped.
void PlaceWorldWalls(float w, float h) {
    const Vec3 at[4] = {{w, 0, 0}, {-w, 0, 0}, {0, 0, h}, {0, 0, -h}};
    for (int i = 0; i < 4; ++i) {
        if (!gWorldWallBodies[i]) continue;
        gWorldWallBodies[i]->position = at[i];
        // A moved body needs its matrices, shape cache and bounds renewed, since nothing else here
        // refreshes them after the position is written.
        RigidBody::UpdateMatrices(gWorldWallBodies[i]);
        RigidBody::UpdateShapeCache(gWorldWallBodies[i]);
        RigidBody::UpdateBounds(gWorldWallBodies[i]);
    }
}

void DestroyPhysicsWorld() {
    // Clear reaches into each registered body to free its shape cache, so it must run before the
    // walls and the mesh body are deleted.
    if (gPhysicsWorld) gPhysicsWorld->Clear();
    for (int i = 0; i < 4; ++i) {
        if (gWorldWallBodies[i]) {
            RigidBody::FreeShapeCache(gWorldWallBodies[i]);
            gWorldWallBodies[i]->DeleteThis(true);
        }
        // The plane goes after the wall whose shapes pointer refers to it.
        if (gWorldWallPlanes[i]) gWorldWallPlanes[i]->DeleteThis(true);
        gWorldWallBodies[i] = nullptr;
        gWorldWallPlanes[i] = nullptr;
    }
    delete gPhysicsWorld;
    gPhysicsWorld = nullptr;
    if (gStaticWorldBody) {
        RigidBody::FreeShapeCache(gStaticWorldBody);
        gStaticWorldBody->DeleteThis(true);
    }
    gStaticWorldBody = nullptr;
    if (gWorldTriMesh) gWorldTriMesh->DeleteThis(true);
    gWorldTriMesh = nullptr;
}

void DrawDebugBodies() {}
void ClearDebugBodies() {}

DebugSphereMesh gDebugSphereMesh;

namespace {
// The vertex of the debug sphere's ring (1 below the top pole) at corner k, around and around.
int32_t SphereCorner(int32_t ring, int32_t k) { return 1 + (ring - 1) * kDebugSphereSegments + k % kDebugSphereSegments; }

void PutTriangle(uint16_t*& out, int32_t a, int32_t b, int32_t c) {
    *out++ = static_cast<uint16_t>(a);
    *out++ = static_cast<uint16_t>(b);
    *out++ = static_cast<uint16_t>(c);
}
}  // namespace

void BuildDebugSphere() {
    // Frees the earlier arrays, so that building twice does not leak them.
    FreeDebugSphere();
    constexpr int32_t rings = kDebugSphereRings, segments = kDebugSphereSegments;
    // Both poles, and a ring of corners at each latitude between them.
    constexpr int32_t vertexCount = 2 + (rings - 1) * segments;
    // Each cap has one triangle per segment and each band between rings two: 4 rings of 6 segments
    // give 20 vertices and 12 + 24 = 36 triangles.
    constexpr int32_t triangleCount = 2 * segments + 2 * segments * (rings - 2);
    DebugSphereMesh& m = gDebugSphereMesh;
    m.vertices = new (std::nothrow) Vec3[vertexCount];
    m.indices = new (std::nothrow) uint16_t[triangleCount * 3];
    // If just one of the two arrays was obtained, it is released too and the mesh stays empty.
    if (!m.vertices || !m.indices) {
        FreeDebugSphere();
        return;
    }
    constexpr double pi = 3.14159265358979323846;
    m.vertices[0] = Vec3{0.0f, 1.0f, 0.0f};
    m.vertices[vertexCount - 1] = Vec3{0.0f, -1.0f, 0.0f};
    for (int32_t r = 1; r < rings; ++r) {
        const double theta = pi * r / rings;
        for (int32_t k = 0; k < segments; ++k) {
            const double phi = 2.0 * pi * k / segments;
            m.vertices[SphereCorner(r, k)] =
                Vec3{static_cast<float>(std::sin(theta) * std::cos(phi)), static_cast<float>(std::cos(theta)),
                     static_cast<float>(std::sin(theta) * std::sin(phi))};
        }
    }
    // Triangles wound counter-clockwise seen from outside: the caps, then two per quad of the bands.
    uint16_t* out = m.indices;
    // SphereCorner wraps k, so the last segment's k + 1 is the ring's first corner and the surface
    // closes.
    for (int32_t k = 0; k < segments; ++k) {
        PutTriangle(out, 0, SphereCorner(1, k + 1), SphereCorner(1, k));
        PutTriangle(out, vertexCount - 1, SphereCorner(rings - 1, k), SphereCorner(rings - 1, k + 1));
    }
    for (int32_t r = 1; r + 1 < rings; ++r)
        for (int32_t k = 0; k < segments; ++k) {
            PutTriangle(out, SphereCorner(r, k), SphereCorner(r, k + 1), SphereCorner(r + 1, k));
            PutTriangle(out, SphereCorner(r, k + 1), SphereCorner(r + 1, k + 1), SphereCorner(r + 1, k));
        }
    // The counts are set last, when both arrays are filled.
    m.vertexCount = vertexCount;
    m.triangleCount = triangleCount;
}

void FreeDebugSphere() {
    delete[] gDebugSphereMesh.vertices;
    delete[] gDebugSphereMesh.indices;
    gDebugSphereMesh = DebugSphereMesh{};
}

// ---- registry ---------------------------------------------------------------------------------------

void PhysicsWorld::Clear() {
    // The hint is taken from the contact count before that is zeroed, so the next contact array
    // can start near the size last needed.
    contactCapacityHint = contactCount + kContactHintExtra;
    delete[] contacts;
    contacts = nullptr;
    contactCount = contactCapacity = 0;
    // Shape caches are freed through the registry, so this has to precede its deletion. The bodies
    // themselves are left to their owners.
    for (int32_t i = usedHead; i >= 0; i = registry[i].next)
        if (registry[i].body) RigidBody::FreeShapeCache(registry[i].body);
    delete[] registry;
    registry = nullptr;
    // Just the list nodes are deleted; the joints, and the blasts below, belong to whoever added
    // them.
    while (jointFirst) {
        JointNode* n = jointFirst->next;
        delete jointFirst;
        jointFirst = n;
    }
    jointLast = nullptr;
    while (blastFirst) {
        BlastNode* n = blastFirst->next;
        delete blastFirst;
        blastFirst = n;
    }
    blastLast = nullptr;
    bodyCount = capacity = 0;
    usedHead = freeHead = deferredFreeHead = -1;
    delete[] islandMembers;
    delete[] islands;
    islandMembers = nullptr;
    islands = nullptr;
    islandCount = 0;
    delete[] activeList;
    delete[] pendingBlock;
    delete[] mainBlock;
    delete[] pairs;
    activeList = nullptr;
    // The x and z pointers of both sets are dropped with their blocks, as they do not own memory
    // of their own.
    pendingBlock = mainBlock = pendingX = pendingZ = mainX = mainZ = nullptr;
    pairs = nullptr;
    std::memset(pairHash, 0xFF, sizeof pairHash);
    usedPairHead = freePairHead = -1;
    mainCount = removedCount = pendingCapacity = pendingCount = 0;
    pairCapacity = pairCount = 0;
}

// Allocates all the larger arrays before touching the old ones, so a failure returns false and
// leaves the registry as it was.
bool PhysicsWorld::GrowRegistry() {
    const int32_t newCapacity = GrowCapacity(capacity, kRegistryFirstCapacity);
    RegistryEntry* r = NewArray<RegistryEntry>(newCapacity);
    // Twice the capacity, because a sleeping body touched by an awake one is listed in its old
    // island and in the new one until AssignIslands runs.
    int32_t* members = NewArray<int32_t>(2 * newCapacity);
    Island* isl = NewArray<Island>(newCapacity);
    // Two endpoints per body on each of two axes: the first half of the block is x, the second z.
    Endpoint* block = NewArray<Endpoint>(4 * newCapacity);
    int32_t* active = NewArray<int32_t>(newCapacity);
    if (!r || !members || !isl || !block || !active) {
        delete[] r;
        delete[] members;
        delete[] isl;
        delete[] block;
        delete[] active;
        return false;
    }
    if (capacity > 0) {
        std::memcpy(r, registry, sizeof(RegistryEntry) * static_cast<size_t>(capacity));
        std::memcpy(members, islandMembers, sizeof(int32_t) * 2 * static_cast<size_t>(capacity));
        std::memcpy(isl, islands, sizeof(Island) * static_cast<size_t>(capacity));
        // Both axes keep their positions; only the z half moves to its new place in the block.
        const size_t n = static_cast<size_t>(mainCount > 0 ? mainCount : pendingCount);
        // While mainCount is 0, the endpoints added so far already lie in the main arrays and are
        // counted by pendingCount.
        std::memcpy(block, mainX, sizeof(Endpoint) * n);
        std::memcpy(block + 2 * newCapacity, mainZ, sizeof(Endpoint) * n);
    }
    // The new slots are chained in rising order and the last one ends the list.
    for (int32_t i = capacity; i < newCapacity; ++i) {
        r[i] = RegistryEntry{nullptr, i + 1 < newCapacity ? i + 1 : -1, -1, -1, -1, 0, 0, 0, 0};
    }
    // The free list is empty whenever the registry grows, so the new entries form all of it.
    freeHead = capacity;
    delete[] registry;
    delete[] islandMembers;
    delete[] islands;
    delete[] mainBlock;
    delete[] activeList;
    registry = r;
    islandMembers = members;
    islands = isl;
    mainBlock = block;
    mainX = block;
    mainZ = block + 2 * newCapacity;
    activeList = active;
    capacity = newCapacity;
    return true;
}

// Returns null when memory runs out, before the body or the used list has been changed. The body
// is not copied and must outlive its registration.
RigidBody* PhysicsWorld::AddBody(RigidBody* body) {
    FlushRemovedEndpoints();
    if (freeHead < 0 && !GrowRegistry()) return nullptr;
    if (mainCount > 0 && pendingCapacity < pendingCount + 2 && !GrowPending()) return nullptr;
    const int32_t i = freeHead;
    RegistryEntry& e = registry[i];
    freeHead = e.next;
    // Linking behind slot i - 1 keeps the used list in rising order. That slot must be in use, so
    // the free list has to hand out its lowest slot first.
    if (i > 0) {
        e.next = registry[i - 1].next;
        registry[i - 1].next = i;
    } else {
        e.next = usedHead;
        usedHead = i;
    }
    e.body = body;
    e.island = -1;
    e.lowerChain = e.higherChain = -1;
    body->registryIndex = i;
    body->sleepState = kAwake;
    ++bodyCount;
    const int32_t p = pendingCount;
    // Until mainCount is set, endpoints go straight into the main arrays with their positions as
    // ranks: p = 4 gives 4 and 5. Later ones wait in the pending arrays with negated positions: p
    // = 4 gives -4 and -5.
    if (mainCount == 0) {
        mainX[p] = mainZ[p] = Endpoint{i, 0};
        mainX[p + 1] = mainZ[p + 1] = Endpoint{i | kEndpointMaxBit, 0};
        e.xMinRank = e.zMinRank = p;
        e.xMaxRank = e.zMaxRank = p + 1;
    } else {
        pendingX[p] = pendingZ[p] = Endpoint{i, 0};
        pendingX[p + 1] = pendingZ[p + 1] = Endpoint{i | kEndpointMaxBit, 0};
        e.xMinRank = e.zMinRank = -p;
        e.xMaxRank = e.zMaxRank = -(p + 1);
    }
    pendingCount += 2;
    return body;
}

void RemoveFromPhysicsWorld(RigidBody* body) {
    // A null body, one not registered or a world that does not exist makes this a no-op, so owners
    // need not check first.
    if (gPhysicsWorld && body && body->registryIndex >= 0) gPhysicsWorld->RemoveBody(body);
}

void PhysicsWorld::RemoveBody(RigidBody* body) {
    // The list is linked one way, so the walk also finds the predecessor needed for unlinking. A
    // body that is not listed changes nothing.
    int32_t prev = -1, i = usedHead;
    while (i >= 0 && registry[i].body != body) {
        prev = i;
        i = registry[i].next;
    }
    if (i < 0) return;
    // Noted so that DispatchContacts skips the body's remaining pairs, whose pointers may soon be
    // dangling.
    if (dispatching) removedWhileDispatching.push_back(body);
    RegistryEntry& e = registry[i];
    RigidBody::FreeShapeCache(body);
    body->registryIndex = -1;
    e.body = nullptr;
    if (prev < 0)
        usedHead = e.next;
    else
        registry[prev].next = e.next;
    // The member is closed over within the island's own range, which keeps the order and leaves
    // the other islands' positions valid. An island emptied this way is dropped by AssignIslands.
    if (e.island >= 0) {
        Island& isl = islands[e.island];
        int32_t k = 0;
        while (k < isl.count && islandMembers[isl.first + k] != i) ++k;
        if (k < isl.count) {
            for (; k + 1 < isl.count; ++k) islandMembers[isl.first + k] = islandMembers[isl.first + k + 1];
            --isl.count;
        }
        e.island = -1;
    }
    // The slot goes to a deferred list rather than the free one, in rising order: freeing 5 with 2
    // and 7 listed gives 2, 5, 7. By now e.next has served to unlink the body and may be reused.
    if (deferredFreeHead < 0 || i < deferredFreeHead) {
        e.next = deferredFreeHead;
        deferredFreeHead = i;
    } else {
        int32_t d = deferredFreeHead;
        while (registry[d].next >= 0 && registry[d].next < i) d = registry[d].next;
        e.next = registry[d].next;
        registry[d].next = i;
    }
    --bodyCount;
    RemoveEndpoints(i, e);
}

// The blast is returned even if no node could be allocated; it is then not queued and pending is
// left alone. It must stay alive until its time runs out or the world is cleared.
BlastForce* PhysicsWorld::AddBlast(BlastForce* blast) {
    BlastNode* n = new (std::nothrow) BlastNode{blast, blastLast, nullptr};
    if (!n) return blast;
    if (blastLast)
        blastLast->next = n;
    else
        blastFirst = n;
    blastLast = n;
    blast->pending = 1;
    return blast;
}

// False means no node could be allocated. The same joint added twice gets two nodes, and
// RemoveJoint takes out one per call.
bool PhysicsWorld::AddJoint(BodyJoint* joint) {
    JointNode* n = new (std::nothrow) JointNode{joint, jointLast, nullptr};
    if (!n) return false;
    if (jointLast)
        jointLast->next = n;
    else
        jointFirst = n;
    jointLast = n;
    return true;
}

// Moves the caller's pointer on to the following node, so a loop can unlink and carry on without
// reading the deleted one.
JointNode* PhysicsWorld::UnlinkJointNode(PhysicsWorld* w, JointNode** node) {
    JointNode* n = *node;
    JointNode* after = n->next;
    if (n->previous)
        n->previous->next = after;
    else
        w->jointFirst = after;
    if (after)
        after->previous = n->previous;
    else
        w->jointLast = n->previous;
    delete n;
    *node = after;
    return after;
}

void PhysicsWorld::RemoveJoint(BodyJoint* joint) {
    for (JointNode* n = jointFirst; n; n = n->next) {
        if (n->joint == joint) {
            // The return matters: n is now the following node or null, and the loop's own advance
            // would skip it or dereference null.
            UnlinkJointNode(this, &n);
            return;
        }
    }
}

// ---- contacts and islands -------------------------------------------------------------------------------

void PhysicsWorld::ResetContacts() {
    // Without an array the earlier hint is kept, so repeated resets do not shrink it.
    if (contactCapacity > 0) {
        contactCapacityHint = contactCount + kContactHintExtra;
        delete[] contacts;
        contacts = nullptr;
        contactCount = contactCapacity = 0;
    }
    for (int32_t i = usedHead; i >= 0; i = registry[i].next) {
        RigidBody* b = registry[i].body;
        // Sleeping bodies keep their wheel contacts from before they fell asleep. Probe hits are
        // cleared just for fully awake bodies, so a resting one keeps them too.
        if (b->sleepState < kAsleep) {
            for (int32_t w = 0; w < b->wheelCount; ++w) {
                b->wheels[w].groundContact = 0;
                b->wheels[w].bottomedOut = 0;
                b->wheels[w].contactIndex = -1;
            }
            if (b->sleepState == kAwake)
                for (int32_t p = 0; p < b->probeCount; ++p) b->probes[p].hit = 0;
        }
        // The chain heads index the contact array and would be stale once it is gone.
        registry[i].lowerChain = registry[i].higherChain = -1;
        b->blastSum = 0.0f;
        b->contactPairCounter = 0;
        b->noResponseTouched = 0;
    }
    AssignIslands();
}

void PhysicsWorld::AssignIslands() {
    // Clears the old assignment first, so members of dropped islands end up with -1 and can seed
    // new ones.
    for (int32_t i = usedHead; i >= 0; i = registry[i].next) registry[i].island = -1;
    int32_t s = 0, kept = 0;
    for (int32_t n = 0; n < islandCount; ++n) {
        const Island isl = islands[n];
        if (isl.state != kIslandAsleep || isl.count <= 0) continue;
        // Sleeping islands are packed to the front. With 3 asleep, 2 awake and 4 asleep, the last
        // four move from position 5 to 3 and their island number from 2 to 1. The ranges may
        // overlap, hence memmove.
        if (isl.first != s)
            std::memmove(islandMembers + s, islandMembers + isl.first, sizeof(int32_t) * static_cast<size_t>(isl.count));
        for (int32_t k = 0; k < isl.count; ++k) registry[islandMembers[s + k]].island = kept;
        islands[kept] = Island{s, isl.count, kIslandAsleep};
        s += isl.count;
        ++kept;
    }
    islandCount = kept;
}

void SortIndexArray(int32_t* a, int32_t n) {
    HeapSortByKey(a, n, [](int32_t v) { return v; });
}

void PhysicsWorld::BuildIslands() {
    if (bodyCount == 0) return;
    // The first k islands are the sleeping ones kept by AssignIslands; new islands and their
    // members are appended behind them.
    const int32_t k = islandCount;
    int32_t s = k > 0 ? islands[k - 1].first + islands[k - 1].count : 0;
    for (int32_t i = usedHead; i >= 0; i = registry[i].next) {
        // Just dynamic bodies without an island start one; members of sleeping islands are reached
        // through contacts alone.
        if (registry[i].island >= 0 || registry[i].body->motionType != kMotionDynamic) continue;
        const int32_t n = islandCount++;
        int32_t count = 1;
        islandMembers[s] = i;
        registry[i].island = n;
        // The member array doubles as the search queue: partners are appended while the loop runs,
        // until no member brings in another.
        for (int32_t m = 0; m < count; ++m) {
            const int32_t member = islandMembers[s + m];
            auto visit = [&](int32_t partner) {
                // Below k means no island yet or a sleeping one. Taking a sleeper over changes its
                // island number, which is how UpdateIslandSleep notices that its old island was
                // disturbed.
                if (registry[partner].island < k) {
                    islandMembers[s + count++] = partner;
                    registry[partner].island = n;
                }
            };
            // A contact hangs in one chain at its lower slot and in another at its higher slot, so
            // both are followed to reach all partners.
            for (int32_t c = registry[member].lowerChain; c >= 0; c = contacts[c].nextLower)
                visit(contacts[c].higherIndex);
            for (int32_t c = registry[member].higherChain; c >= 0; c = contacts[c].nextHigher)
                visit(contacts[c].lowerIndex);
        }
        // Sorting waits until the search has ended, since it would disturb the queue.
        SortIndexArray(islandMembers + s, count);
        islands[n] = Island{s, count, kIslandAwake};
        s += count;
    }
}

// Merges each run of contacts between the same two bodies into one report. Contacts of a pair must
// be adjacent, or the pair is reported more than once.
void PhysicsWorld::DispatchContacts() {
    if (!contactCallback) return;
    removedWhileDispatching.clear();
    dispatching = true;
    int32_t i = 0;
    while (i < contactCount) {
        RigidBody* a = contacts[i].bodyA;
        RigidBody* b = contacts[i].bodyB;
        int32_t end = i + 1;
        while (end < contactCount && contacts[end].bodyA == a && contacts[end].bodyB == b) ++end;
        // A handler may take a body out of the world (and its owner may free it): its later pairs are
        // not reported, and its memory is not touched again.
        if (RemovedWhileDispatching(a) || RemovedWhileDispatching(b)) {
            i = end;
            continue;
        }
        Vec3 point{0, 0, 0}, normal{0, 0, 0}, impulse{0, 0, 0}, before{0, 0, 0}, after{0, 0, 0};
        int32_t n = 0;
        for (int32_t c = i; c < end; ++c) {
            const Contact& k = contacts[c];
            // Wheel contacts are left out of the sums, and a pair with nothing else gets no
            // report.
            if (k.wheelContact) continue;
            point += k.point;
            normal += k.normal;
            impulse += k.accumulatedImpulse;
            before += k.relativeVelocity;
            // Read from the bodies' present velocities, hence after the solver, while
            // k.relativeVelocity was stored with the contact. Both are b relative to a.
            after += BodyPointVelocity(b, k.point) - BodyPointVelocity(a, k.point);
            ++n;
        }
        if (n > 0) {
            const float inv = 1.0f / static_cast<float>(n);
            float len = Length(normal);
            // Opposing normals can cancel out; dividing by 1 then passes on a nearly zero normal
            // instead of infinities.
            if (len < 1e-8f) len = 1.0f;
            // Point and velocities are averaged over the n contacts, but the impulse stays a sum,
            // the whole push between the pair. The report lives on the stack, so a handler must
            // copy what it wants to keep.
            ContactReport r{a, b, point * inv, impulse, (before - after) * inv, normal * (1.0f / len),
                            -(before * inv)};
            contactCallback(&r);
        }
        i = end;
    }
    dispatching = false;
    removedWhileDispatching.clear();
}

bool PhysicsWorld::RemovedWhileDispatching(const RigidBody* body) const {
    if (!body) return false;
    for (const RigidBody* r : removedWhileDispatching)
        if (r == body) return true;
    return false;
}

// ---- the update ----------------------------------------------------------------------------------------

void PhysicsWorld::ApplyForces() {
    for (int32_t i = usedHead; i >= 0; i = registry[i].next) {
        RigidBody* b = registry[i].body;
        if (b->sleepState >= kAsleep) continue;
        // Force is assigned, not added, so anything put there earlier is lost; ApplyBlasts must
        // therefore come afterwards.
        b->force = gravity * b->mass;
        // A wheeled body touching nothing gets extra gravity, which fades out in a fast fall: full
        // down to -10 vertical speed, none from -14. At -12 f is 0.5, so a boost of 1.635 gives a
        // factor of 1.3175.
        if (b->wheelCount > 0 && b->contactPairCounter == 0) {
            float f = b->linearVelocity.y * 0.25f + 3.5f;
            f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
            b->force *= 1.0f + (gravityBoost - 1.0f) * f;
        }
        b->torque = {0, 0, 0};
    }
}

void PhysicsWorld::ApplyBlasts() {
    BlastNode* node = blastFirst;
    while (node) {
        BlastForce* blast = node->blast;
        // Scenery is kicked once, on the blast's first update, even if the blast is too short to
        // push a body.
        if (blast->pending) {
            KickObjectsInBlast(blast->position, blast->radius);
            blast->pending = 0;
        }
        // Time is taken off before pushing: 0.05 s left with steps of 0.02 pushes twice, and the
        // third update removes the blast.
        blast->secondsLeft -= dt;
        if (blast->secondsLeft <= 0.0f) {
            BlastNode* after = node->next;
            if (node->previous)
                node->previous->next = after;
            else
                blastFirst = after;
            if (after)
                after->previous = node->previous;
            else
                blastLast = node->previous;
            delete node;
            node = after;
            continue;
        }
        for (int32_t i = usedHead; i >= 0; i = registry[i].next) {
            RigidBody* b = registry[i].body;
            if (!b->enabled || b->motionType != kMotionDynamic || !b->shapes) continue;
            const Vec3 d = b->position - blast->position;
            if (LengthSq(d) > kBlastReachSq) continue;
            b->sleepState = kAwake;
            const float r = b->shapes->GetRadius(b->scale) * 0.5f;
            // The exposed size grows more slowly than the mass: mass 8 gives 3 and mass 1000 about
            // 75, so per unit of mass the light body is pushed five times harder.
            const float a = static_cast<float>(0.75 * std::pow(static_cast<double>(b->mass), 0.6666));
            const Vec3 axes[4] = {Mat3Row(b->rotation, 0), Mat3Row(b->rotation, 1), Mat3Row(b->rotation, 2),
                                  Mat3Column(b->rotation, 0)};
            // Samples eight points at half the radius, k and k + 4 being opposite each other, and
            // the centre as the ninth. Pushes of unequal size on them make the body spin.
            for (int k = 0; k < 9; ++k) {
                Vec3 o{0, 0, 0};
                if (k < 8) o = axes[k & 3] * ((k & 4) ? -r : r);
                const Vec3 q = b->position + o - blast->position;
                const float qq = LengthSq(q);
                // Points on the far side of the blast from the body's centre are skipped. A blast
                // right at the centre therefore pushes nothing, and the division by ql stays away
                // from zero.
                if (Dot(q, d) < 0.001f || qq <= 1e-8f) continue;
                const float ql = std::sqrt(qq);
                float l = ql;
                // Distance is measured in blast radii, or plainly if the radius is almost zero.
                // Within one radius the force is full; at two radii it is a quarter.
                if (std::fabs(static_cast<double>(blast->radius)) > 0.001) l = l / blast->radius;
                if (l < 1.0f) l = 1.0f;
                const float f = blast->strength * a / (l * l);
                const Vec3 push = q * (f / ql);
                b->force += push;
                // The arm comes second in the product, matching the opposite sense in which
                // angular velocity is counted.
                b->torque += Cross(push, o - b->worldCentreOfMassOffset);
                b->blastSum += f;
            }
        }
        node = node->next;
    }
}

void PhysicsWorld::UpdateIslandSleep() {
    // Runs before ApplyForces, which passes over the bodies put to sleep here.
    for (int32_t n = 0; n < islandCount; ++n) {
        Island& isl = islands[n];
        if (isl.state == kIslandAsleep) {
            bool woken = false;
            // A member whose island number is no longer n was taken over by BuildIslands. The
            // whole island then wakes, and its emptied entry is dropped later.
            for (int32_t k = 0; k < isl.count && !woken; ++k) woken = registry[islandMembers[isl.first + k]].island != n;
            if (woken) {
                for (int32_t k = 0; k < isl.count; ++k) registry[islandMembers[isl.first + k]].body->sleepState = kAwake;
                isl.count = 0;
            }
            continue;
        }
        float minTimer = kIslandTimerStart;
        bool allResting = true;
        for (int32_t k = 0; k < isl.count; ++k) {
            const RigidBody* b = registry[islandMembers[isl.first + k]].body;
            if (b->islandTimer < minTimer) minTimer = b->islandTimer;
            if (b->sleepState != kResting) allResting = false;
        }
        if (allResting) {
            // The island shares the timer of its least rested member: 0.3 and 0.5 with a step of
            // 0.02 both become 0.32. Its bodies thus fall asleep together.
            const float t = dt + minTimer;
            for (int32_t k = 0; k < isl.count; ++k) {
                RigidBody* b = registry[islandMembers[isl.first + k]].body;
                if (t < kIslandSleepTime) {
                    b->islandTimer = t;
                } else {
                    // Velocities are zeroed so that no leftover motion returns when the island
                    // wakes.
                    b->linearVelocity = b->angularVelocity = {0, 0, 0};
                    b->restTimer = 0.0f;
                    b->islandTimer = 0.0f;
                    b->sleepState = kAsleep;
                }
            }
            if (t >= kIslandSleepTime) isl.state = kIslandAsleep;
        } else {
            // One member that is not resting restarts the wait for all.
            for (int32_t k = 0; k < isl.count; ++k) registry[islandMembers[isl.first + k]].body->islandTimer = 0.0f;
        }
    }
}

void PhysicsWorld::Update(float seconds) {
    // A long frame is cut to the largest step, so the simulation slows down instead of taking one
    // big jump.
    dt = seconds < kMaxPhysicsStep ? seconds : kMaxPhysicsStep;
    inverseDt = dt > 0.0f ? 1.0f / dt : 0.0f;
    for (int32_t i = usedHead; i >= 0; i = registry[i].next) {
        RigidBody* b = registry[i].body;
        // A dynamic body exactly at the origin on all three axes is disabled, so such a position
        // cannot be used for a live one.
        if (b->motionType == kMotionDynamic && b->position.x == 0.0f && b->position.y == 0.0f &&
            b->position.z == 0.0f)
            b->enabled = 0;
        RigidBody::Integrate(b, 0.0f);
    }
    WriteEndpointKeys();
    const uint64_t t0 = Platform::QueryCounter();
    Step();
    const uint64_t t1 = Platform::QueryCounter();
    UpdateIslandSleep();
    // Rebuilds the forces after contacts are known, because the extra gravity depends on
    // contactPairCounter.
    ApplyForces();
    ApplyBlasts();
    // Two frames within one millisecond make a step of no time: the bodies' contacts are found and
    // kept as ever, but nothing moves, and the solver, whose impulses turn into forces over the step,
    // is not asked to stop anything in no time at all.
    if (!(dt > 0.0f)) {
        AssignIslands();
        return;
    }
    Solve(dt);
    // Handlers need the solved impulses and velocities, and contact points that still match
    // positions not yet integrated. They may remove bodies, so the loop below reads the used list
    // afresh.
    DispatchContacts();
    // The wheels are refreshed with no time first; the integration of an enabled dynamic body refreshes
    // them in full again, so there only the spin and suspension part of that first refresh is left.
    for (int32_t i = usedHead; i >= 0; i = registry[i].next) {
        RigidBody* b = registry[i].body;
        const bool refreshedAgain = b->enabled && b->motionType == kMotionDynamic;
        for (int32_t w = 0; w < b->wheelCount; ++w) {
            if (refreshedAgain) RigidBody::SettleWheel(&b->wheels[w], b, 0.0f);
            else RigidBody::UpdateWheel(&b->wheels[w], b, 0.0f);
        }
        RigidBody::Integrate(b, dt);
    }
    // Forgets the awake islands, so the next step builds them anew from its own contacts.
    AssignIslands();
    const uint64_t t2 = Platform::QueryCounter();
    const double freq = static_cast<double>(Platform::QueryCounterFrequency());
    // Milliseconds from the low 32 bits of the counter; the unsigned difference stays right across
    // one wrap.
    stepTime = static_cast<float>(static_cast<double>(static_cast<uint32_t>(t1) - static_cast<uint32_t>(t0)) * 1000.0 / freq);
    // Covers all the work since Step, including sleep, forces, reports and integration. A step of
    // no time leaves both figures unchanged.
    solveTime = static_cast<float>(static_cast<double>(static_cast<uint32_t>(t2) - static_cast<uint32_t>(t1)) * 1000.0 / freq);
}
