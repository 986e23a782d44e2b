// Races of AI cars on the demo circuit with the bicycle-model cars of the test bench: the field
// completes its laps on the road without stalling, the rubber band keeps it near the player, a faster
// car passes a slower one, the same seed gives the same result twice; and a lap of one of the game's
// own cars.
#include <gtest/gtest.h>

#include <cstdio>

#include "../track/TrackTestUtil.h"
#include "AiPhysicsField.h"
#include "AiTestUtil.h"

using namespace aitest;
using aiphysics::PhysicsField;

namespace {

constexpr float kDt = 0.02f;  // the bicycle-model races

class AiRace : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(tracktest::DemoFolder().empty());
        cwd_ = std::make_unique<testsupport::ScopedCwd>(tracktest::DemoFolder());
        std::snprintf(gScenarioName, sizeof gScenarioName, "DemoTown");
        gScenarioVariant = 1;
        gGameType = 1;
        ASSERT_TRUE(LoadRaceTrack("DemoTown", 1));
        ASSERT_TRUE(gTrackIsLoop);
        ResetCars();
    }
    void TearDown() override {
        ResetCars();
        FreeRaceTrack();
        gGameType = 0;
        cwd_.reset();
    }

    // A grid two abreast behind point `first`, 9 m between rows, strengths falling down the grid.
    void Grid(int32_t cars, int32_t first) {
        const float spacing = 90.0f / (gRaceTrack.length / static_cast<float>(gRaceTrack.count));
        for (int32_t i = 0; i < cars; ++i) {
            const int32_t row = i / 2;
            int32_t point = first - static_cast<int32_t>(std::round(row * spacing));
            point = (point % gRaceTrack.count + gRaceTrack.count) % gRaceTrack.count;
            PlaceCar(i, point, i % 2 == 0 ? 20.0f : -20.0f, 0.0f);
            gCars[i].PerfFactor = 0.95f - 0.03f * static_cast<float>(i);
            AiRaceDistance(gCars[i]) = 0.0f;
            gRaceInfo.Grid[i].GridPosition = static_cast<int16_t>(i + 1);
        }
        gRaceInfo.TotalLaps = 3;
    }

    BikeRace Run(int32_t cars, float limit, bool rubberBand = false, int32_t firstPoint = 10) {
        gRandomSeed = 7;
        Grid(cars, firstPoint);
        BikeRace race;
        race.rubberBand = rubberBand;
        while (!race.AllFinished() && race.time < limit) race.Step(kDt);
        return race;
    }

    std::unique_ptr<testsupport::ScopedCwd> cwd_;
};

TEST_F(AiRace, SevenCarsCompleteThreeLapsOnTheRoad) {
    const BikeRace race = Run(7, 400.0f);
    ASSERT_TRUE(race.AllFinished()) << "after " << race.time << " s";
    EXPECT_LE(race.worstLateralExcess, 0.0f) << "track units beyond the road edge";
    EXPECT_LT(race.longestStandstill, 2.0f);
    for (int32_t i = 0; i < 7; ++i) {
        EXPECT_GT(race.finishTime[i], 0.0f) << i;
        EXPECT_EQ(gCars[i].body.carFlags & kCarFlagFinished, kCarFlagFinished);
    }
}

TEST_F(AiRace, SameSeedSameResult) {
    const BikeRace a = Run(7, 400.0f);
    std::vector<float> times = a.finishTime;
    std::vector<int32_t> order = a.finishOrder;
    ResetCars();
    const BikeRace b = Run(7, 400.0f);
    EXPECT_EQ(b.finishOrder, order);
    EXPECT_EQ(b.finishTime, times);
}

