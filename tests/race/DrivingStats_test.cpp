// The player's driving statistics in the profile: the distance on the ground (all of it, and the part
// driven while game option 0 is on), the jumps and the ramps jumped.
#include <gtest/gtest.h>

#include "RaceTestUtil.h"
#include "race/DrivingStats.h"
#include "race/MissionGoals.h"
#include "race/ProfileData.h"

using namespace racetest;

namespace {

class DrivingStatsTest : public RaceFixture {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        ASSERT_TRUE(LoadLine(tracktest::StraightPoints(100, 20.0f), false));
        Field(2, 1);
        SetupRace();
        saved_ = gStatsProfile;
        gStatsProfile = &profile;
        gRaceInfo.SplitScreen = 0;
        gFrameTime = 0.25f;
        CarPhysic& b = gCars[0].body;
        b.carFlags &= ~kCarFlagAiDriven;
        b.wheelCount = 4;
    }
    void TearDown() override {
        gStatsProfile = saved_;
        RaceFixture::TearDown();
    }
    // One step with the car's wheels on the ground or not, moving it 100 units (10 m) along z.
    void Step(bool onGround) {
        CarPhysic& b = gCars[0].body;
        for (int w = 0; w < 4; ++w) b.wheels[w].groundContact = onGround ? 1 : 0;
        b.previousWorldPosition = b.worldPosition;
        b.worldPosition.z += 100.0f;
        AccumulateDrivingStats(&gCars[0]);
    }
    ProfileData profile{};
    ProfileData* saved_ = nullptr;
};

TEST_F(DrivingStatsTest, AJumpOfMoreThanASecondCountsOnceInTheJumpStatistic) {
    Step(true);
    Step(true);
    EXPECT_FLOAT_EQ(profile.floatStats[kFloatStatDistance], 20.0f);
    for (int i = 0; i < 3; ++i) Step(false);  // 0.75 s in the air: no jump
    Step(true);
    EXPECT_EQ(profile.playerStats[kStatJumps], 0);
    for (int i = 0; i < 8; ++i) Step(false);  // 2 s in the air: one jump
    Step(true);
    // The saved profile keeps the jumps in statistic 7, and nothing else moved.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(profile.playerStats[i], i == 7 ? 1 : 0) << "statistic " << i;
    EXPECT_FLOAT_EQ(profile.floatStats[kFloatStatDistance], 40.0f) << "only the distance on the ground counts";
}

TEST_F(DrivingStatsTest, TheOptionDistanceCountsOnlyWhileGameOptionZeroIsOn) {
    profile.gameOptions[0] = 0;
    Step(true);
    profile.gameOptions[0] = 1;
    Step(true);
    Step(false);
    EXPECT_FLOAT_EQ(profile.floatStats[kFloatStatDistance], 20.0f);
    EXPECT_FLOAT_EQ(profile.floatStats[kFloatStatOptionDistance], 10.0f);
    EXPECT_FLOAT_EQ(profile.floatStats[kFloatStatCarParkDistance], 0.0f);
}

TEST_F(DrivingStatsTest, EveryRampTheRaceCountsReachesTheProfileOnce) {
    Step(true);
    gRaceInfo.GoalValue[kGoalRamps] = 2;
    Step(true);
    Step(true);
    EXPECT_EQ(profile.playerStats[kStatRampsJumped], 2);
    gRaceInfo.GoalValue[kGoalRamps] = 3;
    Step(false);
    EXPECT_EQ(profile.playerStats[kStatRampsJumped], 3);
    // A restarted race counts its ramps from 0 again; the profile keeps what it has.
    SetupRace();
    gCars[0].body.carFlags &= ~kCarFlagAiDriven;
    EXPECT_EQ(gRaceInfo.GoalValue[kGoalRamps], 0);
    gRaceInfo.GoalValue[kGoalRamps] = 1;
    Step(true);
    EXPECT_EQ(profile.playerStats[kStatRampsJumped], 4);
}

}  // namespace
