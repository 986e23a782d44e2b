// The speed planner on small track lines: stop points, the end of an open line, closed lines, corners,
// minimum-speed points and the park distance of finished cars.
#include <gtest/gtest.h>

#include "../track/TrackTestUtil.h"
#include "AiTestUtil.h"
#include "ai/AiCarControl.h"
#include "ai/SpeedPlanner.h"

using namespace aitest;

namespace {

constexpr float kStep = 50.0f;  // track units between points

class SpeedPlanner : public tracktest::TrackFixture {
protected:
    void SetUp() override {
        TrackFixture::SetUp();
        ResetCars();
    }
    void TearDown() override {
        ResetCars();
        TrackFixture::TearDown();
    }
    // A straight open line of `count` points with the given bytes at point `at`.
    void LoadStraight(int count, int at = -1, uint8_t maxByte = 0, uint8_t minByte = 0) {
        auto pts = tracktest::StraightPoints(count, kStep);
        if (at >= 0) {
            pts[at].maxSpeed = maxByte;
            pts[at].minSpeed = minByte;
        }
        ASSERT_TRUE(LoadLine(pts, false));
    }
    // A closed circle; every point carries the circle's radius (left turn, negative).
    void LoadCircle(int n, float radius) {
        auto pts = tracktest::CirclePoints(n, radius);
        for (auto& p : pts) p.radius = -radius * kAiTrackToEngine;
        ASSERT_TRUE(LoadLine(pts, true));
    }
    AutoStruct& AiCar(int point, float speed) {
        PlaceCar(0, point, 0.0f, speed);
        gCars[0].body.carFlags |= kAiDrivenFlag;
        return gCars[0];
    }
};

TEST_F(SpeedPlanner, StopPointAtTheNextPointHoldsAStandingCar) {
    LoadStraight(40);
    gRaceTrack.points[6].scriptMark = 1;
    AutoStruct& c = AiCar(5, 0.0f);
    PlanRaceLineSpeed(&c, 0);
    EXPECT_EQ(c.PlanTargetSpeed, 0.0f);
    EXPECT_EQ(c.BrakeNeed, 1.0f);
}

TEST_F(SpeedPlanner, BrakingForAStopPointGrowsAsTheCarClosesIn) {
    LoadStraight(60);
    gRaceTrack.points[40].scriptMark = 1;
    // Braking at full grip from 25 m/s needs about 27 m; the planner asks for nothing far away
    // and for the whole brake once the remaining distance is the stopping distance.
    float previous = -1.0f;
    for (int point : {2, 30, 33, 35, 36}) {
        AutoStruct& c = AiCar(point, 25.0f);
        PlanRaceLineSpeed(&c, 0);
        EXPECT_GE(c.BrakeNeed, previous) << point;
        previous = c.BrakeNeed;
        if (point == 2) EXPECT_EQ(c.BrakeNeed, 0.0f);
    }
    EXPECT_GE(previous, 1.0f);
    EXPECT_EQ(gCars[0].PlanTargetSpeed, 0.0f);
}

TEST_F(SpeedPlanner, OpenLineEndStopsTheAiButNotThePlayersHint) {
    LoadStraight(20);
    AutoStruct& c = AiCar(17, 15.0f);
    PlanRaceLineSpeed(&c, 0);
    EXPECT_GT(c.BrakeNeed, 0.0f);
    EXPECT_EQ(c.PlanTargetSpeed, 0.0f);

    c.body.carFlags &= ~kAiDrivenFlag;
    c.body.linearVelocity = PointForward(gRaceTrack.points[17]) * 3.0f;
    PlanRaceLineSpeed(&c, 1);
    EXPECT_EQ(c.BrakeNeed, 0.0f) << "the hint allows 4 m/s at the end";
}

TEST_F(SpeedPlanner, CornerSpeedFollowsGripAndRadius) {
    // In a corner of radius 40 m the target is sqrt(r a) with a = grip g usage 0.98, whatever the
    // car's speed: a car already too fast in it is held by the pedals' grip share, not braked.
    LoadCircle(64, 400.0f);
    for (float usage : {1.0f, 0.6f})
        for (float speed : {10.0f, 20.0f, 23.0f}) {
            AutoStruct& c = AiCar(10, speed);
            c.GripUsage = usage;
            PlanRaceLineSpeed(&c, 0);
            EXPECT_NEAR(c.PlanTargetSpeed, std::sqrt(40.0f * gPhysicsGravity * usage * 0.98f), 0.05f) << usage << " " << speed;
            EXPECT_NEAR(c.CornerRadius, -40.0f, 0.01f);
        }
}

TEST_F(SpeedPlanner, BrakesBeforeACornerOnlyWithinItsBrakingDistance) {
    LoadStraight(100);
    for (int i = 30; i < 36; ++i) gRaceTrack.points[i].radius = -30.0f;
    const float vmax = std::sqrt(30.0f * gPhysicsGravity * 0.98f);
    struct Case {
        int point;
        bool brakes;
    } cases[] = {{10, false}, {20, false}, {26, true}, {28, true}};
    for (const Case& k : cases) {
        AutoStruct& c = AiCar(k.point, 30.0f);
        PlanRaceLineSpeed(&c, 0);
        EXPECT_EQ(c.BrakeNeed > 0.0f, k.brakes) << k.point;
        EXPECT_EQ(c.BoostAllowed == 0, k.brakes) << k.point;
        if (k.brakes) {
            EXPECT_NEAR(c.PlanTargetSpeed, vmax, 0.01f);
            EXPECT_GT(c.Overspeed, 0.0f);
        }
    }
}

TEST_F(SpeedPlanner, ClosedLineWrapsAcrossTheStart) {
    // A stop point just past the start line of a circle is seen from the end of the lap.
    LoadCircle(256, 2000.0f);
    gRaceTrack.points[3].scriptMark = 1;
    AutoStruct& c = AiCar(252, 30.0f);
    PlanRaceLineSpeed(&c, 0);
    EXPECT_GT(c.BrakeNeed, 0.0f);
    EXPECT_EQ(c.PlanTargetSpeed, 0.0f);
    EXPECT_GT(c.PlannedPoints, 6);
    EXPECT_LT(c.PlannedDistance, 60.0f);

    AutoStruct& far = AiCar(200, 30.0f);
    PlanRaceLineSpeed(&far, 0);
    EXPECT_EQ(far.BrakeNeed, 0.0f);
}

TEST_F(SpeedPlanner, MinimumSpeedAheadRaisesTheTargetAndForcesABoost) {
    // The walk reaches as far as the car brakes from its speed (about 17 m at 20 m/s); a 30 m/s
    // point within (30 - v) + 10 m of it forces the boost.
    struct Case {
        int carPoint;
        float speed;
        bool seen, raised, forced;
    } cases[] = {
        {14, 20.0f, true, true, true},     // 10 m away
        {4, 20.0f, false, false, false},   // 60 m away: beyond the walk
        {14, 31.0f, true, false, false},   // already faster
    };
    for (const Case& k : cases) {
        LoadStraight(40, 16, 0, 30);
        AutoStruct& c = AiCar(k.carPoint, k.speed);
        c.LiftTimer = 3.0f;
        PlanRaceLineSpeed(&c, 0);
        EXPECT_EQ(c.BoostForced != 0, k.forced) << k.carPoint << " " << k.speed;
        if (k.raised) EXPECT_GE(c.PlanTargetSpeed, 30.0f);
        EXPECT_EQ(c.LiftTimer == 0.0f, k.seen) << k.carPoint;
        FreeRaceTrack();
    }
}

TEST_F(SpeedPlanner, SpeedLimitByteCapsTheTarget) {
    LoadStraight(40, 12, 10, 0);
    AutoStruct& c = AiCar(10, 20.0f);
    PlanRaceLineSpeed(&c, 0);
    EXPECT_GT(c.BrakeNeed, 0.0f);
    EXPECT_EQ(c.PlanTargetSpeed, 10.0f);
}

TEST_F(SpeedPlanner, FinishedCarPlansToStopAtItsParkDistance) {
    LoadCircle(256, 2000.0f);
    AutoStruct& c = AiCar(3, 20.0f);
    c.ParkDistance = gRaceTrack.points[6].lineDistance;
    PlanRaceLineSpeed(&c, 0);
    EXPECT_GT(c.BrakeNeed, 0.0f);
    c.ParkDistance = -1.0f;
    PlanRaceLineSpeed(&c, 0);
    EXPECT_EQ(c.BrakeNeed, 0.0f);
}

TEST_F(SpeedPlanner, ZeroGravityGivesFiniteResults) {
    // A script may switch gravity off; nothing the planner or the pedals write may become NaN.
    LoadStraight(40);
    gRaceTrack.points[20].scriptMark = 1;
    AutoStruct& c = AiCar(10, 20.0f);
    const float saved = gPhysicsGravity;
    gPhysicsGravity = 0.0f;
    PlanRaceLineSpeed(&c, 0);
    ComputeAiPedals(&c);
    gPhysicsGravity = saved;
    for (float v : {c.PlanTargetSpeed, c.BrakeNeed, c.Overspeed, c.PlannedDistance, c.body.throttle, c.body.brake})
        EXPECT_TRUE(std::isfinite(v));
}

TEST_F(SpeedPlanner, NothingWithoutATrackLine) {
    FreeRaceTrack();
    AutoStruct& c = gCars[0];
    c.PlanTargetSpeed = 7.0f;
    EXPECT_EQ(PlanRaceLineSpeed(&c, 0), 1.0f);
    EXPECT_EQ(c.PlanTargetSpeed, 7.0f);
}

}  // namespace
