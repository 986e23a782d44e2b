// Draw calls per second on the OpenGL back-end (Mesa's software renderer on the test machines):
// small pre-transformed quads, the same state throughout (0) or a texture switch and a blend change
// between draws (1).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include "Platform/gfx/Gfx.h"

namespace {

struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};

void BM_GlTexturedQuadDraws(benchmark::State& state) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no video");
        return;
    }
    SDL_Window* win = SDL_CreateWindow("bench", 0, 0, 256, 256, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    Gfx::System* sys = Gfx::CreateSystem(32, Gfx::Backend::GL);
    Gfx::Device* dev = nullptr;
    Gfx::PresentParams pp{};
    pp.backBufferWidth = 256;
    pp.backBufferHeight = 256;
    pp.windowed = 1;
    pp.deviceWindow = win;
    pp.presentationInterval = Gfx::kPresentIntervalImmediate;
    if (!win || sys->CreateDevice(0, 1, win, 0, pp, &dev) != Gfx::kOk) {
        state.SkipWithError("no OpenGL 3.3 context");
        if (win) SDL_DestroyWindow(win);
        sys->Release();
        return;
    }
    Gfx::Texture* tex[2] = {};
    for (auto& t : tex) dev->CreateTexture(16, 16, 1, 0, Gfx::kFmtA8R8G8B8, Gfx::kPoolManaged, &t);
    Gfx::VertexBuffer* vb = nullptr;
    dev->CreateVertexBuffer(6 * sizeof(ScreenVertex), 0, 0, Gfx::kPoolManaged, &vb);
    ScreenVertex* v = nullptr;
    vb->Lock(0, 0, reinterpret_cast<void**>(&v), 0);
    const ScreenVertex q[6] = {{0, 0, 0, 1, ~0u, 0, 0, 0},   {16, 0, 0, 1, ~0u, 0, 1, 0}, {16, 16, 0, 1, ~0u, 0, 1, 1},
                               {0, 0, 0, 1, ~0u, 0, 0, 0},   {16, 16, 0, 1, ~0u, 0, 1, 1}, {0, 16, 0, 1, ~0u, 0, 0, 1}};
    for (int i = 0; i < 6; ++i) v[i] = q[i];
    vb->Unlock();
    dev->SetFVF(Gfx::kFvfXyzRhw | Gfx::kFvfDiffuse | Gfx::kFvfSpecular | Gfx::kFvfTex1);
    dev->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
    dev->SetRenderState(Gfx::kRsLighting, 0);
    uint32_t i = 0;
    for (auto _ : state) {
        dev->SetTexture(0, tex[state.range(0) ? (i & 1) : 0]);
        dev->SetRenderState(Gfx::kRsAlphaBlendEnable, state.range(0) ? (i >> 1) & 1 : 0);
        dev->DrawPrimitive(Gfx::kPrimTriangleList, 0, 2);
        if ((++i & 1023) == 0) dev->Present(nullptr, nullptr, nullptr, nullptr);
    }
    state.SetItemsProcessed(state.iterations());
    for (auto* t : tex) t->Release();
    vb->Release();
    dev->Release();
    sys->Release();
    SDL_DestroyWindow(win);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
// Draws cost the driver after the call returns: rates count wall time.
BENCHMARK(BM_GlTexturedQuadDraws)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

// The GL driver keeps allocations of its own until the process ends; leak checking here would
// report the driver, not this program.
extern "C" int __lsan_is_turned_off() { return 1; }
