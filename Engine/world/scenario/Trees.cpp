/*
 * Reads tree files into records, works out their bounds, and packs them into shared buffers for
 * batched drawing. LoadTree decodes and checks a file, takes a slot in gTrees, and gives the
 * record its textures, buffers and bounds. MergeTreeBuffers then copies the records into shared
 * trunk and leaf buffers, describes each slot in gTreeBatch and frees the records, so loading has
 * to be finished before it runs. Hulls outlive the merge, and a later FreeTree on the slot deletes
 * them. TreeDetailLevel works from the merged entries alone, and FreeTreeBuffers drops the shared
 * buffers and textures.
 */
#include "world/scenario/Trees.h"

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
#include "world/ModelStore.h"
#include "world/scenario/ScenarioBytes.h"

TreeRecord* gTrees[kMaxTrees] = {};
// One past the highest slot in use, not a count of trees. With slots 0, 1 and 2 filled, freeing 1
// leaves it at 3, and freeing 2 afterwards drops it to 1.
int32_t gNumTrees = 0;
// Runs parallel to gTrees, but an entry may be set while the tree record of its slot is already
// gone.
Convex* gTreeHulls[kMaxTrees] = {};
Gfx::VertexBuffer* gTreeTrunkVB = nullptr;
Gfx::VertexBuffer* gTreeLeafVB = nullptr;
Gfx::IndexBuffer* gTreeTrunkIB = nullptr;
Gfx::IndexBuffer* gTreeLeafIB = nullptr;
// Each entry holds its own reference, taken in TreeTextureIndex and given back in FreeTreeBuffers.
Gfx::Texture* gTreeTextures[kMaxTreeTextures] = {};
int32_t gNumTreeTextures = 0;
// Indexed by tree slot, holes included, so a slot number from LoadTree stays valid after the
// merge.
TreeBatchEntry gTreeBatch[kMaxTrees] = {};
int32_t gLastTreeDrawn = -1;

