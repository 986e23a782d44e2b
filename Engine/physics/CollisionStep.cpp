// The collision pass of every update: broadphase, the narrow phase of every overlapping pair by its
// shape types, wheel rays, the world triangles near each body, and the islands.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "physics/KickObjects.h"
#include "physics/PhysicsWorld.h"
#include "physics/contacts/ContactHandlers.h"
#include "physics/TerrainMesh.h"

namespace {

// Turns overlapping body pairs into contacts in the world's contact array. Step walks the
// broadphase pairs; where the lower body's shape is a triangle mesh, it first fills the mesh with
// ground near the partner, because the wheel and shape tests that follow read those triangles. The
// ball tests here report through AddContact, which puts a dynamic body first and threads contacts
// between two dynamic bodies into chains held by the registry. Contacts are appended, so Step can
// tell from contactCount whether a pair touched, and can cut its contacts off again.
// GatherTriangles keeps triangle lists per block of ground cells between calls.
constexpr float kFileToEngine = 0.1f;
// Bounds both the array of points already added and the triangle loop, so triangles after the 24th
// contact are not looked at.
constexpr int32_t kBallMeshMaxContacts = 24;
// The y of a unit normal tilted by about 28 degrees. A triangle leaning further is marked steep if
// its surface type asks for it.
constexpr float kSteepNormalY = 0.88f;

// One side is enough: a body with noResponse set whose mask holds the other's group frees the pair
// of any response. AddContact and Step must agree on this, since Step drops such a pair's contacts
// and a chain link to one of them would be left pointing at a dropped entry.
inline bool NoResponseBetween(const RigidBody* a, const RigidBody* b) {
    return (a->noResponse && (a->noResponseMask & b->group)) || (b->noResponse && (b->noResponseMask & a->group));
}

// Exchanges the two top hex digits, one per body, and leaves the low 24 bits alone: 0x62000000
// becomes 0x26000000. AddContact needs it when the bodies change places.
inline uint32_t SwapKinds(uint32_t code) {
    return (code & 0x00FFFFFFu) | ((code & 0x0F000000u) << 4) | ((code & 0xF0000000u) >> 4);
}

// Inserts contact c into a chain ordered by partner index; false when the partner is already there.
bool InsertIntoChain(Contact* contacts, int32_t& head, int32_t c, bool lowerChain) {
    // One contact can sit in two chains at once, the lower body's through nextLower and the higher
    // body's through nextHigher. Each chain is ordered by the index of the body at the other end.
    auto partner = [&](int32_t k) { return lowerChain ? contacts[k].higherIndex : contacts[k].lowerIndex; };
    // Returns a reference, so an assignment through link rewrites the chain in place.
    auto link = [&](int32_t k) -> int32_t& { return lowerChain ? contacts[k].nextLower : contacts[k].nextHigher; };
    const int32_t me = partner(c);
    int32_t prev = -1, k = head;
    while (k >= 0 && partner(k) < me) {
        prev = k;
        k = link(k);
    }
    // A partner appears once in a chain, through the first contact of the pair. Later contacts of
    // that pair stay in the array with this link still at -1.
    if (k >= 0 && partner(k) == me) return false;
    // With partners 3 and 7 in the chain and 5 to insert, the walk stops with prev at 3 and k at
    // 7, giving 3, 5, 7. Without a prev the contact becomes the new head.
    link(c) = k;
    if (prev < 0)
        head = c;
    else
        link(prev) = c;
    return true;
}

}  // namespace

Vec3 MeshTriangleVertex(const MeshTriangle& t, int32_t corner) {
    Vec3 v;
    // Copies bytes because the vertices lie kTerrainVertexSize apart in a raw byte buffer, with
    // the position first. The result is in file units; collision code multiplies it by
    // kFileToEngine.
    std::memcpy(&v, t.vertices + static_cast<size_t>(t.indices[corner]) * kTerrainVertexSize, sizeof v);
    return v;
}

// ---- contacts -------------------------------------------------------------------------------------------

