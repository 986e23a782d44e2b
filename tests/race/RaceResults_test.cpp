// The results of a finished race: finishing order, time texts, best-lap texts, the best-lap car,
// points, the time-trial record and the eliminations of race mode 7.
#include <gtest/gtest.h>

#include "RaceTestUtil.h"
#include "hud/HudMessages.h"
#include "race/RaceData.h"
#include "race/RaceResults.h"

using namespace racetest;

namespace {

TEST(RaceTimeText, HundredthsTruncated) {
    struct Case {
        float seconds;
        const char* text;
    } cases[] = {{0.0f, "0:00.00"}, {2.5f, "0:02.50"}, {61.239f, "1:01.23"}, {3599.99f, "59:59.99"}, {600.0f, "10:00.00"}};
    for (const Case& c : cases) EXPECT_EQ(FormatRaceTime(c.seconds), c.text) << c.seconds;
}

class RaceResultsTest : public RaceFixture {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        ASSERT_TRUE(LoadLine(tracktest::CirclePoints(120, 600.0f), true));
    }
    // Car i finished in place `place` with Lap, race clock and best lap.
    void Result(int32_t i, int16_t place, int32_t lap, float clock, float best) {
        gRaceInfo.Grid[i].FinishPosition = place;
        gRaceInfo.Grid[i].PlayerNumber = i;
        gCarRace[i].Lap = lap;
        gCarRace[i].RaceClock = clock;
        gCarRace[i].BestLapTime = best;
    }
    RaceData data{nullptr};
};

TEST_F(RaceResultsTest, OrderTimesBestLapAndPoints) {
    Field(4, 1, 3);
    SetupRace();
    Result(0, 2, 4, 182.5f, 60.1f);
    Result(1, 1, 4, 180.0f, 59.5f);
    Result(2, 3, 3, 170.0f, 59.5f);
    Result(3, 4, 4, 200.0f, 0.0f);
    gCarRace[3].OutOfRace = 1;
    PostScorePoints(&gCars[0], 120);
    PostScorePoints(&gCars[1], 30);
    BuildRaceResults(data);

    EXPECT_EQ(data.drivers[1].timeText, "3:00.00");         // the leader: its race time
    EXPECT_EQ(data.drivers[0].timeText, "0:02.50+");        // same lap: the gap
    EXPECT_EQ(data.drivers[2].timeText, "1 +");  // one lap behind, then text 81 (none without a data set)
    EXPECT_EQ(data.drivers[3].timeText, "");                // out: text 534, none without a data set
    EXPECT_EQ(data.drivers[3].bestLapText, "-:--.--");
    EXPECT_EQ(data.drivers[0].bestLapText, "1:00.10");
    // Equal best laps: the car that finished ahead has it.
    EXPECT_EQ(data.bestLapCar, 1);
    EXPECT_EQ(data.drivers[1].lastFinish, 1);
    EXPECT_EQ(data.drivers[2].lastFinish, 3);
    EXPECT_EQ(data.drivers[0].scorePoints, 120);
    EXPECT_EQ(data.drivers[1].scorePoints, 30);
}