namespace {

constexpr size_t kMaxTreeFileBytes = 64 << 20;
// Multiples of the tree's radius: a radius of 5 switches detail at 50 and 100.
constexpr float kLodNear = 10.0f, kLodFar = 20.0f;
// Fractions of heights, used by ComputeTreeBounds to find and box the foot of the trunk.
constexpr float kFootSlice = 0.05f, kFootSliceLimit = 0.51f, kFootDrop = 0.1f;
constexpr float kSpreadFactor = 0.025f;
constexpr int32_t kTextureRecordSize = 64;

// Returns false so that a decoder can log and leave in one statement.
bool Fail(const char* name, const char* what) {
    LogError("world", "%s: tree %s", name ? name : "(tree)", what);
    return false;
}

// The 64-bit parameters keep first + count from overflowing for 32-bit file values. An empty range
// at the very end passes: first 100, count 0, limit 100.
bool RangeOk(int64_t first, int64_t count, int64_t limit) { return first >= 0 && count >= 0 && first + count <= limit; }

// Empty data counts as success and leaves *out as it was. If the lock fails, the new buffer stays
// in *out, and the caller has to release it.
template <typename T>
bool CreateFilled(const std::vector<T>& data, Gfx::VertexBuffer** out) {
    if (data.empty()) return true;
    if (!gRenderDevice || gRenderDevice->CreateVertexBuffer(static_cast<uint32_t>(data.size() * sizeof(T)), 0, 0,
                                                            Gfx::kPoolManaged, out) != Gfx::kOk)
        return false;
    void* p = nullptr;
    if ((*out)->Lock(0, 0, &p, 0) != Gfx::kOk) return false;
    std::memcpy(p, data.data(), data.size() * sizeof(T));
    (*out)->Unlock();
    return true;
}

// Same contract as CreateFilled, for 16-bit indices.
bool CreateFilledIndices(const std::vector<uint16_t>& data, Gfx::IndexBuffer** out) {
    if (data.empty()) return true;
    if (!gRenderDevice || gRenderDevice->CreateIndexBuffer(static_cast<uint32_t>(data.size() * 2), 0, Gfx::kFmtIndex16,
                                                           Gfx::kPoolManaged, out) != Gfx::kOk)
        return false;
    void* p = nullptr;
    if ((*out)->Lock(0, 0, &p, 0) != Gfx::kOk) return false;
    std::memcpy(p, data.data(), data.size() * 2);
    (*out)->Unlock();
    return true;
}

// Takes the pointer by reference and clears it, so releasing twice does nothing the second time.
template <typename B>
void ReleaseBuffer(B*& b) {
    if (b) b->Release();
    b = nullptr;
}

// Shares a texture of an earlier tree with the same folder and name, else loads it.
Gfx::Texture* TreeTexture(const char* name, const char* folder, int32_t self, int32_t material) {
    // The search includes the tree being loaded, so its leaves can share its own bark texture.
    // That works only because LoadTree has already stored the record in gTrees.
    for (int32_t t = 0; t <= self && t < kMaxTrees; ++t) {
        const TreeRecord* r = gTrees[t];
        if (!r) continue;
        const int32_t mats = t == self ? material : 2;  // in the same tree only the materials before
        for (int32_t m = 0; m < mats; ++m) {
            const ModelMaterial& mm = r->materials[m];
            if (mm.textures[0] && strcasecmp(mm.textureFolder, folder) == 0 && strcasecmp(mm.textureNames[0], name) == 0) {
                // Every material owns one reference, since FreeTree releases the textures of each
                // tree separately.
                mm.textures[0]->AddRef();
                return mm.textures[0];
            }
        }
    }
    // Then a model's first texture: scenery models and trees often share their bark and leaves.
    for (int32_t id = 0; id < std::min(gNumModels, kMaxModels); ++id) {
        ModelRecord* model = gModels[id];
        if (!model || !model->materials) continue;
        for (int32_t m = 0; m < model->materialCount; ++m) {
            ModelMaterial& mm = model->materials[m];
            if (mm.shaderByte == 0 || strcasecmp(mm.textureFolder, folder) != 0 || strcasecmp(mm.textureNames[0], name) != 0)
                continue;
            // A matching model material without a texture ends the search with no file tried.
            // Clearing shaderByte makes later searches pass over that material.
            if (!mm.textures[0]) {
                mm.shaderByte = 0;
                return nullptr;
            }
            mm.textures[0]->AddRef();
            return mm.textures[0];
        }
    }
    char path[260];
    std::snprintf(path, sizeof path, "%s\\%s", folder, name);
    // The path with the PTX extension serves only the readability check; LoadTexture gets the bare
    // name and folder.
    SetFileExtension(path, "PTX");
    return GameFileReadable(path) ? LoadTexture(name, folder, nullptr) : nullptr;
}

}  // namespace

