// The race rules' part of one simulation step with 16 cars on the demo circuit: each car's progress
// (clocks, laps, damage model, passing times), the car count and the ranking, and the race state.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

#include "BenchSupport.h"
#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "core/Log.h"
#include "race/CarRace.h"
#include "core/RaceInfo.h"
#include "race/RaceRules.h"
#include "race/RaceSetup.h"
#include "core/RaceState.h"
#include "world/RaceTrack.h"
#include "world/scenario/LoadedScenario.h"

namespace {

constexpr int kCars = 16;

bool PrepareRace() {
    LogSetStderrLevel(LogLevel::Off);
    if (!benchsupport::EnterDemoFolder()) return false;
    std::snprintf(gScenarioName, sizeof gScenarioName, "DemoTown");
    gScenarioVariant = 1;
    gGameType = 1;
    FreeRaceTrack();
    if (!LoadRaceTrack("DemoTown", 1) || !gTrackIsLoop) return false;
    gNumCars = kCars;
    RaceInfo& r = gRaceInfoSaved;
    r = RaceInfo{};
    r.RaceMode = 1;
    r.NumCars = kCars;
    r.TotalLaps = 1000;
    r.OpponentPerformance = 100;
    for (int i = 0; i < kCars; ++i) {
        r.Grid[i].GridPosition = static_cast<int16_t>(i + 1);
        r.Grid[i].RouteIndex = -1;
        r.Controller[i] = i == 0 ? 0 : kControllerComputer;
        gCarRace[i].FrontExtent = 22.5f;
        gCarRace[i].RearExtent = -22.5f;
    }
    gDamageEnabled = 1;
    SetupRace();
    return true;
}

// The line point at a distance along the loop.
Vec3 LinePoint(float d) {
    d = std::fmod(d, gRaceTrack.length);
    int32_t e = 0;
    while (e + 1 < gRaceTrack.count && gRaceTrack.points[e + 1].distance <= d) ++e;
    const TrackPoint& a = gRaceTrack.points[e];
    const TrackPoint& b = gRaceTrack.points[e + 1];
    const float t = b.distance > a.distance ? (d - a.distance) / (b.distance - a.distance) : 0.0f;
    return a.position * (1.0f - t) + b.position * t;
}

void BM_RaceRulesStep(benchmark::State& state) {
    if (!PrepareRace()) {
        state.SkipWithError("demo circuit not available");
        return;
    }
    // Precomputed positions: the cars lap the circuit at slightly different speeds.
    constexpr int kFrames = 1024;
    static Vec3 path[kCars][kFrames];
    for (int i = 0; i < kCars; ++i)
        for (int f = 0; f < kFrames; ++f)
            path[i][f] = LinePoint(static_cast<float>(f) * (20.0f + static_cast<float>(i)) + 40.0f * static_cast<float>(i));
    gFrameTime = 0.01f;
    int frame = 0;
    for (auto _ : state) {
        for (int i = 0; i < kCars; ++i) {
            gCars[i].body.worldPosition = path[i][frame];
            gCars[i].body.speed = 30.0f;
            UpdateCarRace(&gCars[i]);
        }
        CountCarsInRace();
        UpdateCarRanking();
        benchmark::DoNotOptimize(UpdateRaceState());
        frame = (frame + 1) % kFrames;
    }
    state.SetItemsProcessed(state.iterations() * kCars);
}
BENCHMARK(BM_RaceRulesStep);

}  // namespace
