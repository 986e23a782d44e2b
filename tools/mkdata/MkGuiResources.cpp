// The GUI's pictures, fonts and menu sounds below "FrontEnd2": generated TGA images, a bitmap and two
// vector fonts with the printable characters of German, English and French (drawn from the demo
// content's stroke font, MkFontOutlines.h), the button glyph font and four menu tones.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "MkData.h"
#include "MkFontOutlines.h"
#include "gui/Font.h"
#include "gui/ImageSound.h"
#include "sound/WavLoader.h"

namespace {

using TalGui::FontFileData;

uint32_t Argb(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
    return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b;
}

bool WriteTga(const std::string& dir, const std::string& path, int w, int h, uint32_t (*shade)(int, int, int, int)) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[static_cast<size_t>(y) * w + x] = shade(x, y, w, h);
    const std::string image = TalGui::BuildTgaImage(w, h, 32, px.data());
    return mkdata::WriteBytes(dir, path, image.data(), image.size());
}

// The characters the menus of the three languages use.
std::vector<uint32_t> Characters() {
    std::vector<uint32_t> codes;
    for (uint32_t c = 0x20; c < 0x7F; ++c) codes.push_back(c);
    for (uint32_t c = 0xA0; c <= 0xFF; ++c) codes.push_back(c);
    for (uint32_t c : {0x152u, 0x153u, 0x178u, 0x2013u, 0x2014u, 0x2018u, 0x2019u, 0x201Au, 0x201Cu, 0x201Du, 0x201Eu,
                       0x2026u, 0x20ACu})
        codes.push_back(c);
    return codes;
}

void MapCharacters(FontFileData& d, const std::vector<uint32_t>& codes) {
    // Plane 0 only; one page record per 128 code points that holds any character.
    TalGui::FontPlaneTable plane;
    plane.plane = 0;
    plane.firstPage = 0;
    std::fill(std::begin(plane.pageIndex), std::end(plane.pageIndex), static_cast<int16_t>(-1));
    for (size_t g = 0; g < codes.size(); ++g) {
        const uint32_t pageNo = codes[g] / 128;
        if (plane.pageIndex[pageNo] < 0) {
            plane.pageIndex[pageNo] = static_cast<int16_t>(d.pages.size());
            TalGui::FontPageRecord page;
            page.firstGlyph = static_cast<int32_t>(g);
            std::fill(std::begin(page.offset), std::end(page.offset), static_cast<int8_t>(-1));
            d.pages.push_back(page);
        }
        TalGui::FontPageRecord& page = d.pages[plane.pageIndex[pageNo]];
        page.offset[codes[g] & 127] = static_cast<int8_t>(static_cast<int32_t>(g) - page.firstGlyph);
    }
    d.planes.push_back(plane);
}

// The menu fonts have capitals 0.7 em high and 0.6 em advances, the proportions the screens' text
// boxes and value columns are laid out for. The layout engine centres a single line on its box by
// putting the baseline half a size below the middle, so the glyphs stand kRaise above the baseline
// to centre the capitals; a text element takes its box height over the line height as its size,
// with the ascent leaving room for accents above the capitals.
constexpr float kCapEm = 0.7f;
constexpr float kScale = kCapEm / 0.7f;  // the stroke font's capitals are 0.7 em
constexpr float kRaise = (1.0f - kCapEm) * 0.5f;
constexpr float kAdvance = 0.6f * kScale;

void SetMetrics(FontFileData& d, int32_t defaultGlyph) {
    d.SetMetric(0, 1.7f);  // line height
    d.SetMetric(1, 1.4f);  // ascent
    d.SetMetric(2, 0.3f);  // bottom gap
    d.SetMetric(4, 0.1f);  // line gap
    d.SetMetricInt(10, defaultGlyph);
}

uint16_t KernClass(uint32_t code) { return code == 'A' ? 1 : (code == 'V' || code == 'W') ? 2 : TalGui::kNoKernClass; }

