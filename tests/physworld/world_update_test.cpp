/*
 * Checks the parts of a world step around the solver: registering bodies, limiting the time step,
 * gravity and blasts, the number of passes, contact reports and sleep. The tests build a scene,
 * step it and read counters and lists straight from the PhysicsWorld; the registry growth test
 * uses a bare world and never steps it. Reports leave the world through a plain function pointer,
 * so ReportLog gathers them in a static vector that outlives a test and has to be emptied around
 * the steps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "WorldScene.h"
#include "physics/contacts/ContactHandlers.h"

namespace {

TEST(WorldUpdate, CreateAndResetRegisterTheWorldBodyFirstAndFourInwardWalls) {
    WorldScene scene(4);
    PhysicsWorld& w = scene.World();
    EXPECT_EQ(w.bodyCount, 5);
    EXPECT_EQ(gStaticWorldBody->registryIndex, 0);
    EXPECT_EQ(w.capacity, 1024);
    EXPECT_EQ(w.contactCallback, &OnContact);
    const Vec3 normals[4] = {{-1, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 0, 1}};
    for (int i = 0; i < 4; ++i) {
        // Row 1 of the rotation is the wall's own up axis in world space, which serves as its
        // inward normal.
        const Vec3 n = Mat3Row(gWorldWallBodies[i]->rotation, 1);
        EXPECT_NEAR(n.x, normals[i].x, 1e-6f) << i;
        EXPECT_NEAR(n.z, normals[i].z, 1e-6f) << i;
        EXPECT_EQ(gWorldWallBodies[i]->registryIndex, i + 1);
        EXPECT_EQ(gWorldWallBodies[i]->wheelRayTarget, 0);
    }
    // A body pushed against a wall stays inside the scenario.
    RigidBody* ball = scene.AddBall(1.0f, {200.0f, 5.0f, 0.0f});
    scene.AddPlane({0, 0, 0});
    ball->linearVelocity = {30, 0, 0};
    scene.Run(120);
    EXPECT_LT(ball->position.x, 204.8f - 0.5f);
    EXPECT_GT(ball->position.x, 190.0f);
    ResetPhysicsWorld();
    EXPECT_EQ(w.bodyCount, 5);
    EXPECT_EQ(ball->registryIndex, 5) << "a clear leaves the body's own index alone";
}

TEST(WorldUpdate, RegistryGrowsInSteps) {
    // Sized once, because the world keeps the addresses and a growing vector would move the
    // bodies.
    std::vector<RigidBody> bodies(1600);
    PhysicsWorld w;
    int32_t seen[3] = {};
    for (size_t i = 0; i < bodies.size(); ++i) {
        RigidBody::Reset(&bodies[i]);
        ASSERT_EQ(w.AddBody(&bodies[i]), &bodies[i]);
        // Body 1024, counted from 0, is the first that no longer fits into 1024 places, and body
        // 1536 the first beyond 1536. The capacity goes up by half from a power of two, then on to
        // the next power: 1024, 1536, 2048, 3072, 4096.
        if (i == 0) seen[0] = w.capacity;
        if (i == 1024) seen[1] = w.capacity;
        if (i == 1536) seen[2] = w.capacity;
    }
    EXPECT_EQ(seen[0], 1024);
    EXPECT_EQ(seen[1], 1536);
    EXPECT_EQ(seen[2], 2048);
    EXPECT_EQ(GrowCapacity(2048, kRegistryFirstCapacity), 3072);
    EXPECT_EQ(GrowCapacity(3072, kRegistryFirstCapacity), 4096);
    // Still one used list in index order.
    int32_t n = 0, prev = -1;
    // Growth must neither lose an entry nor break the ascending order; a negative index ends the
    // list.
    for (int32_t i = w.usedHead; i >= 0; i = w.registry[i].next, ++n) {
        ASSERT_GT(i, prev);
        prev = i;
    }
    EXPECT_EQ(n, 1600);
}

TEST(WorldUpdate, TimeStepIsClampedAndABodyAtTheOriginIsDisabled) {
    WorldScene scene;
    RigidBody* b = scene.AddBall(0.5f, {0, 0, 0});
    b->linearVelocity = {1, 2, 3};
    gFrameTime = 0.5f;
    scene.Run(1);
    EXPECT_FLOAT_EQ(scene.World().dt, 0.083333336f);
    EXPECT_EQ(b->enabled, 0);
    EXPECT_EQ(b->linearVelocity.y, 0.0f);
    // A zero step has no reciprocal, so inverseDt must come out as 0 and not as infinity.
    gFrameTime = 0.0f;
    scene.Run(1);
    EXPECT_EQ(scene.World().inverseDt, 0.0f);
}

TEST(WorldUpdate, GravityBoostOfWheeledBodiesFadesWithFallSpeed) {
    struct Case {
        float vy, factor;
    };
    // Twice the weight down to a speed of -10 and the plain weight from -14 on; -12 lies halfway
    // and gives 1.5.
    const Case cases[] = {{0.0f, 2.0f}, {-10.0f, 2.0f}, {-12.0f, 1.5f}, {-14.0f, 1.0f}, {-20.0f, 1.0f}};
    for (const Case& c : cases) {
        WorldScene scene;
        RigidBody* car = scene.AddCar({0, 100, 0});
        car->linearVelocity = {0, c.vy, 0};
        // A tiny step keeps the speed, and with it the factor, almost constant: even at factor 2
        // the change is only about 0.002.
        gFrameTime = 1e-4f;
        scene.Run(1);
        // Only gravity acted (no contacts): the velocity change tells the force.
        const float dv = car->linearVelocity.y - c.vy;
        EXPECT_NEAR(dv / (-9.8100004f * 1e-4f), c.factor, 0.01f) << c.vy;
    }
}

TEST(WorldUpdate, ABlastReachesFortyNineUnitsButNotFiftyOne) {
    WorldScene scene;
    RigidBody* near = scene.AddBox({1, 1, 1}, {49, 50, 0});
    RigidBody* far = scene.AddBox({1, 1, 1}, {0, 50, 51});
    // Starting asleep also shows that a blast moves a sleeping body within reach and leaves one
    // beyond it asleep.
    near->sleepState = kAsleep;
    far->sleepState = kAsleep;
    BlastForce blast{{0, 50, 0}, 0.2f, 40.0f, 12.0f, 0};
    scene.World().AddBlast(&blast);
    EXPECT_EQ(blast.pending, 1);
    gFrameTime = 0.02f;
    scene.Run(1);
    EXPECT_EQ(blast.pending, 0);
    EXPECT_GT(near->blastSum, 0.0f);
    EXPECT_GT(near->linearVelocity.x, 0.0f) << "pushed away from the blast";
    EXPECT_EQ(far->blastSum, 0.0f);
    EXPECT_EQ(far->sleepState, kAsleep);
    EXPECT_EQ(far->linearVelocity.z, 0.0f);
    scene.Run(12);
    EXPECT_EQ(scene.World().blastFirst, nullptr) << "an expired blast leaves the list";
}

TEST(WorldUpdate, ContactPassesRunFiveAloneAndThirtyWithWheelsOrJoints) {
    {
        WorldScene scene;
        scene.AddBall(0.5f, {0, 10, 0});
        scene.Run(1);
        EXPECT_EQ(scene.World().contactPasses, 5);
        EXPECT_EQ(scene.World().restitutionPasses, 1);
    }
    {
        WorldScene scene;
        scene.AddPlane({0, 0, 0});
        scene.AddCar({0, 0.6f, 0});
        scene.Run(1);
        EXPECT_EQ(scene.World().contactPasses, 30);
    }
    {
        WorldScene scene;
        RigidBody* a = scene.AddBall(0.5f, {0, 10, 0});
        RigidBody* b = scene.AddBall(0.5f, {3, 10, 0});
        BodyJoint joint{};
        joint.bodyA = a;
        joint.bodyB = b;
        joint.enabled = 0;  // a node counts even when its joint is off
        ASSERT_TRUE(scene.World().AddJoint(&joint));
        scene.Run(1);
        EXPECT_EQ(scene.World().contactPasses, 30);
        // The number of passes is chosen anew for each step, so with the list empty the next one
        // falls back to 5.
        scene.World().RemoveJoint(&joint);
        EXPECT_EQ(scene.World().jointFirst, nullptr);
        scene.Run(1);
        EXPECT_EQ(scene.World().contactPasses, 5);
    }
}

struct ReportLog {
    static std::vector<ContactReport> reports;
    static void Record(ContactReport* r) { reports.push_back(*r); }
};
std::vector<ContactReport> ReportLog::reports;

TEST(WorldUpdate, OneReportPerTouchingPairAndNoneForWheelsAlone) {
    WorldScene scene;
    scene.AddPlane({0, 0, 0});
    RigidBody* car = scene.AddCar({0, 0.85f, 0});
    RigidBody* low = scene.AddBox({1, 1, 1}, {10, 0.5f, 0});
    RigidBody* top = scene.AddBox({1, 1, 1}, {10, 1.5f, 0});
    scene.World().contactCallback = ReportLog::Record;
    for (int step = 0; step < 90; ++step) {
        ReportLog::reports.clear();
        scene.Run(1);
        std::set<std::pair<const RigidBody*, const RigidBody*>> pairs;
        for (const ContactReport& r : ReportLog::reports) {
            // The pair is ordered, so (A, B) and (B, A) would both pass here. For the two boxes,
            // the sum of counts below rules out the turned duplicate.
            EXPECT_TRUE(pairs.insert({r.bodyA, r.bodyB}).second) << "pair reported twice in step " << step;
            EXPECT_NE(r.bodyA, car) << "wheel contacts are not reported";
            EXPECT_NE(r.bodyB, car);
            EXPECT_NEAR(Length(r.normal), 1.0f, 1e-4f);
        }
        // The two boxes touch each other and the lower one the ground, every step once they have
        // settled into each other's bounds (touching bounds do not overlap).
        if (step < 5) continue;
        const bool lowGround = pairs.count({low, nullptr}) == 1;
        const bool boxes = pairs.count({low, top}) + pairs.count({top, low}) == 1;
        EXPECT_TRUE(lowGround) << step;
        EXPECT_TRUE(boxes) << step;
    }
    ReportLog::reports.clear();
}

TEST(WorldUpdate, ReportOfALandingReadsFromBodyA) {
    WorldScene scene;
    scene.AddPlane({0, 0, 0});
    // With its centre at 0.45 and a radius of 0.5 the ball starts 0.05 deep in the ground, so it
    // has a contact in the first step.
    RigidBody* ball = scene.AddBall(0.5f, {0, 0.45f, 0});
    ball->linearVelocity = {2, -6, 0};
    scene.World().contactCallback = ReportLog::Record;
    ReportLog::reports.clear();
    scene.Run(1);
    ASSERT_EQ(ReportLog::reports.size(), 1u);
    const ContactReport r = ReportLog::reports[0];
    ReportLog::reports.clear();
    EXPECT_EQ(r.bodyA, ball);
    EXPECT_EQ(r.bodyB, nullptr);
    EXPECT_NEAR(r.normal.y, -1.0f, 1e-5f) << "from A towards the ground";
    EXPECT_LT(r.relativeVelocity.y, -5.0f) << "A was falling onto B";
    EXPECT_GT(r.impulse.y, 0.0f) << "A was pushed up";
    // The normal points down and the velocity changes upwards, so their product is negative:
    // stopping a fall of 6 gives -6, and the minus sign makes it a strength of 6.
    const float strength = -Dot(r.normal, r.velocityChange);
    EXPECT_GT(strength, 5.0f);
    EXPECT_NEAR(r.point.y, 0.0f, 0.05f);
    // Seen from the ground, everything turns round.
    ContactReport flipped = r;
    // The normal and the impulse change sign, but bodyA still names the ball, so it does not tell
    // from which side a flipped report is seen.
    FlipContactReport(&flipped);
    EXPECT_EQ(flipped.normal.y, -r.normal.y);
    EXPECT_EQ(flipped.impulse.y, -r.impulse.y);
    EXPECT_EQ(flipped.bodyA, ball);
    EXPECT_EQ(ObstacleCodeOfBody(kBodyLoose, ball), 4);
    EXPECT_EQ(ObstacleCodeOfBody(kBodyStaticWorld, nullptr), 0);
}

TEST(WorldUpdate, RestingBoxesFallAsleepAsAnIslandAndWakeWhenHit) {
    WorldScene scene;
    scene.AddPlane({0, 0, 0});
    RigidBody* low = scene.AddBox({1, 1, 1}, {0, 0.5f, 0});
    RigidBody* top = scene.AddBox({1, 1, 1}, {0, 1.5f, 0});
    scene.Run(60 * 4);
    EXPECT_EQ(low->sleepState, kAsleep);
    EXPECT_EQ(top->sleepState, kAsleep);
    const int32_t island = scene.World().registry[low->registryIndex].island;
    EXPECT_GE(island, 0);
    EXPECT_EQ(island, scene.World().registry[top->registryIndex].island) << "the two boxes share their island";
    const Vec3 rest = top->position;
    scene.Run(30);
    EXPECT_EQ(std::memcmp(&rest, &top->position, sizeof rest), 0) << "asleep bodies keep their pose";
    // A ball thrown at the pile wakes the whole island.
    RigidBody* ball = scene.AddBall(0.3f, {-3, 1.5f, 0}, 400.0f);
    // The ball has 3 - 0.3 - 0.5 = 2.2 to go to the upper box, about 0.18 seconds or 11 steps at
    // speed 12, so it hits within the 20 steps. It is aimed at the upper box; the lower one has to
    // wake with it.
    ball->linearVelocity = {12, 0, 0};
    scene.Run(20);
    EXPECT_LT(low->sleepState, kAsleep);
    EXPECT_LT(top->sleepState, kAsleep);
}

}  // namespace
