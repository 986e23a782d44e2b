// Scripted object motion: a named object moved and turned by script calls, stepped the way the
// simulation step does it, against its speed and acceleration limits, its target, its keyframes and
// what the replay shows of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ScriptTestSupport.h"
#include "core/GameLoop.h"
#include "core/ReplayState.h"
#include "physics/RigidBody.h"
#include "world/scenario/NamedObject.h"
#include "script/ScriptedMotion.h"
#include "world/scenario/QuadFile.h"

using namespace scripttest;

namespace {

constexpr float kStep = 0.02f;

// One placed object of a solid type, named "Door", set up as the scenario loader and the full load do.
class ScriptedMotion : public ::testing::Test {
protected:
    void SetUp() override {
        FreshLevelScript();
        savedGameTime = gGameTime;
        savedFrameTime = gFrameTime;
        gGameTime = 100.0f;
        gFrameTime = kStep;
        types[0] = ObjectType{};
        types[0].model = -1;
        types[0].kickMode = kKickSolid;
        types[1] = types[0];
        types[1].kickMode = 1;  // kickable
        gObjectTypes = types;
        gNumObjectTypes = 2;
        placement = ObjectPlacement{};
        placement.type = 0;
        placement.position = {50, 0, -20};
        placement.rotation[3] = 1.0f;
        placement.scale = 1.0f;
        placement.body = 0;
        gObjectPlacements = &placement;
        gNumObjectPlacements = 1;
        const char name[] = "Door";
        gObjectBodyBlob = new uint8_t[sizeof name];
        std::memcpy(gObjectBodyBlob, name, sizeof name);
        gObjectBodyBlobSize = gObjectBodyBlobCapacity = sizeof name;
        gNamedObjects = new NamedObj[1]();
        gObjectBodies = new RigidBody[1];
        gObjectBodyCapacity = 1;
        gNumNamedObjects = 1;
        NamedObj& o = gNamedObjects[0];
        o.placement = 0;
        o.dataOffset = 0;
        o.typeIndex = 0;
        o.scale = 1.0f;
        RigidBody::Reset(&gObjectBodies[0]);
        L = gLevelScript.L;
        ASSERT_NE(L, nullptr);
        NamedObj::Init(0);
    }
    void TearDown() override {
        FreeObjectBodies();
        gObjectPlacements = nullptr;
        gNumObjectPlacements = 0;
        gObjectTypes = nullptr;
        gNumObjectTypes = 0;
        gGameTime = savedGameTime;
        gFrameTime = savedFrameTime;
        gLevelScript.Clear(false);
    }

    NamedObj& Door() { return gNamedObjects[0]; }
    // A script call as the race makes it: from a timer or an event after the step's motion, the game
    // clock moving on at the end of that step.
    void Request(const std::string& code) {
        ASSERT_TRUE(RunLua(L, code));
        gGameTime += kStep;
    }
    // One simulation step's share: the motion, then the write-back, then the clock.
    void Step(float dt = kStep) {
        UpdateScriptedMotion(dt);
        ApplyScriptedMotion();
        gGameTime += dt;
    }
    Quat Orientation() const {
        return {placement.rotation[0], placement.rotation[1], placement.rotation[2], placement.rotation[3]};
    }

