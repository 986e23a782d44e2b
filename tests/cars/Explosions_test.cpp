// Explosion templates and their timing, the debris shards with their fade and replay history, and the
// loose-body pool's recycling of its oldest body.
#include <gtest/gtest.h>

#include <cmath>

#include "cars/AutoStruct.h"
#include "cars/CarData.h"
#include "cars/explosions/Explosions.h"
#include "cars/loosebodies/SinglePylons.h"
#include "core/GameLoop.h"
#include "core/Random.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "render/Particles.h"
#include "render/SkidMarks.h"

namespace {

// Checks the explosion templates, the explosions that play them, the debris shards and the
// loose-body pool, all through global state. The fixture clears the effects, rebuilds the
// templates and fixes the clock at 10 s with a 0.05 s frame, so the tests can count in whole
// frames. A test adds an explosion or shard, moves time on with Step, then reads the global counts
// and arrays. The pool test needs no clock and spawns its bodies directly.
class ExplosionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearEffects();
        InitEffectTemplates();
        gFrameTime = 0.05f;
        gGameTime = 10.0f;
    }
    void TearDown() override {
        InitEffectTemplates();
        ClearEffects();
        ResetPylons();
    }
    static void Step(int n = 1) {
        for (int i = 0; i < n; ++i) {
            // The clock moves before the update, so the first update already sees an effect 0.05 s
            // old, and n steps cover n x 0.05 s.
            gGameTime += gFrameTime;
            UpdateExplosions();
        }
    }
};

// Relies on the closing kStepEnd entry; there is no length to stop at, so a template without one
// would be read past its end.
int32_t Count(const ExplosionStep* steps, int32_t kind) {
    int32_t n = 0;
    for (; steps->kind != kStepEnd; ++steps) n += steps->kind == kind;
    return n;
}

TEST_F(ExplosionTest, TemplatesHoldTheirStepsInTimeOrderAndDrawTheGeneratorAFixedNumberOfTimes) {
    // 6 draws per burst and smoke step, 5 per fountain step, 4 per ring step: 3,350 in all.
    gRandomSeed = 7;
    // The sum is (30 + 20 + 60 + 50) x 6 = 960, plus 398 x 5 = 1,990, plus 100 x 4 = 400. The
    // opening steps draw nothing. If the build made one draw more or less, the next number from
    // the same seed would differ.
    for (int i = 0; i < 3350; ++i) NextRandom();
    const int32_t after3350 = NextRandom();
    gRandomSeed = 7;
    InitEffectTemplates();
    EXPECT_EQ(NextRandom(), after3350);

    struct Case {
        const ExplosionStep* steps;
        int32_t opening, burst, smoke, fountain, ring;
    } cases[] = {{gSmallExplosion, kStepShardAndBang, 30, 20, 0, 0},
                 {gLargeExplosion, kStepShardAndBang, 60, 50, 0, 0},
                 {gWreckExplosion, kStepBigBang, 0, 0, 398, 100}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.steps[0].kind, c.opening);
        EXPECT_EQ(Count(c.steps, kStepBurst), c.burst);
        EXPECT_EQ(Count(c.steps, kStepSmoke), c.smoke);
        EXPECT_EQ(Count(c.steps, kStepFountain), c.fountain);
        EXPECT_EQ(Count(c.steps, kStepRing), c.ring);
        for (const ExplosionStep* s = c.steps + 1; s->kind != kStepEnd; ++s) EXPECT_GE(s->time, (s - 1)->time);
    }
    // The wreck's fountain runs from 0 to just under 0.5 s, its ring from 0.5 to 0.995 s.
    EXPECT_EQ(gWreckExplosion[1].time, 0.0f);
    // Entry 0 is the opening step, so the fountain fills entries 1 to kWreckFountainSteps and the
    // ring starts one entry later.
    EXPECT_LT(gWreckExplosion[kWreckFountainSteps].time, 0.5f);
    EXPECT_FLOAT_EQ(gWreckExplosion[kWreckFountainSteps + 1].time, 0.5f);
    EXPECT_FLOAT_EQ(gWreckExplosion[kWreckFountainSteps + kWreckRingSteps].time, 0.995f);
}

TEST_F(ExplosionTest, ASmallExplosionBurstsAtOnceAndSmokesOverTheNextSeconds) {
    AddExplosion(gSmallExplosion, Vec3{100, 0, 100}, Mat3Identity(), 0.0f, 1.0f);
    ASSERT_EQ(gNumExplosions, 1);
    Step();
    EXPECT_EQ(gNumParticles, 30) << "the opening step and all 30 burst steps fire in the first update";
    EXPECT_EQ(gNumDebrisInstances, 1) << "the opening step throws a shard";
    Step(9);  // 0.5 s
    EXPECT_EQ(gNumParticles, 31) << "the first smoke puff at 0.5 s";
    // Thirty updates in all. The total of 50 also needs every burst particle to be still alive at
    // 1.5 s.
    Step(20);  // 1.5 s
    EXPECT_EQ(gNumParticles, 30 + 20) << "every smoke puff by 1.45 s";
}

