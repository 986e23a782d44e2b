// The whole race frame of the demo town drawn by the OpenGL back-end at 1280 x 720 (Mesa's software
// renderer under Xvfb on the test machines), through the frame driver as the game calls it: eight
// computer-driven cars, each frame 1/60 s long. Each drawing pass is wrapped so that the driver
// finishes the work before and after it; the counters give each pass's milliseconds of wall time per
// frame: shadows, the environment cube, the world, the vehicles, the effects (light glows, particles,
// sparks), the post-processing chain, the simulation step, the present (the back buffer onto the
// window), and the rest (HUD, overlays).
// MIRVALO_BENCH_UNTIMED=1 leaves the finishes out, so that the frame is timed as the game runs it
// (the driver overlapping its drawing with the next calls); the pass counters are then not given.
// The counter `cpu` is the processor time of all the process's threads per frame (the software
// renderer's threads included), steadier than the wall time on a busy machine.
// Argument `low`: 0 the game's built-in settings (the full chain), 1 what the setup program writes for
// a software renderer, the scene a player gets: the low-end renderer ("StartLowEnd"), medium textures
// (no local video memory), view distance 2, grass 4 and motion blur; 2 the full chain with motion blur.
// Argument `busy`: 1 keeps every core busy with a spinning process of the same priority while the
// frames are timed (not while the race loads), as a build running beside the game would: the frame
// then waits for the renderer's threads to be given a core, at every point where it waits for them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "BenchSupport.h"
#include "DemoRace.h"
#include "Platform/audio/Audio.h"
#include "Platform/gfx/Gfx.h"
#include "Platform/image/Image.h"
#include "Platform/win/Time.h"
#include "Platform/win/Window.h"
#include "cars/AutoStruct.h"
#include "core/Log.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "race/RaceData.h"
#include "race/RaceSetup.h"
#include "render/RenderSettings.h"
#include "render/Renderer.h"
#include "shell/ConfigIni.h"
#include "shell/FrameDriver.h"
#include "shell/FrontEndInterface.h"
#include "shell/LoadingThreads.h"
#include "shell/RaceFrame.h"
#include "shell/WinMain.h"
#include "sound/SoundSys.h"

