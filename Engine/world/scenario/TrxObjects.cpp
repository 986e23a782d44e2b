/*
 * Decodes and encodes a binary scenery object, and turns a decoded one into a table record with
 * textures and device buffers. LoadTrx drives the load: it reads the bytes, has DecodeTrxFile
 * check them, takes a table slot, works out the detail levels, rebuilds the leaf normals, loads
 * materials and textures, and fills the buffers last. The table slot is the handle callers keep,
 * and FreeTrx empties it and gives back what the record holds. TrxLevelForDistanceSq reads the
 * level table that ComputeTrxLevels prepared, so that step has to come before any distance query.
 */
#include "world/scenario/TrxObjects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include <strings.h>

#include "core/FileLayer.h"
#include "core/Log.h"
#include "core/Random.h"
#include "physics/CollShapes.h"
#include "render/Renderer.h"
#include "render/Texture.h"
#include "world/scenario/ScenarioBytes.h"

// Slots are handed out as handles, so records never move and a freed one leaves a null hole. Loops
// over the table must therefore test each pointer.
TrxRecord* gTrxObjects[kMaxTrx] = {};
// An upper bound for scanning the table, not a count of loaded objects, since holes below it are
// included.
int32_t gNumTrx = 0;
Convex* gTrxHulls[kMaxTrx] = {};

namespace {

constexpr size_t kMaxTrxFileBytes = 64 << 20;
// Factor on the vertical part of a leaf's offset from the crown centre before it becomes a normal;
// below 1 it makes normals lean sideways.
constexpr float kCrownFlattening = 0.25f;

// Copied to and from the file as raw bytes, so field order and size are the format: eleven
// integers and four floats, 60 bytes.
struct TrxHeader {
    int32_t magic, version, solidVertices, solidTriangles, solidParts, solidLevels, leafVertices, leafTriangles,
        leafParts, leafLevels, materials;
    float centre[3];
    float radius;
};
static_assert(sizeof(TrxHeader) == kTrxHeaderSize, "file layout");

// Always returns false, so a check can log and leave in one return statement.
bool Fail(const char* name, const char* what) {
    LogError("world", "%s: trx %s", name ? name : "(trx)", what);
    return false;
}

template <typename T>
bool TakeBlock(ByteCursor& in, int32_t count, std::vector<T>& out) {
    // The remaining bytes are tested before the resize, so a count the file cannot back never
    // causes an allocation.
    if (!in.Has(static_cast<uint64_t>(count) * sizeof(T))) return false;
    out.resize(static_cast<size_t>(count));
    return in.Take(out.data(), static_cast<uint64_t>(count) * sizeof(T));
}

// Checks that every part stays inside its material, vertex and triangle blocks. firstIndex counts
// indices while triangleCount counts triangles, so the start is divided by 3 first: firstIndex 30
// with 5 triangles covers triangles 10 to 14 and needs a block of at least 15. The sums are made
// in 64 bits so that large values cannot wrap past the test.
bool PartsOk(const std::vector<TrxPart>& parts, size_t vertices, size_t triangles, size_t materials) {
    for (const TrxPart& p : parts) {
        if (p.material < 0 || static_cast<size_t>(p.material) >= materials) return false;
        if (p.minVertex < 0 || p.vertexCount < 0 || static_cast<int64_t>(p.minVertex) + p.vertexCount > static_cast<int64_t>(vertices))
            return false;
        if (p.firstIndex < 0 || p.triangleCount < 0 || p.firstIndex % 3 != 0 ||
            static_cast<int64_t>(p.firstIndex) / 3 + p.triangleCount > static_cast<int64_t>(triangles))
            return false;
    }
    return true;
}

// Only the part range is checked. firstLevel and endLevel are merely compared later and never used
// as an index, so odd values there just match no level.
bool LevelsOk(const std::vector<TrxLevel>& levels, size_t parts) {
    for (const TrxLevel& l : levels)
        if (l.firstPart < 0 || l.partCount < 0 || static_cast<size_t>(l.firstPart) + static_cast<size_t>(l.partCount) > parts)
            return false;
    return true;
}

// Indices count from the start of their own vertex block, so solid and leaf triangles are each
// checked against their own vertices.
bool IndicesOk(const std::vector<uint16_t>& indices, size_t vertices) {
    for (uint16_t i : indices)
        if (i >= vertices) return false;
    return true;
}

template <typename B>
void ReleaseBuffer(B*& b) {
    if (b) b->Release();
    b = nullptr;
}

// Looks through the materials of loaded objects before going to disk, comparing folder and name
// without case. A hit takes an extra reference, because FreeTrx releases one per material slot and
// sharers must not free each other's texture. Returns null when the file cannot be read, which
// leaves the slot without a texture.
Gfx::Texture* TrxTexture(const char* name, const char* folder) {
    for (int32_t i = 0; i < gNumTrx; ++i) {
        const TrxRecord* r = gTrxObjects[i];
        if (!r) continue;
        for (const ModelMaterial& m : r->materials)
            for (int32_t k = 0; k < kMaterialTextureSlots; ++k)
                if (m.textures[k] && strcasecmp(m.textureFolder, folder) == 0 && strcasecmp(m.textureNames[k], name) == 0) {
                    m.textures[k]->AddRef();
                    return m.textures[k];
                }
    }
    char path[260];
    if (folder[0]) std::snprintf(path, sizeof path, "%s\\%s", folder, name);
    else std::snprintf(path, sizeof path, "%s", name);
    SetFileExtension(path, "PTX");
    return GameFileReadable(path) ? LoadPtx(path, nullptr) : nullptr;
}

}  // namespace

