/*
 * Judges the goals of a mission for the player's car, first while the race runs and then once more
 * from the results. UpdateMissionGoals drives the current objective, passes its state changes to
 * the script and tests the running limits; a broken one can finish the player's car and fail the
 * mission. EvaluateMissionGoals fills in the final value and verdict of each goal and copies them
 * to the race data. Both share the goal arrays in gRaceInfo, and some verdicts and counts of the
 * running phase are read again by the final one, so the order matters.
 */
#include "race/MissionGoals.h"

#include <algorithm>
#include <cmath>

#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "cars/CarContacts.h"
#include "core/GameOptions.h"
#include "core/RaceInfo.h"
#include "core/RaceSettings.h"
#include "core/RaceState.h"
#include "race/CarRace.h"
#include "race/MissionObjective.h"
#include "race/RaceData.h"
#include "race/RaceMessageSink.h"
#include "race/RaceTexts.h"
#include "race/ScoreEvents.h"
#include "race/RaceScriptEvents.h"

namespace {

// Rounds up, so a time is never shown shorter than it was: 61.23 s becomes 613 and breaks a limit
// of 612.
int32_t Tenths(float seconds) { return static_cast<int32_t>(std::ceil(seconds * 10.0f)); }

AutoStruct* PlayerCar() {
    return gPlayerCar >= 0 && gPlayerCar < RaceCarCount() && gPlayerCar < kRaceMaxCars ? &gCars[gPlayerCar] : nullptr;
}

// Needs a valid gPlayerCar, because it indexes the race records without a check. In mode 16, once
// the car has been switched, the damage comes from gSwitchedDamage instead of the current car's
// record.
float PlayerDamage() {
    if (gGameType == 16 && gCarSwitched) return gSwitchedDamage;
    return gCarRace[gPlayerCar].Damage;
}

bool Finished(int32_t i) { return (gCars[i].body.carFlags & kCarFlagFinished) != 0; }
bool OutOfRace(int32_t i) { return gCarRace[i].OutOfRace != 0; }

// Goal 11: the largest floor(damage) of the other cars; the limit fails when it is exceeded.
int32_t WorstOpponentDamage() {
    int32_t worst = 0;
    // After a switch in mode 16 the car one index before the player's is left out too, wrapping
    // round at the start: with 6 cars and the player at 0, car 5 is skipped.
    const int32_t skip = gGameType == 16 && gCarSwitched ? (gPlayerCar > 0 ? gPlayerCar - 1 : RaceCarCount() - 1) : -1;
    for (int32_t i = 0; i < RaceCarCount() && i < kRaceMaxCars; ++i) {
        if (i == gPlayerCar || i == skip) continue;
        worst = std::max(worst, static_cast<int32_t>(std::floor(gCarRace[i].Damage)));
    }
    return worst;
}

// Goal 10 while the race runs.
bool RaceModeGoalHolds() {
    const RaceInfo& r = gRaceInfo;
    const int32_t mode = gGameType;
    // Without a current objective the goal holds; only an objective in the failed state breaks it.
    if (mode == 20 || mode == 3) return !(gCurrentObjective && gCurrentObjective->State == kObjFailed);
    if (mode == 16) return true;
    if (mode == 8) {
        if (r.Grid[gPlayerCar].GridPosition == 1) return true;
        for (int32_t i = 0; i < RaceCarCount(); ++i)
            if (r.Grid[i].GridPosition == 1 && Finished(i)) return false;
        return true;
    }
    if (mode == 13 || r.GoalLimit[kGoalRaceMode] > 0) {
        // The loop includes index n: a limit of 3 with the player at 0 watches cars 1 to 3.
        // Without a limit, mode 13 watches all the other cars.
        const int32_t n = r.GoalLimit[kGoalRaceMode] > 0 ? r.GoalLimit[kGoalRaceMode] : RaceCarCount() - 1;
        for (int32_t i = 0; i <= n && i < RaceCarCount(); ++i)
            if (i != gPlayerCar && Finished(i)) return false;
    }
    return true;
}

// Goal 0 while the race runs: the player is behind LeadPos and the car holding it has finished.
bool LeadPositionHolds() {
    const int32_t limit = gRaceInfo.GoalLimit[kGoalLeadPos];
    if (gCarRace[gPlayerCar].Position <= limit) return true;
    for (int32_t i = 0; i < RaceCarCount(); ++i)
        if (i != gPlayerCar && gCarRace[i].Position == limit && Finished(i)) return false;
    return true;
}

}  // namespace

