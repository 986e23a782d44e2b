/*
 * Gives a scenario's object types their models and collision hulls, bakes small placed objects
 * into one shared buffer, computes world bounds and manages the pool of dynamic objects.
 * LoadObjectModels comes first, as the collision list, the merging and the dynamic-object decoder
 * depend on the model indices or names it stores. The hulls then feed GetPlacedObjectBounds, which
 * the Update functions share. Dynamic objects sit in one array and are linked by index, either in
 * the free chain or in the list of a grid cell. FreeObjectModels and ClearDynamicObjects take this
 * down again.
 */
#include "world/scenario/ScenarioObjects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <strings.h>

#include "core/FileLayer.h"
#include "core/Log.h"
#include "physics/CollShapes.h"
#include "physics/CollisionModel.h"
#include "physics/PhysicsWorld.h"
#include "physics/RigidBody.h"
#include "world/ModelCollision.h"
#include "render/Renderer.h"
#include "render/Texture.h"
#include "world/ModelStore.h"
#include "world/RaceTrack.h"
#include "render/SceneServices.h"
#include "world/SceneryObjects.h"
#include "world/scenario/LoadedScenario.h"
#include "world/scenario/NamedObject.h"
#include "world/scenario/QuadFile.h"
#include "world/scenario/ScenarioBytes.h"
#include "world/scenario/ShadowMap.h"
#include "world/scenario/Trees.h"
#include "world/scenario/TrxObjects.h"

// Refer to entries by index and not by pointer across calls: GrowDynamicObjects replaces the whole
// array.
DynamicObject* gDynamicObjects = nullptr;
int32_t gNumDynamicObjects = 0;
int32_t gDynamicObjectCapacity = 0;
// Head of the chain of unused entries, linked through their next field; -1 when no entry is free.
int32_t gFreeDynamicObject = -1;
Gfx::IndexBuffer* gMergedObjectIndices = nullptr;
Gfx::VertexBuffer* gMergedObjectVertices = nullptr;
int32_t gMergedObjectVertexCount = 0;
int32_t gMergedObjectTriangleCount = 0;
// Receives a model index from LoadObjectModels, not a position in gObjectTypes, and is -1 when
// there is no such model.
int32_t gStartZoneType = -1;
Convex* gUnitBoxShape = nullptr;

namespace {

constexpr float kFileToEngine = 0.1f;
constexpr float kPlaneReach = 1e8f;
constexpr float kTriMeshReach = 1e6f;
constexpr float kAxisTolerance = 0.0001f;
constexpr float kTrxForTreeScale = 0.5f;
constexpr float kTrxForBareTreeScale = 1.5f;
constexpr float kMergedNormalTilt = 0.33f;
constexpr size_t kMaxColliListBytes = 1 << 20;
constexpr size_t kMaxDynFileBytes = 64 << 20;
constexpr int32_t kMaxDynObjects = 1 << 22;

// The name an object type's files are found by: trees and ".trx" objects drop their first two characters.
const char* FileNameOfType(const char* name, int16_t kind) {
    if (kind != kObjectKindTree && kind != kObjectKindTrx) return name;
    // A name shorter than the two-character prefix yields an empty string instead of a pointer
    // beyond its terminator.
    return std::strlen(name) >= 2 ? name + 2 : "";
}

// Prefers the full name from the separate name table while that exists. The type's own name field
// is the fallback, and for trees and ".trx" objects LoadObjectModels stores it without the prefix.
const char* TypeFileName(int32_t i) {
    return gObjectTypeNames ? gObjectTypeNames[i] : gObjectTypes[i].name;
}

// Grows the box by the extents of one shape of a chain.
void AddShapeExtents(const CollBase& shape, const Mat3& r, Vec3& lo, Vec3& hi) {
    Mat3 w;
    Mat3Multiply(r, shape.rotation, w);  // w = shape rotation, then the placement's (row form)
    // The shape's centre is turned by the placement alone, while its extents also take the shape's
    // own rotation. The box stays unscaled and relative to the object's origin;
    // GetPlacedObjectBounds adds scale and position.
    const Vec3 c = Mat3TransposeMulVec(r, shape.position);
    Vec3 upper{0, 0, 0}, lower{0, 0, 0};
    switch (shape.type) {
        case kShapeBall: {
            const float rad = static_cast<const Ball&>(shape).radius;
            upper = {rad, rad, rad};
            lower = {-rad, -rad, -rad};
            break;
        }
        case kShapePlane: {
            upper = {kPlaneReach, kPlaneReach, kPlaneReach};
            lower = {-kPlaneReach, -kPlaneReach, -kPlaneReach};
            // The plane's normal is its local second axis. A plane is bounded only when that
            // normal lies along a world axis: with normal (0, 1, 0) at height 5, the upper y
            // becomes 5 and the lower side reaches down about 1e8. A tilted plane stays unbounded
            // on each side.
            const Vec3 n = Mat3Row(w, 1);
            struct Side {
                Vec3 axis;
                float* bound;
            };
            const Side sides[6] = {{{-1, 0, 0}, &lower.x}, {{1, 0, 0}, &upper.x}, {{0, 0, -1}, &lower.z},
                                   {{0, 0, 1}, &upper.z},  {{0, -1, 0}, &lower.y}, {{0, 1, 0}, &upper.y}};
            for (const Side& s : sides)
                if (LengthSq(n - s.axis) < kAxisTolerance * kAxisTolerance) {
                    *s.bound = 0.0f;
                    break;
                }
            break;
        }
        case kShapeConvex:
            GetBoxHalfExtents(w, upper, lower, static_cast<const Convex&>(shape));
            break;
        // The mesh's triangles are not examined; a fixed reach of a million units to each side
        // stands in for its extents.
        case kShapeTriMesh:
            upper = {kTriMeshReach, kTriMeshReach, kTriMeshReach};
            lower = {-kTriMeshReach, -kTriMeshReach, -kTriMeshReach};
            break;
        // Other shape types keep zero extents and so widen the box just enough to hold their
        // centre.
        default:
            break;
    }
    const Vec3 a = c + lower, b = c + upper;
    lo = {std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z)};
    hi = {std::max(hi.x, b.x), std::max(hi.y, b.y), std::max(hi.z, b.z)};
}