// Blocks are read in the fixed order EncodeTrxFile writes them, and the cross-checks run only once
// all blocks are present. On failure out may be partly filled, so it is only usable after a true
// result.
bool DecodeTrxFile(const uint8_t* data, size_t size, TrxFileData& out, const char* name) {
    out = TrxFileData{};
    ByteCursor in(data, size);
    TrxHeader h{};
    if (!in.Get(h) || h.magic != kTrxMagic || h.version != kTrxVersion) return Fail(name, "has no trx header");
    const int32_t counts[] = {h.solidVertices, h.solidTriangles, h.solidParts, h.solidLevels, h.leafVertices,
                              h.leafTriangles, h.leafParts, h.leafLevels, h.materials};
    // Every counted element takes at least one byte, so a count above the file size is refused
    // before any block is read.
    for (int32_t c : counts)
        if (c < 0 || static_cast<uint64_t>(c) > size) return Fail(name, "has a bad count");
    // Either kind of part may be missing, but not both.
    if (h.solidParts == 0 && h.leafParts == 0) return Fail(name, "has no parts");
    out.centre = {h.centre[0], h.centre[1], h.centre[2]};
    out.radius = h.radius;
    std::vector<uint8_t> materials;
    if (!TakeBlock(in, h.solidVertices, out.solidVertices) || !TakeBlock(in, h.solidTriangles * 3, out.solidTriangles) ||
        !TakeBlock(in, h.solidParts, out.solidParts) || !TakeBlock(in, h.solidLevels, out.solidLevels) ||
        !TakeBlock(in, h.leafVertices, out.leafVertices) || !TakeBlock(in, h.leafTriangles * 3, out.leafTriangles) ||
        !TakeBlock(in, h.leafParts, out.leafParts) || !TakeBlock(in, h.leafLevels, out.leafLevels) ||
        !TakeBlock(in, h.materials * kTrxMaterialSize, materials))
        return Fail(name, "is short in a block");
    // Only the first four bytes of each material record are kept, as its id.
    for (int32_t m = 0; m < h.materials; ++m) out.materialIds.push_back(LoadAt<int32_t>(materials.data(), static_cast<size_t>(m) * kTrxMaterialSize));
    const size_t mats = static_cast<size_t>(h.materials);
    if (!PartsOk(out.solidParts, out.solidVertices.size(), static_cast<size_t>(h.solidTriangles), mats) ||
        !PartsOk(out.leafParts, out.leafVertices.size(), static_cast<size_t>(h.leafTriangles), mats))
        return Fail(name, "has a part outside its blocks");
    if (!LevelsOk(out.solidLevels, out.solidParts.size()) || !LevelsOk(out.leafLevels, out.leafParts.size()))
        return Fail(name, "has a level record outside its parts");
    if (!IndicesOk(out.solidTriangles, out.solidVertices.size()) || !IndicesOk(out.leafTriangles, out.leafVertices.size()))
        return Fail(name, "has an index outside its vertices");
    return true;
}

