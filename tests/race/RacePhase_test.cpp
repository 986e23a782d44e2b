// The race state machine and per-car progress with kinematic cars: release times, laps and their
// times, finishing, the finish phase, ranking and the race-mode rules.
#include "RaceTestUtil.h"
#include "cars/CarDestruction.h"
#include "cars/Drivetrain.h"
#include "core/GameLoop.h"
#include "race/RaceSetup.h"
#include "core/ViewState.h"

using namespace racetest;

namespace {

// The race rules' own clocks: the race views' start flight, which sets the countdown back by its
// length, is left out here.
class RacePhaseTest : public RaceFixture {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        savedFlight_ = gRaceStartFlightHook;
        gRaceStartFlightHook = nullptr;
    }
    void TearDown() override {
        gRaceStartFlightHook = savedFlight_;
        RaceFixture::TearDown();
    }
    void (*savedFlight_)() = nullptr;
    void Loop(int32_t cars, int32_t mode, int32_t laps = 3) {
        ASSERT_TRUE(LoadLine(tracktest::CirclePoints(120, 600.0f), true));
        Field(cars, mode, laps);
    }
    bool Held(int32_t i) const { return (gCars[i].body.carFlags & kCarFlagHeldAtStart) != 0; }
    bool Finished(int32_t i) const { return (gCars[i].body.carFlags & kCarFlagFinished) != 0; }
    // Steps until the race runs (every racer released), at most limit seconds; the time it took.
    float RunToRelease(float limit = 20.0f) {
        float t = 0.0f;
        while (gRaceState == kRaceStartPhase && t < limit) {
            Step();
            t += 0.1f;
        }
        return t;
    }
};

TEST_F(RacePhaseTest, ModeTwoReleasesEveryCarAfterOneSecondWithoutCountdown) {
    Loop(3, 2);
    SetupRace();
    for (int s = 0; s < 9; ++s) {
        Step();
        EXPECT_TRUE(Held(0));
        EXPECT_FLOAT_EQ(gCarRace[1].StartCountdown, -1.0f);
    }
    Step();  // 1.0 s, give or take the float sum
    Step();
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(Held(i));
        EXPECT_EQ(gCars[i].body.gear, 1);
    }
    EXPECT_EQ(gRaceState, kRaceRunning);
    EXPECT_EQ(gRaceStartFlag, 1);
    EXPECT_FALSE(gLapFinishActive);
}

TEST_F(RacePhaseTest, LapRaceCountsDownFourSeconds) {
    Loop(2, 1);
    SetupRace();
    Step();
    EXPECT_NEAR(gCarRace[0].StartCountdown, 3.9f, 1e-4f);
    const float t = RunToRelease();
    EXPECT_NEAR(t, 4.0f, 0.15f);
    EXPECT_TRUE(gLapFinishActive);
}

TEST_F(RacePhaseTest, StaggeredStartReleasesGridPositionThreeThreeSecondsAfterThePole) {
    Loop(4, 1);
    gRaceInfoSaved.StaggeredStart = 1;
    gRaceInfoSaved.StaggerInterval = 1.5f;
    gRaceInfoSaved.HeadStartPosition = 0;
    SetupRace();
    float released[4] = {-1, -1, -1, -1};
    for (int s = 1; s <= 120; ++s) {
        Step();
        for (int32_t i = 0; i < 4; ++i)
            if (released[i] < 0.0f && !Held(i)) released[i] = static_cast<float>(s) * 0.1f;
    }
    ASSERT_GT(released[0], 0.0f);
    EXPECT_NEAR(released[2] - released[0], 3.0f, 0.11f);
    EXPECT_NEAR(released[1] - released[0], 1.5f, 0.11f);
    EXPECT_EQ(gRaceState, kRaceRunning);
}

TEST_F(RacePhaseTest, FlyingStartDelaysTheCountdownSoTheFieldReachesTheLine) {
    ASSERT_TRUE(LoadLine(tracktest::StraightPoints(400, 20.0f), false));
    struct Case {
        float before;  // player's distance before the start line
        float clock;   // phase clock after the first step of 0.1 s
    } cases[] = {{1800.0f, -1.5f + 0.1f}, {600.0f, 0.1f}};
    for (const Case& c : cases) {
        Field(2, 1);
        gRaceInfoSaved.FlyingStart = 1;
        SetupRace();
        gAiDefaultMaxSpeed = 30.0f;
        const float line = gRaceTrack.points[gStartLineIndex].distance;
        Move(0, line - c.before);
        Step();
        EXPECT_NEAR(gCountdownStartTime, c.clock, 1e-3f) << c.before;
        EXPECT_EQ(gCountdownAligned, 1);
    }
}

