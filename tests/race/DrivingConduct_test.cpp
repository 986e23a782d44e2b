// Conduct penalties: hard hits, rear-end and side pushes, head-on runs against the course and short
// cuts, driven through the contact records step by step.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "race/DrivingConduct.h"
#include "race/RaceMessageSink.h"

namespace {

std::vector<std::string> gLines;

class Conduct : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = gRaceMessageSink;
        Reset();
    }
    // A fresh start for the next case of a table.
    void Reset() {
        gRaceMessageSink = RaceMessageSink{};
        gRaceMessageSink.appendTickerText = [](int32_t, const char* text) { gLines.emplace_back(text); };
        gLines.clear();
        for (int i = 0; i < 2; ++i) {
            ResetCarScoring(cars[i]);
            contacts[i] = CarDriving{};
            contacts[i].sinceBodyContact = contacts[i].sinceWorldContact = 100.0f;
            grid[i] = RaceGridEntry{};
        }
    }
    void TearDown() override { gRaceMessageSink = saved_; }

    // Car i at z = along, driving along +z (or against it) at speed.
    FacingCar At(int i, float along, float lateral = 0.0f, bool against = false, float speed = 20.0f) {
        FacingCar f;
        f.index = i;
        f.scoring = &cars[i];
        f.position = Vec3{lateral, 0.0f, along};
        f.forward = Vec3{0.0f, 0.0f, against ? -1.0f : 1.0f};
        f.lateral = lateral;
        f.speed = speed;
        return f;
    }
    // Runs both cars' penalty steps for the given seconds.
    void Steps(float seconds, float dt = 0.05f) {
        for (float t = 0.0f; t < seconds - 1e-4f; t += dt)
            for (int i = 0; i < 2; ++i) {
                PenaltyInput in;
                in.dt = dt;
                in.racers = 2;
                in.self = i;
                ScoreTarget target;
                target.carIndex = i;
                target.grid = &grid[i];
                target.ticker = i == 0;
                contacts[i].sinceBodyContact += dt;
                contacts[i].sinceWorldContact += dt;
                ScorePenalties(cars[i], contacts[i], in, target);
            }
    }

    // A hit of the given strength (km/h) as the contact handler keeps it.
    void Touch(int i, bool world, float kmh) {
        CarDriving& d = contacts[i];
        float& time = world ? d.sinceWorldContact : d.sinceBodyContact;
        float& peak = world ? d.worldContactPeak : d.bodyContactPeak;
        time = 0.0f;
        peak = std::max(peak, kmh / kConductStrengthScale);
    }

    CarScoring cars[2];
    CarDriving contacts[2];
    RaceGridEntry grid[2];
    RaceMessageSink saved_;
};

TEST_F(Conduct, HardHitsCountAsClumsinessAfterTheEpisode) {
    struct Case {
        float peak;
        bool world;
        int32_t points;
    } cases[] = {{20.0f, true, 0}, {20.5f, true, 1}, {28.0f, false, 2}, {45.0f, true, 4}, {200.0f, false, 4}};
    for (const Case& c : cases) {
        Reset();
        Touch(0, c.world, c.peak);
        Steps(1.9f);
        EXPECT_EQ(grid[0].ClumsyPoints, 0) << c.peak << ": announced before 2 s";
        Steps(0.3f);
        EXPECT_EQ(grid[0].ClumsyPoints, c.points) << c.peak;
        EXPECT_EQ(gLines.size(), c.points > 0 ? 1u : 0u) << c.peak;
        Steps(3.0f);
        EXPECT_EQ(grid[0].ClumsyPoints, c.points) << c.peak << ": counted once";
    }
}

TEST_F(Conduct, WorldHitsDoNotCountWhenTheRaceSaysSo) {
    Touch(0, true, 45.0f);
    PenaltyInput in;
    in.dt = 2.5f;
    in.worldContactsCount = false;
    contacts[0].sinceWorldContact += in.dt;
    ScoreTarget t;
    t.grid = &grid[0];
    ScorePenalties(cars[0], contacts[0], in, t);
    EXPECT_EQ(grid[0].ClumsyPoints, 0);
    EXPECT_EQ(contacts[0].worldContactPeak, 0.0f);
}

