// A whole race on the demo circuit of the demo content: the player's car follows a recorded speed
// trace round the track line, two opponents drive steadily; the race counts down, runs its laps,
// finishes, ends after its finish phase and posts results in the finishing order.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "RaceTestUtil.h"
#include "hud/HudMessages.h"
#include "race/RaceData.h"
#include "race/RaceResults.h"
#include "race/ScoreEvents.h"
#include "script/ScriptStep.h"

using namespace racetest;

namespace {

class DemoRace : public RaceFixture {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        ASSERT_FALSE(tracktest::DemoFolder().empty());
        demoCwd_ = std::make_unique<testsupport::ScopedCwd>(tracktest::DemoFolder());
        std::snprintf(gScenarioName, sizeof gScenarioName, "DemoTown");
        FreeRaceTrack();
        ASSERT_TRUE(LoadRaceTrack("DemoTown", 1));
        ASSERT_TRUE(gTrackIsLoop);
    }
    void TearDown() override {
        demoCwd_.reset();
        RaceFixture::TearDown();
    }
    std::unique_ptr<testsupport::ScopedCwd> demoCwd_;
};

TEST_F(DemoRace, PlayerDrivesTwoLapsWinsAndTheResultsArePosted) {
    Field(3, 1, 2);
    SetupRace();
    // The camera's start flight along the track comes first; the countdown waits for it.
    ASSERT_TRUE(gCameraKeysActive);
    const float flight = gCameraKeys.endTime - gCameraKeys.startTime;
    EXPECT_GT(flight, 0.5f);
    EXPECT_EQ(gStartLineIndex, 0);
    NoteGrid();
    PostScorePoints(&gCars[0], 500);  // points driven during the race

    // The recorded trace: the player's speed in m/s, one entry per second, looped.
    const float trace[] = {20.0f, 32.0f, 40.0f, 38.0f, 25.0f, 30.0f, 42.0f, 44.0f, 36.0f, 28.0f};
    const float opponentSpeed[3] = {0.0f, 30.0f, 26.0f};
    float t = 0.0f;
    bool over = false;
    int steps = 0;
    float released = -1.0f;
    while (!over && steps < 20000) {
        for (int32_t i = 0; i < 3; ++i) {
            if (gCars[i].body.carFlags & kCarFlagHeldAtStart) continue;
            const float v = i == 0 ? trace[static_cast<int>(t) % 10] : opponentSpeed[i];
            // Engine speed is track units per second: ten per metre.
            traveled_[i] += v * 10.0f * 0.05f;
            Move(i, traveled_[i], v);
        }
        over = Step(0.05f);
        if (released < 0.0f && gRaceState == kRaceRunning) released = t;
        t += 0.05f;
        ++steps;
    }
    ASSERT_TRUE(over) << "the race never ended";
    EXPECT_NEAR(released, 4.0f + flight, 0.06f);
    EXPECT_TRUE(gCars[0].body.carFlags & kCarFlagFinished);
    EXPECT_EQ(gCarRace[0].Lap, 3);  // two laps after the start crossing
    EXPECT_EQ(gCarRace[0].Position, 1);
    EXPECT_GT(gCarRace[0].BestLapTime, 0.0f);
    EXPECT_GT(gCarRace[0].RaceClock, gCarRace[0].BestLapTime);
    EXPECT_EQ(gRaceInfo.TrackRecordCar, 0);

    RaceData data{nullptr};
    BuildRaceResults(data);
    EXPECT_EQ(data.drivers[0].lastFinish, 1);
    EXPECT_EQ(data.drivers[1].lastFinish, 2);
    EXPECT_EQ(data.drivers[2].lastFinish, 3);
    EXPECT_EQ(data.drivers[0].timeText, FormatRaceTime(gCarRace[0].RaceClock));
    EXPECT_EQ(data.drivers[0].bestLapText, FormatRaceTime(gCarRace[0].BestLapTime));
    EXPECT_EQ(data.drivers[0].scorePoints, 500);
    EXPECT_EQ(data.bestLapCar, 0);
    // The opponents were still on their lap or a lap down when the finish phase ended.
    for (int32_t i = 1; i < 3; ++i) EXPECT_FALSE(data.drivers[i].timeText.empty());
}

