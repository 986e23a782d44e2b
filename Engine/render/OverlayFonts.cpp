/*
 * Loads vector fonts into memory, finds and measures glyphs, and turns text and screen rectangles
 * into Overlay2D calls. LoadOverlayFonts fills the font slots and evens out the digits of the four
 * HUD fonts; the lookup functions then go from code point through plane and page to a glyph
 * number. Bitmap text depends on gBitmapGlyphs, which BuildBitmapFontWidths must fill first, since
 * a zero width draws nothing. The bitmap and screen quad routines share two pieces of global
 * state: gScreenFade, applied to alpha, and the HUD centre and scale, applied by MapHud.
 */
#include "render/OverlayFonts.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "render/Camera.h"
#include "render/Overlay2D.h"
#include "render/Renderer.h"
#include "core/FileLayer.h"
#include "core/GameLoop.h"

using namespace Gfx;

// -1 marks a plane without a table, which GlyphIndex answers with the default glyph. Zero would
// wrongly point at the first table.
VecFont::VecFont() { std::fill(std::begin(planeMap), std::end(planeMap), -1); }

// The aliases and kOverlayFontFiles share one order, because slot i is loaded from path i. A font
// added or moved in one list must be added or moved in the other.
VecFont& gHudFont = gFonts[0];
VecFont& gHudFontBold = gFonts[1];
VecFont& gHudFontItalic = gFonts[2];
VecFont& gHudFontBoldItalic = gFonts[3];
VecFont& gVecFont = gFonts[4];
VecFont& gVecFontBold = gFonts[5];
VecFont& gVecFontItalic = gFonts[6];
VecFont& gVecFontBoldItalic = gFonts[7];
VecFont& gArrowFont = gFonts[8];
const char* const kOverlayFontFiles[kOverlayFontCount] = {
    "stdstuff\\HUDFont.vtf",  "stdstuff\\HUDFont_B.vtf",  "stdstuff\\HUDFont_I.vtf",
    "stdstuff\\HUDFont_BI.vtf", "stdstuff\\VecFont.vtf",  "stdstuff\\VecFont_B.vtf",
    "stdstuff\\VecFont_I.vtf", "stdstuff\\VecFont_BI.vtf", "stdstuff\\Arrows.vtf",
};

BitmapGlyph gBitmapGlyphs[kBitmapGlyphCount] = {};
// Starts fully faded in: alpha 255 makes FadeMultiply return colours unchanged until something
// lowers the fade.
ScreenFade gScreenFade = {1.0f, 0xFF000000u};
uint8_t gHudViewportSet = 0;
float gHudCentre[2] = {0.0f, 0.0f};
float gHudScale[2] = {1.0f, 1.0f};

void FreeVecFont(VecFont& font) { font = VecFont(); }

namespace {

template <typename T>
bool ReadTable(FileReader* r, std::vector<T>& v, uint32_t count) {
    // A count the file cannot hold is refused before anything is allocated for it.
    if (static_cast<uint64_t>(count) * sizeof(T) > static_cast<uint64_t>(r->fileSize)) return false;
    // The vector is sized before the read, so after a short read it holds partly filled records;
    // the false result tells the caller to drop them. An empty table succeeds without touching the
    // file.
    v.resize(count);
    const int32_t bytes = static_cast<int32_t>(count * sizeof(T));
    return bytes == 0 || FileReader::Read(v.data(), r, bytes) == bytes;
}

}  // namespace