void QuatToMat(const float q[4], Mat3& out) { Mat3FromQuat(Quat{q[0], q[1], q[2], q[3]}, out); }

}  // namespace

// Gives the extents of a hull around its own centre after rotation by w. For a box these are
// symmetric, with each world axis summing the absolute shares of the three half extents: (2, 1, 1)
// turned 45 degrees about y gives about (2.12, 1, 2.12). For a vertex hull, upper and lower are
// independent and need not mirror each other.
void GetBoxHalfExtents(const Mat3& w, Vec3& upper, Vec3& lower, const Convex& hull) {
    if (hull.box) {
        const Vec3 h = hull.halfExtents;
        // Row form: world component i of a local vector v is sum over k of v_k * w(k, i).
        const Vec3 e{std::fabs(w(0, 0) * h.x) + std::fabs(w(1, 0) * h.y) + std::fabs(w(2, 0) * h.z),
                     std::fabs(w(0, 1) * h.x) + std::fabs(w(1, 1) * h.y) + std::fabs(w(2, 1) * h.z),
                     std::fabs(w(0, 2) * h.x) + std::fabs(w(1, 2) * h.y) + std::fabs(w(2, 2) * h.z)};
        upper = e;
        lower = -e;
        return;
    }
    // Starts inside out so that the first vertex replaces both limits.
    upper = {-1e30f, -1e30f, -1e30f};
    lower = {1e30f, 1e30f, 1e30f};
    // The clamp keeps a bad vertex count from reading outside the fixed array.
    const int32_t n = std::clamp(hull.vertexCount, 0, kConvexMaxVertices);
    for (int32_t i = 0; i < n; ++i) {
        const Vec3 v = Mat3TransposeMulVec(w, hull.vertices[i]);
        upper = {std::max(upper.x, v.x), std::max(upper.y, v.y), std::max(upper.z, v.z)};
        lower = {std::min(lower.x, v.x), std::min(lower.y, v.y), std::min(lower.z, v.z)};
    }
    // Without vertices the inverted start values would remain and wreck the caller's box, so the
    // extents become zero.
    if (n == 0) upper = lower = {0, 0, 0};
}

// Optional hook that fills in a box for a kickable type without a hull and returns false when it
// has none. While it is null, such types get point bounds.
bool (*gKickableObjectBox)(int32_t model, int32_t kickMode, Convex& box) = nullptr;

// A model index has meaning only together with the kind, since trees, ".trx" objects and ordinary
// models have separate tables. The returned shape still belongs to its hull slot, so callers must
// not delete it; null means no model, no hull or an index beyond the table.
CollBase* ObjectTypeShape(const ObjectType& type) {
    const int32_t m = type.model;
    if (m < 0) return nullptr;
    if (type.kind == kObjectKindTree) return m < kMaxTrees ? gTreeHulls[m] : nullptr;
    if (type.kind == kObjectKindTrx) return m < kMaxTrx ? gTrxHulls[m] : nullptr;
    return m < kMaxModels ? gModelHulls[m] : nullptr;
}

// Unites the extents of the shape chain around the origin, then scales and moves the result. With
// lo.x = -1, hi.x = 2, scale 1.5 and p.x = 10, the box runs from 8.5 to 13. The position must
// already be in engine units, and a negative scale would swap minimum and maximum.
void GetPlacedObjectBounds(const ObjectType& type, const Vec3& p, const float q[4], float s, Vec3& outMin,
                           Vec3& outMax) {
    Mat3 r;
    QuatToMat(q, r);
    // Both corners start at zero, so a box built from shapes contains the object's origin even
    // when its hull lies off to one side.
    Vec3 lo{0, 0, 0}, hi{0, 0, 0};
    const CollBase* shape = ObjectTypeShape(type);
    if (shape) {
        for (const CollBase* c = shape; c; c = c->next) AddShapeExtents(*c, r, lo, hi);
    } else if (type.kickMode >= 0 && type.kind != kObjectKindTree && type.kind != kObjectKindTrx && gKickableObjectBox) {
        // A kickable object without its own hull collides as the box the kicking's probe gives it.
        Convex box;
        if (!gKickableObjectBox(type.model, type.kickMode, box)) {
            outMin = outMax = p;
            return;
        }
        AddShapeExtents(box, r, lo, hi);
    } else {
        outMin = outMax = p;
        return;
    }
    outMin = p + lo * s;
    outMax = p + hi * s;
}

