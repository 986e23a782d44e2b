// The post-processing chain per frame at 1280 x 720 on the OpenGL back-end (Mesa's software renderer
// on the test machines): motion blur off, bloom mode 1, the composite into the back buffer.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include "Platform/gfx/Gfx.h"
#include "render/Camera.h"
#include "render/RenderSettings.h"
#include "render/RenderTargets.h"
#include "render/Renderer.h"
#include "render/ShaderTables.h"

namespace {

void BM_PostProcessFrame1280x720(benchmark::State& state) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no video");
        return;
    }
    SDL_Window* win = SDL_CreateWindow("bench", 0, 0, 1280, 720, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    gD3D = Gfx::CreateSystem(32, Gfx::Backend::GL);
    Gfx::PresentParams pp{};
    pp.backBufferWidth = 1280;
    pp.backBufferHeight = 720;
    pp.windowed = 1;
    pp.deviceWindow = win;
    pp.presentationInterval = Gfx::kPresentIntervalImmediate;
    if (!win || !gD3D || gD3D->CreateDevice(0, 1, win, 0, pp, &gRenderDevice) != Gfx::kOk) {
        state.SkipWithError("no OpenGL 3.3 context");
        if (win) SDL_DestroyWindow(win);
        if (gD3D) gD3D->Release();
        gD3D = nullptr;
        return;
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
    for (auto _ : state) {
        gRenderDevice->BeginScene();
        ResolveAndPostProcess(0);
        gRenderDevice->EndScene();
        gRenderDevice->Present(nullptr, nullptr, nullptr, nullptr);
    }
    state.SetItemsProcessed(state.iterations());
    ReleaseBloomTargets();
    ReleaseSceneTargets();
    ReleaseDeviceTargets();
    ReleaseShaderTables();
    gRenderDevice->Release();
    gRenderDevice = nullptr;
    gD3D->Release();
    gD3D = nullptr;
    SDL_DestroyWindow(win);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
// The passes run in the driver (on the CPU under llvmpipe, in its own threads): times and rates are
// wall time per frame, which Present waits for.
BENCHMARK(BM_PostProcessFrame1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The GL driver keeps allocations of its own until the process ends; leak checking here would
// report the driver, not this program.
extern "C" int __lsan_is_turned_off() { return 1; }