// Builds the font in a local and moves it into place at the end, so a half-read font is never
// visible to the caller. If the file cannot be opened or its header is refused, the old content of
// font stays; a failure after that leaves it empty. A header may have neither planes nor pages,
// but not one without the other.
bool LoadVecFont(const char* path, VecFont& font) {
    FileReader* r = FileReader::Open(path);
    if (!r) return false;
    uint8_t head[VecFontFile::kHeaderBytes];
    VecFontFile::Header h;
    if (FileReader::Read(head, r, sizeof(head)) != static_cast<int32_t>(sizeof(head)) ||
        !VecFontFile::ParseHeader(head, h) || (h.planeCount == 0) != (h.pageCount == 0) || h.glyphCount == 0 ||
        h.vertexCount == 0 || h.indexCount == 0) {
        FileReader::Close(r);
        return false;
    }
    FreeVecFont(font);
    VecFont f;
    std::vector<VecFontFile::FileVertex> raw;
    // The reads follow the order of the tables in the file, and the && chain stops at the first
    // failure, so neither the order nor the name skip below can be moved.
    bool ok = FileReader::Read(&f.metrics, r, sizeof(f.metrics)) == static_cast<int32_t>(sizeof(f.metrics)) &&
              ReadTable(r, f.planeTables, h.planeCount) && ReadTable(r, f.pages, h.pageCount) &&
              ReadTable(r, f.glyphs, h.glyphCount);
    if (ok && h.namePoolSize && h.nameCount) {
        // The names are not kept, but their bytes must be passed to reach the kerning table: the
        // pool plus 8 bytes per name, so a pool of 100 with 3 names skips 124. The sum is 64-bit
        // so that a large count cannot wrap past the size test.
        const uint64_t skip = h.namePoolSize + 8ull * h.nameCount;
        ok = skip <= static_cast<uint64_t>(r->fileSize) &&
             FileReader::Skip(r, static_cast<int32_t>(skip)) == static_cast<int32_t>(skip);
    }
    ok = ok && ReadTable(r, f.kerning, h.kerningCount) && ReadTable(r, raw, h.vertexCount) &&
         ReadTable(r, f.indices, h.indexCount);
    FileReader::Close(r);
    // Everything a lookup or a draw indexes with is checked once here, so that drawing needs no
    // more than the glyph number's own range check.
    if (!ok || !VecFontFile::CheckTables(f.planeTables, f.pages.size(), f.glyphs, raw.size(), f.indices.data(),
                                         f.indices.size()))
        return false;
    f.vertices.reserve(raw.size());
    for (const auto& v : raw) f.vertices.push_back(VecFontFile::UnpackFixedRect(v));
    // Reverse map from plane number to table index, giving GlyphIndex its table without a search.
    // Planes not listed keep the constructor's -1.
    for (size_t i = 0; i < f.planeTables.size(); ++i) f.planeMap[f.planeTables[i].plane] = static_cast<int32_t>(i);
    f.planeCount = static_cast<int32_t>(h.planeCount);
    f.pageCount = static_cast<int32_t>(h.pageCount);
    f.glyphCount = static_cast<int32_t>(h.glyphCount);
    f.kerningCount = static_cast<int32_t>(h.kerningCount);
    f.vertexCount = static_cast<int32_t>(h.vertexCount);
    f.indexCount = static_cast<int32_t>(h.indexCount);
    font = std::move(f);
    return true;
}

namespace {
// Adds the page's first glyph to the offset stored for the low 7 bits of the code; a negative
// offset means unmapped. The sum is not compared with glyphCount, so callers must range-check the
// result before indexing glyphs, as GlyphAdvance does.
int32_t FromPage(const VecFont& font, int32_t page, uint32_t code) {
    if (page < 0 || page >= font.pageCount) return font.metrics.defaultGlyph;
    const int32_t off = font.pages[static_cast<size_t>(page)].offsets[code % 128];
    if (off < 0) return font.metrics.defaultGlyph;
    const int64_t g = static_cast<int64_t>(font.pages[static_cast<size_t>(page)].firstGlyph) + off;
    return g < 0 || g > INT32_MAX ? font.metrics.defaultGlyph : static_cast<int32_t>(g);
}
}  // namespace

// Splits the code into plane (upper bits), page slot (128 codes each) and position in the page.
// For 0x1F600 that is plane 1, slot 0xF600 / 128 = 492, position 0. A page sum beyond INT32_MAX is
// passed on as -1, which FromPage turns into the default glyph.
int32_t GlyphIndex(uint32_t code, const VecFont& font) {
    if (code >= 0x110000u) return font.metrics.defaultGlyph;
    const int32_t t = font.planeMap[code >> 16];
    if (t < 0 || t >= static_cast<int32_t>(font.planeTables.size())) return font.metrics.defaultGlyph;
    const VecFontFile::PlaneTable& pt = font.planeTables[static_cast<size_t>(t)];
    const int32_t page = pt.pages[(code & 0xFFFF) / 128];
    if (page < 0) return font.metrics.defaultGlyph;
    return FromPage(font, static_cast<int32_t>(static_cast<int64_t>(page) + pt.firstPage > INT32_MAX
                                                   ? -1
                                                   : page + pt.firstPage),
                    code);
}

int32_t OverlayGlyphIndex(const VecFont& font, uint32_t code) {
    if (font.planeTables.empty() || code / 128 >= static_cast<uint32_t>(VecFontFile::kPagesPerPlane))
        return font.metrics.defaultGlyph;
    return FromPage(font, font.planeTables[0].pages[code / 128], code);
}