TEST_F(Conduct, RammingFromBehindIsUnfairBySum) {
    struct Case {
        float sum;
        int32_t points;
    } cases[] = {{7.9f, 0}, {8.0f, 1}, {16.0f, 2}, {31.0f, 2}, {64.0f, 4}, {4096.0f, 4}};
    for (const Case& c : cases) {
        Reset();
        // Car 0 drives into car 1 from behind, in two touches.
        TestCarFacing(At(0, 0.0f), At(1, 5.0f), Vec3{}, Vec3{}, c.sum * 0.5f);
        Steps(0.5f);
        TestCarFacing(At(1, 5.0f), At(0, 0.0f), Vec3{}, Vec3{}, c.sum * 0.5f);
        Steps(1.9f);
        EXPECT_EQ(grid[0].UnfairPoints, 0) << c.sum << ": the episode is still running";
        Steps(0.3f);
        EXPECT_EQ(grid[0].UnfairPoints, c.points) << c.sum;
        EXPECT_EQ(grid[1].UnfairPoints, 0) << c.sum << ": the car rammed";
    }
}

TEST_F(Conduct, RammingBackIsProvoked) {
    TestCarFacing(At(0, 0.0f), At(1, 5.0f), Vec3{}, Vec3{}, 64.0f);  // 0 rams 1
    Steps(1.0f);
    TestCarFacing(At(1, 0.0f), At(0, 5.0f), Vec3{}, Vec3{}, 64.0f);  // 1 rams 0 back
    Steps(5.0f);
    EXPECT_EQ(grid[1].UnfairPoints, 0);
}

TEST_F(Conduct, SidePushAndHeadOnAgainstTheCourse) {
    // Side by side, car 0 on the left pushes car 1 (on its right) further right.
    TestCarFacing(At(0, 0.0f, -3.0f), At(1, 0.0f, 3.0f), Vec3{1, 0, 0} * 40.0f, Vec3{}, 32.0f);
    EXPECT_EQ(cars[0].sideSum[1], 32.0f);
    EXPECT_EQ(cars[1].sideSum[0], 0.0f);
    Steps(2.5f);
    EXPECT_EQ(grid[0].UnfairPoints, 3);

    Reset();
    // Car 1 comes the wrong way and meets car 0 head-on.
    TestCarFacing(At(0, 0.0f), At(1, 5.0f, 0.0f, true), Vec3{}, Vec3{}, 16.0f);
    EXPECT_EQ(cars[1].rearSum[0], 16.0f);
    EXPECT_EQ(cars[1].headOnTimer[0], 0.0f);
    EXPECT_EQ(cars[0].rearSum[1], 0.0f);
    // A slow car pushes no one.
    Reset();
    TestCarFacing(At(0, 0.0f, -3.0f, false, 5.0f), At(1, 0.0f, 3.0f, false, 5.0f), Vec3{1, 0, 0}, Vec3{}, 32.0f);
    EXPECT_EQ(cars[0].sideSum[1] + cars[1].sideSum[0], 0.0f);
}

TEST_F(Conduct, ShortExcursionOffTheRoadIsNoCheat) {
    // 0.15 s beyond the edge, however far it goes, closes without points.
    PenaltyInput in;
    in.dt = 0.05f;
    in.haveTrack = true;
    in.lowerEdge = -50.0f;
    in.upperEdge = 50.0f;
    ScoreTarget t;
    t.grid = &grid[0];
    float odometer = 0.0f;
    for (int i = 0; i < 5; ++i) {
        in.lateral = i >= 1 && i <= 3 ? 90.0f : 0.0f;
        in.lapDistance = i * 500.0f;
        in.odometer = odometer;
        odometer += 100.0f;
        ScorePenalties(cars[0], contacts[0], in, t);
    }
    EXPECT_EQ(cars[0].offRoad, 0);
    EXPECT_NEAR(cars[0].offRoadTime, 0.15f, 1e-4f);
    EXPECT_EQ(grid[0].CheatPoints, 0);
}

}  // namespace
