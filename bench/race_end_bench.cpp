// The frames that end a race: the demo race with seven computer-driven cars and one lap, driven by
// the simulation alone to the last seconds of the finish phase after the player's finish, then played
// frame by frame through the frame driver as the game plays it (the last of the finish phase, the
// race's end, the notification that opens the results) until half a second after the race has ended.
// One iteration is one race.
// Argument `gl`: 0 the null device (headless), 1 the OpenGL back-end at 1280 x 720 with the settings
// the setup program writes for a software renderer (Mesa's under Xvfb on the test machines).
// Counters: `worst` the longest frame of the end in milliseconds and `worstAt` when it came (race
// seconds after the timed frames began), `endFrame` the frame on which the race ended, `mean` the mean
// frame of the end, `frames` how many frames the end took.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "BenchSupport.h"
#include "DemoRace.h"
#include "Platform/gfx/Gfx.h"
#include "Platform/win/Window.h"
#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "core/Log.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "race/RaceSetup.h"
#include "render/RenderSettings.h"
#include "render/Renderer.h"
#include "shell/ConfigIni.h"
#include "shell/FrameDriver.h"
#include "shell/FrontEndInterface.h"
#include "shell/Notifications.h"
#include "shell/SimulationStep.h"
#include "shell/WinMain.h"

namespace {

constexpr int32_t kFieldCars = 7;
constexpr uint32_t kFrameMs = 16;  // the clock moves 16 and 17 ms in turn: 60 frames a second
constexpr float kStep = 1.0f / 60.0f;
constexpr int kFramesAfterEnd = 30;
constexpr float kDrawnFrom = 7.5f;  // seconds into the finish phase from which the frames are drawn
constexpr int kMaxFrames = 60 * 60 * 10;  // a race that does not end within ten minutes is a failure
uint32_t gBenchClock = 1000;
uint32_t gClockTurn = 0;

using Clock = std::chrono::steady_clock;

intptr_t IgnoreMessages(Platform::WindowHandle, uint32_t, uintptr_t, intptr_t) { return 0; }

bool PlayerFinished() { return (gCars[gPlayerCar].body.carFlags & kCarFlagFinished) != 0; }

// The player has finished and the finish phase (ten seconds after the player's finish, shorter when
// every car is in) is in its last seconds.
bool NearTheEnd() {
    return PlayerFinished() && (gRaceState != kRaceFinishPhase || gCountdownStartTime >= kDrawnFrom);
}

// One step of the race without drawing it.
void SimulationOnly() {
    gFrameTime = kStep;
    StepSimulation(kStep);
}

// The device of the argument: the null device, or the GL back-end in a shown window with the setup
// program's settings for a software renderer. False when it cannot be had.
bool OpenDevice(bool gl) {
    RestoreBuiltInSettings();
    gScreenWidth = 1280;
    gScreenHeight = 720;
    gWindowedMode = 1;
    gConfigLoaded = 1;
    if (!gl) {
        Gfx::SetDefaultBackend(Gfx::Backend::Null);
        return InitRenderer(nullptr, CurrentDisplayMode());
    }
    benchsupport::UseSetupSoftwareSettings();
    Gfx::SetDefaultBackend(Gfx::Backend::GL);
    Platform::WindowClass wc;
    wc.name = "RaceEndBenchClass";
    wc.procedure = IgnoreMessages;
    Platform::RegisterWindowClass(wc);
    gMainWindow = Platform::CreateAppWindow(wc.name, "race end", 0, 0, 1280, 720, Platform::kWindowOpenGL);
    if (gMainWindow) Platform::ShowAppWindow(gMainWindow, Platform::ShowCommand::Normal);
    if (gMainWindow && InitRenderer(gMainWindow, CurrentDisplayMode())) return true;
    if (gMainWindow) Platform::DestroyAppWindow(gMainWindow);
    gMainWindow = nullptr;
    return false;
}

void BM_RaceEnd(benchmark::State& state) {
    const bool gl = state.range(0) != 0;
    if (!benchsupport::EnterDemoFolder()) {
        state.SkipWithError("no demo content");
        return;
    }
    LogSetStderrLevel(LogLevel::Off);
    if (!OpenDevice(gl)) {
        state.SkipWithError(gl ? "no OpenGL 3.3 device" : "no null device");
        return;
    }
    benchsupport::OpenDemoFrontEnd();
    benchsupport::SetDemoField(*gFrontEnd->raceData, kFieldCars);
    gFrontEnd->raceData->laps = 1;
    gFrameDriverCalls.clock = [] { return gBenchClock += kFrameMs + (++gClockTurn % 3 == 0 ? 2 : 0); };
    double worst = 0.0, worstAt = 0.0, total = 0.0, endFrame = 0.0;
    int64_t frames = 0;
    bool ended = true;
    if (!benchsupport::LoadDemoRace(kFieldCars)) {
        state.SkipWithError("the demo race failed to load");
    } else {
        RunGameFrame();  // takes the loaded race
        for (auto _ : state) {
            state.PauseTiming();
            SetupRace();
            gRaceInfo.Controller[gPlayerCar] = kControllerComputer;
            // Two frames drawn first, so that every shader the race uses has been built.
            RunGameFrame();
            RunGameFrame();
            for (int i = 0; i < kMaxFrames && !gQuitRacePosted && !NearTheEnd(); ++i) SimulationOnly();
            state.ResumeTiming();
            ended = false;
            int after = 0;
            for (int i = 0; i < kMaxFrames && after < kFramesAfterEnd; ++i) {
                const Clock::time_point start = Clock::now();
                gFrontEnd->DrainNotifications();
                RunGameFrame();
                PresentFrame();
                if (gl) gRenderDevice->Finish();
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                if (ms > worst) {
                    worst = ms;
                    worstAt = static_cast<double>(i) * kStep;
                }
                total += ms;
                ++frames;
                if (gQuitRacePosted && !ended) {
                    ended = true;
                    endFrame = ms;
                }
                if (ended) ++after;
            }
            if (!ended) {
                state.SkipWithError("the race did not end");
                break;
            }
        }
    }
    state.counters["worst"] = worst;
    state.counters["worstAt"] = worstAt;
    state.counters["endFrame"] = endFrame;
    state.counters["mean"] = frames > 0 ? total / static_cast<double>(frames) : 0.0;
    state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    benchsupport::CloseDemoFrontEnd();
    ShutdownRenderer();
    if (gMainWindow) Platform::DestroyAppWindow(gMainWindow);
    gMainWindow = nullptr;
}
BENCHMARK(BM_RaceEnd)->ArgName("gl")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

// The GL driver keeps allocations of its own until the process ends; leak checking here would
// report the driver, not this program.
extern "C" int __lsan_is_turned_off() { return 1; }