// Writes the layout DecodeTrxFile reads, without checking the data. Triangle counts are index
// counts divided by 3, so the index lists must hold whole triangles.
void EncodeTrxFile(const TrxFileData& t, std::vector<uint8_t>& out) {
    out.clear();
    TrxHeader h{kTrxMagic,
                kTrxVersion,
                static_cast<int32_t>(t.solidVertices.size()),
                static_cast<int32_t>(t.solidTriangles.size() / 3),
                static_cast<int32_t>(t.solidParts.size()),
                static_cast<int32_t>(t.solidLevels.size()),
                static_cast<int32_t>(t.leafVertices.size()),
                static_cast<int32_t>(t.leafTriangles.size() / 3),
                static_cast<int32_t>(t.leafParts.size()),
                static_cast<int32_t>(t.leafLevels.size()),
                static_cast<int32_t>(t.materialIds.size()),
                {t.centre.x, t.centre.y, t.centre.z},
                t.radius};
    AppendValue(out, h);
    AppendBytes(out, t.solidVertices.data(), t.solidVertices.size() * sizeof(MoxVertex));
    AppendBytes(out, t.solidTriangles.data(), t.solidTriangles.size() * 2);
    AppendBytes(out, t.solidParts.data(), t.solidParts.size() * sizeof(TrxPart));
    AppendBytes(out, t.solidLevels.data(), t.solidLevels.size() * sizeof(TrxLevel));
    AppendBytes(out, t.leafVertices.data(), t.leafVertices.size() * sizeof(TrxLeafVertex));
    AppendBytes(out, t.leafTriangles.data(), t.leafTriangles.size() * 2);
    AppendBytes(out, t.leafParts.data(), t.leafParts.size() * sizeof(TrxPart));
    AppendBytes(out, t.leafLevels.data(), t.leafLevels.size() * sizeof(TrxLevel));
    // Each id is padded with zeros to a full material record, so decoding gives back the same ids.
    for (int32_t id : t.materialIds) {
        uint8_t r[kTrxMaterialSize] = {};
        StoreAt(r, 0, id);
        AppendBytes(out, r, sizeof r);
    }
}

// Finds, for each detail level, the first solid and first leaf record whose range covers it;
// endLevel is exclusive. With solid records covering 0 to 1 and 1 to 3 and no leaves, the solid
// starts become 0, 1, 1 and the effective levels 0, 1, 1, because level 2 uses the same records as
// level 1.
void ComputeTrxLevels(TrxRecord& t) {
    for (int32_t k = 0; k < kTrxLevels; ++k) {
        // The -1 means no record covers the level, and it also keeps the searches below running
        // until their first match.
        t.solidLevelStart[k] = t.leafLevelStart[k] = -1;
        for (size_t i = 0; i < t.solidLevels.size() && t.solidLevelStart[k] < 0; ++i)
            if (t.solidLevels[i].firstLevel <= k && k < t.solidLevels[i].endLevel) t.solidLevelStart[k] = static_cast<int32_t>(i);
        for (size_t i = 0; i < t.leafLevels.size() && t.leafLevelStart[k] < 0; ++i)
            if (t.leafLevels[i].firstLevel <= k && k < t.leafLevels[i].endLevel) t.leafLevelStart[k] = static_cast<int32_t>(i);
    }
    // A level counts as empty only when neither solid nor leaf records cover it.
    for (int32_t k = 0; k < kTrxLevels; ++k)
        t.effectiveLevel[k] = (t.solidLevelStart[k] < 0 && t.leafLevelStart[k] < 0) ? -1 : k;
    // Level 2 drawn with level 1's records shares its instance batch.
    if (t.solidLevelStart[2] == t.solidLevelStart[1] && t.leafLevelStart[2] == t.leafLevelStart[1])
        t.effectiveLevel[2] = t.effectiveLevel[1];
}

