// Every race mode of the race rules on the demo town, headless: the race is started as the menus start
// it (the mode, its route kind and stop time in the race data), loaded on the loading thread and run by
// the real simulation step. The player's part is played where a driver must act: the AI drives the
// laps, the test puts the car at the route's points, alongside the relay car or into the target box,
// and presses the action button. Each row runs to the end its mode defines and checks the results row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Platform/input/KeyCodes.h"
#include "Platform/input/VirtualInput.h"
#include "RaceFixture.h"
#include "cars/AutoStruct.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "frontend/Profiles.h"
#include "gui/dataset/NDDataSet.h"
#include "input/InputDevices.h"
#include "physics/RigidBody.h"
#include "race/CarRace.h"
#include "race/MissionGoals.h"
#include "race/MissionObjective.h"
#include "race/RaceData.h"
#include "race/RaceMessageSink.h"
#include "race/RaceResults.h"
#include "race/RaceTexts.h"
#include "race/RoutePoints.h"
#include "shell/FrameDriver.h"
#include "shell/SimulationStep.h"
#include "world/RaceTrack.h"
#include "world/roads/Waypoints.h"

namespace {

constexpr int32_t kCircuit = 1;   // track 1: the demo circuit, a loop
constexpr int32_t kRouteRun = 2;  // track 2: on routes, the town's checkpoint route once round the circuit
constexpr int32_t kGoalTimeLimit = 3;
constexpr int32_t kCheckpointRunMission = 1;

bool gOver = false;
std::vector<std::string> gMessages;

// How the test plays the player's part.
enum class Play { AiLaps, RoutePoints, StandAfterStart, Relay, TargetHit, TargetMissed, FreeDrive, FinalStop };
// How the race ends.
enum class End { Finished, TimedOut, HandedOver, Destroyed, NeverEnds };

struct ModeCase {
    const char* name;
    int32_t mode;
    int32_t track;
    int32_t opponents;
    int32_t laps;
    int32_t routeKind;
    float stopTime;
    int32_t timeLimit;  // tenths; goal 3
    Play play;
    End end;
    bool timeShown;  // the player's results row shows a time (else "out")
};

bool HasMessage(const char* start) {
    return std::any_of(gMessages.begin(), gMessages.end(), [&](const std::string& m) { return m.rfind(start, 0) == 0; });
}

class RaceModes : public testsupport::RaceFixture {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        gOver = false;
        gMessages.clear();
        StartVirtualKeyboard();
        PollInput(false);
        PollInput(false);
        saved_ = gRaceMessageSink.objectiveEventMessage;
        gRaceMessageSink.objectiveEventMessage = [](AutoStruct*, const char* text) { gMessages.emplace_back(text); };
    }
    void TearDown() override {
        gRaceMessageSink.objectiveEventMessage = saved_;
        gSimulationCalls = DefaultSimulationCalls();
        StopVirtualKeyboard();
        RaceFixture::TearDown();
    }

    void LoadMode(const ModeCase& c) {
        aiDrivesPlayer_ = c.play == Play::AiLaps;
        LoadRace(c.opponents, c.laps, 1, [&](RaceData& d) {
            d.trackRow = c.track;
            d.raceMode = c.mode;
            d.waypointRouteKind = c.routeKind;
            d.stopTime = c.stopTime;
            d.trackEndFlag = c.play == Play::FinalStop ? 0 : 1;
            d.targetScale = 1.5f;
            if (c.mode == 20) {
                // Mode 20 is the missions' mode: the town's checkpoint run, whose script drives the
                // route's points as its waypoint objective.
                d.Mission = 1;
                d.MissionID = kCheckpointRunMission;
                d.goalEnabled[kObjWaypoint] = 1;
                d.goalLimits[kObjWaypoint] = 1;
            }
            if (c.timeLimit > 0) {
                d.goalEnabled[kGoalTimeLimit] = 1;
                d.goalLimits[kGoalTimeLimit] = c.timeLimit;
            }
        });
        if (HasFatalFailure()) return;
        ASSERT_EQ(gGameType, c.mode);
        // The simulation step's hand-off the test watches: the end of the race.
        gSimulationCalls.postQuitRace = [] { gOver = true; };
    }

