/*
 * Builds small font files in memory, loads them through the resource manager and checks both the
 * loaded tables and the glyph positions that text layout derives from them. A test usually takes
 * font data from the fixture, alters a few records, writes it to the temporary folder and loads it
 * back, so the writer and the reader are exercised together. Layout runs as one Begin followed by
 * repeated Next calls on the same state. Fonts that load are released by the test, and several
 * tests count the registered resources to show that page images go with their font.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include "GuiDrawFixture.h"
#include "gui/TextLayout.h"

using namespace TalGui;
using guidraw::GuiDrawTest;

namespace {

// Collects the whole layout by calling Next until it returns 0. The chunk holds only four glyphs,
// so longer texts also check that the state carries over between calls. The out copy is taken
// right after Begin, before any glyph is consumed.
std::vector<LayoutGlyph> LayAll(const Rsc_Font* font, const Rsc_Font* glyphFont, const void* text, uint32_t flags,
                                const float box[4], float size = 1.0f, int32_t encoding = 1, TextLayout* out = nullptr) {
    TextLayout l;
    TextLayout::Begin(&l, font, glyphFont, size, 0xFFFFFFFF, flags, encoding, box, text);
    if (out) *out = l;
    std::vector<LayoutGlyph> all;
    LayoutGlyph chunk[4];
    while (int32_t n = TextLayout::Next(&l, chunk, 4)) all.insert(all.end(), chunk, chunk + n);
    return all;
}

// Maps a printable ASCII character to its glyph in the test fonts, for example 'A' (65) to 33. In
// these fonts the result is also the kerning class.
int G(char c) { return c - 32; }

}  // namespace

class GuiFontTest : public GuiDrawTest {
protected:
    // Returns null when the manager refuses the file, so callers check before use. The cast to a
    // font is unchecked, and the caller releases the reference it gets.
    Rsc_Font* LoadFont(const char* name, const FontFileData& d) {
        Put(name, BuildFontFile(d));
        return static_cast<Rsc_Font*>(manager->Load(name, nullptr));
    }
};

TEST_F(GuiFontTest, BitmapGlyphBoxGrowsByHalfAPixel) {
    FontFileData d = guidraw::BitmapFontData();
    d.pageWidth = d.pageHeight = 256;
    d.designSize = 10;
    // The page is now 256 by 256, so the fixture's 64 by 64 image has to be replaced to match, at
    // one byte per pixel.
    d.pageImages.assign(1, std::vector<uint8_t>(256 * 256, 0));
    BitmapGlyphRecord& g = d.bitmapGlyphs[G('A')];
    g.left = 0, g.top = 10, g.right = 8, g.bottom = 0, g.u0 = 16, g.v0 = 0, g.u1 = 24, g.v1 = 10;
    auto* font = static_cast<Rsc_BitmapFont*>(LoadFont("Fonts/B.btf", d));
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->type, Rsc_Font::kBitmap);
    const Rsc_BitmapFont::Glyph& a = font->glyphs[G('A')];
    // Edges move outwards by half a pixel and are then divided by the design size: (0 - 0.5) / 10
    // = -0.05 and (8 + 0.5) / 10 = 0.85. Texture coordinates grow by the same half pixel, over the
    // page size.
    EXPECT_FLOAT_EQ(a.left, -0.05f);
    EXPECT_FLOAT_EQ(a.right, 0.85f);
    EXPECT_FLOAT_EQ(a.top, 1.05f);
    EXPECT_FLOAT_EQ(a.bottom, -0.05f);
    EXPECT_FLOAT_EQ(a.u0, 15.5f / 256);
    EXPECT_FLOAT_EQ(a.v0, -0.5f / 256);
    EXPECT_FLOAT_EQ(a.u1, 24.5f / 256);
    EXPECT_FLOAT_EQ(a.v1, 10.5f / 256);
    EXPECT_EQ(font->pageImages.size(), 1u);
    EXPECT_EQ(manager->CountRegistered(), 2);  // the font and its page image
    Resource::Release(font);
    EXPECT_EQ(manager->CountRegistered(), 0);
}

TEST_F(GuiFontTest, PageImageHeldElsewhereOutlivesTheFont) {
    auto* font = static_cast<Rsc_BitmapFont*>(LoadFont("Fonts/B.btf", guidraw::BitmapFontData(2)));
    ASSERT_NE(font, nullptr);
    Rsc_Image* page = font->pageImages[1];
    // The font and the test now each hold the second page. Releasing the font drops the first page
    // and leaves this one with a single reference.
    Resource::AddRef(page);
    Resource::Release(font);
    EXPECT_EQ(manager->CountRegistered(), 1);
    EXPECT_EQ(page->referenceCount, 1);
    Resource::Release(page);
}

TEST_F(GuiFontTest, Version10FontHasKerningAndNoNames) {
    FontFileData d = guidraw::GlyphFontData();
    d.version = kFontVersion10;
    // A kerning key holds the left glyph's class in the upper 16 bits and the right glyph's class
    // in the lower 16, here 33 and 54. The amount is in font units.
    d.kerning = {{(static_cast<uint32_t>(G('A')) << 16) | G('V'), -0.25f}};
    Rsc_Font* font = LoadFont("Fonts/Old.btf", d);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->kerningCount, 1);
    EXPECT_EQ(font->nameCount, 0);
    const float box[4] = {0, 0, 100, 100};
    EXPECT_EQ(LayAll(font, font, "${AButton}", 0, box).size(), 10u);  // no names: ordinary characters
    const auto av = LayAll(font, nullptr, "AV", 0, box, 10.0f);
    ASSERT_EQ(av.size(), 2u);
    // The advance of 1 and the kerning of -0.25 are both scaled by size 10, which puts the V at
    // 7.5.
    EXPECT_FLOAT_EQ(av[1].penX, 10.0f - 2.5f);
    Resource::Release(font);
}

TEST_F(GuiFontTest, VectorVerticesBodyAndOutline) {
    FontFileData d = guidraw::VectorFontData();
    d.vertices[0].ax = 0x8400;
    d.vertices[0].bx = 0x7C00;
    auto* font = static_cast<Rsc_VectorFont*>(LoadFont("Fonts/V.vtf", d));
    ASSERT_NE(font, nullptr);
    EXPECT_FLOAT_EQ(font->vertices[0].ax, 1.0f);
    EXPECT_FLOAT_EQ(font->vertices[0].bx, -1.0f);
    EXPECT_TRUE(font->vertices[0].outline);
    EXPECT_FALSE(font->vertices[1].outline);
    EXPECT_FLOAT_EQ(font->vertices[1].ax, 0.0f);
    // Vertex 3 has its outline offset from the fixture, while vertex 1 has none and stays a body
    // vertex.
    EXPECT_TRUE(font->vertices[3].outline);
    Resource::Release(font);
}

TEST_F(GuiFontTest, BrokenFontsAreRefused) {
    struct Case {
        const char* what;
        FontFileData data;
        size_t cut;  // bytes to drop from the end
        const char* name;
    };
    FontFileData badFormat = guidraw::BitmapFontData();
    badFormat.pageFormat = 0x12345;
    FontFileData planesNoPages = guidraw::BitmapFontData();
    planesNoPages.pages.clear();
    FontFileData highPlane = guidraw::VectorFontData();
    highPlane.planes[0].plane = 17;
    Case cases[] = {
        {"format", badFormat, 0, "Fonts/F.btf"},
        {"planes without pages", planesNoPages, 0, "Fonts/P.btf"},
        {"plane 17", highPlane, 0, "Fonts/H.vtf"},
        {"cut bitmap", guidraw::BitmapFontData(), 1, "Fonts/C.btf"},
        {"cut vector", guidraw::VectorFontData(), 1, "Fonts/C.vtf"},
    };
    for (const Case& c : cases) {
        std::string bytes = BuildFontFile(c.data);
        // A cut of 0 keeps the file whole, so those cases fail on their contents; the others lack
        // just the last byte.
        bytes.resize(bytes.size() - c.cut);
        Put(c.name, bytes);
        EXPECT_EQ(manager->Load(c.name, nullptr), nullptr) << c.what;
    }
    // Only the first four bytes are swapped, so the rest of the file is still a well-formed vector
    // font.
    Put("Fonts/Magic.vtf", "TNFB" + BuildFontFile(guidraw::VectorFontData()).substr(4));
    EXPECT_EQ(manager->Load("Fonts/Magic.vtf", nullptr), nullptr);
    EXPECT_EQ(manager->CountRegistered(), 0);  // no page image left behind
}

TEST_F(GuiFontTest, BadIndicesInTheTablesShowTheDefaultGlyph) {
    FontFileData d = guidraw::VectorFontData();
    d.planes[0].pageIndex[1] = 7;          // a page that does not exist (codes 128..255)
    d.pages[0].offset[uint8_t{'z'}] = 120;  // past the glyph count
    // Bad records do not refuse the font: a glyph whose range or indices do not fit loads with an
    // index count of 0. All 96 glyphs together have only 576 indices.
    d.vectorGlyphs[G('q')].indexCount = 9000;  // leaves the index array
    d.indices[d.vectorGlyphs[G('r')].firstIndex] = 50;  // beyond the glyph's own vertices
    Rsc_Font* font = LoadFont("Fonts/Bad.vtf", d);
    ASSERT_NE(font, nullptr);
    const float box[4] = {0, 0, 100, 100};
    const auto g = LayAll(font, nullptr, "\xE9z", 0, box);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].glyph, guidraw::kDefaultGlyph);
    EXPECT_EQ(g[1].glyph, guidraw::kDefaultGlyph);
    auto* vf = static_cast<Rsc_VectorFont*>(font);
    EXPECT_EQ(vf->glyphs[G('q')].indexCount, 0u);
    EXPECT_EQ(vf->glyphs[G('r')].indexCount, 0u);
    // HasGlyph reports the character itself as absent, even though layout puts the default glyph
    // in its place.
    EXPECT_FALSE(TextLayout::HasGlyph(font, 'z'));
    EXPECT_TRUE(TextLayout::HasGlyph(font, 'y'));
    Resource::Release(font);
}

TEST_F(GuiFontTest, TokensAndEncodings) {
    Rsc_Font* font = LoadFont("Fonts/V.vtf", guidraw::VectorFontData());
    Rsc_Font* glyphs = LoadFont("Fonts/Glyphs.btf", guidraw::GlyphFontData());
    ASSERT_NE(font, nullptr);
    ASSERT_NE(glyphs, nullptr);
    const float box[4] = {0, 0, 100, 100};
    auto t = LayAll(font, glyphs, "A${AButton}B", 0, box);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].glyph, G('A'));
    // A name found in the glyph font becomes one inline glyph, numbered from kInlineGlyphBase by
    // its position in the name table.
    EXPECT_EQ(t[1].glyph, kInlineGlyphBase + 3);
    EXPECT_EQ(t[2].glyph, G('B'));
    // Without a glyph font the token is plain text: 10 characters plus the A and the B.
    EXPECT_EQ(LayAll(font, nullptr, "A${AButton}B", 0, box).size(), 12u);

    const std::string name32(32, 'x'), name33(33, 'x');
    EXPECT_EQ(LayAll(font, glyphs, ("${" + name33 + "}").c_str(), 0, box).size(), 36u);
    EXPECT_EQ(LayAll(font, glyphs, "${Start", 0, box).size(), 7u);  // no closing brace
    // 32 letters are looked up (and not found here), so they stay characters too.
    EXPECT_EQ(LayAll(font, glyphs, ("${" + name32 + "}").c_str(), 0, box).size(), 35u);
    EXPECT_EQ(TextLayout::FindGlyphName(glyphs, "Start", 5), 5);
    // Name lookup is case-sensitive and gives -1 when nothing matches.
    EXPECT_EQ(TextLayout::FindGlyphName(glyphs, "start", 5), -1);

    // Encoding 1: 0x81 is undefined; encoding 4: "é" as two bytes is one character; encoding 5: units.
    EXPECT_EQ(LayAll(font, nullptr, "\x81", 0, box)[0].glyph, guidraw::kDefaultGlyph);
    EXPECT_EQ(CodePageToUnicode(1, 0x80), 0x20ACu);
    EXPECT_EQ(CodePageToUnicode(3, 0xC0), 0x0410u);
    // 0xFFFF marks a byte that has no character in the code page.
    EXPECT_EQ(CodePageToUnicode(2, 0x98), 0xFFFFu);
    EXPECT_EQ(LayAll(font, nullptr, "a\xC3\xA9", 0, box, 1.0f, 4).size(), 2u);
    EXPECT_EQ(LayAll(font, nullptr, "a\xC3", 0, box, 1.0f, 4).size(), 2u);  // NUL inside a sequence ends it
    // Encoding 5 reads 16-bit units up to a zero unit. The test fonts map only ASCII, so 0x263A
    // falls back to the default glyph.
    const uint16_t wide[] = {'H', 'i', 0x263A, 0};
    const auto w = LayAll(font, nullptr, wide, 0, box, 1.0f, 5);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[1].glyph, G('i'));
    EXPECT_EQ(w[2].glyph, guidraw::kDefaultGlyph);
    Resource::Release(font);
    Resource::Release(glyphs);
}

TEST_F(GuiFontTest, LinesAlignmentAndWrapping) {
    Rsc_Font* font = LoadFont("Fonts/V.vtf", guidraw::VectorFontData());  // lineHeight 1, lineGap .25
    ASSERT_NE(font, nullptr);
    const float box[4] = {0, 0, 100, 200};
    // Line height plus line gap, times the size: 12.5 from one baseline to the next.
    const float spacing = 1.25f * 10.0f;

    // Wrap at the last space before a line passes 10 font units (100 units at size 10), centred.
    TextLayout l;
    const char* words = "aaaa bbbb cccc dd eeeeeeeeeeeeee f";
    const auto g = LayAll(font, nullptr, words, 0x301, box, 10.0f, 1, &l);
    std::vector<std::pair<float, std::string>> lines;  // baseline, letters
    for (const LayoutGlyph& x : g) {
        // Glyphs of one line share exactly the same penY, so a change of value starts a new line.
        // Adding 32 turns the glyph back into its letter.
        if (lines.empty() || lines.back().first != x.penY) lines.push_back({x.penY, ""});
        lines.back().second += static_cast<char>(x.glyph + 32);
    }
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].second, "aaaa bbbb");
    EXPECT_EQ(lines[1].second, "cccc dd");
    EXPECT_EQ(lines[2].second, "eeeeeeeeeeeeee");  // one word longer than the box stays whole
    EXPECT_EQ(lines[3].second, "f");
    // Nine characters are 90 wide, so the line starts at (100 - 90) / 2 = 5; the space it was
    // broken at is not counted.
    EXPECT_FLOAT_EQ(g[0].penX, 50.0f - 45.0f);     // centred by its own width
    EXPECT_FLOAT_EQ(lines[1].first - lines[0].first, spacing);
    const LayoutGlyph& c0 = *std::find_if(g.begin(), g.end(), [](const LayoutGlyph& x) { return x.glyph == G('c'); });
    EXPECT_FLOAT_EQ(c0.penX, 50.0f - 35.0f);

    // Adding flag 0x001 to 0x120 raises the height by one line, even for empty text. A line feed
    // at the end adds none, and with 0x010 the height stays 0.
    struct Count {
        const char* text;
        uint32_t flags;
        float height;  // in line spacings
    } counts[] = {
        {"A\nB", 0x121, 3}, {"A\nB", 0x120, 2}, {"", 0x120, 0}, {"", 0x121, 1}, {"A\nB\n", 0x120, 2},
        {"A\nB", 0x020, 1}, {"A\nB", 0x010, 0},
    };
    for (const Count& c : counts) {
        TextLayout m;
        TextLayout::Begin(&m, font, nullptr, 10.0f, 0, c.flags, 1, box, c.text);
        EXPECT_FLOAT_EQ(m.height, c.height * spacing) << c.text << " " << std::hex << c.flags;
    }
    TextLayout two, three;
    TextLayout::Begin(&two, font, nullptr, 10.0f, 0, 0x120, 1, box, "A\nB");
    TextLayout::Begin(&three, font, nullptr, 10.0f, 0, 0x120, 1, box, "A\nB\nC");
    // The box middle is at 100. Two lines start one spacing above it, at 87.5; three lines start
    // half the size lower than that, at 92.5.
    EXPECT_FLOAT_EQ(two.penY, 100.0f - spacing);
    EXPECT_FLOAT_EQ(three.penY, 100.0f - spacing + 5.0f);

    // Right alignment ends lines at x1; without the multi-line flag a line feed is a character.
    const auto right = LayAll(font, nullptr, "ab\nW", 0x102, box, 10.0f);
    ASSERT_EQ(right.size(), 3u);
    // Both lines are two units wide, since W alone advances by 2, so each starts at 100 - 20 = 80.
    EXPECT_FLOAT_EQ(right[0].penX, 80.0f);
    EXPECT_FLOAT_EQ(right[2].penX, 80.0f);
    EXPECT_EQ(LayAll(font, nullptr, "ab\nW", 0x002, box, 10.0f).size(), 4u);
    Resource::Release(font);
}