// Returns the table slot, or -1 when the file, the table, memory or the device fails. Once the
// record is in the table, a failure has to go through FreeTrx to undo it.
int32_t LoadTrx(const char* path, const char* folder) {
    std::vector<uint8_t> bytes;
    if (!ReadScenarioFile(path, bytes, kMaxTrxFileBytes, false)) return -1;
    TrxFileData f;
    if (!DecodeTrxFile(bytes.data(), bytes.size(), f, path)) return -1;
    int32_t slot = -1;
    // Holes are reused first, so the table grows only when every slot below gNumTrx is taken.
    for (int32_t i = 0; i < gNumTrx && slot < 0; ++i)
        if (!gTrxObjects[i]) slot = i;
    if (slot < 0) {
        if (gNumTrx >= kMaxTrx) {
            LogError("world", "%s: the trx table is full", path);
            return -1;
        }
        slot = gNumTrx++;
    }
    auto* t = new (std::nothrow) TrxRecord;
    if (!t) return -1;
    // Entered in the table before it is complete: TrxTexture can then share textures between this
    // object's own materials, and FreeTrx can clean up by slot if a buffer fails.
    gTrxObjects[slot] = t;
    t->centre = f.centre;
    t->radius = f.radius;
    t->solidParts = f.solidParts;
    t->leafParts = f.leafParts;
    // Leaf triangles follow the solid triangles in the shared index buffer.
    for (TrxPart& p : t->leafParts) p.firstIndex += static_cast<int32_t>(f.solidTriangles.size());
    t->solidLevels = f.solidLevels;
    t->leafLevels = f.leafLevels;
    t->solidVertexBytes = static_cast<int32_t>(f.solidVertices.size() * sizeof(MoxVertex));
    t->leafVertexBytes = static_cast<int32_t>(f.leafVertices.size() * sizeof(TrxLeafVertex));
    ComputeTrxLevels(*t);

    // Replaces the file's leaf normals with directions pointing out from the middle of the crown,
    // so vertices with the same card centre get the same normal. This has to happen before the
    // leaf buffer is filled from these vertices.
    if (!f.leafVertices.empty()) {
        // The box starts inside out, so the first card centre sets both corners.
        Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
        for (const TrxLeafVertex& v : f.leafVertices) {
            lo = {std::min(lo.x, v.cardCentre[0]), std::min(lo.y, v.cardCentre[1]), std::min(lo.z, v.cardCentre[2])};
            hi = {std::max(hi.x, v.cardCentre[0]), std::max(hi.y, v.cardCentre[1]), std::max(hi.z, v.cardCentre[2])};
        }
        const Vec3 crown = (lo + hi) * 0.5f;
        for (TrxLeafVertex& v : f.leafVertices) {
            // An offset of (3, 16, 0) is flattened to (3, 4, 0) with length 5, giving the normal
            // (0.6, 0.8, 0).
            Vec3 d{v.cardCentre[0] - crown.x, (v.cardCentre[1] - crown.y) * kCrownFlattening, v.cardCentre[2] - crown.z};
            const float len = Length(d);
            // A card exactly at the crown centre has no direction, so it points straight up
            // instead of dividing by zero.
            d = len > 0.0f ? d * (1.0f / len) : Vec3{0, 1, 0};
            v.normal[0] = d.x, v.normal[1] = d.y, v.normal[2] = d.z;
        }
    }

    const char* texFolder = folder ? folder : "";
    t->materials.resize(f.materialIds.size());
    for (size_t m = 0; m < f.materialIds.size(); ++m) InitModelMaterial(t->materials[m], f.materialIds[m], texFolder);
    char mtl[260];
    std::snprintf(mtl, sizeof mtl, "%s", path);
    SetFileExtension(mtl, "MTL");
    // The material file sits beside the object under the same name and is optional; without it the
    // materials keep what InitModelMaterial gave them.
    if (!t->materials.empty() && GameFileReadable(mtl))
        ReadMaterialFile(mtl, t->materials.data(), static_cast<int32_t>(t->materials.size()), MaterialReadOptions{}, nullptr);
    for (ModelMaterial& m : t->materials) {
        // Cleared after the material file is read, so no earlier value survives.
        m.ambient = 0;
        for (int32_t k = 0; k < kMaterialTextureSlots; ++k)
            if (m.textureNames[k][0]) m.textures[k] = TrxTexture(m.textureNames[k], m.textureFolder);
    }

    // Solid indices come first, which is the order the shifted firstIndex of the leaf parts relies
    // on.
    std::vector<uint16_t> indices = f.solidTriangles;
    indices.insert(indices.end(), f.leafTriangles.begin(), f.leafTriangles.end());
    // Shared by the three fills below: the first failure turns it false and the remaining fills do
    // nothing. Without a render device it starts false and the load fails.
    bool ok = gRenderDevice != nullptr;
    // Vertex and index buffers share one type on the device: the flag says which to create.
    auto fill = [&](auto** buffer, const void* src, size_t bytes, bool index) {
        // An empty block gets no buffer and its pointer stays null, which is not an error; an
        // object without leaves has no leafVB.
        if (!ok || bytes == 0) return;
        const Gfx::Result r =
            index ? gRenderDevice->CreateIndexBuffer(static_cast<uint32_t>(bytes), 0, Gfx::kFmtIndex16, Gfx::kPoolManaged, buffer)
                  : gRenderDevice->CreateVertexBuffer(static_cast<uint32_t>(bytes), 0, 0, Gfx::kPoolManaged, buffer);
        void* p = nullptr;
        // The creation result is tested first, so Lock is never called through a buffer that was
        // not made.
        if (r != Gfx::kOk || (*buffer)->Lock(0, 0, &p, 0) != Gfx::kOk) {
            ok = false;
            return;
        }
        std::memcpy(p, src, bytes);
        (*buffer)->Unlock();
    };
    fill(&t->solidVB, f.solidVertices.data(), f.solidVertices.size() * sizeof(MoxVertex), false);
    fill(&t->leafVB, f.leafVertices.data(), f.leafVertices.size() * sizeof(TrxLeafVertex), false);
    fill(&t->indexBuffer, indices.data(), indices.size() * 2, true);
    // FreeTrx releases whichever buffers and textures were obtained before the failure and empties
    // the slot again.
    if (!ok) {
        LogError("world", "%s: cannot create the trx buffers", path);
        FreeTrx(slot);
        return -1;
    }
    // Adds up the triangles of all records that cover level 0. It can begin at the level's start
    // because no earlier record covers it, but it must test the later ones, which may belong to
    // other levels only.
    auto level0 = [](const std::vector<TrxLevel>& levels, const std::vector<TrxPart>& parts, int32_t start) {
        int32_t sum = 0;
        if (start < 0) return sum;
        for (size_t i = static_cast<size_t>(start); i < levels.size(); ++i) {
            const TrxLevel& l = levels[i];
            if (!(l.firstLevel <= 0 && 0 < l.endLevel)) continue;
            for (int32_t p = 0; p < l.partCount; ++p) sum += parts[static_cast<size_t>(l.firstPart + p)].triangleCount;
        }
        return sum;
    };
    t->level0Triangles = level0(t->solidLevels, t->solidParts, t->solidLevelStart[0]) +
                         level0(t->leafLevels, t->leafParts, t->leafLevelStart[0]);
    t->scale = 1.0f;
    gTrxHulls[slot] = nullptr;
    return slot;
}

