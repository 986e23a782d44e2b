// The wheel and probe rays against the gathered world triangles leave most triangles early (those beside
// every wheel, the cheap tests before the dear ones), and the hull-against-world test does not clip
// triangles that lie wholly beyond one of the hull's faces. Whatever they leave early, they must find what
// testing every triangle in turn in full finds, to the bit; and a hull that reaches into the ground must
// still touch it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "WorldScene.h"

namespace {

// A bumpy square of world mesh: quads of 16 file units (1.6 m, about a wheel's reach square), heights
// and corners that move from quad to quad, a few steep bits.
WorldMeshDesc BumpyMesh() {
    const float half = 320.0f, quad = 16.0f;
    return QuadGridMesh(4, quad, half, [&](int32_t i, int32_t j) {
        const float steep = (i % 7 == 3) ? 9.0f : 0.0f;
        return Vec3{-half + i * quad + 3.0f * std::sin(1.7f * j), 2.5f * std::sin(0.9f * i + 1.3f * j) + steep,
                    -half + j * quad + 2.0f * std::cos(1.3f * i)};
    });
}

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// A small fixed generator, so that every run tries the same poses.
struct Draws {
    uint32_t state = 12345u;
    float Next(float lo, float hi) {
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(state >> 8) * (1.0f / 16777216.0f);
    }
};

struct RayFind {
    bool hit = false;
    float travel = 0.0f;
    Vec3 point{}, normal{};
    float u = 0.0f, v = 0.0f;
    int32_t feature = 0;
};

// Every gathered triangle in turn, each through the whole test, for wheel i: the highest hit along the
// suspension wins, a later hit of the same travel takes the wheel.
RayFind EveryTriangleForWheel(const RigidBody* b, const TriMesh* mesh, int32_t i) {
    const BodyWheel& w = b->wheels[i];
    const Vec3 start = b->position + RowMap(b->rotation, w.mount + w.suspensionDirection * w.maxTravel);
    const Vec3 dir = -RowMap(b->rotation, w.suspensionDirection);
    const float reach = w.maxTravel - w.minTravel + w.radius;
    const float square = reach + 0.25f;
    RayFind best;
    for (int32_t t = 0; t < mesh->triangleCount; ++t) {
        const Vec3 n = mesh->triangles[t].normal;
        const float k = Dot(n, dir);
        if (k >= 0.0f) continue;
        const TriMesh::GroundBounds& box = mesh->bounds[t];
        if (box.x0 > start.x + square || box.x1 < start.x - square || box.z0 > start.z + square ||
            box.z1 < start.z - square)
            continue;
        const Vec3 v0 = mesh->corners[t][0], v1 = mesh->corners[t][1], v2 = mesh->corners[t][2];
        if (!TestTriangleNearPoint(n, v0 - start, v1 - start, v2 - start, reach)) continue;
        const float e = Dot(n, start - v0);
        if (e > reach * -k) continue;
        const float at = e / -k;
        if (at < -w.radius) continue;
        const Vec3 h = start + dir * at;
        float u, v;
        if (!IntersectTriangleBarycentric(dir, h, v0, v1, v2, u, v)) continue;
        const float travel = w.maxTravel - (at - w.radius);
        if (best.hit && best.travel > travel) continue;
        best = RayFind{
            true, travel, h, (mesh->triangles[t].flags & 1) ? Vec3{0, -1, 0} : -n, u, v, mesh->triangles[t].feature};
    }
    return best;
}

// The same for a probe: the nearest hit from its start on.
RayFind EveryTriangleForProbe(const RigidBody* b, const TriMesh* mesh, const ProbePoint& p) {
    const Vec3 S = b->position + RowMap(b->rotation, p.origin);
    const Vec3 d = RowMap(b->rotation, p.direction);
    const float square = p.length + 0.25f;
    RayFind best;
    float nearest = p.length;
    for (int32_t t = 0; t < mesh->triangleCount; ++t) {
        const Vec3 n = mesh->triangles[t].normal;
        const float k = Dot(n, d);
        if (k >= 0.0f) continue;
        const TriMesh::GroundBounds& box = mesh->bounds[t];
        if (box.x0 > S.x + square || box.x1 < S.x - square || box.z0 > S.z + square || box.z1 < S.z - square) continue;
        const Vec3 v0 = mesh->corners[t][0], v1 = mesh->corners[t][1], v2 = mesh->corners[t][2];
        if (!TestTriangleNearPoint(n, v0 - S, v1 - S, v2 - S, p.length)) continue;
        const float e = Dot(n, S - v0);
        if (e > p.length * -k) continue;
        const float at = e / -k;
        if (at < 0.0f) continue;
        const Vec3 h = S + d * at;
        float u, v;
        if (!IntersectTriangleBarycentric(d, h, v0, v1, v2, u, v)) continue;
        if (!best.hit || at < nearest) {
            best.hit = true;
            best.point = h;
            nearest = at;
        }
    }
    return best;
}

void ExpectSameBits(Vec3 a, Vec3 b, const char* what, int32_t pose) {
    EXPECT_EQ(Bits(a.x), Bits(b.x)) << what << " pose " << pose;
    EXPECT_EQ(Bits(a.y), Bits(b.y)) << what << " pose " << pose;
    EXPECT_EQ(Bits(a.z), Bits(b.z)) << what << " pose " << pose;
}

TEST(WorldRayCulls, WheelAndProbeRaysOnBumpyGroundFindWhatTestingEveryTriangleFinds) {
    WorldScene scene;
    ASSERT_TRUE(BuildWorldMesh(BumpyMesh()));
    RigidBody* car = scene.AddCar({0, 1.0f, 0});
    ProbePoint probes[2] = {{{0, -0.4f, 2.2f}, {0, -1, 0}, 1.5f, {}, 0},
                            {{0.9f, 0, -2.1f}, {0.3f, -0.95f, 0}, 1.2f, {}, 0}};
    car->probes = probes;
    car->probeCount = 2;
    PhysicsWorld& w = scene.World();
    TriMesh* mesh = gWorldTriMesh;
    Draws draws;
    int32_t wheelHits = 0, probeHits = 0, wheelMisses = 0;
    for (int32_t pose = 0; pose < 400; ++pose) {
        car->position = {draws.Next(-24.0f, 24.0f), draws.Next(-0.1f, 1.6f), draws.Next(-24.0f, 24.0f)};
        // Mostly level, now and then on its side or nose down; any heading.
        const float tilt = pose % 9 == 0 ? 1.4f : 0.3f;
        QuatFromRotationVector({draws.Next(-tilt, tilt), draws.Next(-3.1f, 3.1f), draws.Next(-tilt, tilt)},
                               car->orientation);
        for (int32_t i = 0; i < 4; ++i) car->wheels[i].detached = pose % 5 == 1 && i == pose % 4 ? 1 : 0;
        RigidBody::Integrate(car, 0.0f);
        RigidBody::Integrate(gStaticWorldBody, 0.0f);
        mesh->GatherTriangles(car, 4.0f);
        RayFind wheels[4], probeFinds[2];
        for (int32_t i = 0; i < 4; ++i) wheels[i] = EveryTriangleForWheel(car, mesh, i);
        for (int32_t p = 0; p < 2; ++p) probeFinds[p] = EveryTriangleForProbe(car, mesh, probes[p]);
        w.ResetContacts();
        for (int32_t i = 0; i < 4; ++i) car->wheels[i].contactIndex = -1;
        for (ProbePoint& p : probes) p.hit = 0;
        CollideWheelsTriMesh(&w, car, gStaticWorldBody->shapeCache[0]);
        for (int32_t i = 0; i < 4; ++i) {
            const BodyWheel& wheel = car->wheels[i];
            const bool hit = !wheel.detached && wheels[i].hit;
            ASSERT_EQ(wheel.contactIndex >= 0, hit) << "wheel " << i << " pose " << pose;
            if (!hit) {
                wheelMisses += wheel.detached ? 0 : 1;
                continue;
            }
            ++wheelHits;
            EXPECT_EQ(Bits(wheel.travel), Bits(wheels[i].travel)) << "wheel " << i << " pose " << pose;
            EXPECT_EQ(Bits(wheel.surfaceU), Bits(wheels[i].u)) << "wheel " << i << " pose " << pose;
            EXPECT_EQ(Bits(wheel.surfaceV), Bits(wheels[i].v)) << "wheel " << i << " pose " << pose;
            EXPECT_EQ(wheel.surfaceIndex, wheels[i].feature) << "wheel " << i << " pose " << pose;
            const Contact& c = w.contacts[wheel.contactIndex];
            ExpectSameBits(c.point, wheels[i].point, "wheel contact point", pose);
            ExpectSameBits(c.normal, wheels[i].normal, "wheel contact normal", pose);
        }
        for (int32_t p = 0; p < 2; ++p) {
            ASSERT_EQ(probes[p].hit != 0, probeFinds[p].hit) << "probe " << p << " pose " << pose;
            if (!probeFinds[p].hit) continue;
            ++probeHits;
            ExpectSameBits(probes[p].hitPoint, probeFinds[p].point, "probe hit", pose);
        }
    }
    // The poses must try both sides of every decision.
    EXPECT_GT(wheelHits, 300);
    EXPECT_GT(wheelMisses, 100);
    EXPECT_GT(probeHits, 100);
    car->probes = nullptr;
    car->probeCount = 0;
}

// A box lowered onto flat ground: a hair above it (beyond what rounding makes up) it touches nothing,
// once its floor reaches into the ground it touches with its floor's corners at the depth it reached.
TEST(WorldRayCulls, AHullTouchesTheGroundOnlyOnceItReachesIt) {
    struct Case {
        float gap;  // floor above the ground (negative: below)
        bool touches;
    };
    const Case cases[] = {{0.05f, false}, {0.003f, false}, {-0.004f, true}, {-0.02f, true}, {-0.2f, true}};
    for (const Case& k : cases) {
        WorldScene scene;
        ASSERT_TRUE(BuildWorldMesh(FlatMesh(4, 0.0f, 32.0f, 256.0f)));
        RigidBody* box = scene.AddBox({1.8f, 1.0f, 4.0f}, {1.3f, 0.5f + k.gap, 0.7f});
        PhysicsWorld& w = scene.World();
        RigidBody::Integrate(gStaticWorldBody, 0.0f);
        gWorldTriMesh->GatherTriangles(box, 3.0f);
        ASSERT_GT(gWorldTriMesh->triangleCount, 2);
        w.ResetContacts();
        EXPECT_EQ(CollideConvexTriMesh(&w, box->shapeCache[0], gStaticWorldBody->shapeCache[0]), k.touches) << k.gap;
        if (!k.touches) {
            EXPECT_EQ(w.contactCount, 0) << k.gap;
            continue;
        }
        ASSERT_GE(w.contactCount, 4) << k.gap;
        float lowest = 1.0f;
        for (int32_t c = 0; c < w.contactCount; ++c) lowest = std::fmin(lowest, w.contacts[c].point.y);
        EXPECT_NEAR(lowest, 0.0f, 1e-4f) << k.gap;
    }
}

// A box tried against bumpy ground at many poses, from a hair above to deep in, touches the ground just
// as the very same hull does when it is not known to be a box (which no test leaves early as a box):
// the same contacts in the same order, the same points and normals.
TEST(WorldRayCulls, ABoxTouchesBumpyGroundAsTheSameHullNotKnownAsABox) {
    WorldScene scene;
    ASSERT_TRUE(BuildWorldMesh(BumpyMesh()));
    RigidBody* box = scene.AddBox({1.8f, 1.0f, 4.0f}, {0, 1.0f, 0});
    Convex plain;
    MakeBoxShape({1.8f, 1.0f, 4.0f}, &plain);
    plain.box = 0;
    PhysicsWorld& w = scene.World();
    Draws draws;
    int32_t touching = 0, apart = 0;
    for (int32_t pose = 0; pose < 400; ++pose) {
        box->position = {draws.Next(-24.0f, 24.0f), draws.Next(-0.2f, 1.8f), draws.Next(-24.0f, 24.0f)};
        QuatFromRotationVector({draws.Next(-0.6f, 0.6f), draws.Next(-3.1f, 3.1f), draws.Next(-0.6f, 0.6f)},
                               box->orientation);
        RigidBody::Integrate(box, 0.0f);
        RigidBody::Integrate(gStaticWorldBody, 0.0f);
        gWorldTriMesh->GatherTriangles(box, 3.0f);
        w.ResetContacts();
        const bool boxTouches = CollideConvexTriMesh(&w, box->shapeCache[0], gStaticWorldBody->shapeCache[0]);
        const std::vector<Contact> asBox(w.contacts, w.contacts + w.contactCount);
        ShapeCacheEntry entry = box->shapeCache[0];
        entry.shape = &plain;
        w.ResetContacts();
        const bool plainTouches = CollideConvexTriMesh(&w, entry, gStaticWorldBody->shapeCache[0]);
        ASSERT_EQ(boxTouches, plainTouches) << "pose " << pose;
        ASSERT_EQ(static_cast<int32_t>(asBox.size()), w.contactCount) << "pose " << pose;
        (boxTouches ? touching : apart) += 1;
        for (int32_t c = 0; c < w.contactCount; ++c) {
            ExpectSameBits(asBox[static_cast<size_t>(c)].point, w.contacts[c].point, "hull contact point", pose);
            ExpectSameBits(asBox[static_cast<size_t>(c)].normal, w.contacts[c].normal, "hull contact normal", pose);
            EXPECT_NEAR(asBox[static_cast<size_t>(c)].depth, w.contacts[c].depth, 1e-5f) << "pose " << pose;
        }
    }
    EXPECT_GT(touching, 100);
    EXPECT_GT(apart, 50);
}

}  // namespace