    // The player's keyboard as the game polls it: the action key (F) held or let go, read into the
    // controller slots before the next step.
    static void HoldActionKey(bool held) {
        Platform::VirtualInput::SetKey(Platform::kKeyF, held);
        PollInput(false);
    }

    // Puts the car at p (file units) facing along the horizontal direction f, moving at speed m/s.
    static void Place(AutoStruct& car, Vec3 p, Vec3 f, float speed) {
        f.y = 0.0f;
        f = f * (1.0f / std::max(Length(f), 1e-6f));
        const Vec3 side{f.z, 0.0f, -f.x};
        const Mat3 rows{{side.x, side.y, side.z, 0, 1, 0, f.x, f.y, f.z}};
        RigidBody& b = car.body;
        b.position = p * 0.1f;
        QuatFromMat3(rows, b.orientation);
        b.linearVelocity = f * speed;
        b.angularVelocity = Vec3{};
        RigidBody::UpdateMatrices(&b);
    }
    // Track point k of the line and its forward axis.
    static Vec3 TrackAt(int32_t k) { return gRaceTrack.points[std::clamp(k, 0, gRaceTrack.count)].position; }
    static Vec3 TrackForward(int32_t k) {
        return Mat3Column(gRaceTrack.points[std::clamp(k, 0, gRaceTrack.count)].orientation, 2);
    }

    // Steps until the race is over or the limit passes; `each` runs before every step.
    template <typename Each>
    static void RunUntilOver(float limit, Each each) {
        for (float t = 0.0f; !gOver && t < limit; t += kStep) {
            each();
            StepSimulation(kStep);
        }
    }

    // The player's car stands at its next route point, step by step, until the race counts each.
    static void VisitRoutePoints() {
        AutoStruct& car = gCars[gPlayerCar];
        const CarRaceProgress& race = gCarRace[gPlayerCar];
        RunUntilOver(120.0f, [&] {
            if (car.body.carFlags & kCarFlagFinished) return;
            const RouteWaypoint& w = gWaypoints[std::min(race.CheckpointIndex + 1, gWaypointCount - 1)];
            Place(car, w.pos + Vec3{0, 5, 0}, w.hasNext ? w.nextPos - w.pos : Vec3{1, 0, 0}, 0.0f);
        });
    }

    // Drives the player's car alongside the first opponent (the relay car), one box beside it, until
    // the hand-over has happened.
    static void HoldAlongside() {
        const int32_t player = gPlayerCar;
        RunUntilOver(20.0f, [&] {
            if (gCarSwitched) return;
            AutoStruct& me = gCars[player];
            const AutoStruct& other = gCars[1];
            const Vec3 side = Mat3Column(other.body.orientation, 0);
            const Vec3 forward = Mat3Column(other.body.orientation, 2);
            const float across = CarHalfWidth(me) * gRaceInfo.TargetScale;
            const Vec3 at = other.body.worldPosition + side * (across + CarHalfWidth(other) + 3.0f);
            Place(me, at, forward, other.body.speed);
        });
    }

    // The target run: the player's car at its target (or short of it) at 90 km/h; after a second there
    // the player presses the action key once and lets it go.
    static void RunAtTheTarget(bool inside) {
        const int32_t k = gRaceInfo.TargetTrackPoint;
        const Vec3 forward = TrackForward(k);
        const TrackPoint& p = gRaceTrack.points[k];
        Vec3 at = p.position + Mat3Column(p.orientation, 0) * p.lineOffset + Vec3{0, 5, 0};
        if (!inside) at = at - forward * 300.0f;
        int32_t steps = 0;
        RunUntilOver(20.0f, [&] {
            AutoStruct& car = gCars[gPlayerCar];
            ++steps;
            HoldActionKey(steps == 60);
            if (car.body.carFlags & (kCarFlagFinished | kCarFlagOutOfRace)) return;
            Place(car, at, forward, 25.0f);
        });
    }