// Accepts an index out of range or an empty slot without harm. The table end is pulled back only
// over empty slots at the tail, so other handles stay valid: with slots 0, 1 and 2 loaded, freeing
// 1 leaves gNumTrx at 3, and then freeing 2 drops it to 1.
void FreeTrx(int32_t index) {
    if (index < 0 || index >= kMaxTrx) return;
    if (gTrxHulls[index]) gTrxHulls[index]->DeleteThis(true);
    // Cleared so that the next object in this slot does not inherit the hull.
    gTrxHulls[index] = nullptr;
    TrxRecord* t = gTrxObjects[index];
    if (t) {
        for (ModelMaterial& m : t->materials)
            for (int32_t k = 0; k < 3; ++k) {
                Gfx::BaseTexture* tex = m.textures[k];
                if (tex) ReleaseTexture(tex);
                m.textures[k] = nullptr;
            }
        for (ModelMaterial& m : t->materials) {
            Gfx::BaseTexture* tex = m.textures[3];
            if (tex) ReleaseTexture(tex);
        }
        ReleaseBuffer(t->solidVB);
        ReleaseBuffer(t->leafVB);
        ReleaseBuffer(t->indexBuffer);
        delete t;
        gTrxObjects[index] = nullptr;
    }
    while (gNumTrx > 0 && !gTrxObjects[gNumTrx - 1]) --gNumTrx;
}

// Works on squared distances, which spares a square root. At 3000 units the square is 9000000,
// between the two thresholds, so band 1 is chosen; exactly 1500 units still gives band 0. The
// result can also be -1 within the far limit, when the object has no records for that band.
int32_t TrxLevelForDistanceSq(const TrxRecord& t, float d2) {
    // Written as a negated comparison so that a NaN distance also counts as too far.
    if (!(d2 <= kTrxFarSq)) return -1;
    const int32_t band = d2 > kTrxLevel2Sq ? 2 : d2 > kTrxLevel1Sq ? 1 : 0;
    return t.effectiveLevel[band];
}
