// A wheel keeps the stages of its turn (spin and steering, then the body's) and a body the matrices of
// its last orientation from one refresh to the next: whatever changed in between, every wheel turn and
// every integration step must give the numbers that building them anew gives, to the bit.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "physics/CollShapes.h"
#include "physics/RigidBody.h"
#include "BoxCarBody.h"

namespace {

template <class T>
void Add(std::string& bytes, const T& v) {
    bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
}

std::string TurnOf(const BodyWheel& w) {
    std::string bytes;
    Add(bytes, w.worldOrientation);
    Add(bytes, w.worldMatrix);
    Add(bytes, w.worldPosition);
    Add(bytes, w.spinAngle);
    return bytes;
}

BodyWheel MakeWheel() {
    BodyWheel w{};
    w.mount = {0.8f, -0.3f, 1.4f};
    w.axle = {1.0f, 0.0f, 0.0f};
    w.suspensionDirection = {0.0f, 1.0f, 0.0f};
    QuatFromRotationVector({0.0f, 0.0f, 0.1f}, w.baseOrientation);
    w.radius = 0.35f;
    w.minTravel = -0.3f;
    w.maxTravel = 0.1f;
    w.travel = -0.1f;
    w.groundContact = 1;
    w.spinSpeed = 7.0f;
    w.spinAngle = 0.4f;
    return w;
}

// The turn of `w` on `b` as a wheel that has kept nothing gets it.
std::string FreshTurn(BodyWheel w, RigidBody& b, float dt) {
    w.turnCache = WheelTurnCache{};
    RigidBody::UpdateWheel(&w, &b, dt);
    return TurnOf(w);
}

using CarBody = testsupport::BoxCarBody;

TEST(WheelTurn, EveryTurnIsWhatBuildingItAnewGivesWhateverChanged) {
    const struct {
        const char* what;
        std::function<void(BodyWheel&, RigidBody&)> change;
        float dt;
    } cases[] = {
        {"nothing", [](BodyWheel&, RigidBody&) {}, 0.0f},
        {"a step: the spin moves", [](BodyWheel&, RigidBody&) {}, 0.02f},
        {"the steering", [](BodyWheel& w, RigidBody&) { w.axle = {0.96f, 0.0f, 0.28f}; }, 0.0f},
        {"the steering back", [](BodyWheel& w, RigidBody&) { w.axle = {1.0f, 0.0f, 0.0f}; }, 0.0f},
        {"the steering's height alone", [](BodyWheel& w, RigidBody&) { w.axle.y = 0.05f; }, 0.0f},
        {"the body's turn by one bit", [](BodyWheel&, RigidBody& b) {
             uint32_t bits;
             std::memcpy(&bits, &b.orientation.y, 4);
             ++bits;
             std::memcpy(&b.orientation.y, &bits, 4);
         }, 0.0f},
        {"the body's turn and a step", [](BodyWheel&, RigidBody& b) { QuatFromRotationVector({0, 1, 0}, b.orientation); },
         0.02f},
        {"the base turn", [](BodyWheel& w, RigidBody&) { QuatFromRotationVector({0.3f, 0, 0}, w.baseOrientation); },
         0.0f},
        {"the spin angle set by hand", [](BodyWheel& w, RigidBody&) { w.spinAngle = 2.5f; }, 0.0f},
        {"the steering and a step", [](BodyWheel& w, RigidBody&) { w.axle = {0.9f, 0.1f, -0.42f}; }, 0.02f},
        {"the kept turn spoilt by hand", [](BodyWheel& w, RigidBody&) { w.worldOrientation = {0, 0, 0, 1}; },
         0.0f},
    };
    CarBody car;
    BodyWheel w = MakeWheel();
    // Every change after all those before it: the wheel keeps what it built in between.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change(w, car.body);
        const std::string fresh = FreshTurn(w, car.body, c.dt);
        RigidBody::UpdateWheel(&w, &car.body, c.dt);
        EXPECT_EQ(TurnOf(w), fresh);
        // Again with nothing changed, and a copy of the wheel as well.
        RigidBody::UpdateWheel(&w, &car.body, 0.0f);
        EXPECT_EQ(TurnOf(w), FreshTurn(w, car.body, 0.0f));
        BodyWheel copy = w;
        copy.axle.z = -copy.axle.z;
        const std::string copyFresh = FreshTurn(copy, car.body, 0.0f);
        RigidBody::UpdateWheel(&copy, &car.body, 0.0f);
        EXPECT_EQ(TurnOf(copy), copyFresh);
    }
}

std::string PoseOf(const RigidBody& b) {
    std::string bytes;
    Add(bytes, b.position);
    Add(bytes, b.orientation);
    Add(bytes, b.rotation);
    Add(bytes, b.inverseRotation);
    Add(bytes, b.worldCentreOfMassOffset);
    Add(bytes, b.worldInertia);
    Add(bytes, b.worldInverseInertia);
    Add(bytes, b.boundsMin);
    Add(bytes, b.boundsMax);
    return bytes;
}

TEST(WheelTurn, StepsFromKeptMatricesMoveTheBodyAsStepsFromFreshOnes) {
    const struct {
        const char* what;
        std::function<void(RigidBody&)> change;
    } cases[] = {
        {"nothing", [](RigidBody&) {}},
        {"the pose set without refreshing the matrices",
         [](RigidBody& b) { QuatFromRotationVector({0.0f, 2.0f, 0.3f}, b.orientation); }},
        {"the rotation matrix set by hand", [](RigidBody& b) { b.rotation = Mat3Identity(); }},
        {"the centre of mass moved", [](RigidBody& b) { b.centreOfMass = {0.3f, 0.0f, -0.4f}; }},
        {"a spin that turns far", [](RigidBody& b) { b.angularVelocity = {4.0f, -9.0f, 2.0f}; }},
        {"no turn at all", [](RigidBody& b) { b.angularVelocity = {0.0f, 0.0f, 0.0f}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CarBody kept, fresh;
        for (RigidBody* b : {&kept.body, &fresh.body}) {
            b->linearVelocity = {1.0f, 2.0f, -3.0f};
            b->angularVelocity = {0.7f, -1.3f, 0.4f};
        }
        for (int step = 0; step < 6; ++step) {
            if (step == 3) {
                c.change(kept.body);
                c.change(fresh.body);
            }
            fresh.body.matrixMemoValid = 0;  // nothing kept: every matrix built anew
            RigidBody::Integrate(&fresh.body, step % 2 ? 0.0f : 0.02f);
            RigidBody::Integrate(&kept.body, step % 2 ? 0.0f : 0.02f);
            ASSERT_EQ(PoseOf(kept.body), PoseOf(fresh.body)) << "step " << step;
        }
    }
}

}  // namespace
