// Feeds arbitrary bytes to the world-mesh gathering as the scenario's collision cell table and as
// damaged cell and chunk records, then runs the mesh tests on what was gathered.
#include <cstdint>
#include <cstring>
#include <vector>

#include "physics/CollShapes.h"
#include "physics/PhysicsWorld.h"
#include "physics/RigidBody.h"
#include "world/ScenarioMesh.h"

namespace {

// The fixture builds a small world mesh once and keeps copies of the collision table, cells and
// chunks it produced. Each run first restores the global cells and chunks from those copies, then
// uses twelve input bytes to damage one record of each and to place a ball. The remaining bytes
// overlay a private copy of the table, which the globals point to while triangles are gathered
// around the ball and tested against it. The global table pointer and size are put back before the
// run ends.
struct Fixture {
    std::vector<uint8_t> table;
    std::vector<ScenarioCell> cells;
    std::vector<QuadChunk> chunks;
    Fixture() {
        WorldMeshDesc d;
        d.gridWidth = d.gridHeight = 2;
        const int n = 8;
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) d.vertices.push_back({-512.0f + i * 128.0f, (i * j) % 7 * 3.0f, -512.0f + j * 128.0f});
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                // Corners of one square, split along b-c. The first square has a = 0, b = 1, c =
                // 9, e = 10, giving triangles 0, 9, 1 and 1, 9, 10.
                const int a = j * (n + 1) + i, b = a + 1, c = a + n + 1, e = c + 1;
                d.triangles.insert(d.triangles.end(), {a, c, b, b, c, e});
            }
        WorldMeshSurface water;
        water.noCollision = 1;
        water.water = true;
        d.surfaces = {WorldMeshSurface{}, water};
        // Every fifth triangle, from 0 on, gets the water surface with noCollision set, so both
        // kinds lie side by side.
        for (size_t t = 0; t < d.triangles.size() / 3; ++t) d.triangleSurface.push_back(t % 5 == 0 ? 1 : 0);
        BuildWorldMesh(d);
        // The copies must be taken after BuildWorldMesh, which sets up the globals they are read
        // from.
        table.assign(gCollisionTable, gCollisionTable + gCollisionTableSize);
        cells.assign(gScenarioCells, gScenarioCells + gNumScenarioCells);
        chunks.assign(gQuadChunks, gQuadChunks + gNumQuadChunks);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    static TriMesh* mesh = new TriMesh;
    // Undoes the damage of the previous run, so that a result depends on the current input alone.
    std::memcpy(gScenarioCells, fixture.cells.data(), fixture.cells.size() * sizeof(ScenarioCell));
    std::memcpy(gQuadChunks, fixture.chunks.data(), fixture.chunks.size() * sizeof(QuadChunk));
    if (size < 12) return 0;
    // The first bytes damage one cell and one chunk record and place the body.
    const uint8_t cell = data[0] % gNumScenarioCells, chunk = data[1] % gNumQuadChunks;
    std::memcpy(&gScenarioCells[cell].firstTriangle, data + 2, 4);
    gScenarioCells[cell].vertexGroup = data[6];
    // Low byte first; 0xFF in both bytes becomes -1, so negative material numbers are tried too.
    gQuadChunks[chunk].material = static_cast<int16_t>(data[7] | (data[8] << 8));
    // Signed bytes in half units put the ball between -64 and 63.5 on each axis; the radius below
    // runs from 0.5 to 13.25.
    const float px = (static_cast<int8_t>(data[9])) * 0.5f, pz = (static_cast<int8_t>(data[10])) * 0.5f;
    const float radius = 0.5f + data[11] * 0.05f;
    data += 12;
    size -= 12;

    // The rest replaces the table, keeping the offsets of the cells it does not reach.
    std::vector<uint8_t> table = fixture.table;
    // A short input changes only the front of the table; a longer one also extends it through the
    // insert below.
    std::memcpy(table.data(), data, size < table.size() ? size : table.size());
    if (size > table.size()) table.insert(table.end(), data + table.size(), data + size);
    uint8_t* saved = gCollisionTable;
    const int32_t savedSize = gCollisionTableSize;
    // The globals now point into a local vector, so they must be restored before this function
    // returns.
    gCollisionTable = table.data();
    gCollisionTableSize = static_cast<int32_t>(table.size());

    Ball ball;
    ball.radius = radius;
    RigidBody body;
    RigidBody::Reset(&body);
    body.shapes = &ball;
    body.motionType = kMotionDynamic;
    body.position = {px, 1.0f, pz};
    RigidBody::UpdateMatrices(&body);
    RigidBody::UpdateShapeCache(&body);
    RigidBody world;
    RigidBody::Reset(&world);
    world.shapes = mesh;
    RigidBody::UpdateShapeCache(&world);
    // Gathering comes before the collision test, which works on the triangles found here.
    mesh->GatherTriangles(&body, radius);
    PhysicsWorld physics;
    CollideBallTriMesh(&physics, world.shapeCache[0], body.shapeCache[0]);

    gCollisionTable = saved;
    gCollisionTableSize = savedSize;
    RigidBody::FreeShapeCache(&body);
    RigidBody::FreeShapeCache(&world);
    return 0;
}
