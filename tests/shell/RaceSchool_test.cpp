// The race school's split-times mission on the demo content, headless: set up from the case's own
// mission row as the case screen sets it up, loaded on the loading thread, and driven to the end by the
// AI driver in the player's car, as a tester drives it with the autopilot. The mission must be one the
// autopilot wins, or a tester never reaches the relay and the target run after it (against the field
// of two it came in second or third every time); the field's draws differ from seed to seed.
#include <gtest/gtest.h>

#include "RaceFixture.h"
#include "core/RaceInfo.h"
#include "core/Random.h"
#include "frontend/Profiles.h"
#include "race/CarRace.h"
#include "race/MissionsCasesData.h"
#include "race/RaceData.h"
#include "race/RaceResults.h"

namespace {

constexpr int32_t kRaceSchool = 4;
constexpr int32_t kSplitTimes = 3;  // the fourth mission of the school
constexpr int32_t kSplitTimesOpponents = 2;

class RaceSchool : public testsupport::RaceFixture, public ::testing::WithParamInterface<uint32_t> {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        aiDrivesPlayer_ = true;
    }
};

TEST_P(RaceSchool, TheAutopilotWinsTheSplitTimesMission) {
    SeedRandomFrom(GetParam());
    MissionsCasesData& career = *gFrontEnd->missionsCasesData;
    career.currentCase = career.FindCaseIndex(kRaceSchool);
    ASSERT_EQ(career.cases[static_cast<size_t>(career.currentCase)].id, kRaceSchool);
    career.cases[static_cast<size_t>(career.currentCase)].currentMission = kSplitTimes;
    career.cases[static_cast<size_t>(career.currentCase)].difficulty = 2;  // normal, as a tester starts it
    bool built = false;
    LoadRace(kSplitTimesOpponents, gFrontEnd->profile->raceOptions[4], 1, [&](RaceData& d) {
        d.gameKind = kGameKindSingle;
        built = career.BuildMissionRace(&d, ProfileFieldChoices());
    });
    ASSERT_TRUE(built);
    if (HasFatalFailure()) return;
    RunToStart();
    if (HasFatalFailure()) return;
    float t = 0.0f;
    for (; !(gCars[gPlayerCar].body.carFlags & kCarFlagFinished) && t < 900.0f; t += kStep) StepSimulation(kStep);
    ASSERT_TRUE(gCars[gPlayerCar].body.carFlags & kCarFlagFinished) << "the race never ended";
    RaceData& d = *gFrontEnd->raceData;
    BuildRaceResults(d);
    EXPECT_EQ(d.missionSuccess, 1) << "place " << gCarRace[gPlayerCar].Position << " after " << t << " s";
}

INSTANTIATE_TEST_SUITE_P(Seeds, RaceSchool, ::testing::Values(1u, 2u, 3u));

}  // namespace
