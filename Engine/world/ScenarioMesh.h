// The scenario's side of the static world mesh: the cells of the 1024-unit scenario grid and the tables
// the world drawing adds to the physics world's mesh (physics/TerrainMesh.h).
//
// The scenario loader fills the tables from the terrain and quad files; until then the tables can be
// built from a plain triangle list (BuildWorldMesh), which tools and tests use.
#pragma once

#include <cstdint>
#include <vector>

#include "core/MathLib.h"
#include "physics/TerrainMesh.h"

constexpr float kScenarioCellSize = 1024.0f;  // file units

// A cell of the 1024-unit scenario grid: its terrain triangles and chunks, its placed objects and
// lamps (from the quad file) and, filled while racing, its track objects and dynamic objects.
struct ScenarioCell {
    uint16_t carriedA, carriedB;
    int32_t firstTriangle;  // base of the collision table's triangle numbers
    int32_t carriedC;
    int32_t firstChunk;
    int32_t chunkCount;
    Vec3 centre;            // bounding sphere, file units
    float radius;
    uint16_t firstPlacement, placementCount;
    uint16_t firstTrackObject, trackObjectCount;
    int32_t firstDynamic;   // -1 none
    int32_t lastDynamic;
    int32_t dynamicCount;
    uint16_t firstLamp, lampCount;
    uint16_t vertexGroup;   // 0..63
};
constexpr int32_t kScenarioCellFileSize = 48;

extern ScenarioCell* gScenarioCells;
extern int32_t gNumScenarioCells;
extern uint8_t* gChunkSortList;  // 8 bytes per quad chunk, filled by the world drawing

// Unit face normals of every terrain triangle of the quad chunks: (p1 - p0) x (p2 - p0) normalised, in
// file-unit positions of the chunk's vertex group. A degenerate triangle gets the up vector, and so
// does one naming a vertex its group lacks or lying past the triangle table; false when any did.
bool ComputeTerrainFaceNormals();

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

