// A profile file whose statistics stand at their largest values, loaded as the game loads it and then
// raced in the headless demo town: a traffic car rammed until it blows up (a traffic hit and a
// destroyed traffic car), a score award, a jump of more than a second and a drive on the ground. Every statistic stays at its largest value; none wraps round to a negative count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>

#include "HeavyTrafficRace.h"
#include "TestSupport.h"
#include "frontend/ChunkFile.h"
#include "frontend/Profiles.h"
#include "hud/HudMessages.h"
#include "race/CarRace.h"
#include "race/DrivingStats.h"
#include "race/ProfileData.h"
#include "shell/SimulationStep.h"

namespace {

class StatisticsAtTheirLimit : public aitest::HeavyTrafficRace {
protected:
    // The statistics chunks as a profile saved at the limits holds them.
    void LoadProfileAtTheLimits() {
        const std::string path = folder_.file("limits.sav");
        ChunkFileWriter w;
        ASSERT_TRUE(w.Create(path));
        w.BeginChunk("PlayerStats");
        for (int i = 0; i < kProfileStatCount; ++i) {
            w.WriteInt(i);
            w.WriteInt(INT32_MAX);
        }
        w.BeginChunk("PlayerStats64");
        w.WriteInt(0);
        w.WriteInt64(INT64_MAX);
        w.BeginChunk("PlayerStatsFloat");
        for (int i = 0; i < kProfileFloatStatCount; ++i) {
            w.WriteInt(i);
            w.WriteFloat(FLT_MAX);
        }
        ASSERT_TRUE(w.Close());
        ASSERT_TRUE(LoadProfileFile(path));
        gFrontEnd->profile->gameOptions[0] = 1;  // the third distance counts too
    }

    static void ExpectEveryStatisticAtItsLimit(const char* after) {
        const ProfileData& p = *gFrontEnd->profile;
        for (int i = 0; i < kProfileStatCount; ++i) EXPECT_EQ(p.playerStats[i], INT32_MAX) << after << ", statistic " << i;
        EXPECT_EQ(p.scoreTotal, INT64_MAX) << after;
        for (int i = 0; i < kProfileFloatStatCount; ++i) EXPECT_EQ(p.floatStats[i], FLT_MAX) << after << ", distance " << i;
    }

    testsupport::TempDir folder_;
};

TEST_F(StatisticsAtTheirLimit, ATrafficWreckAJumpAndADriveLeaveThemAtTheirLimit) {
    LoadProfileAtTheLimits();
    if (HasFatalFailure()) return;
    ASSERT_EQ(gStatsProfile, gFrontEnd->profile) << "the race counts into the loaded profile";
    ExpectEveryStatisticAtItsLimit("loaded");

    const int32_t victim = CarUnderWay(true);
    ASSERT_GE(victim, 0);
    TrafficCar& c = gTrafficCars[victim];
    AutoStruct& player = gCars[gPlayerCar];
    RigidBody& b = player.body;
    RamFromBehind(victim);
    const uint32_t scoreBefore = player.score;
    for (float t = 0.0f; t < 3.0f && !c.destroyed; t += kStep) StepSimulation(kStep);
    ASSERT_TRUE(c.destroyed) << "the ram did not blow the traffic car up";
    ASSERT_EQ(c.hit.creditedCar, gPlayerCar);
    ExpectEveryStatisticAtItsLimit("a traffic wreck");

    // A score award of the HUD's score messages, as a stunt or a wreck with a value pays it.
    PostScorePoints(&player, 500);
    EXPECT_GT(player.score, scoreBefore) << "no score was paid";
    ExpectEveryStatisticAtItsLimit("a score award");

    // Dropped from high above where it stands: more than a second in the air, then back on the road.
    b.position = b.position + Vec3{0.0f, 40.0f, 0.0f};
    b.linearVelocity = Vec3{};
    RigidBody::UpdateMatrices(&b);
    float longest = 0.0f;
    for (float t = 0.0f; t < 6.0f; t += kStep) {
        StepSimulation(kStep);
        longest = std::max(longest, CarRaceOf(&player)->AirborneTime);
    }
    EXPECT_GT(longest, 1.0f) << "no jump of more than a second";
    ExpectEveryStatisticAtItsLimit("a jump and a drive");
}

}  // namespace
