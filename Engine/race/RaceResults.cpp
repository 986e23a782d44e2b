/*
 * Turns the state of a finished race into the records and texts the front end shows.
 * BuildRaceResults sorts the cars by the grid's FinishPosition, writes one driver record per car,
 * picks the best-lap car and, in a mission, evaluates the goals last, when the records are filled.
 * It also changes race state on the way: game types 3 and 4 can rewrite car 0's times and the
 * track record, and game type 7 marks the eliminated cars as out.
 */
#include "race/RaceResults.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cars/AutoStruct.h"
#include "core/Log.h"
#include "race/CarRace.h"
#include "race/MissionGoals.h"
#include "race/MissionObjective.h"
#include "race/RaceData.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "race/RaceTexts.h"

namespace {

constexpr int32_t kTextLapsBehind = 81;
constexpr int32_t kTextOut = 534;
constexpr const char* kNoLapTime = "-:--.--";

}  // namespace

// Splits whole hundredths: 125.347 s becomes 12534, which reads 2:05.34. Infinity and NaN read as
// 0:00.00, since converting them to an integer is undefined.
std::string FormatRaceTime(float seconds) {
    if (!std::isfinite(seconds)) seconds = 0.0f;
    // Whole hundredths, truncated after a float product (60.1 s reads 1:00.10); clamped to what an
    // int holds.
    const float hundredths = std::clamp(seconds * 100.0f, -2.0e9f, 2.0e9f);
    const int64_t h = static_cast<int64_t>(hundredths);
    char text[48];
    std::snprintf(text, sizeof(text), "%i:%02d.%02d", static_cast<int>(h / 100 / 60), static_cast<int>((h / 100) % 60),
                  static_cast<int>(h % 100));
    return text;
}

BuildResultsFn gResultsBuilder = BuildRaceResults;

void BuildRaceResults(RaceData& data) {
    if (gCurrentObjective) FinishCurrentObjective();
    if (gGameType == 6) return;
    RaceInfo& r = gRaceInfo;
    // Limited by both the race's and the front end's tables, as the same index is used in each.
    const int32_t n = std::min<int32_t>(std::clamp(r.NumCars, 0, kRaceMaxCars), kRaceDataDrivers);
    if (n <= 0) return;

    if (gGameType == 3 || gGameType == 4) {
        CarRaceProgress& first = gCarRace[0];
        if (first.OutOfRace) {
            first.DrivingClock = -1.0f;
        } else {
            // A route race has no laps, so the whole driving time serves as the best lap and is
            // what the best-lap text shows.
            first.BestLapTime = first.DrivingClock;
            if (r.TrackRecordTime > first.DrivingClock || r.TrackRecordTime == 0.0f) {
                r.TrackRecordTime = first.DrivingClock;
                r.TrackRecordCar = 0;
            }
        }
    }

    // Finishing order: by FinishPosition, equal positions in car order.
    int32_t order[kRaceMaxCars];
    for (int32_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order, order + n,
                     [](int32_t a, int32_t b) { return gRaceInfo.Grid[a].FinishPosition < gRaceInfo.Grid[b].FinishPosition; });

    if (gGameType == 7) {
        // The last TotalLaps of the order are eliminated; the leader never is.
        const int32_t first = std::max(1, n - std::max(r.TotalLaps, 0));
        // With 6 cars and TotalLaps 2, first is 4, so the cars in places 5 and 6 go out.
        for (int32_t k = first; k < n; ++k) {
            gCarRace[order[k]].OutOfRace = 1;
            gCarRace[order[k]].WreckKind = kWreckEliminated;
        }
    }

    const int32_t leader = order[0];
    const CarRaceProgress& lead = gCarRace[leader];
    for (int32_t k = 0; k < n; ++k) {
        const int32_t i = order[k];
        const CarRaceProgress& race = gCarRace[i];
        DriverRecord& d = data.drivers[i];
        d.lastFinish = r.Grid[i].FinishPosition;
        d.scorePoints = static_cast<int32_t>(std::min<uint32_t>(gCars[i].score, 2147483647u));
        if (race.OutOfRace) {
            d.timeText = RaceText(kTextOut);
        } else if (i == leader) {
            d.timeText = FormatRaceTime(race.RaceClock);
        } else if (race.Lap == lead.Lap) {
            // On the leader's lap the text is the gap in time; otherwise it is the number of laps
            // behind.
            d.timeText = FormatRaceTime(race.RaceClock - lead.RaceClock) + "+";
        } else {
            char text[160];
            std::snprintf(text, sizeof(text), "%i %s+", lead.Lap - race.Lap, RaceText(kTextLapsBehind));
            d.timeText = text;
        }
        d.bestLapText = race.BestLapTime > 0.0f ? FormatRaceTime(race.BestLapTime) : kNoLapTime;
        LogDebug("race", "Pos: %i Id: %02i %s%s\t%s\t%s", k + 1, r.Grid[i].PlayerNumber, i == leader ? " " : "",
                 d.timeText.c_str(), d.bestLapText.c_str(), r.Grid[i].DriverName);
    }

    LogInfo("race", "Results of %d cars: the winner is %s", n, r.Grid[leader].DriverName);

    // The leader stands in when no car has a lap time. The strict comparison gives equal times to
    // the car placed higher.
    int32_t best = leader;
    float bestTime = 0.0f;
    for (int32_t k = 0; k < n; ++k) {
        const float t = gCarRace[order[k]].BestLapTime;
        if (t > 0.0f && (bestTime <= 0.0f || t < bestTime)) {
            best = order[k];
            bestTime = t;
        }
    }
    data.bestLapCar = best;
    LogDebug("race", "BestLap by ID: %i", r.Grid[best].PlayerNumber);
    if (r.TrackRecordCar >= 0 && r.TrackRecordCar < kRaceMaxCars)
        LogDebug("race", "New Record by ID: %i !", r.Grid[r.TrackRecordCar].PlayerNumber);
    if (r.Mission) EvaluateMissionGoals(data);
}
