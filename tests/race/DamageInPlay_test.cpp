// What damage and contacts do to a race in play, on the demo circuit, headless: the player drives with
// the keyboard as the game polls it, the real simulation step runs the car, the damage model and the
// contact handlers, and the tests read what the driver would feel: a stuttering engine, a steering that
// pulls, a bump that counts as a hit, and a level script that starts every race from nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "Platform/input/KeyCodes.h"
#include "Platform/input/VirtualInput.h"
#include "RaceFixture.h"
#include "cars/AutoStruct.h"
#include "cars/CarContacts.h"
#include "core/GameOptions.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "input/InputDevices.h"
#include "physics/PhysicsWorld.h"
#include "race/CarRace.h"
#include "race/MissionGoals.h"
#include "race/MissionObjective.h"
#include "race/RaceData.h"
#include "race/RaceRules.h"
#include "race/RaceSetup.h"
#include "race/ScoreEvents.h"
#include "shell/SimulationStep.h"

namespace {

constexpr int32_t kMissionRaceMode = 20;  // the mode whose scripts set the objectives

class DamageInPlay : public testsupport::RaceFixture {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        StartVirtualKeyboard();
        PollInput(false);
    }
    void TearDown() override {
        StopVirtualKeyboard();
        gDamageEnabled = 1;
        RaceFixture::TearDown();
    }

    // The demo circuit with one opponent, started and running, damage on.
    void StartCircuitRace(int32_t mode = 1) {
        LoadRace(1, 3, 1, [&](RaceData& d) { d.raceMode = mode; });
        if (HasFatalFailure()) return;
        RunToStart();
        gDamageEnabled = 1;
    }

    static void Key(int32_t key, bool held) {
        Platform::VirtualInput::SetKey(key, held);
        PollInput(false);
    }
    // Steps the race for the seconds, the keyboard read before every step as the race frame reads it.
    static void Drive(float seconds) {
        for (float t = 0.0f; t < seconds; t += kStep) {
            PollInput(false);
            StepSimulation(kStep);
        }
    }

    // A record of the player's car at the value, without a rise the rate limit would cut down.
    static void SetRecord(int32_t record, float value) {
        DamageRecord& d = gCarRace[gPlayerCar].DamageRecords[record];
        d.value = d.previous = value;
    }
};