// The position stays in file units and only the stored box is in engine units. Call it again after
// changing the type, position, rotation, scale or hull, since nothing here tracks such changes.
void UpdatePlacedObjectBounds(ObjectPlacement& o) {
    const Vec3 p = o.position * kFileToEngine;
    if (o.type < 0 || o.type >= gNumObjectTypes || !gObjectTypes) {
        o.boundsMin = o.boundsMax = p;
        return;
    }
    GetPlacedObjectBounds(gObjectTypes[o.type], p, o.rotation, o.scale, o.boundsMin, o.boundsMax);
}

void UpdateTrackObjectBounds(TrackObject& o) {
    const Vec3 p = o.position * kFileToEngine;
    if (o.typeIndex < 0 || o.typeIndex >= gNumObjectTypes || !gObjectTypes) {
        o.boundsMin = o.boundsMax = p;
        return;
    }
    GetPlacedObjectBounds(gObjectTypes[o.typeIndex], p, o.rotation, o.scale, o.boundsMin, o.boundsMax);
}

// MoveObjectInGrid updates the cell and the position but not the box, so a moved object needs this
// call as well.
void UpdateDynamicObjectBounds(DynamicObject& o) {
    const Vec3 p = o.position * kFileToEngine;
    if (o.typeIndex < 0 || o.typeIndex >= gNumObjectTypes || !gObjectTypes) {
        o.boundsMin = o.boundsMax = p;
        return;
    }
    GetPlacedObjectBounds(gObjectTypes[o.typeIndex], p, o.rotation, o.scale, o.boundsMin, o.boundsMax);
}

// ---- object models ----------------------------------------------------------------------------

void LoadObjectModels(const char* folder) {
    // Node baking is switched off for the scenery models and restored after the loop. An early
    // return added in between would leave it off for later loads.
    const uint8_t bake = gBakeModelNodes;
    gBakeModelNodes = 0;
    char textures[260];
    std::snprintf(textures, sizeof textures, "%s\\Objects\\Textures", folder);
    for (int32_t i = 0; i < gNumObjectTypes; ++i) {
        ObjectType& t = gObjectTypes[i];
        t.model = -1;
        const char* fullName = TypeFileName(i);
        // Read before the tree branch may change the kind to ".trx". Both kinds drop the same
        // prefix, so the name stored at the end of the loop comes out the same either way.
        const char* name = FileNameOfType(fullName, t.kind);
        char path[260];
        if (t.kind == kObjectKindTree) {
            std::snprintf(path, sizeof path, "%s\\Objects\\%s.tree", folder, name);
            const int32_t tree = LoadTree(path, textures);
            if (tree >= 0) {
                t.model = static_cast<int16_t>(tree);
                const TreeRecord* rec = gTrees[tree];
                t.size = rec->boundingRadius;
                std::snprintf(path, sizeof path, "%s\\Objects\\%s.trx", folder, name);
                // A ".trx" of the same name takes the tree's place. The tree is still loaded
                // first, because its radius and trunk decide the replacement's scale; if the tree
                // fails to load, the replacement is not tried.
                const int32_t trx = GameFileReadable(path) ? LoadTrx(path, textures) : -1;
                if (trx >= 0) {
                    TrxRecord* x = gTrxObjects[trx];
                    // Fits the replacement to the tree's size. A tree radius of 6 and a ".trx"
                    // radius of 3 give 6 / 3 * 0.5 = 1.0, or 1.5 when the tree has no trunk
                    // triangles, and the type's size becomes 3 or 4.5. A zero radius skips the
                    // division and starts from 1.
                    float scale = x->radius > 0.0f ? rec->boundingRadius / x->radius * kTrxForTreeScale : 1.0f;
                    if (rec->trunk[0].triangleCount == 0) scale *= kTrxForBareTreeScale;
                    x->scale = scale;
                    t.kind = kObjectKindTrx;
                    t.model = static_cast<int16_t>(trx);
                    // The tree record is needed until the scale is known, so it is freed only now;
                    // rec must not be used after this.
                    FreeTree(tree);
                    t.size = scale * x->radius;
                }
            }
        } else if (t.kind == kObjectKindTrx) {
            std::snprintf(path, sizeof path, "%s\\Objects\\%s.trx", folder, name);
            const int32_t trx = LoadTrx(path, textures);
            if (trx >= 0) {
                t.model = static_cast<int16_t>(trx);
                t.size = gTrxObjects[trx]->radius;
            }
        } else {
            gMirrorMaterialIndex = -1;
            std::snprintf(path, sizeof path, "%s\\Objects\\%s.mox", folder, fullName);
            const int32_t model = GameFileReadable(path) ? LoadMox(path, textures, false, nullptr) : -1;
            if (model >= 0) {
                gModels[model]->objectValue = GetObjValue(path);
                ComputeModelVolumes(gModels[model]);
                t.model = static_cast<int16_t>(model);
                t.size = gModels[model]->radius;
            } else {
                LogWarning("world", "%s: object model missing or bad; the type draws nothing", path);
            }
            gModelLoadParam = 0;
            gModelLoadFlag = 0;
            gModelVinylIndex = 0;
            gModelLoadMorphs = 0;
            std::snprintf(path, sizeof path, "%s\\Objects\\%s_kp.mox", folder, fullName);
            // The "_kp" file extends a model that is already loaded, so it is skipped when the
            // main file failed.
            if (model >= 0 && GameFileReadable(path)) LoadModelExtra(path, model, textures);
            if (strcasecmp(fullName, "Startz") == 0) gStartZoneType = model;
            if (strcasecmp(fullName, "Richtungspf") == 0) gDirectionArrowType = model;
        }
        // Stores the name that the collision list and ".dyn" files are matched against, without
        // the prefix for trees and ".trx" objects. A type without a model keeps the name it had.
        if (t.model >= 0) std::snprintf(t.name, sizeof t.name, "%s", FileNameOfType(fullName, t.kind));
    }
    gBakeModelNodes = bake;
    ApplyObjViewDists();
}

