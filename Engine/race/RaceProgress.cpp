// Per-car race progress: clocks, laps and lap times, finishing, the race-mode rules that end a race
// early, boost, speed passes, the damage model's step, and the ranking of all cars.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cars/AutoStruct.h"
#include "cars/CarDestruction.h"
#include "cars/explosions/ThrownBodies.h"
#include "cars/loosebodies/SinglePylons.h"
#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "core/Log.h"
#include "race/RaceMessageSink.h"
#include "race/CarRace.h"
#include "race/Damage.h"
#include "core/RaceInfo.h"
#include "race/RaceRules.h"
#include "race/RaceSetup.h"
#include "core/RaceState.h"
#include "core/ViewState.h"
#include "race/RaceTexts.h"
#include "race/RaceScriptEvents.h"
#include "race/RoutePoints.h"
#include "race/replay/Replay.h"
#include "world/RaceTrack.h"
#include "world/TrackPosition.h"
#include "world/roads/Waypoints.h"

using RaceSink::CreateObjectiveEventMessage;

namespace {

constexpr float kBoostIdleSeconds = 5.0f;
constexpr float kBoostRefillSeconds = 2.0f;
constexpr float kSpeedPassHold = 0.5f;
// Written into SpeedPassTimer after a counted pass. The climb from -4.5 to 0.5 makes a car that
// keeps its speed wait 5 more seconds for the next one.
constexpr float kSpeedPassRepeat = -4.5f;
constexpr float kAverageSpeedMinTime = 0.1f;
// The square of 80 units, compared with LengthSq so that no root is needed.
constexpr float kHeldDistanceSq = 6400.0f;
constexpr float kHeldSpeed = 1.0f;
constexpr float kKmhPerMs = 3.6f;
constexpr float kStartLineBonusCut = 3.5f;
constexpr int32_t kTextBoostRefilled = 206;
constexpr int32_t kTextSplit = 125;
constexpr int32_t kTextBonus = 529;
constexpr int32_t kTextSeconds = 1074;
constexpr int32_t kTextMode8Passed = 573;      // the player passed the blocking car
constexpr int32_t kTextMode8Overtaken = 574;   // the player was the blocking car
constexpr float kThrownCheckpointStrength = 8.0f;  // a missed checkpoint's blast
constexpr float kHandOverSeconds = 2.0f;        // the relay's hand-over countdown

bool Finished(const AutoStruct& car) { return (car.body.carFlags & kCarFlagFinished) != 0; }
bool AiDriven(const AutoStruct& car) { return (car.body.carFlags & kCarFlagAiDriven) != 0; }

// Marks the car finished and, through gLeaderFinished, the race as decided: while gLapFinishActive
// is set, RunLoopLaps then finishes the other cars at their next new lap. The script is called
// last and so finds these marks set. Callers test Finished first, so a finished car is not
// reported twice.
void FinishCar(AutoStruct& car, CarRaceProgress& race) {
    car.body.carFlags |= kCarFlagFinished;
    car.finishedOrOut = 1;
    gLeaderFinished = 1;
    car.FinishState = 1;
    CallScriptOnRaceFinished(&car);
}

// The car explodes in the next steps; its destruction reports the wreck back (WreckCar).
void DestroyCar(AutoStruct& car) { StartCarDestruction(&car, 0.0f); }

// The cars report wrecks and points for knocked-over objects to the race rules.
[[maybe_unused]] const bool kCarHooksSet = [] {
    gWreckCarHook = WreckCar;
    gLooseBodyScore = [](AutoStruct* car, int32_t points) { RaceSink::PostScorePoints(car, points); };
    return true;
}();

void Fail(AutoStruct& car) {
    DestroyCar(car);
    car.body.carFlags |= kCarFlagOutOfRace;
}

// Reads LapClock, so callers must run it before they set that clock back to 0. In the best and
// record times, 0 or less means none yet. Laps of 62.1, 60.4 and 61.0 s leave a best of 60.4, a
// slowest of 62.1 and a last of 61.0.
void RecordLapTime(AutoStruct& car, CarRaceProgress& race, int32_t index) {
    const float lap = race.LapClock;
    race.LastLapTime = lap;
    if (race.BestLapTime <= 0.0f || lap < race.BestLapTime) race.BestLapTime = lap;
    RaceInfo& r = gRaceInfo;
    if (gGameType != 6 && (r.TrackRecordTime <= 0.0f || lap < r.TrackRecordTime)) {
        r.TrackRecordTime = lap;
        r.TrackRecordCar = index;
    }
    race.SlowestLapTime = std::max(race.SlowestLapTime, lap);
    (void)car;
}

// While something still overlaps the body the flag stays. Answering contacts at that moment would
// start the two bodies inside each other.
void ClearNoResponseWhenFree(RigidBody& body) {
    if (body.noResponse && !body.noResponseTouched) body.noResponse = 0;
}

// Runs the ghost time down. At zero the Ghost mark goes at once, but noResponse only when nothing
// overlaps the body, so the two can end in different steps. The release is therefore tried again
// in every step without ghost time.
void UpdateGhost(AutoStruct& car, CarRaceProgress& race, float dt) {
    if (race.GhostTime > 0.0f && race.Ghost) {
        const int32_t t = car.trailerIndex;
        // Held while the trailer still overlaps a body, so that neither is let go inside another.
        race.GhostHeld = t >= 0 && t < kMaxTrailers && gTrailers[t].inUse && gTrailers[t].body.noResponseTouched ? 1 : 0;
        // Lifting the time back to at least 1 s keeps the countdown from ending while the trailer
        // is held. Once it is free, about a second or more remains.
        if (race.GhostHeld) race.GhostTime = std::max(race.GhostTime, 1.0f);
        if (car.Drone && !race.GhostHeld) race.GhostTime = 0.0f;
        race.GhostTime = std::max(0.0f, race.GhostTime - dt);
    }
    if (race.GhostTime <= 0.0f) {
        race.Ghost = 0;
        // The car (and its trailer) answer other bodies again once nothing overlaps them any more.
        ClearNoResponseWhenFree(car.body);
        if (car.trailerIndex >= 0 && car.trailerIndex < kMaxTrailers && gTrailers[car.trailerIndex].inUse)
            ClearNoResponseWhenFree(gTrailers[car.trailerIndex].body);
    }
    // An inactive drone copies the ghost time of the car carrying it. This comes last, so it
    // replaces what the countdown above left and takes effect in the next call.
    if (car.Drone && !race.DroneActive && car.carrierCar >= 0 && car.carrierCar < kRaceMaxCars)
        race.GhostTime = gCarRace[car.carrierCar].GhostTime;
}

// The clocks start in two stages. RaceClock runs from the start flag. On a loaded track,
// DrivingClock, TimeLeft and the average wait for Lap to leave 0, so the stretch before the start
// line costs no time. A finished car's clocks stand still, which keeps its final times for the
// results.
void UpdateClocks(AutoStruct& car, CarRaceProgress& race, float dt) {
    if (!race.IsRacer || !gRaceStartFlag || Finished(car)) return;
    race.RaceClock += dt;
    if (race.Lap > 0 || !RaceTrackLoaded()) {
        race.DrivingClock += dt;
        race.TimeLeft = std::max(0.0f, race.TimeLeft - dt);
        race.AverageDistanceSum += std::fabs(car.body.speed) * dt;
        race.AverageTimeSum += dt;
        if (race.AverageTimeSum > kAverageSpeedMinTime) race.AverageSpeed = race.AverageDistanceSum / race.AverageTimeSum;
    }
    race.TopSpeed = std::max(race.TopSpeed, std::fabs(car.body.speed));
}

void UpdateLapClock(AutoStruct& car, CarRaceProgress& race, float dt) {
    // The start flyover runs inside the race steps; its seconds are no part of anyone's lap.
    if (gPlayerOut || gFlyoverActive) return;
    const int32_t mode = gGameType;
    if ((mode == 3 || mode == 4 || mode == 5 || mode == 9) &&
        (Finished(car) || (car.body.carFlags & kCarFlagHeldAtStart)))
        return;
    race.LapClock += dt;
}

// Counts a pass once the car has shown the limit with all wheels down for 0.5 s. If it stays that
// fast, the next one takes 5 s more. If it drops below the limit or lifts a wheel, the timer
// returns to 0 and 0.5 s is enough again.
void UpdateSpeedPasses(AutoStruct& car, CarRaceProgress& race, float dt) {
    const RaceInfo& r = gRaceInfo;
    if (!r.Mission || !r.GoalEnabled[5]) return;
    // The whole speed the gauge shows: a car showing the limit has reached it.
    const int32_t shown = std::abs(car.body.drive.displaySpeedRounded);
    const bool allWheels = (car.body.carFlags & kWheelsOnGroundAll) == kWheelsOnGroundAll;
    if (shown < r.SpeedPassLimit || !allWheels) {
        race.SpeedPassTimer = 0.0f;
    } else if (race.SpeedPassTimer < kSpeedPassHold) {
        race.SpeedPassTimer += dt;
        if (race.SpeedPassTimer >= kSpeedPassHold) {
            ++race.SpeedPassCount;
            race.SpeedPassTimer = kSpeedPassRepeat;
        }
    }
}

void FadeWaypoints(float dt) {
    if (!gWaypoints) return;
    for (int32_t w = 0; w < gWaypointCount; ++w) {
        RouteWaypoint& p = gWaypoints[w];
        const float target = p.marked ? 1.0f : 0.0f;
        if (p.display < target)
            p.display = std::min(target, p.display + dt);
        else
            p.display = std::max(target, p.display - dt);
    }
}

// The cars up to index GoalLimit[10] (every car when it is 0) are the targets of modes 13, 15 and 18.
int32_t LastTargetIndex() {
    // The result is itself a target index, so loops must include it: a limit of 3 among 6 cars
    // gives cars 0 to 3, and no limit gives 0 to 5.
    const int32_t limit = gRaceInfo.GoalLimit[10];
    const int32_t last = RaceCarCount() - 1;
    return limit <= 0 ? last : std::min(limit, last);
}

// True when no target is left in the race, which holds at once if there are none. In mode 13 the
// targets have to be out or wrecked already. In 15 and 18 the player can also put one out by
// holding it: within 80 units, on a counted lap and almost standing, for longer than StopTime.
bool DecideTargets(AutoStruct& player, CarRaceProgress& playerRace, int32_t index, float dt) {
    const int32_t mode = gGameType;
    bool open = false;
    for (int32_t k = 0; k <= LastTargetIndex(); ++k) {
        if (k == index) continue;
        AutoStruct& target = gCars[k];
        CarRaceProgress& tr = gCarRace[k];
        // SetCarOut writes WreckKind at once but not OutOfRace, so both are tested. Otherwise a
        // target just put out would still count as open.
        if (tr.OutOfRace || tr.WreckKind != 0) continue;
        if (mode == 13) {
            open = true;
            continue;
        }
        const Vec3 d = target.body.worldPosition - player.body.worldPosition;
        const bool held = LengthSq(d) < kHeldDistanceSq && tr.LapCounter > 0 && std::fabs(target.body.speed) < kHeldSpeed;
        if (held) {
            playerRace.StopTimer += dt;
            target.controls.throttle = target.controls.brake = target.controls.steering = 0.0f;
            if (playerRace.StopTimer > gRaceInfo.StopTime) {
                SetCarOut(&target, kWreckStopped, 0.0f);
                target.body.carFlags |= kCarFlagOutOfRace;
                continue;
            }
        } else {
            playerRace.StopTimer = 0.0f;
        }
        open = true;
    }
    return !open;
}

// The car from grid position 1 must be off first place for StopTime + 1 s without a break, 4 s for
// a StopTime of 3; regaining the lead sets the timer to 0. gMode8Decided latches the result, so
// later changes of position do not undo it. A mission that is no longer MissionOk also counts as
// decided.
bool DecideMode8(int32_t index, float dt) {
    RaceInfo& r = gRaceInfo;
    if (!gMode8Decided) {
        int32_t blocker = -1;
        for (int32_t k = 0; k < RaceCarCount(); ++k)
            if (r.Grid[k].GridPosition == 1) blocker = k;
        if (blocker >= 0) {
            const CarRaceProgress& b = gCarRace[blocker];
            const CarRaceProgress& p = gCarRace[index];
            if (b.Position == 1 || !gRaceStartFlag || (p.Position == 1 && Finished(gCars[index]))) {
                gMode8Timer = 0.0f;
            } else {
                gMode8Timer += dt;
                if (gMode8Timer >= r.StopTime + 1.0f) {
                    gMode8Decided = 1;
                    gMode8Position = p.Position;
                    const bool playerBlocked = r.Grid[index].GridPosition < 2;
                    CreateObjectiveEventMessage(&gCars[index], RaceText(playerBlocked ? kTextMode8Overtaken : kTextMode8Passed));
                }
            }
        }
    }
    return gMode8Decided || !r.MissionOk;
}

// The target of the target run: a box at the race's target track point, moved onto the point's
// racing line, the car's own footprint grown by the target scale.
bool InsideTarget(const AutoStruct& car) {
    if (!RaceTrackLoaded()) return false;
    // The clamp lets count itself through: points has an end point at that index, which
    // ApplyDecision and RunPointToPointLaps read as well.
    const TrackPoint& p = gRaceTrack.points[std::clamp(gRaceInfo.TargetTrackPoint, 0, gRaceTrack.count)];
    const Vec3 centre = p.position + Mat3Column(p.orientation, 0) * p.lineOffset;
    const float scale = gRaceInfo.TargetScale;
    return TestHullContact(car, centre, p.orientation, CarHalfWidth(car) * scale, CarFootprintLength(car) * 0.5f * scale);
}

// The action key settles the run: pressed inside the target it wins, outside it destroys the car.
// True is returned only for a hit. Without the key the car has to keep up MinSpeed.
bool DecideMode17(AutoStruct& car, CarRaceProgress& race) {
    if (!gRaceStartFlag) return false;
    gTargetHit = InsideTarget(car) ? 1 : 0;
    const bool out = race.OutOfRace || race.WreckKind != 0;
    // The player's action key, as the car's controls took it this step.
    if (car.body.drive.raceRequest && !Finished(car) && !out) {
        if (gTargetHit) {
            car.body.carFlags |= kCarFlagFinished;
            car.finishedOrOut = 1;
            car.FinishState = 1;
            race.TargetReached = 1;
            return true;
        }
        Fail(car);
        return false;
    }
    if (!out && !race.TargetReached) {
        // Rounded to whole km/h: 13.8 m/s is 49.68, which counts as 50 and meets a MinSpeed of 50.
        const float kmh = std::round(std::fabs(car.body.speed) * kKmhPerMs);
        if (kmh < gRaceInfo.MinSpeed) {
            // The third step in a row below MinSpeed destroys the car. One step at or above it
            // starts the count afresh, so a short dip is forgiven.
            if (++race.MinSpeedCounter > 2) {
                DestroyCar(car);
                if (!Finished(car)) car.body.carFlags |= kCarFlagOutOfRace;
            }
        } else {
            race.MinSpeedCounter = 0;
        }
    }
    return false;
}

// Puts the player in first place at the end of the last lap. It must run before the lap code of
// the same step, which works from the distances written here. While a decision holds it is applied
// again in later steps, since FindTrackPosition has located the car anew by then.
void ApplyDecision(AutoStruct& car, CarRaceProgress& race) {
    const float length = gRaceTrack.length;
    race.Position = 1;
    race.Lap = gRaceInfo.TotalLaps + 1;
    car.trackPosition.distance = gRaceTrack.points[gRaceTrack.count].distance;
    // Set next to the end of the track as well, so that RunLoopLaps sees a small move and not a
    // jump across the line.
    race.PreviousDistance = length - 1.0f;
    race.Progress = static_cast<float>(race.LapCounter + 1) * length;
    gPlayerWon = 1;
    if (gGameType == 8)
        for (int32_t k = 0; k < RaceCarCount(); ++k) gCars[k].body.carFlags |= kCarFlagFinished;
}

// Laps are counted from jumps in the distance, which starts again at the line. With a length of
// 4000, going from 3990 to 10 gives d = -3980, below -2000: a forward crossing. From 10 back to
// 3990 gives +3980, a backward one. LapCounter follows the car both ways, while Lap only rises
// here.
void RunLoopLaps(AutoStruct& car, CarRaceProgress& race, int32_t index) {
    const float length = gRaceTrack.length;
    const float d = car.trackPosition.distance - race.PreviousDistance;
    if (d < -0.5f * length) {
        ++race.LapCounter;
    } else if (d > 0.5f * length) {
        // With the floor of Lap - 1, one forward crossing makes up for however many backward ones.
        // In lap 2, reversing over the line gives 1 and crossing it again gives 2, which is not
        // above Lap, so no lap is gained.
        race.LapCounter = std::max(race.LapCounter - 1, race.Lap - 1);
    }
    if (race.LapCounter > race.Lap) {
        const RaceInfo& r = gRaceInfo;
        race.Lap = race.LapCounter;
        if (!AiDriven(car)) gTrafficStartTime = 0.0f;
        CallScriptOnLapDone(&car, race.Lap);
        // Lap 1 begins at the first crossing, so a full lap lies behind the car only from Lap 2
        // on. NoFirstLapTime withholds at most one time, as it is cleared right after.
        if (race.Lap > 1 && !race.NoFirstLapTime) RecordLapTime(car, race, index);
        race.NoFirstLapTime = 0;
        // Lap is the lap being driven, so a race of 3 laps ends when it becomes 4.
        if (gLapFinishActive && (race.Lap > r.TotalLaps || gLeaderFinished) && !Finished(car)) {
            FinishCar(car, race);
            // An offer made in the last seconds before the line must not rewind the player past the finish.
            if (index == gPlayerCar) ResetRewind();
        }
        if (r.BoostEnabled && (race.Lap <= r.TotalLaps || gGameType == 2) && race.Lap > 1 && !gLeaderFinished)
            ResetCarBoostState(&car);
        if (gWaypoints && gWaypointCount > 0) {
            race.CheckpointIndex = -1;
            race.CheckpointFade = 0.0f;
        }
        race.LapClock = 0.0f;
    }
    // One figure that orders cars across laps: counter 2 and distance 500 with a length of 4000
    // give 8500. A car reversing over the line falls from just above 8000 to just below it, so the
    // ranking sees no leap.
    race.Progress = static_cast<float>(race.LapCounter) * length + car.trackPosition.distance;
}

// LapCounter is 0 before the start point, 1 on the route and 2 past the finish point. With
// FinalStopFinish the car is not finished here; UpdateCarRace does that at the final stop. A
// negative finish index means the end of the track.
void RunPointToPointLaps(AutoStruct& car, CarRaceProgress& race, int32_t index) {
    const int32_t n = gRaceTrack.count;
    const float distance = car.trackPosition.distance;
    const float start = gRaceTrack.points[std::clamp(gStartLineIndex, 0, n)].distance;
    const float finish = gRaceTrack.points[std::clamp(gFinishLineIndex < 0 ? n : gFinishLineIndex, 0, n)].distance;
    if (race.LapCounter == 0 && distance >= start) {
        race.LapCounter = 1;
        if (!AiDriven(car)) gTrafficStartTime = 0.0f;
    }
    if (race.LapCounter == 1 && distance >= finish) {
        race.LapCounter = 2;
        if (!gRaceInfo.FinalStopFinish && !Finished(car)) FinishCar(car, race);
    } else if (race.LapCounter == 2 && !Finished(car) && distance < finish) {
        // An unfinished car that goes back before the finish returns to 1, but Lap keeps its 2, so
        // passing again records no second time.
        race.LapCounter = 1;
    }
    if (race.LapCounter > race.Lap) {
        race.Lap = race.LapCounter;
        if (race.Lap == 2) {
            RecordLapTime(car, race, index);
            race.LapClock = 0.0f;
        }
    }
    race.Progress = distance;
}

// Each track point the car passed gets the time it passed, interpolated between the two steps.
void StorePassingTimes(const AutoStruct& car, CarRaceProgress& race, int32_t index) {
    const int32_t n = gRaceTrack.count;
    if (n <= 0 || index >= kTrackCarSlots) return;
    const int32_t from = race.PreviousPointIndex, to = car.trackPosition.pointIndex;
    int32_t passed = to - from;
    // On a loop the index falls at the line: from 198 to 1 with 200 points gives -197, corrected
    // to 3, for points 199, 0 and 1.
    if (gTrackIsLoop && passed < 0) passed += n;
    if (passed <= 0 || passed >= n / 2) return;
    float span = car.trackPosition.distance - race.PreviousDistance;
    if (gTrackIsLoop && span < 0.0f) span += gRaceTrack.length;
    for (int32_t k = 1; k <= passed; ++k) {
        int32_t p = from + k;
        if (p >= n) p -= n;
        if (p < 0 || p >= gRaceTrack.storedCount) continue;
        float along = gRaceTrack.points[p].distance - race.PreviousDistance;
        if (gTrackIsLoop && along < 0.0f) along += gRaceTrack.length;
        // The share of the step's way at which the point lies: 4 into a span of 10 gives 0.4, so
        // between 20.00 and 20.02 s the point gets 20.008. Without a span the present time is
        // used.
        const float f = span > 0.0f ? std::clamp(along / span, 0.0f, 1.0f) : 1.0f;
        gRaceTrack.points[p].carValues[index] = race.PreviousRaceTime + (gRaceTime - race.PreviousRaceTime) * f;
    }
}

// Slot 2 limits cars that are not AI-driven, slot 11 the opponents. After the switch in mode 16
// the slot 11 limit serves both, and the opponents are all cars but car 0, whoever drives them.
void ApplyDamageLimits(AutoStruct& car, CarRaceProgress& race, int32_t index) {
    const RaceInfo& r = gRaceInfo;
    const bool switched = gGameType == 16 && gCarSwitched;
    // Whole points count: 80.9 becomes 80 and passes a limit of 80, while 81 does not. A limit of
    // 0 means none.
    const int32_t damage = static_cast<int32_t>(std::floor(race.Damage));
    if (r.GoalEnabled[2] && r.DestroyOverDamage && !AiDriven(car)) {
        const int32_t limit = switched ? r.GoalLimit[11] : r.GoalLimit[2];
        if (limit > 0 && damage > limit && !race.OutOfRace) Fail(car);
    }
    if (r.GoalEnabled[11] && r.DestroyOpponentsOverDamage && !Finished(car)) {
        const bool opponent = switched ? index != 0 : AiDriven(car);
        const int32_t limit = r.GoalLimit[11];
        if (opponent && limit > 0 && damage > limit && !race.OutOfRace) Fail(car);
    }
}

// Game types 3 and 4: the route progress, then the time-out. True when the car's time has run out
// (its step ends there).
bool RunRouteRace(AutoStruct& car, CarRaceProgress& race, int32_t index) {
    const RaceInfo& r = gRaceInfo;
    if (RouteProgressRuns(car) && !Finished(car)) UpdatePlayerRouteProgress(&car);
    // Finished is tested again after the progress update, so a finish made in it comes before the
    // time-out.
    if (!gRaceStartFlag || Finished(car) || race.TimeLeft > 0.0f) return false;
    // A car whose time has run out races no more: it is put out once, and from then on (through its
    // wreck delay and after) its step ends here, so it runs no laps.
    car.body.carFlags |= kCarFlagOutOfRace;
    if (race.OutOfRace || race.WreckKind != 0) return true;
    float delay = 0.0f;
    if (gGameType == 3 && r.WaypointRouteKind == 2) {
        // The checkpoints the car did not reach are gone with its time: each flies off in a blast.
        for (int32_t k = std::max(race.CheckpointIndex, 0); gWaypoints && k < gWaypointCount; ++k) {
            RouteWaypoint& w = gWaypoints[k];
            Mat3 axes;
            for (int32_t i = 0; i < 9; ++i) axes.m[i] = w.orient[i];
            AddThrownBody(axes, &gDebrisEmitter, w.pos, 0.0f, kThrownCheckpointStrength);
            w.marked = 0;
            w.display = 0.0f;
        }
        delay = 1.0f;
    }
    LogDebug("race", "car %d ran out of time after %.2f s, on its way to route point %d", index, race.RaceClock,
             race.CheckpointIndex + 1);
    SetCarOut(&car, kWreckTimeOut, delay);
    return true;
}

}  // namespace