// File order: 16-byte header, two 64-byte texture names, trunk levels, leaf levels, vertices,
// corners, indices. After a failure out may be partly filled and must not be used.
bool DecodeTreeFile(const uint8_t* data, size_t size, TreeFileData& out, const char* name) {
    out = TreeFileData{};
    ByteCursor in(data, size);
    uint8_t h[16];
    if (!in.Take(h, sizeof h) || LoadAt<int32_t>(h, 0) != kTreeMagic) return Fail(name, "has no tree header");
    const int32_t v = LoadAt<int32_t>(h, 4), c = LoadAt<int32_t>(h, 8), n = LoadAt<int32_t>(h, 12);
    // Corner i belongs to vertex i, so the corners cover the first c vertices and cannot outnumber
    // them. The vertices from c on are treated as trunk by ComputeTreeBounds.
    if (v < 0 || c < 0 || n < 0 || c > v) return Fail(name, "has bad counts");
    const uint8_t* tex = in.Span(2 * kTextureRecordSize);
    if (!tex || !in.Take(out.trunk, sizeof out.trunk) || !in.Take(out.leaves, sizeof out.leaves))
        return Fail(name, "is short in its header");
    char text[kTreeTextureNameChars + 1];
    CopyFileName(text, sizeof text, tex, kTextureRecordSize);
    out.barkTexture = text;
    CopyFileName(text, sizeof text, tex + kTextureRecordSize, kTextureRecordSize);
    out.leafTexture = text;
    // Checked before the vectors are sized, so a damaged count cannot cause a huge allocation, and
    // the three reads below need no test of their own. This relies on kTreeVertexSize and
    // kTreeCornerSize being equal to the struct sizes.
    if (!in.Has(static_cast<uint64_t>(v) * kTreeVertexSize + static_cast<uint64_t>(c) * kTreeCornerSize +
                static_cast<uint64_t>(n) * 2))
        return Fail(name, "is short in its vertex, leaf or index blocks");
    out.vertices.resize(static_cast<size_t>(v));
    out.corners.resize(static_cast<size_t>(c));
    out.indices.resize(static_cast<size_t>(n));
    in.Take(out.vertices.data(), out.vertices.size() * sizeof(TreeVertex));
    in.Take(out.corners.data(), out.corners.size() * sizeof(TreeCorner));
    in.Take(out.indices.data(), out.indices.size() * 2);
    // Level ranges and indices are checked here so that merging never reads outside the tree.
    for (int32_t k = 0; k < kTreeLevels; ++k) {
        const TreeTrunkLevel& t = out.trunk[k];
        if (!RangeOk(t.firstVertex, t.vertexCount, v) || !RangeOk(t.firstIndex, int64_t{t.triangleCount} * 3, n))
            return Fail(name, "has a trunk level outside its blocks");
        for (int64_t i = 0; i < int64_t{t.triangleCount} * 3; ++i) {
            const uint16_t x = out.indices[static_cast<size_t>(t.firstIndex + i)];
            // Indices count from the start of the tree's vertices, not of the level: a level with
            // first vertex 100 and 50 vertices accepts 100 to 149. Merging subtracts firstVertex,
            // so a lower value would wrap in 16 bits.
            if (x < t.firstVertex || x >= t.firstVertex + t.vertexCount) return Fail(name, "has a trunk index outside its level");
        }
        const TreeLeafLevel& l = out.leaves[k];
        // Leaf vertices are held against c, not v, because each one needs a corner. For the
        // indices only the start must lie in the block, as a leaf level may run past its end.
        if (!RangeOk(l.firstVertex, l.vertexCount, c) || l.leafCount < 0 || !RangeOk(l.firstIndex, 0, n))
            return Fail(name, "has a leaf level outside its blocks");
        // Only indices that are present can be checked: a level wanting 60 from position 980 in a
        // block of 1000 has 20 tested. MergeTreeBuffers fills in the others.
        const int64_t copied = std::min<int64_t>(int64_t{l.leafCount} * kTreeLeafIndicesPerLeaf, n - l.firstIndex);
        for (int64_t i = 0; i < copied; ++i) {
            const uint16_t x = out.indices[static_cast<size_t>(l.firstIndex + i)];
            if (x < l.firstVertex || x >= l.firstVertex + l.vertexCount) return Fail(name, "has a leaf index outside its level");
        }
    }
    return true;
}

// Writes the blocks in the order DecodeTreeFile reads them, with the counts taken from the
// vectors. Level ranges are not checked here; the caller must supply ones the decoder accepts.
void EncodeTreeFile(const TreeFileData& t, std::vector<uint8_t>& out) {
    out.clear();
    AppendValue(out, kTreeMagic);
    AppendValue(out, static_cast<int32_t>(t.vertices.size()));
    AppendValue(out, static_cast<int32_t>(t.corners.size()));
    AppendValue(out, static_cast<int32_t>(t.indices.size()));
    AppendName(out, t.barkTexture.c_str(), kTextureRecordSize);
    AppendName(out, t.leafTexture.c_str(), kTextureRecordSize);
    AppendBytes(out, t.trunk, sizeof t.trunk);
    AppendBytes(out, t.leaves, sizeof t.leaves);
    AppendBytes(out, t.vertices.data(), t.vertices.size() * sizeof(TreeVertex));
    AppendBytes(out, t.corners.data(), t.corners.size() * sizeof(TreeCorner));
    AppendBytes(out, t.indices.data(), t.indices.size() * 2);
}