namespace {

// Keeps a loaded hull in a hull slot (the old one destroyed); a chain without a hull at its head is dropped.
void StoreHull(Convex*& slot, CollBase* shape) {
    // Takes over the shape: it ends up in the slot or is destroyed. The old hull goes even when
    // the new shape is null, so a listed type whose file is missing ends up without a hull.
    if (slot) slot->DeleteThis(true);
    slot = nullptr;
    if (!shape) return;
    if (shape->type != kShapeConvex) {
        shape->DeleteThis(true);
        return;
    }
    slot = static_cast<Convex*>(shape);
}

}  // namespace

void LoadCollisionList(const char* folder) {
    char path[260];
    std::snprintf(path, sizeof path, "%s\\Colli\\ColliList", folder);
    std::vector<uint8_t> text;
    if (!GameFileReadable(path) || !ReadScenarioFile(path, text, kMaxColliListBytes, true) || text.empty()) return;
    // Terminates the last line when the file has no final line break; strlen below depends on it.
    text.push_back(0);
    // Turns the text into consecutive C strings in place. "Box", a CR LF pair and "Sign" give
    // names at offsets 0 and 5, with an empty string at 4 that the loop skips.
    for (uint8_t& c : text)
        if (c == '\r' || c == '\n') c = 0;
    size_t at = 0;
    while (at < text.size()) {
        const char* name = reinterpret_cast<const char*>(text.data() + at);
        const size_t len = std::strlen(name);
        at += len + 1;
        if (len == 0) continue;
        // The search goes on after a match, because several types can share a name. The file is
        // loaded afresh for each of them, since a slot owns its hull and one shape cannot sit in
        // two.
        for (int32_t i = 0; i < gNumObjectTypes; ++i) {
            ObjectType& t = gObjectTypes[i];
            if (t.model < 0 || strcasecmp(t.name, name) != 0) continue;
            std::snprintf(path, sizeof path, "%s\\Colli\\%s.cpo", folder, name);
            CollBase* shape = GameFileReadable(path) ? LoadCollisionModel(path) : nullptr;
            if (t.kind == kObjectKindTree && t.model < kMaxTrees) {
                StoreHull(gTreeHulls[t.model], shape);
            } else if (t.kind == kObjectKindTrx && t.model < kMaxTrx) {
                StoreHull(gTrxHulls[t.model], shape);
            } else if (t.model < kMaxModels) {
                StoreHull(gModelHulls[t.model], shape);
                // An extra model takes precedence over the main one when the hull's groups are
                // tied to nodes.
                ModelRecord* model = gModelExtras[t.model] ? gModelExtras[t.model] : gModels[t.model];
                if (gModelHulls[t.model] && model) BindCollisionGroupsToNodes(gModelHulls[t.model], model);
            } else if (shape) {
                shape->DeleteThis(true);
            }
            // Being listed is enough: the kick mode turns solid even if the ".cpo" file was
            // missing or unreadable.
            if (t.kind == kObjectKindSolidHull || t.kind == kObjectKindTree || t.kind == kObjectKindTrx) t.kickMode = kKickSolid;
        }
    }
}

// Compares the start of the full name, ignoring case, so "Zus1" matches and "azus" does not. The
// short name in the type would not do, as it may have lost its first two characters.
void MarkIgnoredObjectTypes() {
    for (int32_t i = 0; i < gNumObjectTypes; ++i)
        if (strncasecmp(TypeFileName(i), "zus", 3) == 0) gObjectTypes[i].kickMode = kKickIgnored;
}

