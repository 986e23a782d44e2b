/*
 * Checks how balls, boxes, hulls, planes and a triangle mesh collide and come to rest in the
 * physics world. Some tests step a whole scene and look at where the bodies end up; others call
 * one collision routine directly and read the world's contact list. A direct call depends on
 * order: place the body, integrate it by zero time so its shape cache follows, and for the mesh
 * gather the triangles around the body before colliding, since the mesh routines work on that
 * gathered list. The mesh and its tables are globals, described in file units, ten to one engine
 * unit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "WorldScene.h"

namespace {

bool Finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

float LowestCorner(const RigidBody* b, Vec3 half) {
    float lo = 1e30f;
    for (int i = 0; i < 8; ++i) {
        // The three low bits of i pick the signs, so 0 to 7 visits each corner once: i = 5 (binary
        // 101) gives +x, -y, +z.
        const Vec3 local{(i & 1) ? half.x : -half.x, (i & 2) ? half.y : -half.y, (i & 4) ? half.z : -half.z};
        lo = std::fmin(lo, (b->position + RowMap(b->rotation, local)).y);
    }
    return lo;
}

// A box dropped on a floor: falls, bounces by its restitution, rests without sinking and sleeps.
void DropBoxAndWatch(WorldScene& scene, float floorY) {
    const float restitution = 0.5f;
    RigidBody* box = scene.AddBox({1, 1, 1}, {0.3f, floorY + 3.0f, -0.2f}, 100.0f, restitution);
    float impact = 0.0f, rebound = 0.0f;
    bool bounced = false;
    for (int step = 0; step < 60 * 6; ++step) {
        // The speed is read on both sides of a single step, so the bounce shows as the one step
        // where falling turns into rising. Asking for more than 1 unit per second of fall keeps
        // the small jitters of a resting box from counting as the bounce.
        const float before = box->linearVelocity.y;
        scene.Run(1);
        const float after = box->linearVelocity.y;
        if (!bounced && before < -1.0f && after > 0.0f) {
            impact = before;
            rebound = after;
            bounced = true;
        }
        // A fatal assertion leaves only this helper, not the test that called it; the callers have
        // nothing after the call that would run on regardless.
        ASSERT_TRUE(Finite(box->position));
    }
    ASSERT_TRUE(bounced);
    // The fall speed was sampled before the step that bounced, so gravity within that step is not
    // in it; the tolerance of 0.12 leaves room for this.
    EXPECT_NEAR(rebound / -impact, restitution, 0.12f);
    const float lowest = LowestCorner(box, {0.5f, 0.5f, 0.5f});
    EXPECT_GT(lowest, floorY - 0.03f) << "resting penetration";
    EXPECT_LT(lowest, floorY + 0.02f);
    // Simultaneous corner impulses are solved one after the other, so the bounce may set it spinning;
    // whichever face it ends on, it lies flat on it.
    float flat = 0.0f;
    // The box is flat when one of its own axes is vertical, and that axis then has a y of 1 or -1.
    // Taking the largest absolute value accepts any of the six faces.
    for (int r = 0; r < 3; ++r) flat = std::fmax(flat, std::fabs(Mat3Row(box->rotation, r).y));
    EXPECT_NEAR(flat, 1.0f, 1e-3f);
    EXPECT_EQ(box->sleepState, kAsleep);
    EXPECT_LT(Length(box->linearVelocity), 1e-6f);
}

TEST(WorldCollision, BoxDroppedOnAPlaneBouncesRestsAndSleeps) {
    WorldScene scene;
    scene.AddPlane({0, 2, 0});
    DropBoxAndWatch(scene, 2.0f);
}

TEST(WorldCollision, BoxDroppedOnTheWorldMeshBouncesRestsAndSleeps) {
    WorldScene scene;
    // Floor at 20 file units = 2 engine units, in quads of 32 file units.
    ASSERT_TRUE(BuildWorldMesh(FlatMesh(4, 20.0f, 32.0f, 256.0f)));
    DropBoxAndWatch(scene, 2.0f);
}

TEST(WorldCollision, StackOfBoxesStaysStanding) {
    WorldScene scene;
    ASSERT_TRUE(BuildWorldMesh(FlatMesh(4, 0.0f, 64.0f, 256.0f)));
    std::vector<RigidBody*> stack;
    // Boxes 0.8 high with centres at 0.4, 1.2, 2.0 and 2.8 start exactly touching, so any movement
    // comes from the solver and not from a drop.
    for (int i = 0; i < 4; ++i) stack.push_back(scene.AddBox({1.2f, 0.8f, 1.2f}, {0, 0.4f + 0.8f * i, 0}));
    scene.Run(60 * 5);
    for (int i = 0; i < 4; ++i) {
        const RigidBody* b = stack[static_cast<size_t>(i)];
        EXPECT_NEAR(b->position.y, 0.4f + 0.8f * i, 0.05f) << i;
        EXPECT_NEAR(b->position.x, 0.0f, 0.05f) << i;
        EXPECT_NEAR(b->position.z, 0.0f, 0.05f) << i;
        // Row 1 is the box's own up axis; position alone would not show a box that leans in place.
        EXPECT_NEAR(Mat3Row(b->rotation, 1).y, 1.0f, 1e-3f) << i;
    }
}

TEST(WorldCollision, ConcentricBallsGiveAFiniteNormal) {
    WorldScene scene;
    // Equal centres leave a zero difference vector, and normalising that would divide by zero and
    // spread NaN into the positions during the steps below.
    RigidBody* a = scene.AddBall(0.5f, {5, 5, 5});
    RigidBody* b = scene.AddBall(0.5f, {5, 5, 5});
    PhysicsWorld& w = scene.World();
    w.ResetContacts();
    ASSERT_TRUE(CollideBallBall(&w, a->shapeCache[0], b->shapeCache[0]));
    EXPECT_TRUE(Finite(w.contacts[0].normal));
    // -1 is the deepest value a contact carries, as the contact given -3 in a later test also
    // shows.
    EXPECT_EQ(w.contacts[0].depth, -1.0f);
    scene.Run(30);
    EXPECT_TRUE(Finite(a->position));
    EXPECT_TRUE(Finite(b->position));
}

TEST(WorldCollision, BallContactsFollowTheMargins) {
    WorldScene scene;
    RigidBody* a = scene.AddBall(0.5f, {5, 5, 5});
    // The centres are 1.0049 apart and the radii add up to 1.0, so the balls are 0.0049 apart and
    // still touch. The depth comes out near 0 here, so it is counted from the edge of a small
    // margin and not from the surfaces. At 1.01 the gap of 0.01 is beyond that margin.
    RigidBody* b = scene.AddBall(0.5f, {6.0049f, 5, 5});
    RigidBody* plane = scene.AddPlane({0, 0, 0});
    PhysicsWorld& w = scene.World();
    w.ResetContacts();
    ASSERT_TRUE(CollideBallBall(&w, a->shapeCache[0], b->shapeCache[0]));
    EXPECT_NEAR(w.contacts[0].depth, 0.0f, 2e-4f);
    EXPECT_EQ(w.contacts[0].feature, 0x22000000u);
    b->position = {6.01f, 5, 5};
    // A step of zero time moves nothing, but the shape cache entry passed to the next call has to
    // follow the position set by hand.
    RigidBody::Integrate(b, 0);
    EXPECT_FALSE(CollideBallBall(&w, a->shapeCache[0], b->shapeCache[0]));
    // A ball whose centre is behind a plane always touches it, clamped at -1.
    a->position = {5, -3, 5};
    RigidBody::Integrate(a, 0);
    ASSERT_TRUE(CollideBallPlane(&w, a->shapeCache[0], plane->shapeCache[0]));
    // The contact of the two balls is still in the list, so the new one is the last.
    const Contact& c = w.contacts[w.contactCount - 1];
    EXPECT_EQ(c.depth, -1.0f);
    EXPECT_EQ(c.bodyA, a);
    EXPECT_EQ(c.bodyB, nullptr);
    // Normals point from bodyA towards the other side, here against the plane's own upward normal,
    // even though the ball lies below the plane.
    EXPECT_NEAR(c.normal.y, -1.0f, 1e-6f);
}

TEST(WorldCollision, ContactWithAStaticFirstBodyIsTurnedRound) {
    WorldScene scene;
    RigidBody* ball = scene.AddBall(0.5f, {5, 5, 5});
    RigidBody* wall = gWorldWallBodies[0];
    PhysicsWorld& w = scene.World();
    w.ResetContacts();
    // The moving body has to come first. Swapping the bodies also flips the normal and swaps the
    // two top hex digits of the feature, 0x15 to 0x51, while the low digits 000003 stay. The depth
    // of -3 is cut to -1.
    ASSERT_TRUE(w.AddContact(0x15000003u, wall, ball, {1, 2, 3}, {0, 1, 0}, -3.0f));
    const Contact& c = w.contacts[0];
    EXPECT_EQ(c.bodyA, ball);
    EXPECT_EQ(c.bodyB, wall);
    EXPECT_EQ(c.feature, 0x51000003u);
    EXPECT_EQ(c.normal.y, -1.0f);
    EXPECT_EQ(c.depth, -1.0f);
    // A static partner gives no lower index, so this contact joins no chain between moving bodies.
    EXPECT_EQ(c.lowerIndex, -1);
}

TEST(WorldCollision, TwoContactsOfOnePairEnterTheChainsOnce) {
    WorldScene scene;
    RigidBody* a = scene.AddBall(0.5f, {5, 5, 5});
    RigidBody* b = scene.AddBall(0.5f, {6, 5, 5});
    RigidBody* c = scene.AddBall(0.5f, {7, 5, 5});
    PhysicsWorld& w = scene.World();
    w.ResetContacts();
    // The partner with the higher index is added first, so the chain comes out right only if it is
    // sorted on insertion and not merely appended to.
    w.AddContact(0x22000000u, a, c, {}, {1, 0, 0}, 0);
    w.AddContact(0x22000000u, a, b, {}, {1, 0, 0}, 0);
    w.AddContact(0x22000000u, b, a, {}, {1, 0, 0}, 0);
    const RegistryEntry& ea = w.registry[a->registryIndex];
    // The chain of a runs from contact 1 (a with b) to contact 0 (a with c) and ends at -1.
    // Contact 2 repeats the pair a and b with the bodies swapped: it still records a as its lower
    // body but is linked into no chain, so walking the chains meets each pair once.
    ASSERT_EQ(ea.lowerChain, 1) << "ordered by partner index";
    EXPECT_EQ(w.contacts[1].nextLower, 0);
    EXPECT_EQ(w.contacts[0].nextLower, -1);
    EXPECT_EQ(w.registry[b->registryIndex].higherChain, 1);
    EXPECT_EQ(w.contacts[2].nextLower, -1);
    EXPECT_EQ(w.contacts[2].lowerIndex, a->registryIndex);
}

TEST(WorldCollision, SteepMaterialPushesStraightUp) {
    WorldScene scene;
    WorldMeshDesc d;
    d.gridWidth = d.gridHeight = 4;
    // A 45 degree ramp rising towards +x.
    d.vertices = {{-100, -100, -100}, {-100, -100, 100}, {100, 100, -100}, {100, 100, 100}};
    d.triangles = {0, 1, 2, 2, 1, 3};
    WorldMeshSurface steep;
    steep.flags = kSurfaceFlagSteep;
    d.surfaces = {steep};
    ASSERT_TRUE(BuildWorldMesh(d));
    // The ramp is the plane y = x, and this centre lies 0.7071 / 1.4142 = 0.5 from it, exactly the
    // radius. The touching point is the origin, which lies on the diagonal shared by both
    // triangles, the case where a contact could be made twice.
    RigidBody* ball = scene.AddBall(0.5f, {-0.35355339f, 0.35355339f, 0});
    PhysicsWorld& w = scene.World();
    w.ResetContacts();
    // The static body's cache entry is passed to the collision call below, so it is refreshed
    // first.
    RigidBody::Integrate(gStaticWorldBody, 0.0f);
    gWorldTriMesh->GatherTriangles(ball, 1.0f);
    // Each collision cell under the ball lists both triangles again.
    ASSERT_GE(gWorldTriMesh->triangleCount, 2);
    // The surface's steep flag reaches the gathered triangle as bit 0.
    EXPECT_EQ(gWorldTriMesh->triangles[0].flags & 1, 1);
    ASSERT_TRUE(CollideBallTriMesh(&w, gStaticWorldBody->shapeCache[0], ball->shapeCache[0]));
    EXPECT_EQ(w.contactCount, 1) << "the shared edge gives one contact";
    // The ramp's own normal would give about 0.707 in x and -0.707 in y; the steep flag replaces
    // it by straight down from the ball into the ground, compared exactly because it is set and
    // not computed.
    EXPECT_EQ(w.contacts[0].normal.y, -1.0f);
    EXPECT_EQ(w.contacts[0].normal.x, 0.0f);
}

TEST(WorldCollision, GatheringStopsAtTheTriangleCapacity) {
    WorldScene scene;
    // About 8000 triangles under one body.
    ASSERT_TRUE(BuildWorldMesh(FlatMesh(4, 0.0f, 4.0f, 128.0f)));
    RigidBody* box = scene.AddBox({20, 1, 20}, {0, 0.45f, 0});
    gWorldTriMesh->GatherTriangles(box, 20.0f);
    // The mesh has 64 by 64 quads, 8192 triangles, so the list must stop exactly at its capacity
    // rather than run past it.
    EXPECT_EQ(gWorldTriMesh->triangleCount, kTriMeshMaxTriangles);
    scene.Run(2);
    EXPECT_TRUE(Finite(box->position));
    RigidBody* ball = scene.AddBall(3.0f, {0, 2.5f, 0});
    PhysicsWorld& w = scene.World();
    w.ResetContacts();
    gWorldTriMesh->GatherTriangles(ball, 3.0f);
    // More than 24 triangles must be at hand, or the limit of 24 contacts for one ball against the
    // mesh would not be tried.
    ASSERT_GT(gWorldTriMesh->triangleCount, 24);
    const int32_t before = w.contactCount;
    CollideBallTriMesh(&w, gStaticWorldBody->shapeCache[0], ball->shapeCache[0]);
    EXPECT_LE(w.contactCount - before, 24);
}

TEST(WorldCollision, BodiesOutsideTheGridOrOverBrokenTablesGatherNothing) {
    WorldScene scene;
    ASSERT_TRUE(BuildWorldMesh(FlatMesh(4, 0.0f, 64.0f, 256.0f)));
    RigidBody* far = scene.AddBall(1.0f, {5000, 0, 5000});
    gWorldTriMesh->GatherTriangles(far, 1.0f);
    EXPECT_EQ(gWorldTriMesh->triangleCount, 0);
    // These values fit no integer cell index, and converting them to one is undefined in C++. NaN
    // also fails every ordered comparison, so a test that only rejects "too low" or "too high"
    // would let it through.
    for (float bad : {1e30f, -1e30f, std::nanf("")}) {
        far->position = {bad, 0, bad};
        RigidBody::Integrate(far, 0);
        gWorldTriMesh->GatherTriangles(far, 1.0f);
        EXPECT_EQ(gWorldTriMesh->triangleCount, 0) << bad;
        // An infinite radius on top of the bad position only has to return; the number of
        // triangles is not checked.
        gWorldTriMesh->GatherTriangles(far, std::numeric_limits<float>::infinity());
    }
    // Offsets, counts and cell indices that point outside the table or the triangle lists.
    RigidBody* ball = scene.AddBall(1.0f, {0, 0.5f, 0});
    const int32_t cells = 16 * 16;
    for (int32_t c = 0; c < cells; ++c) {
        // Two kinds of bad offset alternate. Size - 2 starts inside the table but a four-byte read
        // there crosses its end; 0x7FFFFFF0 is far outside and so near the largest int32 that
        // adding 16 overflows.
        const int32_t bad = c % 2 ? 0x7FFFFFF0 : gCollisionTableSize - 2;
        std::memcpy(gCollisionTable + c * 4, &bad, 4);
    }
    gWorldTriMesh->GatherTriangles(ball, 1.0f);
    EXPECT_EQ(gWorldTriMesh->triangleCount, 0);
    gScenarioCells[0].firstTriangle = 1 << 30;
    gQuadChunks[0].material = 999;
    // Nothing is expected of the result: the steps have to get through with the tables, the cell
    // and the chunk all broken.
    scene.Run(3);
}

TEST(WorldCollision, HullAgainstHullGivesFaceContactsAndNothingWhenSeparated) {
    WorldScene scene;
    RigidBody* a = scene.AddBox({1, 1, 1}, {0, 10, 0});
    // The lower box ends at y = 10.5 where this one begins, so the faces just meet, shifted by 0.2
    // and 0.1. Their overlap is a rectangle, hence at least four contacts.
    RigidBody* b = scene.AddBox({1, 1, 1}, {0.2f, 11.0f, 0.1f});
    PhysicsWorld& w = scene.World();
    w.ResetContacts();
    ASSERT_TRUE(CollideConvexConvex(&w, b->shapeCache[0], a->shapeCache[0]));
    ASSERT_GE(w.contactCount, 4);
    for (int32_t i = 0; i < w.contactCount; ++i) {
        EXPECT_NEAR(w.contacts[i].normal.y, 1.0f, 1e-5f);
        // For two hulls the second argument becomes bodyA, so the normal points up from a to b.
        EXPECT_EQ(w.contacts[i].bodyA, a);
        EXPECT_NEAR(w.contacts[i].point.y, 10.5f, 1e-3f);
    }
    // Turned 45 degrees beside it: apart, then overlapping.
    QuatFromRotationVector({0, 0.7853982f, 0}, b->orientation);
    // Turned by 45 degrees, b reaches 0.7071 towards a. At x = 1.3 its edge is at 0.593, clear of
    // a's side at 0.5; at x = 1.0 it is at 0.293 and overlaps.
    b->position = {1.3f, 10.0f, 0.0f};
    RigidBody::Integrate(b, 0);
    const int32_t before = w.contactCount;
    EXPECT_FALSE(CollideConvexConvex(&w, b->shapeCache[0], a->shapeCache[0]));
    // The contacts of the first pose were not cleared, so a miss must leave the count as it was.
    EXPECT_EQ(w.contactCount, before);
    EXPECT_FALSE(TestBodiesConvexOverlap(a, b));
    b->position = {1.0f, 10.0f, 0.0f};
    RigidBody::Integrate(b, 0);
    EXPECT_TRUE(TestBodiesConvexOverlap(a, b));
}

TEST(WorldCollision, FastHullsGetOneClippingContactAlongTheCentres) {
    WorldScene scene;
    RigidBody* a = scene.AddBox({1, 1, 1}, {0, 10, 0});
    RigidBody* b = scene.AddBox({1, 1, 1}, {0.9f, 10.2f, 0});
    // The speed towards a is what selects the single contact. The overlap is thinnest along x, but
    // a plain x normal would give a dot product of only 0.976 with the line of centres (0.9, 0.2,
    // 0) and fail the check below.
    b->linearVelocity = {-20, 0, 0};
    PhysicsWorld& w = scene.World();
    w.ResetContacts();
    ASSERT_TRUE(CollideConvexConvex(&w, b->shapeCache[0], a->shapeCache[0]));
    ASSERT_EQ(w.contactCount, 1);
    const Vec3 n = w.contacts[0].normal;
    const Vec3 along = (b->position - a->position) * (1.0f / Length(b->position - a->position));
    EXPECT_NEAR(Dot(n, along), 1.0f, 1e-4f);
    EXPECT_EQ(w.contacts[0].feature, 0x55000000u);
}

TEST(WorldCollision, HullOnAPlaneTouchesAtItsLowCorners) {
    WorldScene scene;
    RigidBody* plane = scene.AddPlane({0, 0, 0});
    // The underside is 0.003 above the plane, which still counts as touching and gives all four
    // low corners; at a height of 1.0 it is 0.5 above and gives none.
    RigidBody* box = scene.AddBox({1, 1, 1}, {0, 0.503f, 0});
    PhysicsWorld& w = scene.World();
    w.ResetContacts();
    ASSERT_TRUE(CollideConvexPlane(&w, box->shapeCache[0], plane->shapeCache[0]));
    EXPECT_EQ(w.contactCount, 4);
    box->position = {0, 1.0f, 0};
    RigidBody::Integrate(box, 0);
    EXPECT_FALSE(CollideConvexPlane(&w, box->shapeCache[0], plane->shapeCache[0]));
}

TEST(WorldCollision, BallInsideABoxIsPushedOutFromTheMiddle) {
    WorldScene scene;
    RigidBody* box = scene.AddBox({2, 2, 2}, {0, 10, 0});
    RigidBody* ball = scene.AddBall(0.3f, {0.2f, 10.0f, 0});
    PhysicsWorld& w = scene.World();
    w.ResetContacts();
    ASSERT_TRUE(CollideConvexBall(&w, box->shapeCache[0], ball->shapeCache[0]));
    // With the ball's centre inside the box there is no nearest outside point to push from. The
    // point is halfway between the centres, (0 + 0.2) / 2 = 0.1, the normal runs from box to ball,
    // and the depth is minus the radius.
    EXPECT_NEAR(w.contacts[0].point.x, 0.1f, 1e-5f);
    EXPECT_NEAR(w.contacts[0].normal.x, 1.0f, 1e-5f);
    EXPECT_NEAR(w.contacts[0].depth, -0.3f, 1e-6f);
}

// A hull with many faces on a fine mesh fills the clipping and patch buffers without overrunning them.
TEST(WorldCollision, ManyFacedHullOnAFineMeshStaysInItsBuffers) {
    WorldScene scene;
    ASSERT_TRUE(BuildWorldMesh(FlatMesh(4, 0.0f, 2.0f, 64.0f)));
    std::vector<Vec3> points;
    std::vector<int16_t> faces;
    const int sides = 12;
    for (int i = 0; i < sides; ++i) {
        const float a = 6.2831855f * i / sides;
        // Each side adds its lower point and then its upper one, so corner i has index 2 * i below
        // and 2 * i + 1 above. The face lists rely on this.
        points.push_back({std::cos(a) * 2.0f, -0.5f, std::sin(a) * 2.0f});
        points.push_back({std::cos(a) * 2.0f, 0.5f, std::sin(a) * 2.0f});
    }
    // A face is its corner count followed by that many point indices, counter-clockwise seen from
    // outside. The bottom therefore runs upwards through i and the top downwards; the reverse
    // order would turn the face normals inwards.
    faces.push_back(sides);
    for (int i = 0; i < sides; ++i) faces.push_back(static_cast<int16_t>(2 * i));
    faces.push_back(sides);
    for (int i = sides - 1; i >= 0; --i) faces.push_back(static_cast<int16_t>(2 * i + 1));
    for (int i = 0; i < sides; ++i) {
        const int j = (i + 1) % sides;
        faces.insert(faces.end(), {4, static_cast<int16_t>(2 * i), static_cast<int16_t>(2 * i + 1),
                                   static_cast<int16_t>(2 * j + 1), static_cast<int16_t>(2 * j)});
    }
    auto o = std::make_unique<WorldScene::Owned>();
    RigidBody::Reset(&o->body);
    Convex* hull = new Convex;
    // Two caps and twelve sides make 14 faces, and the list holds 2 * 13 + 12 * 5 = 86 numbers.
    ASSERT_TRUE(BuildConvexHull(hull, static_cast<int32_t>(points.size()), points.data(), faces.data(), sides + 2,
                                true, 1.0f, static_cast<int32_t>(faces.size())));
    o->shape = hull;
    o->body.shapes = hull;
    o->body.group = kGroupLooseBody;
    o->body.mask = kMaskAllGroups;
    RigidBody::SetMassFromShape(&o->body, 100.0f, 1.0f);
    // The hull is 0.5 from centre to underside, so at 0.49 it starts 0.01 inside the ground. Its
    // underside covers about 12 square units, some 600 triangles of this mesh.
    RigidBody* body = scene.Register(std::move(o), {0.05f, 0.49f, 0.03f});
    scene.Run(120);
    EXPECT_TRUE(Finite(body->position));
    // Resting height is about 0.5; a hull that slipped through the mesh would end well below 0.2.
    EXPECT_GT(body->position.y, 0.2f);
    EXPECT_NEAR(hull->faces[0].normal.y, -1.0f, 1e-5f);
}

}  // namespace

namespace {

TEST(WorldCollision, HullOnASteepTriangleIsPushedStraightUp) {
    // The same ramp and box are run with and without the flag, so a difference in the normals can
    // only come from it.
    for (bool steep : {true, false}) {
        WorldScene scene;
        WorldMeshDesc d;
        d.gridWidth = d.gridHeight = 4;
        d.vertices = {{-100, -100, -100}, {-100, -100, 100}, {100, 100, -100}, {100, 100, 100}};
        d.triangles = {0, 1, 2, 2, 1, 3};
        WorldMeshSurface surface;
        surface.flags = steep ? kSurfaceFlagSteep : 0;
        d.surfaces = {surface};
        ASSERT_TRUE(BuildWorldMesh(d));
        // The centre is 0.3 / 1.4142 = 0.21 from the ramp, while the box reaches 0.71 along the
        // ramp's normal, so it is well inside the ground.
        RigidBody* box = scene.AddBox({1, 1, 1}, {0, 0.3f, 0});
        PhysicsWorld& w = scene.World();
        w.ResetContacts();
        RigidBody::Integrate(gStaticWorldBody, 0.0f);
        gWorldTriMesh->GatherTriangles(box, 1.0f);
        ASSERT_TRUE(CollideConvexTriMesh(&w, box->shapeCache[0], gStaticWorldBody->shapeCache[0]));
        ASSERT_GT(w.contactCount, 0);
        for (int32_t i = 0; i < w.contactCount; ++i) {
            const Vec3 n = w.contacts[i].normal;
            EXPECT_EQ(w.contacts[i].bodyB, nullptr);
            if (steep) {
                EXPECT_NEAR(n.y, -1.0f, 1e-5f) << i;
            } else {
                // Along the ramp's normal, into the ground.
                EXPECT_NEAR(n.x, 0.70710677f, 1e-4f) << i;
                EXPECT_NEAR(n.y, -0.70710677f, 1e-4f) << i;
            }
            // All points of a patch share its normal.
            EXPECT_EQ(std::memcmp(&n, &w.contacts[0].normal, sizeof n), 0);
        }
    }
}

}  // namespace

// Terrain face normals: a ramp, a flat floor and a degenerate sliver each get their unit normal, and a
// triangle naming a vertex its group lacks gets the up vector and is reported.
TEST(WorldCollision, TerrainFaceNormalsOfASlopedTerrain) {
    WorldScene scene;
    WorldMeshDesc d;
    d.gridWidth = d.gridHeight = 4;
    d.vertices = {
        {-100, -100, -100}, {-100, -100, 100}, {100, 100, -100}, {100, 100, 100},  // 45 degrees up towards +x
        {200, 0, 200}, {200, 0, 400}, {400, 0, 200},                              // flat
        {300, 50, 300}, {300, 50, 300}, {310, 50, 300},                           // two points the same
        {-300, 0, 300}, {-300, 30, 400}, {-200, 0, 300},                          // 30 units up over 100 in z
    };
    d.triangles = {0, 1, 2, 2, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_TRUE(BuildWorldMesh(d));
    // Clearing the normals first makes sure the values read below were written by this call and
    // not while the mesh was built.
    std::fill(gTerrainNormals, gTerrainNormals + gNumTerrainTriangles, Vec3{0, 0, 0});
    ASSERT_TRUE(ComputeTerrainFaceNormals());

    // The second slope rises 30 over 100, or 0.3, in z. Its normal is (0, 1, -0.3) divided by the
    // square root of 1.09, about (0, 0.958, -0.287).
    const float r = 1.0f / std::sqrt(2.0f), s = 1.0f / std::sqrt(1.0f + 0.09f);
    const struct {
        Vec3 p0;  // the triangle's first corner picks it out of the cell-sorted table
        Vec3 want;
    } cases[] = {
        {{-100, -100, -100}, {-r, r, 0}},
        {{100, 100, -100}, {-r, r, 0}},
        {{200, 0, 200}, {0, 1, 0}},
        {{300, 50, 300}, {0, 1, 0}},
        {{-300, 0, 300}, {0, s, -0.3f * s}},
    };
    for (const auto& c : cases) {
        int32_t found = -1;
        for (int32_t t = 0; t < gNumTerrainTriangles; ++t) {
            Vec3 p;
            ASSERT_TRUE(GetTerrainVertex(0, gTerrainIndices[t * 3], p));
            // Exact comparison works because the corners are whole numbers that a float holds
            // exactly. If several entries match, the last one is taken.
            if (p.x == c.p0.x && p.y == c.p0.y && p.z == c.p0.z) found = t;
        }
        ASSERT_GE(found, 0) << c.p0.x;
        const Vec3 n = gTerrainNormals[found];
        EXPECT_NEAR(n.x, c.want.x, 1e-5f) << c.p0.x;
        EXPECT_NEAR(n.y, c.want.y, 1e-5f) << c.p0.x;
        EXPECT_NEAR(n.z, c.want.z, 1e-5f) << c.p0.x;
    }

    // A corrupt index: the triangle faces up and the call says so.
    gTerrainIndices[0] = 60000;
    gTerrainNormals[0] = Vec3{0, 0, 0};
    EXPECT_FALSE(ComputeTerrainFaceNormals());
    EXPECT_EQ(gTerrainNormals[0].y, 1.0f);
}
