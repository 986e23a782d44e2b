// Pedals, steering and boost of AI cars: the pedal law against target speeds, the brake hysteresis,
// the lift timer of weak opponents, the filtered lateral target and the boost budget.
#include <gtest/gtest.h>

#include "../track/TrackTestUtil.h"
#include "AiTestUtil.h"
#include "ai/AiCarControl.h"
#include "core/GameOptions.h"
#include "sound/RaceSoundBank.h"

using namespace aitest;

namespace {

// Fixture for the control tests: a straight track line with no physics step. A test sets the
// fields of one car by hand, calls the control function directly and reads back the commands it
// left, so the car's speed changes only when a test places it again.
class AiCarControl : public tracktest::TrackFixture {
protected:
    // ResetCars also sets the race globals, among them a frame time of 0.02 s that holds for tests
    // which set none. The line must be loaded before Car() runs, since PlaceCar reads its points.
    void SetUp() override {
        TrackFixture::SetUp();
        ResetCars();
        ASSERT_TRUE(LoadLine(tracktest::StraightPoints(60, 50.0f), false));
    }
    void TearDown() override {
        ResetCars();
        TrackFixture::TearDown();
    }
    // An AI car on the straight at `speed` that aims at `target`.
    AutoStruct& Car(float speed, float target) {
        PlaceCar(0, 10, 0.0f, speed);
        AutoStruct& c = gCars[0];
        c.body.carFlags |= kAiDrivenFlag;
        c.BrakeScale = 1.2f;
        c.PlanTargetSpeed = 1000.0f;
        c.SpeedCap = target;
        return c;
    }
};

// Expected throttle is 1 - (5 - d) / 6 for d km/h below the target, full from 5 km/h and zero
// above the target. At 3 km/h below, the car rolls at 19.17 m/s against 20 and gets 0.667; exactly
// at the target it still gets 0.167.
TEST_F(AiCarControl, ThrottleFollowsTheSpeedError) {
    struct Case {
        float kmhBelowTarget;
        float throttle;
    } cases[] = {{3.0f, 1.0f - 2.0f / 6.0f}, {5.0f, 1.0f}, {20.0f, 1.0f}, {0.0f, 1.0f - 5.0f / 6.0f},
                 {-1.0f, 0.0f}, {-4.0f, 0.0f}};
    for (const Case& k : cases) {
        const float target = 20.0f;
        AutoStruct& c = Car(target - k.kmhBelowTarget / 3.6f, target);
        ComputeAiPedals(&c);
        EXPECT_NEAR(c.ThrottleCmd, k.throttle, 1e-4f) << k.kmhBelowTarget;
        EXPECT_NEAR(c.body.throttle, k.throttle, 1e-4f) << k.kmhBelowTarget;
        EXPECT_EQ(c.body.brake, 0.0f);
    }
}

TEST_F(AiCarControl, BrakingStartsAboveNinetyEightPercentAndHoldsDownToAQuarter) {
    AutoStruct& c = Car(20.0f, 1000.0f);
    c.PlanTargetSpeed = 10.0f;
    // The order of the steps matters, because the braking state carries over: a need of 0.5 brakes
    // after 0.99 but not after 0.25.
    const struct {
        float need;
        bool brakes;
    } steps[] = {{0.9f, false}, {0.99f, true}, {0.5f, true}, {0.26f, true}, {0.25f, false}, {0.5f, false}};
    for (const auto& s : steps) {
        c.BrakeNeed = s.need;
        ComputeAiPedals(&c);
        EXPECT_EQ(c.BrakeCmd > 0.0f, s.brakes) << s.need;
        if (s.brakes) {
            EXPECT_EQ(c.body.throttle, 0.0f);
            // The 1.2 is the BrakeScale set by Car(); a need of 0.99 gives a pedal of about 0.784.
            EXPECT_NEAR(c.body.brake, s.need / 1.2f * 0.95f, 1e-4f) << s.need;
        }
    }
}

TEST_F(AiCarControl, FinishedCarsNeverAimAboveSixtyKmh) {
    AutoStruct& c = Car(10.0f, 1000.0f);
    c.body.carFlags |= kCarFlagFinished;
    ComputeAiPedals(&c);
    // 60 km/h is 16.67 m/s; plan speed and cap both stand at 1000, so only the finished flag can
    // lower the target.
    EXPECT_NEAR(c.EffTargetSpeed, 16.67f, 1e-3f);
}

TEST_F(AiCarControl, WeakOpponentReturnsToFullThrottleSlowly) {
    // GripUsage 0.6: the lift timer holds at most M = 10 s and takes up to 40 % of the throttle.
    AutoStruct& c = Car(10.0f, 10.0f);
    c.GripUsage = 0.6f;
    gFrameTime = 0.1f;
    // 100 calls of 0.1 s make 10 s, just enough to fill the timer.
    for (int i = 0; i < 100; ++i) ComputeAiPedals(&c);  // lifting at the target speed
    EXPECT_NEAR(c.LiftTimer, 10.0f, 1e-3f);

    c.SpeedCap = 1000.0f;
    ComputeAiPedals(&c);
    EXPECT_NEAR(c.body.throttle, 1.0f - (c.LiftTimer / 10.001f) * 0.4f, 1e-3f);
    EXPECT_GT(c.body.throttle, 0.59f);
    EXPECT_LT(c.body.throttle, 0.62f);
    // Starts at one because the call after raising the cap already counts; the bound of 200 ends
    // the loop if the throttle never recovers.
    int steps = 1;
    while (c.body.throttle < 0.999f && steps < 200) {
        ComputeAiPedals(&c);
        ++steps;
    }
    EXPECT_NEAR(steps * gFrameTime, 10.0f, 0.25f);
}

// Without the AI flag the pedals are the player's own: too fast, the throttle is cut from 1 to 0
// but the brake stays untouched; with nothing to slow for, 0.3 is not raised.
TEST_F(AiCarControl, PlayerGetsOnlyLessThrottle) {
    AutoStruct& c = Car(20.0f, 1000.0f);
    c.body.carFlags &= ~kAiDrivenFlag;
    c.PlanTargetSpeed = 10.0f;
    c.BrakeNeed = 0.5f;
    c.body.throttle = 1.0f;
    c.body.brake = 0.0f;
    ComputeAiPedals(&c);
    EXPECT_EQ(c.body.throttle, 0.0f);
    EXPECT_EQ(c.body.brake, 0.0f);
    c.PlanTargetSpeed = 1000.0f;
    c.BrakeNeed = 0.0f;
    c.body.throttle = 0.3f;
    ComputeAiPedals(&c);
    EXPECT_EQ(c.body.throttle, 0.3f);
}

TEST_F(AiCarControl, DrivingAidBrakesForThePlayerOnlyUnderControlSettingTwo) {
    // Braking hard for a corner: the aid's brake is the brake need x 0.95, never less than the
    // player's own.
    const struct {
        int32_t setting;
        float playerBrake;
        float brake;
    } cases[] = {{0, 0.0f, 0.0f}, {1, 0.0f, 0.0f}, {2, 0.0f, 0.95f}, {2, 0.2f, 0.95f}, {2, 1.0f, 1.0f}};
    const int32_t saved = gControlOptionBValue;
    for (const auto& k : cases) {
        AutoStruct& c = Car(20.0f, 1000.0f);
        c.body.carFlags &= ~kAiDrivenFlag;
        c.PlanTargetSpeed = 5.0f;
        c.BrakeNeed = 1.0f;
        // Car() leaves BrakeCmd alone, so it is cleared here to keep one case's braking out of the
        // next.
        c.BrakeCmd = 0.0f;
        c.body.throttle = 1.0f;
        c.body.brake = k.playerBrake;
        gControlOptionBValue = k.setting;
        ComputeAiPedals(&c);
        // Unlike an AI car's pedal, this one is not divided by BrakeScale: a need of 1 gives 0.95,
        // not 0.79.
        EXPECT_NEAR(c.body.brake, k.brake, 1e-4f) << k.setting << " " << k.playerBrake;
        EXPECT_EQ(c.body.throttle, 0.0f) << k.setting;
    }
    gControlOptionBValue = saved;
}

TEST_F(AiCarControl, FilteredLateralTargetJumpsOnlyWhenDirect) {
    // The direct pass runs first and leaves FilteredLateral at 40. The second pass must therefore
    // start from the car's own position to end 0.48 ahead of it.
    for (bool direct : {true, false}) {
        AutoStruct& c = Car(15.0f, 1000.0f);
        AiSteerMode(c) = 1;
        c.LateralRate = 2.0f;
        c.LateralTarget = 40.0f;
        gFrameTime = 0.02f;
        SteerTowardLateralTarget(&c, direct);
        if (direct) {
            EXPECT_EQ(c.FilteredLateral, 40.0f);
        } else {
            // The ramp opened by one frame: 0.02 x 48 / 2 track units ahead of the car.
            EXPECT_NEAR(c.FilteredLateral - c.trackPosition.lateral, 0.02f * 48.0f / 2.0f, 1e-3f);
        }
        EXPECT_GT(AiSteeringTarget(c), 0.0f) << "steers right";
        EXPECT_LE(std::fabs(AiSteeringTarget(c)), 0.6f);
    }
}

TEST_F(AiCarControl, CarOutsideTheLimitsSteersBackToTheLineAtRateOne) {
    for (float lateral : {-55.0f, 55.0f}) {
        // Placed without Car(), which only puts cars on the centre.
        PlaceCar(0, 10, lateral, 15.0f);
        AutoStruct& c = gCars[0];
        c.body.carFlags |= kAiDrivenFlag;
        AiSteerMode(c) = 0;
        c.LateralRate = 4.0f;
        SteerTowardLateralTarget(&c, false);
        EXPECT_EQ(AiSteerMode(c), 1);
        EXPECT_EQ(c.LateralRate, 1.0f);
        EXPECT_EQ(c.LateralTarget, c.trackPosition.lineOffset);
        // A negative product means opposite signs: a car at +55 must steer left, one at -55 right.
        EXPECT_LT(AiSteeringTarget(c) * lateral, 0.0f) << "steers towards the line";
    }
}

TEST_F(AiCarControl, BoostBudgetAndGears) {
    gRaceInfo.BoostEnabled = 1;
    gNumCarsAtStart = 1;
    AutoStruct& c = Car(30.0f, 1000.0f);
    c.body.gear = 1;
    c.body.drive.nitroAmount = 1.0f;
    c.BoostAllowed = 1;
    c.body.throttle = 1.0f;
    c.ObstacleCar = -1;
    gFrameTime = 0.05f;
    // 200 steps of 0.05 s give the car 10 s in first gear with everything else in favour of a
    // boost.
    for (int i = 0; i < 200; ++i) {
        c.BoostAllowed = 1;
        UpdateAiBoost(&c);
        ASSERT_EQ(c.BoostActive, 0) << "never in first gear";
    }
    c.body.gear = 3;
    int started = 0;
    bool wasActive = false;
    // 1000 s of driving, long enough for the budget rather than the time to end the boosts.
    for (int i = 0; i < 20000; ++i) {
        c.BoostAllowed = 1;
        c.body.throttle = 1.0f;
        UpdateAiBoost(&c);
        // Counts only the change from off to on, so a boost lasting many steps counts once.
        if (c.BoostActive && !wasActive) ++started;
        wasActive = c.BoostActive;
    }
    EXPECT_EQ(started, 15);
    EXPECT_EQ(AiBoostsUsed(c), 15);
}

// At namespace scope because the hook's lambda captures nothing and could not reach a local
// counter.
int gBoostSounds = 0;

TEST_F(AiCarControl, ForcedBoostIsHeardOnlyWhenTheRaceHasBoosts) {
    const RaceSoundHooks saved = gRaceSoundHooks;
    gRaceSoundHooks.playBoost = [](AutoStruct*) { ++gBoostSounds; };
    gNumCarsAtStart = 1;
    for (const int enabled : {0, 1}) {
        gRaceInfo.BoostEnabled = static_cast<uint8_t>(enabled);
        AutoStruct& c = Car(30.0f, 1000.0f);
        c.body.gear = 3;
        c.body.drive.nitroAmount = 1.0f;
        c.body.throttle = 1.0f;
        c.ObstacleCar = -1;
        c.BoostForced = 1;
        c.BoostAllowed = 1;
        // Cleared in each pass, as the first pass's boost may leave times running that Car() does
        // not reset.
        c.BoostTime = c.BoostCooldown = c.BoostDelay = 0.0f;
        gBoostSounds = 0;
        UpdateAiBoost(&c);
        // The forced boost starts in both passes; only its sound depends on BoostEnabled.
        EXPECT_EQ(c.BoostActive, 1) << enabled;
        EXPECT_EQ(gBoostSounds, enabled);
    }
    gRaceSoundHooks = saved;
}

}  // namespace
