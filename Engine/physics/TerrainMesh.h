// The static world mesh the physics world collides with: the terrain vertex groups and triangle indices,
// the quad chunks (the material ranges of the triangles), materials, surface types and the collision cell
// table. The scenario loader (world/) fills these tables from the terrain and quad files; the cells of the
// scenario grid that the collision table names stay with the scenario and are reached through
// gTerrainCellOf.
//
// Collision cell table layout: (4 GW) x (4 GH) int32 byte offsets into the table, one per 256-unit
// cell in rows; at each offset groups {uint16 triangle count (0 ends the cell), uint16 scenario cell
// index, count x uint16 triangle number relative to that cell's first triangle}.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/MathLib.h"

constexpr int32_t kTerrainVertexGroups = 64;
constexpr int32_t kTerrainVertexSize = 40;       // position (3 floats) first
constexpr float kCollisionCellSize = 256.0f;      // file units
constexpr int32_t kMaterialWaterMask = 0xFFF0;
constexpr int32_t kMaterialWater = 0x140;
constexpr int32_t kSurfaceFlagSkidMarks = 1;
constexpr int32_t kSurfaceFlagSteep = 2;   // steep triangles push straight up
constexpr int32_t kSurfaceFlagTrack = 4;
constexpr float kWaterLevelNone = -5000.0f;

struct QuadChunk {
    int32_t firstTriangle;
    int32_t triangleCount;
    int16_t material;
    int16_t vertexGroup;  // the owning cell's, set after the objects are loaded
};
static_assert(sizeof(QuadChunk) == 12, "file layout");

// The 60-byte material record of the quad file.
struct TerrainMaterial {
    int16_t textures[4];  // texture slots; the first selects the surface type
    int16_t carried[3];
    int16_t value;        // shader class * 16; (value & 0xFFF0) == 0x140 is water
    int16_t carriedH;     // 0 in files before data version 0x10003
    int16_t padding;
    float layers[8];      // layer parameters of the terrain drawing
    int32_t carriedA, carriedB;
};
static_assert(sizeof(TerrainMaterial) == 60, "file layout");
constexpr int32_t kMaterialShadowlessFirst = 288, kMaterialShadowlessLast = 335;
constexpr int32_t kMaterialAlphaFirst = 336, kMaterialAlphaLast = 399;

// The 156-byte surface-type record of the quad file: grip and effects of the ground under a wheel.
struct SurfaceType {
    char name[64];
    int16_t surfaceValue;  // percent
    int16_t frontGrip;     // percent
    int16_t rearGrip;
    int16_t wheelFactor;   // percent
    int16_t particleKind;
    int16_t flags;         // bit 0 skid marks, bit 1 track marks (the physics reads its own bits)
    uint8_t byte76;
    uint8_t carried77[63];
    int16_t noCollision;   // non-zero: its triangles take no contacts
    int16_t carried142;
    int16_t noShadow;      // non-zero: chunks of this surface are left out of the shadow pass
    uint8_t carried146[10];
};
static_assert(sizeof(SurfaceType) == 156, "file layout");
constexpr int32_t kSurfaceSlots = 256;  // texture slots gSurfaceOfMaterial maps

extern QuadChunk* gQuadChunks;       // ascending first triangles
extern int32_t gNumQuadChunks;
extern TerrainMaterial* gTerrainMaterials;
extern int32_t gNumTerrainMaterials;
extern SurfaceType* gSurfaceTypes;
extern int32_t gNumSurfaceTypes;
extern int16_t gSurfaceOfMaterial[kSurfaceSlots];  // texture slot -> surface type
extern uint16_t* gTerrainIndices;        // three per triangle, relative to the vertex group
extern int32_t gNumTerrainTriangles;
extern uint8_t* gTerrainVertexData[kTerrainVertexGroups];
extern int32_t gTerrainVertexCount[kTerrainVertexGroups];
extern Vec3* gTerrainNormals;            // one unit normal per triangle
extern uint8_t* gCollisionTable;
extern int32_t gCollisionTableSize;
extern int32_t gScenarioGridWidth;   // 1024-unit cells along x; the scenario spans +-width x 512
extern int32_t gScenarioGridHeight;  // along z
// Raised by whatever builds, loads or frees the tables above: what the physics derives from the world
// mesh and keeps between steps is made again when it changes.
extern uint32_t gCollisionMeshGeneration;

// A cell of the scenario grid as the collision walk needs it: the base of its triangle numbers and the
// vertex group they index.
struct TerrainCellRef {
    int32_t firstTriangle;
    int32_t vertexGroup;
};
// Looks a scenario cell up; false when there is no such cell. The scenario's cell table sets it
// (world/ScenarioMesh.cpp); without it the walk finds no triangles.
extern bool (*gTerrainCellOf)(int32_t cell, TerrainCellRef& out);