// Works in two passes over the placements: the first gives each merged object its range in the
// shared buffers, the second copies the geometry there. Both read the type's model, so models are
// freed only at the end.
void MergeSmallObjects() {
    int32_t triangles = 0, vertices = 0;
    // Marks types with at least one placement left out of the shared buffer; their model must
    // survive the clean-up below.
    std::vector<bool> keepModel(static_cast<size_t>(std::max(gNumObjectTypes, 0)), false);
    for (int32_t i = 0; i < gNumObjectPlacements; ++i) {
        MergedObjectRecord& rec = gMergedObjects[i];
        // Each record is reset first, and a placement skipped below keeps the negative first
        // triangle that the second pass tests for.
        rec = {nullptr, -1, 0, 0, 0};
        const ObjectPlacement& p = gObjectPlacements[i];
        if (p.type < 0 || p.type >= gNumObjectTypes) continue;
        const ObjectType& t = gObjectTypes[p.type];
        const ModelRecord* m = t.kind == kObjectKindMerged ? GetModel(t.model) : nullptr;
        if (!m || !m->vertexData || !m->indexData) continue;
        // The shared buffer has 16-bit indices: objects beyond its reach stay unmerged and keep their
        // type's model to be drawn with.
        if (vertices + m->vertexCount > 65536) {
            LogWarning("world", "merged small objects: placement %d does not fit the shared buffer", i);
            keepModel[p.type] = true;
            continue;
        }
        rec.texture = m->materialCount > 0 ? m->materials[0].textures[0] : nullptr;
        // The record holds its own reference because the model, which has the texture too, may be
        // freed at the end of this function.
        if (rec.texture) rec.texture->AddRef();
        rec.firstTriangle = triangles;
        rec.firstVertex = vertices;
        rec.triangleCount = m->triangleCount;
        rec.vertexCount = m->vertexCount;
        triangles += m->triangleCount;
        vertices += m->vertexCount;
    }
    gMergedObjectTriangleCount = triangles;
    gMergedObjectVertexCount = vertices;
    // Six bytes per triangle are three 16-bit indices. The tests are chained, so the vertex buffer
    // is not requested when the index buffer fails, and no empty buffers are created.
    if (vertices > 0 && gRenderDevice &&
        gRenderDevice->CreateIndexBuffer(static_cast<uint32_t>(triangles) * 6, Gfx::kUsageWriteOnly, Gfx::kFmtIndex16,
                                         Gfx::kPoolManaged, &gMergedObjectIndices) == Gfx::kOk &&
        gRenderDevice->CreateVertexBuffer(static_cast<uint32_t>(vertices) * kMergedVertexSize, Gfx::kUsageWriteOnly, 0,
                                          Gfx::kPoolManaged, &gMergedObjectVertices) == Gfx::kOk) {
        void* vp = nullptr;
        void* ip = nullptr;
        if (gMergedObjectVertices->Lock(0, 0, &vp, 0) == Gfx::kOk && gMergedObjectIndices->Lock(0, 0, &ip, 0) == Gfx::kOk) {
            auto* out = static_cast<uint8_t*>(vp);
            auto* idx = static_cast<uint16_t*>(ip);
            const uint32_t amb = gSkyColours.ambCol;
            for (int32_t i = 0; i < gNumObjectPlacements; ++i) {
                const MergedObjectRecord& rec = gMergedObjects[i];
                if (rec.firstTriangle < 0) continue;
                const ObjectPlacement& p = gObjectPlacements[i];
                const ModelRecord* m = GetModel(gObjectTypes[p.type].model);
                // Opaque placements get full alpha on top of the ambient colour, for example
                // 0xFF808080 from 0x00808080; the others keep the alpha of the ambient colour.
                const uint32_t colour = p.opaque ? (amb | 0xFF000000u) : amb;
                for (int32_t v = 0; v < rec.vertexCount; ++v) {
                    const MoxVertex& src = m->vertexData[v];
                    uint8_t* dst = out + static_cast<size_t>(rec.firstVertex + v) * kMergedVertexSize;
                    const Vec3 pos{src.position[0] * p.scale, src.position[1] * p.scale, src.position[2] * p.scale};
                    // Leans the normal towards negative z and normalises it again: (0, 1, 0)
                    // becomes (0, 1, -0.33) and then about (0, 0.95, -0.31). A vector that cancels
                    // to zero length is replaced by straight up to avoid dividing by zero.
                    Vec3 n{src.normal[0], src.normal[1], src.normal[2] - kMergedNormalTilt};
                    const float len = Length(n);
                    n = len > 0.0f ? n * (1.0f / len) : Vec3{0, 1, 0};
                    // The scaled vertex and the placement's position are stored side by side, not
                    // added, and the position stays in file units. The fields fill 48 bytes up to
                    // the end of the colour, so the offsets and kMergedVertexSize must change
                    // together.
                    StoreAt(dst, 0, pos);
                    StoreAt(dst, 12, p.position);
                    StoreAt(dst, 24, n);
                    StoreAt(dst, 36, src.uv[0]);
                    StoreAt(dst, 40, src.uv[1]);
                    StoreAt(dst, 44, colour);
                }
                for (int32_t k = 0; k < rec.triangleCount * 3; ++k) {
                    const uint32_t local = m->indices32 ? static_cast<const uint32_t*>(m->indexData)[k]
                                                        : static_cast<const uint16_t*>(m->indexData)[k];
                    // Model indices start at zero, so they are shifted to the object's first
                    // vertex: local index 3 with first vertex 1000 becomes 1003. The limit in the
                    // first pass keeps the sum within 16 bits.
                    idx[static_cast<size_t>(rec.firstTriangle) * 3 + static_cast<size_t>(k)] =
                        static_cast<uint16_t>(local + static_cast<uint32_t>(rec.firstVertex));
                }
            }
        }
        gMergedObjectVertices->Unlock();
        gMergedObjectIndices->Unlock();
    }
    for (int32_t i = 0; i < gNumObjectTypes; ++i) {
        ObjectType& t = gObjectTypes[i];
        // A merged type no longer needs its model once its placements are in the shared buffer.
        // Setting the index to -1 also keeps FreeObjectModels from freeing it a second time.
        if (t.kind != kObjectKindMerged || t.model < 0 || keepModel[static_cast<size_t>(i)]) continue;
        FreeModel(t.model, true);
        t.model = -1;
    }
}