bool PhysicsWorld::AddContact(uint32_t code, RigidBody* a, RigidBody* b, Vec3 point, Vec3 normal, float depth) {
    // Growth adds half the old capacity and a fixed extra, so it also works from a capacity of 0,
    // and it goes at least to contactCapacityHint.
    if (contactCount >= contactCapacity) {
        int32_t newCapacity = contactCapacity + contactCapacity / 2 + kContactCapacityExtra;
        if (newCapacity < contactCapacityHint) newCapacity = contactCapacityHint;
        Contact* c = new (std::nothrow) Contact[static_cast<size_t>(newCapacity)];
        if (!c) {
            // When no memory is left, the contacts gathered so far in the step are given up too
            // and the world goes on with an empty array. A later call may try to allocate again.
            delete[] contacts;
            contacts = nullptr;
            contactCount = contactCapacity = 0;
            // Nothing may point into the dropped array any more.
            for (int32_t i = usedHead; i >= 0; i = registry[i].next) {
                registry[i].lowerChain = registry[i].higherChain = -1;
                RigidBody* body = registry[i].body;
                for (int32_t w = 0; w < body->wheelCount; ++w) body->wheels[w].contactIndex = -1;
            }
            return false;
        }
        // Chains and wheels refer to contacts by index and not by address, so they stay valid when
        // the array moves.
        if (contactCount > 0) std::memcpy(c, contacts, sizeof(Contact) * static_cast<size_t>(contactCount));
        delete[] contacts;
        contacts = c;
        contactCapacity = newCapacity;
    }
    // Negative depth means overlap. The stored value stays within -1 and 0, so an overlap of 2.5
    // is kept as -1 and a positive gap as 0.
    if (depth < -1.0f) depth = -1.0f;
    if (depth > 0.0f) depth = 0.0f;
    // A proxy stands in for the world, so its contact is stored like one with the ground, with no
    // body on that side. This must come before the choice of bodyA below, which would otherwise
    // see the proxy.
    if (a && a->worldProxy) a = nullptr;
    if (b && b->worldProxy) b = nullptr;
    const int32_t index = contactCount;
    Contact& k = contacts[index];
    k.nextLower = k.nextHigher = k.lowerIndex = k.higherIndex = -1;
    k.point = point;
    k.depth = depth;
    // bodyA has to be the dynamic one, because bodyB may be null. PairPasses lets no pair through
    // without a dynamic body, so when a is not dynamic, b is, and the other branch swaps the
    // sides.
    if (a && a->motionType == kMotionDynamic) {
        k.normal = normal;
        k.bodyA = a;
        k.bodyB = b;
        k.feature = code;
        // Contacts with the world or with a body that is not dynamic stay out of the chains. A
        // negative registryIndex marks a body without a registry entry, whose chain head could not
        // be reached.
        if (b && b->motionType == kMotionDynamic && !NoResponseBetween(a, b) && a->registryIndex >= 0 &&
            b->registryIndex >= 0) {
            const bool aLower = a->registryIndex < b->registryIndex;
            k.lowerIndex = aLower ? a->registryIndex : b->registryIndex;
            k.higherIndex = aLower ? b->registryIndex : a->registryIndex;
            InsertIntoChain(contacts, registry[k.lowerIndex].lowerChain, index, true);
            InsertIntoChain(contacts, registry[k.higherIndex].higherChain, index, false);
        }
    } else {
        // The normal points from bodyA towards bodyB, so it turns round with the bodies, and so do
        // the kinds in the feature code.
        k.normal = -normal;
        k.bodyA = b;
        k.bodyB = a;
        k.feature = SwapKinds(code);
    }
    ++contactCount;
    return true;
}

// ---- ball tests -----------------------------------------------------------------------------------------

bool CollideBallBall(PhysicsWorld* w, const ShapeCacheEntry& a, const ShapeCacheEntry& b) {
    const Vec3 d = b.worldPosition - a.worldPosition;
    const float ra = a.radiusOrScale, rb = b.radiusOrScale;
    // The margin makes a contact start shortly before the surfaces meet. It is part of the
    // reported depth as well.
    const float r = ra + rb + kContactMargin;
    if (LengthSq(d) > r * r) return false;
    const float dist = Length(d);
    // Concentric balls have no direction between them; the guard keeps the normal finite.
    const Vec3 n = d * (1.0f / (dist < 1e-8f ? 1.0f : dist));
    // Places the point between the two surfaces in the ratio of the radii. With radii 1 and 3 and
    // centres 3.8 apart, f is 0.95, so the point lies 0.95 from a's centre, between b's surface at
    // 0.8 and a's at 1.
    const float f = dist / (ra + rb);
    return w->AddContact(0x22000000u, a.body, b.body, a.worldPosition + n * (ra * f), n, dist - r);
}