// The copy goes one way, from the race records to the cars, so anything written to these three car
// fields is overwritten at the next call.
void SyncCarRaceValues() {
    for (int32_t i = 0; i < RaceCarCount() && i < kRaceMaxCars; ++i) {
        gCars[i].Position = gCarRace[i].Position;
        gCars[i].Lap = gCarRace[i].Lap;
        gCars[i].Damage = gCarRace[i].Damage;
    }
}

void UpdateMissionGoals() {
    RaceInfo& r = gRaceInfo;
    SyncCarRaceValues();
    AutoStruct* player = PlayerCar();
    gCarCarContactHook = OnRaceCarContact;
    StepCarHitCooldowns(gFrameTime);
    bool objectiveFailed = false;
    if (BaseMissObjective* o = gCurrentObjective) {
        // Setting both states together keeps the comparison below from reporting this change to
        // the script, unless the update changes the state again.
        if (player && (player->body.carFlags & kCarFlagFinished) && o->State == kObjActive)
            o->State = o->ReportedState = kObjRaceFinished;
        if (!o->Started) {
            o->Activate();
            o->Started = 1;
        }
        UpdateCurrentObjective(gFrameTime);
        o = gCurrentObjective;  // the script may have replaced it from an event of the update
        if (o && o->State != o->ReportedState) {
            // Marked as reported before the script is called, so one change leads to one call.
            o->ReportedState = o->State;
            if (r.Mission && o->Counts) {
                const int32_t type = o->GetType();
                if (o->State == kObjSucceeded && type >= 0 && type < kRaceGoals) r.ObjectiveCount[type] += o->Points;
                // Kept separately because a failed objective has to fail the mission even when
                // every limit below still holds.
                if (o->State == kObjFailed) objectiveFailed = true;
            }
            // The script may replace the objective inside the event: nothing of it is read after.
            CallScriptOnStateChanged(o->State, o->Reason);
        }
    }
    // Once the player has finished, the verdicts are left as they stand for EvaluateMissionGoals.
    if (!player || (player->body.carFlags & kCarFlagFinished) || !r.Mission) return;

    // Every goal starts as met and the check can only clear enabled ones, so a disabled goal never
    // fails the mission here.
    std::fill(std::begin(r.GoalMet), std::end(r.GoalMet), 1);
    const CarRaceProgress& race = gCarRace[gPlayerCar];
    auto check = [&](int32_t goal, bool holds) {
        if (r.GoalEnabled[goal] && !holds) r.GoalMet[goal] = 0;
    };
    check(kGoalLeadPos, LeadPositionHolds());
    // Whole per cents count: with a limit of 50, damage of 50.9 still passes and 51 fails.
    const bool damageOver = static_cast<int32_t>(std::floor(PlayerDamage())) > r.GoalLimit[kGoalMaxDamage];
    check(kGoalMaxDamage, !damageOver);
    if (r.GoalEnabled[kGoalMaxDamage] && damageOver) gRaceEventFlags |= kRaceEventDamage;
    check(kGoalTime, Tenths(race.DrivingClock) <= r.GoalLimit[kGoalTime] && !OutOfRace(gPlayerCar));
    check(kGoalLapTime, Tenths(race.SlowestLapTime) <= r.GoalLimit[kGoalLapTime]);
    check(kGoalRaceMode, RaceModeGoalHolds());
    check(kGoalOpponentDamage, WorstOpponentDamage() <= r.GoalLimit[kGoalOpponentDamage]);
    const bool causedOver = r.GoalValue[kGoalDamageCaused] > r.GoalLimit[kGoalDamageCaused];
    check(kGoalDamageCaused, !causedOver);
    if (r.GoalEnabled[kGoalDamageCaused] && causedOver) gRaceEventFlags |= kRaceEventMissionFailed;

    const bool allMet = std::all_of(std::begin(r.GoalMet), std::end(r.GoalMet), [](uint8_t m) { return m != 0; });
    if (!objectiveFailed && allMet) return;

    // The limits the script may answer, in this order.
    static constexpr struct {
        int32_t goal;
        const char* name;
    } kLimits[] = {{kGoalTime, "TimeOut"},
                   {kGoalMaxDamage, "MaxDamagePlayer"},
                   {kGoalOpponentDamage, "MaxDamageOpponent"},
                   {kGoalDamageCaused, "MaxDamageCaused"}};
    bool anyFailing = false, reported = false, handled = false;
    for (const auto& limit : kLimits) {
        // At most one limit is reported per step, the first failing one in table order that has
        // not been reported yet. A second one that fails at the same time waits for a later step.
        if (r.GoalMet[limit.goal]) continue;
        anyFailing = true;
        if (r.GoalReported[limit.goal]) continue;
        r.GoalReported[limit.goal] = 1;
        reported = true;
        handled = CallScriptOnFailure(limit.name);
        break;
    }
    // A handled report spares the car for this step only. If the limit still fails in the next
    // step and nothing new is reported, the car is finished. The goals outside the table, such as
    // LeadPos, fail the mission without stopping the car.
    if (anyFailing && (!reported || !handled)) {
        player->body.carFlags |= kCarFlagFinished | kCarFlagOutOfRace;
        player->FinishState = 1;
    }
    // Testing MissionOk first keeps the message from being repeated in every later step. This part
    // also runs when the script has handled the limit.
    if (r.MissionOk) {
        if (BaseMissObjective* o = gCurrentObjective)
            if (o->State != kObjSucceeded && o->State != kObjFailed) o->State = o->ReportedState = kObjFailed;
        r.MissionOk = 0;
        RaceSink::CreateObjectiveEventMessage(player, RaceText(kTextMissionFailed));
        gRaceEventFlags |= kRaceEventMissionFailed;
    }
}