    ObjectType types[2];
    ObjectPlacement placement;
    lua_State* L = nullptr;
    float savedGameTime = 0.0f, savedFrameTime = 0.0f;
};

// The angle (radians) between two orientations.
float AngleBetween(const Quat& a, const Quat& b) {
    const float c = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    return 2.0f * std::acos(std::min(c, 1.0f));
}

TEST_F(ScriptedMotion, TheScriptSeesTheObjectByItsNameAndKeepsItsTable) {
    EXPECT_EQ(Text(L, "Door:Type()"), "NamedObj");
    // A table that the name held before becomes the object's own table.
    ASSERT_TRUE(RunLua(L, "Door = { Colour = 'red' }"));
    NamedObj::Init(0);
    EXPECT_EQ(Text(L, "Door.Colour"), "red");
    EXPECT_EQ(Text(L, "Door:Type()"), "NamedObj");

    // Without a level-script state nothing is made and nothing breaks.
    gLevelScript.Clear(false);
    NamedObj::Init(0);
    EXPECT_EQ(gObjectBodies[0].registryIndex, -1);
}

TEST_F(ScriptedMotion, AMoveFromRestKeepsItsLimitsAndEndsExactlyAtItsTarget) {
    // 10 engine units east at 2 units/s and 1 unit/s^2: in file units 100 at 20/s and 10/s^2, so the
    // move accelerates for 2 s, cruises for 3 s and brakes for 2 s: 7 s in all.
    Request("Door:MoveToPos(10, 0, 0, 2, 1)");
    ASSERT_EQ(Door().moveKeys.size(), 1u);
    EXPECT_FLOAT_EQ(Door().t3, 7.0f);
    const Vec3 target{150, 0, -20};
    Vec3 last = placement.position;
    float lastSpeed = 0.0f, maxSpeed = 0.0f, maxAccel = 0.0f, time = 0.0f;
    while (Door().positionState == kMotionRunning && time < 20.0f) {
        Step();
        time += kStep;
        const float speed = Length(placement.position - last) / kStep;
        maxSpeed = std::max(maxSpeed, speed);
        maxAccel = std::max(maxAccel, std::fabs(speed - lastSpeed) / kStep);
        // The body moves with the object and carries its velocity into the contacts.
        EXPECT_NEAR(gObjectBodies[0].linearVelocity.x, (placement.position.x - last.x) * 0.1f / kStep, 1e-3f);
        last = placement.position;
        lastSpeed = speed;
    }
    EXPECT_NEAR(time, 7.0f, kStep + 1e-4f);
    EXPECT_LE(maxSpeed, 20.0f + 0.01f);
    EXPECT_GT(maxSpeed, 19.9f) << "it cruised at its top speed";
    EXPECT_LE(maxAccel, 10.0f + 0.5f);
    EXPECT_EQ(Door().positionState, kMotionDone);
    EXPECT_EQ(placement.position.x, target.x);
    EXPECT_EQ(placement.position.z, target.z);
    EXPECT_NEAR(gObjectBodies[0].position.x, 15.0f, 1e-4f) << "the body is in engine units";
    // The stop keyframe holds the moment the move ended.
    ASSERT_EQ(Door().moveKeys.size(), 2u);
    EXPECT_NEAR(Door().moveKeys[1].time - Door().moveKeys[0].time, 7.0f, 5e-3f);  // the float game clock
    EXPECT_EQ(Door().moveKeys[1].maxAcceleration, 0.0f);
    Step();
    EXPECT_EQ(gObjectBodies[0].linearVelocity.x, 0.0f) << "at rest after the move";
}

TEST_F(ScriptedMotion, TheStartVelocityShapesThePlan) {
    struct Case {
        const char* what;
        Vec3 velocity;    // file units per second at the request
        float speedLimit;  // engine units per second, as the script gives it
        float expectSpeed, expectAccel, expectT3;
    };
    // Moves of 100 file units east with an acceleration limit of 10/s^2.
    const Case cases[] = {
        {"faster than the limit: the limit rises to it", {30, 0, 0}, 2.0f, 30.0f, 10.0f, -1.0f},
        {"too fast to brake in time: the braking rises to u^2 / 2D", {60, 0, 0}, 2.0f, 60.0f, 18.0f, -1.0f},
        // 4 s from -20 to +20 (back where it started), 80 units at 20/s, 2 s of braking.
        {"backwards: it stops first", {-20, 0, 0}, 2.0f, 20.0f, 10.0f, 10.0f},
        // No room to cruise: 2 s to stop, then 2 x sqrt((100 + 20) / 10) s to the target.
        {"backwards without a cruise", {-20, 0, 0}, 6.0f, 60.0f, 10.0f, 2.0f + 2.0f * std::sqrt(12.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NamedObj::Init(0);
        Door().velocity = c.velocity;
        ASSERT_TRUE(RequestScriptedMove(Door(), Vec3{10, 0, 0}, c.speedLimit, 1.0f));
        EXPECT_NEAR(Door().maxSpeed, c.expectSpeed, 1e-3f);
        EXPECT_NEAR(Door().maxAcceleration, c.expectAccel, 1e-3f);
        if (c.expectT3 > 0.0f) EXPECT_NEAR(Door().t3, c.expectT3, 1e-3f);
        const float t3 = Door().t3;
        for (float t = 0.0f; t < t3 + 2 * kStep; t += kStep) Step();
        EXPECT_EQ(Door().positionState, kMotionDone);
        EXPECT_NEAR(placement.position.x, 150.0f, 1e-3f);
        placement.position = {50, 0, -20};  // back to the base pose for the next case
        Door().moveKeys.clear();
    }

    // A start velocity across the path bends the route, and the object still arrives at t3.
    NamedObj::Init(0);
    Door().velocity = {0, 0, 15};
    ASSERT_TRUE(RequestScriptedMove(Door(), Vec3{10, 0, 0}, 2.0f, 1.0f));
    float maxSideways = 0.0f;
    const float t3 = Door().t3;
    for (float t = 0.0f; t < t3 + 2 * kStep; t += kStep) {
        Step();
        maxSideways = std::max(maxSideways, placement.position.z + 20.0f);
    }
    EXPECT_GT(maxSideways, 5.0f) << "the route bends with the sideways start";
    EXPECT_NEAR(placement.position.x, 150.0f, 1e-3f);
    EXPECT_NEAR(placement.position.z, -20.0f, 1e-3f);
}

TEST_F(ScriptedMotion, ScriptMisuseIsRefusedAndZeroLimitsDoNothing) {
    EXPECT_NE(ErrorOf(L, "Door:MoveToPos(1, 2, 'x', 4, 5)").find("Required Parameters are: x, y, z, maxspeed, maxaccel"),
              std::string::npos);
    EXPECT_NE(ErrorOf(L, "Door:MoveToOrient(1, 2)").find("Required Parameters are: xa, ya, za, maxangspeed, maxangaccel"),
              std::string::npos);
    EXPECT_NE(ErrorOf(L, "Door:Rotate()").find("Required Parameters are: x, y, z, maxangspeed, maxangaccel"),
              std::string::npos);
    EXPECT_EQ(ErrorOf(L, "Door:MoveToPos('1', 0, 0, '2', 1)"), "") << "numeric strings are numbers";
    Door().moveKeys.clear();
    NamedObj::Init(0);

    // A zero speed or acceleration: no motion, no keyframe, no error.
    EXPECT_EQ(ErrorOf(L, "Door:MoveToPos(10, 0, 0, 0, 1)"), "");
    EXPECT_EQ(ErrorOf(L, "Door:MoveToOrient(0, 90, 0, 45, -1)"), "");
    EXPECT_TRUE(Door().moveKeys.empty());
    EXPECT_TRUE(Door().turnKeys.empty());
    EXPECT_EQ(Door().positionState, kMotionNeverMoved);

    // A kickable object is not the script's to move; that is said before the arguments are looked at.
    Door().typeIndex = 1;
    EXPECT_NE(ErrorOf(L, "Door:MoveToPos()").find("Objects moved by Script must not be kickable!"), std::string::npos);
    Door().typeIndex = 0;
}

TEST_F(ScriptedMotion, TargetsAreRelativeToTheBasePose) {
    ASSERT_TRUE(RunLua(L, "Door:MoveToPos(5, 0, 0, 10, 10)"));
    for (int i = 0; i < 200 && Door().positionState == kMotionRunning; ++i) Step();
    EXPECT_NEAR(placement.position.x, 100.0f, 1e-3f);
    // Back to the base, not 50 further from where it stands.
    ASSERT_TRUE(RunLua(L, "Door:MoveToPos(0, 0, 0, 10, 10)"));
    for (int i = 0; i < 200 && Door().positionState == kMotionRunning; ++i) Step();
    EXPECT_NEAR(placement.position.x, 50.0f, 1e-3f);
    EXPECT_NEAR(placement.position.z, -20.0f, 1e-3f);
}

TEST_F(ScriptedMotion, TurnsKeepTheirAngularLimitsAndSpinsGoOn) {
    // A quarter turn about y at 45 deg/s and 90 deg/s^2: 0.5 s up, 1.5 s at speed, 0.5 s down.
    ASSERT_TRUE(RunLua(L, "Door:MoveToOrient(0, 90, 0, 45, 90)"));
    EXPECT_NEAR(Door().r3, 2.5f, 1e-4f);
    Quat last = Orientation();
    float maxRate = 0.0f, time = 0.0f;
    while (Door().orientationState == kMotionRunning && time < 10.0f) {
        Step();
        time += kStep;
        maxRate = std::max(maxRate, AngleBetween(last, Orientation()) / kStep);
        last = Orientation();
    }
    EXPECT_NEAR(time, 2.5f, kStep + 1e-4f);
    EXPECT_LE(maxRate, 45.0f * 0.017453292f * 1.01f);
    EXPECT_NEAR(AngleBetween(Orientation(), Quat{0, 0, 0, 1}), 1.5707963f, 1e-3f);
    EXPECT_NEAR(std::fabs(placement.rotation[1]), std::sqrt(0.5f), 1e-3f) << "about the y axis";

    // A spin runs on at its top rate; a spin about a zero axis turns nothing.
    ASSERT_TRUE(RunLua(L, "Door:Rotate(0, 1, 0, 90, 180)"));
    for (int i = 0; i < 100; ++i) Step();
    EXPECT_EQ(Door().orientationState, kMotionRunning);
    EXPECT_NEAR(Length(Door().angularVelocity), 90.0f * 0.017453292f, 1e-4f);
    const Quat before = Orientation();
    ASSERT_TRUE(RunLua(L, "Door:Rotate(0, 0, 0, 90, 180)"));
    for (int i = 0; i < 50; ++i) Step();
    EXPECT_LT(AngleBetween(before, Orientation()), 1e-4f);
}

TEST_F(ScriptedMotion, TheReplayShowsTheMotionAgainAtAnyTimeOfItsWindow) {
    const float start = gGameTime;
    Request("Door:MoveToPos(10, 0, 0, 2, 1) Door:MoveToOrient(0, 0, 30, 20, 20)");
    struct Sample {
        float time;
        Vec3 position;
        Quat orientation;
    };
    std::vector<Sample> live;
    for (int i = 0; i < 500; ++i) {
        Step();
        live.push_back({gGameTime, placement.position, Orientation()});
    }
    ASSERT_EQ(Door().positionState, kMotionDone);
    const Vec3 end = placement.position;
    const Quat endTurn = Orientation();
    // Before the request: the start pose; on the way: where the object was; after: the final pose.
    ReplayScriptedMotion(start - 1.0f);
    EXPECT_NEAR(placement.position.x, 50.0f, 1e-4f);
    EXPECT_LT(AngleBetween(Orientation(), Quat{0, 0, 0, 1}), 1e-4f);
    for (size_t i = 10; i < live.size(); i += 37) {
        SCOPED_TRACE(i);
        ReplayScriptedMotion(live[i].time);
        // Within what the float game clock's rounding over the steps adds up to.
        EXPECT_NEAR(placement.position.x, live[i].position.x, 0.02f);
        EXPECT_LT(AngleBetween(Orientation(), live[i].orientation), 2e-3f);
    }
    ReplayScriptedMotion(gGameTime + 5.0f);
    EXPECT_EQ(placement.position.x, end.x);
    EXPECT_LT(AngleBetween(Orientation(), endTurn), 1e-5f);

    // Keyframes older than the window go, but one at or before its start stays.
    for (int i = 0; i < static_cast<int>(40.0f / kStep); ++i) Step();
    ASSERT_EQ(Door().moveKeys.size(), 1u);
    EXPECT_EQ(Door().moveKeys[0].maxAcceleration, 0.0f) << "the stop keyframe holds the object at its target";
    ReplayScriptedMotion(gGameTime - 10.0f);
    EXPECT_EQ(placement.position.x, end.x);
}

TEST(QuaternionHelpers, RelativeRotationTakesTheShorterWay) {
    Quat a, b;
    QuatFromRotationVector(Vec3{0, 0.2f, 0}, a);
    QuatFromRotationVector(Vec3{0, 0.5f, 0}, b);
    const Quat r = QuatRelativeRotation(a, b);
    EXPECT_NEAR(QuatToRotationVector(r).y, 0.3f, 1e-5f);
    // The same rotation with the sign flipped: still the short 0.3 rad, not the long way round.
    const Quat negB{-b.x, -b.y, -b.z, -b.w};
    EXPECT_NEAR(Length(QuatToRotationVector(QuatRelativeRotation(a, negB))), 0.3f, 1e-4f);
    // Opposite quaternions of one rotation give the identity.
    const Quat negA{-a.x, -a.y, -a.z, -a.w};
    const Quat id = QuatRelativeRotation(a, negA);
    EXPECT_NEAR(id.w, 1.0f, 1e-6f);
}

}  // namespace
