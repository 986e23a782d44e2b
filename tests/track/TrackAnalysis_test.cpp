// Radii, corners, arrows and the speed profile derived from the track line's geometry.
#include <gtest/gtest.h>

#include "TrackTestUtil.h"
#include "cars/AutoStruct.h"
#include "cars/CarSetup.h"
#include "core/ViewState.h"
#include "world/TrackAnalysis.h"

using namespace tracktest;

namespace {

Mat3 FrameAlong(Vec3 dir) {
    Mat3 m;
    Mat3FromDirection(dir, m);
    return m;
}

TEST(CircleRadius, StraightsAndDuplicatesGiveZeroAndMirroredBendsOppositeSigns) {
    const Mat3 f = FrameAlong({0, 0, 1});
    EXPECT_EQ(CircleRadiusThroughPoints({0, 0, -10}, {0, 0, 0}, {0, 0, 10}, f), 0.0f);
    EXPECT_EQ(CircleRadiusThroughPoints({0, 0, 0}, {0, 0, 0}, {0, 0, 10}, f), 0.0f);
    EXPECT_EQ(CircleRadiusThroughPoints({0, 0, 0}, {0, 0, 0}, {0, 0, 0}, f), 0.0f);
    // Three points of a circle of radius 100 (file units): 10 engine units.
    const float a = 0.3f;
    const float left = CircleRadiusThroughPoints({100 * std::cos(a) - 100, 0, -100 * std::sin(a)}, {0, 0, 0},
                                                 {100 * std::cos(a) - 100, 0, 100 * std::sin(a)}, f);
    const float right = CircleRadiusThroughPoints({100 - 100 * std::cos(a), 0, -100 * std::sin(a)}, {0, 0, 0},
                                                  {100 - 100 * std::cos(a), 0, 100 * std::sin(a)}, f);
    EXPECT_NEAR(std::fabs(left), 10.0f, 0.05f);
    EXPECT_FLOAT_EQ(left, -right);
    // Height differences do not bend the line.
    EXPECT_EQ(CircleRadiusThroughPoints({0, -50, -10}, {0, 0, 0}, {0, 30, 10}, f), 0.0f);
}

class TrackAnalysis : public TrackFixture {};

TEST_F(TrackAnalysis, ACircleGetsItsRadiusAtEveryPointWithTheSignOfItsTurn) {
    ASSERT_TRUE(LoadLine(CirclePoints(60, 400.0f, true), true));
    std::vector<float> left;
    for (int i = 0; i < gRaceTrack.count; ++i) {
        EXPECT_NEAR(std::fabs(gRaceTrack.points[i].lineRadius), 40.0f, 0.5f) << i;
        left.push_back(gRaceTrack.points[i].lineRadius);
    }
    ASSERT_TRUE(LoadLine(CirclePoints(60, 400.0f, false), true, 2));
    for (int i = 0; i < gRaceTrack.count; ++i) EXPECT_NEAR(gRaceTrack.points[i].lineRadius, -left[i], 0.01f) << i;
}

TEST_F(TrackAnalysis, AStraightHasNoCornersAndFullSpeedEverywhere) {
    ASSERT_TRUE(LoadLine(StraightPoints(40, 50.0f), false));
    ComputeTrackSpeedProfileFor(1.2f, 0.4f, 1200.0f);
    for (int i = 0; i < gRaceTrack.storedCount; ++i) {
        const TrackPoint& p = gRaceTrack.points[i];
        EXPECT_EQ(p.lineRadius, 0.0f);
        EXPECT_EQ(p.cornerSign, 0);
        EXPECT_EQ(p.nextBigApex, 0);
        EXPECT_FLOAT_EQ(p.maxSpeed, 1000.0f);
    }
}

TEST_F(TrackAnalysis, SmoothedRadiiBeyondTenThousandBecomeStraight) {
    std::vector<TrackFilePoint> pts = StraightPoints(12, 50.0f);
    for (auto& p : pts) p.radius = 12000.0f;
    pts[6].radius = 300.0f;
    ASSERT_TRUE(LoadLine(pts, false));
    EXPECT_EQ(gRaceTrack.points[2].radius, 0.0f);
    // Around the bend the curvatures blend: 1 / (0.25 / 12000 + 0.5 / 300 + 0.25 / 12000) at the bend.
    EXPECT_NEAR(gRaceTrack.points[6].radius, 1.0f / (0.5f / 12000.0f + 0.5f / 300.0f), 0.5f);
    EXPECT_NEAR(gRaceTrack.points[5].radius, 1.0f / (0.75f / 12000.0f + 0.25f / 300.0f), 2.0f);
}

// A loop of straights joined by one tight bend: a stadium whose curves have a radius of 150.
std::vector<TrackFilePoint> Stadium(float straight, float r, float step, int& usable) {
    const float arc = 3.14159265f * r;
    const float lap = 2.0f * straight + 2.0f * arc;
    auto at = [=](float s) -> Vec3 {
        s = std::fmod(s + lap, lap);
        if (s < straight) return {0.0f, 0.0f, s};
        s -= straight;
        if (s < arc) return {r - r * std::cos(s / r), 0.0f, straight + r * std::sin(s / r)};
        s -= arc;
        if (s < straight) return {2.0f * r, 0.0f, straight - s};
        s -= straight;
        return {r + r * std::cos(s / r), 0.0f, -r * std::sin(s / r)};
    };
    usable = static_cast<int>(lap / step);
    std::vector<TrackFilePoint> pts = PathPoints(usable, lap / static_cast<float>(usable), at);
    TrackFilePoint closing = pts.front();
    closing.distance = closing.lineDistance = lap;
    pts.push_back(closing);
    return pts;
}

// An ellipse 2400 by 600 starting at one tip: its bends tighten to a radius of 150 (15 engine units)
// at points 0 and n / 2.
std::vector<TrackFilePoint> Ellipse(int n) {
    auto at = [](float s) {
        const float t = s * 2.0f * 3.14159265f + 1.5707964f;
        return Vec3{1200.0f * std::sin(t), 0.0f, 300.0f - 300.0f * std::cos(t)};
    };
    std::vector<TrackFilePoint> pts = PathPoints(n, 1.0f / static_cast<float>(n), at);
    TrackFilePoint closing = pts.front();
    closing.distance = closing.lineDistance = pts.back().distance + Length(at(0.0f) - at(1.0f - 1.0f / n));
    pts.push_back(closing);
    return pts;
}

TEST_F(TrackAnalysis, OnALoopWithBendsEveryPointKnowsItsNextApex) {
    std::vector<TrackFilePoint> pts = Ellipse(200);
    for (auto& p : pts) p.radius = 0.0f;
    ASSERT_TRUE(LoadLine(pts, true));
    int apexes = 0;
    for (int i = 0; i < gRaceTrack.count; ++i) {
        const TrackPoint& p = gRaceTrack.points[i];
        ASSERT_GE(p.nextBigApex, 0);
        ASSERT_LT(p.nextBigApex, gRaceTrack.count);
        if (p.nextBigApex == i) ++apexes;
        // The next apex lies in a bend, ahead of the point or at it.
        EXPECT_NE(gRaceTrack.points[p.nextBigApex].lineRadius, 0.0f) << i;
        // Grade 3 (|R| up to 25 engine units) with a negative sign: the stored radii are 0.
        EXPECT_EQ(p.cornerSign, -3) << i;
    }
    EXPECT_EQ(apexes, 2) << "one apex at each tip";
    EXPECT_EQ(gRaceTrack.points[60].nextBigApex, 100);
    EXPECT_EQ(gRaceTrack.points[gRaceTrack.count - 1].nextBigApex, 0) << "the tip at the start is point 0";
}

TEST_F(TrackAnalysis, TheSpeedProfileBrakesForBendsAndNeverTurnsNaN) {
    int n = 0;
    std::vector<TrackFilePoint> pts = Stadium(1500.0f, 150.0f, 25.0f, n);
    for (auto& p : pts) p.radius = 15.0f;  // stored radius in engine units
    for (int i = 0; i < 50; ++i) pts[i].radius = 0.0f;
    ASSERT_TRUE(LoadLine(pts, true));
    const float grip = 1.1f, mass = 1300.0f, drag = 0.5f;
    ComputeTrackSpeedProfileFor(grip, drag, mass);
    const float a = grip * 12.0f * 0.98f;  // the physics world's gravity of 12
    for (int i = 0; i < gRaceTrack.count; ++i) {
        const TrackPoint& p = gRaceTrack.points[i];
        ASSERT_FALSE(std::isnan(p.maxSpeed)) << i;
        if (p.radius != 0.0f) EXPECT_LE(p.maxSpeed, std::sqrt(std::fabs(p.radius) * a) + 0.01f) << i;
    }
    // The straight builds speed away from the bends and brakes before the next one.
    EXPECT_GT(gRaceTrack.points[25].maxSpeed, gRaceTrack.points[2].maxSpeed);
    EXPECT_GT(gRaceTrack.points[25].maxSpeed, gRaceTrack.points[48].maxSpeed);

    // Points on top of each other (no step between them) leave every speed a number.
    for (int i = 0; i < gRaceTrack.count; ++i) gRaceTrack.points[i].lineDistance = 0.0f;
    ComputeTrackSpeedProfileFor(grip, drag, mass);
    for (int i = 0; i < gRaceTrack.count; ++i) ASSERT_FALSE(std::isnan(gRaceTrack.points[i].maxSpeed)) << i;
    ComputeTrackSpeedProfileFor(grip, drag, 0.0f);
    for (int i = 0; i < gRaceTrack.count; ++i) ASSERT_FALSE(std::isnan(gRaceTrack.points[i].maxSpeed)) << i;
}

// The race plans its speeds with the followed car's values; a car with no grip yet would plan a
// standstill at every bend and everywhere before one, so the line keeps no limit until it has grip.
TEST_F(TrackAnalysis, TheFollowedCarsSpeedPlanWaitsForItsGrip) {
    int n = 0;
    std::vector<TrackFilePoint> pts = Stadium(1500.0f, 150.0f, 25.0f, n);
    for (auto& p : pts) p.radius = 15.0f;
    ASSERT_TRUE(LoadLine(pts, true));
    const int32_t keptView = gViewCar;
    CarPhysic& car = gCars[1].body;
    const float kept[3] = {car.grip, car.airDrag, car.massCopy};
    gViewCar = 1;
    car.grip = 0.0f;
    car.airDrag = 0.5f;
    car.massCopy = 1300.0f;
    ComputeTrackSpeedProfile();
    for (int i = 0; i < gRaceTrack.count; ++i) ASSERT_FLOAT_EQ(gRaceTrack.points[i].maxSpeed, 1000.0f) << i;
    car.grip = 1.1f;
    ComputeTrackSpeedProfile();
    const float bend = std::sqrt(15.0f * 1.1f * 12.0f * 0.98f);
    for (int i = 0; i < gRaceTrack.count; ++i) {
        EXPECT_GT(gRaceTrack.points[i].maxSpeed, 0.0f) << i;
        EXPECT_LE(gRaceTrack.points[i].maxSpeed, bend + 0.01f) << i;
    }
    car.grip = kept[0], car.airDrag = kept[1], car.massCopy = kept[2];
    gViewCar = keptView;
}

TEST_F(TrackAnalysis, DuplicatePointsGiveNoNaNRadii) {
    std::vector<TrackFilePoint> pts = StraightPoints(12, 50.0f);
    pts[5] = pts[4];
    pts[6] = pts[4];
    ASSERT_TRUE(LoadLine(pts, false));
    for (int i = 0; i < gRaceTrack.storedCount; ++i) {
        ASSERT_FALSE(std::isnan(gRaceTrack.points[i].lineRadius)) << i;
        ASSERT_FALSE(std::isnan(gRaceTrack.points[i].radius)) << i;
    }
}

TEST_F(TrackAnalysis, DirectionArrowsBelongToTheNearestPointTheyFace) {
    ObjectType types[2] = {};
    types[0].model = 7;  // the arrow
    types[1].model = 8;
    gObjectTypes = types;
    gNumObjectTypes = 2;
    gDirectionArrowType = 7;
    std::vector<TrackObjectFileEntry> objects(4);
    objects[0].typeIndex = 0;
    objects[0].position = {60.0f, 0.0f, 510.0f};  // beside point 10, facing along
    objects[1].typeIndex = 0;
    objects[1].position = {60.0f, 0.0f, 1000.0f};
    const float backwards[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
    std::memcpy(objects[1].orientation, backwards, sizeof backwards);  // facing against the track
    objects[2].typeIndex = 1;  // not an arrow
    objects[2].position = {0.0f, 0.0f, 300.0f};
    objects[3].typeIndex = 0;
    objects[3].position = {300.0f, 0.0f, 1500.0f};  // too far from the line
    WriteObjects(objects);
    const bool loaded = LoadLine(StraightPoints(40, 50.0f), false);
    gObjectTypes = nullptr;
    gNumObjectTypes = 0;
    gDirectionArrowType = -1;
    ASSERT_TRUE(loaded);
    ASSERT_EQ(gNumTrackObjects, 4);
    for (int k = 0; k < gNumTrackObjects; ++k) {
        const TrackObject& o = gTrackObjects[k];
        if (o.position.z == 510.0f)
            EXPECT_EQ(o.trackPoint, 10);
        else
            EXPECT_EQ(o.trackPoint, -1) << o.position.z;
    }
}

}  // namespace
