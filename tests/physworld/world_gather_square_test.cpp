// The world's triangle gathering for a body turns away the listed triangles whose ground extent lies
// beside the square about the body, several at a time. Whatever the grouping, every triangle of the
// mesh that comes within the gathering radius of the centre must be gathered, and none that stays
// clearly beyond it: checked against each triangle's own distance, worked out here from the mesh
// description, with lists of every length (so every number of left-over lanes) and centres on, beside
// and between the triangles' corners.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "WorldScene.h"

namespace {

constexpr float kQuad = 20.0f;  // file units: two metres

// A rolling square of small quads, so a gathering of a few metres lists many triangles and many of
// them end right at the gathering square's sides.
WorldMeshDesc RollingMesh() {
    const float half = 300.0f;
    return QuadGridMesh(4, kQuad, half, [&](int32_t i, int32_t j) {
        return Vec3{-half + i * kQuad + 3.0f * std::sin(1.3f * j), 6.0f * std::sin(0.5f * i + 0.9f * j),
                    -half + j * kQuad + 2.0f * std::cos(0.8f * i)};
    });
}

// Distance from p to the triangle abc (closest point by regions).
float DistanceToTriangle(Vec3 p, Vec3 a, Vec3 b, Vec3 c) {
    const Vec3 ab = b - a, ac = c - a, ap = p - a;
    const float d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return Length(p - a);
    const Vec3 bp = p - b;
    const float d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return Length(p - b);
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return Length(p - (a + ab * (d1 / (d1 - d3))));
    const Vec3 cp = p - c;
    const float d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return Length(p - c);
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return Length(p - (a + ac * (d2 / (d2 - d6))));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return Length(p - (b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)))));
    const float denom = 1.0f / (va + vb + vc);
    return Length(p - (a + ab * (vb * denom) + ac * (vc * denom)));
}

Vec3 Centroid(const Vec3* c) { return (c[0] + c[1] + c[2]) * (1.0f / 3.0f); }

TEST(WorldGatherSquare, EveryTriangleWithinTheRadiusIsGatheredAndNoneClearlyBeyond) {
    WorldScene scene;
    const WorldMeshDesc desc = RollingMesh();
    ASSERT_TRUE(BuildWorldMesh(desc));
    RigidBody* ball = scene.AddBall(0.5f, {0, 0, 0});
    TriMesh& mesh = *gWorldTriMesh;
    uint32_t seed = 977u;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };
    const int32_t triangleCount = static_cast<int32_t>(desc.triangles.size() / 3);
    int32_t within = 0, beyond = 0;
    for (int32_t step = 0; step < 160; ++step) {
        // Centres near the ground: on a quad corner, halfway along a side, or anywhere.
        Vec3 place{-20.0f + 40.0f * next(), 0.0f, -20.0f + 40.0f * next()};
        if (step % 3 == 0) place = {std::round(place.x / 2.0f) * 2.0f, 0.0f, std::round(place.z / 2.0f) * 2.0f};
        if (step % 3 == 1) place.x = std::round(place.x / 2.0f) * 2.0f + 1.0f;
        place.y = 0.6f * std::sin(0.5f * place.x + 0.9f * place.z) + 0.4f * (next() - 0.5f);
        const float r = 0.4f + 6.0f * next();
        ball->position = place;
        RigidBody::Integrate(ball, 0.0f);
        mesh.GatherTriangles(ball, r);
        ASSERT_LT(mesh.triangleCount, kTriMeshMaxTriangles) << "step " << step;
        std::vector<Vec3> gathered;
        for (int32_t t = 0; t < mesh.triangleCount; ++t) gathered.push_back(Centroid(mesh.corners[t]));
        for (int32_t t = 0; t < triangleCount; ++t) {
            Vec3 k[3];
            for (int e = 0; e < 3; ++e) k[e] = desc.vertices[static_cast<size_t>(desc.triangles[3 * t + e])] * 0.1f;
            const float d = DistanceToTriangle(place, k[0], k[1], k[2]);
            // The gathering's own test rounds: a hair either side of the radius may go either way.
            if (d > r * 0.99f - 1e-4f && d < r * 1.01f + 1e-4f) continue;
            const Vec3 centre = Centroid(k);
            const bool found = std::any_of(gathered.begin(), gathered.end(),
                                           [&](const Vec3& g) { return LengthSq(g - centre) < 1e-6f; });
            if (d <= r) {
                EXPECT_TRUE(found) << "step " << step << ": triangle " << t << " at " << d << " within " << r;
                ++within;
            } else {
                EXPECT_FALSE(found) << "step " << step << ": triangle " << t << " at " << d << " beyond " << r;
                ++beyond;
            }
            if (HasFailure()) return;
        }
    }
    // The walk met plenty of both.
    EXPECT_GT(within, 2000);
    EXPECT_GT(beyond, 100000);
}

}  // namespace
