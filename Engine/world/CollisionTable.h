// The scenario's static world mesh as the physics world reads it: the terrain vertex groups and
// triangle indices, the cells of the object grid with their first triangles, the quad chunks (the
// material ranges of the triangles), materials, surface types and the collision cell table.
//
// The scenario loader fills these tables from the terrain and quad files; until then the tables can be
// built from a plain triangle list (BuildWorldMesh), which tools and tests use.
//
// Collision cell table layout: (4 GW) x (4 GH) int32 byte offsets into the table, one per 256-unit
// cell in rows; at each offset groups {uint16 triangle count (0 ends the cell), uint16 scenario cell
// index, count x uint16 triangle number relative to that cell's first triangle}.
#pragma once

#include <cstdint>
#include <vector>

#include "core/MathLib.h"
#include "world/scenario/LoadedScenario.h"  // the scenario grid size

constexpr int32_t kTerrainVertexGroups = 64;
constexpr int32_t kTerrainVertexSize = 40;       // position (3 floats) first
constexpr float kScenarioCellSize = 1024.0f;      // file units
constexpr float kCollisionCellSize = 256.0f;      // file units
constexpr int32_t kMaterialWaterMask = 0xFFF0;
constexpr int32_t kMaterialWater = 0x140;
constexpr int32_t kSurfaceFlagSkidMarks = 1;
constexpr int32_t kSurfaceFlagSteep = 2;   // steep triangles push straight up
constexpr int32_t kSurfaceFlagTrack = 4;
constexpr float kWaterLevelNone = -5000.0f;

struct ScenarioCell {
    int32_t firstTriangle;  // base of the collision table's triangle numbers
    uint16_t vertexGroup;   // 0..63
};

struct QuadChunk {
    int32_t firstTriangle;
    int32_t triangleCount;
    int16_t material;
    int16_t vertexGroup;
};

struct TerrainMaterial {
    int16_t textures[4];  // texture slots; the first selects the surface type
    int16_t value;        // shader class * 16; (value & 0xFFF0) == 0x140 is water
};

struct SurfaceType {
    char name[64];
    int16_t frontGrip;
    int16_t rearGrip;
    int16_t flags;        // kSurfaceFlag...
    int16_t noCollision;  // non-zero: its triangles take no contacts
};

extern ScenarioCell* gScenarioCells;
extern int32_t gNumScenarioCells;
extern QuadChunk* gQuadChunks;       // ascending first triangles
extern int32_t gNumQuadChunks;
extern TerrainMaterial* gTerrainMaterials;
extern int32_t gNumTerrainMaterials;
extern SurfaceType* gSurfaceTypes;
extern int32_t gNumSurfaceTypes;
extern int16_t gSurfaceOfMaterial[256];  // texture slot -> surface type
extern uint16_t* gTerrainIndices;        // three per triangle, relative to the vertex group
extern int32_t gNumTerrainTriangles;
extern uint8_t* gTerrainVertexData[kTerrainVertexGroups];
extern int32_t gTerrainVertexCount[kTerrainVertexGroups];
extern Vec3* gTerrainNormals;            // one unit normal per triangle
extern uint8_t* gCollisionTable;
extern int32_t gCollisionTableSize;

// A plain description of a world mesh: vertices in file units, triangles as three vertex indices and
// a surface type per triangle. Surface types index `surfaces`; a surface whose water flag is set
// gets a water material.
struct WorldMeshSurface {
    int16_t flags = kSurfaceFlagSkidMarks;
    int16_t noCollision = 0;
    bool water = false;
};

struct WorldMeshDesc {
    int32_t gridWidth = 0;   // 1024-unit cells, even
    int32_t gridHeight = 0;
    std::vector<Vec3> vertices;
    std::vector<int32_t> triangles;      // 3 per triangle
    std::vector<int32_t> triangleSurface;  // one per triangle; empty = all surface 0
    std::vector<WorldMeshSurface> surfaces;  // empty = one default surface
};

// Replaces the tables with the mesh. Triangles are grouped by the scenario cell of their centroid and
// entered into every collision cell their bounds touch. False (tables empty) when the mesh breaks a
// limit of the formats (65536 vertices per group, 65535 triangles per cell, cells on the grid).
bool BuildWorldMesh(const WorldMeshDesc& desc);
void FreeWorldMesh();

// Reads a vertex position (file units) of a vertex group; false when the index is out of range.
bool GetTerrainVertex(int32_t group, int32_t index, Vec3& out);