float GlyphAdvance(const VecFont& font, int32_t glyph) {
    return glyph >= 0 && glyph < font.glyphCount ? font.glyphs[static_cast<size_t>(glyph)].advance : 0.0f;
}

// Gives the digits one common advance, that of the widest, so a changing number does not jitter.
// With a widest advance of 0.6, a digit of 0.4 has its vertices moved right by 0.1 and its advance
// set to 0.6. A second call changes nothing, as the advances are then equal.
void MakeTabularDigits(VecFont& font) {
    if (font.planeTables.empty()) return;
    int32_t g[10];
    float m = 0.0f;
    for (int d = 0; d < 10; ++d) {
        g[d] = OverlayGlyphIndex(font, static_cast<uint32_t>('0' + d));
        // A digit that falls back to the default glyph is left out; otherwise the fallback shape
        // would be widened and shifted as if it were a digit.
        if (g[d] == font.metrics.defaultGlyph || g[d] < 0 || g[d] >= font.glyphCount) g[d] = -1;
        if (g[d] >= 0) m = std::max(m, font.glyphs[static_cast<size_t>(g[d])].advance);
    }
    for (int d = 0; d < 10; ++d) {
        if (g[d] < 0) continue;
        VecFontFile::GlyphRecord& gr = font.glyphs[static_cast<size_t>(g[d])];
        const float shift = (m - gr.advance) * 0.5f;
        // Two digits can share one glyph; it is centred once.
        if (gr.advance == m) continue;
        for (uint32_t i = 0; i < gr.vertexCount; ++i) font.vertices[gr.firstVertex + i].x += shift;
        gr.advance = m;
    }
}

void LoadOverlayFonts() {
    // A font that fails to load does not stop the others. MakeTabularDigits returns at once for a
    // font without plane tables, so no check is needed below.
    for (int32_t i = 0; i < kOverlayFontCount; ++i) (void)LoadVecFont(kOverlayFontFiles[i], gFonts[i]);
    for (VecFont* f : {&gHudFont, &gHudFontBold, &gHudFontItalic, &gHudFontBoldItalic}) MakeTabularDigits(*f);
}

void FreeOverlayFonts() {
    for (VecFont& f : gFonts) FreeVecFont(f);
}

void DrawVecTextShadowed(const VecFont& font, uint32_t flags, const char* text, float x, float y, float size,
                         uint32_t colour, bool keep) {
    // The shadow goes first so that the text lands on top of it. It is black with the text's own
    // alpha, and scales with the size: at size 40 it is offset by 0.5 and has weight 1. The
    // caller's keep applies to the main text alone.
    Overlay2D::DrawText(font, text, x + 0.0125f * size, y + 0.0125f * size, size, colour & 0xFF000000u,
                        0.025f * size, flags, true);
    Overlay2D::DrawText(font, text, x, y, size, colour, 0.0f, flags, keep);
}

// ---- bitmap fonts ---------------------------------------------------------------------------

namespace {
constexpr int32_t kSheetEdge = 256;
constexpr int32_t kTgaHeaderBytes = 18;
constexpr int32_t kBandRows = 15;
constexpr int32_t kBandStep = 16;
}  // namespace

