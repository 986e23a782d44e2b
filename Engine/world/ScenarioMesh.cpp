/*
 * Fills and frees the global tables of the static world mesh and computes its face normals.
 * BuildWorldMesh sorts a plain triangle list by scenario cell and surface, derives chunks, cells,
 * materials and vertices from that order, then writes a collision table whose triangle numbers
 * count from each cell's firstTriangle. ComputeTerrainFaceNormals runs last, as it reads the
 * finished tables. Every build begins with FreeWorldMesh, and a static object hands the cell
 * lookup to the physics side at program start.
 */
#include "world/ScenarioMesh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/NumberConvert.h"

ScenarioCell* gScenarioCells = nullptr;
int32_t gNumScenarioCells = 0;
uint8_t* gChunkSortList = nullptr;

namespace {

// The collision walk of the physics world reaches the scenario's cells through this lookup.
bool TerrainCellOf(int32_t cell, TerrainCellRef& out) {
    // On failure `out` is left untouched; without a mesh the count is 0, so every cell number
    // fails.
    if (cell < 0 || cell >= gNumScenarioCells || !gScenarioCells) return false;
    out.firstTriangle = gScenarioCells[cell].firstTriangle;
    out.vertexGroup = gScenarioCells[cell].vertexGroup;
    return true;
}

// Set at program start: every program that can fill the cell table links this file.
struct SetTerrainCellLookup {
    SetTerrainCellLookup() { gTerrainCellOf = TerrainCellOf; }
} gSetTerrainCellLookup;

}  // namespace

// Pointers and counts are cleared together, so a repeated call only deletes null pointers. The
// generation counter still rises on each call, hence on each build too.
void FreeWorldMesh() {
    ++gCollisionMeshGeneration;
    delete[] gScenarioCells;
    delete[] gQuadChunks;
    delete[] gTerrainMaterials;
    delete[] gSurfaceTypes;
    delete[] gTerrainIndices;
    delete[] gTerrainNormals;
    delete[] gCollisionTable;
    delete[] gChunkSortList;
    gChunkSortList = nullptr;
    for (int32_t g = 0; g < kTerrainVertexGroups; ++g) {
        delete[] gTerrainVertexData[g];
        gTerrainVertexData[g] = nullptr;
        gTerrainVertexCount[g] = 0;
    }
    gScenarioCells = nullptr;
    gQuadChunks = nullptr;
    gTerrainMaterials = nullptr;
    gSurfaceTypes = nullptr;
    gTerrainIndices = nullptr;
    gTerrainNormals = nullptr;
    gCollisionTable = nullptr;
    gNumScenarioCells = gNumQuadChunks = gNumTerrainMaterials = gNumSurfaceTypes = 0;
    gNumTerrainTriangles = gCollisionTableSize = 0;
    gScenarioGridWidth = gScenarioGridHeight = 0;
    std::memset(gSurfaceOfMaterial, 0, sizeof gSurfaceOfMaterial);
}

bool ComputeTerrainFaceNormals() {
    if (!gTerrainNormals || !gTerrainIndices) return false;
    bool allValid = true;
    for (int32_t c = 0; c < gNumQuadChunks; ++c) {
        const QuadChunk& chunk = gQuadChunks[c];
        const int32_t group = chunk.vertexGroup;
        for (int32_t k = 0; k < chunk.triangleCount; ++k) {
            // The sum is made in 64 bits so that a large firstTriangle cannot overflow. A number
            // outside the table ends this chunk only; the chunks after it are still processed.
            const int64_t t = static_cast<int64_t>(chunk.firstTriangle) + k;
            if (t < 0 || t >= gNumTerrainTriangles) {
                allValid = false;
                break;
            }
            Vec3 p[3];
            bool ok = true;
            for (int e = 0; e < 3; ++e) ok = GetTerrainVertex(group, gTerrainIndices[t * 3 + e], p[e]) && ok;
            Vec3 n{0, 1, 0};
            if (ok) {
                n = Cross(p[1] - p[0], p[2] - p[0]);
                const float len = Length(n);
                // The length check avoids dividing by zero when corners coincide or lie on one
                // line. Winding sets the direction: corners (0,0,0), (0,0,2), (2,0,0) give the
                // cross product (0,4,0), hence (0,1,0).
                n = len < 1e-8f ? Vec3{0, 1, 0} : n * (1.0f / len);
            } else {
                allValid = false;
            }
            gTerrainNormals[t] = n;
        }
    }
    return allValid;
}

