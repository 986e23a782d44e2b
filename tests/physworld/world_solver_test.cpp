/*
 * Steps small scenes through the contact solver and holds the outcome against figures worked out
 * beforehand, such as spring travel, creep under brakes and the gap of a hitch. The scenes with
 * cars on the ground run for a while before they are measured, so the step counts ahead of a
 * reading are part of the test. Two checks work differently: one scene run twice must end in the
 * same bits, and a mass matrix must predict what an impulse does to a box.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "WorldScene.h"

namespace {

// Spring force 2x^2 * spring per wheel carries a quarter of the weight. The wheels' contacts make
// the ground a contact pair of the body, so no gravity boost applies.
float ExpectedTravel(float mass) {
    const float perWheel = mass * 9.8100004f / 4.0f;
    // Solves 2x^2 * spring = perWheel for x, the share of the way from kMinTravel to kMaxTravel. A
    // mass of 1000 gives 2452.5 per wheel. Nothing clamps x, so too heavy a car yields a figure
    // beyond kMaxTravel.
    const float x = std::sqrt(perWheel / (2.0f * WorldScene::kSpring));
    return WorldScene::kMinTravel + x * (WorldScene::kMaxTravel - WorldScene::kMinTravel);
}

TEST(WorldSolver, CarSettlesAtItsSpringTravelOnFlatGround) {
    for (bool mesh : {false, true}) {
        WorldScene scene;
        if (mesh)
            ASSERT_TRUE(BuildWorldMesh(FlatMesh(4, 0.0f, 32.0f, 256.0f)));
        else
            scene.AddPlane({0, 0, 0});
        RigidBody* car = scene.AddCar({0, 1.2f, 0});
        scene.Run(60 * 4);
        for (int w = 0; w < 4; ++w) {
            const BodyWheel& wh = car->wheels[w];
            EXPECT_EQ(wh.groundContact, 1) << mesh << w;
            EXPECT_NEAR(wh.travel, ExpectedTravel(1000.0f), 0.01f) << mesh << w;
            if (mesh) EXPECT_GE(wh.surfaceIndex, 0);
        }
        EXPECT_LT(Length(car->linearVelocity), 0.01f) << mesh;
        EXPECT_NEAR(Mat3Row(car->rotation, 1).y, 1.0f, 1e-4f) << mesh;
        EXPECT_EQ(car->contactPairCounter, 1) << "the ground, through the wheels";
        const PhysicsWorld& w = scene.World();
        for (int32_t i = 0; i < w.contactCount; ++i)
            if (w.contacts[i].bodyA == car) EXPECT_EQ(w.contacts[i].wheelContact, 1) << "the hull never touches";
        // Wheel centre = mount + travel; the wheel's lowest point is on the ground.
        EXPECT_NEAR(car->position.y - 0.3f + car->wheels[0].travel - 0.35f, 0.0f, 0.01f) << mesh;
    }
}

TEST(WorldSolver, CarRollsDownASlope) {
    WorldScene scene;
    // Ground tilted about x: it falls towards +z.
    scene.AddPlane({0, 0, 0}, {-0.1f, 0, 0});
    RigidBody* car = scene.AddCar({0, 1.2f, 0});
    scene.Run(60 * 4);
    EXPECT_GT(car->position.z, 2.0f);
    EXPECT_GT(car->linearVelocity.z, 1.0f);
    EXPECT_LT(std::fabs(car->position.x), 0.1f);
    EXPECT_GT(car->wheels[0].spinSpeed, 1.0f) << "the wheels roll";
    for (int w = 0; w < 4; ++w) EXPECT_EQ(car->wheels[w].groundContact, 1);
    // Held by its brakes it stays where it is.
    for (int w = 0; w < 4; ++w) car->wheels[w].brakeTorque = 5000.0f;
    scene.Run(60 * 2);
    // Taken after two seconds of braking, so the stopping distance does not count, only the creep
    // of the last second.
    const Vec3 held = car->position;
    scene.Run(60);
    EXPECT_LT(Length(car->position - held), 0.05f);
}

TEST(WorldSolver, HitchKeepsTwoBodiesJoined) {
    WorldScene scene;
    scene.AddPlane({0, 0, 0});
    RigidBody* car = scene.AddCar({0, 0.9f, 0});
    RigidBody* trailer = scene.AddBox({1.6f, 1.0f, 3.0f}, {0, 0.6f, -4.0f}, 80.0f);
    trailer->friction = 0.75f;
    BodyJoint hitch{};
    hitch.bodyA = car;
    hitch.bodyB = trailer;
    hitch.enabled = 1;
    hitch.anchorA = {0, -0.2f, -2.4f};
    hitch.anchorB = {0, -0.1f, 1.6f};
    ASSERT_TRUE(scene.World().AddJoint(&hitch));
    // The anchors are in body space and are brought into the world on each call. At the start they
    // lie at (0, 0.7, -2.4) and (0, 0.5, -2.4), a gap of 0.2. That is twice the limit below, so
    // the 30 steps before the drive have to close it.
    auto gap = [&] {
        return Length((car->position + RowMap(car->rotation, hitch.anchorA)) -
                      (trailer->position + RowMap(trailer->rotation, hitch.anchorB)));
    };
    scene.Run(30);
    for (int w = 0; w < 4; ++w) car->wheels[w].driveTorque = 600.0f;
    float worst = 0.0f;
    for (int i = 0; i < 60 * 3; ++i) {
        scene.Run(1);
        worst = std::fmax(worst, gap());
    }
    EXPECT_GT(car->position.z, 1.0f) << "the car drove off";
    EXPECT_GT(trailer->position.z, -2.5f) << "and pulled the trailer";
    EXPECT_LT(worst, 0.1f);
    // The world works on this very object, so the flag takes effect without removing the joint.
    hitch.enabled = 0;
    scene.Run(60);
    EXPECT_GT(gap(), 0.1f) << "a detached hitch holds nothing";
}

// Runs a mixed scene and returns every body's pose.
std::vector<float> RunScene() {
    WorldScene scene;
    // Two empty results would compare equal, which is why the caller also checks for an empty one.
    if (!BuildWorldMesh(FlatMesh(4, 0.0f, 16.0f, 256.0f))) return {};
    std::vector<RigidBody*> all;
    all.push_back(scene.AddCar({0, 1.5f, 0}));
    for (int i = 0; i < 6; ++i) all.push_back(scene.AddBox({0.8f, 0.8f, 0.8f}, {3.0f + 0.3f * i, 1.0f + 0.9f * i, 0.2f * i}));
    for (int i = 0; i < 4; ++i) all.push_back(scene.AddBall(0.3f, {-3.0f, 1.0f + i, 0.1f * i}));
    all[0]->wheels[0].driveTorque = all[0]->wheels[1].driveTorque = 300.0f;
    BlastForce blast{{1, 0, 0}, 0.2f, 40.0f, 12.0f, 0};
    scene.Run(30);
    scene.World().AddBlast(&blast);
    scene.Run(150);
    std::vector<float> out;
    for (const RigidBody* b : all) {
        const float v[] = {b->position.x, b->position.y, b->position.z, b->orientation.x,
                           b->orientation.y, b->orientation.z, b->orientation.w};
        // Seven floats for each of 11 bodies make 77 floats without padding, so their bytes can be
        // compared directly.
        out.insert(out.end(), v, v + 7);
    }
    return out;
}

TEST(WorldSolver, SameSceneTwiceGivesBitIdenticalPoses) {
    const std::vector<float> a = RunScene();
    const std::vector<float> b = RunScene();
    ASSERT_EQ(a.size(), b.size());
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
    // The byte comparison would accept the same NaN in both runs; this does not.
    for (float v : a) EXPECT_TRUE(std::isfinite(v));
}

TEST(WorldSolver, BrakeStrongerThanTheWheelStopsItAndKeepsTheRest) {
    WorldScene scene;
    // High in the air, so no ground contact turns the wheel during the step.
    RigidBody* car = scene.AddCar({0, 50, 0});
    car->wheels[0].spinSpeed = 2.0f;
    car->wheels[0].brakeTorque = 600.0f;  // 10 per step at 60 Hz, the wheel holds 2
    scene.Run(1);
    EXPECT_EQ(car->wheels[0].spinSpeed, 0.0f);
    EXPECT_NEAR(car->wheels[0].brakeReserve, 8.0f, 1e-3f);
}

TEST(WorldSolver, PointMassMatrixMapsImpulsesToPointVelocities) {
    WorldScene scene;
    RigidBody* box = scene.AddBox({1, 2, 3}, {0, 20, 0});
    QuatFromRotationVector({0.3f, -0.5f, 0.2f}, box->orientation);
    RigidBody::Integrate(box, 0);
    const Vec3 lever{0.4f, -0.7f, 1.1f};
    const Mat3 k = PointMassMatrix(box, lever);
    const Vec3 j{3, -2, 5};
    const Vec3 before = BodyPointVelocity(box, box->position + lever);
    ApplyBodyImpulse(box, j, box->position + lever);
    const Vec3 change = BodyPointVelocity(box, box->position + lever) - before;
    const Vec3 predicted = Mat3MulVec(k, j);
    EXPECT_NEAR(change.x, predicted.x, 1e-5f);
    EXPECT_NEAR(change.y, predicted.y, 1e-5f);
    EXPECT_NEAR(change.z, predicted.z, 1e-5f);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(k(r, c), k(c, r), 1e-6f);
    // A body that cannot move answers an impulse with no velocity, hence the zero.
    EXPECT_EQ(PointMassMatrix(gStaticWorldBody, lever).m[0], 0.0f);
}

}  // namespace