TEST_F(AiRace, RubberBandKeepsTheFieldNearThePlayer) {
    // The last car of the grid, the weakest, stands for the player: with the band the winner's
    // margin over it shrinks, and no opponent leaves the band's bounds. One race turns on which of
    // two equally urgent obstacles a car handles first, so the margins are summed over races from three
    // start places.
    const int32_t player = 6;
    const float performance[2] = {gAiPerformance[0], gAiPerformance[1]};
    float freeMargin = 0.0f, bandMargin = 0.0f;
    for (const int32_t start : {10, 40, 70}) {
        ResetCars();
        gAiPerformance[0] = performance[0];
        gAiPerformance[1] = performance[1];
        gRaceInfo.PlayerIndex = player;
        const BikeRace free = Run(7, 400.0f, false, start);
        ASSERT_TRUE(free.AllFinished()) << start;
        freeMargin += free.finishTime[player] - free.finishTime[free.finishOrder.front()];

        ResetCars();
        gRaceInfo.PlayerIndex = player;
        gAiPerformance[0] = gAiPerformance[1] = 0.85f;
        gCars[player].PerfFactor = 0.77f;
        const BikeRace banded = Run(7, 400.0f, true, start);
        ASSERT_TRUE(banded.AllFinished()) << start;
        bandMargin += banded.finishTime[player] - banded.finishTime[banded.finishOrder.front()];
        EXPECT_GE(banded.lowestFactor, 0.6f * 0.85f - 1e-4f) << start;
        EXPECT_LE(banded.highestFactor, 1.0f) << start;
    }
    EXPECT_LT(bandMargin, freeMargin);
}

TEST_F(AiRace, FasterCarPassesASlowerOne) {
    // Car 1 drives slowly on the racing line (a human's car, kinematic: it only follows the line);
    // car 0 starts 30 m behind it.
    PlaceCar(0, 4, 0.0f, 15.0f);
    PlaceCar(1, 10, 0.0f, 8.0f);
    BikeRace race;
    float steer1 = 0.0f;
    bool touched = false;
    float passedAt = -1.0f;
    for (int step = 0; step < 3000 && passedAt < 0.0f; ++step) {
        gFrameTime = kDt;
        MeasureAll();
        UpdateRaceAiDriver(&gCars[0]);
        StepBicycle(gCars[0], kDt, race.steer[0]);
        // The slow car holds 8 m/s along the centre of the road.
        AutoStruct& slow = gCars[1];
        const TrackPosition tp = slow.trackPosition;
        slow.body.steeringTarget = std::clamp(-0.05f * tp.lateral, -0.6f, 0.6f);
        slow.body.throttle = AiCarSpeed(slow) < 8.0f ? 0.3f : 0.0f;
        slow.body.brake = 0.0f;
        StepBicycle(slow, kDt, steer1);
        float d = gCars[1].trackPosition.distance - gCars[0].trackPosition.distance;
        if (d < -0.5f * gRaceTrack.length) d += gRaceTrack.length;
        if (d > 0.5f * gRaceTrack.length) d -= gRaceTrack.length;
        const float side = std::fabs(gCars[1].trackPosition.lateral - gCars[0].trackPosition.lateral);
        if (std::fabs(d) < 40.0f && side < 16.0f) touched = true;
        if (d < -60.0f) passedAt = step * kDt;
    }
    EXPECT_GE(passedAt, 0.0f) << "never got past";
    EXPECT_FALSE(touched) << "the boxes overlapped";
}

TEST_F(AiRace, GameCarDrivesALapOnTheRoad) {
    // One of the game's own cars (driving code and physics world) on a flat ground under the circuit.
    PhysicsField field(1);
    field.Place(0, 10, 0.0f);
    gCars[0].PerfFactor = 0.9f;
    float worst = 0.0f, slowest = 1000.0f;
    int steps = 0;
    for (; steps < 60 * 120 && AiRaceDistance(gCars[0]) < gRaceTrack.length; ++steps) {
        field.Step();
        const TrackPosition& tp = gCars[0].trackPosition;
        worst = std::max({worst, tp.lowerEdge - tp.lateral, tp.lateral - tp.upperEdge});
        if (steps > 300) slowest = std::min(slowest, AiCarSpeed(gCars[0]));
    }
    EXPECT_GE(AiRaceDistance(gCars[0]), gRaceTrack.length);
    EXPECT_LE(worst, 0.0f) << "track units beyond the road edge";
    EXPECT_GT(slowest, 3.0f) << "slows for the corners but never stalls";
}

}  // namespace