    void (*saved_)(AutoStruct*, const char*) = nullptr;
};

TEST_F(RaceModes, EachModeRunsToTheEndItsRulesDefine) {
    const ModeCase cases[] = {
        {"lap race", 1, kCircuit, 0, 1, 5, 0.0f, 0, Play::AiLaps, End::Finished, true},
        {"route against the clock", 3, kRouteRun, 0, 1, 5, 0.0f, 900, Play::RoutePoints, End::Finished, true},
        {"route, the time runs out", 3, kRouteRun, 0, 1, 5, 0.0f, 30, Play::StandAfterStart, End::TimedOut, false},
        {"route on bonus time", 4, kRouteRun, 0, 1, 5, 0.0f, 0, Play::RoutePoints, End::Finished, true},
        {"checkpoint gates on bonus time", 5, kCircuit, 0, 1, 0, 0.0f, 0, Play::AiLaps, End::Finished, true},
        {"gates, the bonus runs out", 5, kCircuit, 0, 1, 0, 0.0f, 0, Play::StandAfterStart, End::TimedOut, false},
        {"free drive", 6, kCircuit, 1, 1, 5, 0.0f, 0, Play::FreeDrive, End::NeverEnds, true},
        {"gates with split times", 9, kCircuit, 0, 2, 0, 0.0f, 0, Play::AiLaps, End::Finished, true},
        {"relay", 16, kCircuit, 1, 1, 1, 1.0f, 0, Play::Relay, End::HandedOver, true},
        {"relay on the race data's own values", 16, kCircuit, 1, 1, 5, 0.0f, 0, Play::Relay, End::HandedOver, true},
        {"target run, target hit", 17, kCircuit, 0, 1, 5, 0.0f, 0, Play::TargetHit, End::Finished, true},
        {"target run, target missed", 17, kCircuit, 0, 1, 5, 0.0f, 0, Play::TargetMissed, End::Destroyed, false},
        {"stop at the route's end", 20, kRouteRun, 0, 1, 5, 0.0f, 0, Play::FinalStop, End::Finished, true},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        gOver = false;
        gMessages.clear();
        LoadMode(c);
        if (HasFatalFailure()) return;
        if (c.mode == 6) {
            // Free drive: after a second the race has no state but driving.
            for (float t = 0.0f; gRaceState != kRaceFreeDrive && t < 20.0f; t += kStep) StepSimulation(kStep);
        } else {
            RunToStart();
            if (HasFatalFailure()) return;
        }
        AutoStruct& player = gCars[gPlayerCar];
        CarRaceProgress& race = gCarRace[gPlayerCar];

        switch (c.play) {
            case Play::AiLaps:
                RunUntilOver(400.0f, [] {});
                break;
            case Play::RoutePoints:
                VisitRoutePoints();
                break;
            case Play::StandAfterStart:
                if (c.mode == 5) {
                    // Over the line and through the first gate, then the car stands.
                    Place(player, TrackAt(gRaceTrack.count - 3) + Vec3{0, 5, 0}, TrackForward(0), 20.0f);
                    for (int i = 0; i < 60 && race.CheckpointIndex < 0; ++i) StepSimulation(kStep);
                    ASSERT_EQ(race.CheckpointIndex, 0);
                    EXPECT_GT(race.TimeLeft, 0.0f) << "the first gate credits its time";
                }
                RunUntilOver(120.0f, [&] {
                    const Vec3 along = RaceTrackLoaded() ? TrackForward(0) : Mat3Column(player.body.orientation, 2);
                    Place(player, player.body.worldPosition, along, 0.0f);
                });
                break;
            case Play::FreeDrive:
                RunUntilOver(10.0f, [] {});
                break;
            case Play::Relay:
                HoldAlongside();
                break;
            case Play::TargetHit:
                RunAtTheTarget(true);
                break;
            case Play::TargetMissed:
                RunAtTheTarget(false);
                break;
            case Play::FinalStop:
                ASSERT_GE(gWaypointCount, 2);
                RunUntilOver(60.0f, [&] {
                    if (player.body.carFlags & kCarFlagFinished) return;
                    // The points before the last are passed; the car stands at the last.
                    race.CheckpointIndex = std::max(race.CheckpointIndex, gWaypointCount - 2);
                    Place(player, gWaypoints[gWaypointCount - 1].pos + Vec3{0, 5, 0}, Vec3{1, 0, 0}, 0.0f);
                });
                break;
        }

        switch (c.end) {
            case End::Finished:
                EXPECT_TRUE(gOver) << "the race never ended";
                EXPECT_TRUE(player.body.carFlags & kCarFlagFinished);
                EXPECT_FALSE(race.OutOfRace);
                break;
            case End::TimedOut:
                EXPECT_TRUE(gOver) << "the race never ended";
                EXPECT_TRUE(race.OutOfRace);
                EXPECT_EQ(race.WreckKind, kWreckTimeOut);
                EXPECT_FALSE(player.body.carFlags & kCarFlagFinished);
                break;
            case End::Destroyed:
                EXPECT_TRUE(gOver) << "the race never ended";
                EXPECT_TRUE(player.body.carFlags & kCarFlagOutOfRace);
                EXPECT_FALSE(player.body.carFlags & kCarFlagFinished);
                EXPECT_FALSE(gTargetHit);
                break;
            case End::HandedOver:
                EXPECT_TRUE(gCarSwitched);
                EXPECT_EQ(gPlayerCar, 1);
                EXPECT_TRUE(gCars[0].body.carFlags & kCarFlagAiDriven) << "the computer drives the car handed over";
                EXPECT_EQ(gRaceInfo.Controller[1], 0);
                EXPECT_TRUE(gRaceEventFlags & 0x2000);
                break;
            case End::NeverEnds:
                EXPECT_FALSE(gOver);
                EXPECT_EQ(gRaceState, kRaceFreeDrive);
                break;
        }

        // What each mode shows on the way.
        if (c.mode == 4) EXPECT_TRUE(HasMessage(RaceText(529))) << "no time bonus was shown";
        if (c.mode == 5 && c.end == End::Finished) {
            EXPECT_GT(race.TimeLeft, 0.0f);
            EXPECT_TRUE(HasMessage(RaceText(529)) || gWaypointCount <= 2);
        }
        if (c.mode == 9) EXPECT_TRUE(HasMessage(RaceText(125))) << "no split time was shown on the second lap";
        if (c.mode == 17 && c.end == End::Finished) EXPECT_TRUE(race.TargetReached);
        if (c.mode == 5 || c.mode == 9) EXPECT_GE(race.CheckpointIndex, 0);

        // The results screen's row of the player.
        if (c.end != End::NeverEnds && c.end != End::HandedOver) {
            RaceData& d = *gFrontEnd->raceData;
            BuildRaceResults(d);
            const DriverRecord& row = d.drivers[0];
            if (c.timeShown) {
                EXPECT_EQ(row.lastFinish, 1);
                EXPECT_NE(row.timeText, RaceText(534));
            } else {
                EXPECT_EQ(row.timeText, RaceText(534));
            }
        }
        WaitAndUnloadRace(false);
        gSimulationCalls = DefaultSimulationCalls();
        HoldActionKey(false);
    }
}

