// GUI text layout (glyphs per second for a long wrapped text) and the GUI renderer's batching of a
// full menu on the null device.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Platform/gfx/Gfx.h"
#include "gui/Font.h"
#include "gui/GuiRenderer.h"
#include "gui/ResourceManager.h"
#include "gui/TextLayout.h"

using namespace TalGui;

namespace {

// A vector font with the printable ASCII range, one quad per glyph.
FontFileData MenuFont() {
    FontFileData d;
    d.vector = true;
    d.SetMetric(0, 1.0f);
    d.SetMetric(1, 0.8f);
    d.SetMetric(4, 0.2f);
    d.SetMetricInt(10, 0);
    FontPlaneTable plane;
    plane.plane = 0;
    // Every page starts as absent, marked by -1, and only page 0 is then filled in.
    for (int16_t& p : plane.pageIndex) p = -1;
    plane.pageIndex[0] = 0;
    d.planes.push_back(plane);
    FontPageRecord page;
    // Glyph numbers start at the space: 'A', code 65, becomes glyph 33. Control codes and 127 get
    // -1. The highest number is 94, which fits in int8_t.
    for (int c = 0; c < 128; ++c) page.offset[c] = static_cast<int8_t>(c >= 32 && c < 127 ? c - 32 : -1);
    d.pages.push_back(page);
    // 95 glyphs, matching codes 32 to 126 in the page table above.
    for (int g = 0; g < 95; ++g) {
        VectorGlyphRecord r;
        // Both starts are read before this glyph's data is appended: glyph 2 begins at index 12
        // and vertex 8. The indices pushed below are 0 to 3 for each glyph, so they count from its
        // firstVertex.
        r.firstIndex = static_cast<uint32_t>(d.indices.size());
        r.indexCount = 6;
        r.firstVertex = static_cast<uint32_t>(d.vertices.size());
        r.vertexCount = 4;
        r.advance = 0.6f;
        // Classes run from 0 to 6, the same range the kerning loop covers.
        r.kernClass = static_cast<uint16_t>(g % 7);
        d.vectorGlyphs.push_back(r);
        for (int k = 0; k < 4; ++k) {
            VectorVertexRecord v;
            // For k = 0 to 3 the corners come out as (0, 0), (0, 0.7), (0.5, 0.7) and (0.5, 0), in
            // order round the quad, as the two triangles 0, 1, 2 and 0, 2, 3 need.
            v.x = (k >> 1) * 0.5f;
            v.y = ((k + 1) >> 1 & 1) * 0.7f;
            d.vertices.push_back(v);
        }
        for (uint16_t i : {0, 1, 2, 0, 2, 3}) d.indices.push_back(i);
    }
    // The key packs one class in the high 16 bits and the other in the low: a = 3, b = 4 gives
    // 0x30004. b takes even values only, so 28 of the 49 pairs have an entry, and the keys are
    // added in ascending order.
    for (uint32_t a = 0; a < 7; ++a)
        for (uint32_t b = 0; b < 7; b += 2) d.kerning.push_back({(a << 16) | b, -0.02f});
    return d;
}

// Owns the null device and the GUI objects built on it. The destructor deletes renderer, font and
// manager, in reverse order of creation, before it releases the device and the system.
struct Bench {
    Bench() {
        sys = Gfx::CreateSystem(32, Gfx::Backend::Null);
        Gfx::PresentParams pp{};
        pp.backBufferWidth = 1280;
        pp.backBufferHeight = 720;
        pp.backBufferFormat = Gfx::kFmtX8R8G8B8;
        pp.windowed = 1;
        sys->CreateDevice(0, 1, nullptr, 0, pp, &device);
        manager = new RscManager_DX9(device, nullptr);
        // The font goes through the file format and a reader instead of being filled in directly.
        // The bytes and the reader are locals that end with the constructor, while the font is
        // used afterwards.
        const std::string bytes = BuildFontFile(MenuFont());
        MemoryReader reader(bytes.data(), bytes.size());
        font = new Rsc_VectorFont(&reader);
        renderer = new Renderer_DX9(device);
    }
    ~Bench() {
        delete renderer;
        delete font;
        delete manager;
        device->Release();
        sys->Release();
    }
    Gfx::System* sys = nullptr;
    Gfx::Device* device = nullptr;
    RscManager_DX9* manager = nullptr;
    Rsc_VectorFont* font = nullptr;
    Renderer_DX9* renderer = nullptr;
};

// The sentence with its trailing space is 62 characters, so the text has 24800.
std::string LongText() {
    std::string s;
    for (int i = 0; i < 400; ++i) s += "The quick brown fox jumps over the lazy dog, again and again. ";
    return s;
}

void BM_TextLayoutWrapped(benchmark::State& state) {
    Bench b;
    const std::string text = LongText();
    const float box[4] = {0, 0, 900, 10000};
    // The layout hands out glyphs in batches of at most 64. Next is called until it returns zero,
    // which ends the text.
    LayoutGlyph out[64];
    int64_t glyphs = 0;
    for (auto _ : state) {
        TextLayout l;
        TextLayout::Begin(&l, b.font, nullptr, 24.0f, 0xFFFFFFFF, 0x321, 1, box, text.c_str());
        while (int32_t n = TextLayout::Next(&l, out, 64)) glyphs += n;
        benchmark::DoNotOptimize(l.penY);
    }
    // glyphs adds up over all iterations, and the rate flag divides the total by the measured
    // time.
    state.counters["glyphs/s"] = benchmark::Counter(static_cast<double>(glyphs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextLayoutWrapped);

// A full menu: background, framed boxes, a list of 12 rounded rows with captions and a scroll bar.
void BM_RendererFullMenu(benchmark::State& state) {
    Bench b;
    uint64_t draws = 0;
    for (auto _ : state) {
        // The device's draw counter keeps running, so each frame's share is the difference from
        // this value. It is read again only after Flush, because batched boxes and text may not
        // have reached the device before that.
        const uint64_t before = b.device->counters().draws;
        b.renderer->BeginFrame();
        b.renderer->SetVirtualScreen(1280, 720);
        b.renderer->DrawBox({0, 0, 1280, 720}, 0, 0, 0, 0, 0xFF101018);
        b.renderer->DrawBox({100, 80, 1180, 660}, kEdgeAll, 12, 6, 8, 0xC0202030);
        for (int row = 0; row < 12; ++row) {
            // Rows are 40 apart and 34 high, leaving gaps of 6. The last starts at 580 and ends at
            // 614, inside the frame that reaches down to 660.
            const float y = 140.0f + row * 40.0f;
            b.renderer->DrawBox({140, y, 900, y + 34}, kEdgeAll, 6, 2, 4, 0x80303040);
            b.renderer->DrawText(b.font, nullptr, "Menu entry with a caption", {150, y, 890, y + 34}, 24.0f,
                                 0xFFE0E0E0, 0x21, 1);
        }
        b.renderer->DrawBox({920, 140, 938, 620}, kEdgeAll, 0, 0, 0, 0x80403020);
        b.renderer->DrawText(b.font, nullptr, "Select a track", {0, 40, 1280, 80}, 40.0f, 0xFFC0C0C0, 0x11, 1);
        b.renderer->Flush();
        draws += b.device->counters().draws - before;
    }
    // The total is divided by the number of iterations, which gives the draws of a single menu
    // frame.
    state.counters["draws/frame"] = benchmark::Counter(static_cast<double>(draws), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RendererFullMenu);

}  // namespace