std::vector<mkfonts::Stroke> Strokes(uint32_t code) {
    return code == 0xFFFF ? mkfonts::DefaultGlyphStrokes() : mkfonts::GlyphStrokes(code);
}

FontFileData VectorFont(bool bold) {
    FontFileData d;
    d.vector = true;
    std::vector<uint32_t> codes = Characters();
    MapCharacters(d, codes);
    codes.push_back(0xFFFF);
    SetMetrics(d, static_cast<int32_t>(codes.size() - 1));
    const mkfonts::MeshStyle style{(bold ? 0.06f : 0.035f) * kScale, 0.0f, kScale};
    for (uint32_t code : codes) {
        TalGui::VectorGlyphRecord g;
        g.firstIndex = static_cast<uint32_t>(d.indices.size());
        g.firstVertex = static_cast<uint32_t>(d.vertices.size());
        g.advance = kAdvance + (bold ? 0.05f : 0.0f);
        g.kernClass = KernClass(code);
        std::vector<VecFontFile::FileVertex> vertices;
        std::vector<uint16_t> indices;
        mkfonts::BuildGlyphMesh(Strokes(code), style, vertices, indices);
        for (const VecFontFile::FileVertex& v : vertices) {
            TalGui::VectorVertexRecord r;
            r.x = v.x;
            r.y = v.y + kRaise;
            r.ax = v.ax;
            r.ay = v.ay;
            r.bx = v.bx;
            r.by = v.by;
            d.vertices.push_back(r);
        }
        d.indices.insert(d.indices.end(), indices.begin(), indices.end());
        g.vertexCount = static_cast<uint16_t>(vertices.size());
        g.indexCount = static_cast<uint32_t>(indices.size());
        d.vectorGlyphs.push_back(g);
    }
    d.kerning = {{(1u << 16) | 2u, -0.1f}, {(2u << 16) | 1u, -0.1f}};
    return d;
}

// Bitmap glyphs: an em of kDesignSize page pixels, in cells with room for accents above and commas
// below the 5 x 7 grid; the capitals end kRaise above the baseline row, as in the vector fonts.
constexpr int kDesignSize = 24;
constexpr int kBaselineRow = 34;
constexpr float kUnitX = 0.11f * kScale * kDesignSize, kUnitY = kCapEm * kDesignSize / 6.0f;
constexpr float kOriginX = 0.08f * kScale * kDesignSize + 1.0f;
constexpr float kOriginY = kBaselineRow - 6.0f * kUnitY - kRaise * kDesignSize;
constexpr int kSlotW = 22, kSlotH = 40;
constexpr int kPageEdge = 512;

// Rasterises a glyph into its slot of a page (ARGB, white ink in the alpha) and returns its record.
TalGui::BitmapGlyphRecord RasterSlot(std::vector<uint32_t>& page, int pageW, int slot, int pageImage,
                                     const std::vector<mkfonts::Stroke>& strokes, float halfWidth) {
    const int perRow = pageW / kSlotW;
    const int sx = (slot % perRow) * kSlotW, sy = (slot / perRow) * kSlotH;
    mkfonts::RasterStrokes(page, static_cast<uint32_t>(pageW),
                           {sx, sy, kSlotW, kSlotH, kOriginX, kOriginY, kUnitX, kUnitY, halfWidth, true}, strokes);
    TalGui::BitmapGlyphRecord g;
    g.pageImage = static_cast<int16_t>(pageImage);
    g.left = 0;
    g.right = kSlotW - 1;
    g.top = kBaselineRow;
    g.bottom = static_cast<int16_t>(kBaselineRow - (kSlotH - 1));
    g.u0 = static_cast<uint16_t>(sx);
    g.v0 = static_cast<uint16_t>(sy);
    g.u1 = static_cast<uint16_t>(sx + kSlotW - 1);
    g.v1 = static_cast<uint16_t>(sy + kSlotH - 1);
    g.advance = kAdvance;
    return g;
}