bool CollideBallPlane(PhysicsWorld* w, const ShapeCacheEntry& ball, const ShapeCacheEntry& plane) {
    // The plane's normal is the second row of its rotation. The plane has no edges, and a ball
    // wholly behind it still touches, with the depth limited later by AddContact.
    const Vec3 n = Mat3Row(plane.worldRotation, 1);
    const float r = ball.radiusOrScale;
    const float d = Dot(n, ball.worldPosition - plane.worldPosition);
    if (d > r + kContactMargin) return false;
    // Puts the point halfway between the ball's deepest point and the plane: with radius 1 and
    // distance 0.8, s is 0.9. The plane's body is passed as null, so the contact counts as one
    // with the world.
    const float s = (d - r) * 0.5f + r;
    return w->AddContact(0x12000000u, ball.body, nullptr, ball.worldPosition - n * s, -n, d - r - kContactMargin);
}

bool CollideBallTriMesh(PhysicsWorld* w, const ShapeCacheEntry& meshEntry, const ShapeCacheEntry& ball) {
    // The triangles are those GatherTriangles last stored in the mesh, so it must have run for
    // this ball's body just before. Their corners are already in world space and engine units.
    const TriMesh* mesh = static_cast<const TriMesh*>(meshEntry.shape);
    const Vec3 c = ball.worldPosition;
    const float R = ball.radiusOrScale + kContactMargin;
    Vec3 added[kBallMeshMaxContacts];
    int32_t count = 0;
    for (int32_t t = 0; t < mesh->triangleCount && count < kBallMeshMaxContacts; ++t) {
        const MeshTriangle& tri = mesh->triangles[t];
        const Vec3* v = mesh->corners[t];
        const Vec3 n = tri.normal;
        const float d = Dot(n, c - v[0]);
        // Triangles are one-sided here: a centre on or behind the face gives no contact, however
        // close it is.
        if (d <= 0.0f || d > R) continue;
        // Starts from the face contact at the foot of the centre on the plane. The edge loop
        // replaces it when that foot lies outside the triangle.
        Vec3 point = c - n * d;
        Vec3 u = n;
        float depth = R - d;
        for (int e = 0; e < 3; ++e) {
            const Vec3 s = v[e], edge = v[(e + 1) % 3] - s;
            // The cross product points out of the triangle across this edge, so a positive value
            // puts the foot outside it. The first such edge settles the triangle and ends the
            // loop.
            if (Dot(point - s, Cross(edge, n)) <= 0.0f) continue;
            const float t2 = Dot(point - s, edge), ee = LengthSq(edge);
            // Clamps the foot to the edge. For an edge of length 2, ee is 4, and t2 of 1 gives a
            // point a quarter of the way along; below 0 or above 4 the nearer corner is taken.
            const Vec3 cand = t2 < 0.0f ? s : (t2 > ee ? v[(e + 1) % 3] : s + edge * (t2 / ee));
            const Vec3 to = c - cand;
            if (LengthSq(to) > R * R) {
                depth = -1.0f;  // marks a skipped triangle
                break;
            }
            const float len = Length(to);
            point = cand;
            u = to * (1.0f / (len < 1e-8f ? 1.0f : len));
            depth = R - len;
            break;
        }
        if (depth < 0.0f) continue;
        bool seen = false;
        // Neighbouring triangles that share an edge or corner yield the same point. Points closer
        // than 0.01 count as one, which would otherwise be pushed apart several times over.
        for (int32_t k = 0; k < count && !seen; ++k) seen = LengthSq(added[k] - point) < 0.0001f;
        if (seen) continue;
        // On a triangle flagged steep the normal is straight down whatever its slope, so the ball
        // is pushed straight up. Both forms point from the ball towards the ground, as AddContact
        // expects.
        const Vec3 normal = (tri.flags & 1) ? Vec3{0, -1, 0} : -u;
        w->AddContact(0x62000000u, ball.body, nullptr, point, normal, -depth);
        added[count++] = point;
    }
    return count > 0;
}

// ---- world triangles near a body ----------------------------------------------------------------------