TEST_F(RacePhaseTest, ReversingOverTheLineLosesALapButNeverMoreThanOneBelowTheBest) {
    Loop(1, 1);
    SetupRace();
    RunToRelease();
    const float length = gRaceTrack.length;
    float d = length - 100.0f;
    auto driveTo = [&](float target) {
        const float step = target > d ? 30.0f : -30.0f;
        while ((step > 0.0f && d < target) || (step < 0.0f && d > target)) {
            d += step;
            Move(0, d);
            Step();
        }
    };
    driveTo(length + 100.0f);  // over the line: lap 1
    EXPECT_EQ(gCarRace[0].Lap, 1);
    EXPECT_EQ(gCarRace[0].LapCounter, 1);
    driveTo(length - 100.0f);  // back over it
    EXPECT_EQ(gCarRace[0].LapCounter, 0);
    EXPECT_EQ(gCarRace[0].Lap, 1);
    driveTo(length - 400.0f);
    d -= length;  // once more backwards through a whole lap and over the line again
    Move(0, d);
    Step();
    driveTo(-2.0f * length + 200.0f);
    EXPECT_EQ(gCarRace[0].LapCounter, 0);  // not below Lap - 1
    EXPECT_EQ(gCarRace[0].Lap, 1);
}

TEST_F(RacePhaseTest, LapTimesRecordAndTrackRecordOutsideFreeDrive) {
    for (int32_t mode : {1, 6}) {
        Loop(1, mode, 5);
        gRaceInfoSaved.TrackRecordRow = 1;
        SetupRace();
        gRaceInfo.TrackRecordTime = 62.0f;
        RunToRelease();
        const float length = gRaceTrack.length;
        // Cross the line, then drive a lap of 61.2 s in 612 steps.
        Move(0, length + 5.0f);
        Step();
        for (int s = 1; s <= 612; ++s) {
            Move(0, length + 5.0f + length * static_cast<float>(s) / 612.0f);
            Step();
        }
        const CarRaceProgress& race = gCarRace[0];
        if (mode == 6) {
            // Free drive: no laps, no record.
            EXPECT_FLOAT_EQ(gRaceInfo.TrackRecordTime, 62.0f);
            EXPECT_EQ(gRaceInfo.TrackRecordCar, -1);
            continue;
        }
        EXPECT_EQ(race.Lap, 2);
        EXPECT_NEAR(race.LastLapTime, 61.2f, 0.11f);
        EXPECT_FLOAT_EQ(race.BestLapTime, race.LastLapTime);
        EXPECT_FLOAT_EQ(gRaceInfo.TrackRecordTime, race.LastLapTime);
        EXPECT_EQ(gRaceInfo.TrackRecordCar, 0);
    }
}