namespace {

constexpr int32_t kFieldCars = 8;
constexpr uint32_t kFrameMs = 16;  // the clock moves 16 and 17 ms in turn: 60 frames a second
uint32_t gBenchClock = 1000;
uint32_t gClockTurn = 0;

using Clock = std::chrono::steady_clock;
std::map<std::string, double> gPassSeconds;
std::map<std::string, double> gMadeSeconds;
std::map<std::string, uint64_t> gPassDraws;  // of each pass's time, until its last call returned
RaceFrameCalls gGameCalls;

// Runs one pass between two finishes of the driver and adds its wall time to the pass's total.
template <typename Pass>
void Timed(const char* name, Pass pass) {
    gRenderDevice->Finish();
    const Clock::time_point start = Clock::now();
    const uint64_t draws = gRenderDevice->counters().draws;
    pass();
    const Clock::time_point made = Clock::now();
    gPassDraws[name] += gRenderDevice->counters().draws - draws;
    gRenderDevice->Finish();
    gPassSeconds[name] += std::chrono::duration<double>(Clock::now() - start).count();
    gMadeSeconds[name] += std::chrono::duration<double>(made - start).count();
}

RaceFrameCalls TimedCalls() {
    RaceFrameCalls c = gGameCalls;
    c.stepSimulation = [](float t) { Timed("sim", [t] { gGameCalls.stepSimulation(t); }); };
    c.renderShadowMaps = [] { Timed("shadows", gGameCalls.renderShadowMaps); };
    c.renderEnvCubeMap = [] { Timed("cube", gGameCalls.renderEnvCubeMap); };
    c.drawWorld = [](bool first, float* distance) {
        Timed("world", [&] { gGameCalls.drawWorld(first, distance); });
    };
    c.drawVehicles = [] { Timed("vehicles", gGameCalls.drawVehicles); };
    c.drawCarLightGlows = [](float d) { Timed("effects", [d] { gGameCalls.drawCarLightGlows(d); }); };
    c.renderParticles = [](float d) { Timed("effects", [d] { gGameCalls.renderParticles(d); }); };
    c.renderSparks = [] { Timed("effects", gGameCalls.renderSparks); };
    c.resolveAndPostProcess = [](int32_t view) { Timed("post", [view] { gGameCalls.resolveAndPostProcess(view); }); };
    return c;
}

// The processor time of every thread of the process (the driver's rasterising threads included): the
// frame's whole work, which other programs running at the same time change less than its wall time.
double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Processes that keep every core busy until the object goes, as another program would (the counter
// `cpu` stays this process's own): plain arithmetic at the same priority. Each child only spins until
// it is killed, or its parent dies (a bench stopped half-way leaves no spinner behind); it touches
// nothing it inherited.
class BusyCores {
public:
    explicit BusyCores(bool on) {
        if (!on) return;
        const unsigned n = std::max(1u, std::thread::hardware_concurrency());
        const pid_t parent = getpid();
        for (unsigned i = 0; i < n; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != parent) _exit(0);
                volatile uint64_t x = i + 1;
                for (;;) x = x * 6364136223846793005ull + 1442695040888963407ull;
            }
            if (pid > 0) children_.push_back(pid);
        }
    }
    ~BusyCores() {
        for (pid_t pid : children_) kill(pid, SIGKILL);
        for (pid_t pid : children_) waitpid(pid, nullptr, 0);
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::vector<pid_t> children_;
};

intptr_t IgnoreMessages(Platform::WindowHandle, uint32_t, uintptr_t, intptr_t) { return 0; }

void BM_RaceFrameGl1280x720(benchmark::State& state) {
    if (!benchsupport::EnterDemoFolder()) {
        state.SkipWithError("no demo content");
        return;
    }
    LogSetStderrLevel(LogLevel::Off);
    RestoreBuiltInSettings();
    if (state.range(0) == 1) benchsupport::UseSetupSoftwareSettings();
    if (state.range(0) == 2) gMotionBlur = 1;
    Gfx::SetDefaultBackend(Gfx::Backend::GL);
    gScreenWidth = 1280;
    gScreenHeight = 720;
    gWindowedMode = 1;
    // A window of 1280 x 720 is what the setup program gives with its 16:9 box ticked: the wide view.
    gWideWindow = 1;
    gConfigLoaded = 1;
    Platform::WindowClass wc;
    wc.name = "RaceFrameBenchClass";
    wc.procedure = IgnoreMessages;
    Platform::RegisterWindowClass(wc);
    gMainWindow = Platform::CreateAppWindow(wc.name, "race frame", 0, 0, 1280, 720, Platform::kWindowOpenGL);
    // Shown, as the game shows its window: the frame is drawn in the window itself.
    if (gMainWindow) Platform::ShowAppWindow(gMainWindow, Platform::ShowCommand::Normal);
    if (!gMainWindow || !InitRenderer(gMainWindow, CurrentDisplayMode())) {
        if (gMainWindow) Platform::DestroyAppWindow(gMainWindow);
        gMainWindow = nullptr;
        state.SkipWithError("no OpenGL 3.3 device");
        return;
    }
    benchsupport::OpenDemoFrontEnd();
    benchsupport::SetDemoField(*gFrontEnd->raceData, kFieldCars);
    gFrameDriverCalls.clock = [] { return gBenchClock += kFrameMs + (++gClockTurn % 3 == 0 ? 2 : 0); };
    if (!benchsupport::LoadDemoRace(kFieldCars)) {
        state.SkipWithError("the demo race failed to load");
    } else {
        RunGameFrame();  // takes the loaded race
        gRaceInfo.Controller[gPlayerCar] = kControllerComputer;
        // Two turns of the environment cube: every shader the frame uses has been built once.
        for (int i = 0; i < 6; ++i) RunGameFrame();
        // MIRVALO_BENCH_START_FRAMES=n: n more frames before any is timed (0 to 10000). The race opens
        // with the start camera's flight (about 480 frames), whose views have no motion blur, and the
        // count-down, where the chase camera stands; from about 740 frames on the cars race and the
        // camera that follows them blurs, as most of a race is seen.
        if (const char* start = std::getenv("MIRVALO_BENCH_START_FRAMES")) {
            const int n = std::clamp(std::atoi(start), 0, 10000);
            for (int i = 0; i < n; ++i) RunGameFrame();
        }
        // MIRVALO_BENCH_SCREENSHOT=file: the picture after two more seconds of racing, the same frame
        // in every build, for comparing the look of two builds (MIRVALO_BENCH_SCREENSHOT_FRAMES=n: after
        // n frames instead, 1 to 10000).
        if (const char* shot = std::getenv("MIRVALO_BENCH_SCREENSHOT")) {
            const char* shotFrames = std::getenv("MIRVALO_BENCH_SCREENSHOT_FRAMES");
            const int n = shotFrames ? std::clamp(std::atoi(shotFrames), 1, 10000) : 120;
            for (int i = 0; i < n; ++i) RunGameFrame();
            Gfx::LockedRect lr{};
            if (gScreenshotSurface && gRenderDevice->GetRenderTargetData(gBackBufferSurface, gScreenshotSurface) == Gfx::kOk &&
                gScreenshotSurface->LockRect(lr, nullptr, Gfx::kLockReadOnly) == Gfx::kOk) {
                const Gfx::SurfaceDesc d = gScreenshotSurface->GetDesc();
                const std::string tga = Platform::EncodeTga32(d.width, d.height, static_cast<const uint8_t*>(lr.bits),
                                                              static_cast<uint32_t>(lr.pitch));
                gScreenshotSurface->UnlockRect();
                if (FILE* f = std::fopen(shot, "wb")) {
                    std::fwrite(tga.data(), 1, tga.size(), f);
                    std::fclose(f);
                }
            }
        }
        gGameCalls = DefaultRaceFrameCalls();
        // MIRVALO_BENCH_UNTIMED=1: the passes run as in the game, without the finishes around each
        // (only the frame, the present included, is timed): what the driver overlaps shows.
        const bool untimed = std::getenv("MIRVALO_BENCH_UNTIMED") != nullptr;
        gRaceFrameCalls = untimed ? gGameCalls : TimedCalls();
        gPassSeconds.clear();
        gMadeSeconds.clear();
        gPassDraws.clear();
        double frameSeconds = 0.0, cpuSeconds = 0.0;
        gRenderDevice->ResetCounters();
        std::optional<BusyCores> busy;
        busy.emplace(state.range(1) != 0);
        for (auto _ : state) {
            if (benchsupport::AllCarsFinished()) {
                state.PauseTiming();
                SetupRace();
                gRaceInfo.Controller[gPlayerCar] = kControllerComputer;
                state.ResumeTiming();
            }
            gRenderDevice->Finish();
            const Clock::time_point start = Clock::now();
            const double cpuStart = ProcessCpuSeconds();
            RunGameFrame();
            if (untimed) PresentFrame();
            else Timed("present", PresentFrame);  // as the game's frame loop ends each frame
            gRenderDevice->Finish();
            frameSeconds += std::chrono::duration<double>(Clock::now() - start).count();
            cpuSeconds += ProcessCpuSeconds() - cpuStart;
        }
        busy.reset();
        const double frames = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
        double passes = 0.0;
        for (const auto& [pass, seconds] : gPassSeconds) {
            state.counters[pass] = seconds * 1000.0 / frames;
            passes += seconds;
        }
        // How long the main thread took to hand the world pass to the driver (the driver's vertex
        // stage and binning included): the rest of the world's time is the driver's threads drawing.
        state.counters["worldMade"] = gMadeSeconds["world"] * 1000.0 / frames;
        state.counters["worldDraws"] = static_cast<double>(gPassDraws["world"]) / frames;
        state.counters["hud"] = (frameSeconds - passes) * 1000.0 / frames;
        state.counters["frame"] = frameSeconds * 1000.0 / frames;
        state.counters["cpu"] = cpuSeconds * 1000.0 / frames;
        state.counters["fps"] = frameSeconds > 0.0 ? frames / frameSeconds : 0.0;
        // What the main thread hands the driver each frame.
        const Gfx::Counters& n = gRenderDevice->counters();
        state.counters["draws"] = static_cast<double>(n.draws) / frames;
        state.counters["states"] = static_cast<double>(n.stateChanges) / frames;
        state.counters["tris"] = static_cast<double>(n.primitives) / frames;
        state.counters["glStates"] = static_cast<double>(n.nativeStateSends) / frames;
        // Whole back buffers copied a frame: 1 where the present copies the frame onto the window, 0
        // where the frame is drawn in the window itself.
        state.counters["backCopies"] = static_cast<double>(n.backBufferCopies) / frames;
        gRaceFrameCalls = DefaultRaceFrameCalls();
    }
    benchsupport::CloseDemoFrontEnd();
    ShutdownRenderer();
    Platform::DestroyAppWindow(gMainWindow);
    gMainWindow = nullptr;
}
// MIRVALO_BENCH_FRAMES=n draws exactly n frames from the start of the race, so that two builds
// compared with each other draw the same views (a run of a given time covers more or less of the
// race, whose views cost differently).
const int gRegistered = [] {
    benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark("BM_RaceFrameGl1280x720", BM_RaceFrameGl1280x720);
    b->ArgNames({"low", "busy"})->Args({0, 0})->Args({1, 0})->Args({2, 0})->Args({1, 1});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
    const char* frames = std::getenv("MIRVALO_BENCH_FRAMES");
    if (frames && std::atoi(frames) > 0) b->Iterations(std::atoi(frames));
    return 0;
}();

}  // namespace

// The GL driver keeps allocations of its own until the process ends; leak checking here would
// report the driver, not this program.
extern "C" int __lsan_is_turned_off() { return 1; }