// Finds glyph rectangles by scanning the sheet's alpha, assigning them in reading order to bytes
// 33 and up. A glyph is one unbroken run of inked columns, so a blank column inside one would
// split it and shift all later bytes by one. The pixels are read as uncompressed 4-byte texels
// straight after the header. Without the file all widths stay zero.
void BuildBitmapFontWidths() {
    std::memset(gBitmapGlyphs, 0, sizeof(gBitmapGlyphs));
    FileReader* r = FileReader::Open("stdstuff\\EngineFont1_.tga");
    if (!r) return;
    constexpr int32_t kBytes = kSheetEdge * kSheetEdge * 4;
    // Zero-filled, so after a short read the missing rows count as blank instead of holding random
    // ink.
    std::unique_ptr<uint8_t[]> px(new uint8_t[kBytes]());
    FileReader::Skip(r, kTgaHeaderBytes);
    const int32_t got = FileReader::Read(px.get(), r, kBytes);
    FileReader::Close(r);
    if (got <= 0) {
        for (int32_t i = 0; i < kBitmapGlyphCount; ++i) gBitmapGlyphs[i] = {static_cast<int16_t>(i), 1, 1, 15};
        return;
    }
    // Rows are stored bottom first; a band's rows are counted from the top.
    auto inked = [&](int32_t band, int32_t col) {
        for (int32_t row = band; row < band + kBandRows; ++row) {
            const uint8_t a = px[(static_cast<size_t>(kSheetEdge - 1 - row) * kSheetEdge + col) * 4 + 3];
            // Alpha below 16 counts as blank, so faint edge pixels do not join neighbouring
            // glyphs.
            if (a & 0xF0) return true;
        }
        return false;
    };
    // Bands start at rows 1, 17, 33 and so on up to 241, each 15 rows high with one unscanned row
    // between them.
    int32_t band = 1, col = 0;
    for (int32_t i = 0; i < kBitmapGlyphCount; ++i) {
        for (;;) {
            if (col > kSheetEdge - 1) {
                band += kBandStep;
                col = 0;
            }
            // A sheet with fewer glyphs than bytes ends here: the rest stay empty.
            if (band + kBandRows > kSheetEdge) return;
            if (inked(band, col)) break;
            ++col;
        }
        // The rectangle takes in one blank column on each side. Ink in columns 10 to 14 gives u =
        // 9 and, with col stopped at 15, width 15 - 9 + 1 = 7. Ink starting in column 0 gives u =
        // -1.
        const int32_t u = col - 1;
        while (col < kSheetEdge && inked(band, col)) ++col;
        gBitmapGlyphs[i] = {static_cast<int16_t>(u), static_cast<int16_t>(band), static_cast<int16_t>(col - u + 1),
                            static_cast<int16_t>(kBandRows)};
    }
}

// Scales about the HUD centre, in place: with centre 400 and scale 1.5, x = 500 becomes 550.
void MapHud(float& x, float& y) {
    if (!gHudViewportSet) return;
    x = (x - gHudCentre[0]) * gHudScale[0] + gHudCentre[0];
    y = (y - gHudCentre[1]) * gHudScale[1] + gHudCentre[1];
}

// Maps the start point once and then steps the pen by scaled widths, so the letters must not go
// through MapHud again. The colour is used as given; the shadowed variants apply the fade
// beforehand. Unlike DrawFixedWidthText, it sets no projection itself.
void DrawBitmapText(const char* text, int32_t x, int32_t y, uint32_t colour) {
    if (!text) return;
    float px = static_cast<float>(x), py = static_cast<float>(y - 2);
    MapHud(px, py);
    const float sx = gHudViewportSet ? gHudScale[0] : 1.0f, sy = gHudViewportSet ? gHudScale[1] : 1.0f;
    BaseTexture* tex = gStdTextures[kTexEngineFont1];
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) {
        if (*p == 32) {
            px += 6.0f * sx;
        } else if (*p >= 33) {
            const BitmapGlyph& g = gBitmapGlyphs[*p - 33];
            if (g.width <= 0) continue;
            const float u = g.u, v = g.v, w = g.width, h = g.height;
            // The quad is one pixel narrower than the glyph's width, while the pen moves by the
            // full width. A glyph with u = 9 and width 7 samples 9.5 to 15.5 over 6 pixels and
            // advances 7.
            Overlay2D::DrawQuad(colour, tex, px, py, px + (w - 1.0f) * sx, py + h * sy, (u + 0.5f) / 256.0f,
                                (v + 0.5f) / 256.0f, (u + w - 1.0f + 0.5f) / 256.0f, (v + h + 0.5f) / 256.0f, true);
            px += w * sx;
        }
    }
    Overlay2D::Flush();
}

// Repeats the advance rules of DrawBitmapText, 6 for a space and the glyph width otherwise, so the
// two must change together. The result is unscaled, even in scaled HUD mode.
int32_t GetBitmapTextWidth(const char* text) {
    int32_t w = 0;
    if (!text) return 0;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) {
        if (*p == 32) w += 6;
        else if (*p >= 33) w += gBitmapGlyphs[*p - 33].width;
    }
    return w;
}

void DrawBitmapTextShadowed(const char* text, int32_t x, int32_t y) {
    DrawBitmapText(text, x + 2, y + 1, gScreenFade.colour & 0xFF000000u);
    DrawBitmapText(text, x, y, (gScreenFade.colour & 0xFF000000u) | 0x00FFFFFFu);
}