FontFileData BitmapFont() {
    FontFileData d;
    std::vector<uint32_t> codes = Characters();
    MapCharacters(d, codes);
    codes.push_back(0xFFFF);
    SetMetrics(d, static_cast<int32_t>(codes.size() - 1));
    d.pageFormat = TalGui::kPageFormatA8;
    d.pageWidth = kPageEdge;
    d.pageHeight = kPageEdge;
    d.designSize = kDesignSize;
    d.scalePercent = 100;
    const int perPage = (kPageEdge / kSlotW) * (kPageEdge / kSlotH);
    std::vector<std::vector<uint32_t>> pages;
    for (size_t g = 0; g < codes.size(); ++g) {
        const int page = static_cast<int>(g) / perPage, slot = static_cast<int>(g) % perPage;
        if (page >= static_cast<int>(pages.size())) pages.emplace_back(static_cast<size_t>(kPageEdge) * kPageEdge, 0u);
        TalGui::BitmapGlyphRecord r = RasterSlot(pages[page], kPageEdge, slot, page, Strokes(codes[g]), 1.3f);
        r.kernClass = KernClass(codes[g]);
        d.bitmapGlyphs.push_back(r);
    }
    for (const std::vector<uint32_t>& argb : pages) {
        std::vector<uint8_t> alpha(argb.size());
        for (size_t i = 0; i < argb.size(); ++i) alpha[i] = static_cast<uint8_t>(argb[i] >> 24);
        d.pageImages.push_back(std::move(alpha));
    }
    d.kerning = {{(1u << 16) | 2u, -0.1f}, {(2u << 16) | 1u, -0.1f}};
    return d;
}

// The controller-button glyphs, named for "${Name}" tokens (glyph i is the i-th name in sorted
// order): a coloured rounded tile with the button's letter or sign in dark ink.
FontFileData GlyphFont() {
    struct Button {
        const char* name;
        uint32_t colour;
        const char* sign;  // strokes on the 5 x 7 grid
    };
    const Button buttons[] = {
        {"AButton", Argb(255, 40, 200, 40), nullptr},   {"BButton", Argb(255, 220, 40, 40), nullptr},
        {"Back", Argb(255, 200, 200, 200), "3113 1335"}, {"DPad", Argb(255, 160, 160, 160), "2125 0343"},
        // The career's case marks: an open case, a solved one, one under way, a locked one.
        {"FChen", Argb(255, 170, 170, 170), "1242 4246 4616 1612"}, {"HChen", Argb(255, 60, 190, 70), "1324 2445 4542"},
        {"LButton", Argb(255, 200, 200, 200), nullptr}, {"Pin", Argb(255, 230, 200, 40), "2226 1232 3222 1333"},
        {"RButton", Argb(255, 200, 200, 200), nullptr}, {"Schloss", Argb(255, 170, 110, 50), "1343 4346 4616 1613 1311 1131 3133"},
        {"Start", Argb(255, 255, 255, 255), "1133 3315"},
        // A keyboard key cap, for a pad's action that a key of the keyboard drives.
        {"Tastchen", Argb(255, 235, 235, 225), "1242 4246 4616 1612 2535"}, {"XButton", Argb(255, 40, 90, 230), nullptr},
        {"YButton", Argb(255, 230, 200, 30), nullptr},
    };
    FontFileData d;
    for (const Button& b : buttons) d.names.push_back(b.name);  // already in byte order
    SetMetrics(d, 0);
    d.pageFormat = TalGui::kPageFormatA8R8G8B8;
    d.pageWidth = 256;
    d.pageHeight = 128;
    d.designSize = kDesignSize;
    d.scalePercent = 100;
    std::vector<uint32_t> ink(256u * 128u, 0u), page(256u * 128u, 0u);
    for (size_t i = 0; i < d.names.size(); ++i) {
        const Button& b = buttons[i];
        std::vector<mkfonts::Stroke> sign;
        if (b.sign) {
            for (const char* p = b.sign; p[0] && p[1] && p[2] && p[3]; p += p[4] == ' ' ? 5 : 4)
                sign.push_back({float(p[0] - '0'), float(p[1] - '0'), float(p[2] - '0'), float(p[3] - '0')});
        } else {
            sign = mkfonts::GlyphStrokes(static_cast<uint32_t>(b.name[0]));
        }
        TalGui::BitmapGlyphRecord r = RasterSlot(ink, 256, static_cast<int>(i), 0, sign, 1.6f);
        // The tile around the sign's grid, the sign darkened into it.
        constexpr float kRound = 6.0f, kX0 = 1.0f + kRound, kX1 = kSlotW - 2.0f - kRound, kY0 = 6.0f + kRound,
                        kY1 = kSlotH - 2.0f - kRound;
        for (int y = 0; y < kSlotH; ++y)
            for (int x = 0; x < kSlotW; ++x) {
                const size_t at = static_cast<size_t>(r.v0 + y) * 256 + r.u0 + x;
                const float ox = std::max({kX0 - x, 0.0f, x - kX1}), oy = std::max({kY0 - y, 0.0f, y - kY1});
                const float disc = std::clamp(kRound + 0.5f - std::hypot(ox, oy), 0.0f, 1.0f);
                const float mark = static_cast<float>(ink[at] >> 24) / 255.0f;
                auto channel = [&](int shift) {
                    const float c = static_cast<float>((b.colour >> shift) & 0xFF);
                    return static_cast<uint8_t>(c * (1.0f - 0.8f * mark));
                };
                page[at] = Argb(static_cast<uint8_t>(disc * 255.0f), channel(16), channel(8), channel(0));
            }
        d.bitmapGlyphs.push_back(r);
    }
    std::vector<uint8_t> bytes(page.size() * 4);
    for (size_t i = 0; i < page.size(); ++i)
        for (int k = 0; k < 4; ++k) bytes[i * 4 + k] = static_cast<uint8_t>(page[i] >> (8 * k));
    d.pageImages.push_back(std::move(bytes));
    return d;
}