// The player rams an opponent standing on the circuit: the damage the opponent takes is worth its share
// of the car's value in score points, which the mission counts as damage caused; over the mission's
// limit of damage caused the mission fails.
TEST_F(RaceModes, RammingAnOpponentCountsAsDamageCausedAndFailsItsLimit) {
    constexpr int32_t kCausedLimit = 300;
    LoadRace(1, 1, 1, [&](RaceData& d) {
        d.trackRow = kCircuit;
        d.raceMode = 1;
        d.Mission = 1;
        d.goalEnabled[kGoalDamageCaused] = 1;
        d.goalLimits[kGoalDamageCaused] = kCausedLimit;
    });
    if (HasFatalFailure()) return;
    gSimulationCalls.postQuitRace = [] { gOver = true; };
    RunToStart();
    if (HasFatalFailure()) return;
    ASSERT_EQ(gRaceInfo.DamageCausedLimit, kCausedLimit);
    AutoStruct& player = gCars[gPlayerCar];
    AutoStruct& opponent = gCars[1];
    ASSERT_GT(gCarRace[1].CarValue, 0) << "a race car is worth something";
    const uint32_t scoreBefore = player.score;
    // The opponent stands at a point of the line; the player comes at it from behind at 110 km/h.
    const int32_t k = 40;
    const Vec3 at = TrackAt(k) + Vec3{0, 5, 0};
    RunUntilOver(4.0f, [&] {
        if (gCarRace[1].Damage > 0.0f) return;
        Place(opponent, at, TrackForward(k), 0.0f);
        if (Length(player.body.worldPosition - at) > 200.0f) Place(player, at - TrackForward(k) * 150.0f, TrackForward(k), 30.0f);
    });
    StepFor(0.5f);
    EXPECT_GT(gCarRace[1].Damage, 0.0f) << "the ram did no damage";
    EXPECT_LT(gCarRace[1].CarValueReported, gCarRace[1].CarValue);
    const int32_t caused = gCarRace[1].CarValue - gCarRace[1].CarValueReported;
    EXPECT_GE(player.score - scoreBefore, static_cast<uint32_t>(caused)) << "the damage is the player's points";
    EXPECT_EQ(gRaceInfo.DamageCaused, gRaceInfo.GoalValue[kGoalDamageCaused]);
    EXPECT_GE(gRaceInfo.DamageCaused, caused);
    if (gRaceInfo.DamageCaused > kCausedLimit) {
        EXPECT_EQ(gRaceInfo.GoalMet[kGoalDamageCaused], 0);
        EXPECT_EQ(gRaceInfo.MissionOk, 0) << "over the limit the mission fails";
    } else {
        ADD_FAILURE() << "the ram caused only " << gRaceInfo.DamageCaused << " points";
    }
}