// Short cuts on the demo circuit at 20 m/s, the odometer counting metres as the car code counts them.
// The circuit runs east from the line along its south straight (z = 0), turns north at x = 2000 through
// a corner rounded to about 6 m (the road allows about 8 m/s there), runs up the gently bulging east
// side and turns west at z = 1000 through a second such corner onto the north straight.
class DemoCuts : public DemoRace {
public:
    // The drives of the case table call these.
    static constexpr float kSpeed = 20.0f;  // m/s
    static constexpr float kDt = 0.05f;

    void StepAt(Vec3 p, float metres) {
        gCars[0].body.worldPosition = p;
        gCars[0].body.speed = kSpeed;
        gCars[0].drivenDistance += metres;
        Step(kDt);
    }
    // Straight towards `to` (track units; ten to the metre).
    void DriveTo(Vec3 to) {
        Vec3 at = gCars[0].body.worldPosition;
        const float stride = kSpeed * 10.0f * kDt;
        for (float left = Length(to - at); left > 1e-3f; left = Length(to - at)) {
            const float step = std::fmin(stride, left);
            at = at + (to - at) * (step / left);
            StepAt(at, step * 0.1f);
        }
    }
    // Puts the car on the line at track distance d, as a new start.
    void Place(float d) { StepAt(LinePoint(d), 0.0f); }
    // Along the line from track distance d0 to d1, `lateral` to its side.
    void DriveAlong(float d0, float d1, float lateral = 0.0f) {
        DriveTo(LinePoint(d0, lateral));
        const float stride = kSpeed * 10.0f * kDt;
        for (float d = d0; d < d1;) {
            d = std::fmin(d1, d + stride);
            const Vec3 prev = gCars[0].body.worldPosition;
            const Vec3 p = LinePoint(d, lateral);
            StepAt(p, Length(p - prev) * 0.1f);
        }
    }
    // The track distance of the line's point nearest to p.
    static float NearestDistance(Vec3 p) {
        int32_t best = 0;
        for (int32_t i = 1; i < gRaceTrack.count; ++i)
            if (Length(gRaceTrack.points[i].position - p) < Length(gRaceTrack.points[best].position - p)) best = i;
        return gRaceTrack.points[best].distance;
    }
};

// Off the road from about 1600 to 2400 along the line, the first corner's cut takes 2.6 s for 52 m; the
// road's 80 m at 20 m/s, slowed through the corner's six tightest points (25 units apart, limits of
// 9.3 to 19.8 m/s), would take about 4.5 s: 1.9 s gained, floor(1.9 x 1.33 + 0.25) = 2 points. Straight
// across the middle (83 m in 4.15 s for 203 m of road through both corners, about 11.1 s) gains 7 s: 9.
// Beside the road the car drives no shorter than the road: nothing.
TEST_F(DemoCuts, LeavingTheRoadForAShorterWayIsCheating) {
    Field(1, 1, 3);
    SetupRace();
    ASSERT_TRUE(gScoringActive);
    const float north = NearestDistance(Vec3{1500.0f, 0.0f, 1000.0f});
    const float eastSide = NearestDistance(Vec3{2075.0f, 0.0f, 500.0f});
    struct Case {
        const char* what;
        std::function<void(DemoCuts&)> drive;
        int32_t points;
    } const cases[] = {
        {"round the circuit on the line",
         [](DemoCuts& t) {
             t.Place(50.0f);
             t.DriveAlong(50.0f, gRaceTrack.length - 50.0f);
         },
         0},
        {"beside the road along the south straight",
         [](DemoCuts& t) {
             t.Place(200.0f);
             t.DriveAlong(200.0f, 300.0f);
             t.DriveAlong(450.0f, 1100.0f, 150.0f);
             t.DriveAlong(1250.0f, 1350.0f);
         },
         0},
        {"across the first corner",
         [eastSide](DemoCuts& t) {
             t.Place(1300.0f);
             t.DriveAlong(1300.0f, 1500.0f);
             t.DriveAlong(eastSide, eastSide + 200.0f);
         },
         2},
        {"across the middle of the circuit",
         [north](DemoCuts& t) {
             t.Place(1300.0f);
             t.DriveAlong(1300.0f, 1500.0f);
             t.DriveAlong(north, north + 200.0f);
         },
         9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCarScoring(gCarScoring[0]);
        gRaceInfo.Grid[0].CheatPoints = 0;
        c.drive(*this);
        EXPECT_EQ(gRaceInfo.Grid[0].CheatPoints, c.points);
    }
}

}  // namespace
