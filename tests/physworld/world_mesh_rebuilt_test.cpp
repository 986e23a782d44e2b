// The world's triangle gathering keeps what it learnt of each terrain triangle between steps. When the
// world mesh is built again (here with the same size, so its tables may come back at the same
// addresses) it must gather from the new mesh exactly what a gathering that never saw the old one does.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "WorldScene.h"

namespace {

// The flat mesh of the scenes, moved along x and z by the given file units and lifted to y.
WorldMeshDesc MovedFlatMesh(float dx, float dz, float y) {
    WorldMeshDesc d = FlatMesh(4, y, 16.0f, 256.0f);
    for (Vec3& v : d.vertices) {
        v.x += dx;
        v.z += dz;
    }
    return d;
}

struct Gathered {
    std::vector<uint32_t> features;
    std::vector<float> corners;
};

Gathered Gather(TriMesh& mesh, RigidBody* body, float r) {
    mesh.GatherTriangles(body, r);
    Gathered g;
    for (int32_t t = 0; t < mesh.triangleCount; ++t) {
        g.features.push_back(static_cast<uint32_t>(mesh.triangles[t].feature));
        for (const Vec3& c : mesh.corners[t]) g.corners.insert(g.corners.end(), {c.x, c.y, c.z});
    }
    return g;
}

TEST(WorldMeshRebuilt, GatheringAfterTheMeshIsBuiltAgainSeesOnlyTheNewMesh) {
    WorldScene scene;
    ASSERT_TRUE(BuildWorldMesh(MovedFlatMesh(0.0f, 0.0f, 0.0f)));
    RigidBody* ball = scene.AddBall(0.5f, {0.3f, 0.4f, 0.3f});
    TriMesh& kept = *gWorldTriMesh;  // the world's own, which remembers between gatherings
    const Gathered before = Gather(kept, ball, 0.6f);
    ASSERT_GT(before.features.size(), 0u);
    // Moved by a few quads and half a quad and lifted: other triangles now lie under the ball, and every
    // corner is another. The same body again and again, and a body elsewhere, after each rebuild.
    const float moves[][3] = {{8.0f, 0.0f, 3.0f}, {-24.0f, 8.0f, -1.0f}, {40.0f, -40.0f, 5.0f}, {0.0f, 0.0f, 0.0f}};
    for (const auto& m : moves) {
        ASSERT_TRUE(BuildWorldMesh(MovedFlatMesh(m[0], m[1], m[2])));
        for (const Vec3 place : {Vec3{0.3f, 0.4f, 0.3f}, Vec3{-3.1f, 0.4f, 2.2f}}) {
            ball->position = place;
            RigidBody::Integrate(ball, 0.0f);
            const auto fresh = std::make_unique<TriMesh>();
            const Gathered expected = Gather(*fresh, ball, 0.6f);
            const Gathered got = Gather(kept, ball, 0.6f);
            EXPECT_GT(expected.features.size(), 0u);
            EXPECT_EQ(got.features, expected.features) << m[0] << " " << m[1];
            EXPECT_EQ(got.corners, expected.corners) << m[0] << " " << m[1];
        }
    }
}

}  // namespace