// A damaged engine misfires: while a misfire runs the engine takes at most a quarter of the throttle,
// and between misfires it pulls again. An engine at half its damage or less runs clean.
TEST_F(DamageInPlay, ADamagedEngineMisfiresUnderFullThrottle) {
    struct Case {
        const char* name;
        float engine;
        bool misfires;
        bool pulls;  // the car races on: between misfires the engine takes the full throttle
    };
    const Case cases[] = {
        {"wrecked engine", 100.0f, true, false},
        {"badly damaged engine", 80.0f, true, true},
        {"half-damaged engine", 50.0f, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartCircuitRace();
        if (HasFatalFailure()) return;
        AutoStruct& car = gCars[gPlayerCar];
        SetRecord(kDamEngine, c.engine);
        Key(Platform::kKeyUp, true);
        int32_t misfiring = 0, pulling = 0;
        for (float t = 0.0f; t < 4.0f; t += kStep) {
            const bool misfire = car.misfireTimer > 0.0f;
            PollInput(false);
            StepSimulation(kStep);
            if (misfire) {
                ++misfiring;
                EXPECT_LE(car.body.effectiveThrottle, 0.25f) << "at " << t << " s";
            } else if (car.body.effectiveThrottle > 0.25f) {
                ++pulling;
            }
        }
        Key(Platform::kKeyUp, false);
        EXPECT_EQ(misfiring > 0, c.misfires) << misfiring << " steps of misfire";
        EXPECT_EQ(pulling > 0, c.pulls) << pulling << " steps at more than a quarter throttle";
        WaitAndUnloadRace(false);
    }
}

// A damaged chassis pulls the steering against the way the driver last steered hard: let go of the
// wheel after a right turn and the car pulls left, after a left turn it pulls right. A sound chassis
// lets the wheel come back to the middle.
TEST_F(DamageInPlay, ADamagedChassisPullsAgainstTheLastHardTurn) {
    struct Case {
        const char* name;
        int32_t key;
        float chassis;
        float pull;  // the steering angle the car settles at, within 0.02
    };
    const Case cases[] = {
        {"right turn, chassis wrecked", Platform::kKeyRight, 100.0f, -0.1f},
        {"left turn, chassis wrecked", Platform::kKeyLeft, 100.0f, 0.1f},
        {"left turn, chassis at three quarters", Platform::kKeyLeft, 75.0f, 0.025f},
        {"right turn, chassis sound", Platform::kKeyRight, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartCircuitRace();
        if (HasFatalFailure()) return;
        AutoStruct& car = gCars[gPlayerCar];
        SetRecord(kDamChassis, c.chassis);
        Key(c.key, true);
        Drive(1.0f);
        Key(c.key, false);
        Drive(1.5f);
        if (c.chassis > 0.0f) EXPECT_FLOAT_EQ(car.steeringPull, c.pull > 0.0f ? 1.0f : -1.0f);
        EXPECT_NEAR(car.body.steeringAngle, c.pull, 0.02f);
        WaitAndUnloadRace(false);
    }
}

// In a hit-count mission a bump of the target counts once it is harder than a brush (0.6, either way
// along the contact normal): the contact handler counts it for both cars and the mission's objective
// sees the hit.
TEST_F(DamageInPlay, ABumpOfTheTargetCountsAsAHitAboveABrush) {
    struct Case {
        float strength;
        int32_t hits;
    };
    const Case cases[] = {{0.3f, 0}, {0.6f, 0}, {1.0f, 1}, {-1.0f, 1}, {8.0f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("strength " + std::to_string(c.strength));
        StartCircuitRace(kMissionRaceMode);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(RunLua("RaceInfos:SetObjective('HitCount', 1, 3, 0, 0)"));
        ASSERT_EQ(gRaceInfo.HitCountMode, 1);
        const int32_t before = gRaceInfo.ObjectiveCount[kObjHitCount];
        AutoStruct& player = gCars[gPlayerCar];
        AutoStruct& target = gCars[1];
        player.body.speed = target.body.speed = 10.0f;
        ContactReport r{};
        r.bodyA = &player.body;
        r.bodyB = &target.body;
        r.normal = Vec3{0.0f, 0.0f, 1.0f};
        r.velocityChange = Vec3{0.0f, 0.0f, -c.strength};
        OnCarCarContact(&r, &target.body, &player.body);
        EXPECT_EQ(gCarHits[gPlayerCar][1], c.hits);
        EXPECT_EQ(gCarHits[1][gPlayerCar], c.hits);
        StepSimulation(kStep);
        EXPECT_EQ(gRaceInfo.ObjectiveCount[kObjHitCount] - before, c.hits) << "the objective saw the hit";
        // The pair cools down for a second: a second bump at once does not count again.
        OnCarCarContact(&r, &target.body, &player.body);
        EXPECT_EQ(gCarHits[gPlayerCar][1], c.hits);
        WaitAndUnloadRace(false);
    }
}

// A slide with counter-steer is measured against the car's own grip: the same slide that a car of full
// grip holds without drifting (intensity below a quarter) is a drift for a car of grip 0.8, and it pays
// floor(amount / 5) - 1 points, the amount summed over the slide as dt x forward rate x intensity.
TEST_F(DamageInPlay, ADriftIsMeasuredAgainstTheCarsGrip) {
    constexpr float kSpeed = 25.0f;      // m/s
    constexpr float kAngle = 0.4f;       // rad, the slide angle off the nose
    constexpr float kSlideSeconds = 3.0f;
    constexpr float kIntensityAtFullGrip = 0.22f;
    struct Case {
        float grip;
        bool drifts;
    };
    for (const Case c : {Case{1.0f, false}, Case{0.8f, true}}) {
        SCOPED_TRACE("grip " + std::to_string(c.grip));
        StartCircuitRace();
        if (HasFatalFailure()) return;
        ASSERT_NE(gScoringActive, 0);
        AutoStruct& car = gCars[gPlayerCar];
        CarRaceProgress& race = gCarRace[gPlayerCar];
        race.Lap = std::max(race.Lap, 1);
        car.body.grip = c.grip;
        const int32_t before = gRaceInfo.Grid[gPlayerCar].DriftPoints;
        // The slide turns the car's path at the rate that gives the lateral acceleration; the nose
        // stays the slide angle inside the path, against the push (counter-steer).
        const float a = kIntensityAtFullGrip * gPhysicsGravity / kAngle;
        const float turn = -a / (kSpeed * std::cos(kAngle));
        Vec3 track = Mat3Column(car.trackPosition.orientation, 2);
        track.y = 0.0f;
        track = track * (1.0f / std::max(Length(track), 1e-6f));
        const auto pose = [&](float heading, float slide) {
            const Vec3 d{track.x * std::cos(heading) + track.z * std::sin(heading), 0.0f,
                         track.z * std::cos(heading) - track.x * std::sin(heading)};
            const Vec3 dSide{d.z, 0.0f, -d.x};
            const Vec3 nose = d * std::cos(slide) - dSide * std::sin(slide);
            const Vec3 side{nose.z, 0.0f, -nose.x};
            car.body.rotation = Mat3{{side.x, side.y, side.z, 0, 1, 0, nose.x, nose.y, nose.z}};
            car.body.linearVelocity = d * kSpeed;
            car.body.speed = kSpeed;
            car.body.drive.sinceBodyContact = car.body.drive.sinceWorldContact = 100.0f;
            return std::pair{d, side};
        };
        float amount = 0.0f, heading = 0.0f;
        Vec3 previous{};
        gFrameTime = kStep;
        for (float t = 0.0f; t < kSlideSeconds; t += kStep) {
            const auto [d, side] = pose(heading, kAngle);
            if (t > 0.0f) {
                const float lateral = Dot((d * kSpeed - previous) * (1.0f / kStep), side);
                const float intensity = std::fabs(lateral) / (c.grip * gPhysicsGravity) * kAngle;
                if (intensity > 0.25f) amount += kStep * Dot(track, d) * kSpeed * intensity;
            }
            previous = d * kSpeed;
            UpdateCarScoring(&car);
            heading += turn * kStep;
        }
        // Straight on: the drift ends and is booked a second later.
        for (float t = 0.0f; t < 1.5f; t += kStep) {
            pose(heading, 0.0f);
            UpdateCarScoring(&car);
        }
        const int32_t points = gRaceInfo.Grid[gPlayerCar].DriftPoints - before;
        if (c.drifts) {
            const int32_t expected = static_cast<int32_t>(std::floor(amount * 0.2f)) - 1;
            ASSERT_GE(expected, 1) << "the slide is long enough to pay";
            EXPECT_EQ(points, expected) << "amount " << amount;
        } else {
            EXPECT_EQ(points, 0);
            EXPECT_FLOAT_EQ(amount, 0.0f) << "the slide stays below a drift's intensity";
        }
        WaitAndUnloadRace(false);
    }
}

// A car at rest with every wheel off the ground (on its roof) is stopped, not flying: it starts no jump, so
// the events it had running are not spoiled and ended over and over while it lies there. Moving with its wheels
// up, it is flying.
TEST_F(DamageInPlay, ACarLyingOnItsRoofMakesNoJump) {
    struct Case {
        float speed;
        bool jumps;
    };
    for (const Case c : {Case{0.0f, false}, Case{2.5f, false}, Case{12.0f, true}}) {
        SCOPED_TRACE("speed " + std::to_string(c.speed));
        StartCircuitRace();
        if (HasFatalFailure()) return;
        ASSERT_NE(gScoringActive, 0);
        AutoStruct& car = gCars[gPlayerCar];
        gCarRace[gPlayerCar].Lap = std::max(gCarRace[gPlayerCar].Lap, 1);
        CarScoring& s = gCarScoring[gPlayerCar];
        bool jumped = false;
        gFrameTime = kStep;
        for (int i = 0; i < 30; ++i) {
            car.body.carFlags &= ~kWheelsOnGroundAll;
            car.body.speed = c.speed;
            car.body.linearVelocity = Mat3Column(car.trackPosition.orientation, 2) * c.speed;
            UpdateCarScoring(&car);
            for (int e = 0; e < s.ring.count; ++e) jumped |= s.ring.At(e).kind == kScoreJump;
        }
        EXPECT_EQ(jumped, c.jumps);
        WaitAndUnloadRace(false);
    }
}

// A drift pays into the grid entry and the drift point total, nothing else: in a mission that limits the
// damage caused to 5 points, two drifts of 30 and 20 units leave the damage caused at 0 and the player
// racing, and the drift goal counts their amounts, 50, against its limit of 50.
TEST_F(DamageInPlay, DriftsCountTheirAmountForTheDriftGoalAndNoDamageCaused) {
    LoadRace(0, 3, 1, [&](RaceData& d) {
        d.raceMode = 1;
        d.Mission = 1;
        d.goalEnabled[kGoalDamageCaused] = 1;
        d.goalLimits[kGoalDamageCaused] = 5;
        d.goalEnabled[kGoalDrift] = 1;
        d.goalLimits[kGoalDrift] = 50;
    });
    if (HasFatalFailure()) return;
    RunToStart();
    if (HasFatalFailure()) return;
    AutoStruct& car = gCars[gPlayerCar];
    CarScoring& scoring = gCarScoring[gPlayerCar];
    gCarRace[gPlayerCar].Lap = std::max(gCarRace[gPlayerCar].Lap, 1);  // the feats count from the line on
    const uint32_t scoreBefore = car.score;
    struct Drift {
        float amount;
        int32_t total, gridPoints;  // after it: floor(amount) summed, floor(amount / 5) - 1 summed
    };
    for (const Drift drift : {Drift{30.2f, 30, 5}, Drift{20.9f, 50, 8}}) {
        SCOPED_TRACE(drift.amount);
        // The slide is over and the car rolls on straight: the drift is booked a second later.
        ScoreEvent& e = AddScoreEvent(scoring, kScoreDrift);
        e.state = kScoreEnding;
        scoring.driftAmount = drift.amount;
        scoring.driftDuration = scoring.driftEndTimer = 0.0f;
        for (float t = 0.0f; t < 1.2f; t += kStep) {
            car.body.drive.sinceBodyContact = car.body.drive.sinceWorldContact = 100.0f;
            StepSimulation(kStep);
        }
        EXPECT_EQ(scoring.driftPointTotal, drift.total);
        EXPECT_EQ(gRaceInfo.Grid[gPlayerCar].DriftPoints, drift.gridPoints);
        EXPECT_EQ(gRaceInfo.DamageCaused, 0);
        EXPECT_EQ(gRaceInfo.GoalValue[kGoalDamageCaused], 0);
        EXPECT_EQ(car.score, scoreBefore) << "a drift is no score points";
        EXPECT_EQ(gRaceInfo.MissionOk, 1) << "the drift failed the mission";
        EXPECT_FALSE(car.body.carFlags & (kCarFlagFinished | kCarFlagOutOfRace));
    }
    EvaluateMissionGoals(*gFrontEnd->raceData);
    EXPECT_EQ(gRaceInfo.GoalValue[kGoalDrift], 50);
    EXPECT_EQ(gRaceInfo.GoalMet[kGoalDrift], 1);
    EXPECT_EQ(gRaceInfo.GoalMet[kGoalDamageCaused], 1);
}

// A level script's globals belong to its race: the next race, even on the same circuit (a quick
// reload), starts with what its scripts set and nothing a script of the race before left behind.
TEST_F(DamageInPlay, TheNextRaceStartsWithAFreshLevelScript) {
    StartCircuitRace();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(RunLua("LeftOverFromTheLastRace = 42"));
    ASSERT_EQ(LuaText("LeftOverFromTheLastRace"), "42");
    for (const bool unloadFirst : {false, true}) {
        SCOPED_TRACE(unloadFirst ? "after the menus unloaded the race" : "straight into the next race");
        if (unloadFirst) WaitAndUnloadRace(false);
        StartCircuitRace();
        if (HasFatalFailure()) return;
        EXPECT_EQ(LuaText("LeftOverFromTheLastRace"), "nil");
        EXPECT_NE(LuaText("Cars"), "nil") << "the new race's objects are in the new state";
        ASSERT_TRUE(RunLua("LeftOverFromTheLastRace = 42"));
    }
}

}  // namespace
