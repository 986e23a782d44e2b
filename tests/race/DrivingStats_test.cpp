// The player's driving statistics in the profile: the distance on the ground and the jumps.
#include <gtest/gtest.h>

#include "RaceTestUtil.h"
#include "race/DrivingStats.h"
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

}  // namespace
