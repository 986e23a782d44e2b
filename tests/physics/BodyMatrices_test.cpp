// A body's derived matrices are kept from one refresh to the next while nothing they are built from
// changes: every refresh must still give what building them anew gives, whatever was changed in between.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "physics/CollShapes.h"
#include "physics/RigidBody.h"

namespace {

struct Box {
    RigidBody body;
    Convex* shape = new Convex;
    Box() {
        RigidBody::Reset(&body);
        MakeBoxShape({1.5f, 0.8f, 3.0f}, shape);
        body.shapes = shape;
        RigidBody::SetMassFromShape(&body, 1.0f, 1.0f);
        body.centreOfMass = {0.1f, -0.2f, 0.05f};
        QuatFromRotationVector({0.3f, -0.7f, 0.2f}, body.orientation);
        RigidBody::UpdateMatrices(&body);
    }
    ~Box() {
        RigidBody::FreeShapeCache(&body);
        shape->DeleteThis(true);
    }
};

// The derived fields of `b` as a fresh body with the same inputs gets them.
std::string Fresh(const RigidBody& b) {
    RigidBody f;
    RigidBody::Reset(&f);
    f.orientation = b.orientation;
    f.centreOfMass = b.centreOfMass;
    f.motionType = b.motionType;
    f.localInertia = b.localInertia;
    RigidBody::UpdateMatrices(&f);
    std::string bytes;
    auto add = [&bytes](const auto& v) { bytes.append(reinterpret_cast<const char*>(&v), sizeof v); };
    add(f.rotation);
    add(f.inverseRotation);
    add(f.worldCentreOfMassOffset);
    add(f.worldInertia);
    add(f.worldInverseInertia);
    return bytes;
}

std::string Derived(const RigidBody& b) {
    std::string bytes;
    auto add = [&bytes](const auto& v) { bytes.append(reinterpret_cast<const char*>(&v), sizeof v); };
    add(b.rotation);
    add(b.inverseRotation);
    add(b.worldCentreOfMassOffset);
    add(b.worldInertia);
    add(b.worldInverseInertia);
    return bytes;
}

TEST(BodyMatrices, EveryRefreshGivesWhatBuildingAnewGivesWhateverChangedBetween) {
    const struct {
        const char* what;
        std::function<void(RigidBody&)> change;
    } cases[] = {
        {"nothing", [](RigidBody&) {}},
        {"the turn by one bit", [](RigidBody& b) {
             uint32_t bits;
             std::memcpy(&bits, &b.orientation.x, 4);
             ++bits;
             std::memcpy(&b.orientation.x, &bits, 4);
         }},
        {"the centre of mass", [](RigidBody& b) { b.centreOfMass.z += 0.25f; }},
        {"the inertia", [](RigidBody& b) { b.localInertia(1, 1) *= 2.0f; }},
        {"the mass scaled", [](RigidBody& b) { RigidBody::SetMass(&b, b.mass * 3.0f); }},
        {"the motion type", [](RigidBody& b) { b.motionType = kMotionKinematic; }},
        {"the rotation set by hand", [](RigidBody& b) { b.rotation = Mat3Identity(); }},
        {"the inverse inertia set by hand", [](RigidBody& b) { b.worldInverseInertia(0, 0) = 5.0f; }},
        {"the centre-of-mass offset set by hand", [](RigidBody& b) { b.worldCentreOfMassOffset = {9, 9, 9}; }},
        {"the world inertia set by hand", [](RigidBody& b) { b.worldInertia(2, 1) = -1.0f; }},
        {"the inverse rotation set by hand", [](RigidBody& b) { b.inverseRotation(0, 2) = 0.5f; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Box box;
        RigidBody::UpdateMatrices(&box.body);  // kept from here on
        ASSERT_EQ(Derived(box.body), Fresh(box.body));
        c.change(box.body);
        RigidBody::UpdateMatrices(&box.body);
        EXPECT_EQ(Derived(box.body), Fresh(box.body));
        // A copy of the body refreshes to the same numbers as well.
        RigidBody copy = box.body;
        copy.rotation(1, 1) = 7.0f;
        RigidBody::UpdateMatrices(&copy);
        EXPECT_EQ(Derived(copy), Fresh(copy));
    }
}

TEST(BodyMatrices, AStepOfNoTimeLeavesAStillBodyAsItWas) {
    Box box;
    box.body.motionType = kMotionStatic;
    RigidBody::Integrate(&box.body, 0.0f);
    const std::string first = Derived(box.body);
    for (int i = 0; i < 3; ++i) RigidBody::Integrate(&box.body, 0.02f);
    EXPECT_EQ(Derived(box.body), first);
    // Moved by its owner: the refresh follows the new turn.
    QuatFromRotationVector({0.0f, 1.0f, 0.0f}, box.body.orientation);
    RigidBody::Integrate(&box.body, 0.02f);
    EXPECT_EQ(Derived(box.body), Fresh(box.body));
    EXPECT_NE(Derived(box.body), first);
}

}  // namespace
