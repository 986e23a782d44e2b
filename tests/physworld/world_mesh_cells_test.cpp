// The world mesh is split into collision cells, and a triangle whose bounds cross cell borders is
// listed in each cell it touches. Where the borders fall must not change what a body resting on the
// mesh feels: the same scene moved against the grid gets the same contacts.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "WorldScene.h"

namespace {

struct SeenContact {
    Vec3 point;
    Vec3 normal;
    float depth;
    uint32_t feature;
};

// A floor with a crease along z at x = shift - 6 (file units): flat to the left, rising 40 units over
// the 406 to the right. With no shift the crease lies 6 units left of the cell border x = 0, so a body on
// it gathers from two columns of cells, one of which lists only the rising triangles.
WorldMeshDesc CreasedFloor(float shift) {
    WorldMeshDesc d;
    d.gridWidth = d.gridHeight = 4;
    const float xs[3] = {-400.0f + shift, -6.0f + shift, 400.0f + shift};
    const float ys[3] = {0.0f, 0.0f, 40.0f};
    for (float z : {-400.0f, 400.0f})
        for (int i = 0; i < 3; ++i) d.vertices.push_back({xs[i], ys[i], z});
    // Rows of three vertices at z = -400 (0..2) and z = 400 (3..5), counter-clockwise seen from above.
    d.triangles = {0, 3, 1, 1, 3, 4, 1, 4, 2, 2, 4, 5};
    return d;
}

// The contacts of one step of a box lying across the crease, points relative to the crease.
std::vector<SeenContact> ContactsAcrossTheCrease(float shift, Vec3 size, Vec3 offset, Vec3 turn) {
    WorldScene scene;
    EXPECT_TRUE(BuildWorldMesh(CreasedFloor(shift)));
    const Vec3 crease{(shift - 6.0f) * 0.1f, 0.0f, 12.8f};
    RigidBody* box = scene.AddBox(size, crease + offset);
    QuatFromRotationVector(turn, box->orientation);
    RigidBody::Integrate(box, 0.0f);
    scene.Run(1);
    std::vector<SeenContact> seen;
    const PhysicsWorld& w = scene.World();
    for (int32_t i = 0; i < w.contactCount; ++i) {
        const Contact& c = w.contacts[i];
        if (c.bodyA != box && c.bodyB != box) continue;
        seen.push_back({c.point - crease, c.normal, c.depth, c.feature & 0xFF000000u});
    }
    return seen;
}

TEST(WorldMeshCells, ABoxOnACreaseGetsTheSameContactsWhereverTheCellBordersFall) {
    struct Case {
        const char* what;
        Vec3 size, offset, turn;
    };
    const Case cases[] = {
        {"long box across the crease", {2.0f, 0.5f, 1.0f}, {0.0f, 0.23f, 0.0f}, {0, 0, 0}},
        {"box mostly on the rise", {1.6f, 0.6f, 1.2f}, {0.5f, 0.33f, 0.1f}, {0, 0.3f, 0}},
        {"tilted box", {1.2f, 0.8f, 2.4f}, {-0.1f, 0.4f, 0.0f}, {0.05f, 0.7f, -0.04f}},
    };
    // Shifts (file units) that put the crease mid-cell, on the other side of a border and far away.
    const float shifts[] = {128.0f, -250.0f, 517.0f};
    for (const Case& k : cases) {
        const std::vector<SeenContact> base = ContactsAcrossTheCrease(0.0f, k.size, k.offset, k.turn);
        ASSERT_FALSE(base.empty()) << k.what;
        // The box feels both halves of the floor: its patch normal leans between flat and rising.
        bool leaning = false;
        for (const SeenContact& c : base) leaning |= c.normal.x > 1e-3f && c.normal.y < -0.99f;
        EXPECT_TRUE(leaning) << k.what;
        for (float shift : shifts) {
            const std::vector<SeenContact> moved = ContactsAcrossTheCrease(shift, k.size, k.offset, k.turn);
            ASSERT_EQ(moved.size(), base.size()) << k.what << ", shift " << shift;
            // The cells are walked in another order, so the triangles and their contacts come in another
            // order: each contact is looked for among the other scene's. Moving the scene also rounds its
            // coordinates differently: millimetre points and depths, 1e-4 normals.
            std::vector<bool> taken(moved.size(), false);
            for (size_t i = 0; i < base.size(); ++i) {
                const SeenContact& a = base[i];
                bool found = false;
                for (size_t j = 0; j < moved.size() && !found; ++j) {
                    const SeenContact& b = moved[j];
                    if (taken[j] || Length(b.point - a.point) > 1e-3f) continue;
                    found = taken[j] = true;
                    EXPECT_LT(Length(b.normal - a.normal), 1e-4f) << k.what << ", shift " << shift << ", contact " << i;
                    EXPECT_NEAR(b.depth, a.depth, 1e-3f) << k.what << ", shift " << shift << ", contact " << i;
                    EXPECT_EQ(b.feature, a.feature) << k.what << ", shift " << shift << ", contact " << i;
                }
                EXPECT_TRUE(found) << k.what << ", shift " << shift << ": no contact at " << a.point.x << " "
                                   << a.point.y << " " << a.point.z;
            }
        }
    }
}

}  // namespace