namespace {

// The material range (quad chunk) of a triangle: the last one found first, then a binary search.
int32_t FindRange(int32_t triangle, int32_t& last) {
    auto inside = [triangle](int32_t r) {
        // Widened to 64 bits so the subtraction cannot overflow.
        const int64_t offset = static_cast<int64_t>(triangle) - gQuadChunks[r].firstTriangle;
        return offset >= 0 && offset < gQuadChunks[r].triangleCount;
    };
    if (last >= 0 && last < gNumQuadChunks && inside(last)) return last;
    int32_t lo = 0, hi = gNumQuadChunks - 1;
    // Relies on the chunks being sorted by firstTriangle without overlap. With chunks covering 0
    // to 9 and 20 to 24, triangle 12 passes the first, falls before the second and ends with -1.
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (triangle < gQuadChunks[mid].firstTriangle)
            hi = mid - 1;
        else if (inside(mid))
            return last = mid;
        else
            lo = mid + 1;
    }
    return -1;
}

}  // namespace

// How far beyond the gathering square a triangle may end and still be tested in full (metres).
constexpr float kGatherSlack = 0.25f;

namespace {

// Hashes the four cell bounds and takes the slot from the upper half, where the multiplications
// mix the bits best. Two blocks may share a slot; GatherTriangles compares the stored block, so a
// clash costs a rebuild and never yields another block's triangles.
uint32_t BlockSlot(const CollisionCellBlock& k) {
    uint32_t h = static_cast<uint32_t>(k.c0) * 0x9E3779B1u;
    h = (h ^ static_cast<uint32_t>(k.r0)) * 0x85EBCA77u;
    h = (h ^ static_cast<uint32_t>(k.c1)) * 0xC2B2AE3Du;
    h = (h ^ static_cast<uint32_t>(k.r1)) * 0x27D4EB2Fu;
    return (h >> 16) % static_cast<uint32_t>(TriMesh::kBlockListSlots);
}

}  // namespace

void TriMesh::BlockList::Clear() {
    // Clearing the vectors keeps their memory, so refilling the slot seldom allocates.
    count = 0;
    triangles.clear();
    groups.clear();
    x0.clear();
    x1.clear();
    z0.clear();
    z1.clear();
}

void TriMesh::BlockList::Add(int32_t triangle, const GroundExtent& extent) {
    // Entry i of every array belongs to the same triangle. The extents are split into separate
    // arrays so that four of one kind can be loaded at once.
    triangles.push_back(triangle);
    groups.push_back(extent.group);
    x0.push_back(extent.x0);
    x1.push_back(extent.x1);
    z0.push_back(extent.z0);
    z1.push_back(extent.z1);
    ++count;
}

// Call once after the last Add. It pads the extents to a multiple of four with inside-out ranges
// that no square can meet, so the last vector load stays within the arrays. Five triangles give
// eight extents, while count stays 5.
void TriMesh::BlockList::Close() {
    const float inf = std::numeric_limits<float>::infinity();
    while (x0.size() % 4 != 0) {
        x0.push_back(inf);
        x1.push_back(-inf);
        z0.push_back(inf);
        z1.push_back(-inf);
    }
}

