// The race set-up on synthetic lines: the grid's spacing, start and finish lines and lateral places,
// the record restored from its saved copy, and the race-wide values derived from it.
#include "RaceTestUtil.h"
#include "cars/CarStep.h"

using namespace racetest;

namespace {

class RaceSetupTest : public RaceFixture {};

TEST_F(RaceSetupTest, StandingGridOnAnOpenLineSpacesEightCarsAndPlacesTheStartLine) {
    ASSERT_TRUE(LoadLine(tracktest::StraightPoints(200, 20.0f), false));
    Field(8, 1);
    SetupRace();

    EXPECT_FLOAT_EQ(GridSpacing(kCarLength), 42.5f);
    ASSERT_GE(gStartLineIndex, 1);
    EXPECT_GE(gRaceTrack.points[gStartLineIndex].distance, 8 * 42.5f + 120.0f);
    EXPECT_LT(gRaceTrack.points[gStartLineIndex - 1].distance, 8 * 42.5f + 120.0f);
    // The finish moves back to the last point at most 1500 before the end.
    ASSERT_GT(gFinishLineIndex, gStartLineIndex);
    EXPECT_LE(gRaceTrack.points[gFinishLineIndex].distance, gRaceTrack.length - 1500.0f);
    EXPECT_GT(gRaceTrack.points[gFinishLineIndex + 1].distance, gRaceTrack.length - 1500.0f);

    for (int32_t i = 0; i < 8; ++i) {
        const int32_t place = gRaceInfo.Grid[i].GridPosition;
        EXPECT_EQ(place, i + 1);
        EXPECT_EQ(gCarRace[i].Position, place);
        // The last car's base is the line's first point; every car stands with its front at its base.
        EXPECT_NEAR(DistanceOf(i), (8 - place) * 42.5f - kCarLength * 0.5f, 0.01f) << "car " << i;
        // The pole to the left, then alternating.
        EXPECT_NEAR(LateralOf(i), place % 2 == 0 ? 25.0f : -25.0f, 0.01f) << "car " << i;
        EXPECT_TRUE(gCars[i].body.carFlags & kCarFlagHeldAtStart);
        EXPECT_EQ(gCarRace[i].LapCounter, 0);
    }
    EXPECT_EQ(gRaceState, kRaceStartPhase);
    EXPECT_EQ(gRaceInfo.RubberBandMode, 2);
}

TEST_F(RaceSetupTest, OneCarStandsOnTheLineWithoutOffset) {
    ASSERT_TRUE(LoadLine(tracktest::StraightPoints(100, 20.0f), false));
    Field(1, 1);
    SetupRace();
    EXPECT_NEAR(LateralOf(0), 0.0f, 0.01f);
    EXPECT_NEAR(DistanceOf(0), -kCarLength * 0.5f, 0.01f);  // its front at the first point
    EXPECT_GE(gStartLineIndex, 0);
}

TEST_F(RaceSetupTest, LoopGridStandsBehindPointZero) {
    ASSERT_TRUE(LoadLine(tracktest::CirclePoints(120, 600.0f), true));
    Field(4, 1);
    SetupRace();
    EXPECT_EQ(gStartLineIndex, 0);
    EXPECT_EQ(gFinishLineIndex, -1);
    const float length = gRaceTrack.length;
    for (int32_t i = 0; i < 4; ++i) {
        const float behind = 120.0f + static_cast<float>(i) * 42.5f + kCarLength * 0.5f;
        // The lateral places on the curve move the projected distance a little.
        EXPECT_NEAR(DistanceOf(i), length - behind, 2.0f) << "car " << i;
    }
}

TEST_F(RaceSetupTest, ShortOpenLineStillHasStartAndFinishInsideThePoints) {
    // 8 cars need 460 units before the start line; this line is 190 long.
    ASSERT_TRUE(LoadLine(tracktest::StraightPoints(20, 10.0f), false));
    for (int32_t mode : {1, 5}) {
        Field(8, mode);
        SetupRace();
        EXPECT_GE(gStartLineIndex, 0);
        EXPECT_LE(gStartLineIndex, gRaceTrack.count);
        EXPECT_GE(gFinishLineIndex, 0) << "mode " << mode;
        EXPECT_LE(gFinishLineIndex, gRaceTrack.count) << "mode " << mode;
        for (int s = 0; s < 20; ++s) Step();  // the rules read the lines without leaving the points
    }
}

// A flying or rolling start hands each racing car its start speed. The set-up brings the car record up
// to date from the placed body, so the first step measures no jump from standstill: no acceleration
// of speed / step time, and no lean of the body towards it. A standing start leaves the cars still.
TEST_F(RaceSetupTest, StartSpeedIsNoAccelerationInTheFirstStep) {
    ASSERT_TRUE(LoadLine(tracktest::StraightPoints(200, 20.0f), false));
    const struct {
        const char* name;
        bool flying, rolling;
    } cases[] = {{"flying", true, false}, {"rolling", false, true}, {"standing", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Field(2, 1);
        gRaceInfoSaved.FlyingStart = c.flying;
        gRaceInfoSaved.RollingStart = c.rolling;
        for (int32_t i = 0; i < 2; ++i)
            for (float& s : gCars[i].body.swayInputs) s = 0.0f;
        SetupRace();
        // The start speed is the opponents' top speed the set-up works out.
        const float speed = c.flying || c.rolling ? gAiDefaultMaxSpeed : 0.0f;
        if (c.flying || c.rolling) ASSERT_GT(speed, 1.0f);
        for (int32_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            CarPhysic& b = gCars[i].body;
            ASSERT_NEAR(Length(b.linearVelocity), speed, 1e-3f);
            gFrameTime = 1.0f / 60.0f;
            UpdateCarAfterPhysics(&b);  // a first step in which the body kept its speed
            EXPECT_LT(Length(b.localAcceleration), 1e-2f);
            for (float s : b.swayInputs) EXPECT_NEAR(s, 0.0f, 1e-4f);
            EXPECT_NEAR(b.speed, speed, 1e-3f);
            EXPECT_NEAR(b.previousSpeed, speed, 1e-3f) << "no sudden change of speed at the start";
        }
    }
    gRaceInfoSaved.FlyingStart = gRaceInfoSaved.RollingStart = 0;
}

TEST_F(RaceSetupTest, RestartBeginsFromTheSavedRecord) {
    ASSERT_TRUE(LoadLine(tracktest::StraightPoints(100, 20.0f), false));
    Field(2, 1);
    SetupRace();
    gRaceInfo.GoalValue[3] = 77;
    gRaceInfo.TrackRecordTime = 12.0f;
    gRaceInfo.MissionOk = 0;
    SetupRace();
    EXPECT_EQ(gRaceInfo.GoalValue[3], 0);
    EXPECT_EQ(gRaceInfo.MissionOk, 1);
    EXPECT_FLOAT_EQ(gRaceInfo.TrackRecordTime, 0.0f);  // no data set: no record
    EXPECT_EQ(gRaceInfo.TrackRecordCar, -1);
}

TEST_F(RaceSetupTest, RaceWideValuesFromTheRecord) {
    ASSERT_TRUE(LoadLine(tracktest::StraightPoints(100, 20.0f), false));
    struct Case {
        int32_t mode;
        int32_t performance;
        float minSpeed;
        float performanceOut;
        float topSpeed;
    } cases[] = {
        {1, 25, 80.0f, 0.40f, 27.8f},
        {1, 120, 80.0f, 1.20f, 27.8f},
        {17, 100, 0.0f, 1.00f, 0.0f},
        {17, 100, 72.0f, 1.00f, 72.0f * 0.2777778f + 1.0f},
    };
    for (const Case& c : cases) {
        Field(2, c.mode);
        gRaceInfoSaved.OpponentPerformance = c.performance;
        gRaceInfoSaved.MinSpeed = c.minSpeed;
        SetupRace();
        EXPECT_FLOAT_EQ(gAiPerformance[0], c.performanceOut) << c.mode << " " << c.performance;
        EXPECT_NEAR(gAiDefaultMaxSpeed, c.topSpeed, 1e-4f) << c.mode;
        EXPECT_NEAR(gAiRunUpDistance, c.topSpeed * 70.0f, 1e-2f);
        EXPECT_EQ(gGameType, c.mode);
    }
}

TEST_F(RaceSetupTest, OverridesFromEnabledGoals) {
    gRaceInfo = RaceInfo{};
    gRaceInfo.GoalEnabled[3] = 1;
    gRaceInfo.GoalLimit[3] = 900;
    gRaceInfo.GoalEnabled[5] = 1;
    gRaceInfo.GoalLimit[5] = 100;
    gRaceInfo.GoalEnabled[12] = 1;
    gRaceInfo.GoalLimit[12] = 60;
    const uint8_t saved = gSpeedUnitMph;
    gSpeedUnitMph = 1;
    ApplyRaceOverrides();
    gSpeedUnitMph = saved;
    EXPECT_EQ(gRaceInfo.TimeLimit, 900);
    EXPECT_EQ(gRaceInfo.SpeedPassLimit, 62);
    EXPECT_FLOAT_EQ(gRaceInfo.MinSpeed, 60.0f);

    // A checkpoint race with that limit gives every car 90 s.
    ASSERT_TRUE(LoadLine(tracktest::StraightPoints(100, 20.0f), false));
    Field(3, 3);
    gRaceInfoSaved.TimeLimit = 900;
    SetupRace();
    for (int32_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(gCarRace[i].TimeLeft, 90.0f);
}

TEST_F(RaceSetupTest, AiBehaviourByRaceMode) {
    ASSERT_TRUE(LoadLine(tracktest::StraightPoints(100, 20.0f), false));
    Field(4, 8);
    SetupRace();
    EXPECT_EQ(gCars[0].aiMode, kAiBlock);  // grid position 1
    for (int32_t i = 1; i < 4; ++i) {
        EXPECT_EQ(gCars[i].aiMode, kAiPassTarget);
        EXPECT_EQ(gCars[i].aiTarget, 0);
    }
    Field(4, 16);
    SetupRace();
    EXPECT_EQ(gCars[0].aiMode, kAiRace);
    EXPECT_EQ(gCarRace[1].AiBehindTarget, 1);
    EXPECT_EQ(gCarRace[2].AiBehindTarget, 0);
    Field(3, 1);
    gRaceInfoSaved.Grid[2].Participation = 2;  // present, not racing
    SetupRace();
    EXPECT_EQ(gCars[2].aiMode, kAiIdle);
    EXPECT_FALSE(gCars[2].body.carFlags & kCarFlagHeldAtStart);
    EXPECT_EQ(gCarRace[2].IsRacer, 0);
}

}  // namespace
