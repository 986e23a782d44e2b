// The vector-font file both ways, the overlay font reader's refusals, glyph lookup, tabular digits,
// text layout through the batcher, the bitmap-font scan and the fade arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "RenderFixture.h"
#include "render/Camera.h"
#include "render/Overlay2D.h"
#include "render/OverlayFonts.h"
#include "render/ShaderTables.h"
#include "render/VecFontFile.h"
#include "shell/FrameDriver.h"

using namespace Gfx;

namespace {

// A font of one-triangle glyphs: glyph 0 the default, then one glyph per (character, advance).
VecFontFile::Font SmallFont(const std::vector<std::pair<char, float>>& chars) {
    VecFontFile::Font f;
    // Metrics and advances are fractions of the text height: at height 20 the ascent of 0.8 is 16
    // units, and a line step is (1.0 + 0.25) * 20 = 25.
    f.metrics.lineHeight = 1.0f;
    f.metrics.ascent = 0.8f;
    f.metrics.bottomGap = 0.2f;
    f.metrics.lineGap = 0.25f;
    f.metrics.defaultGlyph = 0;
    VecFontFile::PlaneTable plane{};
    // -1 marks a page or character that the font lacks, which lookup answers with the default
    // glyph. Zero would not do, since it is a valid page and a valid offset.
    std::fill(std::begin(plane.pages), std::end(plane.pages), int16_t(-1));
    plane.pages[0] = 0;
    f.planes.push_back(plane);
    VecFontFile::PageRecord page{};
    // Offsets count from this glyph, so the first listed character becomes glyph 1 and glyph 0
    // stays reserved for the default.
    page.firstGlyph = 1;
    std::fill(std::begin(page.offsets), std::end(page.offsets), int8_t(-1));
    // Each call appends one glyph with three vertices and three indices of its own. The start
    // positions are taken before anything is pushed, and the indices 0, 1, 2 are relative to the
    // glyph's first vertex.
    auto glyph = [&](float advance) {
        VecFontFile::GlyphRecord g{};
        g.firstIndex = static_cast<uint32_t>(f.indices.size());
        g.firstVertex = static_cast<uint32_t>(f.vertices.size());
        g.vertexCount = 3;
        g.indexCount = 3;
        g.advance = advance;
        const uint16_t z = VecFontFile::kFixedZero;
        f.vertices.push_back({0.0f, 0.0f, z, z, z, z});
        f.vertices.push_back({0.0f, 1.0f, z, z, z, z});
        // The offsets are fixed-point around kFixedZero: 0x8400 lies 0x400 above the middle and
        // reads as 1, 0x7C00 lies 0x400 below and reads as -1. The other two vertices have zero
        // offsets and so belong to the body.
        f.vertices.push_back({0.5f, 0.0f, 0x8400, z, 0x7C00, z});  // ax 1, bx -1: an outline vertex
        for (uint16_t i : {0, 1, 2}) f.indices.push_back(i);
        f.glyphs.push_back(g);
    };
    // The default glyph has to be added first, because defaultGlyph is 0 and the page begins at 1.
    glyph(0.5f);
    for (size_t i = 0; i < chars.size(); ++i) {
        page.offsets[static_cast<uint8_t>(chars[i].first)] = static_cast<int8_t>(i);
        glyph(chars[i].second);
    }
    // The page is copied into the font, so it goes in only after the loop has filled its offsets.
    f.pages.push_back(page);
    return f;
}

// Every test gets a device, shader tables, overlay buffers and a screen fade that changes nothing.
// Fonts take the full route through a file on disk, so the loader is tested together with the
// layout that uses its result.
class FontTest : public rendertest::NullDeviceFixture {
protected:
    void SetUp() override {
        NullDeviceFixture::SetUp();
        ASSERT_EQ(CreateShaderTables(), 0);
        Overlay2D::CreateBuffers();
        gCurrentCamera = &gCameraRecords[0];
        gCurrentCamera->hud.pixelWidth = gCurrentCamera->hud.virtualWidth = 640;
        gCurrentCamera->hud.pixelHeight = gCurrentCamera->hud.virtualHeight = 480;
        // The fade is global and one test changes it; full level with opaque alpha leaves text
        // colours as they are.
        gScreenFade = {1.0f, 0xFF000000u};
    }
    void TearDown() override {
        Overlay2D::ReleaseBuffers();
        FreeOverlayFonts();
        ReleaseShaderTables();
        NullDeviceFixture::TearDown();
    }
    // The font is serialised, stored and read back. The file is written with a forward slash and
    // opened with a backslash, so the loader's handling of separators is covered as well.
    bool Load(const VecFontFile::Font& f, VecFont& out) {
        const std::string bytes = VecFontFile::Write(f);
        Write("stdstuff/t.vtf", bytes);
        return LoadVecFont("stdstuff\\t.vtf", out);
    }
    const OverlayVertex* Written() const { return reinterpret_cast<const OverlayVertex*>(gOverlay.vertexBuffer->data()); }
};

TEST_F(FontTest, FileRoundTripAndFixedOffsets) {
    const VecFontFile::Font f = SmallFont({{'A', 1.0f}, {'B', 1.5f}});
    const std::string bytes = VecFontFile::Write(f);
    VecFontFile::Font back;
    ASSERT_TRUE(VecFontFile::Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), back));
    EXPECT_EQ(back.glyphs.size(), 3u);
    // Comparing the bytes of a second write covers the whole file, including fields that no other
    // check looks at.
    EXPECT_EQ(VecFontFile::Write(back), bytes);
    VecFont font;
    ASSERT_TRUE(Load(f, font));
    EXPECT_EQ(font.glyphCount, 3);
    EXPECT_EQ(font.planeMap[0], 0);
    EXPECT_EQ(font.planeMap[1], -1);
    // Vertices 0 to 2 belong to the default glyph. The loader derives the outline flag from the
    // offsets: all zero means body, anything else means outline.
    const VecFontVertex& body = font.vertices[0];
    EXPECT_EQ(body.outline, 0);
    EXPECT_EQ(body.ax, 0.0f);
    const VecFontVertex& edge = font.vertices[2];
    EXPECT_EQ(edge.outline, 1);
    EXPECT_EQ(edge.ax, 1.0f);
    EXPECT_EQ(edge.bx, -1.0f);
    // 'B' is the second listed character, hence glyph 2. 'C' lies on a page that exists but has no
    // entry there, so it falls back to glyph 0.
    EXPECT_EQ(GlyphIndex('B', font), 2);
    EXPECT_EQ(GlyphIndex('C', font), 0);
    // The low 16 bits are those of 'A', so a lookup that dropped the plane number would return
    // glyph 1 instead of the default.
    EXPECT_EQ(GlyphIndex(0x10041, font), 0);  // plane 1 absent
    // This is one past the last Unicode code point and would be plane 17, which must not index the
    // plane map.
    EXPECT_EQ(GlyphIndex(0x110000, font), 0);
}

