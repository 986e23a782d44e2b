// The GUI's pictures, fonts and menu sounds below "FrontEnd2": generated TGA images, a bitmap and two
// vector fonts with the printable characters of German, English and French (glyph shapes are drawn
// from a hash of the character on a 5 x 7 grid, so every character has a distinct, stable shape), the
// button glyph font and four menu tones.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "MkData.h"
#include "gui/Font.h"
#include "gui/ImageSound.h"
#include "sound/WavLoader.h"

namespace {

using TalGui::FontFileData;

constexpr int kCellW = 5, kCellH = 7;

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

// 5 x 7 cells of a character: a base letter shape from a hash, with a mark on top for accented
// Latin-1 letters; the space is empty and the default glyph is a frame.
uint64_t GlyphBits(uint32_t code) {
    if (code == ' ' || code == 0xA0) return 0;
    if (code == 0xFFFF) return 0x7E318C63F;  // frame
    uint32_t h = code * 2654435761u;
    uint64_t bits = 0;
    for (int y = 1; y < kCellH; ++y)
        for (int x = 0; x < kCellW; ++x) {
            h = h * 1103515245u + 12345u;
            if ((h >> 16) & 1) bits |= 1ull << (y * kCellW + x);
        }
    bits |= 1ull << (kCellH - 1) * kCellW;  // every printed glyph touches the baseline
    if (code >= 0xC0 && code <= 0xFF) bits |= 0x0E;  // accent mark in the top row
    return bits;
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

void SetMetrics(FontFileData& d, int32_t defaultGlyph) {
    d.SetMetric(0, 1.0f);    // line height
    d.SetMetric(1, 0.8f);    // ascent
    d.SetMetric(2, 0.2f);    // bottom gap
    d.SetMetric(4, 0.15f);   // line gap
    d.SetMetricInt(10, defaultGlyph);
}

constexpr float kAdvance = 0.75f;
constexpr float kCellUnit = 0.1f;  // font units per grid cell

FontFileData VectorFont(bool bold) {
    FontFileData d;
    d.vector = true;
    std::vector<uint32_t> codes = Characters();
    MapCharacters(d, codes);
    codes.push_back(0xFFFF);
    SetMetrics(d, static_cast<int32_t>(codes.size() - 1));
    const float grow = bold ? 0.015f : 0.0f;
    for (uint32_t code : codes) {
        TalGui::VectorGlyphRecord g;
        g.firstIndex = static_cast<uint32_t>(d.indices.size());
        g.firstVertex = static_cast<uint32_t>(d.vertices.size());
        g.advance = kAdvance + (bold ? 0.05f : 0.0f);
        g.kernClass = code == 'A' ? 1 : (code == 'V' || code == 'W') ? 2 : TalGui::kNoKernClass;
        const uint64_t bits = GlyphBits(code);
        uint16_t n = 0;
        for (int y = 0; y < kCellH; ++y)
            for (int x = 0; x < kCellW; ++x) {
                if (!((bits >> (y * kCellW + x)) & 1)) continue;
                const float x0 = 0.1f + x * kCellUnit - grow, x1 = x0 + kCellUnit + 2 * grow;
                const float y1 = 0.7f - y * kCellUnit + grow, y0 = y1 - kCellUnit - 2 * grow;
                const float xs[4] = {x0, x0, x1, x1}, ys[4] = {y0, y1, y1, y0};
                for (int k = 0; k < 4; ++k) {
                    TalGui::VectorVertexRecord v;
                    v.x = xs[k];
                    v.y = ys[k];
                    d.vertices.push_back(v);
                }
                for (uint16_t i : {0, 1, 2, 0, 2, 3}) d.indices.push_back(static_cast<uint16_t>(n + i));
                n += 4;
            }
        g.vertexCount = n;
        g.indexCount = static_cast<uint32_t>(d.indices.size()) - g.firstIndex;
        d.vectorGlyphs.push_back(g);
    }
    d.kerning = {{(1u << 16) | 2u, -0.1f}, {(2u << 16) | 1u, -0.1f}};
    return d;
}

// Bitmap fonts draw their glyphs at 4 page pixels per grid cell.
constexpr int kPixelsPerCell = 4;
constexpr int kSlotW = 24, kSlotH = 32;

void DrawGlyphSlot(std::vector<uint8_t>& page, int pageW, int bpp, int slot, uint64_t bits, uint32_t argb) {
    const int perRow = pageW / kSlotW;
    const int sx = (slot % perRow) * kSlotW + 2, sy = (slot / perRow) * kSlotH + 2;
    for (int y = 0; y < kCellH * kPixelsPerCell; ++y)
        for (int x = 0; x < kCellW * kPixelsPerCell; ++x) {
            if (!((bits >> ((y / kPixelsPerCell) * kCellW + x / kPixelsPerCell)) & 1)) continue;
            uint8_t* p = page.data() + (static_cast<size_t>(sy + y) * pageW + sx + x) * bpp;
            if (bpp == 1) {
                *p = 255;
            } else {
                for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(argb >> (8 * k));
            }
        }
}

void AddBitmapGlyph(FontFileData& d, int pageW, int slot, int pageImage) {
    const int perRow = pageW / kSlotW;
    TalGui::BitmapGlyphRecord g;
    g.pageImage = static_cast<int16_t>(pageImage);
    g.left = 0;
    g.right = kCellW * kPixelsPerCell;
    g.top = kCellH * kPixelsPerCell;
    g.bottom = 0;
    g.u0 = static_cast<uint16_t>((slot % perRow) * kSlotW + 2);
    g.v0 = static_cast<uint16_t>((slot / perRow) * kSlotH + 2);
    g.u1 = static_cast<uint16_t>(g.u0 + kCellW * kPixelsPerCell);
    g.v1 = static_cast<uint16_t>(g.v0 + kCellH * kPixelsPerCell);
    g.advance = kAdvance;
    d.bitmapGlyphs.push_back(g);
}

FontFileData BitmapFont() {
    FontFileData d;
    std::vector<uint32_t> codes = Characters();
    MapCharacters(d, codes);
    codes.push_back(0xFFFF);
    SetMetrics(d, static_cast<int32_t>(codes.size() - 1));
    d.pageFormat = TalGui::kPageFormatA8;
    d.pageWidth = 256;
    d.pageHeight = 256;
    d.designSize = kCellH * kPixelsPerCell / 0.7f;  // 0.7 em of glyph height
    d.scalePercent = 100;
    const int perPage = (256 / kSlotW) * (256 / kSlotH);
    for (size_t g = 0; g < codes.size(); ++g) {
        const int page = static_cast<int>(g) / perPage, slot = static_cast<int>(g) % perPage;
        if (page >= static_cast<int>(d.pageImages.size())) d.pageImages.emplace_back(256 * 256, 0);
        DrawGlyphSlot(d.pageImages[page], 256, 1, slot, GlyphBits(codes[g]), 0);
        AddBitmapGlyph(d, 256, slot, page);
    }
    return d;
}

// The controller-button glyphs, named for "${Name}" tokens; glyph i is the i-th name in sorted order.
FontFileData GlyphFont() {
    FontFileData d;
    d.names = {"AButton", "BButton", "Back", "DPad", "LButton", "RButton", "Start", "XButton", "YButton"};
    std::sort(d.names.begin(), d.names.end());
    SetMetrics(d, 0);
    d.pageFormat = TalGui::kPageFormatA8R8G8B8;
    d.pageWidth = 128;
    d.pageHeight = 64;
    d.designSize = kCellH * kPixelsPerCell / 0.7f;
    d.scalePercent = 100;
    d.pageImages.emplace_back(128 * 64 * 4, 0);
    const uint32_t colours[] = {Argb(255, 40, 200, 40), Argb(255, 220, 40, 40), Argb(255, 200, 200, 200),
                                Argb(255, 160, 160, 160), Argb(255, 200, 200, 200), Argb(255, 200, 200, 200),
                                Argb(255, 255, 255, 255), Argb(255, 40, 90, 230), Argb(255, 230, 200, 30)};
    for (size_t i = 0; i < d.names.size(); ++i) {
        DrawGlyphSlot(d.pageImages[0], 128, 4, static_cast<int>(i), ~0ull >> (64 - kCellW * kCellH),
                      colours[i % 9]);
        AddBitmapGlyph(d, 128, static_cast<int>(i), 0);
    }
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
    ok &= WriteTga(dir, "FrontEnd2\\BGrounds\\Fleck.tga", 32, 32, [](int x, int y, int, int) {
        const double d = std::hypot(x - 15.5, y - 15.5) / 16.0;
        return Argb(static_cast<uint8_t>(255 * std::max(0.0, 1.0 - d)), 255, 255, 255);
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