// Yields a radius around leaves and trunk, and a box narrowed to the foot of the trunk. LoadTree
// calls it last, once the vertices, corners and levels are in the record.
void ComputeTreeBounds(TreeRecord& tree) {
    float radius = 0.0f;
    // Takes one vertex from each group of four. Its reach is the length of the corner offset plus
    // the horizontal distance from the trunk axis: offset (0, 3, 4) at x 6, z 8 gives 5 + 10 = 15.
    for (int32_t i = 0; i < tree.cornerCount; i += 4) {
        const TreeVertex& v = tree.vertices[static_cast<size_t>(i)];
        const float* o = tree.corners[static_cast<size_t>(i)].offset;
        const float r = std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]) +
                        std::sqrt(v.position[0] * v.position[0] + v.position[2] * v.position[2]);
        radius = std::max(radius, r);
    }
    Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    for (int32_t i = tree.cornerCount; i < tree.vertexCount; ++i) {
        const float* p = tree.vertices[static_cast<size_t>(i)].position;
        radius = std::max(radius, std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]));
        lo = {std::min(lo.x, p[0]), std::min(lo.y, p[1]), std::min(lo.z, p[2])};
        hi = {std::max(hi.x, p[0]), std::max(hi.y, p[1]), std::max(hi.z, p[2])};
    }
    // Without trunk vertices the box is still inside out, and the height would come out as a huge
    // negative number; collapsing it to the origin makes it zero.
    if (tree.cornerCount >= tree.vertexCount) lo = hi = {0, 0, 0};
    // The foot of the trunk: its x/z spread low down is what a car can hit.
    const float height = hi.y - lo.y;
    const TreeTrunkLevel& coarse = tree.trunk[2];
    bool found = false;
    // The whole trunk box remains the result when no slice contains a vertex.
    Vec3 footLo = lo, footHi = hi;
    // The slice grows by 5 % of the height at a time while its top stays below 51 %: at most ten steps,
    // counted so that a huge height cannot stall the loop in float rounding.
    for (int32_t step = 1; !found && kFootSlice * static_cast<float>(step) < kFootSliceLimit; ++step) {
        const float top = lo.y + kFootSlice * static_cast<float>(step) * height;
        for (int32_t i = coarse.firstVertex; i < coarse.firstVertex + coarse.vertexCount && i < tree.vertexCount; ++i) {
            const float* p = tree.vertices[static_cast<size_t>(i)].position;
            if (p[1] < lo.y || p[1] > top) continue;
            if (!found) {
                footLo = {p[0], lo.y, p[2]};
                footHi = {p[0], hi.y, p[2]};
                found = true;
            }
            footLo.x = std::min(footLo.x, p[0]), footLo.z = std::min(footLo.z, p[2]);
            footHi.x = std::max(footHi.x, p[0]), footHi.z = std::max(footHi.z, p[2]);
        }
        // Without height each further slice would be the same. The negated test also leaves the
        // loop when the height is NaN.
        if (!(height > 0.0f)) break;
    }
    if (found) {
        // The box reaches halfway up the trunk and a tenth of that half below its base: a trunk
        // from 0 to 10 gets -0.5 to 5. The top must be set first, as the bottom is derived from
        // it.
        footHi.y = (lo.y + hi.y) * 0.5f;
        footLo.y = lo.y - kFootDrop * (footHi.y - lo.y);
        lo = footLo;
        hi = footHi;
    }
    tree.trunkMin = lo;
    tree.trunkMax = hi;
    tree.radius = radius;
    tree.boundingRadius = radius;
    tree.lodDistances[0] = kLodNear * radius;
    tree.lodDistances[1] = kLodFar * radius;
}