// A flying start rolls the whole field to the line: while the grid is held the computer drives the
// player's car along with the others, and the player takes it over when the countdown releases it.
// A standing start leaves the held car to the player, who stands.
TEST_F(RaceModes, AFlyingStartHandsTheHeldPlayersCarToTheComputer) {
    for (const uint8_t flying : {uint8_t{1}, uint8_t{0}}) {
        SCOPED_TRACE(flying ? "flying start" : "standing start");
        LoadRace(1, 2, 1, [&](RaceData& d) {
            d.trackRow = kCircuit;
            d.raceMode = 1;
            d.startOption = flying;
        });
        if (HasFatalFailure()) return;
        ASSERT_EQ(gRaceInfo.FlyingStart, flying);
        const AutoStruct& player = gCars[gPlayerCar];
        ASSERT_TRUE(player.body.carFlags & kCarFlagHeldAtStart);
        bool humanWhileHeld = false;
        for (float t = 0.0f; (player.body.carFlags & kCarFlagHeldAtStart) && t < 30.0f; t += kStep) {
            humanWhileHeld = humanWhileHeld || CarIsHuman(player);
            StepSimulation(kStep);
        }
        ASSERT_FALSE(player.body.carFlags & kCarFlagHeldAtStart) << "the field was never released";
        EXPECT_EQ(humanWhileHeld, !flying);
        // The speed the car has when the countdown lets it go: a held player's car stands on its brakes.
        if (flying) EXPECT_GT(player.body.speed, 3.0f) << "the player's car did not roll with the field";
        else EXPECT_LT(player.body.speed, 1.0f) << "a held car at a standing start moved";
        EXPECT_TRUE(CarIsHuman(player)) << "released, the car is the player's";
        WaitAndUnloadRace(false);
    }
}