// Needs the finish positions in the grid to be set already. Goals are worked out whether enabled
// or not, but only enabled ones decide MissionOk at the end.
void EvaluateMissionGoals(RaceData& data) {
    RaceInfo& r = gRaceInfo;
    if (!r.Mission || gPlayerCar < 0 || gPlayerCar >= kRaceMaxCars) return;
    const int32_t p = gPlayerCar;
    const int32_t n = std::clamp(r.NumCars, 0, kRaceMaxCars);
    const CarRaceProgress& race = gCarRace[p];
    int32_t* value = r.GoalValue;
    uint8_t* met = r.GoalMet;

    value[kGoalLeadPos] = r.Grid[p].FinishPosition;
    met[kGoalLeadPos] = value[kGoalLeadPos] <= r.GoalLimit[kGoalLeadPos] && !OutOfRace(p);

    // The margin to the car that finished right behind (behind LeadPos when that goal is on).
    const int32_t behindPos = (r.GoalEnabled[kGoalLeadPos] ? r.GoalLimit[kGoalLeadPos] : r.Grid[p].FinishPosition) + 1;
    // Starts as failed, so a player with no car in the position behind misses the margin goal.
    met[kGoalMargin] = 0;
    value[kGoalMargin] = 0;
    for (int32_t i = 0; i < n; ++i)
        if (i != p && r.Grid[i].FinishPosition == behindPos && r.Grid[p].FinishPosition < n) {
            // Race clocks of 95.0 s for the car behind and 92.5 s for the player give a margin of
            // 25 tenths.
            value[kGoalMargin] = Tenths(gCarRace[i].RaceClock - race.RaceClock);
            met[kGoalMargin] = value[kGoalMargin] >= r.GoalLimit[kGoalMargin];
        }

    value[kGoalMaxDamage] = static_cast<int32_t>(std::floor(PlayerDamage()));
    met[kGoalMaxDamage] = value[kGoalMaxDamage] <= r.GoalLimit[kGoalMaxDamage];
    value[kGoalTime] = Tenths(race.DrivingClock);
    met[kGoalTime] = value[kGoalTime] <= r.GoalLimit[kGoalTime] && (gGameType == 17 || !OutOfRace(p));
    value[kGoalLapTime] = Tenths(race.SlowestLapTime);
    // A slowest lap of zero fails here, although it passes the running test in UpdateMissionGoals.
    met[kGoalLapTime] = race.SlowestLapTime > 0.0f && value[kGoalLapTime] <= r.GoalLimit[kGoalLapTime];
    if (r.GoalEnabled[kGoalSpeedPasses]) value[kGoalSpeedPasses] = static_cast<int32_t>(race.TopSpeed);
    // The average is held in m/s and cut to whole km/h or mph: 27.9 m/s is 100.44 km/h and counts
    // as 100.
    const float average = std::floor(race.AverageSpeed * (gSpeedUnitMph ? 2.2371364f : 3.6f));
    value[kGoalAverageSpeed] = static_cast<int32_t>(average);
    met[kGoalAverageSpeed] = r.AverageSpeedTarget <= value[kGoalAverageSpeed];
    if (r.GoalEnabled[kGoalSpeedPasses]) {
        value[kGoalSpeedPassCount] = race.SpeedPassCount;
        met[kGoalSpeedPassCount] = value[kGoalSpeedPassCount] >= r.GoalLimit[kGoalSpeedPassCount];
    } else {
        met[kGoalSpeedPassCount] = 1;
    }
    // Both speed-pass goals share one verdict, which is met when the first of them is off.
    met[kGoalSpeedPasses] = met[kGoalSpeedPassCount];
    value[kGoalDrift] = gCarScoring[p].driftPointTotal;
    met[kGoalDrift] = value[kGoalDrift] >= r.GoalLimit[kGoalDrift];
    // The mission-goal cheat: the speed and drift goals count as reached.
    if (gCheatMode == 2)
        for (int32_t goal : {kGoalAverageSpeed, kGoalSpeedPassCount, kGoalDrift}) {
            value[goal] = r.GoalLimit[goal];
            met[goal] = 1;
        }
    const int32_t hitTarget = r.HitCountTarget;
    value[kGoalHits] = hitTarget >= 0 && hitTarget < kRaceMaxCars ? gCarHits[p][hitTarget] : 0;
    met[kGoalHits] = value[kGoalHits] >= r.GoalLimit[kGoalHits];

    // Goal 10 by race mode; modes 20 and 3 keep the last running value.
    const int32_t mode = gGameType;
    if (mode != 20 && mode != 3) {
        const int32_t limit = r.GoalLimit[kGoalRaceMode];
        if (mode == 13) {
            // This number is both the highest index looked at and the count needed. Cars 0 to 3
            // without the player among them are three cars, so a limit of 3 means catching all of
            // them.
            const int32_t last = limit > 0 ? limit : n - 1;
            int32_t caught = 0;
            for (int32_t i = 0; i <= last && i < n; ++i)
                if (i != p && (gCars[i].body.carFlags & kCarFlagOutOfRace) &&
                    gCarRace[i].DamageRecords[0].value >= r.OpponentDamageLimit)
                    ++caught;
            value[kGoalRaceMode] = caught;
            met[kGoalRaceMode] = last <= caught;
        } else if (mode == 8) {
            // A player with grid position 1 succeeds as long as nothing has been decided; any
            // other player needs a decision with position 1.
            met[kGoalRaceMode] = r.Grid[p].GridPosition == 1 ? !gMode8Decided : (gMode8Decided && gMode8Position == 1);
        } else if (mode == 16) {
            met[kGoalRaceMode] = gCarSwitched != 0;
        } else if (mode == 15 || mode == 18) {
            int32_t wrecked = 0;
            for (int32_t i = 0; i <= limit && i < n; ++i)
                if (i != p && gCarRace[i].OutOfRace && gCarRace[i].WreckKind == 6) ++wrecked;
            value[kGoalRaceMode] = wrecked;
            met[kGoalRaceMode] = limit <= wrecked;
        } else if (limit < 1) {
            met[kGoalRaceMode] = 1;
        } else {
            int32_t out = 0;
            for (int32_t i = 0; i < n; ++i)
                if (i != p && OutOfRace(i)) ++out;
            value[kGoalRaceMode] = out;
            met[kGoalRaceMode] = limit <= out;
        }
    }
    value[kGoalOpponentDamage] = WorstOpponentDamage();
    met[kGoalOpponentDamage] = value[kGoalOpponentDamage] <= r.GoalLimit[kGoalOpponentDamage];
    met[kGoalTargetReached] = mode == 17 ? race.TargetReached != 0 : 1;
    met[kGoalRamps] = value[kGoalRamps] >= r.GoalLimit[kGoalRamps];
    met[kGoalTankBooms] = value[kGoalTankBooms] >= r.GoalLimit[kGoalTankBooms];
    met[kGoalDamageCaused] = value[kGoalDamageCaused] <= r.GoalLimit[kGoalDamageCaused];
    // From 16 on the goal index equals the objective type, so these values are the points
    // UpdateMissionGoals added up for succeeded objectives.
    for (int32_t i = 16; i < kRaceGoals; ++i)
        if (r.GoalEnabled[i]) {
            value[i] = r.ObjectiveCount[i];
            met[i] = value[i] >= r.GoalLimit[i];
        }

    // Worked out afresh, so the value left by the running phase does not carry over. Being out of
    // the race fails the mission except in mode 17.
    r.MissionOk = !((gCars[p].body.carFlags & kCarFlagOutOfRace) && mode != 17);
    for (int32_t i = 0; i < kRaceGoals; ++i)
        if (r.GoalEnabled[i] && !met[i]) r.MissionOk = 0;

    for (int32_t i = 0; i < kRaceGoals && i < kRaceDataGoals; ++i) {
        data.goalMet[i] = met[i];
        data.goalValues[i] = value[i];
    }
    data.missionSuccess = r.MissionOk;
}