// Returns the slot, or -1 on failure. The file is decoded before a slot is chosen, so a bad file
// leaves the table untouched.
int32_t LoadTree(const char* path, const char* folder) {
    std::vector<uint8_t> bytes;
    if (!ReadScenarioFile(path, bytes, kMaxTreeFileBytes, false)) return -1;
    TreeFileData file;
    if (!DecodeTreeFile(bytes.data(), bytes.size(), file, path)) return -1;
    int32_t slot = -1;
    // The lowest hole is reused before the table grows.
    for (int32_t i = 0; i < gNumTrees; ++i)
        if (!gTrees[i]) {
            slot = i;
            break;
        }
    if (slot < 0) {
        if (gNumTrees >= kMaxTrees) {
            LogError("world", "%s: the tree table is full", path);
            return -1;
        }
        slot = gNumTrees++;
    }
    auto* tree = new (std::nothrow) TreeRecord;
    if (!tree) return -1;
    // Stored this early because TreeTexture looks the tree up by slot, and FreeTree needs it there
    // to clean up after a failure.
    gTrees[slot] = tree;
    tree->vertexCount = static_cast<int32_t>(file.vertices.size());
    tree->cornerCount = static_cast<int32_t>(file.corners.size());
    tree->indexCount = static_cast<int32_t>(file.indices.size());
    std::memcpy(tree->trunk, file.trunk, sizeof tree->trunk);
    std::memcpy(tree->leaves, file.leaves, sizeof tree->leaves);
    const std::string* names[2] = {&file.barkTexture, &file.leafTexture};
    for (int32_t m = 0; m < 2; ++m) {
        InitModelMaterial(tree->materials[m], m, folder ? folder : "");
        std::snprintf(tree->materials[m].textureNames[0], kMaterialNameSize, "%s", names[m]->c_str());
    }
    // The counts were taken above because the vectors no longer hold their sizes once moved from.
    tree->vertices = std::move(file.vertices);
    tree->corners = std::move(file.corners);
    tree->indices = std::move(file.indices);
    for (int32_t m = 0; m < 2; ++m)
        if (tree->materials[m].textureNames[0][0])
            tree->materials[m].textures[0] = TreeTexture(tree->materials[m].textureNames[0], tree->materials[m].textureFolder, slot, m);
    // Creation stops at the first failure; FreeTree then releases whichever buffers exist and
    // skips the null ones.
    if (!CreateFilled(tree->vertices, &tree->vertexBuffer) || !CreateFilled(tree->corners, &tree->cornerBuffer) ||
        !CreateFilledIndices(tree->indices, &tree->indexBuffer)) {
        LogError("world", "%s: cannot create the tree buffers", path);
        FreeTree(slot);
        return -1;
    }
    ComputeTreeBounds(*tree);
    gTreeHulls[slot] = nullptr;
    return slot;
}

// Out-of-range indices are ignored. The hull is deleted even when the slot has no record, which is
// how hulls kept by the merge are released.
void FreeTree(int32_t index) {
    if (index < 0 || index >= kMaxTrees) return;
    if (gTreeHulls[index]) gTreeHulls[index]->DeleteThis(true);
    gTreeHulls[index] = nullptr;
    TreeRecord* tree = gTrees[index];
    if (tree) {
        for (ModelMaterial& m : tree->materials) {
            Gfx::BaseTexture* t = m.textures[0];
            if (t) ReleaseTexture(t);
            m.textures[0] = nullptr;
        }
        ReleaseBuffer(tree->vertexBuffer);
        ReleaseBuffer(tree->cornerBuffer);
        ReleaseBuffer(tree->indexBuffer);
        delete tree;
        gTrees[index] = nullptr;
    }
    while (gNumTrees > 0 && !gTrees[gNumTrees - 1]) --gNumTrees;
}

void FreeTreeBuffers() {
    ReleaseBuffer(gTreeTrunkVB);
    ReleaseBuffer(gTreeLeafVB);
    ReleaseBuffer(gTreeTrunkIB);
    ReleaseBuffer(gTreeLeafIB);
    for (int32_t i = 0; i < gNumTreeTextures; ++i) {
        Gfx::BaseTexture* t = gTreeTextures[i];
        if (t) ReleaseTexture(t);
        gTreeTextures[i] = nullptr;
    }
    gNumTreeTextures = 0;
    // The indices would otherwise point into the texture table that was just emptied.
    for (TreeBatchEntry& e : gTreeBatch) e.barkTexture = e.leafTexture = -1;
}

