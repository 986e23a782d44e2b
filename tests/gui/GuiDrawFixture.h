// A null graphics device, a null sound device and a resource manager rooted in a temporary data
// folder, plus small fonts made with the font writer.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Platform/audio/Audio.h"
#include "Platform/gfx/Gfx.h"
#include "TestSupport.h"
#include "gui/Font.h"
#include "gui/GuiManager.h"
#include "gui/ImageSound.h"
#include "gui/GuiRenderer.h"
#include "gui/ResourceManager.h"

namespace guidraw {

inline void WriteData(const testsupport::TempDir& dir, const std::string& rel, const std::string& bytes) {
    const std::filesystem::path p = std::filesystem::path(dir.path()) / rel;
    std::filesystem::create_directories(p.parent_path());
    testsupport::WriteFile(p.string(), bytes);
}

// Glyph g of the test fonts is the character ' ' + g for the printable ASCII range; glyph 95 (the
// default) stands for everything else. Advance 1 font unit each ('W' 2), kerning class = glyph.
constexpr int kTestGlyphs = 96;
constexpr int kDefaultGlyph = 95;

inline void FillCharacterMap(TalGui::FontFileData& d, float lineHeight, float ascent, float lineGap) {
    d.SetMetric(0, lineHeight);
    d.SetMetric(1, ascent);
    d.SetMetric(2, 0.25f);
    d.SetMetric(4, lineGap);
    d.SetMetricInt(10, kDefaultGlyph);
    TalGui::FontPlaneTable plane;
    plane.plane = 0;
    plane.firstPage = 0;
    for (int16_t& p : plane.pageIndex) p = -1;
    plane.pageIndex[0] = 0;
    d.planes.push_back(plane);
    TalGui::FontPageRecord page;
    page.firstGlyph = 0;
    for (int c = 0; c < 128; ++c) page.offset[c] = static_cast<int8_t>(c >= 32 && c < 127 ? c - 32 : -1);
    d.pages.push_back(page);
}

inline float TestAdvance(int g) { return g == 'W' - 32 ? 2.0f : 1.0f; }

// A vector font: every glyph a quad of two triangles, with one outline vertex.
inline TalGui::FontFileData VectorFontData() {
    TalGui::FontFileData d;
    d.vector = true;
    FillCharacterMap(d, 1.0f, 0.75f, 0.25f);
    for (int g = 0; g < kTestGlyphs; ++g) {
        TalGui::VectorGlyphRecord r;
        r.firstIndex = static_cast<uint32_t>(d.indices.size());
        r.indexCount = 6;
        r.firstVertex = static_cast<uint32_t>(d.vertices.size());
        r.vertexCount = 4;
        r.kernClass = static_cast<uint16_t>(g);
        r.advance = TestAdvance(g);
        d.vectorGlyphs.push_back(r);
        const float xs[4] = {0.1f, 0.1f, 0.9f, 0.9f}, ys[4] = {0.0f, 0.7f, 0.7f, 0.0f};
        for (int k = 0; k < 4; ++k) {
            TalGui::VectorVertexRecord v;
            v.x = xs[k];
            v.y = ys[k];
            if (k == 3) v.bx = 0x8400;  // outline vertex, one pixel right
            d.vertices.push_back(v);
        }
        for (uint16_t i : {0, 1, 2, 0, 2, 3}) d.indices.push_back(i);
    }
    return d;
}

// A bitmap font of A8 pages; pagesUsed pages, glyph g on page g % pagesUsed.
inline TalGui::FontFileData BitmapFontData(int pagesUsed = 1, uint32_t version = TalGui::kFontVersion11) {
    TalGui::FontFileData d;
    d.version = version;
    FillCharacterMap(d, 1.0f, 0.75f, 0.25f);
    d.pageFormat = TalGui::kPageFormatA8;
    d.pageWidth = d.pageHeight = 64;
    d.designSize = 8;
    d.scalePercent = 100;
    for (int g = 0; g < kTestGlyphs; ++g) {
        TalGui::BitmapGlyphRecord r;
        r.pageImage = static_cast<int16_t>(g % pagesUsed);
        r.left = 0;
        r.top = 7;
        r.right = 6;
        r.bottom = 0;
        r.u0 = static_cast<uint16_t>((g % 8) * 8);
        r.v0 = static_cast<uint16_t>((g / 8 % 8) * 8);
        r.u1 = static_cast<uint16_t>(r.u0 + 6);
        r.v1 = static_cast<uint16_t>(r.v0 + 7);
        r.kernClass = static_cast<uint16_t>(g);
        r.advance = TestAdvance(g);
        d.bitmapGlyphs.push_back(r);
    }
    for (int p = 0; p < pagesUsed; ++p) d.pageImages.emplace_back(64 * 64, static_cast<uint8_t>(0x80 + p));
    return d;
}

// A glyph font whose sorted name table holds AButton at position 3.
inline TalGui::FontFileData GlyphFontData() {
    TalGui::FontFileData d = BitmapFontData();
    d.names = {"AAA", "AB", "ABC", "AButton", "BButton", "Start"};
    return d;
}

// The demo content written to a temporary folder, with a resource manager rooted in it, a GUI
// renderer and a GUI on the given device; `written` says whether the content was written.
struct DemoGui {
    testsupport::TempDir data;
    bool written;
    TalGui::RscManager_DX9 manager;
    TalGui::Renderer_DX9 renderer;
    GuiManager gui;
    explicit DemoGui(Gfx::Device* device)
        : written(testsupport::WriteDemoContent(data.path())), manager(device, nullptr), renderer(device) {
        manager.SetRootFolder(data.path().c_str());
        manager.SetBasePath("FrontEnd2\\");
        gui.SetResourceManager(&manager);
        gui.SetRenderer(&renderer);
    }
    ~DemoGui() {
        gui.SetRenderer(nullptr);
        gui.SetResourceManager(nullptr);
    }
};

class GuiDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        Gfx::SetNullAdapterConfig(Gfx::NullAdapterConfig{});
        sys = Gfx::CreateSystem(32, Gfx::Backend::Null);
        ASSERT_NE(sys, nullptr);
        Gfx::PresentParams pp{};
        pp.backBufferWidth = 800;
        pp.backBufferHeight = 600;
        pp.backBufferFormat = Gfx::kFmtX8R8G8B8;
        pp.windowed = 1;
        ASSERT_EQ(sys->CreateDevice(0, 1, nullptr, Gfx::kCreateMultithreaded, pp, &device), Gfx::kOk);
        Platform::Audio::SetBackend(Platform::Audio::Backend::Null);
        sound = Platform::Audio::CreateSoundDevice();
        ASSERT_NE(sound, nullptr);
        manager = new TalGui::RscManager_DX9(device, sound);
        manager->SetRootFolder(dir.path().c_str());
        manager->SetBasePath("FrontEnd2\\");
    }
    void TearDown() override {
        delete manager;
        if (sound) sound->Release();
        if (device) device->Release();
        if (sys) sys->Release();
    }
    void Put(const std::string& rel, const std::string& bytes) { WriteData(dir, "FrontEnd2/" + rel, bytes); }

    testsupport::TempDir dir;
    Gfx::System* sys = nullptr;
    Gfx::Device* device = nullptr;
    Platform::Audio::SoundDevice* sound = nullptr;
    TalGui::RscManager_DX9* manager = nullptr;
};

}  // namespace guidraw