namespace {

// The grid is centred on the origin, hence the shift by half the cell count. With 4 cells of 1024
// units, v = -1 floors to -1 and lands in cell 1, while v = 2500 gives 4 and is clamped to 3. The
// 64-bit sum keeps a saturated value from overflowing.
int32_t CellOf(float v, int32_t cells, float cellSize) {
    // Positions come from files: a NaN or a far value lands in an edge cell, not in an undefined cast.
    const int64_t c = static_cast<int64_t>(ToInt32Saturated(std::floor(v / cellSize))) + cells / 2;
    return static_cast<int32_t>(std::clamp<int64_t>(c, 0, cells - 1));
}

// Low byte first. Bits above the sixteenth are lost, so callers must keep v below 65536.
void PutU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

bool BuildWorldMesh(const WorldMeshDesc& d) {
    // The old mesh goes before the checks, so a refused description leaves empty tables, not the
    // previous ones.
    FreeWorldMesh();
    const int32_t gw = d.gridWidth, gh = d.gridHeight;
    const size_t vertexCount = d.vertices.size();
    const size_t triCount = d.triangles.size() / 3;
    // Vertex numbers are stored in 16 bits, which gives the limit of 65536 vertices.
    if (gw <= 0 || gh <= 0 || gw > 1024 || gh > 1024 || vertexCount > 65536 || d.triangles.size() % 3 ||
        (!d.triangleSurface.empty() && d.triangleSurface.size() != triCount) || d.surfaces.size() > 256)
        return false;
    std::vector<WorldMeshSurface> surfaces = d.surfaces;
    if (surfaces.empty()) surfaces.push_back(WorldMeshSurface{});
    for (size_t t = 0; t < triCount; ++t) {
        for (int k = 0; k < 3; ++k) {
            const int32_t v = d.triangles[t * 3 + k];
            if (v < 0 || static_cast<size_t>(v) >= vertexCount) return false;
        }
        const int32_t s = d.triangleSurface.empty() ? 0 : d.triangleSurface[t];
        if (s < 0 || static_cast<size_t>(s) >= surfaces.size()) return false;
    }

    // Order the triangles by scenario cell, then by surface, so that every cell's chunks are runs.
    const int32_t cellCount = gw * gh;
    // cellOf is indexed by input triangle, while order maps a new triangle number to its input
    // number. The cell of new triangle n is therefore cellOf[order[n]], a form used down to the
    // collision table.
    std::vector<int32_t> cellOf(triCount), order(triCount);
    for (size_t t = 0; t < triCount; ++t) {
        const Vec3 a = d.vertices[static_cast<size_t>(d.triangles[t * 3])];
        const Vec3 b = d.vertices[static_cast<size_t>(d.triangles[t * 3 + 1])];
        const Vec3 c = d.vertices[static_cast<size_t>(d.triangles[t * 3 + 2])];
        const float cx = (a.x + b.x + c.x) / 3.0f, cz = (a.z + b.z + c.z) / 3.0f;
        // The centroid assigns a triangle to exactly one scenario cell, even if it crosses a
        // border. Cells are numbered row by row: x + gw * z.
        cellOf[t] = CellOf(cx, gw, kScenarioCellSize) + gw * CellOf(cz, gh, kScenarioCellSize);
        order[t] = static_cast<int32_t>(t);
    }
    auto surfaceOf = [&](int32_t t) { return d.triangleSurface.empty() ? 0 : d.triangleSurface[static_cast<size_t>(t)]; };
    // A stable sort keeps the input order within a cell and surface, so the same input always gets
    // the same numbering.
    std::stable_sort(order.begin(), order.end(), [&](int32_t x, int32_t y) {
        if (cellOf[static_cast<size_t>(x)] != cellOf[static_cast<size_t>(y)])
            return cellOf[static_cast<size_t>(x)] < cellOf[static_cast<size_t>(y)];
        return surfaceOf(x) < surfaceOf(y);
    });

    gScenarioGridWidth = gw;
    gScenarioGridHeight = gh;
    gScenarioCells = new ScenarioCell[static_cast<size_t>(cellCount)]();
    gNumScenarioCells = cellCount;
    // The spare entries keep both arrays non-empty for a mesh without triangles.
    gTerrainIndices = new uint16_t[triCount * 3 + 3]();
    gTerrainNormals = new Vec3[triCount + 1]();
    gNumTerrainTriangles = static_cast<int32_t>(triCount);
    std::vector<QuadChunk> chunks;
    std::vector<int32_t> cellTriangleCount(static_cast<size_t>(cellCount), 0);
    std::vector<int32_t> firstOfCell(static_cast<size_t>(cellCount), -1);
    for (size_t n = 0; n < triCount; ++n) {
        const int32_t t = order[n];
        const int32_t cell = cellOf[static_cast<size_t>(t)];
        if (firstOfCell[static_cast<size_t>(cell)] < 0) firstOfCell[static_cast<size_t>(cell)] = static_cast<int32_t>(n);
        // Numbers relative to the cell's first triangle must fit 16 bits in the collision table.
        // Tables are already allocated here, so they are freed before returning.
        if (++cellTriangleCount[static_cast<size_t>(cell)] > 65535) {
            FreeWorldMesh();
            return false;
        }
        for (int k = 0; k < 3; ++k) {
            const int32_t v = d.triangles[static_cast<size_t>(t) * 3 + static_cast<size_t>(k)];
            gTerrainIndices[n * 3 + static_cast<size_t>(k)] = static_cast<uint16_t>(v);
        }
        const int16_t surface = static_cast<int16_t>(surfaceOf(t));
        // A chunk ends when the surface or the cell changes. Cell/surface pairs 5/0, 5/0, 5/1, 6/1
        // make chunks of 2, 1 and 1 triangles. order[n - 1] is read only once a chunk exists, so n
        // is at least 1.
        if (chunks.empty() || chunks.back().material != surface ||
            cellOf[static_cast<size_t>(order[n - 1])] != cell) {
            chunks.push_back({static_cast<int32_t>(n), 0, surface, 0});
        }
        ++chunks.back().triangleCount;
    }
    int32_t lastFirst = 0;
    for (int32_t c = 0; c < cellCount; ++c) {
        // Cells without triangles point where the next triangles start, so relative numbers stay small.
        if (firstOfCell[static_cast<size_t>(c)] >= 0) lastFirst = firstOfCell[static_cast<size_t>(c)];
        ScenarioCell& cell = gScenarioCells[c];
        cell = ScenarioCell{};
        cell.firstTriangle = firstOfCell[static_cast<size_t>(c)] >= 0 ? firstOfCell[static_cast<size_t>(c)] : lastFirst;
        cell.firstDynamic = cell.lastDynamic = -1;
    }
    gQuadChunks = new QuadChunk[chunks.size() + 1]();
    std::copy(chunks.begin(), chunks.end(), gQuadChunks);
    gNumQuadChunks = static_cast<int32_t>(chunks.size());

    gNumTerrainMaterials = static_cast<int32_t>(surfaces.size());
    gTerrainMaterials = new TerrainMaterial[surfaces.size()]();
    gNumSurfaceTypes = static_cast<int32_t>(surfaces.size());
    gSurfaceTypes = new SurfaceType[surfaces.size()]();
    // Surface, material and texture share one number here, so a chunk's material also names its
    // surface type.
    for (size_t s = 0; s < surfaces.size(); ++s) {
        gTerrainMaterials[s].textures[0] = static_cast<int16_t>(s);
        gTerrainMaterials[s].value = static_cast<int16_t>(surfaces[s].water ? kMaterialWater : 0);
        gSurfaceOfMaterial[s] = static_cast<int16_t>(s);
        SurfaceType& st = gSurfaceTypes[s];
        std::snprintf(st.name, sizeof st.name, "Surface%zu", s);
        st.frontGrip = st.rearGrip = 100;
        st.flags = surfaces[s].flags;
        st.noCollision = surfaces[s].noCollision;
    }

    // All vertices go into group 0. Only the position at the start of each record is written; its
    // other bytes stay zero.
    gTerrainVertexData[0] = new uint8_t[(vertexCount + 1) * kTerrainVertexSize]();
    gTerrainVertexCount[0] = static_cast<int32_t>(vertexCount);
    for (size_t v = 0; v < vertexCount; ++v)
        std::memcpy(gTerrainVertexData[0] + v * kTerrainVertexSize, &d.vertices[v], sizeof(Vec3));

    // Collision cells: every triangle is listed in each 256-unit cell that its x/z bounds touch.
    const int32_t cw = gw * 4, ch = gh * 4;
    // A scenario cell spans four collision cells each way (1024 / 256). Triangles are added in
    // ascending new number, so those of one scenario cell stay adjacent in every list.
    std::vector<std::vector<int32_t>> lists(static_cast<size_t>(cw) * static_cast<size_t>(ch));
    for (size_t n = 0; n < triCount; ++n) {
        float x0 = 1e30f, x1 = -1e30f, z0 = 1e30f, z1 = -1e30f;
        for (int k = 0; k < 3; ++k) {
            const Vec3 p = d.vertices[gTerrainIndices[n * 3 + static_cast<size_t>(k)]];
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), z0 = std::min(z0, p.z), z1 = std::max(z1, p.z);
        }
        // With gw = 2 there are 8 columns: x bounds of -10 and 300 give columns 3 to 5.
        const int32_t c0 = CellOf(x0, cw, kCollisionCellSize), c1 = CellOf(x1, cw, kCollisionCellSize);
        const int32_t r0 = CellOf(z0, ch, kCollisionCellSize), r1 = CellOf(z1, ch, kCollisionCellSize);
        for (int32_t r = r0; r <= r1; ++r)
            for (int32_t c = c0; c <= c1; ++c)
                lists[static_cast<size_t>(c + cw * r)].push_back(static_cast<int32_t>(n));
    }
    // The table starts with one 32-bit byte offset per collision cell. Each cell's data are runs
    // of 16-bit values: triangle count, scenario cell, then relative triangle numbers, closed by a
    // count of 0. Triangles 7 and 8 of scenario cell 9, whose firstTriangle is 5, are stored as 2,
    // 9, 2, 3, 0.
    std::vector<uint8_t> table(lists.size() * 4, 0);
    for (size_t cell = 0; cell < lists.size(); ++cell) {
        const uint32_t offset = static_cast<uint32_t>(table.size());
        // The table grows during this loop and may move, so the address is fetched anew for each
        // cell.
        std::memcpy(table.data() + cell * 4, &offset, 4);
        const std::vector<int32_t>& l = lists[cell];
        size_t i = 0;
        while (i < l.size()) {
            const int32_t sc = cellOf[static_cast<size_t>(order[static_cast<size_t>(l[i])])];
            size_t j = i;
            while (j < l.size() && j - i < 65535 && cellOf[static_cast<size_t>(order[static_cast<size_t>(l[j])])] == sc) ++j;
            // The run holds at least the triangle at i, so its count is never 0 and cannot be
            // taken for the end mark.
            PutU16(table, static_cast<uint32_t>(j - i));
            PutU16(table, static_cast<uint32_t>(sc));
            for (size_t k = i; k < j; ++k)
                PutU16(table, static_cast<uint32_t>(l[k] - gScenarioCells[sc].firstTriangle));
            i = j;
        }
        PutU16(table, 0);
    }
    gCollisionTable = new uint8_t[table.size()];
    std::memcpy(gCollisionTable, table.data(), table.size());
    gCollisionTableSize = static_cast<int32_t>(table.size());
    ComputeTerrainFaceNormals();
    return true;
}
