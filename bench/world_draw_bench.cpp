// The world drawing of the demo scenario seen from the start gate: the CPU cost of building the draw
// list and issuing the passes for one and for four views on the null device, and whole frames at
// 1280 x 720 on the OpenGL back-end (Mesa's software renderer on the test machines; the goal is 60
// frames a second).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

#include "BenchSupport.h"
#include "Platform/gfx/Gfx.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "render/Camera.h"
#include "render/RenderSettings.h"
#include "render/Renderer.h"
#include "render/ShaderTables.h"
#include "shell/ConfigIni.h"
#include "world/RaceTrack.h"
#include "world/WorldFrame.h"
#include "world/WorldSettings.h"
#include "world/scenario/ScenarioLoader.h"

namespace {

bool LoadDemoTown() {
    RaceInfo race{};
    std::strcpy(race.ScenarioName, "DemoTown");
    race.ScenarioVariant = 1;
    return LoadScenario(race, 1);
}

// Views 1..n side by side, all behind the start gate, each turned a little further.
void PlaceViews(int32_t n, uint32_t width, uint32_t height) {
    const int32_t gate = std::max(gStartGatePoint, 0);
    Vec3 pos{0, 100, 0}, fwd{0, 0, 1};
    if (RaceTrackLoaded() && gate < gRaceTrack.storedCount) {
        pos = gRaceTrack.points[gate].position;
        fwd = Mat3Column(gRaceTrack.points[gate].orientation, 2);
    }
    for (int32_t v = 0; v < n; ++v) {
        CameraRecord& c = gCameraRecords[n == 1 ? 0 : v + 1];
        c.eye = pos - fwd * 300.0f + Vec3{static_cast<float>(v) * 50.0f, 120.0f, 0.0f};
        Mat3FromDirection(fwd, c.basis);
        c.projDistance = 2.0f;
        c.zoom = 2.0f;
        const uint32_t w = n == 1 ? width : width / 2, h = n == 1 ? height : height / 2;
        c.viewport = Gfx::Viewport{(v & 1) * w, (v / 2) * h, w, h, 0.0f, 1.0f};
        c.screenWidth = c.backBufferWidth = static_cast<float>(w);
        c.screenHeight = c.backBufferHeight = static_cast<float>(h);
        gCurrentCamera = &c;
        UpdateCameraFrustum();
    }
}

void DrawViews(int32_t n) {
    for (int32_t v = 0; v < n; ++v) {
        gCurrentCamera = &gCameraRecords[n == 1 ? 0 : v + 1];
        gRenderDevice->SetViewport(gCurrentCamera->viewport);
        DrawWorld(true, nullptr);
    }
}

void BM_DrawWorldNull(benchmark::State& state) {
    if (!benchsupport::EnterDemoFolder()) {
        state.SkipWithError("no demo content");
        return;
    }
    RestoreBuiltInSettings();
    gViewDistance = 0;
    Gfx::System* sys = Gfx::CreateSystem(32, Gfx::Backend::Null);
    Gfx::PresentParams pp{};
    pp.backBufferWidth = 1280;
    pp.backBufferHeight = 720;
    pp.windowed = 1;
    pp.enableAutoDepthStencil = 1;
    pp.autoDepthStencilFormat = Gfx::kFmtD24S8;
    if (!sys || sys->CreateDevice(0, 1, nullptr, Gfx::kCreateMultithreaded, pp, &gRenderDevice) != Gfx::kOk) {
        state.SkipWithError("no null device");
        return;
    }
    CreateShaderTables();
    if (!LoadDemoTown()) state.SkipWithError("the demo scenario did not load");
    const int32_t views = static_cast<int32_t>(state.range(0));
    PlaceViews(views, 1280, 720);
    gRaceInfo.SplitScreen = views > 1 ? 1 : 0;
    gViewCount = views;
    for (auto _ : state) DrawViews(views);
    state.SetItemsProcessed(state.iterations() * views);
    UnloadScenario(false);
    gRaceInfo.SplitScreen = 0;
    gViewCount = 1;
    ReleaseShaderTables();
    gRenderDevice->Release();
    gRenderDevice = nullptr;
    sys->Release();
}
BENCHMARK(BM_DrawWorldNull)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

void BM_DrawWorldGl1280x720(benchmark::State& state) {
    if (!benchsupport::EnterDemoFolder()) {
        state.SkipWithError("no demo content");
        return;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no video");
        return;
    }
    RestoreBuiltInSettings();
    gViewDistance = 0;
    SDL_Window* win = SDL_CreateWindow("bench", 0, 0, 1280, 720, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    gD3D = Gfx::CreateSystem(32, Gfx::Backend::GL);
    Gfx::PresentParams pp{};
    pp.backBufferWidth = 1280;
    pp.backBufferHeight = 720;
    pp.windowed = 1;
    pp.deviceWindow = win;
    pp.enableAutoDepthStencil = 1;
    pp.autoDepthStencilFormat = Gfx::kFmtD24S8;
    pp.presentationInterval = Gfx::kPresentIntervalImmediate;
    if (!win || !gD3D || gD3D->CreateDevice(0, 1, win, 0, pp, &gRenderDevice) != Gfx::kOk) {
        state.SkipWithError("no OpenGL 3.3 context");
        if (win) SDL_DestroyWindow(win);
        if (gD3D) gD3D->Release();
        gD3D = nullptr;
        return;
    }
    if (CreateShaderTables() != 0) state.SkipWithError("shaders do not compile");
    CreateQuadIndexBuffer();
    if (!LoadDemoTown()) state.SkipWithError("the demo scenario did not load");
    PlaceViews(1, 1280, 720);
    for (auto _ : state) {
        gRenderDevice->BeginScene();
        DrawViews(1);
        gRenderDevice->EndScene();
        gRenderDevice->Present(nullptr, nullptr, nullptr, nullptr);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    UnloadScenario(false);
    ReleaseShaderTables();
    if (gQuadIndexBuffer) gQuadIndexBuffer->Release();
    gQuadIndexBuffer = nullptr;
    gRenderDevice->Release();
    gRenderDevice = nullptr;
    gD3D->Release();
    gD3D = nullptr;
    SDL_DestroyWindow(win);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
// Wall time per frame: the driver draws in its own threads, which the main thread's CPU time misses.
BENCHMARK(BM_DrawWorldGl1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The GL driver keeps allocations of its own until the process ends; leak checking here would
// report the driver, not this program.
extern "C" int __lsan_is_turned_off() { return 1; }