// The tuning readout and the blasts share one shock wave: what the readout shows (and clamps) is what
// the next explosion pushes with, a big one twice as hard and half as far again.
TEST_F(ExplosionTest, BlastsTakeTheShockWaveTheTuningReadoutShows) {
    const ShockWave saved = gShockWave;
    struct Case {
        ShockWave set;
        const char* strengthLine;
        const char* rangeLine;
        float strength, range;
    } cases[] = {{{40.0f, 12.0f}, "#45 SWaveStr : 40.0", "#46 SWaveRnge: 12.0", 40.0f, 12.0f},
                 {{75.0f, 55.0f}, "#45 SWaveStr : 75.0", "#46 SWaveRnge: 55.0", 75.0f, 55.0f},
                 {{-5.0f, 0.5f}, "#45 SWaveStr : 0.0", "#46 SWaveRnge: 1.0", 0.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strengthLine);
        // Each pass expects exactly two explosions, so this call must also drop the pair left by
        // the pass before.
        InitEffectTemplates();
        gShockWave = c.set;
        // Both lines are formatted before the explosions are added, so a clamped value is already
        // in place when they take the wave: -5 becomes 0 and 0.5 becomes 1.
        EXPECT_STREQ(FormatCarSetupLine(&gCars[0], 45), c.strengthLine);
        EXPECT_STREQ(FormatCarSetupLine(&gCars[0], 46), c.rangeLine);
        AddExplosion(gSmallExplosion, Vec3{}, Mat3Identity(), 0.0f, 1.0f);
        AddBigExplosion(gWreckExplosion, Vec3{}, Mat3Identity(), 1.0f, 0.0f);
        ASSERT_EQ(gNumExplosions, 2);
        EXPECT_FLOAT_EQ(gExplosions[0].blast.strength, c.strength);
        EXPECT_FLOAT_EQ(gExplosions[0].blast.radius, c.range);
        // For the first case, 40 and 12 give the big explosion 80 and 18.
        EXPECT_FLOAT_EQ(gExplosions[1].blast.strength, c.strength * 2.0f);
        EXPECT_FLOAT_EQ(gExplosions[1].blast.radius, c.range * 1.5f);
    }
    gShockWave = saved;
}

TEST_F(ExplosionTest, ADelayedExplosionFiresNothingUntilItsDelayHasPassed) {
    AddExplosion(gSmallExplosion, Vec3{0, 0, 0}, Mat3Identity(), 0.3f, 1.0f);
    Step(5);  // 0.25 s
    EXPECT_EQ(gNumParticles, 0);
    EXPECT_EQ(gNumDebrisInstances, 0);
    // Seven steps make 0.35 s, clear of the 0.3 s delay, so float rounding at the exact moment
    // cannot decide the result.
    Step(2);
    EXPECT_EQ(gNumParticles, 30);
    EXPECT_EQ(gNumDebrisInstances, 1);
}

TEST_F(ExplosionTest, ThirtyTwoExplosionsRunAndTheNextIsDropped) {
    // Nothing steps the clock here, so no explosion can finish and free a place for the three
    // extra ones.
    for (int i = 0; i < kMaxExplosions + 3; ++i) AddExplosion(gSmallExplosion, Vec3{}, Mat3Identity(), 1.0f, 1.0f);
    EXPECT_EQ(gNumExplosions, kMaxExplosions);
}

TEST_F(ExplosionTest, ShardsFadeAfterTwoSecondsAndTheReplayRebuildsThemFromTheHistory) {
    const float made = gGameTime;
    AddDebrisInstance(Vec3{0, 10, 0}, Vec3{5, 0, 0}, Mat3Identity(), 1.0f);
    ASSERT_EQ(gNumDebrisHistory, 1);
    Step(20);  // 1 s
    ASSERT_EQ(gNumDebrisInstances, 1);
    EXPECT_NEAR(gDebrisInstances[0].ageOrTime, 1.0f, 1e-4f);
    Step(41);  // just past 3 s (sixty float steps of 0.05 add up to a hair below 3)
    EXPECT_EQ(gNumDebrisInstances, 0) << "gone at three seconds";

    // The live list is empty by now, so a shard that shows up can only come from the history. Its
    // age is taken from the replay clock: 11 - 10 = 1 s.
    gReplayTime = made + 1.0f;
    ReplayDebrisInstances();
    ASSERT_EQ(gNumDebrisInstances, 1);
    EXPECT_NEAR(gDebrisInstances[0].ageOrTime, 1.0f, 1e-5f);
    gReplayTime = made + 3.5f;
    ReplayDebrisInstances();
    EXPECT_EQ(gNumDebrisInstances, 0);

    // The limit is inclusive: a shard made at 10 s lasts to 13 s, so a window starting at 13 keeps
    // it and one at 13.01 drops it.
    TrimDebrisHistory(made + 3.0f);
    EXPECT_EQ(gNumDebrisHistory, 1) << "kept while time + 3 reaches the window";
    TrimDebrisHistory(made + 3.01f);
    EXPECT_EQ(gNumDebrisHistory, 0);
}

TEST_F(ExplosionTest, TheFullPoolRecyclesTheBodyWithTheSmallestSerial) {
    ResetPylons();
    // Numbering from 0 gives the bodies that fill the pool serials 0 to kMaxPylons - 1, so the one
    // spawned after them must get kMaxPylons.
    gPylonSerial = 0;
    SinglePylon* first = nullptr;
    for (int i = 0; i < kMaxPylons; ++i) {
        SinglePylon* p = SpawnSinglePylon(-1, -1, -1, static_cast<float>(i), 0, 0, Mat3Identity(), 1.0f);
        ASSERT_NE(p, nullptr);
        if (i == 0) first = p;
    }
    EXPECT_EQ(gNumPylons, kMaxPylons);
    SinglePylon* next = SpawnSinglePylon(-1, -1, -1, 500, 0, 0, Mat3Identity(), 1.0f);
    EXPECT_EQ(next, first) << "the oldest body makes room";
    EXPECT_EQ(next->serial, kMaxPylons);
    EXPECT_EQ(gNumPylons, kMaxPylons);
    // The same slot comes back, so the new position shows that the old body's state was
    // overwritten.
    EXPECT_EQ(next->storedPosition.x, 500.0f);
}

}  // namespace
