// The frames that end a race: the demo race with seven computer-driven cars and one lap, driven by
// the simulation alone to the last seconds of the finish phase after the player's finish, then played
// frame by frame through the main loop's pass as the game plays it: the last of the finish phase, the
// race's end, the notification that opens the results screen, the results screen's first second, its
// confirmation with the profile save on the way back to the main menu, and the race's unload there.
// One iteration is one race.
// Argument `gl`: 0 the null device (headless), 1 the OpenGL back-end at 1280 x 720 with the settings
// the setup program writes for a software renderer (Mesa's under Xvfb on the test machines).
// Counters (milliseconds): `worstFinish` the longest frame of the finish phase up to the race's end,
// `endFrame` the frame on which the race ended, `resultsFrame` the frame that built the results
// screen, `worstResults` the longest frame of the results screen after that, `leaveFrame` the
// confirmation itself, `worstAfter` the longest frame from the confirmation on (the profile save and
// the unload), `mean` the mean frame of the finish and the results; `frames` how many frames those took.
// The results screen's frames: `heldResults` their mean while the race picture behind it is held (up
// to the idle camera cycling), `racesDrawn` how many of those drew the race (the held picture is drawn
// once), `cyclingResults` their mean once the idle cycling circles the cars.
// MIRVALO_BENCH_TRACE=ms writes every frame longer than ms milliseconds to the standard error with its
// phase, its draws, each drawing pass's time and draws (each between two finishes of the driver) and
// the live particles.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchSupport.h"
#include "DemoRace.h"
#include "Platform/gfx/Gfx.h"
#include "Platform/win/Time.h"
#include "Platform/win/Window.h"
#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "core/Log.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "frontend/RaceMenus.h"
#include "frontend/ScreenFramework.h"
#include "gui/Element.h"
#include "gui/GuiManager.h"
#include "race/ProfileData.h"
#include "race/RaceSetup.h"
#include "render/RenderSettings.h"
#include "render/Particles.h"
#include "render/Renderer.h"
#include "shell/ConfigIni.h"
#include "shell/FrameDriver.h"
#include "shell/FrontEndInterface.h"
#include "shell/RaceFrame.h"
#include "shell/RaceInput.h"
#include "shell/Notifications.h"
#include "shell/SimulationStep.h"
#include "shell/WinMain.h"