bool WriteFont(const std::string& dir, const std::string& path, const FontFileData& d) {
    const std::string bytes = TalGui::BuildFontFile(d);
    return mkdata::WriteBytes(dir, path, bytes.data(), bytes.size());
}

bool WriteTone(const std::string& dir, const std::string& path, double hz, double seconds, double sweep) {
    constexpr uint32_t kRate = 22050;
    const size_t n = static_cast<size_t>(seconds * kRate);
    std::vector<int16_t> s(n);
    double phase = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double envelope = std::min(1.0, t / 0.004) * std::exp(-t * 12.0);
        phase += 6.283185307179586 * (hz + sweep * t) / kRate;
        s[i] = static_cast<int16_t>(std::lround(12000.0 * envelope * std::sin(phase)));
    }
    const std::string image = BuildWavImage(1, kRate, 16, s.data(), static_cast<uint32_t>(n * 2));
    return mkdata::WriteBytes(dir, path, image.data(), image.size());
}

bool WriteGuiResources(const std::string& dir) {
    bool ok = true;
    ok &= WriteTga(dir, "FrontEnd2\\BGrounds\\HTG.tga", 128, 72, [](int x, int y, int w, int h) {
        const int v = 20 + 50 * y / h + 10 * x / w;
        return Argb(255, static_cast<uint8_t>(v / 2), static_cast<uint8_t>(v), static_cast<uint8_t>(v + 30));
    });
    ok &= WriteTga(dir, "FrontEnd2\\BGrounds\\Kreuze2.tga", 96, 96, [](int x, int y, int, int) {
        const bool cross = (std::abs(x - 48) < 2 && std::abs(y - 48) < 10) || (std::abs(y - 48) < 2 && std::abs(x - 48) < 10);
        return cross ? Argb(90, 255, 255, 255) : Argb(0, 0, 0, 0);
    });
    ok &= WriteTga(dir, "FrontEnd2\\BGrounds\\BoxLeftTop.tga", 64, 64, [](int x, int y, int, int) {
        return Argb(static_cast<uint8_t>(std::max(0, 255 - 4 * std::min(x, y))), 200, 200, 220);
    });
    ok &= WriteTga(dir, "FrontEnd2\\BGrounds\\BoxRightBott.tga", 64, 64, [](int x, int y, int, int) {
        return Argb(static_cast<uint8_t>(std::max(0, 255 - 4 * std::min(63 - x, 63 - y))), 200, 200, 220);
    });
    // The box behind questions and the pause menu: dark and nearly opaque, so that what stands
    // behind it does not show through, with a soft edge of two texels.
    ok &= WriteTga(dir, "FrontEnd2\\BGrounds\\Fleck.tga", 32, 32, [](int x, int y, int, int) {
        const int edge = std::min({x, y, 31 - x, 31 - y});
        const int alpha = edge >= 2 ? 252 : 80 + 86 * edge;
        return Argb(static_cast<uint8_t>(alpha), 14, 20, 34);
    });
    struct Corner {
        const char* path;
        bool right, bottom;
    } const corners[] = {{"FrontEnd2\\BGrounds\\Ecke_LO.tga", false, false},
                         {"FrontEnd2\\BGrounds\\Ecke_RO.tga", true, false},
                         {"FrontEnd2\\BGrounds\\Ecke_RU.tga", true, true},
                         {"FrontEnd2\\BGrounds\\Ecke_LU.tga", false, true}};
    static bool gRight, gBottom;
    for (const Corner& c : corners) {
        gRight = c.right;
        gBottom = c.bottom;
        ok &= WriteTga(dir, c.path, 64, 64, [](int x, int y, int, int) {
            const int cx = gRight ? 63 - x : x, cy = gBottom ? 63 - y : y;
            const bool bar = (cx >= 24 && cx < 30 && cy >= 24) || (cy >= 24 && cy < 30 && cx >= 24);
            return bar ? Argb(255, 255, 255, 255) : Argb(0, 0, 0, 0);
        });
    }
    // Arrows: the lower half holds the up arrow (left) and the down arrow (right).
    ok &= WriteTga(dir, "FrontEnd2\\Icons\\Arrows.tga", 64, 64, [](int x, int y, int, int) {
        if (y < 32) return Argb(0, 0, 0, 0);
        const int lx = x % 32, ly = y - 32;
        const int tip = x < 32 ? ly - 6 : 26 - ly;  // rows from the tip
        return tip >= 0 && tip < 20 && std::abs(lx - 16) <= tip / 2 ? Argb(255, 255, 220, 120) : Argb(0, 0, 0, 0);
    });
    ok &= WriteFont(dir, "FrontEnd2\\Fonts\\VecFont.vtf", VectorFont(false));
    ok &= WriteFont(dir, "FrontEnd2\\Fonts\\VecFont_B.vtf", VectorFont(true));
    ok &= WriteFont(dir, "FrontEnd2\\Fonts\\BmpFont.btf", BitmapFont());
    ok &= WriteFont(dir, "FrontEnd2\\Fonts\\Glyphs.btf", GlyphFont());
    ok &= WriteTone(dir, "FrontEnd2\\Sounds\\MenuClick.wav", 1200.0, 0.08, 0.0);
    ok &= WriteTone(dir, "FrontEnd2\\Sounds\\MenuStep.wav", 800.0, 0.05, 0.0);
    ok &= WriteTone(dir, "FrontEnd2\\Sounds\\MenuCancel.wav", 600.0, 0.2, -1200.0);
    ok &= WriteTone(dir, "FrontEnd2\\Sounds\\MenuScroll.wav", 1000.0, 0.04, 2000.0);
    return ok;
}

}  // namespace

MKDATA_WRITER(guiresources, WriteGuiResources);