void TriMesh::GatherTriangles(RigidBody* body, float r) {
    const Vec3 c = body->position + RowMap(body->rotation, body->shapes->chainCentre * body->scale);
    // Reset before the early return below, so a body away from the cells does not meet the
    // triangles or proxies gathered for the body before it.
    triangleCount = 0;
    proxyCount = 0;
    int32_t lastRange = -1;
    float water = kWaterLevelNone;
    const MeshKey key{gCollisionMeshGeneration, gCollisionTable,     gCollisionTableSize, gTerrainIndices,
                      gNumTerrainTriangles,     gScenarioGridWidth,  gScenarioGridHeight, gTerrainCellOf};
    // The lists hold triangle numbers and copied extents, so a change of any table or size in the
    // key makes them worthless and both caches start afresh. Group -1 marks an extent not yet
    // worked out.
    if (blockLists.empty() || !(key == meshKey)) {
        groundExtents.assign(static_cast<size_t>(gNumTerrainTriangles > 0 ? gNumTerrainTriangles : 0),
                             GroundExtent{0, 0, 0, 0, -1});
        blockLists.assign(static_cast<size_t>(kBlockListSlots), BlockList{});
        meshKey = key;
    }
    CollisionCellBlock block;
    // The cell search works in file units, ten to one engine unit: a radius of 2.5 is passed as
    // 25.
    if (!FindCollisionCellBlock(c.x * 10.0f, c.z * 10.0f, r * 10.0f, block)) return;
    BlockList& list = blockLists[BlockSlot(block)];
    // Filling depends on the block alone, not on the body or the exact radius, so another body
    // over the same cells reuses the list.
    if (list.block != block) {
        list.block = block;
        list.Clear();
        if (gNumTerrainTriangles > 0 && gatherStamps.size() < static_cast<size_t>(gNumTerrainTriangles))
            gatherStamps.resize(static_cast<size_t>(gNumTerrainTriangles), 0u);
        if (++gatherStamp == 0) {  // wrapped: older stamps could match again
            std::fill(gatherStamps.begin(), gatherStamps.end(), 0u);
            gatherStamp = 1;
        }
        uint32_t* const stamps = gatherStamps.data();
        GroundExtent* const extents = groundExtents.data();
        const uint32_t stamp = gatherStamp;
        WalkCollisionCellBlock(block, [&](const TerrainCellRef& sc, int32_t tri) {
            // Whether a triangle is kept does not depend on the cell it is listed in: the first listing
            // decides.
            if (stamps[tri] == stamp) return false;
            stamps[tri] = stamp;
            const int32_t group = sc.vertexGroup;
            // The corners' least and greatest x and z minus the centre's are the least and greatest of
            // the corners relative to the centre (rounding keeps the order), so the kept extents decide
            // as the corners would. A corner that is not a number makes the triangle one that is never
            // kept.
            GroundExtent& extent = extents[tri];
            // Extents outlive the block list, so a triangle that is also listed in a neighbouring
            // block is measured once per vertex group.
            if (extent.group != group) {
                if (group >= kTerrainVertexGroups || !gTerrainVertexData[group]) return false;
                const uint16_t* idx = gTerrainIndices + static_cast<size_t>(tri) * 3;
                const int32_t vertexCount = gTerrainVertexCount[group];
                if (idx[0] >= vertexCount || idx[1] >= vertexCount || idx[2] >= vertexCount) return false;
                const MeshTriangle probe{idx, gTerrainVertexData[group], {0, 0, 0}, 0, 0};
                Vec3 k[3];
                for (int e = 0; e < 3; ++e) k[e] = MeshTriangleVertex(probe, e) * kFileToEngine;
                bool numbers = true;
                for (int e = 0; e < 3; ++e) numbers = numbers && !std::isnan(k[e].x) && !std::isnan(k[e].z);
                const float inf = std::numeric_limits<float>::infinity();
                extent = numbers ? GroundExtent{std::min(std::min(k[0].x, k[1].x), k[2].x),
                                                std::max(std::max(k[0].x, k[1].x), k[2].x),
                                                std::min(std::min(k[0].z, k[1].z), k[2].z),
                                                std::max(std::max(k[0].z, k[1].z), k[2].z), group}
                                 : GroundExtent{inf, -inf, inf, -inf, group};
            }
            list.Add(tri, extent);
            return false;
        });
        list.Close();
    }
    const float reach = r + kGatherSlack;
    // Tests one listed triangle in full; false once the gathering is full.
    const auto consider = [&](int32_t i) {
        const int32_t tri = list.triangles[static_cast<size_t>(i)];
        const int32_t group = list.groups[static_cast<size_t>(i)];
        // The list can be older than the vertex data now loaded, so the checks made while filling
        // it are repeated before the vertices are read.
        if (group >= kTerrainVertexGroups || !gTerrainVertexData[group]) return true;
        const uint8_t* vertexData = gTerrainVertexData[group];
        const int32_t vertexCount = gTerrainVertexCount[group];
        const uint16_t* idx = gTerrainIndices + static_cast<size_t>(tri) * 3;
        if (idx[0] >= vertexCount || idx[1] >= vertexCount || idx[2] >= vertexCount) return true;
        MeshTriangle candidate{idx, vertexData, {0, 0, 0}, 0, 0};
        candidate.normal = gTerrainNormals[tri];
        const Vec3 n = candidate.normal;
        Vec3 corner[3], v[3];
        for (int e = 0; e < 3; ++e) {
            corner[e] = MeshTriangleVertex(candidate, e) * kFileToEngine;
            v[e] = corner[e] - c;
        }
        // The corners are relative to the centre, which makes d the signed distance to the plane
        // and n * d the foot. Unlike the ball test, both sides of the triangle are kept.
        const float d = Dot(n, v[0]);
        if (std::fabs(d) > r) return true;
        const Vec3 p = n * d;
        bool keep = true;
        for (int e = 0; e < 3; ++e) {
            const Vec3 s = v[e], edge = v[(e + 1) % 3] - s;
            // The small threshold counts a foot lying practically on an edge as inside.
            if (Dot(p - s, Cross(edge, n)) <= 0.00001f) continue;
            const float t = Dot(p - s, edge), ee = LengthSq(edge);
            const Vec3 q = t < 0.0f ? s : (t > ee ? v[(e + 1) % 3] : s + edge * (t / ee));
            keep = LengthSq(q) <= r * r;
            break;
        }
        if (!keep) return true;
        const int32_t range = FindRange(tri, lastRange);
        if (range < 0) return true;
        const QuadChunk& chunk = gQuadChunks[range];
        if (chunk.material < 0 || chunk.material >= gNumTerrainMaterials) return true;
        const TerrainMaterial& m = gTerrainMaterials[chunk.material];
        const int32_t slot = m.textures[0];
        const int32_t surface = (slot >= 0 && slot < 256) ? gSurfaceOfMaterial[slot] : -1;
        // A texture slot or surface outside its table leaves st null; such a triangle collides,
        // with no surface flags.
        const SurfaceType* st =
            (surface >= 0 && surface < gNumSurfaceTypes) ? &gSurfaceTypes[surface] : nullptr;
        const int32_t noCollision = st ? st->noCollision : 0;
        if (noCollision == 0) {
            // Packs the triangle's place within its chunk below the chunk number: triangle 1005 in
            // chunk 3, which starts at 1000, gives 5 | 3 << 16 = 196613.
            candidate.feature = (tri - chunk.firstTriangle) | (range << 16);  // FindRange bounds the offset
            const int32_t flags = st ? st->flags : 0;
            // Bit 0 is the steep mark that CollideBallTriMesh reads; bit 1 tells track surfaces
            // from the rest.
            candidate.flags = ((flags & kSurfaceFlagSteep) && n.y < kSteepNormalY ? 1 : 0) |
                              ((flags & kSurfaceFlagTrack) ? 2 : 0);
            for (int e = 0; e < 3; ++e) corners[triangleCount][e] = corner[e];
            bounds[triangleCount] = GroundBounds{std::min(std::min(corner[0].x, corner[1].x), corner[2].x),
                                                 std::max(std::max(corner[0].x, corner[1].x), corner[2].x),
                                                 std::min(std::min(corner[0].z, corner[1].z), corner[2].z),
                                                 std::max(std::max(corner[0].z, corner[1].z), corner[2].z)};
            // The corners and bounds above were written at the same index, so the count may rise
            // only now.
            triangles[triangleCount++] = candidate;
            if (triangleCount == kTriMeshMaxTriangles) return false;
        } else if ((m.value & kMaterialWaterMask) == kMaterialWater) {
            // Water does not collide, but its highest triangle near the body sets the level handed
            // to the body's owner at the end.
            const float y = MeshTriangleVertex(candidate, 0).y;
            if (y > water) water = y;
        }
        return true;
    };
    // Most triangles of the cells lie beside the sphere: the kept ones (the foot of the centre inside the
    // triangle, or a point of its edges within r) reach into the square of half-width r about the centre,
    // so a triangle whose extent misses that square by more than the rounding slack is left.
    const float* const x0 = list.x0.data();
    const float* const x1 = list.x1.data();
    const float* const z0 = list.z0.data();
    const float* const z1 = list.z1.data();
#if defined(__SSE2__)
    const __m128 cx = _mm_set1_ps(c.x), cz = _mm_set1_ps(c.z);
    const __m128 above = _mm_set1_ps(reach), below = _mm_set1_ps(-reach);
    bool full = false;
    for (int32_t i = 0; i < list.count && !full; i += 4) {
        const __m128 beside =
            _mm_or_ps(_mm_or_ps(_mm_cmpgt_ps(_mm_sub_ps(_mm_loadu_ps(x0 + i), cx), above),
                                _mm_cmplt_ps(_mm_sub_ps(_mm_loadu_ps(x1 + i), cx), below)),
                      _mm_or_ps(_mm_cmpgt_ps(_mm_sub_ps(_mm_loadu_ps(z0 + i), cz), above),
                                _mm_cmplt_ps(_mm_sub_ps(_mm_loadu_ps(z1 + i), cz), below)));
        const int32_t left = list.count - i;
        // Inverts the mask to the triangles that may touch and cuts off lanes past the end: with 6
        // triangles and i at 4, two are left and the mask is 3.
        uint32_t near = ~static_cast<uint32_t>(_mm_movemask_ps(beside)) & (left >= 4 ? 15u : (1u << left) - 1u);
        // Takes the set bits from the lowest up, which is the order of the scalar loop, so both
        // keep the same triangles when the mesh fills up.
        for (; near && !full; near &= near - 1) full = !consider(i + std::countr_zero(near));
    }
#else
    for (int32_t i = 0; i < list.count; ++i) {
        if (x0[i] - c.x > reach || x1[i] - c.x < -reach || z0[i] - c.z > reach || z1[i] - c.z < -reach) continue;
        if (!consider(i)) break;
    }
#endif
    if (water > kWaterLevelNone) RaiseOwnerWaterLevel(body, water);
}

