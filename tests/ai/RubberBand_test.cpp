// Opponent strength: the rubber band's targets ahead of and behind the player, its bounds, the last
// stretch of the race, and the cases in which it must leave every factor alone.
#include <gtest/gtest.h>

#include "../track/TrackTestUtil.h"
#include "AiTestUtil.h"

using namespace aitest;

namespace {

constexpr int32_t kPlayer = 0;

class RubberBand : public tracktest::TrackFixture {
protected:
    void SetUp() override {
        TrackFixture::SetUp();
        ASSERT_TRUE(LoadLine(tracktest::CirclePoints(256, 5000.0f), true));
        Reset();
    }
    // Four cars level with each other; the player's strength settings and 10 s already driven at
    // the default strength, as the race set-up leaves them; adaptation of the default far off.
    void Reset() {
        ResetCars();
        for (int32_t i = 0; i < 4; ++i) PlaceCar(i, 0, 0.0f, 20.0f);
        gRaceInfo.PlayerIndex = kPlayer;
        gRaceInfo.TotalLaps = 10;
        gRaceInfo.RubberBandMode = 1;
        gAiPerformance[0] = 0.7f;
        gAiPerformance[1] = 0.9f;
        for (int32_t i = 0; i < 4; ++i) {
            gCars[i].PerfFactor = 0.7f;
            AiPerfIntegral(gCars[i]) = 0.49f * 10.0f;
            AiPerfTime(gCars[i]) = 10.0f;
        }
        gNumCarsAtStart = kMaxCars;
        AiRaceDistance(gCars[kPlayer]) = 20000.0f;
        AiRacePosition(gCars[kPlayer]) = 3;
        gFrameTime = 0.1f;
    }
    void TearDown() override {
        ResetCars();
        TrackFixture::TearDown();
    }
    // Puts opponent 1 `metres` ahead of the player (negative behind) at a race position, and runs
    // the rubber band long enough for the factor to settle.
    float Settle(float metres, int32_t position, int steps = 200) {
        AutoStruct& o = gCars[1];
        AiRaceDistance(o) = AiRaceDistance(gCars[kPlayer]) + metres * 10.0f;
        AiRacePosition(o) = position;
        AiRacePosition(gCars[2]) = AiRacePosition(gCars[3]) = 3;  // level with the player: untouched
        for (int i = 0; i < steps; ++i) UpdateAiRubberBand();
        return o.PerfFactor;
    }
};

TEST_F(RubberBand, TargetsBehindAndAheadOfThePlayer) {
    const float base = 0.7f;
    struct Case {
        const char* what;
        float metres;
        int32_t position;
        int32_t mode;
        float expected;
    } cases[] = {
        {"200 m behind, nobody between: far behind may reach 1", -200.0f, 4, 1, 1.0f},
        {"200 m behind from pole: one position counts", -200.0f, 4, 2, 1.0f},
        {"140 m behind from pole: n = 1 keeps it under 150 m", -140.0f, 4, 2, 0.9f},
        {"60 m behind, nobody between: held at the upper bound", -60.0f, 4, 1, 0.9f},
        {"40 m behind, nobody between", -40.0f, 4, 1, base + 40.0f * 40.0f * 0.02f / 300.0f},
        {"60 m behind from pole", -60.0f, 4, 2, base + 35.0f * 35.0f * 0.02f / 300.0f},
        {"60 m ahead, one car between", 60.0f, 1, 1, base - 35.0f * 35.0f * 0.02f / 300.0f},
        {"within 25 m per position keeps the base", 20.0f, 1, 1, base},
        {"far ahead stops at the lower bound", 400.0f, 2, 1, 0.6f * 0.9f},
    };
    for (const Case& k : cases) {
        Reset();
        gRaceInfo.RubberBandMode = k.mode;
        EXPECT_NEAR(Settle(k.metres, k.position), k.expected, 1e-3f) << k.what;
        EXPECT_FLOAT_EQ(gCars[2].PerfFactor, 0.7f) << "a car at the player's position is left alone";
    }
}

TEST_F(RubberBand, FactorMovesAtItsRates) {
    Settle(-100.0f, 4, 10);  // 1 s towards a higher target
    EXPECT_NEAR(gCars[1].PerfFactor, 0.75f, 1e-4f);
    gCars[1].PerfFactor = 1.0f;
    Settle(0.0f, 4, 2);      // above the upper bound 0.9: falls at 0.5 per second
    EXPECT_NEAR(gCars[1].PerfFactor, 0.9f, 1e-4f);
    Settle(0.0f, 4, 10);     // within the bounds: 0.05 per second towards the base
    EXPECT_NEAR(gCars[1].PerfFactor, 0.85f, 1e-4f);
}

TEST_F(RubberBand, LastStretchCapsEveryOpponentAtTheDefault) {
    gRaceInfo.TotalLaps = 1;
    AiRaceDistance(gCars[kPlayer]) = 2.0f * gRaceTrack.length - 4000.0f;
    gCars[3].PerfFactor = 0.95f;
    EXPECT_NEAR(Settle(-300.0f, 4), 0.7f, 1e-4f);
    EXPECT_LE(gCars[3].PerfFactor, 0.7f);
}

TEST_F(RubberBand, NothingChangesWhenItMustNot) {
    struct Case {
        const char* what;
        void (*set)();
    } cases[] = {
        {"split screen", [] { gRaceInfo.SplitScreen = 1; }},
        {"opponent speed limit", [] { gRaceInfo.OpponentMaxSpeed = 20.0f; }},
        {"player finished", [] { gCars[kPlayer].body.carFlags |= kCarFlagFinished; }},
        {"player held at the start", [] { gCars[kPlayer].body.carFlags |= kAiHeldAtStartFlag; }},
        {"head start not reached", [] {
             gHeadStartActive = 1;
             gRaceInfo.HeadStartPosition = 1;
         }},
        {"no track line", [] { FreeRaceTrack(); }},
    };
    for (const Case& k : cases) {
        Reset();
        k.set();
        Settle(-200.0f, 4);
        EXPECT_FLOAT_EQ(gCars[1].PerfFactor, 0.7f) << k.what;
        EXPECT_EQ(AiPerfTime(gCars[1]), 10.0f) << k.what;
    }
}

TEST_F(RubberBand, HeadStartReleasesOnceReached) {
    gHeadStartActive = 1;
    gRaceInfo.HeadStartPosition = 3;
    Settle(-200.0f, 4, 1);
    EXPECT_EQ(gHeadStartActive, 0);
    EXPECT_GT(gCars[1].PerfFactor, 0.7f);
}

TEST_F(RubberBand, DefaultStrengthFollowsTheField) {
    // Three opponents level with the player held at 0.9: once the field has driven (cars - 1) x 10 s
    // the default strength follows them, from 0.7 towards 0.9.
    for (int32_t i = 1; i < 4; ++i) {
        AiRacePosition(gCars[i]) = 3;
        gCars[i].PerfFactor = 0.9f;
        AiPerfIntegral(gCars[i]) = AiPerfTime(gCars[i]) = 0.0f;
    }
    gNumCarsAtStart = 4;
    for (int i = 0; i < 95; ++i) UpdateAiRubberBand();
    EXPECT_FLOAT_EQ(gAiPerformance[0], 0.7f) << "not before 30 s";
    for (int i = 0; i < 10; ++i) UpdateAiRubberBand();
    EXPECT_NEAR(gAiPerformance[0], 0.9f, 1e-3f);
}

}  // namespace
