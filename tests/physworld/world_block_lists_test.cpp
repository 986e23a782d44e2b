// The world's triangle gathering keeps, per block of collision cells, the triangles the block lists and
// reads them again while the block stays the same. Whatever it kept, a gathering must find exactly what
// a gathering with nothing kept finds: the same triangles in the same order, the same corners, and the
// extents the wheel rays test are those of the corners.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "WorldScene.h"

namespace {

// A hilly square of world mesh over several collision cells: quads of 40 file units, heights that
// change from quad to quad, so triangles of neighbouring cells differ and many cross cell borders.
WorldMeshDesc HillyMesh() {
    const float half = 600.0f, quad = 40.0f;
    return QuadGridMesh(4, quad, half, [&](int32_t i, int32_t j) {
        return Vec3{-half + i * quad + 7.0f * std::sin(0.9f * j), 12.0f * std::sin(0.7f * i + 1.3f * j),
                    -half + j * quad + 5.0f * std::cos(1.1f * i)};
    });
}

struct Gathered {
    std::vector<uint32_t> features;
    std::vector<float> corners;
    std::vector<float> bounds;
};

Gathered Gather(TriMesh& mesh, RigidBody* body, float r) {
    mesh.GatherTriangles(body, r);
    Gathered g;
    for (int32_t t = 0; t < mesh.triangleCount; ++t) {
        g.features.push_back(static_cast<uint32_t>(mesh.triangles[t].feature));
        for (const Vec3& c : mesh.corners[t]) g.corners.insert(g.corners.end(), {c.x, c.y, c.z});
        const TriMesh::GroundBounds& b = mesh.bounds[t];
        g.bounds.insert(g.bounds.end(), {b.x0, b.x1, b.z0, b.z1});
    }
    return g;
}

TEST(WorldBlockLists, KeptListsGatherWhatAFreshGatheringFinds) {
    WorldScene scene;
    ASSERT_TRUE(BuildWorldMesh(HillyMesh()));
    RigidBody* ball = scene.AddBall(0.5f, {0, 0, 0});
    TriMesh& kept = *gWorldTriMesh;  // the world's own, which keeps its lists between gatherings
    // A walk that crosses cell borders, comes back to blocks it left (kept lists read again), stays
    // within one block for several steps, and gathers with radii from a wheel's to many cells wide (more
    // blocks than the lists have slots, so lists are taken over and walked again).
    uint32_t seed = 12345u;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };
    int32_t gatheredSome = 0, sameBlockSteps = 0;
    Vec3 place{-40.0f, 0.0f, -40.0f};
    for (int32_t step = 0; step < 600; ++step) {
        if (step % 7 == 0)
            place = {-55.0f + 110.0f * next(), 0.0f, -55.0f + 110.0f * next()};
        else {
            place.x += 0.4f * (next() - 0.5f);
            place.z += 0.4f * (next() - 0.5f);
            ++sameBlockSteps;
        }
        const float r = step % 5 == 4 ? 2.0f + 60.0f * next() : 0.3f + 3.0f * next();
        // The height of the centre does not choose the cells; near the ground some triangles are kept.
        place.y = 1.2f * std::sin(0.07f * (place.x * 10.0f) + 0.13f * (place.z * 10.0f)) * next();
        ball->position = place;
        RigidBody::Integrate(ball, 0.0f);
        const auto fresh = std::make_unique<TriMesh>();
        const Gathered expected = Gather(*fresh, ball, r);
        const Gathered got = Gather(kept, ball, r);
        ASSERT_EQ(got.features, expected.features) << "step " << step;
        ASSERT_EQ(got.corners, expected.corners) << "step " << step;
        ASSERT_EQ(got.bounds, expected.bounds) << "step " << step;
        for (int32_t t = 0; t < kept.triangleCount; ++t) {
            const Vec3* c = kept.corners[t];
            const TriMesh::GroundBounds& b = kept.bounds[t];
            EXPECT_EQ(b.x0, std::min({c[0].x, c[1].x, c[2].x}));
            EXPECT_EQ(b.x1, std::max({c[0].x, c[1].x, c[2].x}));
            EXPECT_EQ(b.z0, std::min({c[0].z, c[1].z, c[2].z}));
            EXPECT_EQ(b.z1, std::max({c[0].z, c[1].z, c[2].z}));
        }
        if (!expected.features.empty()) ++gatheredSome;
    }
    EXPECT_GT(gatheredSome, 200);
    EXPECT_GT(sameBlockSteps, 400);
}

// A wall across x = 2 m (file units 20), from z -4 m to 4 m, with triangles facing both ways, over
// nothing else.
WorldMeshDesc Wall() {
    WorldMeshDesc d;
    d.gridWidth = d.gridHeight = 4;
    d.vertices = {{20, -20, -40}, {20, -20, 40}, {20, 40, -40}, {20, 40, 40}};
    d.triangles = {0, 1, 2, 2, 1, 3, 0, 2, 1, 2, 3, 1};
    return d;
}

// Probe rays along the ground meet the wall only within their reach and within the wall's width: the
// extents that turn triangles beside a ray away first must not turn away one the ray meets.
TEST(WorldBlockLists, SidewaysProbesMeetAWallJustWithinReachAndWidth) {
    WorldScene scene;
    ASSERT_TRUE(BuildWorldMesh(Wall()));
    struct Case {
        float z, reach;
        bool hit;
    } cases[] = {{0.0f, 2.05f, true}, {0.0f, 1.95f, false}, {3.95f, 2.5f, true},
                 {-3.95f, 2.5f, true}, {4.05f, 2.5f, false}, {-4.05f, 2.5f, false}};
    for (const Case& c : cases) {
        auto o = std::make_unique<WorldScene::Owned>();
        RigidBody::Reset(&o->body);
        Ball* ball = new Ball;
        ball->radius = 0.5f;
        o->shape = ball;
        o->body.shapes = ball;
        o->body.group = kGroupLooseBody;
        o->body.mask = kMaskAllGroups;
        RigidBody::SetMassFromShape(&o->body, 100.0f, 1.0f);
        ProbePoint probe{{0, 0, 0}, {1, 0, 0}, c.reach, {}, 0};
        o->body.probes = &probe;
        o->body.probeCount = 1;
        RigidBody* b = scene.Register(std::move(o), {0.0f, 1.0f, c.z});
        PhysicsWorld& w = scene.World();
        w.ResetContacts();
        RigidBody::Integrate(gStaticWorldBody, 0.0f);
        gWorldTriMesh->GatherTriangles(b, 5.0f);
        ASSERT_GT(gWorldTriMesh->triangleCount, 0);
        CollideWheelsTriMesh(&w, b, gStaticWorldBody->shapeCache[0]);
        EXPECT_EQ(probe.hit, c.hit ? 1 : 0) << c.z << " " << c.reach;
        if (c.hit) {
            EXPECT_NEAR(probe.hitPoint.x, 2.0f, 1e-5f);
            EXPECT_NEAR(probe.hitPoint.z, c.z, 1e-5f);
        }
        b->probeCount = 0;
        b->probes = nullptr;
        gPhysicsWorld->RemoveBody(b);
    }
}

}  // namespace
