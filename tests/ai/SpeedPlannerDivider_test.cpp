// The speed planner's central-divider rules on a straight track line with a divider: a car beside a
// divider that cuts it off from the racing line hugs the divider's edge and, where the divider ends,
// moves towards the line without passing it; a car that meets a divider within two seconds crosses
// over to the racing line's side when it has the time (lateral speed below 25 dm/s) and otherwise
// keeps to its own side. Every case is also checked in the mirror image (a car on the right half).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "../track/TrackTestUtil.h"
#include "AiTestUtil.h"
#include "ai/SpeedPlanner.h"

using namespace aitest;

namespace {

constexpr float kStep = 50.0f;   // track units (dm) between points: 5 m
constexpr float kSpeed = 21.0f;  // m/s: the 2 s window ends just past 8 points ahead
constexpr float kW = 10.0f;      // the divider's half-width, dm
constexpr float kNone = 777.0f;  // a lateral target the planner did not set

struct Case {
    const char* name;
    int car;                         // the car's track point
    float y;                         // its lateral position, dm (+ right)
    int from, to;                    // the points with a divider
    std::function<float(int)> line;  // the racing line's lateral position at a point
    float target;                    // kNone: no target set
    float rate;
    bool mirrored;                   // the case has a mirror image of its own (B2 close up)
};

// Time (s) from the car's point to point i at kSpeed.
float T(int car, int i) { return static_cast<float>(i - car) * kStep * 0.1f / kSpeed; }

class SpeedPlannerDivider : public tracktest::TrackFixture {
protected:
    void SetUp() override {
        TrackFixture::SetUp();
        ResetCars();
    }
    void TearDown() override {
        ResetCars();
        TrackFixture::TearDown();
    }
    void Check(const Case& k, float sign) {
        SCOPED_TRACE(std::string(k.name) + (sign < 0 ? " (mirror image)" : ""));
        auto pts = tracktest::StraightPoints(100, kStep);
        for (int i = 0; i < static_cast<int>(pts.size()); ++i) {
            pts[i].lineOffset = sign * k.line(i);
            pts[i].divider = (i >= k.from && i <= k.to) ? static_cast<int16_t>(kW * 10.0f) : int16_t{0};
        }
        FreeRaceTrack();  // a line of the same path is otherwise kept as it was
        ASSERT_TRUE(LoadLine(pts, false));
        PlaceCar(0, k.car, sign * k.y, kSpeed);
        AutoStruct& c = gCars[0];
        c.body.carFlags |= kAiDrivenFlag;
        // On a slippery road the planner looks far enough ahead (its walk ends where braking would
        // stop the car) to see the whole two seconds.
        c.body.grip = 0.3f;
        c.LateralTarget = kNone;
        AiSteerMode(c) = 0;
        c.LateralRate = 4.0f;
        PlanRaceLineSpeed(&c, 0);
        if (k.target == kNone) {
            EXPECT_EQ(c.LateralTarget, kNone);
            EXPECT_EQ(AiSteerMode(c), 0);
            return;
        }
        EXPECT_NEAR(c.LateralTarget, sign * k.target, 0.01f);
        EXPECT_EQ(AiSteerMode(c), 1);
        EXPECT_EQ(c.LateralRate, k.rate);
    }
};

TEST_F(SpeedPlannerDivider, TheRulesForEveryCase) {
    auto constant = [](float v) { return [v](int) { return v; }; };
    // The line at the car's point (before point 12) and on the divider from point 12 on.
    auto beforeAndOn = [](float before, float on) { return [=](int i) { return i < 12 ? before : on; }; };
    const Case cases[] = {
        // A: beside a divider whose far side the line takes: towards the edge, never past it; the
        // last point within 2 s (8 points ahead) sets the target.
        {"A: cut off, hugging the edge", 12, -30, 10, 40, constant(20), std::min(-30 + 20 / (2 * T(12, 20)), -kW), 2, false},
        {"A: cut off, near the edge", 12, -12, 10, 40, constant(20), std::min(-12 + 2 / (2 * T(12, 20)), -kW), 2, false},
        {"A: the divider ends: towards the line", 12, -30, 10, 15, constant(20), -30 + 20 / (2 * T(12, 16)), 2, false},
        {"A: the divider ends close ahead: up to the line, not past it", 12, -30, 10, 13, constant(-9.5f), -9.5f, 2, false},
        {"A: the line on the car's side: nothing", 12, -30, 10, 40, constant(-20), kNone, 0, false},
        // B1: the line passes the divider on the far side from its start.
        {"B1: too far to cross: stays where it is", 5, -30, 12, 40, constant(20), -30, 2, false},
        {"B1: too close to cross: clear of the near edge", 9, -9, 12, 40, constant(20), -kW - 2, 2, false},
        {"B1: time to cross", 5, -5, 12, 40, constant(20), -5 + 0.5f * (kW + 5 + 2) / T(5, 12), 2, false},
        {"B1: close: straight beyond the far edge", 8, -5, 12, 40, constant(20), kW + 2, 1, false},
        {"B1: the line still on the car's side at the car: nothing", 5, -5, 12, 40, beforeAndOn(-5, 20), kNone, 0, false},
        // B2: the line ends on the car's side.
        {"B2: towards the line", 5, -30, 12, 30, constant(-5), -5 - (-5 + kW) / T(5, 12), 2, false},
        {"B2: towards the line, doubled", 5, -2, 12, 30, constant(-5), -5 - 2 * (-5 + kW) / T(5, 12), 2, false},
        {"B2: close, left half: beyond the near edge", 8, -15, 12, 30, constant(-5), -kW - 2, 2, true},
        {"B2: the line left of the divider: beside it later", 5, -30, 12, 30, beforeAndOn(-20, -20), kNone, 0, false},
        // B3: the line crosses the divider's width and ends on the far side.
        {"B3: early: towards the line's crossing", 5, -30, 12, 40, [](int i) { return i < 12 ? -20.0f : i < 14 ? -5.0f : 15.0f; },
         -20 + 0.5f * (kW + 5 + 2) / T(5, 12), 2, false},
        {"B3: nearer: over at its own pace", 7, -30, 12, 40, [](int i) { return i < 12 ? -20.0f : i < 14 ? -5.0f : 15.0f; },
         -30 + 0.5f * (kW + 30 + 2) / T(7, 12), 1, false},
        {"B3: close: beyond the far edge", 8, -30, 12, 40, [](int i) { return i < 12 ? -20.0f : i < 14 ? -5.0f : 15.0f; },
         kW + 2, 1, false},
        {"B3: too close to cross", 10, -30, 12, 40, [](int i) { return i < 12 ? -20.0f : i < 14 ? -5.0f : 15.0f; }, -30, 2,
         false},
        // No divider within 2 s: nothing.
        {"far ahead", 2, -30, 30, 40, constant(20), kNone, 0, false},
    };
    for (const Case& k : cases) {
        Check(k, 1.0f);
        if (!k.mirrored) Check(k, -1.0f);
    }
    // B2 close up on the right half: beyond the edge while the car is within the divider's width,
    // else where it is (the one place the mirror image differs).
    const Case right[] = {
        {"B2: close, right half within the width", 8, 5, 12, 30, constant(5), kW + 2, 2, true},
        {"B2: close, right half beyond it", 8, 15, 12, 30, constant(5), 15, 2, true},
    };
    for (const Case& k : right) Check(k, 1.0f);
}

TEST_F(SpeedPlannerDivider, TheTrackPositionCarriesTheDividerBetweenItsPoints) {
    auto pts = tracktest::StraightPoints(40, kStep);
    for (int i = 10; i <= 20; ++i) pts[i].divider = static_cast<int16_t>(i == 15 ? 200 : 100);
    pts[25].divider = -50;  // refused: no divider
    FreeRaceTrack();
    ASSERT_TRUE(LoadLine(pts, false));
    struct Probe {
        int point;
        float fraction;
        int16_t divider;
    };
    const Probe probes[] = {{9, 0.5f, 0}, {10, 0.5f, 100}, {14, 0.5f, 150}, {20, 0.5f, 0}, {24, 0.5f, 0}, {25, 0.0f, 0}};
    for (const Probe& p : probes) {
        const Vec3 at = gRaceTrack.points[p.point].position + PointForward(gRaceTrack.points[p.point]) * (kStep * p.fraction);
        TrackPosition tp{};
        tp.pointIndex = p.point;
        FindTrackPosition(tp, at.x, at.y, at.z);
        EXPECT_EQ(tp.divider, p.divider) << p.point;
    }
    EXPECT_EQ(gRaceTrack.points[25].divider, 0);
}

}  // namespace