void DrawBitmapTextShadowedColour(uint32_t colour, const char* text, int32_t x, int32_t y) {
    // Faded once here, so that shadow and text get the same alpha.
    colour = FadeMultiply(colour);
    DrawBitmapText(text, x + 2, y + 1, colour & 0xFF000000u);
    DrawBitmapText(text, x, y, colour);
}

void DrawFixedWidthText(uint32_t colour, const char* text, int32_t x, int32_t y) {
    if (!text) return;
    colour = FadeMultiply(colour);
    Overlay2D::SetPixelProjection();
    float cx = static_cast<float>(x) - 0.5f;
    const float cy = static_cast<float>(y) - 0.5f;
    BaseTexture* tex = gStdTextures[kTexFont1];
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) {
        const int32_t c = *p;
        // Codes outside 32 to 95, lower-case letters among them, are dropped without moving the
        // pen, so the following characters close up.
        if (c < 32 || c > 95) continue;
        // The 64 cells of 8 texels fill a 512-texel row: 'A' (65) is cell 33 and spans 264 to 272,
        // or 0.515625 to 0.53125.
        const float u0 = static_cast<float>((c - 32) * 8) / 512.0f, u1 = static_cast<float>((c - 32) * 8 + 8) / 512.0f;
        Overlay2D::DrawQuad(colour, tex, cx, cy, cx + 8.0f, cy + 14.0f, u0, 0.0f, u1, 0.4375f, true);
        cx += 8.0f;
    }
    if (gRenderDevice) gRenderDevice->SetRenderState(kRsAlphaBlendEnable, 0);
    Overlay2D::Flush();
}

uint32_t FadeMultiply(uint32_t colour) {
    const uint32_t fade = gScreenFade.colour >> 24;
    // This is more than a shortcut: the product below truncates, and at fade 255 it would turn
    // alpha 255 into 254.
    if (fade >= 255) return colour;
    // Multiplying by 0x10101 and shifting by 24 stands in for a division by 255: alpha 128 at fade
    // 128 gives 64.
    const uint32_t a = static_cast<uint32_t>((static_cast<uint64_t>(colour >> 24) * fade * 0x10101u) >> 24) & 0xFF;
    return (colour & 0x00FFFFFFu) | (a << 24);
}

void FadeInOverlay() {
    if (gScreenFade.level >= 1.0f) return;
    gScreenFade.level = std::min(gScreenFade.level + gFrameTime, 1.0f);
    gScreenFade.colour = static_cast<uint32_t>(static_cast<int32_t>(gScreenFade.level * 255.0f + 0.5f)) << 24;
}

// Texture coordinates come in texels and are divided by the size of level 0, so u1 = 64 on a
// 256-wide texture becomes 0.25. Without a texture they pass through unchanged. Nothing is drawn
// without a current camera.
void DrawScreenQuad(uint32_t colour, float x, float y, float width, float height, float u0, float v0, float u1,
                    float v1, bool mirror, BaseTexture* texture) {
    if (gHudViewportSet) {
        MapHud(x, y);
        width *= gHudScale[0];
        height *= gHudScale[1];
    }
    if (mirror) std::swap(u0, u1);
    colour = FadeMultiply(colour);
    if (texture) {
        const SurfaceDesc d = texture->GetLevelDesc(0);
        if (d.width == 0 || d.height == 0) return;
        u0 /= static_cast<float>(d.width);
        u1 /= static_cast<float>(d.width);
        v0 /= static_cast<float>(d.height);
        v1 /= static_cast<float>(d.height);
    }
    if (!gCurrentCamera) return;
    // The position is made relative to the camera's viewport after the HUD mapping, so the
    // viewport origin itself is not scaled.
    x -= static_cast<float>(gCurrentCamera->viewport.x);
    y -= static_cast<float>(gCurrentCamera->viewport.y);
    Overlay2D::SetPixelProjection();
    Overlay2D::DrawQuad(colour, texture, x, y, x + width, y + height, u0, v0, u1, v1, false);
}

// Covers the current camera's screen area with a square-cornered, unfeathered rectangle. It also
// hides that camera's HUD and does not show it again, which is left to the caller. The colour is
// not multiplied by the global fade.
void FillViewport(uint32_t colour) {
    if (!gCurrentCamera) return;
    gCurrentCamera->hud.visible = 0;
    Overlay2D::SetPixelProjection();
    Overlay2D::DrawRoundRect(0.0f, 0.0f, gCurrentCamera->screenWidth, gCurrentCamera->screenHeight, 0, 0.0f, 0.0f, 0,
                             colour, false);
}

void DrawCarNameTags() {}