// The surface type under a terrain triangle (through its chunk's material and first texture slot), or
// null when any link of that chain is out of range.
const SurfaceType* SurfaceOfTriangle(int32_t triangle);
// Reads a vertex position (file units) of a vertex group; false when the index is out of range.
bool GetTerrainVertex(int32_t group, int32_t index, Vec3& out);

// The block of collision cells a square of half-width `reach` round (x, z) touches (file units),
// columns c0..c1 and rows r0..r1 of the collision grid, clamped to it.
struct CollisionCellBlock {
    int32_t c0, c1, r0, r1;
    bool operator==(const CollisionCellBlock&) const = default;
};

// False when there is no table to walk or the square lies wholly outside the grid.
inline bool FindCollisionCellBlock(float x, float z, float reach, CollisionCellBlock& out) {
    if (!gCollisionTable || !gTerrainIndices || !gTerrainNormals || !gTerrainCellOf || gScenarioGridWidth <= 0 ||
        gScenarioGridHeight <= 0)
        return false;
    const int32_t gw = gScenarioGridWidth * 4, gh = gScenarioGridHeight * 4;
    if (static_cast<int64_t>(gw) * gh * 4 > gCollisionTableSize) return false;
    // Columns and rows in float first: a position far outside (or not a number) must not overflow.
    const float fc0 = std::floor((x - reach) / kCollisionCellSize) + static_cast<float>(gw / 2);
    const float fc1 = std::floor((x + reach) / kCollisionCellSize) + static_cast<float>(gw / 2);
    const float fr0 = std::floor((z - reach) / kCollisionCellSize) + static_cast<float>(gh / 2);
    const float fr1 = std::floor((z + reach) / kCollisionCellSize) + static_cast<float>(gh / 2);
    if (!(fc1 >= 0.0f) || !(fr1 >= 0.0f) || !(fc0 < static_cast<float>(gw)) || !(fr0 < static_cast<float>(gh)))
        return false;
    out.c0 = fc0 < 0.0f ? 0 : static_cast<int32_t>(fc0);
    out.r0 = fr0 < 0.0f ? 0 : static_cast<int32_t>(fr0);
    out.c1 = fc1 > static_cast<float>(gw - 1) ? gw - 1 : static_cast<int32_t>(fc1);
    out.r1 = fr1 > static_cast<float>(gh - 1) ? gh - 1 : static_cast<int32_t>(fr1);
    return true;
}

// Walks the terrain triangles the collision table lists for a block of cells (from
// FindCollisionCellBlock), row by row, calling visit(cell, triangle) for each (the cell a TerrainCellRef);
// a visit that returns true ends the walk, and the walk then returns true. Every offset, count and
// index of the table comes from the scenario's quad file and is checked before it is used.
template <class Visit>
bool WalkCollisionCellBlock(const CollisionCellBlock& block, Visit&& visit) {
    const int32_t gw = gScenarioGridWidth * 4;
    auto u16 = [](int32_t at) {
        return static_cast<int32_t>(gCollisionTable[at] | (gCollisionTable[at + 1] << 8));
    };
    for (int32_t row = block.r0; row <= block.r1; ++row) {
        for (int32_t col = block.c0; col <= block.c1; ++col) {
            int32_t at;
            std::memcpy(&at, gCollisionTable + static_cast<size_t>(col + gw * row) * 4, 4);
            while (at >= 0 && at <= gCollisionTableSize - 4) {
                const int32_t count = u16(at);
                const int32_t cell = u16(at + 2);
                at += 4;
                if (count == 0 || count * 2 > gCollisionTableSize - at) break;
                const int32_t groupAt = at;
                at += count * 2;
                TerrainCellRef sc;
                if (!gTerrainCellOf(cell, sc)) continue;
                for (int32_t k = 0; k < count; ++k) {
                    const int64_t number = static_cast<int64_t>(sc.firstTriangle) + u16(groupAt + k * 2);
                    if (number < 0 || number >= gNumTerrainTriangles) continue;
                    if (visit(sc, static_cast<int32_t>(number))) return true;
                }
            }
        }
    }
    return false;
}

// Walks the terrain triangles the collision table lists for the collision cells that a square of
// half-width `reach` round (x, z) touches (file units), as WalkCollisionCellBlock does.
template <class Visit>
bool WalkCollisionTriangles(float x, float z, float reach, Visit&& visit) {
    CollisionCellBlock block;
    if (!FindCollisionCellBlock(x, z, reach, block)) return false;
    return WalkCollisionCellBlock(block, visit);
}
