// The post-processing chain per frame at 1280 x 720 on the OpenGL back-end (Mesa's software renderer
// on the test machines): bloom mode 1, the composite into the back buffer with a screen colour mask
// like the demo's (a 64 x 64 sRGB picture, white, greying the corners). Argument `blur`: 0 motion blur
// off, 1 on, with the demo's blur mask and a camera driving forward at 30 m/s and drifting sideways.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

#include "Platform/gfx/Gfx.h"
#include "render/Camera.h"
#include "render/RenderSettings.h"
#include "render/RenderTargets.h"
#include "render/Renderer.h"
#include "render/SceneServices.h"
#include "render/ShaderTables.h"
#include "Platform/image/Image.h"
#include "core/GameLoop.h"

namespace {

// The GL device at 1280 x 720 with the post-processing targets of bloom mode 1; false when the
// machine has no OpenGL 3.3 context.
SDL_Window* gWindow = nullptr;

Gfx::Texture* gBlurMask = nullptr;

// The demo's blur mask: opaque all over, so that the whole screen blurs.
void MakeBlurMask() {
    if (gRenderDevice->CreateTexture(64, 64, 1, 0, Gfx::kFmtA8R8G8B8, Gfx::kPoolManaged, &gBlurMask) != Gfx::kOk) return;
    Gfx::LockedRect lr{};
    if (gBlurMask->LockRect(0, lr, nullptr, 0) == Gfx::kOk && lr.bits) {
        for (int y = 0; y < 64; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch);
            for (int x = 0; x < 64; ++x) row[x] = 0xFF808080u;
        }
        gBlurMask->UnlockRect(0);
    }
    gStdTextures[kTexBlurMask] = gBlurMask;
}

bool OpenDevice(benchmark::State& state) {
    const bool blur = state.range(0) != 0;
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
    gMotionBlur = blur ? 1 : 0;
    CreateSceneTargets(1280, 720);
    CreateShadowAndPostTargets();  // bloom mode 1 and the flare mask
    gCurrentCamera = &gCameraRecords[0];
    gCurrentCamera->viewport = {0, 0, 1280, 720, 0, 1};
    gCurrentCamera->blurMaskKind = blur ? 1 : 0;
    gCurrentCamera->basis = Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    gCurrentCamera->projDistance = 1.0f;
    gCurrentCamera->viewWidth = 1.0f;
    gCurrentCamera->viewHeight = 0.5625f;
    gCurrentCamera->motionAverage = blur ? Vec3{3.0f, 0.0f, 30.0f} : Vec3{0.0f, 0.0f, 0.0f};
    if (blur) MakeBlurMask();
    Gfx::Texture* mask = nullptr;
    if (gRenderDevice->CreateTexture(64, 64, 1, 0, Gfx::kFmtA8R8G8B8, Gfx::kPoolManaged, &mask) == Gfx::kOk) {
        Gfx::LockedRect lr{};
        if (mask->LockRect(0, lr, nullptr, 0) == Gfx::kOk && lr.bits) {
            for (int y = 0; y < 64; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch);
                for (int x = 0; x < 64; ++x) {
                    const float dx = (static_cast<float>(x) - 31.5f) / 31.5f, dy = (static_cast<float>(y) - 31.5f) / 31.5f;
                    const float a = std::fmin(1.0f, std::fmax(0.0f, std::sqrt(dx * dx + dy * dy) - 0.6f)) * 96.0f;
                    row[x] = (static_cast<uint32_t>(a) << 24) | 0xFFFFFFu;
                }
            }
            mask->UnlockRect(0);
        }
        gStdTextures[kTexColorMask] = mask;
    }
    if (!gSceneHooks.colourBlend) gSceneHooks.colourBlend = [] { return 1.0f; };
    return true;
}