namespace {

// Finds the texture in the shared table or adds it; -1 means no texture or a full table. Comparing
// pointers is enough for trees that share, since TreeTexture hands them the same object.
int32_t TreeTextureIndex(Gfx::Texture* t) {
    if (!t) return -1;
    for (int32_t i = 0; i < gNumTreeTextures; ++i)
        if (gTreeTextures[i] == t) return i;
    if (gNumTreeTextures >= kMaxTreeTextures) return -1;
    // This reference keeps the texture alive when the merge frees the tree it came from.
    t->AddRef();
    gTreeTextures[gNumTreeTextures] = t;
    return gNumTreeTextures++;
}

}  // namespace

// The first pass assigns each level its place in the shared buffers, the second copies the data.
// Both must walk slots and levels in the same order, or the bases no longer match. Earlier shared
// buffers are not released here, so FreeTreeBuffers has to run before another merge.
void MergeTreeBuffers() {
    int64_t trunkVertices = 0, trunkIndices = 0, leafVertices = 0, leafIndices = 0;
    for (int32_t s = 0; s < kMaxTrees; ++s) {
        TreeBatchEntry& e = gTreeBatch[s];
        e = TreeBatchEntry{};
        e.barkTexture = e.leafTexture = -1;
        const TreeRecord* t = gTrees[s];
        for (int32_t k = 0; k < kTreeLevels; ++k) {
            // Bases are running totals: trunk levels of 100, 60 and 20 vertices start at 0, 100
            // and 160, and the next tree starts at 180. Empty slots get bases too, but keep their
            // default counts.
            e.trunk[k].vertexBase = static_cast<int32_t>(trunkVertices);
            e.trunk[k].indexBase = static_cast<int32_t>(trunkIndices);
            e.leaves[k].vertexBase = static_cast<int32_t>(leafVertices);
            e.leaves[k].indexBase = static_cast<int32_t>(leafIndices);
            if (!t) continue;
            e.trunk[k].vertexCount = t->trunk[k].vertexCount;
            e.trunk[k].triangleCount = t->trunk[k].triangleCount;
            e.leaves[k].vertexCount = t->leaves[k].vertexCount;
            e.leaves[k].leafCount = t->leaves[k].leafCount;
            e.leaves[k].indexCount = t->leaves[k].leafCount * 3;
            trunkVertices += t->trunk[k].vertexCount;
            trunkIndices += int64_t{t->trunk[k].triangleCount} * 3;
            leafVertices += t->leaves[k].vertexCount;
            leafIndices += int64_t{t->leaves[k].leafCount} * kTreeLeafIndicesPerLeaf;
        }
    }
    // The single trees go once merged; their hulls stay, kicking and the object bounds still need them.
    auto freeAll = [] {
        for (int32_t s = 0; s < kMaxTrees; ++s) {
            // FreeTree deletes any hull it finds in the slot, so the pointer is taken out first
            // and put back afterwards.
            Convex* hull = gTreeHulls[s];
            gTreeHulls[s] = nullptr;
            FreeTree(s);
            gTreeHulls[s] = hull;
        }
    };
    if (trunkVertices == 0 && leafVertices == 0) {
        freeAll();
        return;
    }
    // Rebased indices are stored in 16 bits, so each shared vertex buffer must stay within what
    // they can address.
    if (trunkVertices > kTreeMaxMergedVertices || leafVertices > kTreeMaxMergedVertices) {
        LogWarning("world", "trees: %lld trunk and %lld leaf vertices exceed the shared buffers; no trees are drawn",
                   static_cast<long long>(trunkVertices), static_cast<long long>(leafVertices));
        FreeTreeBuffers();
        freeAll();
        return;
    }
    std::vector<TreeVertex> tv;
    // Raw bytes, because a merged leaf vertex is a TreeVertex followed directly by its TreeCorner.
    std::vector<uint8_t> lv;
    std::vector<uint16_t> ti, li;
    tv.reserve(static_cast<size_t>(trunkVertices));
    lv.reserve(static_cast<size_t>(leafVertices) * kTreeLeafVertexSize);
    for (int32_t s = 0; s < kMaxTrees; ++s) {
        TreeRecord* t = gTrees[s];
        if (!t) continue;
        TreeBatchEntry& e = gTreeBatch[s];
        for (int32_t k = 0; k < kTreeLevels; ++k) {
            const TreeTrunkLevel& tl = t->trunk[k];
            for (int32_t v = 0; v < tl.vertexCount; ++v) tv.push_back(t->vertices[static_cast<size_t>(tl.firstVertex + v)]);
            // Moves each index from the tree's numbering to the shared one: index 130 in a level
            // starting at 100, with base 500, becomes 530.
            for (int32_t i = 0; i < tl.triangleCount * 3; ++i)
                ti.push_back(static_cast<uint16_t>(t->indices[static_cast<size_t>(tl.firstIndex + i)] - tl.firstVertex +
                                                   e.trunk[k].vertexBase));
            const TreeLeafLevel& ll = t->leaves[k];
            for (int32_t v = 0; v < ll.vertexCount; ++v) {
                const size_t at = static_cast<size_t>(ll.firstVertex + v);
                AppendBytes(lv, &t->vertices[at], sizeof(TreeVertex));
                AppendBytes(lv, &t->corners[at], sizeof(TreeCorner));
            }
            // The copy stops at the end of the tree's index block; what is missing is the level's first vertex.
            const int64_t wanted = int64_t{ll.leafCount} * kTreeLeafIndicesPerLeaf;
            // All wanted indices are written, even past the end of the data, because the first
            // pass counted them; a shorter copy would shift the indexBase of every later level.
            // The fillers repeat one vertex, so triangles made only of them have no area.
            for (int64_t i = 0; i < wanted; ++i) {
                const int64_t at = ll.firstIndex + i;
                const uint16_t x = at < t->indexCount ? t->indices[static_cast<size_t>(at)] : static_cast<uint16_t>(ll.firstVertex);
                li.push_back(static_cast<uint16_t>(x - ll.firstVertex + e.leaves[k].vertexBase));
            }
        }
        e.barkTexture = TreeTextureIndex(t->materials[0].textures[0]);
        e.leafTexture = TreeTextureIndex(t->materials[1].textures[0]);
        e.lodDistances[0] = t->lodDistances[0];
        e.lodDistances[1] = t->lodDistances[1];
        e.radius = t->radius;
        e.trunkCentre = (t->trunkMin + t->trunkMax) * 0.5f;
        e.trunkMin = t->trunkMin;
        e.trunkMax = t->trunkMax;
        e.boundingRadius = t->boundingRadius;
        const float dx = t->trunkMax.x - t->trunkMin.x, dz = t->trunkMax.z - t->trunkMin.z;
        // Squared diagonal of the foot box, scaled: a foot of 2 by 1 gives (4 + 1) * 0.025 =
        // 0.125.
        e.spread = (dx * dx + dz * dz) * kSpreadFactor;
    }
    std::vector<uint8_t> tvBytes(reinterpret_cast<const uint8_t*>(tv.data()),
                                 reinterpret_cast<const uint8_t*>(tv.data()) + tv.size() * sizeof(TreeVertex));
    if (!CreateFilled(tvBytes, &gTreeTrunkVB) || !CreateFilled(lv, &gTreeLeafVB) || !CreateFilledIndices(ti, &gTreeTrunkIB) ||
        !CreateFilledIndices(li, &gTreeLeafIB)) {
        LogError("world", "trees: cannot create the shared buffers");
        // Drops whichever shared buffers were created, so no partial set remains. The single trees
        // are freed in this case too, and have to be loaded again before another merge.
        FreeTreeBuffers();
    }
    freeAll();
}

// Level 0 is the finest and 2 the coarsest. With distances 50 and 100, m 120 and scale 2 give 60,
// hence level 1, or 2 with coarser set. A value exactly at a distance keeps the finer level, and a
// scale of zero or less leaves m unscaled.
int32_t TreeDetailLevel(const TreeBatchEntry& e, float m, float scale, bool coarser) {
    const float k = scale > 0.0f ? m / scale : m;
    int32_t level = k > e.lodDistances[1] ? 2 : k > e.lodDistances[0] ? 1 : 0;
    if (coarser) level = std::min(level + 1, 2);
    return level;
}
