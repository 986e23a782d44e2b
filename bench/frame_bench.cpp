// The frame driver's own cost per frame with a race ready (frame time, state reset, the race frame
// on the null graphics device with empty subsystems), and one simulation step over a full field of
// cars whose subsystems do nothing yet: the overhead of the frame and the step themselves.
#include <benchmark/benchmark.h>

#include "Platform/gfx/Gfx.h"
#include "cars/AutoStruct.h"
#include "core/RaceInfo.h"
#include "render/Renderer.h"
#include "shell/FrameDriver.h"
#include "shell/FrontEndInterface.h"
#include "shell/ConfigIni.h"
#include "shell/SimulationStep.h"

namespace {
uint32_t gBenchClock = 0;
}

static void BM_GameFrame(benchmark::State& state) {
    Gfx::SetDefaultBackend(Gfx::Backend::Null);
    gScreenWidth = 1280;
    gScreenHeight = 720;
    gWindowedMode = 1;
    if (!InitRenderer(nullptr, CurrentDisplayMode())) {
        state.SkipWithError("no null device");
        return;
    }
    gFrameDriverCalls.clock = [] { return gBenchClock += 16; };
    gNumCars = 1;
    gCars[0].active = 1;
    gRaceReady.store(1);
    for (auto _ : state) RunGameFrame();
    gRaceReady.store(0);
    gCars[0].active = 0;
    gNumCars = 0;
    gFrameDriverCalls = DefaultFrameDriverCalls();
    ShutdownRenderer();
}
BENCHMARK(BM_GameFrame);

static void BM_EmptySimulationStep(benchmark::State& state) {
    gNumCars = kMaxCars;
    for (int i = 0; i < kMaxCars; ++i) {
        gCars[i].active = 1;
        gRaceInfo.Controller[i] = i == 0 ? 0 : kControllerComputer;
    }
    gFrameTime = 0.016f;
    for (auto _ : state) StepSimulation(gFrameTime);
    for (AutoStruct& car : gCars) car.active = 0;
    gNumCars = 0;
}
BENCHMARK(BM_EmptySimulationStep);