void CloseDevice() {
    if (gBlurMask) gBlurMask->Release();
    gBlurMask = nullptr;
    gStdTextures[kTexBlurMask] = nullptr;
    gMotionBlur = 0;
    if (gStdTextures[kTexColorMask]) gStdTextures[kTexColorMask]->Release();
    gStdTextures[kTexColorMask] = nullptr;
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

uint16_t Half(float f) {
    uint32_t x;
    std::memcpy(&x, &f, 4);
    const uint32_t sign = (x >> 16) & 0x8000u;
    const int32_t e = static_cast<int32_t>((x >> 23) & 0xFF) - 127 + 15;
    if (e <= 0) return static_cast<uint16_t>(sign);
    if (e >= 31) return static_cast<uint16_t>(sign | 0x7C00u);
    return static_cast<uint16_t>(sign | (static_cast<uint32_t>(e) << 10) | ((x >> 13) & 0x3FFu));
}

// A night street in high dynamic range for looking at the chain's picture: a dim gradient, a bright
// moon, a row of coloured lamps and a lit window, drawn into the scene target.
void DrawTestScene() {
    constexpr uint32_t kW = 1280, kH = 720;
    Gfx::Texture* t = nullptr;
    if (gRenderDevice->CreateTexture(kW, kH, 1, 0, Gfx::kFmtA16B16G16R16F, Gfx::kPoolManaged, &t) != Gfx::kOk) return;
    Gfx::LockedRect lr{};
    if (t->LockRect(0, lr, nullptr, 0) == Gfx::kOk && lr.bits) {
        for (uint32_t y = 0; y < kH; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch);
            for (uint32_t x = 0; x < kW; ++x) {
                const float fy = static_cast<float>(y) / kH, fx = static_cast<float>(x);
                float c[3] = {0.02f + 0.05f * fy, 0.03f + 0.05f * fy, 0.08f + 0.04f * fy};
                auto disc = [&](float cx, float cy, float r, float v0, float v1, float v2) {
                    const float dx = fx - cx, dy = static_cast<float>(y) - cy;
                    if (dx * dx + dy * dy < r * r) c[0] = v0, c[1] = v1, c[2] = v2;
                };
                disc(1000, 140, 40, 30, 30, 26);
                for (int i = 0; i < 6; ++i) disc(120.0f + 190.0f * i, 430.0f, 7, 40, 22 + 3.0f * i, 6 + 4.0f * i);
                if (x > 300 && x < 360 && y > 520 && y < 600) c[0] = 4, c[1] = 3, c[2] = 1.5f;
                if (y > 640 && (x / 40) % 2 == 0) c[0] = c[1] = c[2] = 0.3f;
                for (int k = 0; k < 3; ++k) row[4 * x + k] = Half(c[k]);
                row[4 * x + 3] = Half(1.0f);
            }
        }
        t->UnlockRect(0);
    }
    gRenderDevice->BeginScene();
    gRenderDevice->SetRenderTarget(0, gSceneSurface);
    gRenderDevice->SetViewport({0, 0, kW, kH, 0, 1});
    gRenderDevice->SetVertexDeclaration(VertexDeclOf(27));
    gRenderDevice->SetVertexShader(VertexShaderOf(41));
    gRenderDevice->SetPixelShader(PixelShaderOf(63));
    gRenderDevice->SetRenderState(Gfx::kRsAlphaBlendEnable, 0);
    gRenderDevice->SetRenderState(Gfx::kRsZEnable, 0);
    gRenderDevice->SetTexture(0, t);
    gRenderDevice->SetSamplerState(0, Gfx::kSampMinFilter, Gfx::kFilterPoint);
    gRenderDevice->SetSamplerState(0, Gfx::kSampMagFilter, Gfx::kFilterPoint);
    ScreenQuadVertex q[4];
    BuildScreenQuad(t, Gfx::Rect{0, 0, static_cast<int32_t>(kW), static_cast<int32_t>(kH)}, q);
    gRenderDevice->DrawPrimitiveUP(Gfx::kPrimTriangleFan, 2, q, sizeof(ScreenQuadVertex));
    gRenderDevice->SetTexture(0, nullptr);
    gRenderDevice->EndScene();
    t->Release();
}

// MIRVALO_BENCH_SCREENSHOT=file: the chain's picture of the test scene once the exposure has settled.
void SaveTestScenePicture() {
    const char* shot = std::getenv("MIRVALO_BENCH_SCREENSHOT");
    if (!shot) return;
    DrawTestScene();
    // The light registers the world pass's view set-up fills: Exposure, BloomVal, Compress.
    const float light[12] = {0.08f, 0, 1, 0, 1, 1, 1, 1, 1, 0, 0, 0};
    gRenderDevice->SetPixelShaderConstantF(20, light, 3);
    gFrameTime = 0.5f;
    for (int i = 0; i < 20; ++i) {
        gRenderDevice->BeginScene();
        ResolveAndPostProcess(0);
        gRenderDevice->EndScene();
    }
    Gfx::Surface* sys = nullptr;
    if (gRenderDevice->CreateOffscreenPlainSurface(1280, 720, Gfx::kFmtA8R8G8B8, Gfx::kPoolSystemMem, &sys) != Gfx::kOk) return;
    Gfx::LockedRect lr{};
    if (gRenderDevice->GetRenderTargetData(gBackBufferSurface, sys) == Gfx::kOk &&
        sys->LockRect(lr, nullptr, Gfx::kLockReadOnly) == Gfx::kOk) {
        const std::string tga = Platform::EncodeTga32(1280, 720, static_cast<const uint8_t*>(lr.bits), static_cast<uint32_t>(lr.pitch));
        sys->UnlockRect();
        if (FILE* f = std::fopen(shot, "wb")) {
            std::fwrite(tga.data(), 1, tga.size(), f);
            std::fclose(f);
        }
    }
    sys->Release();
}

void BM_PostProcessFrame1280x720(benchmark::State& state) {
    if (!OpenDevice(state)) return;
    SaveTestScenePicture();
    for (auto _ : state) {
        gRenderDevice->BeginScene();
        ResolveAndPostProcess(0);
        gRenderDevice->EndScene();
        gRenderDevice->Present(nullptr, nullptr, nullptr, nullptr);
    }
    state.SetItemsProcessed(state.iterations());
    CloseDevice();
}
BENCHMARK(BM_PostProcessFrame1280x720)->ArgName("blur")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each stage of the chain on its own: the driver finishes the work before and after it, and the
// counters give each stage's milliseconds per frame of wall time, and ("cpu ...") of this thread's
// processor time, which with LP_NUM_THREADS=0 is all of Mesa llvmpipe's work and stays steady on a
// busy machine; "passes" counts the draws a frame.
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
    // One frame first: the chain's first run after it is built also clears the exposures.
    gRenderDevice->BeginScene();
    ResolveAndPostProcess(0);
    gRenderDevice->EndScene();
    gStageSeconds.clear();
    gPostStageHook = &TimeStage;
    const uint64_t drawsBefore = gRenderDevice->counters().draws;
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
    // Each pass of the chain is one draw into a target of its own; on the software renderer each
    // costs a meeting of its threads besides its pixels.
    state.counters["passes"] = static_cast<double>(gRenderDevice->counters().draws - drawsBefore) / frames;
    CloseDevice();
}
BENCHMARK(BM_PostProcessStages1280x720)->ArgName("blur")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The GL driver keeps allocations of its own until the process ends; leak checking here would
// report the driver, not this program.
extern "C" int __lsan_is_turned_off() { return 1; }