// ---- the step ------------------------------------------------------------------------------------------------

namespace {

void WheelTest(PhysicsWorld* w, RigidBody* wheeled, const ShapeCacheEntry& e, bool withProxies) {
    switch (e.shape->type) {
        case kShapePlane:
            CollideWheelsPlane(w, wheeled, e);
            break;
        case kShapeBall:
            CollideWheelsBall(w, wheeled, e);
            break;
        case kShapeConvex:
            CollideWheelsConvex(w, wheeled, e);
            break;
        case kShapeTriMesh: {
            CollideWheelsTriMesh(w, wheeled, e);
            // Proxies are entered with withProxies false, so the recursion ends after one level.
            if (!withProxies) break;
            TriMesh* mesh = static_cast<TriMesh*>(e.shape);
            for (int32_t p = 0; p < mesh->proxyCount; ++p) {
                RigidBody* proxy = mesh->proxies[p];
                for (int32_t s = 0; s < proxy->shapeCacheCount; ++s) WheelTest(w, wheeled, proxy->shapeCache[s], false);
            }
            break;
        }
        default:
            break;
    }
}

// The shape-pair table: a is an entry of the lower body (or a proxy in its place), b of the higher.
void ShapePair(PhysicsWorld* w, const ShapeCacheEntry& a, const ShapeCacheEntry& b) {
    // Arguments are swapped to suit the fixed order of each test, which is harmless because
    // AddContact sorts out the sides itself. Pairs without a branch, such as plane with mesh, make
    // no contact.
    const int32_t ta = a.shape->type, tb = b.shape->type;
    switch (ta) {
        case kShapeBall:
            if (tb == kShapeBall) CollideBallBall(w, a, b);
            else if (tb == kShapePlane) CollideBallPlane(w, a, b);
            else if (tb == kShapeConvex) CollideConvexBall(w, b, a);
            else if (tb == kShapeTriMesh) CollideBallTriMesh(w, b, a);
            break;
        case kShapePlane:
            if (tb == kShapeBall) CollideBallPlane(w, b, a);
            else if (tb == kShapeConvex) CollideConvexPlane(w, b, a);
            break;
        case kShapeConvex:
            if (tb == kShapeBall) CollideConvexBall(w, a, b);
            else if (tb == kShapePlane) CollideConvexPlane(w, a, b);
            else if (tb == kShapeConvex) CollideConvexConvex(w, b, a);
            else if (tb == kShapeTriMesh) CollideConvexTriMesh(w, a, b);
            break;
        case kShapeTriMesh:
            if (tb == kShapeBall) CollideBallTriMesh(w, a, b);
            else if (tb == kShapeConvex) CollideConvexTriMesh(w, b, a);
            break;
        default:
            break;
    }
}

bool PairPasses(const RigidBody* a, const RigidBody* b) {
    if (!a->enabled || !b->enabled || !a->shapes || !b->shapes) return false;
    // An id of 0 means none, so two bodies that both have 0 still collide.
    if (a->collisionSkipId != 0 && a->collisionSkipId == b->collisionSkipId) return false;
    if (a->motionType != kMotionDynamic && b->motionType != kMotionDynamic) return false;
    // Sleeping bodies are skipped against static or sleeping ones. A kinematic body still gets
    // through, which is what lets Step wake a sleeper it pushes.
    if (a->motionType == kMotionStatic && b->sleepState >= kAsleep) return false;
    if (b->motionType == kMotionStatic && a->sleepState >= kAsleep) return false;
    if (a->sleepState >= kAsleep && b->sleepState >= kAsleep) return false;
    if (!(a->group & b->mask) || !(b->group & a->mask)) return false;
    return a->boundsMin.y < b->boundsMax.y && b->boundsMin.y < a->boundsMax.y;
}

float ChainRadius(const RigidBody* b) {
    const CollBase* head = b->shapes;
    // A single shape gives its own radius, a chain uses the outer radius stored in its head.
    // Wheeled bodies get one unit more, so that ground beyond the shapes is gathered for the
    // wheels too.
    const float r = head->next ? head->outerRadius * b->scale : head->GetRadius(b->scale);
    return b->wheelCount > 0 ? r + 1.0f : r;
}

}  // namespace