void FreeObjectModels() {
    for (int32_t i = 0; i < gNumObjectTypes; ++i) {
        ObjectType& t = gObjectTypes[i];
        // Trees and ".trx" objects are skipped here because their whole tables are emptied below;
        // their index must not reach FreeModel, which works on another table.
        if (t.kind != kObjectKindTree && t.kind != kObjectKindTrx && t.model >= 0) FreeModel(t.model, true);
        t.model = -1;
    }
    for (int32_t i = 0; i < kMaxTrees; ++i) FreeTree(i);
    for (int32_t i = 0; i < kMaxTrx; ++i) FreeTrx(i);
    FreeTreeBuffers();
    if (gMergedObjectIndices) gMergedObjectIndices->Release();
    if (gMergedObjectVertices) gMergedObjectVertices->Release();
    gMergedObjectIndices = nullptr;
    gMergedObjectVertices = nullptr;
    gMergedObjectVertexCount = gMergedObjectTriangleCount = 0;
    if (gUnitBoxShape) gUnitBoxShape->DeleteThis(true);
    gUnitBoxShape = nullptr;
    gStartZoneType = -1;
    gDirectionArrowType = -1;
}

// ---- dynamic objects ----------------------------------------------------------------------------

void ClearDynamicObjects() {
    // The named ones go with them: their bodies leave the world, and the records at the end of the
    // table are given back (a later ".dyn" file names its objects there again).
    for (int32_t i = 0; i < gNumNamedObjects && gNamedObjects; ++i) {
        NamedObj& o = gNamedObjects[i];
        // A negative placement marks a record that an earlier call has already cleared.
        if (o.kind != kNamedObjDynamic || o.placement < 0) continue;
        o.placement = -1;
        o.typeIndex = -1;
        o.moveKeys.clear();
        o.turnKeys.clear();
        ClearScenarioRecordTail(&o);
        if (gObjectBodies) {
            // The body leaves the physics world first, so the world does not hold one whose shape
            // cache has been freed or whose state has been reset.
            RemoveFromPhysicsWorld(&gObjectBodies[i]);
            RigidBody::FreeShapeCache(&gObjectBodies[i]);
            RigidBody::Reset(&gObjectBodies[i]);
        }
    }
    while (gNumNamedObjects > 0 && gNamedObjects[gNumNamedObjects - 1].kind == kNamedObjDynamic) --gNumNamedObjects;
    delete[] gDynamicObjects;
    gDynamicObjects = nullptr;
    gNumDynamicObjects = 0;
    gDynamicObjectCapacity = 0;
    gFreeDynamicObject = -1;
    // The cell lists hold indices into the array just deleted, so they are emptied along with it.
    for (int32_t c = 0; c < gNumScenarioCells && gScenarioCells; ++c) {
        gScenarioCells[c].firstDynamic = gScenarioCells[c].lastDynamic = -1;
        gScenarioCells[c].dynamicCount = 0;
    }
}

namespace {

bool GrowDynamicObjects(int32_t more) {
    // Rounds the new capacity up to a multiple of the granule, in 64 bits so that the sum cannot
    // overflow. With a granule of 256, a capacity of 256 and 10 more, 521 / 256 * 256 gives 512.
    // The request counts on top of the full capacity, so free entries are not deducted.
    const int64_t wanted = (static_cast<int64_t>(gDynamicObjectCapacity) + 255 + more) / kDynamicObjectGranule *
                           kDynamicObjectGranule;
    if (wanted > kMaxDynObjects) return false;
    // The old array stays in place until the copy is complete, so a failed allocation leaves the
    // objects and the free chain as they were.
    auto* grown = new (std::nothrow) DynamicObject[static_cast<size_t>(wanted)]();
    if (!grown) return false;
    if (gDynamicObjectCapacity > 0) std::copy(gDynamicObjects, gDynamicObjects + gDynamicObjectCapacity, grown);
    const int32_t first = gDynamicObjectCapacity, last = static_cast<int32_t>(wanted) - 1;
    // Links the new entries in ascending order and ends the chain with -1.
    for (int32_t i = first; i <= last; ++i) grown[i].next = i < last ? i + 1 : -1;
    // New entries go behind the old free chain.
    if (gFreeDynamicObject < 0) {
        gFreeDynamicObject = first;
    } else {
        int32_t tail = gFreeDynamicObject;
        while (grown[tail].next >= 0) tail = grown[tail].next;
        grown[tail].next = first;
    }
    // From here on, references into the old array are dead; the indices in cells and chains remain
    // valid because entries keep their place.
    delete[] gDynamicObjects;
    gDynamicObjects = grown;
    gDynamicObjectCapacity = static_cast<int32_t>(wanted);
    return true;
}

// Adds to the end of the list, so objects in a cell keep the order in which they were added. The
// position must be set beforehand, as it selects the cell.
void AppendToCell(int32_t index) {
    DynamicObject& o = gDynamicObjects[index];
    o.next = -1;
    const int32_t c = gScenarioCells ? CellIndexAt(o.position.x, o.position.z) : -1;
    // An object outside the grid joins no list, though its entry stays in use and the caller still
    // counts it.
    if (c < 0 || c >= gNumScenarioCells) return;
    ScenarioCell& cell = gScenarioCells[c];
    if (cell.lastDynamic >= 0) gDynamicObjects[cell.lastDynamic].next = index;
    else cell.firstDynamic = index;
    cell.lastDynamic = index;
    ++cell.dynamicCount;
}

// The body links behind the records name objects for the level script, as the quad file names its
// placed objects: {uint16 record, uint16 unused, int32 offset of the name in the body data}. A named
// object is made ready for the script at once (its global), since the script is what adds it.
void NameDynObjects(ByteCursor& in, int32_t dataSize, int32_t links, const std::vector<int32_t>& added,
                    const char* name) {
    // One check covers the name data and the 8-byte links, so the Span calls below stay inside the
    // file. The caller passes both counts as positive, and the 64-bit sum cannot wrap.
    if (!in.Has(static_cast<uint64_t>(dataSize) + 8 * static_cast<uint64_t>(links))) {
        LogError("world", "%s: its named objects do not fit the file", name);
        return;
    }
    const uint8_t* data = in.Span(static_cast<uint64_t>(dataSize));
    struct Link {
        int32_t object, offset;
    };
    std::vector<Link> named;
    for (int32_t k = 0; k < links; ++k) {
        const uint8_t* l = in.Span(8);
        const uint16_t record = LoadAt<uint16_t>(l, 0);
        const int32_t offset = LoadAt<int32_t>(l, 4);
        // Drops links to records outside the file's list, to records that produced no object, and
        // to names that start outside the data.
        if (record >= added.size() || added[record] < 0 || offset < 0 || offset >= dataSize) continue;
        named.push_back({added[record], offset});
    }
    // Returns before the name data is appended, so a file whose links were all dropped takes no
    // room in the body data.
    if (named.empty()) return;
    // The names go in as one block, and base turns offsets in the file into offsets in the shared
    // data: base 400 and offset 12 give 412.
    const int32_t base =
        AppendObjectBodyData(data, static_cast<size_t>(dataSize), static_cast<int32_t>(named.size()), false);
    if (base < 0) {
        LogError("world", "%s: no room for %zu more named objects", name, named.size());
        return;
    }
    for (const Link& l : named) {
        const DynamicObject& o = gDynamicObjects[l.object];
        const int32_t index =
            AddNamedObject(kNamedObjDynamic, l.object, base + l.offset, o.typeIndex, o.position, o.rotation, o.scale);
        if (index >= 0) NamedObj::Init(index);
    }
}

}  // namespace