// Copies the race state one way, from gCarRace into the cars' own fields. What is written into
// these copies elsewhere is lost at the next call.
void PublishCarRaceValues() {
    for (int32_t i = 0; i < RaceCarCount(); ++i) {
        AutoStruct& car = gCars[i];
        const CarRaceProgress& race = gCarRace[i];
        car.Position = race.Position;
        car.Lap = race.Lap;
        car.Damage = race.Damage;
        car.StartCountdown = race.StartCountdown;
        car.CurrentLapTime = race.LapClock;
        car.LastLapTime = race.LastLapTime;
        car.RaceTime = race.RaceClock;
        car.TrackDistance = car.trackPosition.distance;
        car.LapDistance = car.trackPosition.distance;
        car.nitroAmount = CarBoostAmount(car);
        car.nitroActive = car.body.drive.boost != 0;
    }
}

void (*gScriptWaypointStep)(AutoStruct* car) = nullptr;

// One step of one car. The track position comes first, since laps and gates read it, then wreck
// and damage, clocks, the mode's rules, laps, and penalties last. The early returns end the step:
// a car that left the world, a timed-out route race, game type 6 and a race without a track run no
// laps and no penalties. Position is still the one UpdateCarRanking last gave.
void UpdateCarRace(AutoStruct* car) {
    CarRaceProgress* racePtr = CarRaceOf(car);
    if (!racePtr || !car->active) return;
    CarRaceProgress& race = *racePtr;
    const int32_t index = CarIndexOf(car);
    const RaceInfo& r = gRaceInfo;
    const float dt = gFrameTime;
    const bool haveTrack = RaceTrackLoaded();
    if (haveTrack) FindTrackPosition(car->trackPosition, car->body.worldPosition.x, car->body.worldPosition.y,
                                     car->body.worldPosition.z);

    race.BoostActive = car->body.drive.boost != 0;
    if (r.BoostEnabled) {
        race.BoostIdleTime = race.BoostActive ? 0.0f : race.BoostIdleTime + dt;
        // After 5 s without boost the amount grows by dt / 60, one unit per minute, up to
        // BoostBudget.
        if (race.BoostIdleTime > kBoostIdleSeconds) CarBoostAmount(*car) = std::min(r.BoostBudget, CarBoostAmount(*car) + dt / 60.0f);
    }
    for (float& t : race.Timers) t = std::max(0.0f, t - dt);
    car->respawnBlink = std::max(0.0f, car->respawnBlink - dt);  // the blink after a reset runs with the race
    for (float& t : race.ContactTimers) t += dt;
    // The contact handlers set the car's times since its last contacts to 0; here they run on.
    CarDriving& contact = car->body.drive;
    contact.sinceBodyContact += dt;
    contact.sinceWorldContact += dt;
    contact.sinceCarHit += dt;
    // A paused game holds the ghost time of a car whose player's controller is gone.
    const bool detached = index >= 0 && index < kRaceMaxCars && r.Controller[index] == kControllerDetached;
    if (!(RaceFrozenByDialog() && detached)) UpdateGhost(*car, race, dt);

    UpdateCarWreck(car);
    if ((gGameType == 5 || gGameType == 7) && race.OutOfRace && car->drawState != 0) {
        // An out car nobody sees any more leaves the world: no simulation, no sound.
        car->active = 0;
        car->inRace = 0;
        return;
    }
    UpdateCarDamage(car);
    UpdateClocks(*car, race, dt);
    UpdateLapClock(*car, race, dt);
    UpdateBoostRefill(car);
    if (gRaceStartFlag) {
        // ContactHold pauses the cooldowns for a single step: it is cleared below and must be set
        // again to hold them longer.
        if (!race.ContactHold)
            for (float& c : race.ContactCooldown) c = std::max(0.0f, c - dt);
        race.ContactHold = 0;
    }
    UpdateSpeedPasses(*car, race, dt);
    if (gScriptWaypointStep && AiDriven(*car)) gScriptWaypointStep(car);
    // Tied to the player's car so that the fade, which covers all waypoints, runs once per step
    // and not once per car.
    if (index == gPlayerCar) FadeWaypoints(dt);
    if (r.FinalStopFinish && !Finished(*car) && TestFinalStopReached(car)) FinishCar(*car, race);
    if (index == gPlayerCar && Finished(*car)) RaceSink::StopTickSound();  // its time no longer runs out

    const int32_t mode = gGameType;
    if ((mode == 3 || mode == 4) && RunRouteRace(*car, race, index)) return;
    if (mode == 6) return;
    // Only the car in the last place is tested. With NumCars and gNumCarsAtStart at 6 it goes when
    // its LapCounter reaches 2, as 6 - 2 + 1 = 5 is below 6. With gNumCarsAtStart at 5 it goes at
    // 3, as 4 is below 5.
    if (mode == 7 && race.Position == gNumCarsAtStart && r.NumCars - race.LapCounter + 1 < race.Position &&
        !race.OutOfRace && race.WreckKind == 0) {
        SetCarOut(car, kWreckEliminated, 0.0f);
        car->body.carFlags |= kCarFlagOutOfRace;
    }
    ApplyDamageLimits(*car, race, index);
    if (!haveTrack) return;

    if (index == gPlayerCar) {
        bool decided = false;
        switch (mode) {
        case 8: decided = DecideMode8(index, dt); break;
        case 13:
        case 15:
        case 18: decided = DecideTargets(*car, race, index, dt); break;
        case 16:
            // The two tests keep a running or completed hand-over from starting again.
            if (!gCarSwitched && gSwitchCountdown <= 0.0f && TestSideContact(car)) gSwitchCountdown = kHandOverSeconds;
            break;
        case 17: decided = DecideMode17(*car, race); break;
        default: break;
        }
        if (decided) ApplyDecision(*car, race);
    }

    if (gTrackIsLoop)
        RunLoopLaps(*car, race, index);
    else
        RunPointToPointLaps(*car, race, index);

    if (r.DestroyFinishedOpponents && Finished(*car) && index != gPlayerCar && !gPlayerWon && !race.OutOfRace &&
        race.WreckKind == 0) {
        DestroyCar(*car);
        if (r.GoalEnabled[11]) race.DamageRecords[kDamBody].value = 100.0f;
    }

    StorePassingTimes(*car, race, index);
    // Saved only now, because the lap count and the passing times above compare against the values
    // of the step before.
    race.PreviousDistance = car->trackPosition.distance;
    race.PreviousPointIndex = car->trackPosition.pointIndex;
    race.PreviousRaceTime = gRaceTime;

    if (mode == 5 || mode == 9) {
        const bool held = (car->body.carFlags & kCarFlagHeldAtStart) != 0;
        if (!held && !gPlayerOut && !gFlyoverActive) UpdateCheckpointGates(car);
        // The car's time starts with the bonus of the first gate, at the line: until it has passed a
        // gate it has had no time to run out of.
        const bool credited = race.CheckpointIndex >= 0 || race.Lap > 1;
        if (mode == 5 && gRaceStartFlag && credited && !Finished(*car) && race.TimeLeft <= 0.0f && !race.OutOfRace &&
            race.WreckKind == 0) {
            SetCarOut(car, kWreckTimeOut, 0.0f);
            car->body.carFlags |= kCarFlagOutOfRace;
        }
    }
    ScoreCarPenalties(car);
}

