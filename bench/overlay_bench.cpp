// The 2D overlay batcher on the null device: quads, glyphs and round rectangles per second, the
// batching and vertex writing cost without a GPU.
#include <benchmark/benchmark.h>

#include <string>

#include "Platform/gfx/Gfx.h"
#include "render/Camera.h"
#include "render/Overlay2D.h"
#include "render/OverlayFonts.h"
#include "render/Renderer.h"
#include "render/ShaderTables.h"
#include "render/VecFontFile.h"

namespace {

// Fixture that each overlay benchmark builds for itself, before its timed loop. The device comes
// first because the shader tables, buffers and textures need it; then come the camera layer and a
// synthetic font.
struct NullOverlay {
    Gfx::System* sys = nullptr;
    Gfx::Texture* tex[2] = {};
    VecFont font;
    NullOverlay() {
        sys = Gfx::CreateSystem(32, Gfx::Backend::Null);
        Gfx::PresentParams pp{};
        pp.backBufferWidth = 1280;
        pp.backBufferHeight = 720;
        pp.windowed = 1;
        sys->CreateDevice(0, 1, nullptr, 0, pp, &gRenderDevice);
        CreateShaderTables();
        Overlay2D::CreateBuffers();
        for (auto& t : tex) gRenderDevice->CreateTexture(64, 64, 1, 0, Gfx::kFmtA8R8G8B8, Gfx::kPoolManaged, &t);
        // Makes record 0 the current camera, with virtual size equal to pixel size, so one overlay
        // unit is one pixel.
        gCurrentCamera = &gCameraRecords[0];
        gCurrentCamera->hud.pixelWidth = gCurrentCamera->hud.virtualWidth = 1280;
        gCurrentCamera->hud.pixelHeight = gCurrentCamera->hud.virtualHeight = 720;
        // A font of 95 glyphs with 16 strokes' worth of vertices each, as the demo fonts have.
        VecFontFile::Font f;
        f.metrics.lineHeight = 1.2f;
        VecFontFile::PlaneTable plane{};
        // Every page entry starts at -1 and only page 0 is then given a record, so the font covers
        // the first character page alone.
        for (auto& p : plane.pages) p = -1;
        plane.pages[0] = 0;
        f.planes.push_back(plane);
        VecFontFile::PageRecord page{};
        page.firstGlyph = 0;
        // Characters below 32 get -1; the rest map in order to glyphs 0 to 95, matching the 96
        // records built below. For example 'A' (65) gives 33. The largest value, 95, fits the
        // signed byte.
        for (int c = 0; c < 128; ++c) page.offsets[c] = static_cast<int8_t>(c < 32 ? -1 : c - 32);
        f.pages.push_back(page);
        for (int g = 0; g < 96; ++g) {
            // The record takes the current array sizes as its start offsets, so it must be made
            // before this glyph's data is appended. Glyph 2 starts at index 180 and vertex 48.
            VecFontFile::GlyphRecord r{static_cast<uint32_t>(f.indices.size()), 90, static_cast<uint32_t>(f.vertices.size()),
                                       24, 0xFFFF, 0.6f, 0.0f};
            for (int v = 0; v < 24; ++v)
                f.vertices.push_back({v * 0.02f, (v % 3) * 0.2f, 0x8000, 0x8000, static_cast<uint16_t>(v & 1 ? 0x8400 : 0x8000), 0x8000});
            // Indices run from 0 to 23 for every glyph; the vertex start in its record is what
            // tells one glyph's vertices from another's.
            for (int i = 0; i < 90; ++i) f.indices.push_back(static_cast<uint16_t>(i % 24));
            f.glyphs.push_back(r);
        }
        // The font passes through a file because LoadVecFont takes a path.
        const std::string bytes = VecFontFile::Write(f);
        std::FILE* out = std::fopen("/tmp/overlay_bench.vtf", "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
        LoadVecFont("/tmp/overlay_bench.vtf", font);
    }
    ~NullOverlay() {
        // Everything created on the device is released before the device, and the system last.
        // Clearing the global leaves no stale pointer for the next fixture.
        for (auto* t : tex) t->Release();
        Overlay2D::ReleaseBuffers();
        ReleaseShaderTables();
        gRenderDevice->Release();
        gRenderDevice = nullptr;
        sys->Release();
    }
};

// 1,000 quads a frame, the texture alternating every 50 quads (20 draws a frame).
void BM_OverlayQuads(benchmark::State& state) {
    NullOverlay o;
    for (auto _ : state) {
        // Quads of 8 x 8 are placed one unit apart in 100 columns and 10 rows, so they overlap
        // heavily.
        for (int i = 0; i < 1000; ++i)
            Overlay2D::DrawQuad(0xFFFFFFFFu, o.tex[(i / 50) & 1], float(i % 100), float(i / 100), float(i % 100 + 8),
                                float(i / 100 + 8), 0, 0, 1, 1, true);
        // Submits what is still batched, so that each iteration pays for all of its own quads.
        Overlay2D::Flush();
        Overlay2D::SwapBuffers();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_OverlayQuads);

// 40 lines of 50 characters a frame.
void BM_OverlayGlyphs(benchmark::State& state) {
    NullOverlay o;
    const char* line = "Lap 3/5  Pos 2  Best 01:23.456  Speed 187 km/h  X";
    for (auto _ : state) {
        // Lines are 16 units apart, from y = 20 to y = 644, which keeps them all within the
        // 720-unit height.
        for (int i = 0; i < 40; ++i) Overlay2D::DrawText(o.font, line, 10, 20.0f + i * 16, 14, 0xFFFFFFFFu, 0, 0, true);
        Overlay2D::Flush();
        Overlay2D::SwapBuffers();
    }
    state.SetItemsProcessed(state.iterations() * 40 * 50);
}
BENCHMARK(BM_OverlayGlyphs);

// Repeats one identical rectangle 100 times a frame, so the arguments never vary and the cost is
// that of building and batching its geometry.
void BM_OverlayRoundRect(benchmark::State& state) {
    NullOverlay o;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) Overlay2D::DrawRoundRect(10, 10, 200, 80, 15, 8, 2, 8, 0xC0203040u, true);
        Overlay2D::Flush();
        Overlay2D::SwapBuffers();
    }
    // An item is a whole rectangle, not a vertex or a draw.
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_OverlayRoundRect);

}  // namespace