// Reads the layout that EncodeDynFile writes: header, type names, object records, then optional
// name data and links. Objects are added to those already present. The header checks and the
// growth of the pool come before the first object is added, so a false return has added none.
bool DecodeDynObjects(const uint8_t* data, size_t size, const char* name) {
    ByteCursor in(data, size);
    uint8_t h[kDynHeaderSize];
    if (!in.Take(h, sizeof h) || LoadAt<int32_t>(h, 0) != kDynMagic || LoadAt<int32_t>(h, 4) != kDynVersion) {
        LogError("world", "%s: not a dynamic-object file", name);
        return false;
    }
    const int32_t names = LoadAt<int32_t>(h, 8), count = LoadAt<int32_t>(h, 12);
    const int32_t dataSize = LoadAt<int32_t>(h, 16), links = LoadAt<int32_t>(h, 20);
    // Negative counts are ruled out before the casts, and the size is computed in 64 bits. The
    // Span calls for names and records below rely on this check.
    if (names < 0 || count < 0 || count > kMaxDynObjects || !in.Has(static_cast<uint64_t>(names) * kQuadNameSize +
                                                                     static_cast<uint64_t>(count) * kDynRecordSize)) {
        LogError("world", "%s: counts do not fit the file", name);
        return false;
    }
    // Translates the file's name numbers into object types; -1 stands for a name that no loaded
    // type carries, and its records are skipped.
    std::vector<int16_t> typeOf(static_cast<size_t>(names), -1);
    for (int32_t i = 0; i < names; ++i) {
        char text[kQuadNameSize];
        CopyFileName(text, sizeof text, in.Span(kQuadNameSize), kQuadNameSize);
        // Names beyond the limit are still read, because the cursor has to move past them to reach
        // the records.
        if (i >= kDynMaxNames) continue;
        for (int32_t t = 0; t < gNumObjectTypes; ++t)
            if (gObjectTypes[t].name[0] && strcasecmp(gObjectTypes[t].name, text) == 0) {
                typeOf[static_cast<size_t>(i)] = static_cast<int16_t>(t);
                break;
            }
    }
    if (gNumDynamicObjects + count > gDynamicObjectCapacity && !GrowDynamicObjects(count)) {
        LogError("world", "%s: no room for %d dynamic objects", name, count);
        return false;
    }
    std::vector<int32_t> added(static_cast<size_t>(count), -1);  // record -> dynamic object
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* r = in.Span(kDynRecordSize);
        const int16_t nameIndex = LoadAt<int16_t>(r, 0);
        const int16_t type = nameIndex >= 0 && nameIndex < names ? typeOf[static_cast<size_t>(nameIndex)] : int16_t{-1};
        const Vec3 position = LoadAt<Vec3>(r, 4);
        // An object without a place in the grid could never be found again.
        if (type < 0 || gFreeDynamicObject < 0 || !std::isfinite(position.x) || !std::isfinite(position.z)) continue;
        // The chain head moves on before the entry is reset, since the reset wipes the next link
        // it is taken from.
        const int32_t index = gFreeDynamicObject;
        DynamicObject& o = gDynamicObjects[index];
        gFreeDynamicObject = o.next;
        o = DynamicObject{};
        o.typeIndex = type;
        o.reserved = -1;
        o.group = -1;
        // The position is set before the shadow test, the bounds and the cell, which depend on it.
        o.position = position;
        // A record holds the name number at 0, the position at 4, the rotation at 16 and the scale
        // at 32; EncodeDynFile uses the same offsets.
        std::memcpy(o.rotation, r + 16, sizeof o.rotation);
        o.scale = LoadAt<float>(r, 32);
        o.inShadow = IsPointInShadow(o.position.x, o.position.y, o.position.z) ? 1 : 0;
        UpdateDynamicObjectBounds(o);
        AppendToCell(index);
        ++gNumDynamicObjects;
        added[static_cast<size_t>(i)] = index;
    }
    // Names are optional: if they do not fit, the objects stay loaded without them and the call
    // still succeeds.
    if (dataSize > 0 && links > 0) NameDynObjects(in, dataSize, links, added, name);
    return true;
}