void PhysicsWorld::Step() {
    RunBroadphase();
    ResetContacts();
    for (int32_t s = usedPairHead; s >= 0; s = pairs[s].listLink) {
        RigidBody* A = registry[pairs[s].lower].body;
        RigidBody* B = registry[pairs[s].higher].body;
        if (!A || !B || !PairPasses(A, B)) continue;
        const int32_t before = contactCount;
        // Such pairs cast no wheel rays: a wheel remembers its contact by index, and dropping the
        // pair's contacts below would leave that index stale.
        const bool wheelsAllowed = !NoResponseBetween(A, B);
        for (int32_t ai = 0; ai < A->shapeCacheCount; ++ai) {
            const ShapeCacheEntry& a = A->shapeCache[ai];
            const bool aMesh = a.shape->type == kShapeTriMesh;
            TriMesh* mesh = aMesh ? static_cast<TriMesh*>(a.shape) : nullptr;
            if (aMesh) {
                const float r = ChainRadius(B);
                // The mesh holds the ground near one body at a time, so it is refilled for every
                // pair, before the kick objects, wheels and shapes make use of it.
                mesh->GatherTriangles(B, r);
                KickObjectsTouchedBy(mesh, B, r);
            }
            if ((B->wheelCount > 0 || (B->probeCount > 0 && aMesh)) && A->wheelRayTarget && wheelsAllowed)
                WheelTest(this, B, a, true);
            for (int32_t bi = 0; bi < B->shapeCacheCount; ++bi) {
                const ShapeCacheEntry& b = B->shapeCache[bi];
                // Limited to the first shape of A, so A's wheels meet each shape of B once. With 3
                // and 2 shapes that is 2 tests, not 6.
                if (ai == 0 && (A->wheelCount > 0 || (A->probeCount > 0 && b.shape->type == kShapeTriMesh)) &&
                    B->wheelRayTarget && wheelsAllowed)
                    WheelTest(this, A, b, false);
                ShapePair(this, a, b);
                if (aMesh) {
                    for (int32_t p = 0; p < mesh->proxyCount; ++p) {
                        RigidBody* proxy = mesh->proxies[p];
                        for (int32_t ps = 0; ps < proxy->shapeCacheCount; ++ps) ShapePair(this, proxy->shapeCache[ps], b);
                    }
                }
            }
        }
        // The count can also be lower than before, as a failed growth in AddContact sets it to 0.
        if (contactCount != before) {
            // Counts touching partners, not contacts: four contacts with one body add 1. Pairs
            // whose contacts are dropped below are counted as well.
            ++A->contactPairCounter;
            ++B->contactPairCounter;
            // A body its owner moves wakes a sleeping body it touches: out of its sleeping island, the
            // island wakes with it.
            for (const auto& [mover, other] : {std::pair{A, B}, std::pair{B, A}})
                if (mover->motionType == kMotionKinematic && LengthSq(mover->linearVelocity) > 0.0f &&
                    other->motionType == kMotionDynamic && other->sleepState >= kAsleep && other->registryIndex >= 0) {
                    other->sleepState = kAwake;
                    registry[other->registryIndex].island = -1;
                }
            const bool aIgnores = A->noResponse && (A->noResponseMask & B->group);
            const bool bIgnores = B->noResponse && (B->noResponseMask & A->group);
            if (aIgnores || bIgnores) {
                // Links into the body chains are never made for such pairs, so dropping is enough.
                if (contactCount > before) contactCount = before;
                if (A->noResponse) A->noResponseTouched = 1;
                if (B->noResponse) B->noResponseTouched = 1;
            }
        }
    }
    // Has to follow the whole loop, since the chains and the wake-ups above are complete only
    // then.
    BuildIslands();
}
