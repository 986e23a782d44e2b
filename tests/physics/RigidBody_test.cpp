#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/CollShapes.h"
#include "physics/Obstacle.h"
#include "physics/RigidBody.h"

namespace {

// A tolerance of 0 asks for equal values, which the tests use where a body must not move at all.
void ExpectVec(Vec3 a, Vec3 b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// The axis must have unit length: the length of the product is taken as the angle.
Quat AxisAngle(Vec3 axis, float angle) {
    Quat q;
    QuatFromRotationVector(axis * angle, q);
    return q;
}

// A body with its own box shape that frees what it holds.
struct BoxBody {
    RigidBody body;
    Convex* shape = new Convex;
    // The order matters. Reset clears the shape pointer, so it comes before the shape is attached;
    // the mass needs the shape; and the world inertia that UpdateMatrices works out needs the mass
    // and the motion type.
    explicit BoxBody(Vec3 size, float density = 1.0f) {
        RigidBody::Reset(&body);
        MakeBoxShape(size, shape);
        body.shapes = shape;
        RigidBody::SetMassFromShape(&body, density, 1.0f);
        RigidBody::UpdateMatrices(&body);
    }
    // The cache entries point at the shape, so the cache goes first and the shape after it.
    ~BoxBody() {
        RigidBody::FreeShapeCache(&body);
        shape->DeleteThis(true);
    }
};

// What the solver does with the accumulated force and torque at the start of a step.
void ApplyForces(RigidBody* b, float dt) {
    // An inverse mass of 0 leaves the velocity as it is. The torque goes through the world inverse
    // inertia of the last matrix update, so the matrices must be current before this is called.
    b->linearVelocity += b->force * (dt * b->inverseMass);
    b->angularVelocity += RowMap(b->worldInverseInertia, b->torque * dt);
}

TEST(RigidBody, ResetGivesTheDefaultState) {
    RigidBody b;
    // Set before Reset on purpose: the last check of this test wants Reset to leave this one field
    // alone.
    b.islandTimer = 0.75f;
    RigidBody::Reset(&b);
    EXPECT_EQ(b.bodyType, kBodyNone);
    EXPECT_EQ(b.enabled, 1);
    EXPECT_EQ(b.registryIndex, -1);
    EXPECT_EQ(b.orientation.w, 1.0f);
    EXPECT_EQ(b.motionType, kMotionStatic);
    EXPECT_EQ(b.friction, 1.0f);
    EXPECT_EQ(b.scale, 1.0f);
    EXPECT_EQ(b.group, 1);
    EXPECT_EQ(b.mask, -1);
    EXPECT_EQ(b.wheelRayTarget, 1);
    EXPECT_EQ(b.localInertia(1, 1), 1.0f);
    EXPECT_EQ(b.shapes, nullptr);
    EXPECT_EQ(b.shapeCache, nullptr);
    EXPECT_EQ(b.islandTimer, 0.75f);
}

TEST(RigidBody, MatricesFollowTheBodyConvention) {
    RigidBody b;
    RigidBody::Reset(&b);
    // Its length is only about 0.9997, and the matrix formulas below hold for unit quaternions, so
    // it is normalised before use.
    const Quat q = Quat{0.1f, -0.3f, 0.2f, 0.927f};
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    b.orientation = {q.x / n, q.y / n, q.z / n, q.w / n};
    RigidBody::UpdateMatrices(&b);
    const Quat u = b.orientation;
    // Row 0 of the body matrix as the physics world defines it.
    EXPECT_NEAR(b.rotation(0, 0), 1 - 2 * (u.y * u.y + u.z * u.z), 1e-6f);
    EXPECT_NEAR(b.rotation(0, 1), 2 * (u.x * u.y - u.w * u.z), 1e-6f);
    EXPECT_NEAR(b.rotation(0, 2), 2 * (u.x * u.z + u.w * u.y), 1e-6f);
    EXPECT_NEAR(b.rotation(2, 1), 2 * (u.y * u.z + u.w * u.x), 1e-6f);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_FLOAT_EQ(b.inverseRotation(i, j), b.rotation(j, i));
}

TEST(RigidBody, WorldInertiaTurnsWithTheBody) {
    BoxBody box({2, 4, 6});
    RigidBody& b = box.body;
    // Three different moments, so that a swap of axes shows in the result. The matrices are
    // refreshed only after inertia, orientation and centre of mass are all set.
    b.localInertia = Mat3{{1, 0, 0, 0, 2, 0, 0, 0, 3}};
    b.orientation = AxisAngle({0, 1, 0}, static_cast<float>(M_PI / 2));
    b.centreOfMass = {1, 0, 0};
    RigidBody::UpdateMatrices(&b);
    // A quarter turn about y swaps the x and z moments.
    EXPECT_NEAR(b.worldInertia(0, 0), 3, 1e-5f);
    EXPECT_NEAR(b.worldInertia(1, 1), 2, 1e-5f);
    EXPECT_NEAR(b.worldInertia(2, 2), 1, 1e-5f);
    EXPECT_NEAR(b.worldInverseInertia(0, 0), 1.0f / 3, 1e-5f);
    EXPECT_NEAR(b.worldInverseInertia(2, 2), 1.0f, 1e-5f);
    ExpectVec(b.worldCentreOfMassOffset, RowMap(b.rotation, {1, 0, 0}));

    // A body fresh from Reset is static: whatever its local inertia, its world inertia is the
    // identity and the inverse is zero, so no torque can turn it.
    RigidBody s;
    RigidBody::Reset(&s);
    s.localInertia = Mat3{{5, 0, 0, 0, 5, 0, 0, 0, 5}};
    RigidBody::UpdateMatrices(&s);
    EXPECT_EQ(s.worldInertia(0, 0), 1.0f);
    EXPECT_EQ(s.worldInverseInertia(0, 0), 0.0f);
}

TEST(RigidBody, MassFromShapeAndRescaling) {
    BoxBody box({2, 4, 6}, 10.0f);
    RigidBody& b = box.body;
    EXPECT_EQ(b.motionType, kMotionDynamic);
    // Volume 2 * 4 * 6 = 48 at density 10 gives 480. The moment about x is 480 / 12 * (4 * 4 + 6 *
    // 6) = 2080.
    EXPECT_FLOAT_EQ(b.mass, 480.0f);
    EXPECT_FLOAT_EQ(b.inverseMass, 1.0f / 480.0f);
    EXPECT_NEAR(b.localInertia(0, 0), 2080.0f, 0.01f);

    b.scale = 1.0f;
    RigidBody::SetMass(&b, 500.0f);
    const float before = b.localInertia(2, 2);
    // SetMass scales the inertia by the ratio of new to old mass, here 1200 / 500 = 2.4.
    RigidBody::SetMass(&b, 1200.0f);
    EXPECT_FLOAT_EQ(b.mass, 1200.0f);
    EXPECT_FLOAT_EQ(b.inverseMass, 1.0f / 1200.0f);
    EXPECT_NEAR(b.localInertia(2, 2), before * 2.4f, before * 1e-5f);

    RigidBody s;
    RigidBody::Reset(&s);
    // With no shape there is nothing to take a mass from, so the body stays static, and SetMass
    // below must not give it one.
    RigidBody::SetMassFromShape(&s, 10.0f, 1.0f);
    EXPECT_EQ(s.motionType, kMotionStatic);
    EXPECT_EQ(s.mass, 0.0f);
    EXPECT_EQ(s.inverseMass, 0.0f);
    RigidBody::SetMass(&s, 1200.0f);
    EXPECT_EQ(s.mass, 0.0f);
    EXPECT_EQ(s.localInertia(0, 0), 1.0f);

    // A shape without mass (a plane) leaves the body static with identity inertia.
    Plane plane;
    s.shapes = &plane;
    // A value other than the identity, so the check shows that SetMassFromShape writes the inertia
    // back and does not merely leave it.
    s.localInertia = Mat3{{7, 0, 0, 0, 7, 0, 0, 0, 7}};
    RigidBody::SetMassFromShape(&s, 10.0f, 1.0f);
    EXPECT_EQ(s.motionType, kMotionStatic);
    EXPECT_EQ(s.localInertia(0, 0), 1.0f);
}

TEST(RigidBody, StepOfZeroTimeOnlyRefreshesDerivedData) {
    BoxBody box({2, 2, 2});
    RigidBody& b = box.body;
    b.position = {1, 2, 3};
    // Velocities that would show at once in the pose if the step used any time.
    b.linearVelocity = {5, 6, 7};
    b.angularVelocity = {1, 2, 3};
    b.orientation = AxisAngle({1, 0, 0}, 0.5f);
    b.centreOfMass = {0, 0.5f, 0};
    // The orientation was changed after the last matrix update, so the matrices are stale here and
    // this call has to refresh them.
    RigidBody::Integrate(&b, 0.0f);
    ExpectVec(b.position, {1, 2, 3}, 0);
    EXPECT_NEAR(b.orientation.x, std::sin(0.25f), 1e-6f);
    EXPECT_NEAR(b.orientation.w, std::cos(0.25f), 1e-6f);
    // Matrices, cache and bounds now describe the turned body.
    EXPECT_NEAR(b.rotation(1, 2), -std::sin(0.5f), 1e-5f);
    ASSERT_EQ(b.shapeCacheCount, 1);
    EXPECT_EQ(b.shapeCache[0].body, &b);
    EXPECT_EQ(b.shapeCache[0].shape, box.shape);
    ExpectVec(b.shapeCache[0].worldPosition, {1, 2, 3});
    // Half the side is 1, so after the turn about x the box reaches cos 0.5 + sin 0.5, about
    // 1.357, along y and z, and still 1 along x.
    const float extent = std::cos(0.5f) + std::sin(0.5f);
    ExpectVec(b.boundsMin, {0, 2 - extent, 3 - extent});
    ExpectVec(b.boundsMax, {2, 2 + extent, 3 + extent});
}

TEST(RigidBody, FreeBodyUnderConstantForceAndTorqueFollowsTheAnalyticPath) {
    BoxBody box({2, 1, 4});
    RigidBody& b = box.body;
    const float m = b.mass;
    const float iy = b.localInertia(1, 1);
    b.position = {0, 10, 0};
    b.linearVelocity = {1, 0, 0};
    // A push along +z at the body's +x end: F x r turns +x towards +z.
    const Vec3 f{0.5f * m, -1.0f * m, 0.25f * m};
    const Vec3 lever{1, 0, 0};
    // Cross(push, lever) comes out along +y with size 0.2 * iy, which gives an angular
    // acceleration of 0.2. The y axis is a principal axis of the box, so the spin stays on it.
    const Vec3 push{0, 0, 0.2f * iy};
    const float dt = 0.001f;
    const int steps = 1000;
    for (int i = 0; i < steps; ++i) {
        b.force = f;
        b.torque = Cross(push, lever);
        ApplyForces(&b, dt);
        RigidBody::Integrate(&b, dt);
    }
    const float t = dt * steps;
    const Vec3 a = f * (1.0f / m);
    // After t = 1 the path ends at {1.25, 9.5, 0.125}. The velocity is raised before each move, so
    // the stepped path runs ahead by a * t * dt / 2, at most 0.0005 here, which the tolerance
    // covers.
    ExpectVec(b.position, Vec3{0, 10, 0} + Vec3{1, 0, 0} * t + a * (0.5f * t * t), 2e-3f);
    const float alpha = 0.2f;
    const float angle = 0.5f * alpha * t * t;
    ExpectVec(b.angularVelocity, {0, alpha * t, 0}, 1e-4f);
    // The local x axis has turned from +x towards +z by the angle.
    ExpectVec(Mat3Row(b.rotation, 0), {std::cos(angle), 0, std::sin(angle)}, 2e-3f);
    ExpectVec(Mat3Row(b.rotation, 1), {0, 1, 0}, 1e-5f);
    // A point on the body moves with v + r x w.
    const Vec3 r = Mat3Row(b.rotation, 0);
    // The operands stand in the order r x w because a positive turn about y carries +x towards +z
    // in this convention; w x r would point the other way.
    const Vec3 pointVelocity = b.linearVelocity + Cross(r, b.angularVelocity);
    EXPECT_GT(Dot(pointVelocity - b.linearVelocity, Vec3{-std::sin(angle), 0, std::cos(angle)}), 0.0f);
}

TEST(RigidBody, BodyTurnsAboutItsCentreOfMass) {
    BoxBody box({2, 2, 2});
    RigidBody& b = box.body;
    // The centre of mass lies outside the box, so the body's position has to circle it. Only the
    // centre may advance in a straight line, by 0.05 along y in each step.
    b.centreOfMass = {2, 0, 0};
    b.position = {5, 0, 0};
    RigidBody::UpdateMatrices(&b);
    b.linearVelocity = {0, 1, 0};
    b.angularVelocity = {0.3f, 2.0f, -1.0f};
    const float dt = 0.05f;
    for (int i = 0; i < 10; ++i) {
        const Vec3 before = b.position + b.worldCentreOfMassOffset;
        RigidBody::Integrate(&b, dt);
        ExpectVec(b.position + b.worldCentreOfMassOffset, before + b.linearVelocity * dt, 1e-4f);
    }
}

TEST(RigidBody, StillBodyRestsAfterItsTimeAndWakesWhenPushed) {
    BoxBody box({1, 1, 1});
    RigidBody& b = box.body;
    b.linearVelocity = {0.05f, 0, 0};
    // An eighth is exact in binary, so rounding does not decide the count: 12 steps make exactly
    // 1.5, which is not past the limit, and the 13th makes 1.625.
    const float dt = 0.125f;
    int steps = 0;
    while (b.sleepState == kAwake && steps < 100) {
        RigidBody::Integrate(&b, dt);
        ++steps;
    }
    EXPECT_EQ(b.sleepState, kResting);
    EXPECT_EQ(steps, 13);  // the timer must pass 1.5 s
    EXPECT_GT(b.restTimer, kRestTime);

    // Nothing wakes the body explicitly: Integrate itself sees the speed, and clears both the
    // timer and the travel sum.
    b.linearVelocity = {10, 0, 0};
    RigidBody::Integrate(&b, dt);
    EXPECT_EQ(b.sleepState, kAwake);
    EXPECT_EQ(b.restTimer, 0.0f);
    ExpectVec(b.restTravel, {0, 0, 0}, 0);

    // Slow drift adds up: once the travel sum leaves the still range the timer starts over.
    b.linearVelocity = {0.3f, 0, 0};
    // Each step drifts only 0.0375, but 13 of them add up to 0.4875. The same number of steps was
    // enough for rest at the slower speed above.
    for (int i = 0; i < 13; ++i) RigidBody::Integrate(&b, dt);
    EXPECT_EQ(b.sleepState, kAwake);
    EXPECT_LT(b.restTimer, kRestTime);

    // Fallen out of the world: rests whatever it does.
    b.position = {0, -3000, 0};
    b.linearVelocity = {0, -50, 0};
    // Sixteen steps are 2 s, enough to pass the rest time even from a timer of zero.
    for (int i = 0; i < 16; ++i) RigidBody::Integrate(&b, dt);
    EXPECT_EQ(b.sleepState, kResting);

    // An asleep body keeps its pose.
    b.sleepState = kAsleep;
    // The fall speed of -50 is still set, so a step that moved the body would shift it by 6.25.
    const Vec3 p = b.position;
    RigidBody::Integrate(&b, dt);
    ExpectVec(b.position, p, 0);
}

TEST(RigidBody, DisabledAndStaticBodiesDoNotMove) {
    BoxBody box({1, 1, 1});
    RigidBody& b = box.body;
    b.enabled = 0;
    b.linearVelocity = {1, 2, 3};
    b.angularVelocity = {1, 0, 0};
    // For a disabled body Integrate clears the velocities and holds the pose, yet still builds the
    // shape cache.
    RigidBody::Integrate(&b, 0.1f);
    ExpectVec(b.linearVelocity, {0, 0, 0}, 0);
    ExpectVec(b.position, {0, 0, 0}, 0);
    EXPECT_EQ(b.shapeCacheCount, 1);

    RigidBody s;
    RigidBody::Reset(&s);
    s.linearVelocity = {1, 2, 3};
    RigidBody::Integrate(&s, 0.1f);
    ExpectVec(s.position, {0, 0, 0}, 0);
}

TEST(RigidBody, PlaneBoundsAreCutAtTheWall) {
    struct Case {
        Mat3 rotation;  // row 1 is the wall normal
        Vec3 lo, hi;
    } cases[] = {
        {Mat3{{1, 0, 0, 0, -1, 0, 0, 0, -1}}, {-1e8f, 0, -1e8f}, {1e8f, 1e8f, 1e8f}},
        {Mat3{{0, 1, 0, 1, 0, 0, 0, 0, -1}}, {-1e8f, -1e8f, -1e8f}, {0, 1e8f, 1e8f}},
        {Mat3{{0, -1, 0, -1, 0, 0, 0, 0, -1}}, {0, -1e8f, -1e8f}, {1e8f, 1e8f, 1e8f}},
        {Mat3{{1, 0, 0, 0, 0, 1, 0, -1, 0}}, {-1e8f, -1e8f, -1e8f}, {1e8f, 1e8f, 0}},
        {Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {-1e8f, -1e8f, -1e8f}, {1e8f, 0, 1e8f}},
    };
    // The bounds cover the side the normal points away from: a normal of +x gives x from -1e8 to
    // 0, and one of -x gives 0 to 1e8. A slanted normal is not among the cases.
    for (const Case& k : cases) {
        Plane plane;
        plane.rotation = k.rotation;
        RigidBody b;
        RigidBody::Reset(&b);
        b.shapes = &plane;
        RigidBody::Integrate(&b, 0.0f);
        ExpectVec(b.boundsMin, k.lo, 1);
        ExpectVec(b.boundsMax, k.hi, 1);
        RigidBody::FreeShapeCache(&b);
    }
}

TEST(RigidBody, ShapeCacheFollowsTheChain) {
    Ball* ball = new Ball;
    ball->radius = 0.5f;
    ball->position = {0, 1, 0};
    Convex* box = new Convex;
    MakeBoxShape({2, 2, 2}, box);
    box->position = {1, 0, 0};
    // A quarter turn about y, while the body turns about z. The two do not commute, so taking them
    // in the wrong order fails the check of the world rotation.
    box->rotation = Mat3{{0, 0, -1, 0, 1, 0, 1, 0, 0}};
    ball->next = box;

    RigidBody b;
    RigidBody::Reset(&b);
    b.shapes = ball;
    // The body's scale acts on radii and on shape offsets alike: the ball's radius goes from 0.5
    // to 1 and its offset from 1 to 2. For the box the entry holds the scale itself.
    b.scale = 2.0f;
    b.position = {10, 0, 0};
    b.orientation = AxisAngle({0, 0, 1}, static_cast<float>(M_PI / 2));
    RigidBody::Integrate(&b, 0.0f);
    ASSERT_EQ(b.shapeCacheCount, 2);
    const ShapeCacheEntry& e0 = b.shapeCache[0];
    const ShapeCacheEntry& e1 = b.shapeCache[1];
    EXPECT_FLOAT_EQ(e0.radiusOrScale, 1.0f);
    EXPECT_FLOAT_EQ(e1.radiusOrScale, 2.0f);
    ExpectVec(e0.worldPosition, b.position + RowMap(b.rotation, {0, 2, 0}));
    ExpectVec(e1.worldPosition, b.position + RowMap(b.rotation, {2, 0, 0}));
    // A shape-space vector reaches the world through the shape rotation, then the body rotation.
    const Vec3 v{0.3f, -0.7f, 0.2f};
    ExpectVec(RowMap(e1.worldRotation, v), RowMap(b.rotation, RowMap(box->rotation, v)));
    ExpectVec(RowMap(e1.inverseWorldRotation, RowMap(e1.worldRotation, v)), v);
    // Bounds cover the scaled ball.
    EXPECT_LE(b.boundsMin.x, e0.worldPosition.x - 1.0f + 1e-5f);

    // Shortening the chain shrinks the cache.
    ball->next = nullptr;
    RigidBody::UpdateShapeCache(&b);
    EXPECT_EQ(b.shapeCacheCount, 1);
    RigidBody::FreeShapeCache(&b);
    ball->DeleteThis(true);
    // The box was cut from the chain above, so it is deleted on its own.
    box->DeleteThis(true);
}

TEST(RigidBody, WheelsPoseCountAndWidenTheBounds) {
    BoxBody box({2, 1, 4});
    RigidBody& b = box.body;
    BodyWheel wheels[2] = {};
    for (BodyWheel& w : wheels) {
        w.mount = {1, 0, 1.5f};
        w.axle = {1, 0, 0};
        w.suspensionDirection = {0, 1, 0};
        w.baseOrientation = {0, 0, 0, 1};
        w.radius = 0.4f;
        w.minTravel = -0.5f;
        w.maxTravel = 0.2f;
        w.spinSpeed = 10.0f;
    }
    wheels[1].mount = {-1, 0, 1.5f};
    wheels[1].detached = 1;
    // If the detached wheel counted, it would pull the lower bound down to 3 - 5 - 0.4 = -2.4.
    wheels[1].minTravel = -5.0f;
    wheels[0].groundContact = 1;
    wheels[0].travel = 0.9f;  // beyond the range: clamped, the unclamped value kept
    b.wheels = wheels;
    b.wheelCount = 2;
    b.position = {0, 3, 0};
    RigidBody::Integrate(&b, 0.1f);
    EXPECT_EQ(b.attachedWheels, 1);
    EXPECT_EQ(b.wheelsOnGround, 1);
    EXPECT_FLOAT_EQ(wheels[0].unclampedTravel, 0.9f);
    EXPECT_FLOAT_EQ(wheels[0].travel, 0.2f);
    // Travel runs along the suspension direction, so the clamped 0.2 raises the wheel from its
    // mount at height 3 to 3.2.
    ExpectVec(wheels[0].worldPosition, {1, 3.2f, 1.5f});
    EXPECT_NEAR(wheels[0].spinAngle, 1.0f, 1e-6f);
    EXPECT_NEAR(wheels[1].spinAngle, 1.0f, 1e-6f);  // a detached wheel still turns
    EXPECT_FLOAT_EQ(wheels[1].travel, -5.0f);       // no ground: minimum travel
    // The fully extended attached wheel reaches 0.9 below its mount; the detached one adds nothing.
    EXPECT_NEAR(b.boundsMin.y, 3 - 0.9f, 1e-5f);
    // Spinning about the axle: the wheel's own matrix turns about x by minus the spin angle.
    EXPECT_NEAR(wheels[0].worldMatrix(0, 0), 1.0f, 1e-5f);
    EXPECT_NEAR(wheels[0].worldMatrix(1, 1), std::cos(1.0f), 1e-5f);

    // Spin angles stay below a full turn.
    wheels[0].spinSpeed = 100.0f;
    // The angle goes from 1 by 100 * 0.1 to 11, more than one turn, and is brought back to about
    // 4.72.
    RigidBody::Integrate(&b, 0.1f);
    EXPECT_GE(wheels[0].spinAngle, 0.0f);
    EXPECT_LT(wheels[0].spinAngle, kTwoPi);

    // Without shapes and wheels the bounds stay as they were.
    RigidBody bare;
    RigidBody::Reset(&bare);
    bare.boundsMin = {1, 2, 3};
    bare.boundsMax = {4, 5, 6};
    RigidBody::Integrate(&bare, 0.1f);
    ExpectVec(bare.boundsMin, {1, 2, 3}, 0);
    ExpectVec(bare.boundsMax, {4, 5, 6}, 0);
}

// Supplies just the kind and the bounds; the other answers tested below come from
// RigidBodyObstacle.
class TestPylon : public RigidBodyObstacle {
public:
    int32_t GetKind() override { return kObstacleLooseBody; }
    ObstacleBox* GetBounds(ObstacleBox* out) override {
        *out = {{-1, 0, -1}, {1, 2, 1}};
        return out;
    }
};

TEST(Obstacle, BodyAnswersInScriptUnits) {
    TestPylon p;
    RigidBody::Reset(&p);
    p.position = {1.5f, -2, 3};
    p.linearVelocity = {4, 5, 6};
    // Written straight to the field: Reset left the body static, and SetMass keeps the mass of
    // such a body at 0.
    p.mass = 25;
    IObstacleBase* o = &p;
    Vec3 v;
    EXPECT_EQ(o->GetPosition(&v), &v);
    // Positions come out ten times the physics value, while the velocity below is passed on
    // unscaled.
    ExpectVec(v, {15, -20, 30});
    EXPECT_EQ(o->GetVelocity(&v), &v);
    ExpectVec(v, {4, 5, 6});
    // The address is compared, not the values: the caller gets the body's own matrix, so it sees
    // later updates.
    EXPECT_EQ(o->GetRotation(), &p.rotation);
    EXPECT_EQ(o->GetMass(), 25.0f);
    EXPECT_EQ(o->GetKind(), kObstacleLooseBody);
    EXPECT_EQ(o->GetChangeStamp(), 0);
    ObstacleBox box;
    EXPECT_EQ(o->GetBounds(&box), &box);
    EXPECT_EQ(box.b.y, 2.0f);
    // A static body reports mass 0.
    RigidBody::Reset(&p);
    EXPECT_EQ(o->GetMass(), 0.0f);
}

}  // namespace
