// One step of the race AI driver with cars placed by hand: the obstacle table, the corridor beside
// cars alongside, the passing side, braking, the start, idle and finished cars.
#include <gtest/gtest.h>

#include "../track/TrackTestUtil.h"
#include "AiTestUtil.h"

using namespace aitest;

namespace {

constexpr float kStep = 50.0f;  // track units between points (5 m)

class RaceAiDriver : public tracktest::TrackFixture {
protected:
    void SetUp() override {
        TrackFixture::SetUp();
        ResetCars();
    }
    void TearDown() override {
        ResetCars();
        TrackFixture::TearDown();
    }
    void LoadStraight(int count, int16_t halfWidthTenths = 600) {
        auto pts = tracktest::StraightPoints(count, kStep);
        for (auto& p : pts) {
            p.lowerEdge = static_cast<int16_t>(-halfWidthTenths);
            p.upperEdge = halfWidthTenths;
            p.aiLimit = 0;
        }
        ASSERT_TRUE(LoadLine(pts, false));
    }
    void LoadCircle(int n, float radius) {
        auto pts = tracktest::CirclePoints(n, radius);
        for (auto& p : pts) p.radius = -radius * kAiTrackToEngine;
        ASSERT_TRUE(LoadLine(pts, true));
    }
    // Runs the driver of car i once, after every car's extents are measured.
    void Drive(int32_t i) {
        MeasureAll();
        UpdateRaceAiDriver(&gCars[i]);
    }
    const AiObstacleRow* RowOf(int32_t id) const {
        for (int32_t k = 0; k < gAiObstacleCount; ++k)
            if (gAiObstacleTable[k].id == id) return &gAiObstacleTable[k];
        return nullptr;
    }
};

TEST_F(RaceAiDriver, CarAloneFollowsTheRacingLine) {
    LoadStraight(60);
    PlaceCar(0, 10, 0.0f, 20.0f);
    Drive(0);
    AutoStruct& c = gCars[0];
    EXPECT_EQ(gAiObstacleCount, 0);
    EXPECT_EQ(c.ObstacleCar, -1);
    EXPECT_EQ(AiSteerMode(c), 0);
    EXPECT_EQ(c.LateralRate, 4.0f);
    EXPECT_EQ(c.LateralTarget, c.trackPosition.lineOffset);
    EXPECT_TRUE(c.body.carFlags & kAiDrivenFlag);
    EXPECT_EQ(c.BrakeScale, 1.2f);
    EXPECT_GT(c.body.throttle, 0.0f);
}

TEST_F(RaceAiDriver, ClosedTrackDistancesWrapAtTheLine) {
    LoadCircle(128, 1500.0f);
    const float step = gRaceTrack.length / 128.0f;
    const int behind = 128 - static_cast<int>(std::round(100.0f / step));
    const int after = static_cast<int>(std::round(100.0f / step));
    PlaceCar(0, behind, 0.0f, 10.0f);
    PlaceCar(1, after, 0.0f, 10.0f);
    Drive(0);
    const AiObstacleRow* row = RowOf(1);
    ASSERT_NE(row, nullptr);
    EXPECT_NEAR(row->distance, (after + 128 - behind) * step * 0.1f, 0.5f);
    EXPECT_LT(row->distance, 30.0f) << "not a lap apart";
}

TEST_F(RaceAiDriver, SlowerCarAheadIsPassedInAFreeGap) {
    LoadStraight(80);
    // 40 m ahead, closing at 20 m/s: a little less than 2 s to contact.
    PlaceCar(0, 10, 3.0f, 25.0f);
    PlaceCar(1, 18, 0.0f, 5.0f);
    gCars[1].body.carFlags |= kAiDrivenFlag;
    Drive(0);
    AutoStruct& c = gCars[0];
    const AiObstacleRow* row = RowOf(1);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->blocked);
    EXPECT_NEAR(row->relSpeed, -20.0f, 1e-3f);
    EXPECT_GT(row->ttc, 0.0f);
    EXPECT_EQ(c.ObstacleCar, 1);
    EXPECT_EQ(AiSteerMode(c), 1);
    EXPECT_GE(std::fabs(c.LateralTarget - gCars[1].trackPosition.lateral) * 0.1f, row->separation - 1e-3f);
    EXPECT_LE(c.LateralTarget, 60.0f);
    EXPECT_GE(c.LateralTarget, -60.0f);
    EXPECT_GT(c.FreeGapCount, 0);
}

