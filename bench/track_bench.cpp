// Track position search as the simulation step runs it: 16 cars per step, each from its previous
// segment, on the demo circuit and on a winding 5,000-point loop; and a car that left the line, which
// takes the window search every step.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Platform/win/Paths.h"
#include "core/Log.h"
#include "race/RaceRules.h"
#include "race/RaceSetup.h"
#include "core/RaceState.h"
#include "world/RaceTrack.h"
#include "world/TrackFile.h"
#include "world/TrackPosition.h"
#include "world/scenario/LoadedScenario.h"

namespace {

constexpr int kCars = 16;
constexpr int kSteps = 512;

// A scratch data folder holding the demo content (written by the mkdata tool beside the benches) and a
// winding loop of 5,000 points as track 9 of the demo town.
bool PrepareTracks() {
    static int ready = -1;
    if (ready >= 0) return ready == 1;
    ready = 0;
    LogSetStderrLevel(LogLevel::Off);
    if (!benchsupport::EnterDemoFolder()) return false;

    TrackLineFileDesc d;
    d.loop = true;
    constexpr int kPoints = 5000;
    float distance = 0.0f;
    Vec3 prev{};
    for (int i = 0; i <= kPoints; ++i) {
        const float a = 2.0f * 3.14159265f * static_cast<float>(i % kPoints) / kPoints;
        const float r = 20000.0f + 1500.0f * std::sin(a * 23.0f);
        const Vec3 p{r * std::sin(a), 0.0f, r * std::cos(a)};
        const Vec3 ahead{std::cos(a), 0.0f, -std::sin(a)};
        if (i > 0) distance += Length(p - prev);
        prev = p;
        TrackFilePoint f{};
        f.position[0] = p.x;
        f.position[2] = p.z;
        f.distance = f.lineDistance = distance;
        Mat3 m;
        Mat3FromDirection(ahead, m);
        std::copy(m.m, m.m + 9, f.orientation);
        f.lowerEdge = -600;
        f.upperEdge = 600;
        f.roadFlag = 1;
        d.points.push_back(f);
    }
    std::vector<uint8_t> bytes;
    EncodeTrackLineFile(d, bytes);
    FILE* out = std::fopen("Scenarios/DemoTown/V1/Tracks/DemoTown_09.trk", "wb");
    if (!out) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    std::fclose(out);
    ready = written ? 1 : 0;
    return written;
}

bool LoadTrack(int number) {
    if (!PrepareTracks()) return false;
    std::snprintf(gScenarioName, sizeof gScenarioName, "DemoTown");
    gScenarioVariant = 1;
    gGameType = 1;
    FreeRaceTrack();
    return LoadRaceTrack("DemoTown", number) && gRaceTrack.count > 100;
}

// Per car and step a position along the line, weaving across the road.
std::vector<Vec3> CarPaths(float lateralSwing) {
    std::vector<Vec3> path(kCars * kSteps);
    const int32_t n = gRaceTrack.count;
    for (int c = 0; c < kCars; ++c) {
        for (int s = 0; s < kSteps; ++s) {
            const float along = static_cast<float>(c * n / kCars) + static_cast<float>(s) * 0.4f;
            const int32_t e = static_cast<int32_t>(along) % n;
            const float u = along - std::floor(along);
            const TrackPoint& a = gRaceTrack.points[e];
            const TrackPoint& b = gRaceTrack.points[e + 1];
            const float side = lateralSwing * std::sin(static_cast<float>(s) * 0.05f + static_cast<float>(c));
            path[c * kSteps + s] = a.position * (1.0f - u) + b.position * u + Mat3Column(a.orientation, 0) * side;
        }
    }
    return path;
}

void RunCars(benchmark::State& state, int track, float lateralSwing, float previousLateral) {
    if (!LoadTrack(track)) {
        state.SkipWithError("no track line");
        return;
    }
    const std::vector<Vec3> path = CarPaths(lateralSwing);
    TrackPosition records[kCars] = {};
    int step = 0;
    for (auto _ : state) {
        for (int c = 0; c < kCars; ++c) {
            const Vec3& p = path[c * kSteps + step];
            if (previousLateral != 0.0f) records[c].lateral = previousLateral;
            FindTrackPosition(records[c], p.x, p.y, p.z);
        }
        benchmark::DoNotOptimize(records);
        step = (step + 1) % kSteps;
    }
    state.SetItemsProcessed(state.iterations() * kCars);
    FreeRaceTrack();
}

void BM_SixteenCarsOnTheDemoCircuit(benchmark::State& state) { RunCars(state, 1, 40.0f, 0.0f); }
void BM_SixteenCarsOnA5000PointLoop(benchmark::State& state) { RunCars(state, 9, 40.0f, 0.0f); }
void BM_SixteenCarsOffTheLineWindowSearch(benchmark::State& state) { RunCars(state, 9, 40.0f, 150.0f); }

BENCHMARK(BM_SixteenCarsOnTheDemoCircuit);
BENCHMARK(BM_SixteenCarsOnA5000PointLoop);
BENCHMARK(BM_SixteenCarsOffTheLineWindowSearch);

}  // namespace