namespace {

constexpr int32_t kFieldCars = 7;
constexpr uint32_t kFrameMs = 16;  // the clock moves 16 and 17 ms in turn: 60 frames a second
constexpr float kStep = 1.0f / 60.0f;
// The results screen shown for eight seconds before it is confirmed: past the five after which a
// dialog left open starts the idle camera cycling, which draws the race behind it again.
constexpr int kResultFrames = 60 * 8;
constexpr int kFramesAfterSave = 30;  // frames of the main menu after the profile save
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

// The results screen in the element tree below e, or null.
FE_RaceResults* FindResults(TalGui::Element* e) {
    for (; e; e = e->next) {
        if (auto* results = dynamic_cast<FE_RaceResults*>(e)) return results;
        if (FE_RaceResults* below = FindResults(e->firstChild)) return below;
    }
    return nullptr;
}

FE_RaceResults* OpenResults() { return gFrontEnd && gFrontEnd->gui ? FindResults(gFrontEnd->gui->topLevel) : nullptr; }

bool Saving() { return gFrontEnd && gFrontEnd->gui && gFrontEnd->gui->topLevel &&
                       SubtreeHasId(gFrontEnd->gui->topLevel, kSavingScreenId); }

double TraceAbove() {
    const char* e = std::getenv("MIRVALO_BENCH_TRACE");
    return e && e[0] ? std::atof(e) : -1.0;
}

// Trace mode: each drawing pass between two finishes of the driver; its wall time and draws go on the
// frame's line.
RaceFrameCalls gGameCalls;
constexpr int kTracedPasses = 5;
double gPassMs[kTracedPasses];
uint64_t gPassDrawCount[kTracedPasses];
const char* const kPassNames[kTracedPasses] = {"world", "vehicles", "effects", "particles", "post"};

template <typename Pass>
void Timed(int n, Pass pass) {
    gRenderDevice->Finish();
    const Clock::time_point start = Clock::now();
    const uint64_t draws = gRenderDevice->counters().draws;
    pass();
    gRenderDevice->Finish();
    gPassDrawCount[n] += gRenderDevice->counters().draws - draws;
    gPassMs[n] += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// How many times the race's vehicles were drawn: once per drawn race picture.
int gScenesDrawn = 0;
RaceFrameCalls gFrameCalls;  // the calls the counting wraps

RaceFrameCalls CountingCalls(const RaceFrameCalls& calls) {
    gFrameCalls = calls;
    RaceFrameCalls c = calls;
    c.drawVehicles = [] {
        ++gScenesDrawn;
        gFrameCalls.drawVehicles();
    };
    return c;
}

RaceFrameCalls TimedCalls() {
    RaceFrameCalls c = gGameCalls;
    c.drawWorld = [](bool first, float* distance) { Timed(0, [&] { gGameCalls.drawWorld(first, distance); }); };
    c.drawVehicles = [] { Timed(1, gGameCalls.drawVehicles); };
    c.drawCarLightGlows = [](float d) { Timed(2, [d] { gGameCalls.drawCarLightGlows(d); }); };
    c.renderParticles = [](float d) { Timed(3, [d] { gGameCalls.renderParticles(d); }); };
    c.renderSparks = [] { Timed(2, gGameCalls.renderSparks); };
    c.resolveAndPostProcess = [](int32_t view) { Timed(4, [view] { gGameCalls.resolveAndPostProcess(view); }); };
    return c;
}

void TraceFrame(int i, double ms, const char* phase, uint64_t draws) {
    fprintf(stderr, "frame %d: %.1f ms (%s) draws %llu", i, ms, phase, static_cast<unsigned long long>(draws));
    for (int n = 0; n < kTracedPasses; ++n)
        fprintf(stderr, " %s %.1f/%llu", kPassNames[n], gPassMs[n], static_cast<unsigned long long>(gPassDrawCount[n]));
    fprintf(stderr, " live particles %d\n", gNumParticles);
}

void BM_RaceEnd(benchmark::State& state) {
    const bool gl = state.range(0) != 0;
    if (!benchsupport::EnterDemoFolder()) {
        state.SkipWithError("no demo content");
        return;
    }
    LogSetStderrLevel(TraceAbove() >= 0.0 ? LogLevel::Info : LogLevel::Off);
    if (!OpenDevice(gl)) {
        state.SkipWithError(gl ? "no OpenGL 3.3 device" : "no null device");
        return;
    }
    // The profile saved on the way to the main menu goes to a per-user folder of the bench's own.
    const std::string user = benchsupport::TempFolder();
    if (!user.empty()) setenv("XDG_DATA_HOME", user.c_str(), 1);
    benchsupport::OpenDemoFrontEnd();
    gFrontEnd->profileName->text = "Bench";
    benchsupport::SetDemoField(*gFrontEnd->raceData, kFieldCars);
    gFrontEnd->raceData->laps = 1;
    gFrameDriverCalls.clock = [] { return gBenchClock += kFrameMs + (++gClockTurn % 3 == 0 ? 2 : 0); };
    const double trace = TraceAbove();
    gGameCalls = DefaultRaceFrameCalls();
    gRaceFrameCalls = CountingCalls(trace >= 0.0 ? TimedCalls() : gGameCalls);
    double heldTotal = 0.0, cyclingTotal = 0.0;
    int64_t heldFrames = 0, cyclingFrames = 0, racesDrawn = 0;
    double worstFinish = 0.0, endFrame = 0.0, resultsFrame = 0.0, worstResults = 0.0, leaveFrame = 0.0;
    double worstAfter = 0.0, total = 0.0;
    int64_t frames = 0;
    bool done = true;
    if (!benchsupport::LoadDemoRace(kFieldCars)) {
        state.SkipWithError("the demo race failed to load");
    } else {
        bool first = true;
        uint32_t lastTick = Platform::GetMilliseconds();
        for (auto _ : state) {
            state.PauseTiming();
            // The main menu unloads the race: each iteration loads it again.
            if (!first && !benchsupport::LoadDemoRace(kFieldCars)) {
                state.SkipWithError("the demo race failed to load again");
                break;
            }
            first = false;
            RunGameFrame();  // takes the loaded race
            SetupRace();
            gRaceInfo.Controller[gPlayerCar] = kControllerComputer;
            // Two frames drawn first, so that every shader the race uses has been built.
            RunGameFrame();
            RunGameFrame();
            for (int i = 0; i < kMaxFrames && !gQuitRacePosted && !NearTheEnd(); ++i) SimulationOnly();
            state.ResumeTiming();
            done = false;
            bool ended = false, results = false, left = false;
            int after = 0;
            for (int i = 0; i < kMaxFrames && !done; ++i) {
                const Clock::time_point start = Clock::now();
                const uint64_t drawsBefore = gRenderDevice->counters().draws;
                const int scenesBefore = gScenesDrawn;
                const bool resultsPass = results && !left;
                gFrontEnd->RunPass(lastTick);
                if (gl) gRenderDevice->Finish();
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                const char* phase = left ? "leave" : results ? "results" : ended ? "ended" : "finish";
                if (left) {
                    worstAfter = std::max(worstAfter, ms);
                } else {
                    total += ms;
                    ++frames;
                }
                if (results && !left) worstResults = std::max(worstResults, ms);
                if (resultsPass && gIdleCameraCycling) {
                    cyclingTotal += ms;
                    ++cyclingFrames;
                } else if (resultsPass) {
                    heldTotal += ms;
                    ++heldFrames;
                    if (gScenesDrawn > scenesBefore) ++racesDrawn;
                }
                if (!ended && !results) worstFinish = std::max(worstFinish, ms);
                if (gQuitRacePosted && !ended) {
                    ended = true;
                    endFrame = ms;
                    phase = "race end";
                }
                FE_RaceResults* shown = OpenResults();
                if (shown && !results) {
                    results = true;
                    resultsFrame = ms;
                    phase = "results built";
                }
                if (trace >= 0.0 && ms > trace) TraceFrame(i, ms, phase, gRenderDevice->counters().draws - drawsBefore);
                for (int n = 0; n < kTracedPasses; ++n) gPassMs[n] = 0.0, gPassDrawCount[n] = 0;
                if (results && !left && ++after >= kResultFrames && shown) {
                    // Confirm: the main menu with the profile save over it.
                    const Clock::time_point press = Clock::now();
                    shown->OnButtonDownEvent(TalGui::kButtonConfirm, 0);
                    leaveFrame = std::chrono::duration<double, std::milli>(Clock::now() - press).count();
                    worstAfter = std::max(worstAfter, leaveFrame);
                    left = true;
                    after = 0;
                } else if (left && !Saving() && ++after >= kFramesAfterSave) {
                    done = true;
                }
            }
            if (!done) {
                state.SkipWithError("the race did not end in the main menu");
                break;
            }
        }
    }
    state.counters["worstFinish"] = worstFinish;
    state.counters["endFrame"] = endFrame;
    state.counters["resultsFrame"] = resultsFrame;
    state.counters["worstResults"] = worstResults;
    state.counters["leaveFrame"] = leaveFrame;
    state.counters["worstAfter"] = worstAfter;
    state.counters["mean"] = frames > 0 ? total / static_cast<double>(frames) : 0.0;
    state.counters["heldResults"] = heldFrames > 0 ? heldTotal / static_cast<double>(heldFrames) : 0.0;
    state.counters["racesDrawn"] = static_cast<double>(racesDrawn);
    state.counters["cyclingResults"] = cyclingFrames > 0 ? cyclingTotal / static_cast<double>(cyclingFrames) : 0.0;
    state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    gRaceFrameCalls = DefaultRaceFrameCalls();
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
