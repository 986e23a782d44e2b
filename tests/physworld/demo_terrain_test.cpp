// The demo scenario's terrain and quad file as the physics world sees them: a car-sized body dropped
// on the town square and one dropped on a hillside come to rest on the ground, not through it.
#include <gtest/gtest.h>

#include <cmath>

#include "TestSupport.h"
#include "WorldScene.h"
#include "world/scenario/LoadedScenario.h"
#include "world/scenario/QuadFile.h"
#include "world/scenario/Terrain.h"

namespace {

// Ground height (file units) under x, z from the loaded terrain triangles, by a downward ray.
float TerrainHeightAt(float x, float z) {
    float best = -1e30f;
    for (int32_t c = 0; c < gNumQuadChunks; ++c) {
        const QuadChunk& chunk = gQuadChunks[c];
        for (int32_t k = 0; k < chunk.triangleCount; ++k) {
            const int32_t t = chunk.firstTriangle + k;
            Vec3 p[3];
            for (int e = 0; e < 3; ++e) GetTerrainVertex(chunk.vertexGroup, gTerrainIndices[t * 3 + e], p[e]);
            const float d = (p[1].x - p[0].x) * (p[2].z - p[0].z) - (p[2].x - p[0].x) * (p[1].z - p[0].z);
            if (std::fabs(d) < 1e-6f) continue;
            const float u = ((x - p[0].x) * (p[2].z - p[0].z) - (p[2].x - p[0].x) * (z - p[0].z)) / d;
            const float v = ((p[1].x - p[0].x) * (z - p[0].z) - (x - p[0].x) * (p[1].z - p[0].z)) / d;
            if (u < -1e-4f || v < -1e-4f || u + v > 1.0001f) continue;
            best = std::fmax(best, p[0].y + u * (p[1].y - p[0].y) + v * (p[2].y - p[0].y));
        }
    }
    return best;
}

// The smallest clearance (engine units) of the box's corners over the ground below each of them.
float LowestClearance(const RigidBody* b, Vec3 half) {
    float lo = 1e30f;
    for (int i = 0; i < 8; ++i) {
        const Vec3 local{(i & 1) ? half.x : -half.x, (i & 2) ? half.y : -half.y, (i & 4) ? half.z : -half.z};
        const Vec3 c = b->position + RowMap(b->rotation, local);
        lo = std::fmin(lo, c.y - TerrainHeightAt(c.x * 10.0f, c.z * 10.0f) * 0.1f);
    }
    return lo;
}

TEST(DemoTerrain, ACarBodyDroppedOnTheDemoGroundComesToRestOnIt) {
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::WriteDemoContent(dir.path()));
    testsupport::ScopedCwd cwd(dir.path());
    WorldScene scene(8);
    ASSERT_TRUE(LoadTerrainFile("Scenarios\\DemoTown\\V1\\DemoTown.geo"));
    ASSERT_TRUE(LoadQuadFile("Scenarios\\DemoTown\\V1\\DemoTown.qad"));
    SetChunkVertexGroups();
    ASSERT_TRUE(ComputeTerrainFaceNormals());

    // The town square (flat asphalt) and a gentle slope west of the town, in file units.
    const Vec3 spots[] = {{300, 0, 500}, {-1500, 0, 1000}};
    const Vec3 half{0.9f, 0.6f, 2.2f};  // engine units: a small car
    for (const Vec3& spot : spots) {
        const float ground = TerrainHeightAt(spot.x, spot.z) * 0.1f;
        ASSERT_GT(ground, -1e29f);
        RigidBody* car = scene.AddBox(half * 2.0f, {spot.x * 0.1f, ground + 3.0f, spot.z * 0.1f}, 150.0f);
        scene.Run(60 * 4);
        const float clearance = LowestClearance(car, half);
        EXPECT_GT(clearance, -0.1f) << spot.x << " sank into the ground";
        EXPECT_LT(clearance, 0.1f) << spot.x << " hovers";
        EXPECT_LT(Length(car->linearVelocity), 0.5f) << spot.x;
    }
    FreeQuadTables();
    ReleaseTerrainBuffers();
}

}  // namespace