TEST_F(RaceAiDriver, CarAlongsideNarrowsTheCorridor) {
    LoadStraight(60);
    for (float side : {-1.0f, 1.0f}) {
        PlaceCar(0, 10, 0.0f, 20.0f);
        PlaceCar(1, 10, side * 22.0f, 20.0f);
        gCars[1].body.carFlags |= kAiDrivenFlag;
        AiSteerMode(gCars[0]) = 1;
        gCars[0].LateralTarget = side * 30.0f;  // wants to move over to it
        Drive(0);
        const AiObstacleRow* row = RowOf(1);
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->alongside);
        const float gap = std::fabs(gCars[0].LateralTarget - gCars[1].trackPosition.lateral) * 0.1f;
        EXPECT_GE(gap, row->separation - 1e-3f) << side;
        EXPECT_EQ(gCars[0].AvoidActive, 1);
    }
}

TEST_F(RaceAiDriver, RamModeNeverBrakesHarderThanPointNineteen) {
    LoadStraight(60);
    PlaceCar(0, 10, 0.0f, 20.0f);
    PlaceCar(1, 10, 0.0f, 0.0f);
    gCars[1].body.position += Vec3{0.0f, 0.0f, 3.0f};  // overlapping, just ahead
    FindTrackPosition(gCars[1].trackPosition, gCars[1].body.position.x * 10, 0, gCars[1].body.position.z * 10);
    gCars[0].aiMode = 6;
    gCars[0].aiTarget = 1;
    Drive(0);
    EXPECT_LE(gCars[0].body.brake, 0.19f);
    gCars[0].aiMode = 0;
    Drive(0);
    EXPECT_GT(gCars[0].body.brake, 0.19f) << "a racing car brakes for it";
}

TEST_F(RaceAiDriver, IdleAndHeldCarsStand) {
    LoadStraight(60);
    PlaceCar(0, 10, 0.0f, 10.0f);
    gCars[0].aiMode = 7;
    Drive(0);
    EXPECT_EQ(gCars[0].body.throttle, 0.0f);
    EXPECT_EQ(gCars[0].body.brake, 0.5f);

    PlaceCar(1, 20, 0.0f, 0.0f);
    gCars[1].body.carFlags |= kAiHeldAtStartFlag;
    gCars[1].body.maxEngineSpeed = 7000.0f;
    gCars[1].body.engineSpeed = 900.0f;
    gCars[1].RevTarget = 0.0f;
    // A fresh record's target of 0 is passed at once: the engine first falls, then rises to a new target.
    Drive(1);
    EXPECT_EQ(gCars[1].body.brake, 1.0f);
    EXPECT_EQ(gCars[1].RevState, -1);
    EXPECT_EQ(gCars[1].body.throttle, 0.0f);
    Drive(1);
    EXPECT_EQ(gCars[1].RevState, 1) << "revs the engine while it waits";
    EXPECT_GE(gCars[1].RevTarget, 0.5f * (1500.0f + 6000.0f));
    Drive(1);
    EXPECT_EQ(gCars[1].body.brake, 1.0f);
    EXPECT_EQ(gCars[1].body.throttle, 1.0f);
}

TEST_F(RaceAiDriver, FlyingStartRollsTwoAbreast) {
    LoadStraight(60);
    gRaceInfo.FlyingStart = 1;
    for (int32_t i : {0, 1}) {
        PlaceCar(i, 10 + i, 0.0f, 10.0f);
        gRaceInfo.Grid[i].GridPosition = static_cast<int16_t>(i + 1);
        gCars[i].body.carFlags |= kAiHeldAtStartFlag;
        Drive(i);
        EXPECT_EQ(AiSteerMode(gCars[i]), 1);
        EXPECT_EQ(gCars[i].LateralTarget, i == 0 ? 25.0f : -25.0f);
        EXPECT_EQ(gCars[i].SpeedCap, gAiDefaultMaxSpeed);
    }
}

