// What the solver's set-up and the integration work out in their short forms must be what the long
// forms give, to the bit: the race and its replays repeat themselves only while every number does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "physics/CollShapes.h"
#include "physics/PhysicsWorld.h"
#include "physics/RigidBody.h"
#include "BoxCarBody.h"

namespace {

// The velocity change at a point of unit impulses along the three axes, column by column, as the
// plain product: e m + r x (I^T (e x r)).
Mat3 FullPointMassMatrix(const RigidBody& b, Vec3 p) {
    Mat3 k{{0, 0, 0, 0, 0, 0, 0, 0, 0}};
    if (b.inverseMass == 0.0f) return k;
    const Vec3 r = p - b.worldCentreOfMassOffset;
    for (int j = 0; j < 3; ++j) {
        const Vec3 e{j == 0 ? 1.0f : 0.0f, j == 1 ? 1.0f : 0.0f, j == 2 ? 1.0f : 0.0f};
        const Vec3 col = e * b.inverseMass + Cross(r, RowMap(b.worldInverseInertia, Cross(e, r)));
        k(0, j) = col.x;
        k(1, j) = col.y;
        k(2, j) = col.z;
    }
    return k;
}

std::string Bits(const Mat3& m) {
    std::string s;
    for (float f : m.m) {
        uint32_t u;
        std::memcpy(&u, &f, sizeof u);
        s += std::to_string(u) + " ";
    }
    return s;
}

RigidBody BodyWith(float inverseMass, const Mat3& inverseInertia, Vec3 comOffset) {
    RigidBody b;
    RigidBody::Reset(&b);
    b.inverseMass = inverseMass;
    b.worldInverseInertia = inverseInertia;
    b.worldCentreOfMassOffset = comOffset;
    return b;
}

TEST(PointMassMatrix, EveryEntryIsThatOfTheFullProductToTheBit) {
    // A turned body (no zero in its inertia), a body lying along the axes (zeros off the diagonal, where
    // a product of zero could come out with either sign), levers with zero and negative parts.
    const Mat3 turned{{0.011f, -0.0023f, 0.0007f, -0.0023f, 0.0042f, 0.0015f, 0.0007f, 0.0015f, 0.0091f}};
    const Mat3 alongAxes{{0.02f, 0, 0, 0, 0.05f, 0, 0, 0, 0.01f}};
    const Mat3 negativeZeros{{0.02f, -0.0f, 0, -0.0f, 0.05f, -0.0f, 0, -0.0f, 0.01f}};
    struct Case {
        const char* name;
        Mat3 inertia;
        float inverseMass;
        Vec3 offset;
        Vec3 point;
    } cases[] = {
        {"turned", turned, 1.0f / 1250.0f, {0.1f, -0.2f, 0.05f}, {1.3f, -0.4f, 2.2f}},
        {"turned, point at the centre", turned, 1.0f / 1250.0f, {0.1f, -0.2f, 0.05f}, {0.1f, -0.2f, 0.05f}},
        {"along the axes", alongAxes, 0.01f, {0, 0, 0}, {0.8f, -0.3f, 1.9f}},
        {"along the axes, lever on one axis", alongAxes, 0.01f, {0, 0, 0}, {0.0f, -0.45f, 0.0f}},
        {"along the axes, lever negative on one axis", alongAxes, 0.01f, {0, 0, 0}, {-0.0f, 0.0f, -2.0f}},
        {"along the axes, lever in one plane", alongAxes, 0.01f, {0, 0, 0}, {-1.2f, 0.0f, 0.7f}},
        {"negative zeros in the inertia", negativeZeros, 0.5f, {0, 0, 0}, {-0.3f, 0.0f, 0.4f}},
        {"no lever", alongAxes, 0.01f, {0, 0, 0}, {0, 0, 0}},
        {"static", turned, 0.0f, {0, 0, 0}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        const RigidBody b = BodyWith(c.inverseMass, c.inertia, c.offset);
        EXPECT_EQ(Bits(PointMassMatrix(&b, c.point)), Bits(FullPointMassMatrix(b, c.point))) << c.name;
    }
    // Many bodies and points, a part of them with exact zeros in the inertia and the lever.
    std::mt19937 random(38);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    std::uniform_int_distribution<int> zero(0, 3);
    auto part = [&]() {
        const int z = zero(random);
        return z == 0 ? 0.0f : (z == 1 ? -0.0f : u(random));
    };
    for (int i = 0; i < 20000; ++i) {
        Mat3 inertia;
        for (float& f : inertia.m) f = part() * 0.01f;
        const RigidBody b = BodyWith(std::fabs(u(random)) * 0.01f + 1e-4f, inertia, {part(), part(), part()});
        const Vec3 p{part(), part(), part()};
        ASSERT_EQ(Bits(PointMassMatrix(&b, p)), Bits(FullPointMassMatrix(b, p))) << "case " << i;
    }
    EXPECT_EQ(Bits(PointMassMatrix(nullptr, {1, 2, 3})), Bits(Mat3{{0, 0, 0, 0, 0, 0, 0, 0, 0}}));
}

// The integration turns a body by the quaternion of its rotation vector: the half angle's sine and
// cosine, each worked out in double and rounded to float.
TEST(QuatFromRotationVector, HalfAngleSineAndCosineAreThoseOfTheSeparateFunctionsToTheBit) {
    auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    int checked = 0;
    // Every 97th float from 1e-7 to 64 as the length of the rotation vector, along an axis and slanted.
    uint32_t from, to;
    const float lo = 1e-7f, hi = 64.0f;
    std::memcpy(&from, &lo, sizeof from);
    std::memcpy(&to, &hi, sizeof to);
    for (uint32_t bits = from; bits < to; bits += 97) {
        float len;
        std::memcpy(&len, &bits, sizeof len);
        for (const Vec3 axis : {Vec3{1, 0, 0}, Vec3{0.48f, -0.6f, 0.64f}}) {
            const Vec3 v = axis * len;
            const float l = Length(v);
            if (!(l > 1e-8f)) continue;
            const float h = 0.5f * l;
            const float k = static_cast<float>(std::sin(static_cast<double>(h))) / l;
            const float w = static_cast<float>(std::cos(static_cast<double>(h)));
            Quat q;
            QuatFromRotationVector(v, q);
            ASSERT_TRUE(same(q.x, v.x * k) && same(q.y, v.y * k) && same(q.z, v.z * k) && same(q.w, w))
                << "length " << len;
            ++checked;
        }
    }
    EXPECT_GT(checked, 1000000);
    Quat still;
    QuatFromRotationVector({0, 0, 0}, still);
    EXPECT_TRUE(still.x == 0.0f && still.y == 0.0f && still.z == 0.0f && still.w == 1.0f);
}

// After the solve every wheel is refreshed with no time and then its body is integrated, which
// refreshes the wheels of an enabled dynamic body once more: for those the first refresh keeps only its
// spin and suspension part. Body and wheels must come out as with the full first refresh.
struct WheeledBody : testsupport::BoxCarBody {
    std::vector<BodyWheel> wheels;
    explicit WheeledBody(const std::function<void(RigidBody&, std::vector<BodyWheel>&)>& set) {
        body.linearVelocity = {4.0f, -0.5f, 11.0f};
        body.angularVelocity = {0.3f, 0.9f, -0.2f};
        wheels.resize(4);
        for (int i = 0; i < 4; ++i) {
            BodyWheel& w = wheels[static_cast<size_t>(i)];
            w = BodyWheel{};
            w.mount = {i % 2 ? 0.8f : -0.8f, -0.3f, i < 2 ? 1.4f : -1.3f};
            w.axle = {1.0f, 0.0f, 0.0f};
            w.suspensionDirection = {0.0f, 1.0f, 0.0f};
            QuatFromRotationVector({0.0f, 0.0f, i % 2 ? 0.1f : -0.1f}, w.baseOrientation);
            w.radius = 0.35f;
            w.minTravel = -0.3f;
            w.maxTravel = 0.1f;
            w.travel = -0.1f + 0.02f * static_cast<float>(i);
            w.groundContact = 1;
            w.spinSpeed = 7.0f + static_cast<float>(i);
            w.spinAngle = 0.4f;
        }
        body.wheels = wheels.data();
        body.wheelCount = 4;
        RigidBody::UpdateMatrices(&body);
        RigidBody::Integrate(&body, 1.0f / 60.0f);  // the wheels' kept turns as a race leaves them
        set(body, wheels);
    }
    std::string State() const {
        std::string s;
        auto add = [&s](const auto& v) { s.append(reinterpret_cast<const char*>(&v), sizeof v); };
        add(body.position);
        add(body.orientation);
        add(body.rotation);
        add(body.linearVelocity);
        add(body.angularVelocity);
        add(body.wheelsOnGround);
        for (const BodyWheel& w : wheels) {
            add(w.spinAngle);
            add(w.travel);
            add(w.unclampedTravel);
            add(w.suspensionForce);
            add(w.axisSpeed);
            add(w.worldPosition);
            add(w.worldOrientation);
            add(w.worldMatrix);
        }
        return s;
    }
};

TEST(WheelRefreshOfNoTime, ItsSpinAndSuspensionPartBeforeTheIntegrationLeavesWhatTheFullRefreshLeaves) {
    using Set = std::function<void(RigidBody&, std::vector<BodyWheel>&)>;
    const float dt = 1.0f / 60.0f;
    const struct {
        const char* what;
        Set set;
    } cases[] = {
        {"rolling on the ground", [](RigidBody&, std::vector<BodyWheel>&) {}},
        {"travel beyond the stop and below it",
         [](RigidBody&, std::vector<BodyWheel>& w) {
             w[0].travel = 0.4f;
             w[1].travel = -0.7f;
         }},
        {"off the ground", [](RigidBody&, std::vector<BodyWheel>& w) { w[2].groundContact = w[3].groundContact = 0; }},
        {"spin angles beyond a turn",
         [](RigidBody&, std::vector<BodyWheel>& w) {
             w[0].spinAngle = 7.5f;
             w[1].spinAngle = -13.0f;
         }},
        {"still wheels with zero angles of both signs",
         [](RigidBody&, std::vector<BodyWheel>& w) {
             for (BodyWheel& x : w) x.spinSpeed = 0.0f;
             w[0].spinAngle = -0.0f;
             w[1].spinAngle = 0.0f;
             w[2].spinSpeed = -0.0f;
             w[2].spinAngle = -0.0f;
             w[3].spinSpeed = -0.0f;
             w[3].spinAngle = 0.0f;
         }},
        {"a still body", [](RigidBody& b, std::vector<BodyWheel>&) { b.linearVelocity = b.angularVelocity = {0, 0, 0}; }},
        {"asleep with travel beyond the stop",
         [](RigidBody& b, std::vector<BodyWheel>& w) {
             b.sleepState = kAsleep;
             w[0].travel = 0.4f;
             w[1].groundContact = 0;
         }},
        {"resting", [](RigidBody& b, std::vector<BodyWheel>&) { b.sleepState = kResting; }},
    };
    for (const auto& c : cases) {
        WheeledBody full(c.set), settled(c.set);
        ASSERT_EQ(full.State(), settled.State()) << c.what;
        for (int step = 0; step < 3; ++step) {
            for (BodyWheel& w : full.wheels) RigidBody::UpdateWheel(&w, &full.body, 0.0f);
            RigidBody::Integrate(&full.body, dt);
            for (BodyWheel& w : settled.wheels) RigidBody::SettleWheel(&w, &settled.body, 0.0f);
            RigidBody::Integrate(&settled.body, dt);
            EXPECT_EQ(full.State(), settled.State()) << c.what << ", step " << step;
        }
    }
}

}  // namespace