// Once the player is out of a gate race, the field gains nothing more: while the player races the
// computer car passes gates and its lap clock runs; after the player's bonus time has run out, the same
// stretch of race passes no gate, adds no bonus time and stops its lap clock.
TEST_F(RaceModes, AfterThePlayerIsOutTheFieldGainsNoGateTime) {
    ModeCase gates{"gates", 5, kCircuit, 1, 3, 0, 0.0f, 0, Play::StandAfterStart, End::TimedOut, false};
    LoadMode(gates);
    if (HasFatalFailure()) return;
    RunToStart();
    if (HasFatalFailure()) return;
    AutoStruct& player = gCars[gPlayerCar];
    CarRaceProgress& race = gCarRace[gPlayerCar];
    const CarRaceProgress& rival = gCarRace[1];
    // Over the line and through the first gate, then the car stands.
    Place(player, TrackAt(gRaceTrack.count - 3) + Vec3{0, 5, 0}, TrackForward(0), 20.0f);
    for (int i = 0; i < 60 && race.CheckpointIndex < 0; ++i) StepSimulation(kStep);
    ASSERT_EQ(race.CheckpointIndex, 0);
    struct Stretch {
        int32_t gates = 0;
        float bonus = 0.0f, lapClock = 0.0f;
    };
    // Eight seconds of race with the player standing: the gates the rival passes, the time they credit.
    const auto stretch = [&] {
        Stretch s;
        const float lapClock = rival.LapClock;
        int32_t gate = rival.CheckpointIndex;
        float left = rival.TimeLeft;
        for (float t = 0.0f; t < 8.0f; t += kStep) {
            Place(player, player.body.worldPosition, TrackForward(0), 0.0f);
            StepSimulation(kStep);
            if (rival.CheckpointIndex != gate) ++s.gates;
            s.bonus += std::max(0.0f, rival.TimeLeft - left);
            gate = rival.CheckpointIndex;
            left = rival.TimeLeft;
        }
        s.lapClock = rival.LapClock - lapClock;
        return s;
    };
    race.TimeLeft = 60.0f;  // the player's time lasts the first stretch
    const Stretch racing = stretch();
    ASSERT_EQ(gPlayerOut, 0);
    ASSERT_GE(racing.gates, 1) << "the rival passed no gate while the player raced";
    EXPECT_GT(racing.bonus, 0.0f);
    EXPECT_GT(racing.lapClock, 7.0f);

    race.TimeLeft = 0.0f;  // the player's time has run out
    for (int i = 0; i < 10 && !gPlayerOut; ++i) StepSimulation(kStep);
    ASSERT_EQ(gPlayerOut, 1) << "the race never saw the player out";
    EXPECT_EQ(race.WreckKind, kWreckTimeOut);
    const Stretch out = stretch();
    EXPECT_EQ(out.gates, 0);
    EXPECT_EQ(out.bonus, 0.0f);
    EXPECT_EQ(out.lapClock, 0.0f);
}

// The autopilot in a race on a route without a track line (the race school's run against the clock):
// the computer drives the player's car along the route from the start, through its checkpoints.
TEST_F(RaceModes, TheAutopilotDrivesARouteRaceAlongItsRoute) {
    aiDrivesPlayer_ = true;
    LoadRace(0, 1, 1, [&](RaceData& d) {
        d.trackRow = kRouteRun;
        d.raceMode = 3;
        d.goalEnabled[kGoalTimeLimit] = 1;
        d.goalLimits[kGoalTimeLimit] = 1200;
    });
    if (HasFatalFailure()) return;
    ASSERT_FALSE(RaceTrackLoaded()) << "the route run has no track line";
    gAutopilotRace = 1;
    gSimulationCalls.postQuitRace = [] { gOver = true; };
    RunToStart();
    float fastest = 0.0f;
    RunUntilOver(90.0f, [&] { fastest = std::max(fastest, gCars[gPlayerCar].body.speed); });
    gAutopilotRace = 0;
    EXPECT_GT(fastest, 10.0f) << "the car never drove";
    EXPECT_GE(gCarRace[gPlayerCar].CheckpointIndex, 3) << "the car did not follow the route";
}

