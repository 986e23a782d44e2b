// The contact passes that work on several contacts side by side must give the numbers of the passes
// that take one contact after the other, to the bit: cars on their wheels (driven, braking, steered,
// one with a crate on its roof and a trailer on a hitch), stacks of crates and bouncing balls on a
// world mesh.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "WorldScene.h"

namespace {

struct Recorded {
    std::vector<unsigned char> bytes;
    int32_t contacts = 0;
    int32_t passes = 0;
};

template <class T>
void Append(std::vector<unsigned char>& out, const T& v) {
    const auto* p = reinterpret_cast<const unsigned char*>(&v);
    out.insert(out.end(), p, p + sizeof v);
}

Recorded RunScene(bool grouped, int32_t steps, int32_t lanes = 0) {
    const bool saved = gContactPassesGrouped;
    const int32_t savedLanes = gContactSolverLanes;
    gContactPassesGrouped = grouped;
    gContactSolverLanes = lanes;
    Recorded r;
    {
        WorldScene scene;
        EXPECT_TRUE(BuildWorldMesh(FlatMesh(4, 0.0f, 16.0f, 256.0f)));
        std::vector<RigidBody*> cars;
        for (int i = 0; i < 4; ++i) cars.push_back(scene.AddCar({-8.0f + 5.0f * i, 1.1f, 0.0f}));
        for (int w = 0; w < 2; ++w) {
            cars[0]->wheels[w].driveTorque = 600.0f;
            cars[1]->wheels[w].driveTorque = -300.0f;
            cars[2]->wheels[w].axle = {0.96f, 0.0f, 0.28f};  // steered
            cars[2]->wheels[w].driveTorque = 400.0f;
        }
        for (BodyWheel& w : scene.bodies[3]->wheels) w.brakeTorque = 2000.0f;
        cars[3]->linearVelocity = {0.0f, 0.0f, 6.0f};
        // A crate on the roof of the first car: a contact whose B the passes change.
        scene.AddBox({0.8f, 0.5f, 0.8f}, {-8.0f, 2.0f, 0.0f}, 50.0f);
        // A trailer on a hitch behind the second car.
        RigidBody* trailer = scene.AddBox({1.6f, 1.2f, 3.0f}, {-3.0f, 0.9f, -4.2f}, 80.0f);
        BodyJoint hitch{};
        hitch.bodyA = cars[1];
        hitch.bodyB = trailer;
        hitch.enabled = 1;
        hitch.anchorA = {0.0f, -0.2f, -2.3f};
        hitch.anchorB = {0.0f, -0.4f, 1.8f};
        EXPECT_TRUE(scene.World().AddJoint(&hitch));
        // Stacks of crates, a leaning one and a few bouncing balls.
        for (int s = 0; s < 3; ++s)
            for (int h = 0; h < 4; ++h)
                scene.AddBox({0.6f, 0.6f, 0.6f}, {6.0f + 1.5f * s, 0.35f + 0.62f * h, 6.0f + 0.07f * h}, 100.0f);
        RigidBody* leaning = scene.AddBox({0.4f, 2.0f, 0.4f}, {12.0f, 1.2f, 6.0f});
        leaning->angularVelocity = {0.0f, 0.0f, 1.5f};
        for (int b = 0; b < 3; ++b) scene.AddBall(0.3f, {-6.0f + 2.0f * b, 3.0f + b, 8.0f}, 100.0f)->restitution = 0.6f;
        for (int32_t i = 0; i < steps; ++i) {
            scene.Run(1);
            r.contacts += scene.World().contactCount;
            r.passes += scene.World().contactPasses;
        }
        for (const auto& o : scene.bodies) {
            Append(r.bytes, o->body.position);
            Append(r.bytes, o->body.orientation);
            Append(r.bytes, o->body.linearVelocity);
            Append(r.bytes, o->body.angularVelocity);
            for (const BodyWheel& w : o->wheels) {
                Append(r.bytes, w.spinSpeed);
                Append(r.bytes, w.tyreForce);
                Append(r.bytes, w.lateralSlip);
                Append(r.bytes, w.longitudinalSlip);
                Append(r.bytes, w.brakeReserve);
            }
        }
        for (int32_t i = 0; i < scene.World().contactCount; ++i) Append(r.bytes, scene.World().contacts[i].accumulatedImpulse);
        scene.World().RemoveJoint(&hitch);
    }
    gContactPassesGrouped = saved;
    gContactSolverLanes = savedLanes;
    return r;
}

// Four lanes everywhere, and eight where the processor has AVX (elsewhere the solver keeps to four and
// the second run repeats the first).
TEST(WorldSolverGrouping, SideBySideGivesTheNumbersOfOneAfterTheOther) {
    const Recorded one = RunScene(false, 150);
    EXPECT_GT(one.contacts, 150 * 40) << "the scene keeps many contacts";
    EXPECT_EQ(one.passes, 150 * 30) << "wheel contacts: every solve runs all passes";
    for (const int32_t lanes : {4, 0}) {
        SCOPED_TRACE(lanes == 4 ? "four lanes" : "the widest lanes of this processor");
        const Recorded grouped = RunScene(true, 150, lanes);
        EXPECT_EQ(grouped.contacts, one.contacts);
        ASSERT_EQ(grouped.bytes.size(), one.bytes.size());
        EXPECT_EQ(std::memcmp(grouped.bytes.data(), one.bytes.data(), one.bytes.size()), 0);
    }
}

}  // namespace