// Fixed positions are reserved first, then the other racers fill the free ones by falling
// Progress, and non-racers come last. With car 1 fixed at 2 and Progress 500 for car 0 and 900 for
// car 2, car 2 gets 1 and car 0, skipping 2, gets 3.
void UpdateCarRanking() {
    const int32_t n = RaceCarCount();
    bool taken[kRaceMaxCars + 1] = {};
    int32_t order[kRaceMaxCars];
    int32_t sorted = 0;
    for (int32_t i = 0; i < n; ++i) {
        CarRaceProgress& race = gCarRace[i];
        race.PreviousPosition = race.Position;
        if (!race.IsRacer) continue;
        if (race.PositionFixed && race.Position >= 1 && race.Position <= kRaceMaxCars) {
            taken[race.Position] = true;
            continue;
        }
        order[sorted++] = i;
    }
    // Stable, so cars level on Progress keep their car order and do not swap places from step to
    // step.
    std::stable_sort(order, order + sorted, [](int32_t a, int32_t b) { return gCarRace[a].Progress > gCarRace[b].Progress; });
    int32_t next = 1;
    int32_t last = 0;
    for (int32_t k = 0; k < sorted; ++k) {
        while (next <= kRaceMaxCars && taken[next]) ++next;
        gCarRace[order[k]].Position = next;
        last = std::max(last, next);
        ++next;
    }
    // A fixed position may lie behind the last sorted car, and non-racers must start after that
    // too.
    for (int32_t p = 1; p <= kRaceMaxCars; ++p)
        if (taken[p]) last = std::max(last, p);
    for (int32_t i = 0; i < n; ++i)
        if (!gCarRace[i].IsRacer) gCarRace[i].Position = ++last;
    for (int32_t i = 0; i < n; ++i) gRaceInfo.Grid[i].FinishPosition = static_cast<int16_t>(gCarRace[i].Position);
}