// The town's route on bonus time as the race school's second mission drives it: the computer driving
// the player's car from a standing start reaches every point before its time runs out, with time to
// spare at the first point, the one a standing start reaches last. At 60 frames a second and at the
// longest frame an autopilot race takes, as on a slow machine (at 1/12 s a frame, the physics world's
// own longest step, the driver falls behind and the time runs out before the end).
TEST_F(RaceModes, TheAutopilotWinsTheRouteOnBonusTime) {
    for (const float step : {kStep, kAutopilotMaxFrameTime}) {
        SCOPED_TRACE(testing::Message() << "frames of " << step << " s");
        aiDrivesPlayer_ = true;
        LoadRace(0, 1, 1, [&](RaceData& d) {
            d.trackRow = kRouteRun;
            d.raceMode = 4;
        });
        if (HasFatalFailure()) return;
        gAutopilotRace = 1;
        gOver = false;
        gSimulationCalls.postQuitRace = [] { gOver = true; };
        RunToStart();
        gFrameTime = step;
        float leftAtFirstPoint = 1e9f;
        for (float t = 0.0f; !gOver && t < 120.0f; t += step) {
            if (gCarRace[gPlayerCar].CheckpointIndex == 0)
                leftAtFirstPoint = std::min(leftAtFirstPoint, gCarRace[gPlayerCar].TimeLeft);
            StepSimulation(step);
        }
        gAutopilotRace = 0;
        EXPECT_TRUE(gOver) << "the race never ended";
        EXPECT_TRUE(gCars[gPlayerCar].body.carFlags & kCarFlagFinished) << "the time ran out on the way";
        EXPECT_GT(leftAtFirstPoint, 2.0f) << "a standing start reaches the first point with no time to spare";
        WaitAndUnloadRace(false);
        gSimulationCalls = DefaultSimulationCalls();
    }
}

// The career's race school: one mission per race mode, each on a track of the circuit or the town's
// route. Their race values are the race data's own, whatever the track's row holds beside them.
TEST_F(RaceModes, TheRaceSchoolMissionsBringTheirModes) {
    struct Row {
        int32_t mission, mode, track;
    };
    const Row rows[] = {{6, 3, kRouteRun}, {7, 4, kRouteRun}, {8, 5, 3}, {9, 9, 3}, {10, 16, 4}, {11, 17, 5}};
    TFC::CF_NDDataSet* set = gFrontEnd->raceData->dataSet;
    ASSERT_NE(set, nullptr);
    RaceData& d = *gFrontEnd->raceData;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "mission " << r.mission);
        EXPECT_EQ(set->GetCellAt(50, 8, r.mission).ToInt(), r.mode);
        EXPECT_EQ(set->GetCellAt(50, 31, r.mission).ToInt(), 4) << "in the race school";
        d.trackRow = set->GetCellAt(50, 3, r.mission).ToInt();
        ASSERT_EQ(d.trackRow, r.track);
        d.Reset();
        d.trackRow = r.track;
        d.BuildField(ProfileFieldChoices());
        EXPECT_EQ(d.trackName, "DemoTown");
        EXPECT_EQ(d.waypointRouteKind, kDefaultRouteKind);
        EXPECT_FLOAT_EQ(d.stopTime, 0.0f);
        EXPECT_FLOAT_EQ(d.targetScale, kDefaultTargetScale);
        EXPECT_EQ(d.startOption, 0);
    }
}

}  // namespace