// The lap clocks stand while the start flyover runs and while the player is out of the race: neither
// is time anybody drives a lap in.
TEST_F(RacePhaseTest, LapClocksStandDuringTheFlyoverAndOnceThePlayerIsOut) {
    const struct {
        const char* what;
        uint8_t flyover, playerOut;
        bool runs;
    } cases[] = {{"racing", 0, 0, true}, {"start flyover", 1, 0, false}, {"player out", 0, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Loop(2, 1);
        SetupRace();
        RunToRelease();
        gFlyoverActive = c.flyover;
        gPlayerOut = c.playerOut;
        const float before[2] = {gCarRace[0].LapClock, gCarRace[1].LapClock};
        for (int s = 0; s < 10; ++s) Step();
        gFlyoverActive = 0;
        gPlayerOut = 0;
        for (int32_t i = 0; i < 2; ++i) EXPECT_NEAR(gCarRace[i].LapClock - before[i], c.runs ? 1.0f : 0.0f, 1e-4f) << i;
    }
}

// An offered rewind is dropped when the player's car finishes a loop race, so that it cannot start
// after the line; an opponent's finish leaves it.
TEST_F(RacePhaseTest, ThePlayersFinishDropsAnOfferedRewind) {
    Loop(2, 1, 1);
    SetupRace();
    RunToRelease();
    NoteGrid();
    for (int32_t i = 0; i < 2; ++i) CrossLine(i, 1);
    gRewindOfferTime = 2.0f;
    CrossLine(1, 2);
    ASSERT_TRUE(Finished(1));
    EXPECT_GT(gRewindOfferTime, 0.0f) << "the opponent's finish dropped the player's offer";
    gRewindPending = 1;
    CrossLine(0, 2);
    ASSERT_TRUE(Finished(0));
    EXPECT_EQ(gRewindOfferTime, 0.0f);
    EXPECT_EQ(gRewindPending, 0);
}

// A car put out of the race stops burning its boost: the engine reads the car's own boost byte.
TEST_F(RacePhaseTest, ACarPutOutStopsBurningBoost) {
    Loop(1, 1, 5);
    gRaceInfoSaved.BoostEnabled = 1;
    gRaceInfoSaved.BoostBudget = 1.0f;
    SetupRace();
    RunToRelease();
    AutoStruct& car = gCars[0];
    car.body.drive.boost = 1;
    Step();
    ASSERT_EQ(gCarRace[0].BoostActive, 1);
    SetCarOut(&car, kWreckTimeOut, 0.0f);
    Step();
    EXPECT_EQ(gCarRace[0].OutOfRace, 1);
    EXPECT_EQ(car.body.drive.boost, 0);
    Step();
    EXPECT_EQ(gCarRace[0].BoostActive, 0) << "the race's copy came back from the car's boost byte";
}

// An exploded car runs its wreck: the destruction hands the wreck to the race rules every step, so its
// 8 s of smoke run down once per step (also when the damage model sees the engine gone), and a new race
// starts the car whole, not wrecked again.
TEST_F(RacePhaseTest, AnExplodedCarRunsItsWreckOnceAStepUntilTheNextRace) {
    for (const float engine : {0.0f, 100.0f}) {
        SCOPED_TRACE(engine);
        Loop(1, 1, 5);
        SetupRace();
        RunToRelease();
        AutoStruct& car = gCars[0];
        StartCarDestruction(&car, 0.0f);
        gFrameTime = 0.1f;
        UpdateCarDestruction(&car);
        ASSERT_EQ(car.destructionStage, kDestructionDone);
        ASSERT_FLOAT_EQ(gCarRace[0].WreckTimer, 8.0f);
        gCarRace[0].DamageRecords[kDamEngine].value = gCarRace[0].DamageRecords[kDamEngine].previous = engine;
        for (int s = 0; s < 20; ++s) {
            UpdateCarDestruction(&car);
            Step();
        }
        EXPECT_NEAR(gCarRace[0].WreckTimer, 6.0f, 1e-3f);
        EXPECT_EQ(gCarRace[0].WreckKind, kWreckWrecked);

        SetupRace();
        EXPECT_EQ(car.destructionStage, kDestructionIdle);
        EXPECT_EQ(car.carStateWord, 0);
        for (int s = 0; s < 5; ++s) {
            UpdateCarDestruction(&car);
            Step();
        }
        EXPECT_EQ(gCarRace[0].WreckTimer, -1.0f) << "the new race wrecked the car again";
        EXPECT_EQ(gCarRace[0].OutOfRace, 0);
    }
}

TEST_F(RacePhaseTest, FinishPhaseIsCutToFourSecondsWhenThePlayerFinishesLast) {
    Loop(3, 1, 1);
    SetupRace();
    RunToRelease();
    NoteGrid();
    // Everybody starts lap 1 (once a car has finished, every car finishes at its next crossing), then
    // cars 1 and 2 finish, then the player.
    for (int32_t i = 0; i < 3; ++i) CrossLine(i, 1);
    CrossLine(1, 2);
    CrossLine(2, 2);
    EXPECT_TRUE(Finished(1));
    EXPECT_TRUE(Finished(2));
    EXPECT_TRUE(gLeaderFinished);
    EXPECT_EQ(gRaceState, kRaceRunning);
    CrossLine(0, 2);
    EXPECT_TRUE(Finished(0));
    EXPECT_EQ(gCarRace[0].Position, 3);
    ASSERT_EQ(gRaceState, kRaceFinishPhase);
    int steps = 0;
    while (!Step() && steps < 200) ++steps;
    // Everybody had finished: only 4 s of the 10 remain.
    EXPECT_NEAR(static_cast<float>(steps + 1) * 0.1f, 4.0f, 0.15f);
    EXPECT_EQ(gRaceFinished, 1);
}

TEST_F(RacePhaseTest, FinishPhaseWaitsForTheOthersThenCutsToFour) {
    Loop(2, 1, 1);
    SetupRace();
    RunToRelease();
    NoteGrid();
    CrossLine(1, 1);
    CrossLine(0, 2);
    ASSERT_EQ(gRaceState, kRaceFinishPhase);
    for (int s = 0; s < 20; ++s) EXPECT_FALSE(Step());  // 2 s while the other still drives
    // The other car runs its lap (a few steps); the phase clock keeps running meanwhile.
    const bool over = CrossLine(1, 2);
    EXPECT_TRUE(Finished(1));
    EXPECT_FALSE(over);
    // Raised to 6 s in the step it finished, over after 10 s.
    EXPECT_NEAR(gCountdownStartTime, 6.0f, 0.11f);
    int steps = 0;
    while (!Step() && steps < 200) ++steps;
    EXPECT_NEAR(static_cast<float>(steps + 1) * 0.1f, 4.0f, 0.15f);
}

TEST_F(RacePhaseTest, ScriptExitTimeEndsTheFinishPhase) {
    Loop(1, 2, 1);
    SetupRace();
    RunToRelease();
    gRaceState = kRaceFinishPhase;
    gCountdownStartTime = 0.0f;
    gEngineExitTime = 2.5f;
    int steps = 0;
    while (!Step() && steps < 100) ++steps;
    EXPECT_EQ(steps + 1, 26);
}

TEST_F(RacePhaseTest, ModeTwoLapsNeverFinishTheRace) {
    Loop(1, 2, 1);
    SetupRace();
    RunToRelease();
    NoteGrid();
    Advance(0, 5.0f * gRaceTrack.length);
    EXPECT_EQ(gCarRace[0].Lap, 5);
    EXPECT_FALSE(Finished(0));
    EXPECT_EQ(gRaceState, kRaceRunning);
}

TEST_F(RacePhaseTest, EqualProgressRanksInCarOrder) {
    Loop(4, 2);
    SetupRace();
    RunToRelease();
    for (int32_t i = 0; i < 4; ++i) Move(i, 300.0f);
    Step();
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(gCarRace[i].Position, i + 1);
    Move(3, 400.0f);
    Step();
    EXPECT_EQ(gCarRace[3].Position, 1);
    EXPECT_EQ(gCarRace[0].Position, 2);
    EXPECT_EQ(gRaceInfo.Grid[3].FinishPosition, 1);
}

TEST_F(RacePhaseTest, EliminationPutsTheLastCarOutAsLapsGoBy) {
    Loop(4, 7, 3);
    SetupRace();
    RunToRelease();
    NoteGrid();
    // Everybody crosses the line twice; car 3 stays last. With 4 cars the last one goes out once
    // 4 - 2 + 1 = 3 is less than its position 4, not after its first crossing.
    for (int32_t i = 0; i < 3; ++i) CrossLine(i, 2);
    CrossLine(3, 1);
    EXPECT_EQ(gCarRace[3].OutOfRace, 0);
    CrossLine(3, 2);
    for (int s = 0; s < 2; ++s) Step();
    EXPECT_EQ(gCarRace[3].OutOfRace, 1);
    EXPECT_EQ(gCarRace[3].WreckKind, kWreckEliminated);
    EXPECT_EQ(gCarRace[3].PositionFixed, 1);
    EXPECT_EQ(gCarRace[0].OutOfRace, 0);
}

// A car whose time has run out in a route race is out: from the step its time ran out, through the
// wreck delay (game type 3 with radius points) and after, it runs no more laps.
TEST_F(RacePhaseTest, ACarWhoseTimeRanOutRunsNoMoreLaps) {
    for (const int32_t mode : {3, 4}) {
        SCOPED_TRACE(mode);
        gGameType = 1;  // the line loads as a lap race's; the set-up then takes the route race's mode
        Loop(1, mode);
        ASSERT_FALSE(HasFatalFailure());
        gRaceInfoSaved.WaypointRouteKind = 2;
        SetupRace();
        RunToRelease();
        NoteGrid();
        gCarRace[0].TimeLeft = 0.0f;
        Step();
        const int32_t lap = gCarRace[0].Lap;
        EXPECT_TRUE(gCars[0].body.carFlags & kCarFlagOutOfRace);
        // Twice round the loop, a stretch at a time, whatever the race state says.
        for (int k = 0; k < 20; ++k) {
            traveled_[0] += gRaceTrack.length / 8.0f;
            Move(0, traveled_[0]);
            Step();
            EXPECT_TRUE(gCars[0].body.carFlags & kCarFlagOutOfRace);
        }
        EXPECT_EQ(gCarRace[0].Lap, lap);
        EXPECT_EQ(gCarRace[0].WreckKind, kWreckTimeOut);
    }
}

// A mission's speed passes count the whole speed the gauge shows, on all four wheels, for half a
// second; the next pass needs five seconds more at speed.
TEST_F(RacePhaseTest, SpeedPassesCountTheWholeSpeedTheGaugeShows) {
    Loop(1, 1);
    SetupRace();
    RunToRelease();
    gRaceInfo.Mission = 1;
    gRaceInfo.GoalEnabled[5] = 1;
    gRaceInfo.SpeedPassLimit = 100;
    const struct {
        const char* name;
        int32_t shown;  // what the gauge shows
        uint32_t wheels;
        float seconds;
        int32_t passes;
    } rows[] = {
        {"one below the limit", 99, 0xF, 1.0f, 0},
        {"showing the limit", 100, 0xF, 1.0f, 1},
        {"a wheel in the air", 120, 0x7, 1.0f, 0},
        {"the next pass five seconds on", 120, 0xF, 6.0f, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CarRaceProgress& race = gCarRace[0];
        race.SpeedPassCount = 0;
        race.SpeedPassTimer = 0.0f;
        for (float t = 0.0f; t < row.seconds - 0.05f; t += 0.1f) {
            Move(0, 500.0f, static_cast<float>(row.shown) / 3.6f);
            gCars[0].body.drive.displaySpeedRounded = row.shown;
            gCars[0].body.carFlags = (gCars[0].body.carFlags & ~0xFu) | row.wheels;
            Step();
        }
        EXPECT_EQ(race.SpeedPassCount, row.passes);
    }
}

TEST_F(RacePhaseTest, TargetRunBelowMinimumSpeedExplodesOnTheThirdStep) {
    Loop(2, 17);
    gRaceInfoSaved.MinSpeed = 80.0f;
    SetupRace();
    RunToRelease();
    Move(0, 500.0f, 79.0f / 3.6f);
    Step();
    Step();
    EXPECT_EQ(gCarRace[0].WreckTimer, -1.0f);
    Step();
    EXPECT_EQ(gCars[0].destructionStage, 1) << "the car's destruction runs";
    EXPECT_TRUE(gCars[0].body.carFlags & kCarFlagOutOfRace);
    gFrameTime = 0.05f;
    UpdateCarDestruction(&gCars[0]);  // it explodes on its first step and reports the wreck
    EXPECT_EQ(gCars[0].destructionStage, kDestructionDone);
    EXPECT_GT(gCarRace[0].WreckTimer, 0.0f);
}

// The race's nitro budget is what the car's drivetrain burns: a set-up car has it, the boost burns it
// down, the HUD's copy follows, and the race's refill fills the same amount again.
TEST_F(RacePhaseTest, TheNitroTheRaceGivesIsTheNitroTheCarBurns) {
    Loop(1, 1, 5);
    gRaceInfoSaved.BoostEnabled = 1;
    gRaceInfoSaved.BoostBudget = 1.0f;
    SetupRace();
    AutoStruct& car = gCars[0];
    ASSERT_FLOAT_EQ(car.body.drive.nitroAmount, 1.0f) << "the boost key needs nitro in the tank";
    car.body.drive.boost = 1;
    gFrameTime = 0.1f;
    for (int s = 0; s < 20; ++s) UpdateEngine(&car);
    EXPECT_NEAR(CarBoostAmount(car), 1.0f - 2.0f * 0.075f, 1e-4f);
    PublishCarRaceValues();
    EXPECT_FLOAT_EQ(car.nitroAmount, CarBoostAmount(car));
    EXPECT_EQ(car.nitroActive, 1) << "the HUD and the exhaust flames see it burn";
    car.body.drive.boost = 0;
    PublishCarRaceValues();
    EXPECT_EQ(car.nitroActive, 0);
    ResetCarBoostState(&car);
    for (int s = 0; s < 10; ++s) UpdateBoostRefill(&car);
    EXPECT_NEAR(car.body.drive.nitroAmount, 1.0f, 1e-4f);
}

TEST_F(RacePhaseTest, BoostRefillsHalfAUnitPerSecondAfterALap) {
    Loop(1, 1, 5);
    gRaceInfoSaved.BoostEnabled = 1;
    gRaceInfoSaved.BoostBudget = 3.0f;
    SetupRace();
    CarBoostAmount(gCars[0]) = 0.0f;
    ResetCarBoostState(&gCars[0]);
    gCarRace[0].BoostActive = 1;  // burning: no idle refill
    for (int s = 0; s < 30; ++s) {
        gFrameTime = 0.1f;
        UpdateBoostRefill(&gCars[0]);
    }
    EXPECT_NEAR(CarBoostAmount(gCars[0]), 1.0f, 1e-4f);
}

TEST_F(RacePhaseTest, FreeDriveLeavesTheStartPhaseAfterOneSecondAndNeverEnds) {
    Loop(2, 6);
    SetupRace();
    for (int s = 0; s < 11; ++s) Step();
    EXPECT_EQ(gRaceState, kRaceFreeDrive);
    EXPECT_FALSE(Held(0));
    NoteGrid();
    EXPECT_FALSE(Advance(0, 3.0f * gRaceTrack.length));
    EXPECT_EQ(gCarRace[0].Lap, 0);  // no laps in free drive
    EXPECT_EQ(gRaceState, kRaceFreeDrive);
}

TEST_F(RacePhaseTest, RelayHandsThePlayersControllerToTheNextCar) {
    Loop(3, 16);
    SetupRace();
    gRaceInfo.Controller[2] = kControllerComputer;
    gPlayerCar = 2;
    gRaceInfo.PlayerIndex = 2;
    gRaceInfo.Controller[2] = 0;
    gRaceInfo.Controller[0] = kControllerComputer;
    gCarRace[2].Damage = 12.0f;
    gCarRace[0].DamageGoalCar = 1;
    gCars[0].body.carFlags |= kCarFlagAiDriven;
    SwitchToNextCar();
    EXPECT_EQ(gPlayerCar, 0);  // wraps after the last car
    EXPECT_EQ(gRaceInfo.PlayerIndex, 0);
    EXPECT_EQ(gRaceInfo.Controller[0], 0);
    EXPECT_EQ(gRaceInfo.Controller[2], kControllerComputer);
    EXPECT_TRUE(gCars[2].body.carFlags & kCarFlagAiDriven);
    EXPECT_FALSE(gCars[0].body.carFlags & kCarFlagAiDriven);
    EXPECT_EQ(gCarRace[0].DamageGoalCar, 0);
    EXPECT_FLOAT_EQ(gSwitchedDamage, 12.0f);
    EXPECT_EQ(gCarSwitched, 1);

    // The next relay starts with no hand-over and no damage carried over from this one.
    SetupRace();
    EXPECT_EQ(gCarSwitched, 0);
    EXPECT_FLOAT_EQ(gSwitchedDamage, 0.0f);
}

}  // namespace

namespace {

TEST_F(RacePhaseTest, TheRespawnBlinkRunsDownWithTheRaceRulesAndStopsAtZero) {
    Loop(2, 1);
    SetupRace();
    gCars[0].respawnBlink = 0.3f;
    gCars[1].respawnBlink = 1.99f;
    for (int s = 0; s < 5; ++s) Step();
    EXPECT_NEAR(gCars[1].respawnBlink, 1.49f, 1e-4f);
    for (int s = 0; s < 20; ++s) Step();
    EXPECT_FLOAT_EQ(gCars[1].respawnBlink, 0.0f);
    EXPECT_FLOAT_EQ(gCars[0].respawnBlink, 0.0f);
}

}  // namespace
