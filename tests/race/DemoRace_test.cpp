// A whole race on the demo circuit of the demo content: the player's car follows a recorded speed
// trace round the track line, two opponents drive steadily; the race counts down, runs its laps,
// finishes, ends after its finish phase and posts results in the finishing order.
#include <gtest/gtest.h>

#include <memory>

#include "RaceTestUtil.h"
#include "hud/HudMessages.h"
#include "race/RaceData.h"
#include "race/RaceResults.h"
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

}  // namespace
