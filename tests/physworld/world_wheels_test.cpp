/*
 * Drives the wheel and probe collision routines directly, one shape type at a time, and reads the
 * results from the body's wheels or probes and from the world's contact list. A ray goes down from
 * each wheel mount; where it meets a surface the wheel stores a travel and the index of its
 * contact. Travel is kMaxTravel minus (distance - radius), so a higher surface means a larger
 * travel, and that decides which surface keeps the wheel. Each test clears the contacts first,
 * then collides or adds contacts by hand; the last one also runs the solver over the result.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "WorldScene.h"

namespace {

// Wheel 0 of the scene's car hangs at x -0.8, z 1.4; its ray starts at body y - 0.2 and reaches 0.75.
constexpr float kRayStartBelowBody = 0.2f;
constexpr float kReach = 0.75f;
// The wheel radius sets the upper end of the hit range: a ray that starts up to this far under the
// surface still counts, since the wheel itself would overlap the ground there.
constexpr float kRadius = 0.35f;

// With t 0.5 the wheel travel is kMaxTravel - 0.15; with t -0.3 the start lies below the plane and
// the travel is kMaxTravel + 0.65. The pairs 0.74/0.8 and -0.3/-0.4 lie on either side of the two
// limits.
TEST(WorldWheels, PlaneHitsCountFromMinusTheRadiusToTheReach) {
    struct Case {
        float t;  // where the plane crosses the ray
        bool hit;
    };
    const Case cases[] = {{0.5f, true}, {0.74f, true}, {0.8f, false}, {-0.3f, true}, {-0.4f, false}};
    for (const Case& c : cases) {
        WorldScene scene;
        RigidBody* plane = scene.AddPlane({0, 0, 0});
        // Lifting the body by the ray's offset puts the ray start exactly t above the plane at y
        // 0.
        RigidBody* car = scene.AddCar({0, c.t + kRayStartBelowBody, 0});
        PhysicsWorld& w = scene.World();
        w.ResetContacts();
        EXPECT_EQ(CollideWheelsPlane(&w, car, plane->shapeCache[0]), c.hit) << c.t;
        // A miss gives the wheel no contact to look up, so the checks below apply to hits alone.
        if (!c.hit) continue;
        ASSERT_EQ(w.contactCount, 4);
        const BodyWheel& wheel = car->wheels[0];
        EXPECT_NEAR(wheel.travel, WorldScene::kMaxTravel - (c.t - kRadius), 1e-5f) << c.t;
        const Contact& k = w.contacts[wheel.contactIndex];
        EXPECT_EQ(k.feature, 0x18000000u);
        // A plane contact names no second body, although the plane was added as one; the plank
        // contacts in the next test do name theirs.
        EXPECT_EQ(k.bodyB, nullptr);
        EXPECT_EQ(k.depth, 0.0f);
        EXPECT_NEAR(k.normal.y, -1.0f, 1e-6f);
        EXPECT_NEAR(k.point.y, 0.0f, 1e-5f);
    }
    (void)kReach;
}

// The road is collided first and the plank second, so the plank has to displace contacts that
// already exist. Wheels 0 and 2 go from a distance of 0.4 to 0.2 and keep one contact each, which
// is why three attached wheels give three contacts and not five.
TEST(WorldWheels, TheHighestSurfaceTakesTheWheelAndDetachedWheelsTouchNothing) {
    WorldScene scene;
    RigidBody* road = scene.AddPlane({0, 0, 0});
    // A ramp plank under the left wheels, 0.2 above the road.
    auto o = std::make_unique<WorldScene::Owned>();
    RigidBody::Reset(&o->body);
    Convex* plank = new Convex;
    MakeBoxShape({1.0f, 0.2f, 6.0f}, plank);
    o->shape = plank;
    o->body.shapes = plank;
    o->body.group = kGroupStaticWorld;
    o->body.mask = kMaskAllGroups;
    // The owner is moved away here, so the body is reached through the returned pointer from now
    // on. The plank is 0.2 thick and centred at y 0.1, which puts its top at 0.2.
    RigidBody* ramp = scene.Register(std::move(o), {-0.8f, 0.1f, 0});
    RigidBody* car = scene.AddCar({0, 0.6f, 0});
    car->wheels[3].detached = 1;
    PhysicsWorld& w = scene.World();
    w.ResetContacts();
    CollideWheelsPlane(&w, car, road->shapeCache[0]);
    CollideWheelsConvex(&w, car, ramp->shapeCache[0]);
    EXPECT_EQ(w.contactCount, 3) << "one contact per wheel, none for the detached one";
    EXPECT_EQ(car->wheels[3].contactIndex, -1);
    // Wheel 0 (left front) and 2 (left rear) stand on the plank: ray start 0.4, plank top 0.2.
    for (int i : {0, 2}) {
        const BodyWheel& wheel = car->wheels[i];
        EXPECT_NEAR(wheel.travel, WorldScene::kMaxTravel - (0.2f - kRadius), 1e-5f) << i;
        // The low bits of the feature carry the wheel index; the high bits differ from the
        // 0x18000000 of a plane hit.
        EXPECT_EQ(w.contacts[wheel.contactIndex].feature, 0x58000000u | static_cast<uint32_t>(i));
        EXPECT_EQ(w.contacts[wheel.contactIndex].bodyB, ramp);
    }
    EXPECT_NEAR(car->wheels[1].travel, WorldScene::kMaxTravel - (0.4f - kRadius), 1e-5f);
}

TEST(WorldWheels, ProbeRaysRecordTheNearestMeshHitAndNoContact) {
    WorldScene scene;
    ASSERT_TRUE(BuildWorldMesh(FlatMesh(4, 0.0f, 32.0f, 256.0f)));
    auto o = std::make_unique<WorldScene::Owned>();
    RigidBody::Reset(&o->body);
    Ball* ball = new Ball;
    ball->radius = 0.5f;
    o->shape = ball;
    o->body.shapes = ball;
    o->body.group = kGroupLooseBody;
    o->body.mask = kMaskAllGroups;
    RigidBody::SetMassFromShape(&o->body, 100.0f, 1.0f);
    // Both probes point straight down from the body centre, 2 above the ground: a length of 3
    // reaches it, a length of 1 does not. The body only points at this array, so the results are
    // read from it directly.
    ProbePoint probes[2] = {{{0, 0, 0}, {0, -1, 0}, 3.0f, {}, 0}, {{0, 0, 0}, {0, -1, 0}, 1.0f, {}, 0}};
    o->body.probes = probes;
    o->body.probeCount = 2;
    RigidBody* b = scene.Register(std::move(o), {1.0f, 2.0f, 1.0f});
    PhysicsWorld& w = scene.World();
    w.ResetContacts();
    RigidBody::Integrate(gStaticWorldBody, 0.0f);
    // The triangles near the body are gathered before the collision call, over a distance equal to
    // the longer probe's length.
    gWorldTriMesh->GatherTriangles(b, 3.0f);
    CollideWheelsTriMesh(&w, b, gStaticWorldBody->shapeCache[0]);
    EXPECT_EQ(w.contactCount, 0);
    EXPECT_EQ(probes[0].hit, 1);
    EXPECT_NEAR(probes[0].hitPoint.y, 0.0f, 1e-5f);
    // The hit point is in world space: the probe starts at local x 0, and the body stands at x 1.
    EXPECT_NEAR(probes[0].hitPoint.x, 1.0f, 1e-5f);
    EXPECT_EQ(probes[1].hit, 0) << "the ground lies beyond its reach";
}

TEST(WorldWheels, TravelFarBeyondItsEndIsSetBackAndTheContactPointMoves) {
    WorldScene scene;
    RigidBody* car = scene.AddCar({0, 10, 0});
    PhysicsWorld& w = scene.World();
    w.ResetContacts();
    const Vec3 point{-0.8f, 9.0f, 1.4f};
    // The contact is added by hand because the case needs a travel 0.7 past the end, 0.2 more than
    // the solver lets stand.
    ASSERT_TRUE(AddWheelContact(&w, car, nullptr, point, {0, -1, 0}, WorldScene::kMaxTravel + 0.7f, 0x18000000u, 0, 0, -1));
    w.dt = 1.0f / 60.0f;
    w.inverseDt = 60.0f;
    w.Solve(w.dt);
    EXPECT_NEAR(car->wheels[0].travel, WorldScene::kMaxTravel + 0.5f, 1e-6f);
    // The 0.2 taken off the travel moves the point the same distance along the downward normal,
    // from y 9.0 to 8.8.
    EXPECT_NEAR(w.contacts[0].point.y, point.y - 0.2f, 1e-5f);
    EXPECT_EQ(w.contacts[0].wheelContact, 1);
    EXPECT_EQ(car->wheels[0].bottomedOut, 1);
    EXPECT_EQ(car->wheels[0].groundContact, 1);
    EXPECT_EQ(w.contactPasses, 30);
    // A later, lower hit of the same step does not take the wheel over; a higher one does.
    EXPECT_FALSE(AddWheelContact(&w, car, nullptr, point, {0, -1, 0}, 0.0f, 0x18000000u, 0, 0, -1));
    // The winning hit rewrites the wheel's existing contact in place: the surface index becomes 7
    // while the count stays at 1.
    EXPECT_TRUE(AddWheelContact(&w, car, nullptr, point, {0, -1, 0}, 0.65f, 0x68000000u, 0.25f, 0.5f, 7));
    EXPECT_EQ(car->wheels[0].surfaceIndex, 7);
    EXPECT_EQ(w.contactCount, 1);
}

}  // namespace
