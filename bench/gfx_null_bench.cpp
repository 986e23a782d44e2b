// The device layer's own cost: state changes and draw calls on the null back-end.
#include <benchmark/benchmark.h>

#include "Platform/gfx/Gfx.h"

namespace {

// Measures how much time the device calls take when the back-end draws nothing. Each benchmark
// builds its own NullDevice, whose constructor makes the objects and binds the vertex format and
// stream, so the timed loops can draw at once. The destructor releases textures and buffer first,
// then the device, then the system.
struct NullDevice {
    Gfx::System* sys = nullptr;
    Gfx::Device* dev = nullptr;
    Gfx::VertexBuffer* vb = nullptr;
    Gfx::Texture* tex[2] = {};
    NullDevice() {
        sys = Gfx::CreateSystem(32, Gfx::Backend::Null);
        Gfx::PresentParams pp{};
        pp.backBufferWidth = 640;
        pp.backBufferHeight = 480;
        pp.windowed = 1;
        sys->CreateDevice(0, 1, nullptr, 0, pp, &dev);
        dev->CreateVertexBuffer(32 * 600, 0, 0, Gfx::kPoolManaged, &vb);
        for (auto& t : tex) dev->CreateTexture(64, 64, 1, 0, Gfx::kFmtA8R8G8B8, Gfx::kPoolManaged, &t);
        dev->SetFVF(Gfx::kFvfXyzRhw | Gfx::kFvfDiffuse | Gfx::kFvfSpecular | Gfx::kFvfTex1);
        // The stride follows from the format: 16 bytes of position with rhw, 4 each for the two
        // colours and 8 for one texture coordinate pair make 32. The buffer thus holds 600
        // vertices.
        dev->SetStreamSource(0, vb, 0, 32);
    }
    ~NullDevice() {
        for (auto* t : tex) t->Release();
        vb->Release();
        dev->Release();
        sys->Release();
    }
};

// One pass's typical call: a blend state, a texture and a constant change, then a draw.
void BM_StateSetPlusDraw(benchmark::State& state) {
    NullDevice d;
    float c[4] = {1, 2, 3, 4};
    uint32_t i = 0;
    for (auto _ : state) {
        // The low bit of i flips the blend state and the texture on every pass, and the constant
        // takes i itself, so no call repeats the value set before it.
        d.dev->SetRenderState(Gfx::kRsAlphaBlendEnable, i & 1);
        d.dev->SetTexture(0, d.tex[i & 1]);
        c[0] = static_cast<float>(i);
        d.dev->SetPixelShaderConstantF(0, c, 1);
        d.dev->DrawPrimitive(Gfx::kPrimTriangleList, 0, 2);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StateSetPlusDraw);

// Setting a state to the value it has: the cache's early return.
void BM_RedundantStateSet(benchmark::State& state) {
    NullDevice d;
    for (auto _ : state) d.dev->SetRenderState(Gfx::kRsZEnable, 1);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RedundantStateSet);

void BM_DynamicLockAppend(benchmark::State& state) {
    NullDevice d;
    Gfx::VertexBuffer* dyn = nullptr;
    d.dev->CreateVertexBuffer(1 << 20, Gfx::kUsageDynamic | Gfx::kUsageWriteOnly, 0, Gfx::kPoolDefault, &dyn);
    uint32_t off = 0;
    for (auto _ : state) {
        void* p = nullptr;
        // Appends 128 bytes at a time. Discard at offset zero asks for fresh storage, and
        // no-overwrite promises to leave earlier data alone.
        uint32_t flags = off == 0 ? Gfx::kLockDiscard : Gfx::kLockNoOverwrite;
        dyn->Lock(off, 4 * 32, &p, flags);
        benchmark::DoNotOptimize(p);
        dyn->Unlock();
        // 128 divides the buffer size exactly, so after 8192 locks the offset returns to zero and
        // no lock runs past the end.
        off = (off + 4 * 32) % (1 << 20);
    }
    dyn->Release();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DynamicLockAppend);

}  // namespace
