// The scenario's shadow files: the height map "Extra\ShdwMap.smp" that answers whether a point lies in
// the terrain's shadow, and the shadow mesh "Extra\ShdwMap.shg" that the shadow-map renderer draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/gfx/Gfx.h"
#include "core/MathLib.h"

// The 68-byte header of the height map, stored as read.
struct ShadowHeightMapHeader {
    int32_t width, height;  // samples across and down
    float u0, du;           // first map axis: origin and spacing
    float v0, dv;
    float w0, dw;           // depth axis: origin and scale
    float matrix[9];        // column k (floats k, k + 3, k + 6) projects a point onto axis k
};
static_assert(sizeof(ShadowHeightMapHeader) == 68, "file layout");

struct ShadowHeightMap {
    ShadowHeightMapHeader header{};
    float* heights = nullptr;  // width x height, rows of width; null when absent
};
extern ShadowHeightMap gShadowHeightMap;

// Reads the height map; a short header leaves it empty, short samples free them (the header stays).
bool LoadShadowHeightMap(const char* path);
// The same from bytes in memory (tests and the fuzz target).
bool DecodeShadowHeightMap(const uint8_t* data, size_t size, const char* name);
void FreeShadowHeightMap();
void EncodeShadowHeightMap(const ShadowHeightMapHeader& header, const std::vector<float>& heights,
                           std::vector<uint8_t>& out);

// Whether the point (file units, the engine position x 10) lies behind the height map's surface as
// seen from the sun; false while no height map is loaded.
bool IsPointInShadow(float x, float y, float z);

constexpr int32_t kShadowMeshMagic = 0x5368476D;  // "mGhS"
constexpr int32_t kShadowMeshVersion = 0x00010000;
constexpr int32_t kShadowMeshMaxBuffers = 64;
constexpr int32_t kShadowMeshMaxVertices = 65536;
constexpr int32_t kShadowMeshVertexSize = 16;

struct ShadowMeshCell {
    int32_t vertexBuffer;
    int32_t firstVertex;
    int32_t vertexCount;
    int32_t firstIndex;
    int32_t triangleCount;  // 0 empty
    float extent[4];        // minX, minY, maxX, maxY in the grid plane, against the cascade's bounds
};
static_assert(sizeof(ShadowMeshCell) == 36, "file layout");

struct ShadowMesh {
    int32_t gridWidth = 0, gridHeight = 0;  // cells of 1024 units centred on the origin
    int32_t cellCount = 0;
    ShadowMeshCell* cells = nullptr;
    int32_t vertexBufferCount = 0;
    Gfx::VertexBuffer* vertexBuffers[kShadowMeshMaxBuffers] = {};
    int32_t vertexCounts[kShadowMeshMaxBuffers] = {};
    Gfx::IndexBuffer* indexBuffer = nullptr;
    int32_t indexCount = 0;
};
extern ShadowMesh gShadowMesh;
extern Mat3 gShadowMeshBasis;  // the identity while no mesh is loaded
// Per shadow cascade: minX, minY, maxX, maxY of its slice of the view in the plane of the shadow mesh's
// grid (gShadowMeshBasis). The cascade set-up writes them; the world's shadow pass draws the mesh cells
// whose extent (the same four values) overlaps those of its cascade.
constexpr int32_t kShadowGridCascades = 4;
extern float gCascadeGridBounds[kShadowGridCascades][4];
// Whether a mesh cell's extent overlaps a cascade's grid bounds (both minX, minY, maxX, maxY).
bool ShadowCellInBounds(const float extent[4], const float bounds[4]);

// Any failed check, read or buffer clears the whole mesh and resets the basis; false then.
bool LoadShadowMesh(const char* path);
bool DecodeShadowMesh(const uint8_t* data, size_t size, const char* name);
void FreeShadowMesh();

struct ShadowMeshDesc {
    int32_t gridWidth = 0, gridHeight = 0;
    Mat3 basis;
    std::vector<ShadowMeshCell> cells;
    std::vector<std::vector<uint8_t>> vertexBuffers;  // 16 bytes per vertex
    std::vector<uint16_t> indices;
};
void EncodeShadowMesh(const ShadowMeshDesc& mesh, std::vector<uint8_t>& out);