TEST_F(RaceAiDriver, FinishedCarsParkApartOnAlternateSides) {
    LoadCircle(256, 3000.0f);
    gGameType = 8;
    for (int32_t i = 0; i < 3; ++i) {
        PlaceCar(i, 2 + 10 * i, 0.0f, 10.0f);
        gCars[i].body.carFlags |= kCarFlagFinished;
        gRaceInfo.Grid[i].FinishPosition = static_cast<int16_t>(i + 1);
    }
    for (int32_t i = 0; i < 3; ++i) {
        Drive(i);
        EXPECT_LE(gCars[i].ParkDistance, 1000.0f);
        EXPECT_NEAR(gCars[i].ParkDistance, 1000.0f - (80.0f * i + 50.0f), 1e-3f);
        EXPECT_EQ(gCars[i].LateralTarget, i % 2 == 0 ? -25.0f : 25.0f);
    }
}

TEST_F(RaceAiDriver, AtMostTwelveFreeGapsAreKept) {
    // A road 80 m wide with a row of standing cars 20 m ahead, 0.6 m apart: more than 12 gaps.
    LoadStraight(60, 4000);
    PlaceCar(0, 10, -27.0f, 15.0f);
    int32_t i = 1;
    for (float lateral = -351.0f; lateral <= 351.0f && i < kMaxCars; lateral += 54.0f, ++i) PlaceCar(i, 14, lateral, 0.0f);
    Drive(0);
    EXPECT_GE(gAiObstacleCount, 13);
    EXPECT_EQ(gCars[0].FreeGapCount, kAiFreeGaps);
    EXPECT_EQ(gCars[0].FreeGapsValid, 1);
    for (int32_t k = 0; k < gCars[0].FreeGapCount; ++k) EXPECT_GT(gCars[0].FreeGaps[k].width, 0.0f);
}

TEST_F(RaceAiDriver, NoTrackLineStopsTheCar) {
    LoadStraight(20);
    PlaceCar(0, 5, 0.0f, 10.0f);
    FreeRaceTrack();
    UpdateRaceAiDriver(&gCars[0]);
    EXPECT_EQ(gCars[0].body.throttle, 0.0f);
    EXPECT_EQ(gCars[0].body.brake, 1.0f);
}

// How far ahead the driver looks for cars follows the car's brakes: the distance it needs to stop
// from its speed at the brake factor's deceleration (at least 100 m). A record without a brake factor
// brakes as the standard car.
TEST_F(RaceAiDriver, WeakerBrakesLookFurtherAhead) {
    LoadStraight(400);
    constexpr float kSpeed = 60.0f;
    const float g = gPhysicsGravity;
    // Track units the driver looks ahead at brake factor f.
    const auto reach = [&](float f) { return std::max(1000.0f, kSpeed * kSpeed / (f * g * 2.0f) * 10.0f + 100.0f); };
    ASSERT_GT(reach(0.5f) - reach(1.0f), 4.0f * kStep) << "the two reaches lie points apart";
    // A car standing between the reach of the standard brakes and that of brakes half as strong.
    const int32_t between = 10 + static_cast<int32_t>((reach(1.0f) + reach(0.5f)) * 0.5f / kStep);
    struct Case {
        float brakeFactor;
        bool seen;
    };
    for (const Case& k : {Case{1.0f, false}, Case{0.5f, true}, Case{2.0f, false}, Case{0.0f, false}}) {
        SCOPED_TRACE(k.brakeFactor);
        PlaceCar(0, 10, 0.0f, kSpeed);
        PlaceCar(1, between, 0.0f, 0.0f);
        gCars[0].carData.brakeFactor = k.brakeFactor;
        Drive(0);
        EXPECT_EQ(RowOf(1) != nullptr, k.seen);
    }
}

