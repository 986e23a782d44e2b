// One main-loop pass with the GUI and no race, on the null graphics device: the loop's own cost per
// frame (notifications, ducking, input poll, GUI step, scene, draw and present).
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "core/Log.h"

#include "Platform/gfx/Gfx.h"
#include "Platform/win/Time.h"
#include "render/Renderer.h"
#include "shell/FrontEndInterface.h"
#include "shell/ConfigIni.h"
#include "shell/WinMain.h"

static void BM_MainLoopPass(benchmark::State& state) {
    // The start menu of the demo content, as a player sees it first.
    LogSetStderrLevel(LogLevel::Warning);
    if (!benchsupport::EnterDemoFolder()) {
        state.SkipWithError("no demo content");
        return;
    }
    Gfx::SetDefaultBackend(Gfx::Backend::Null);
    gScreenWidth = 1280;
    gScreenHeight = 720;
    gWindowedMode = 1;
    if (!InitRenderer(nullptr, CurrentDisplayMode())) {
        state.SkipWithError("no null device");
        return;
    }
    gFrontEnd = new FE_Interface();
    gFrontEnd->StartUp("");
    uint32_t lastTick = Platform::GetMilliseconds();
    for (auto _ : state) gFrontEnd->RunPass(lastTick);
    delete gFrontEnd;
    gFrontEnd = nullptr;
    ShutdownRenderer();
}
BENCHMARK(BM_MainLoopPass);
