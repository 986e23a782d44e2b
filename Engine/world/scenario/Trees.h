// Trees (".tree"): a trunk mesh and a leaf-card mesh in three detail levels with one bark and one leaf
// texture. The scenario loader loads each tree type into the tree table; MergeTreeBuffers then copies
// every tree into four shared buffers with a batch entry per tree and frees the single trees, so the
// whole forest draws from one set of buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/gfx/Gfx.h"
#include "core/MathLib.h"
#include "world/MaterialFile.h"

class Convex;

constexpr int32_t kTreeMagic = 0x54524545;  // "EERT"
constexpr int32_t kMaxTrees = 64;
constexpr int32_t kMaxTreeTextures = 64;
constexpr int32_t kTreeLevels = 3;
constexpr int32_t kTreeHeaderSize = 252;
constexpr int32_t kTreeVertexSize = 32;
constexpr int32_t kTreeCornerSize = 16;
constexpr int32_t kTreeLeafVertexSize = 48;
constexpr int32_t kTreeLeafIndicesPerLeaf = 12;
constexpr int32_t kTreeMaxMergedVertices = 65536;
constexpr int32_t kTreeTextureNameChars = 31;

struct TreeTrunkLevel {
    int32_t firstVertex, vertexCount, firstIndex, triangleCount;
};
struct TreeLeafLevel {
    int32_t firstVertex, vertexCount, firstIndex, leafCount, unused;
};

struct TreeVertex {
    float position[3];
    float normal[3];
    float u, v;
};
struct TreeCorner {
    float offset[3];
    uint32_t colour;
};

struct TreeRecord {
    std::vector<TreeVertex> vertices;  // the first leafCorners are the leaf-card vertices
    std::vector<TreeCorner> corners;
    std::vector<uint16_t> indices;     // local to each level's vertex range
    Gfx::VertexBuffer* vertexBuffer = nullptr;
    Gfx::VertexBuffer* cornerBuffer = nullptr;
    Gfx::IndexBuffer* indexBuffer = nullptr;
    TreeTrunkLevel trunk[kTreeLevels] = {};
    TreeLeafLevel leaves[kTreeLevels] = {};
    ModelMaterial materials[2] = {};  // bark, leaves
    int32_t vertexCount = 0, cornerCount = 0, indexCount = 0;
    float lodDistances[2] = {};       // 10 and 20 x radius
    float radius = 0.0f;
    Vec3 trunkMin{0, 0, 0}, trunkMax{0, 0, 0};
    float boundingRadius = 0.0f;
};

struct TreeBatchEntry {
    struct Trunk {
        int32_t vertexBase, vertexCount, indexBase, triangleCount;
    } trunk[kTreeLevels];
    struct Leaf {
        int32_t vertexBase, vertexCount, indexBase, leafCount, indexCount;
    } leaves[kTreeLevels];
    int32_t barkTexture, leafTexture;  // into gTreeTextures, -1 none
    float lodDistances[2];
    float radius;
    Vec3 trunkCentre;
    Vec3 trunkMin, trunkMax;
    float boundingRadius;
    float spread;
};

extern TreeRecord* gTrees[kMaxTrees];
extern int32_t gNumTrees;
extern Convex* gTreeHulls[kMaxTrees];
extern Gfx::VertexBuffer* gTreeTrunkVB;
extern Gfx::VertexBuffer* gTreeLeafVB;
extern Gfx::IndexBuffer* gTreeTrunkIB;
extern Gfx::IndexBuffer* gTreeLeafIB;
extern Gfx::Texture* gTreeTextures[kMaxTreeTextures];
extern int32_t gNumTreeTextures;
extern TreeBatchEntry gTreeBatch[kMaxTrees];
extern int32_t gLastTreeDrawn;  // -1 at the start of a batch

// A ".tree" file in memory (the writer's input and the decoder's output).
struct TreeFileData {
    std::string barkTexture, leafTexture;
    TreeTrunkLevel trunk[kTreeLevels] = {};
    TreeLeafLevel leaves[kTreeLevels] = {};
    std::vector<TreeVertex> vertices;
    std::vector<TreeCorner> corners;
    std::vector<uint16_t> indices;
};
bool DecodeTreeFile(const uint8_t* data, size_t size, TreeFileData& out, const char* name);
void EncodeTreeFile(const TreeFileData& tree, std::vector<uint8_t>& out);

// The tree index, or -1 (missing or bad file, full table, no buffers).
int32_t LoadTree(const char* path, const char* textureFolder);
void FreeTree(int32_t index);
void MergeTreeBuffers();
void FreeTreeBuffers();
// Bounds of a tree's vertices as the loader computes them (radius, trunk box and foot box).
void ComputeTreeBounds(TreeRecord& tree);
// The detail level at camera distance m and scale: 0, 1 or 2, one coarser in mirror and reflection
// views (the tree drawing of the world drawing picks its ranges with it).
int32_t TreeDetailLevel(const TreeBatchEntry& entry, float distance, float scale, bool coarser);
