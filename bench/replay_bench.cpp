// The replay recorder over a 10-minute race of four cars lapping the demo circuit: the heap it holds
// afterwards against its bound (the frame ring of "RewMax" seconds of frame records, allocated once
// at the race start; the particle ring is fixed), and the cost of one recorded race frame and of one
// played-back frame with sixteen cars.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cmath>
#include <cstdio>

#include "BenchSupport.h"
#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "core/Log.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "race/RaceRules.h"
#include "race/RaceSetup.h"
#include "race/replay/Replay.h"
#include "world/RaceTrack.h"
#include "world/scenario/LoadedScenario.h"

namespace {

bool PrepareTrack() {
    LogSetStderrLevel(LogLevel::Off);
    if (!benchsupport::EnterDemoFolder()) return false;
    std::snprintf(gScenarioName, sizeof gScenarioName, "DemoTown");
    FreeRaceTrack();
    return LoadRaceTrack("DemoTown", 1) && gTrackIsLoop;
}

Vec3 LinePoint(float d) {
    d = std::fmod(d, gRaceTrack.length);
    int32_t e = 0;
    while (e + 1 < gRaceTrack.count && gRaceTrack.points[e + 1].distance <= d) ++e;
    const TrackPoint& a = gRaceTrack.points[e];
    const TrackPoint& b = gRaceTrack.points[e + 1];
    const float t = b.distance > a.distance ? (d - a.distance) / (b.distance - a.distance) : 0.0f;
    return a.position * (1.0f - t) + b.position * t;
}

// Moves every car along the line for the frame at time t.
void MoveCars(int cars, float t) {
    for (int i = 0; i < cars; ++i) {
        AutoStruct& car = gCars[i];
        car.body.worldPosition = LinePoint(t * (300.0f + 10.0f * static_cast<float>(i)) + 60.0f * static_cast<float>(i));
        car.body.orientation = Mat3Identity();
        car.body.throttle = 0.8f;
        for (int w = 0; w < 4; ++w) car.body.wheelAngularSpeed[w] = 40.0f;
    }
}

// Bytes in use from the heap, large blocks (mapped on their own) included.
size_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

void BM_RecorderMemoryOverTenMinutes(benchmark::State& state) {
    if (!PrepareTrack()) {
        state.SkipWithError("demo circuit not available");
        return;
    }
    constexpr int kCars = 4;
    constexpr float kFrame = 1.0f / 60.0f;
    size_t growth = 0, bound = 0;
    for (auto _ : state) {
        gNumCars = kCars;
        gRaceMode = 0;
        FreeRewindBuffer();
        const size_t before = HeapInUse();
        StartReplayRecording();
        // The ring, rounded up by the allocator to whole pages.
        bound = ReplayRingBytes(kCars, 0, gReplayMaxSeconds) + 4096;
        size_t peak = 0;
        for (float t = 0.0f; t < 600.0f; t += kFrame) {
            MoveCars(kCars, t);
            gFrameTime = kFrame;
            RecordReplayFrame();
            if ((gReplayFrameCount & 1023) == 0) peak = std::max(peak, HeapInUse() - before);
        }
        growth = std::max(peak, HeapInUse() - before);
        benchmark::DoNotOptimize(gReplayFrameCount);
    }
    FreeRewindBuffer();
    gNumCars = 0;
    state.counters["frames"] = static_cast<double>(gReplayFrameCount);
    state.counters["heap_held_bytes"] = static_cast<double>(growth);
    state.counters["bound_bytes"] = static_cast<double>(bound);
    state.counters["within_bound"] = growth <= bound ? 1.0 : 0.0;
}
BENCHMARK(BM_RecorderMemoryOverTenMinutes)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RecordFrameSixteenCars(benchmark::State& state) {
    if (!PrepareTrack()) {
        state.SkipWithError("demo circuit not available");
        return;
    }
    gNumCars = 16;
    gRaceMode = 0;
    StartReplayRecording();
    float t = 0.0f;
    for (auto _ : state) {
        MoveCars(16, t);
        gFrameTime = 0.04f;
        RecordReplayFrame();
        t += 0.04f;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordFrameSixteenCars);

void BM_PlaybackFrameSixteenCars(benchmark::State& state) {
    if (!PrepareTrack()) {
        state.SkipWithError("demo circuit not available");
        return;
    }
    gNumCars = 16;
    gRaceMode = 0;
    StartReplayRecording();
    for (float t = 0.0f; t < 20.0f; t += 0.04f) {
        MoveCars(16, t);
        gFrameTime = 0.04f;
        RecordReplayFrame();
    }
    gRewindFromTime = 0.001f;
    if (!StartRewindPlayback()) {
        state.SkipWithError("no playback");
        return;
    }
    for (auto _ : state) {
        if (!AdvanceReplayClock(1.0f / 60.0f) || gReplayTime >= gReplayEnd) gReplayTime = gReplayStart;
        FetchReplayStreams();
    }
    EndReplayPlayback();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlaybackFrameSixteenCars);

}  // namespace