// Adds a gate's bonus time. Gate 0 gives its full time without a message up to lap 1, and later
// its time less 3.5 s, so 20 becomes 16.5. Other gates give the full time. Indexes outside the
// table are ignored.
void AddCheckpointTime(AutoStruct* car, int32_t checkpoint) {
    CarRaceProgress* race = CarRaceOf(car);
    if (!race || checkpoint < 0 || checkpoint >= kRaceMaxCheckpoints) return;
    const float t = gRaceInfo.Checkpoints[checkpoint].Time;
    float added = t;
    bool message = true;
    if (checkpoint == 0 && race->Lap <= 1) {
        message = false;
    } else if (checkpoint == 0) {
        added = t - kStartLineBonusCut;
    }
    const int32_t index = CarIndexOf(car);
    if (message && index == gPlayerCar && t > 0.0f) {
        char text[256];
        std::snprintf(text, sizeof(text), "%s +%.2f %s", RaceText(kTextBonus), static_cast<double>(added), RaceText(kTextSeconds));
        CreateObjectiveEventMessage(car, text);
        RaceSink::StopTickSound();
    }
    race->TimeLeft += added;
}

void ShowSplitTime(float seconds) {
    char text[256];
    std::snprintf(text, sizeof(text), "%s %.2f %s", RaceText(kTextSplit), static_cast<double>(seconds), RaceText(kTextSeconds));
    if (gPlayerCar >= 0 && gPlayerCar < kMaxCars) CreateObjectiveEventMessage(&gCars[gPlayerCar], text);
}

