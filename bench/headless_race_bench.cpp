// The whole race frame as a headless run plays it: the demo race with sixteen computer-driven cars on
// the null graphics device and the null sound, each frame 1/60 s long, through the frame driver as the
// game calls it (with the replays the race rules start); the race starts again when the player's car has
// finished or after four minutes. The counter x_realtime is race time per second of the benchmark
// thread's processor time (a rate counter divides by that, not by wall time: the loading thread's
// and the driver's work on other threads is not in it), rest_share the part of the frame outside the
// simulation step.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BenchSupport.h"
#include "DemoRace.h"
#include "Platform/audio/Audio.h"
#include "Platform/gfx/Gfx.h"
#include "Platform/win/Time.h"
#include "cars/AutoStruct.h"
#include "core/Log.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "race/RaceData.h"
#include "race/RaceSetup.h"
#include "render/Renderer.h"
#include "shell/ConfigIni.h"
#include "shell/FrameDriver.h"
#include "shell/FrontEndInterface.h"
#include "shell/LoadingThreads.h"
#include "shell/SimulationStep.h"
#include "shell/RaceFrame.h"
#include "sound/SoundSys.h"
#include "tests/support/RaceDigest.h"

namespace {

constexpr int32_t kFieldCars = 16;
constexpr double kRaceSeconds = 240.0;  // longer than three laps of the demo race
constexpr uint32_t kFrameMs = 16;  // the clock moves 16 and 17 ms in turn: 60 frames a second
uint32_t gBenchClock = 1000;
uint32_t gClockTurn = 0;
double gStepSeconds = 0.0;

double Seconds() {
    return static_cast<double>(Platform::QueryCounter()) / static_cast<double>(Platform::QueryCounterFrequency());
}  // wall time inside the simulation step

// The simulation step as the race frame calls it, timed.
void TimedStep(float frameTime) {
    const double start = Seconds();
    StepSimulation(frameTime);
    gStepSeconds += Seconds() - start;
}

void BM_HeadlessRaceSixteenCars(benchmark::State& state) {
    if (!benchsupport::EnterDemoFolder()) {
        state.SkipWithError("no demo content");
        return;
    }
    LogSetStderrLevel(LogLevel::Off);
    RestoreBuiltInSettings();
    // drawn:1 makes the null device pass for one somebody sees: every frame draws its scene as it would
    // on a screen, which shows what the headless run leaves out.
    const Gfx::NullAdapterConfig saved = Gfx::GetNullAdapterConfig();
    Gfx::NullAdapterConfig config = saved;
    config.showsFrames = state.range(0) != 0;
    Gfx::SetNullAdapterConfig(config);
    Gfx::SetDefaultBackend(Gfx::Backend::Null);
    // The null sound of a headless run plays nothing (drawn:1 mixes as for somebody who listens).
    const Platform::Audio::NullDeviceConfig savedSound = Platform::Audio::GetNullDeviceConfig();
    Platform::Audio::NullDeviceConfig sound = savedSound;
    sound.discardsOutput = !config.showsFrames;
    Platform::Audio::SetNullDeviceConfig(sound);
    gScreenWidth = 1280;
    gScreenHeight = 720;
    gWindowedMode = 1;
    if (!InitRenderer(nullptr, CurrentDisplayMode())) {
        Gfx::SetNullAdapterConfig(saved);
        Platform::Audio::SetNullDeviceConfig(savedSound);
        state.SkipWithError("no null device");
        return;
    }
    benchsupport::OpenDemoFrontEnd();
    benchsupport::SetDemoField(*gFrontEnd->raceData, kFieldCars);
    gFrameDriverCalls.clock = [] { return gBenchClock += kFrameMs + (++gClockTurn % 3 == 0 ? 2 : 0); };
    if (!benchsupport::LoadDemoRace(kFieldCars)) {
        state.SkipWithError("the demo race failed to load");
    } else {
        RunGameFrame();  // takes the loaded race
        gRaceFrameCalls.stepSimulation = TimedStep;
        gStepSeconds = 0.0;
        const double start = Seconds();
        gRaceInfo.Controller[gPlayerCar] = kControllerComputer;
        double raceSeconds = 0.0, sinceStart = 0.0;
        for (auto _ : state) {
            // A race stands still once it is over: it starts again from the grid when the player's car
            // has finished or after a race's length, so a long run measures racing cars.
            if (gRaceFinished || (gCars[gPlayerCar].body.carFlags & kCarFlagFinished) || sinceStart >= kRaceSeconds) {
                state.PauseTiming();
                SetupRace();  // the next three laps from the grid
                gRaceInfo.Controller[gPlayerCar] = kControllerComputer;
                sinceStart = 0.0;
                state.ResumeTiming();
            }
            RunGameFrame();
            raceSeconds += gFrameTime;
            sinceStart += gFrameTime;
        }
        state.counters["x_realtime"] = benchmark::Counter(raceSeconds, benchmark::Counter::kIsRate);
        // MIRVALO_BENCH_DIGEST=1: FNV-1a over the bits of every car body's pose and velocities at the end,
        // so that two builds that print the same digest after the same frames drove the same race.
        if (const char* e = std::getenv("MIRVALO_BENCH_DIGEST"); e && std::strcmp(e, "1") == 0) {
            const uint64_t h = testsupport::CarBodiesDigest();
            std::fprintf(stderr, "race digest after %lld frames: %016llx\n", static_cast<long long>(state.iterations()),
                         static_cast<unsigned long long>(h));
        }
        // The share of the frame outside the simulation step: the views, the HUD, sound and the replay.
        const double wall = Seconds() - start;
        state.counters["rest_share"] = wall > 0.0 ? 1.0 - gStepSeconds / wall : 0.0;
        gRaceFrameCalls = DefaultRaceFrameCalls();
    }
    benchsupport::CloseDemoFrontEnd();
    ShutdownRenderer();
    Gfx::SetNullAdapterConfig(saved);
    Platform::Audio::SetNullDeviceConfig(savedSound);
}
// MIRVALO_BENCH_FRAMES=n plays exactly n frames (the same race every run: for instruction counts under
// callgrind, which would otherwise pick the count from the time the first runs took).
benchmark::internal::Benchmark* FixedFrames(benchmark::internal::Benchmark* b) {
    const char* frames = std::getenv("MIRVALO_BENCH_FRAMES");
    const long n = frames ? std::strtol(frames, nullptr, 10) : 0;
    return n > 0 ? b->Iterations(n) : b;
}
BENCHMARK(BM_HeadlessRaceSixteenCars)->ArgName("drawn")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Apply([](auto* b) {
    FixedFrames(b);
});

}  // namespace