// A car that passes another on the finish line takes the place it won, though the last ranking (a step
// old) had it behind; cars that finish in the same step are placed by how far past the line they are.
TEST_F(RaceResultsTest, PlacesFollowTheFinishingOrder) {
    struct Case {
        const char* what;
        bool finished[3];
        float progress[3];
        int32_t place[3];
    } const cases[] = {
        {"car 1 passes car 2 on the line", {true, true, false}, {1300, 1210, 1199}, {1, 2, 3}},
        {"both cross in one step", {true, true, true}, {1300, 1201, 1205}, {1, 3, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Field(3, 1, 3);
        SetupRace();
        const int32_t lastRanking[3] = {1, 3, 2};  // car 2 was ahead of car 1 a step ago
        for (int32_t i = 0; i < 3; ++i) {
            gCarRace[i].IsRacer = 1;
            gCarRace[i].Position = lastRanking[i];
            gCarRace[i].PositionFixed = i == 0 ? 1 : 0;  // the winner finished long before
            gCarRace[i].Progress = c.progress[i];
            gCars[i].body.carFlags = c.finished[i] ? kCarFlagFinished : 0;
        }
        CountCarsInRace();
        UpdateCarRanking();
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(gCarRace[i].Position, c.place[i]) << "car " << i;
            EXPECT_EQ(gRaceInfo.Grid[i].FinishPosition, c.place[i]) << "car " << i;
        }
        gCars[2].body.carFlags = kCarFlagFinished;  // the last one crosses too
        CountCarsInRace();
        UpdateCarRanking();
        for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(gCarRace[i].Position, c.place[i]) << "car " << i << " at the end";
    }
}

TEST_F(RaceResultsTest, WithoutLapTimesTheLeaderHasTheBestLap) {
    Field(3, 1, 3);
    SetupRace();
    Result(0, 3, 1, 10.0f, 0.0f);
    Result(1, 2, 1, 9.0f, 0.0f);
    Result(2, 1, 1, 8.0f, 0.0f);
    BuildRaceResults(data);
    EXPECT_EQ(data.bestLapCar, 2);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(data.drivers[i].bestLapText, "-:--.--");
}

TEST_F(RaceResultsTest, EliminationMarksTheLastOfTheOrderAndNeverTheLeader) {
    struct Case {
        int32_t laps;
        int32_t firstOut;  // order place of the first eliminated car
    } cases[] = {{2, 4}, {6, 1}, {9, 1}};
    for (const Case& c : cases) {
        Field(6, 7, c.laps);
        SetupRace();
        for (int32_t i = 0; i < 6; ++i) Result(i, static_cast<int16_t>(6 - i), 1, 10.0f + i, 0.0f);
        BuildRaceResults(data);
        for (int32_t i = 0; i < 6; ++i) {
            const int32_t place = 6 - i - 1;  // order index
            const bool out = place >= c.firstOut;
            EXPECT_EQ(gCarRace[i].OutOfRace, out ? 1 : 0) << "laps " << c.laps << " car " << i;
            EXPECT_EQ(gCarRace[i].WreckKind, out ? kWreckEliminated : 0);
        }
    }
}

TEST_F(RaceResultsTest, TimeTrialRecordFromTheDrivingClock) {
    Field(1, 3, 1);
    SetupRace();
    gRaceInfo.TrackRecordTime = 95.0f;
    gCarRace[0].DrivingClock = 90.5f;
    BuildRaceResults(data);
    EXPECT_FLOAT_EQ(gRaceInfo.TrackRecordTime, 90.5f);
    EXPECT_EQ(gRaceInfo.TrackRecordCar, 0);
    EXPECT_FLOAT_EQ(gCarRace[0].BestLapTime, 90.5f);

    SetupRace();
    gRaceInfo.TrackRecordTime = 95.0f;
    gCarRace[0].OutOfRace = 1;
    gCarRace[0].DrivingClock = 80.0f;
    BuildRaceResults(data);
    EXPECT_FLOAT_EQ(gRaceInfo.TrackRecordTime, 95.0f);
    EXPECT_FLOAT_EQ(gCarRace[0].DrivingClock, -1.0f);
}

TEST_F(RaceResultsTest, FreeDriveLeavesTheRaceDataAlone) {
    Field(2, 6, 1);
    SetupRace();
    gGameType = 6;
    gRaceInfo.Mission = 1;
    data.drivers[0].timeText = "kept";
    data.bestLapCar = 1;
    Result(0, 1, 2, 50.0f, 20.0f);
    BuildRaceResults(data);
    EXPECT_EQ(data.drivers[0].timeText, "kept");
    EXPECT_EQ(data.bestLapCar, 1);
}

}  // namespace