// Loading a second file adds to the pool; call ClearDynamicObjects first to start afresh.
bool LoadDynObjects(const char* path) {
    std::vector<uint8_t> bytes;
    if (!ReadScenarioFile(path, bytes, kMaxDynFileBytes, false)) return false;
    return DecodeDynObjects(bytes.data(), bytes.size(), path);
}

// Positions of objects in a cell should change through here: the old position tells which list
// holds the object, so writing the field directly would send the next move to the wrong cell.
void MoveObjectInGrid(int32_t index, const Vec3& p) {
    if (index < 0 || index >= gDynamicObjectCapacity || !gDynamicObjects || !std::isfinite(p.x) || !std::isfinite(p.z))
        return;
    DynamicObject& o = gDynamicObjects[index];
    const int32_t from = CellIndexAt(o.position.x, o.position.z);
    const int32_t to = CellIndexAt(p.x, p.z);
    if (from != to && from >= 0 && to >= 0 && gScenarioCells && from < gNumScenarioCells && to < gNumScenarioCells) {
        ScenarioCell& a = gScenarioCells[from];
        int32_t prev = -1;
        int32_t at = a.firstDynamic;
        // Limits the walk to the number of entries, so a damaged list that loops cannot hang the
        // game.
        int32_t guard = gDynamicObjectCapacity;
        while (at >= 0 && at != index && guard-- > 0) {
            prev = at;
            at = gDynamicObjects[at].next;
        }
        // If the object is not in the list, both cells and their counts stay untouched.
        if (at == index) {
            if (prev >= 0) gDynamicObjects[prev].next = o.next;
            else a.firstDynamic = o.next;
            // When the tail leaves, its predecessor becomes the new tail, or -1 if the object was
            // alone in the cell.
            if (a.lastDynamic == index) a.lastDynamic = prev;
            --a.dynamicCount;
            ScenarioCell& b = gScenarioCells[to];
            if (b.lastDynamic >= 0) gDynamicObjects[b.lastDynamic].next = index;
            else b.firstDynamic = index;
            b.lastDynamic = index;
            ++b.dynamicCount;
            o.next = -1;
        }
    }
    // Written last, since the cell search above needs the old position. A move within one cell
    // comes straight here.
    o.position = p;
}

void EncodeDynFile(const std::vector<std::string>& names, const std::vector<DynFileObject>& objects,
                   std::vector<uint8_t>& out, const std::vector<DynFileName>& objectNames) {
    // Joins the object names with a zero after each: "Gate" and "Box" give 9 bytes with starts at
    // 0 and 5. The loop at the end recomputes these starts, so both must count the terminator.
    std::vector<uint8_t> bodyData;
    for (const DynFileName& n : objectNames) {
        bodyData.insert(bodyData.end(), n.name.begin(), n.name.end());
        bodyData.push_back(0);
    }
    out.clear();
    uint8_t h[kDynHeaderSize] = {};
    StoreAt(h, 0, kDynMagic);
    StoreAt(h, 4, kDynVersion);
    StoreAt(h, 8, static_cast<int32_t>(names.size()));
    StoreAt(h, 12, static_cast<int32_t>(objects.size()));
    StoreAt(h, 16, static_cast<int32_t>(bodyData.size()));
    StoreAt(h, 20, static_cast<int32_t>(objectNames.size()));
    AppendBytes(out, h, sizeof h);
    for (const std::string& n : names) AppendName(out, n.c_str(), kQuadNameSize);
    for (const DynFileObject& o : objects) {
        // Zeroed first, so the unused bytes between the name number and the position have a fixed
        // value in the file.
        uint8_t r[kDynRecordSize] = {};
        StoreAt(r, 0, o.nameIndex);
        StoreAt(r, 4, o.position);
        std::memcpy(r + 16, o.rotation, sizeof o.rotation);
        StoreAt(r, 32, o.scale);
        AppendBytes(out, r, sizeof r);
    }
    // With no object names, the header has zero for both the data size and the link count, and the
    // file ends after the records; the decoder then skips the name step.
    if (objectNames.empty()) return;
    AppendBytes(out, bodyData.data(), bodyData.size());
    int32_t offset = 0;
    for (const DynFileName& n : objectNames) {
        uint8_t l[8] = {};
        StoreAt(l, 0, n.record);
        StoreAt(l, 4, offset);
        AppendBytes(out, l, sizeof l);
        offset += static_cast<int32_t>(n.name.size()) + 1;
    }
}
