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
    Drive(1);
    EXPECT_EQ(gCars[1].body.brake, 1.0f);
    EXPECT_EQ(gCars[1].RevState, 1) << "revs the engine while it waits";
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

}  // namespace
