/*
 * Defines the shared world-mesh tables, empty at start, and two bounds-checked lookups that only
 * read them. One follows a triangle number through chunk, material and first texture slot to a
 * surface type; the other copies a position out of raw vertex bytes. Until the tables are filled
 * they answer null and false.
 */
#include "physics/TerrainMesh.h"

#include <cstring>

QuadChunk* gQuadChunks = nullptr;
int32_t gNumQuadChunks = 0;
TerrainMaterial* gTerrainMaterials = nullptr;
int32_t gNumTerrainMaterials = 0;
SurfaceType* gSurfaceTypes = nullptr;
int32_t gNumSurfaceTypes = 0;
// Zero names the first surface type; a negative entry means none.
int16_t gSurfaceOfMaterial[256] = {};
uint16_t* gTerrainIndices = nullptr;
int32_t gNumTerrainTriangles = 0;
uint8_t* gTerrainVertexData[kTerrainVertexGroups] = {};
int32_t gTerrainVertexCount[kTerrainVertexGroups] = {};
Vec3* gTerrainNormals = nullptr;
uint8_t* gCollisionTable = nullptr;
int32_t gCollisionTableSize = 0;
int32_t gScenarioGridWidth = 0;
int32_t gScenarioGridHeight = 0;
uint32_t gCollisionMeshGeneration = 0;
bool (*gTerrainCellOf)(int32_t cell, TerrainCellRef& out) = nullptr;

const SurfaceType* SurfaceOfTriangle(int32_t triangle) {
    if (triangle < 0 || triangle >= gNumTerrainTriangles || !gQuadChunks) return nullptr;
    // Chunks are sorted by their first triangle: the last chunk starting at or before the triangle.
    int32_t lo = 0, hi = gNumQuadChunks - 1, found = -1;
    while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        // With chunks starting at 0, 10 and 25, triangle 12 accepts 10, rejects 25 and keeps chunk
        // 1.
        if (gQuadChunks[mid].firstTriangle <= triangle) {
            found = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    if (found < 0) return nullptr;
    const QuadChunk& chunk = gQuadChunks[found];
    // Chunks may leave gaps: one starting at 10 with 5 triangles ends at 14, so 17 has no surface.
    if (triangle - chunk.firstTriangle >= chunk.triangleCount) return nullptr;
    if (chunk.material < 0 || chunk.material >= gNumTerrainMaterials) return nullptr;
    const int32_t slot = gTerrainMaterials[chunk.material].textures[0];
    if (slot < 0 || slot >= kSurfaceSlots) return nullptr;
    const int32_t surface = gSurfaceOfMaterial[slot];
    return surface >= 0 && surface < gNumSurfaceTypes ? &gSurfaceTypes[surface] : nullptr;
}

bool GetTerrainVertex(int32_t group, int32_t index, Vec3& out) {
    if (group < 0 || group >= kTerrainVertexGroups || index < 0 || index >= gTerrainVertexCount[group] ||
        !gTerrainVertexData[group])
        return false;
    // Widening the index first keeps the byte offset from overflowing 32 bits.
    std::memcpy(&out, gTerrainVertexData[group] + static_cast<size_t>(index) * kTerrainVertexSize, sizeof out);
    return true;
}
