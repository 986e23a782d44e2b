// A full load and unload of the demo race on the loading thread, without the minimum durations that
// keep the loading screen up: what the player waits for beyond them. And the race itself: sixteen
// cars of the demo content driven by the AI over three laps of the demo circuit with the real
// simulation step, without road traffic and with the heaviest (the argument is the traffic density in
// per cent); the counter sim_seconds is simulated race time per second of wall time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "BenchSupport.h"
#include "DemoRace.h"
#include "Platform/audio/Audio.h"
#include "Platform/gfx/Gfx.h"
#include "Platform/win/Paths.h"
#include "Platform/win/Time.h"
#include "ai/AiStep.h"
#include "ai/Traffic.h"
#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "core/Log.h"
#include "race/RaceData.h"
#include "core/RaceInfo.h"
#include "race/RaceSetup.h"
#include "render/Renderer.h"
#include "shell/WinMain.h"
#include "core/RaceState.h"
#include "shell/FrontEndInterface.h"
#include "shell/LoadingThreads.h"
#include "shell/ConfigIni.h"
#include "shell/SimulationStep.h"
#include "sound/SoundSys.h"

namespace {

// The demo content in a fresh folder, written by the mkdata tool beside the bench folder.
bool EnterDemoFolder() { return benchsupport::EnterDemoFolder(); }

// The front end with its race data, the null sound and the null graphics device (the models load
// into it as they would into a real one), as the menus leave them before a race.
void OpenFrontEnd() {
    RestoreBuiltInSettings();
    Gfx::SetDefaultBackend(Gfx::Backend::Null);
    gScreenWidth = 640;
    gScreenHeight = 480;
    gWindowedMode = 1;
    InitRenderer(nullptr, CurrentDisplayMode());
    benchsupport::OpenDemoFrontEnd();
}

void CloseFrontEnd() {
    benchsupport::CloseDemoFrontEnd();
    ShutdownRenderer();
    Gfx::SetDefaultBackend(Gfx::Backend::GL);
}

void BM_FullLoadAndUnload(benchmark::State& state) {
    if (!EnterDemoFolder()) {
        state.SkipWithError("no demo content");
        return;
    }
    OpenFrontEnd();
    gFrontEnd->raceData->numCars = 4;
    for (DriverRecord& d : gFrontEnd->raceData->drivers) d.carRow = 1;
    for (auto _ : state) {
        gFrontEnd->StartRace();
        while (gLoadingBusy.load(std::memory_order_acquire)) Platform::SleepMs(0);
        CloseLoadingThread();
        if (gLoadingFailed.load()) {
            state.SkipWithError("the demo race failed to load");
            break;
        }
        WaitAndUnloadRace(false);
    }
    CloseFrontEnd();
}
BENCHMARK(BM_FullLoadAndUnload)->Unit(benchmark::kMillisecond);

constexpr int32_t kFieldCars = 16;
constexpr float kStep = 1.0f / 60.0f;

void BM_DemoRaceSixteenCarsThreeLaps(benchmark::State& state) {
    if (!EnterDemoFolder()) {
        state.SkipWithError("no demo content");
        return;
    }
    LogSetStderrLevel(LogLevel::Off);
    OpenFrontEnd();
    RaceData& d = *gFrontEnd->raceData;
    benchsupport::SetDemoField(d, kFieldCars);
    d.trafficDensity = static_cast<int32_t>(state.range(0));
    if (!benchsupport::LoadDemoRace(kFieldCars)) {
        state.SkipWithError("the demo race failed to load");
    } else {
        CloseLoadingThread();
        gRaceInfo.Controller[gPlayerCar] = kControllerComputer;
        int64_t steps = 0, trafficSteps = 0;
        gFrameTime = kStep;  // the race clock and the traffic run on the frame time, as a frame sets it
        for (auto _ : state) {
            if (benchsupport::AllCarsFinished()) {
                state.PauseTiming();
                SetupRace();  // the next three laps from the grid
                gRaceInfo.Controller[gPlayerCar] = kControllerComputer;
                state.ResumeTiming();
            }
            StepSimulation(kStep);
            ++steps;
            for (int32_t i = 0; gTrafficCars && i < gNumTrafficCars; ++i) trafficSteps += gTrafficCars[i].active;
        }
        state.counters["sim_seconds"] = benchmark::Counter(static_cast<double>(steps) * kStep, benchmark::Counter::kIsRate);
        // How many traffic cars drove on average.
        state.counters["traffic_cars"] = steps > 0 ? static_cast<double>(trafficSteps) / static_cast<double>(steps) : 0.0;
    }
    CloseFrontEnd();
}
BENCHMARK(BM_DemoRaceSixteenCarsThreeLaps)->Arg(0)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