TEST_F(FontTest, BadFilesAreRefused) {
    // Each call damages a fresh copy of a good file in one place, so a refusal can be traced to
    // that one change.
    auto mutate = [&](auto fn) {
        VecFontFile::Font f = SmallFont({{'A', 1.0f}});
        std::string bytes = VecFontFile::Write(f);
        fn(bytes);
        Write("stdstuff/bad.vtf", bytes);
        VecFont font;
        const bool ok = LoadVecFont("stdstuff\\bad.vtf", font);
        // A refused file must leave the font empty, not half filled.
        EXPECT_TRUE(font.planeTables.empty() || ok);
        return ok;
    };
    // memcpy writes the value at any offset without needing the string's bytes to be aligned for a
    // 32-bit integer.
    auto put32 = [](std::string& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    // The untouched file has to load, or the refusals below would prove nothing.
    EXPECT_TRUE(mutate([](std::string&) {}));
    EXPECT_FALSE(mutate([&](std::string& b) { b[0] = 'X'; }));
    EXPECT_FALSE(mutate([&](std::string& b) { put32(b, 4, 0x00020000); }));
    EXPECT_FALSE(mutate([&](std::string& b) { put32(b, 8, 2), put32(b, 12, 0); }));   // 2 planes, 0 pages
    EXPECT_FALSE(mutate([&](std::string& b) { put32(b, 32, 0); }));                    // no vertices
    EXPECT_FALSE(mutate([&](std::string& b) { b.resize(b.size() - 1); }));             // short
    EXPECT_FALSE(mutate([&](std::string& b) { put32(b, 16, 0x7FFFFFFF); }));           // glyphs beyond the file
    EXPECT_FALSE(mutate([&](std::string& b) { put32(b, 64 + 112, 17); }));             // plane number 17
    // a glyph whose vertex range runs past the vertex table
    EXPECT_FALSE(mutate([&](std::string& b) { put32(b, 64 + 112 + 1032 + 132 + 24 + 8, 100); }));
    // No data at all must be refused before the header is read through the null pointer.
    VecFontFile::Font none;
    EXPECT_FALSE(VecFontFile::Read(nullptr, 0, none));
}

// This version keeps its vertex and index counts at offsets 24 and 28, while the current one has
// the vertex count at 32. The test rewrites only the header of a current file, so the reader has
// to choose the count offsets by the version at offset 4.
TEST_F(FontTest, Version10HeaderLoads) {
    VecFontFile::Font f = SmallFont({{'A', 1.0f}});
    std::string b = VecFontFile::Write(f);
    uint32_t v10 = VecFontFile::kVersion10, kern = 0, verts = static_cast<uint32_t>(f.vertices.size()),
             idx = static_cast<uint32_t>(f.indices.size());
    std::memcpy(&b[4], &v10, 4);
    std::memcpy(&b[20], &kern, 4);
    std::memcpy(&b[24], &verts, 4);
    std::memcpy(&b[28], &idx, 4);
    Write("stdstuff/old.vtf", b);
    VecFont font;
    EXPECT_TRUE(LoadVecFont("stdstuff\\old.vtf", font));
    // Two glyphs, the default and 'A', with three vertices each.
    EXPECT_EQ(font.vertexCount, 6);
}

// The widest digit, 0.6, sets the advance for both. The narrow '1' is also moved right by half of
// what it gained, (0.6 - 0.3) / 2 = 0.15, to stay in the middle of its cell; '8' does not move.
TEST_F(FontTest, TabularDigitsShareTheWidestAdvance) {
    VecFont font;
    ASSERT_TRUE(Load(SmallFont({{'1', 0.3f}, {'8', 0.6f}}), font));
    MakeTabularDigits(font);
    EXPECT_FLOAT_EQ(font.glyphs[1].advance, 0.6f);
    EXPECT_FLOAT_EQ(font.glyphs[2].advance, 0.6f);
    EXPECT_FLOAT_EQ(font.vertices[font.glyphs[1].firstVertex].x, 0.15f);
    EXPECT_FLOAT_EQ(font.vertices[font.glyphs[2].firstVertex].x, 0.0f);
}

TEST_F(FontTest, TextAlignment) {
    VecFont font;
    ASSERT_TRUE(Load(SmallFont({{'A', 1.0f}, {'B', 1.5f}, {'\n', 0.0f}}), font));
    // The advances add up to 1.0 + 1.5 = 2.5, times the height of 20.
    EXPECT_FLOAT_EQ(Overlay2D::MeasureText("AB", font, 20), 50.0f);
    EXPECT_FLOAT_EQ(Overlay2D::MeasureText("", font, 20), 0.0f);
    struct Case {
        const char* text;
        uint32_t flags;
        float x, y;  // pen of the first glyph
    } cases[] = {
        {"AB", kTextCentre, 100 - 25, 200},
        {"AB", kTextRight, 100 - 50, 200},
        {"AB", kTextLeft | kTextTop, 100, 200 + 0.8f * 20},
        {"AB", kTextMiddle, 100, 200 + 10},
        {"AB", kTextBottom, 100, 200 - (0.25f + 0.2f) * 20},
        {"A\nB\nA", kTextMultiLine | kTextMiddle, 100, 200 - 1.25f * 20 + 10},
        {"A\nB", kTextMultiLine | kTextMiddle, 100, 200 - 1.25f * 20},
        {"A\nB", kTextMultiLine | kTextBottom, 100, 200 + (0.8f - 2 * 1.25f) * 20},
    };
    // Middle alignment of n lines goes up n / 2 whole steps of 25, rounded down, and an odd count
    // adds half the text height. Three lines start at 200 - 25 + 10 = 185, two at 175 and a single
    // line at 210. Bottom alignment of two lines gives 200 + (0.8 - 2.5) * 20 = 166.
    for (const Case& c : cases) {
        Overlay2D::SwapBuffers();
        Overlay2D::DrawText(font, c.text, 100, 200, 20, 0xFF112233u, 0.0f, c.flags, true);
        // The first vertex of each test glyph is at its origin, so its position is the pen
        // position.
        const OverlayVertex* v = Written();
        EXPECT_FLOAT_EQ(v[0].x, c.x) << c.text << " " << c.flags;
        EXPECT_FLOAT_EQ(v[0].y, c.y) << c.text << " " << c.flags;
        EXPECT_EQ(v[0].colour, 0xFF112233u);
        // Only the alpha goes to zero. Keeping the red, green and blue lets the edge fade without
        // shifting in hue.
        EXPECT_EQ(v[2].colour, 0x00112233u);  // the outline fades out
        EXPECT_FLOAT_EQ(v[2].offsetX, -0.5f - 1.0f);
    }
    // second line of right-aligned multi-line text starts at its own width
    Overlay2D::SwapBuffers();
    Overlay2D::DrawText(font, "AB\nA", 100, 200, 20, ~0u, 0.0f, kTextMultiLine | kTextRight, true);
    // "AB" takes vertices 0 to 5 and the newline writes none, so vertex 6 opens the second line.
    // That line is 20 wide and begins one step of 25 lower.
    EXPECT_FLOAT_EQ(Written()[6].x, 100 - 20);
    EXPECT_FLOAT_EQ(Written()[6].y, 200 + 25);
}

// A font that was never loaded has no default glyph either, so drawing and measuring must stop
// before any glyph is looked up.
TEST_F(FontTest, EmptyFontDrawsAndMeasuresNothing) {
    VecFont font;
    gRenderDevice->ResetCounters();
    Overlay2D::DrawText(font, "AB", 0, 0, 10, ~0u, 0, 0, false);
    EXPECT_EQ(gOverlay.vertexEnd, 0u);
    EXPECT_EQ(Overlay2D::MeasureText("AB", font, 10), 0.0f);
}

// The shadow is written first, as vertices 0 to 2, so that the text in 3 to 5 covers it. It keeps
// the alpha 0x80, drops the colour to black and sits half a unit to the right at height 40.
TEST_F(FontTest, ShadowedVectorTextIsBlackWithTheTextsAlpha) {
    VecFont font;
    ASSERT_TRUE(Load(SmallFont({{'A', 1.0f}}), font));
    DrawVecTextShadowed(font, 0, "A", 10, 10, 40, 0x80FFFFFFu, true);
    EXPECT_EQ(Written()[0].colour, 0x80000000u);
    EXPECT_FLOAT_EQ(Written()[0].x, 10.5f);
    EXPECT_EQ(Written()[3].colour, 0x80FFFFFFu);
}

// Fading scales the alpha alone and rounds down: 0xFF at a fade of 0x80 gives 0x7F. At full fade
// the colour has to come back exactly, without losing a step.
TEST_F(FontTest, FadeArithmetic) {
    gScreenFade.colour = 0x80000000u;
    EXPECT_EQ(FadeMultiply(0xFF123456u), 0x7F123456u);
    gScreenFade.colour = 0xFF000000u;
    EXPECT_EQ(FadeMultiply(0xFF123456u), 0xFF123456u);
    // One frame of 0.05 would carry the level past 1, so it must stop there, and the fade colour's
    // alpha is then fully opaque.
    gScreenFade = {0.98f, 0};
    gFrameTime = 0.05f;
    FadeInOverlay();
    EXPECT_EQ(gScreenFade.level, 1.0f);
    EXPECT_EQ(gScreenFade.colour, 0xFF000000u);
    // The frame time is global, so it is put back for later tests.
    gFrameTime = 0.0f;
}

TEST_F(FontTest, BitmapWidthsAndFixedFont) {
    // The table starts at '!', character 33. A space has no record and counts as 6, which makes "A
    // B" 7 + 6 + 5 = 18; control characters would give a negative index and count as 0.
    gBitmapGlyphs['A' - 33] = {10, 1, 7, 15};
    gBitmapGlyphs['B' - 33] = {20, 1, 5, 15};
    EXPECT_EQ(GetBitmapTextWidth("A B"), 7 + 6 + 5);
    EXPECT_EQ(GetBitmapTextWidth("\x01\x02"), 0);
    DrawFixedWidthText(~0u, "a!", 10, 20);
    // 'a' is skipped and '!' keeps the first cell
    EXPECT_FLOAT_EQ(Written()[1].x, 9.5f);
    EXPECT_FLOAT_EQ(Written()[1].u, 8.0f / 512.0f);
    // A single quad was written, so the skipped letter left neither vertices nor a gap.
    EXPECT_EQ(gOverlay.vertexEnd, 4u);
}

TEST_F(FontTest, BitmapScanOfTheDemoSheet) {
    ASSERT_TRUE(testsupport::WriteDemoContent(dir->path()));
    BuildBitmapFontWidths();
    for (int i = 0; i < kBitmapGlyphCount; ++i) {
        // A glyph's record includes one blank column on each side of its ink, so 3 is the width of
        // the narrowest glyph.
        EXPECT_GE(gBitmapGlyphs[i].width, 3) << i;
        EXPECT_EQ(gBitmapGlyphs[i].height, 15);
        // Rows of glyphs are 16 pixels apart and start at 1, giving v = 1, 17, 33 and so on.
        EXPECT_EQ((gBitmapGlyphs[i].v - 1) % 16, 0);
    }
    // the nine fonts load and map the accented letters of the three languages
    LoadOverlayFonts();
    for (const VecFont& f : gFonts) ASSERT_GT(f.glyphCount, 100);
    // Each byte is turned into a character by gOverlayCodePage before the lookup, so this covers
    // the code page and the font together.
    for (uint8_t c : {uint8_t('A'), uint8_t('z'), uint8_t(0xC4), uint8_t(0xE9), uint8_t(0xDF), uint8_t(0x9C)})
        EXPECT_NE(OverlayGlyphIndex(gVecFont, gOverlayCodePage[c]), gVecFont.metrics.defaultGlyph) << int(c);
    // A byte without a character of its own must end at the default glyph.
    EXPECT_EQ(OverlayGlyphIndex(gVecFont, gOverlayCodePage[0x81]), gVecFont.metrics.defaultGlyph);
    // Equal advances for '1' and '8' show that loading made the HUD digits tabular, so a changing
    // number does not jitter.
    EXPECT_EQ(gHudFont.glyphs[static_cast<size_t>(OverlayGlyphIndex(gHudFont, '1'))].advance,
              gHudFont.glyphs[static_cast<size_t>(OverlayGlyphIndex(gHudFont, '8'))].advance);
}

// The signs a player reads beside numbers ("+" after a gap, "-", "=") are drawn upright and whole in
// the demo's upright fonts: each glyph is its own mirror image about its middle.
TEST_F(FontTest, TheDemoFontsDrawSymmetricSignsSymmetric) {
    ASSERT_TRUE(testsupport::WriteDemoContent(dir->path()));
    LoadOverlayFonts();
    // Mirroring compares points at the same height, which holds only for upright fonts; a slanted
    // one would fail.
    for (const VecFont* f : {&gVecFont, &gVecFontBold, &gHudFont, &gHudFontBold}) {
        for (char sign : {'+', '-', '=', 'H', 'X'}) {
            SCOPED_TRACE(testing::Message() << "glyph " << sign);
            const int32_t index = OverlayGlyphIndex(*f, static_cast<uint8_t>(sign));
            // Without this check an absent sign would be judged by the shape of the default glyph.
            ASSERT_NE(index, f->metrics.defaultGlyph);
            const VecFontFile::GlyphRecord& g = f->glyphs[static_cast<size_t>(index)];
            ASSERT_LE(static_cast<size_t>(g.firstVertex) + g.vertexCount, f->vertices.size());
            ASSERT_GT(g.vertexCount, 0);
            float lo = 1e9f, hi = -1e9f;
            for (uint32_t k = 0; k < g.vertexCount; ++k) {
                lo = std::min(lo, f->vertices[g.firstVertex + k].x);
                hi = std::max(hi, f->vertices[g.firstVertex + k].x);
            }
            // The tolerance grows with the glyph's width, and the small constant keeps it above
            // zero for a very thin one.
            const float middle = (lo + hi) * 0.5f, tolerance = (hi - lo) * 0.02f + 1e-4f;
            // Every vertex needs a partner at the same height and at 2 * middle - x. With a middle
            // of 0.3, a point at 0.1 needs one at 0.5, and a point on the axis is its own partner.
            for (uint32_t k = 0; k < g.vertexCount; ++k) {
                const VecFontFile::Vertex& v = f->vertices[g.firstVertex + k];
                bool mirrored = false;
                for (uint32_t j = 0; j < g.vertexCount && !mirrored; ++j) {
                    const VecFontFile::Vertex& w = f->vertices[g.firstVertex + j];
                    mirrored = std::abs(w.x - (2.0f * middle - v.x)) <= tolerance && std::abs(w.y - v.y) <= tolerance;
                }
                EXPECT_TRUE(mirrored) << "vertex " << k << " at " << v.x << ", " << v.y << " has no mirror image";
            }
        }
    }
}

TEST_F(FontTest, ShortOrSparseSheetsStayInsideTheirBuffer) {
    // header only: nothing read, every record a 1-pixel placeholder
    Write("stdstuff/EngineFont1_.tga", std::string(18, '\0'));
    BuildBitmapFontWidths();
    // With no pixels to scan, each record gets its own index as position and a width of 1.
    EXPECT_EQ(gBitmapGlyphs[5].u, 5);
    EXPECT_EQ(gBitmapGlyphs[5].width, 1);
    // two glyphs of ink: the scan ends at the sheet's last band and leaves the rest empty
    std::string tga(18 + 256 * 256 * 4, '\0');
    for (int col : {3, 9}) {
        const int row = 255 - 5;  // bottom-first storage of top row 5
        // The pixels follow an 18-byte header, four bytes each with alpha last, and alpha is what
        // counts as ink. Column 3 of stored row 250 is byte 18 + (250 * 256 + 3) * 4 + 3 = 256033.
        tga[18 + (row * 256 + col) * 4 + 3] = char(0xFF);
    }
    Write("stdstuff/EngineFont1_.tga", tga);
    BuildBitmapFontWidths();
    // Ink in column 3 alone gives u = 2 and width 3, one blank column on either side; column 9
    // gives u = 8.
    EXPECT_EQ(gBitmapGlyphs[0].u, 2);
    EXPECT_EQ(gBitmapGlyphs[0].width, 3);
    EXPECT_EQ(gBitmapGlyphs[1].u, 8);
    // Once the ink runs out the remaining records are empty, unlike the placeholders used when no
    // pixels could be read.
    EXPECT_EQ(gBitmapGlyphs[2].width, 0);
    // a missing sheet leaves every record zero
    std::remove((dir->path() + "/stdstuff/EngineFont1_.tga").c_str());
    BuildBitmapFontWidths();
    // The previous scan left a width of 3 here, so 0 shows that the table was cleared and not
    // merely left alone.
    EXPECT_EQ(gBitmapGlyphs[0].width, 0);
}

}  // namespace
