/*
 * Checks the forces water puts on a floating box and the torque that turns a flying car's nose
 * toward its direction of travel. The water tests build a box in a world without ground, then
 * either make one ApplyWaterForces call to read a single step's effect or repeat Step until the
 * body has moved. That call reads and changes the box's water level and splash clock, so tests set
 * them before it and check them after. The align test uses the driving scene's car instead and
 * measures the spin one call adds.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "DrivingScene.h"
#include "cars/CarBodyForces.h"
#include "physics/PhysicsStep.h"
#include "core/ReplayState.h"

using driving::DrivingScene;

namespace {

// A loose box in an empty world (no ground), with its own water level and splash clock.
struct FloatingBox {
    RigidBody body;
    Convex* shape = new Convex;
    float level = 0.0f;
    float splash = 0.0f;

    FloatingBox(float mass, Vec3 position) {
        gScenarioGridWidth = gScenarioGridHeight = 4;
        CreatePhysicsWorld();
        ResetPhysicsWorld();
        PlaceWorldWalls(4 * 512 * 0.1f, 4 * 512 * 0.1f);
        gPhysicsWorld->gravity = Vec3{0.0f, -gPhysicsGravity, 0.0f};
        gFrameTime = 1.0f / 60.0f;
        RigidBody::Reset(&body);
        MakeBoxShape({2.0f, 1.0f, 2.0f}, shape);
        body.shapes = shape;
        body.bodyType = kBodyLoose;
        body.group = kGroupLooseBody;
        body.mask = kMaskAllGroups;
        RigidBody::SetMassFromShape(&body, 100.0f, 1.0f);
        // Replaces the mass derived from the shape, since the tests choose their cases around a
        // mass of 500.
        RigidBody::SetMass(&body, mass);
        body.position = position;
        RigidBody::Integrate(&body, 0.0f);
        gPhysicsWorld->AddBody(&body);
    }
    // The body leaves the world while the world still exists, and the shape goes last because the
    // body points to it until then.
    ~FloatingBox() {
        gPhysicsWorld->RemoveBody(&body);
        DestroyPhysicsWorld();
        RigidBody::FreeShapeCache(&body);
        shape->DeleteThis(true);
    }
    // Water forces then the world step, as the simulation step orders them.
    bool Step() {
        gGameTime += gFrameTime;
        const bool wet = ApplyWaterForces(&body, level, splash, gFrameTime);
        gPhysicsWorld->Update(gFrameTime);
        return wet;
    }
};

// The velocity must not be zero, as it is divided by its length. The clamp keeps a dot product
// rounded just past 1 from turning acos into NaN.
float AngleBetweenForwardAndVelocity(const RigidBody& b) {
    const Vec3 f = Mat3Row(b.rotation, 2);
    const Vec3 v = b.linearVelocity * (1.0f / Length(b.linearVelocity));
    return std::acos(std::clamp(Dot(f, v), -1.0f, 1.0f));
}

}  // namespace

TEST(Water, BuoyancyFloatsAHeavyBodyAtTheSurfaceAndALightOneSinksSlowly) {
    {
        // Below 500 the lift term is negative: pylons and debris go down, held back by the drag.
        FloatingBox box(200.0f, {0.0f, -3.0f, 0.0f});
        for (int i = 0; i < 60 * 4; ++i) box.Step();
        EXPECT_LT(box.body.position.y, -4.0f);
        EXPECT_GT(box.body.linearVelocity.y, -2.0f) << "far slower than a free fall";
    }
    for (float mass : {800.0f, 2000.0f}) {
        FloatingBox box(mass, {0.0f, -3.0f, 0.0f});
        for (int i = 0; i < 60 * 12; ++i) box.Step();
        EXPECT_GT(box.body.position.y, -1.0f) << mass << ": the body rose to the surface";
        EXPECT_LT(box.body.position.y, 1.0f) << mass << ": and floats in it, not above";
        EXPECT_LT(Length(box.body.linearVelocity), 1.0f) << mass << ": the water's drag calms it";
        // A floating body is still in the water, so its level must not have been cleared.
        EXPECT_GT(box.level, kNoWaterLevel);
    }
}

TEST(Water, WithoutWaterNothingHappensAndAfterLeavingItTheLevelIsCleared) {
    FloatingBox box(200.0f, {0.0f, 5.0f, 0.0f});
    box.level = kNoWaterLevel;
    // Called without a world step, so gravity adds nothing and the velocity can be compared with
    // exactly zero.
    EXPECT_FALSE(ApplyWaterForces(&box.body, box.level, box.splash, gFrameTime));
    EXPECT_EQ(box.body.linearVelocity.y, 0.0f);
    box.level = 0.0f;  // water far below the body
    box.splash = 3.0f;
    EXPECT_FALSE(ApplyWaterForces(&box.body, box.level, box.splash, gFrameTime));
    EXPECT_EQ(box.level, kNoWaterLevel);
    EXPECT_EQ(box.splash, 0.0f);
}

TEST(Water, ADeeplySubmergedBodyIsPushedUpButMakesNoSplash) {
    for (float mass : {100.0f, 600.0f}) {
        FloatingBox box(mass, {0.0f, -10.0f, 0.0f});
        box.splash = 7.0f;
        // Far ahead of the splash clock's 7, so a clock that ran here would visibly change.
        gGameTime = 100.0f;
        EXPECT_TRUE(ApplyWaterForces(&box.body, box.level, box.splash, gFrameTime));
        EXPECT_EQ(box.splash, 7.0f) << "the splash clock only runs at the surface";
        // Every vertex counts fully: impulse per vertex K = m dt / n (4/3 for heavy bodies) with the lift term.
        const float k = mass >= 500.0f ? 1.3333334f : 1.0f;
        // For mass 100 this gives -(1.5 - 0.2) = -1.3, a little less than gravity's share; for 600
        // it adds 2.
        const float lift = mass >= 500.0f ? 2.0f : -(1.5f - mass * 0.002f);
        // The drag of the vertices after the first takes off a little.
        const float want = k * gFrameTime * (gPhysicsGravity + lift);
        EXPECT_NEAR(box.body.linearVelocity.y, want, want * 0.01f) << mass;
    }
}

TEST(Water, TheSplashClockNeverLagsMoreThanAFrame) {
    FloatingBox box(2000.0f, {0.0f, 0.0f, 0.0f});
    box.body.linearVelocity = Vec3{10.0f, 0.0f, 0.0f};
    gGameTime = 50.0f;
    box.splash = 0.0f;
    EXPECT_TRUE(ApplyWaterForces(&box.body, box.level, box.splash, gFrameTime));
    // The clock starts 50 seconds behind and one call must bring it to at least 50 - 1/60, about
    // 49.98.
    EXPECT_GE(box.splash, gGameTime - gFrameTime);
    EXPECT_LE(box.splash, gGameTime + 0.05f);
}

TEST(AlignTorque, FadesWithSpeedAndAngleAndTurnsTheCarIntoItsFlight) {
    // Full strength up to 45 degrees (0.7853982), none from 60 (1.0471976), so 52.5 degrees gives
    // half.
    EXPECT_EQ(AlignFade(0.5f), 1.0f);
    EXPECT_EQ(AlignFade(0.7853982f), 1.0f);
    EXPECT_NEAR(AlignFade((45.0f + 7.5f) * 3.1415927f / 180.0f), 0.5f, 1e-3f);
    EXPECT_NEAR(AlignFade(1.0471976f), 0.0f, 1e-5f);
    EXPECT_EQ(AlignFade(1.1f), 0.0f);

    DrivingScene scene;
    CarPhysic& b = scene.car.body;
    b.owner->respawnEnabled = 1;
    gFrameTime = 1.0f / 60.0f;
    // Pitching the car while it flies along z makes the pitch the angle to its flight. Clearing
    // the spin first means the returned length is what this one call added.
    auto change = [&](float speed, float pitch) {
        Quat q;
        QuatFromRotationVector(Vec3{pitch, 0.0f, 0.0f}, q);
        b.RigidBody::orientation = q;
        RigidBody::UpdateMatrices(&b);
        b.linearVelocity = Vec3{0.0f, 0.0f, speed};
        b.angularVelocity = Vec3{};
        b.contactPairCounter = 0;
        ApplyCarAlignTorque();
        return Length(b.angularVelocity);
    };
    const float full = change(25.0f, 0.3f);
    EXPECT_NEAR(full, 3.1415927f / 60.0f, 1e-4f) << "at most pi x frame time per step";
    EXPECT_NEAR(change(15.0f, 0.3f), full * 0.5f, 1e-4f) << "half strength at 15 units/s";
    EXPECT_EQ(change(9.0f, 0.3f), 0.0f) << "too slow";
    EXPECT_EQ(change(25.0f, 1.2f), 0.0f) << "more than 60 degrees off";
    // 0.9163 is 52.5 degrees: 0.1309 past the start of the fade, times 3.8197 (one over 15 degrees
    // in radians), is 0.5, so half of full remains.
    EXPECT_NEAR(change(25.0f, 0.9163f), full * (1.0f - (0.9163f - 0.7853982f) * 3.8197186f), 2e-4f);
    b.contactPairCounter = 1;
    // Removes the spin left by the last change call, which would otherwise hide the result.
    b.angularVelocity = Vec3{};
    ApplyCarAlignTorque();
    EXPECT_EQ(Length(b.angularVelocity), 0.0f) << "a car touching something is left alone";

    // Applied over a few steps, the nose comes round to the flight direction.
    change(25.0f, 0.3f);
    const float before = AngleBetweenForwardAndVelocity(b);
    for (int i = 0; i < 20; ++i) {
        b.contactPairCounter = 0;
        ApplyCarAlignTorque();
        RigidBody::Integrate(&b, gFrameTime);
        // Restores the flight direction after each step, so a smaller angle can come only from the
        // nose turning. The spin is kept and builds up; the angle must fall from 0.3 to below 0.21
        // in 20 steps.
        b.linearVelocity = Vec3{0.0f, 0.0f, 25.0f};
    }
    EXPECT_LT(AngleBetweenForwardAndVelocity(b), before * 0.7f);
}