// Only notes the kind and the delay. OutOfRace is not set here, so a car can have a WreckKind
// before it is out. A second call in that time would replace both values, which is why callers
// test WreckKind first.
void SetCarOut(AutoStruct* car, int32_t wreckKind, float delay) {
    CarRaceProgress* race = CarRaceOf(car);
    if (!race || race->OutOfRace) return;
    race->WreckKind = static_cast<int16_t>(wreckKind);
    race->WreckDelay = delay;
}

// Adds no boost itself but sets up the refill that UpdateBoostRefill pays out over the next steps.
// Without a budget only the counter is cleared.
void ResetCarBoostState(AutoStruct* car) {
    CarRaceProgress* race = CarRaceOf(car);
    if (!race) return;
    race->BoostCounter = 0;
    const float budget = gRaceInfo.BoostBudget;
    if (budget > 0.0f) {
        race->BoostRefillTimer = kBoostRefillSeconds;
        race->BoostRefillLeft = budget - CarBoostAmount(*car);
    }
}

// Pays out half a unit per second until the missing amount is used up or the 2 s are over, so
// about 1 unit at most; a missing 0.6 takes 1.2 s. The message comes once, in the step that ends
// the refill.
void UpdateBoostRefill(AutoStruct* car) {
    CarRaceProgress* race = CarRaceOf(car);
    if (!race) return;
    const float budget = gRaceInfo.BoostBudget;
    if (race->BoostRefillTimer <= 0.0f || budget <= 0.0f) return;
    const float dt = gFrameTime;
    const float step = std::min(dt * 0.5f, race->BoostRefillLeft);
    CarBoostAmount(*car) += step;
    race->BoostRefillLeft -= step;
    if (race->BoostRefillLeft <= 0.0f) {
        race->BoostRefillTimer = 0.0f;
    } else {
        race->BoostRefillTimer -= dt;
    }
    if (race->BoostRefillTimer <= 0.0f) {
        race->BoostRefillTimer = 0.0f;
        if (!AiDriven(*car)) CreateObjectiveEventMessage(car, RaceText(kTextBoostRefilled));
    }
}

int32_t PlayerCarLap() {
    return gPlayerCar >= 0 && gPlayerCar < RaceCarCount() ? gCarRace[gPlayerCar].Lap : 0;
}
