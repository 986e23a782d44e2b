// The post-processing chain per frame at 1280 x 720 on the OpenGL back-end (Mesa's software renderer
// on the test machines): motion blur off, bloom mode 1, the composite into the back buffer.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <string>

#include "Platform/gfx/Gfx.h"
#include "render/Camera.h"
#include "render/RenderSettings.h"
#include "render/RenderTargets.h"
#include "render/Renderer.h"
#include "render/ShaderTables.h"

namespace {

// The GL device at 1280 x 720 with the post-processing targets of bloom mode 1; false when the
// machine has no OpenGL 3.3 context.
SDL_Window* gWindow = nullptr;

bool OpenDevice(benchmark::State& state) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no video");
        return false;
    }
    gWindow = SDL_CreateWindow("bench", 0, 0, 1280, 720, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    gD3D = Gfx::CreateSystem(32, Gfx::Backend::GL);
    Gfx::PresentParams pp{};
    pp.backBufferWidth = 1280;
    pp.backBufferHeight = 720;
    pp.windowed = 1;
    pp.deviceWindow = gWindow;
    pp.presentationInterval = Gfx::kPresentIntervalImmediate;
    if (!gWindow || !gD3D || gD3D->CreateDevice(0, 1, gWindow, 0, pp, &gRenderDevice) != Gfx::kOk) {
        state.SkipWithError("no OpenGL 3.3 context");
        if (gWindow) SDL_DestroyWindow(gWindow);
        gWindow = nullptr;
        if (gD3D) gD3D->Release();
        gD3D = nullptr;
        return false;
    }
    gRenderDevice->GetRenderTarget(0, &gBackBufferSurface);
    gDepthFormat = Gfx::kFmtD24S8;
    gRendererFlags.postProcessing = 1;
    if (CreateShaderTables() != 0) state.SkipWithError("shaders do not compile");
    CreateSceneTargets(1280, 720);
    SetBloomMode(1);
    gCurrentCamera = &gCameraRecords[0];
    gCurrentCamera->viewport = {0, 0, 1280, 720, 0, 1};
    gCurrentCamera->blurMaskKind = 0;
    return true;
}

void CloseDevice() {
    ReleaseBloomTargets();
    ReleaseSceneTargets();
    ReleaseDeviceTargets();
    ReleaseShaderTables();
    gRenderDevice->Release();
    gRenderDevice = nullptr;
    gD3D->Release();
    gD3D = nullptr;
    SDL_DestroyWindow(gWindow);
    gWindow = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void BM_PostProcessFrame1280x720(benchmark::State& state) {
    if (!OpenDevice(state)) return;
    for (auto _ : state) {
        gRenderDevice->BeginScene();
        ResolveAndPostProcess(0);
        gRenderDevice->EndScene();
        gRenderDevice->Present(nullptr, nullptr, nullptr, nullptr);
    }
    state.SetItemsProcessed(state.iterations());
    CloseDevice();
}
BENCHMARK(BM_PostProcessFrame1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each stage of the chain on its own: the driver finishes the work before and after it, and the
// counters give each stage's milliseconds per frame of wall time, and ("cpu ...") of this thread's
// processor time, which with LP_NUM_THREADS=0 is all of Mesa llvmpipe's work and stays steady on a
// busy machine.
struct StageClock {
    std::chrono::steady_clock::time_point wall;
    double cpu = 0.0;
};

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

std::map<std::string, double> gStageSeconds;
StageClock gStageStart;

void MarkStage(const std::string& stage) {
    const StageClock now{std::chrono::steady_clock::now(), ThreadSeconds()};
    gStageSeconds[stage] += std::chrono::duration<double>(now.wall - gStageStart.wall).count();
    gStageSeconds["cpu " + stage] += now.cpu - gStageStart.cpu;
    gStageStart = now;
}

void TimeStage(const char* stage) {
    gRenderDevice->Finish();
    MarkStage(stage);
}

void BM_PostProcessStages1280x720(benchmark::State& state) {
    if (!OpenDevice(state)) return;
    gStageSeconds.clear();
    gPostStageHook = &TimeStage;
    for (auto _ : state) {
        gRenderDevice->BeginScene();
        gRenderDevice->Finish();
        gStageStart = {std::chrono::steady_clock::now(), ThreadSeconds()};
        ResolveAndPostProcess(0);
        gRenderDevice->EndScene();
        gRenderDevice->Present(nullptr, nullptr, nullptr, nullptr);
        gRenderDevice->Finish();
        MarkStage("present");
    }
    gPostStageHook = nullptr;
    const double frames = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    for (const auto& [stage, seconds] : gStageSeconds) state.counters[stage] = seconds * 1000.0 / frames;
    CloseDevice();
}
BENCHMARK(BM_PostProcessStages1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The GL driver keeps allocations of its own until the process ends; leak checking here would
// report the driver, not this program.
extern "C" int __lsan_is_turned_off() { return 1; }