// A car keeping station behind its target keeps 50 m instead of 20 when the target is its linked car
// (its drone, or the carrier that launched it), and never brakes hard to drop back behind it.
TEST_F(RaceAiDriver, ACarKeepsFurtherBackBehindItsLinkedCar) {
    LoadStraight(80);
    struct Case {
        const char* name;
        int32_t droneCar, carrierCar;  // of car 0
        bool linked;
    };
    const Case cases[] = {
        {"no link", -1, -1, false},
        {"the target is its drone", 1, -1, true},
        {"the target launched it", -1, 1, true},
        {"its drone is another car", 2, 1, false},
    };
    // Car 0 keeps station behind car 1, which stands `ahead` track points further on, with the race
    // positions of both and the links of the case; car 2 stands far ahead.
    const auto keepStation = [](const Case& k, int32_t ahead, int32_t ownPosition, int32_t targetPosition) {
        PlaceCar(0, 10, 0.0f, 20.0f);
        PlaceCar(1, 10 + ahead, 0.0f, 20.0f);
        PlaceCar(2, 40, 0.0f, 20.0f);
        AiRacePosition(gCars[0]) = ownPosition;
        AiRacePosition(gCars[1]) = targetPosition;
        gCars[0].aiMode = 4;
        gCars[0].aiTarget = 1;
        AiBehindTarget(gCars[0]) = 1;
        gCars[0].droneCar = k.droneCar;
        gCars[0].carrierCar = k.carrierCar;
        MeasureAll();
        UpdateRaceAiDriver(&gCars[0]);
    };
    // 30 m behind at the same speed, ahead of its target in the race (it keeps nearer then).
    float cap[2] = {-1.0f, -1.0f};  // unlinked, linked
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        keepStation(k, 6, 1, 2);
        float& seen = cap[k.linked ? 1 : 0];
        if (seen < 0.0f) seen = gCars[0].SpeedCap;
        EXPECT_NEAR(gCars[0].SpeedCap, seen, 1e-3f) << "the same cap for every case of a kind";
    }
    EXPECT_NEAR(cap[0] - cap[1], 30.0f, 1e-3f);

    // 15 m behind a target two places behind it in the race: far too close for both. Only the
    // unlinked car brakes to drop back.
    for (const Case& k : {cases[0], cases[1]}) {
        SCOPED_TRACE(k.name);
        keepStation(k, 3, 3, 1);
        EXPECT_EQ(gCars[0].MinBrake > 0.0f, !k.linked) << gCars[0].MinBrake;
    }
}

// A truck (a body with a third axle) does not brake for a light car standing in its way; a heavy one
// it brakes for like any car.
TEST_F(RaceAiDriver, ATruckDoesNotBrakeForLightCars) {
    LoadStraight(60);
    struct Case {
        uint8_t thirdAxle;
        float obstacleMass;
        bool brakes;
    };
    for (const Case& k : {Case{0, 1200.0f, true}, Case{1, 1200.0f, false}, Case{1, 2500.0f, true}, Case{0, 2500.0f, true}}) {
        SCOPED_TRACE(testing::Message() << "third axle " << int{k.thirdAxle} << ", obstacle " << k.obstacleMass << " kg");
        PlaceCar(0, 10, 0.0f, 20.0f);
        PlaceCar(1, 10, 0.0f, 0.0f);
        gCars[1].body.position += Vec3{0.0f, 0.0f, 3.0f};  // overlapping, just ahead
        FindTrackPosition(gCars[1].trackPosition, gCars[1].body.position.x * 10, 0, gCars[1].body.position.z * 10);
        gCars[1].body.mass = k.obstacleMass;
        gCars[0].thirdAxle = k.thirdAxle;
        Drive(0);
        EXPECT_EQ(gCars[0].MinBrake > 0.0f, k.brakes) << gCars[0].MinBrake;
    }
}

// The light timer runs up while a car stands behind another with no way past, and back down to 0
// once the road ahead is clear; a car alone on the road never counts.
TEST_F(RaceAiDriver, TheLightTimerCountsWhileTheCarIsHeldUp) {
    LoadStraight(60);
    const struct {
        const char* name;
        int32_t obstaclePoint;  // -1: no other car
        int steps;
        float held;
    } phases[] = {
        {"alone on the road", -1, 25, 0.0f},
        {"stuck behind a standing car", 10, 60, 1.2f},
        {"the other car is behind now", 2, 25, 0.7f},
        {"and stays there", 2, 60, 0.0f},
    };
    for (const auto& k : phases) {
        SCOPED_TRACE(k.name);
        PlaceCar(0, 10, 0.0f, 20.0f);
        if (k.obstaclePoint >= 0) {
            PlaceCar(1, k.obstaclePoint, 0.0f, 0.0f);
            // Overlapping the front of car 0 when it is at the same point: no room to get past.
            if (k.obstaclePoint == 10) gCars[1].body.position += Vec3{0.0f, 0.0f, 3.0f};
            const Vec3 at = gCars[1].body.position * 10.0f;
            FindTrackPosition(gCars[1].trackPosition, at.x, at.y, at.z);
        }
        for (int n = 0; n < k.steps; ++n) Drive(0);
        EXPECT_NEAR(gCars[0].body.drive.blockedTime, k.held, 1e-3f);
    }
}

}  // namespace
