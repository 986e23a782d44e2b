// Text over the 3D picture: the nine vector fonts of "stdstuff" that the overlay batcher draws, the
// proportional bitmap font found by scanning "stdstuff\EngineFont1_.tga", the fixed 8x14 debug
// font, and the small screen routines the same callers use (fade alpha, screen quad, filled view).
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/gfx/Gfx.h"
#include "render/VecFontFile.h"

using VecFontMetrics = VecFontFile::Metrics;
using VecFontVertex = VecFontFile::Vertex;

struct VecFont {
    VecFontMetrics metrics{};
    std::vector<VecFontFile::PlaneTable> planeTables;  // empty: the font draws nothing
    int32_t planeMap[VecFontFile::kPlaneLimit];
    std::vector<VecFontFile::PageRecord> pages;
    std::vector<VecFontFile::GlyphRecord> glyphs;
    std::vector<VecFontFile::KerningPair> kerning;
    std::vector<VecFontVertex> vertices;
    std::vector<uint16_t> indices;
    int32_t planeCount = 0, pageCount = 0, glyphCount = 0, kerningCount = 0, vertexCount = 0, indexCount = 0;

    VecFont();
};

constexpr int32_t kOverlayFontCount = 9;
extern VecFont gFonts[kOverlayFontCount];
extern VecFont& gHudFont;
extern VecFont& gHudFontBold;
extern VecFont& gHudFontItalic;
extern VecFont& gHudFontBoldItalic;
extern VecFont& gVecFont;
extern VecFont& gVecFontBold;
extern VecFont& gVecFontItalic;
extern VecFont& gVecFontBoldItalic;
extern VecFont& gArrowFont;
extern const char* const kOverlayFontFiles[kOverlayFontCount];

bool LoadVecFont(const char* path, VecFont& font);
void FreeVecFont(VecFont& font);
// Through the plane map and the plane's first page; defaultGlyph when unmapped.
int32_t GlyphIndex(uint32_t code, const VecFont& font);
// The overlay's own lookup: the first plane table, no first-page offset.
int32_t OverlayGlyphIndex(const VecFont& font, uint32_t code);
// 0 for an index outside the font.
float GlyphAdvance(const VecFont& font, int32_t glyph);
void MakeTabularDigits(VecFont& font);
void LoadOverlayFonts();
void FreeOverlayFonts();
void DrawVecTextShadowed(const VecFont& font, uint32_t flags, const char* text, float x, float y, float size,
                         uint32_t colour, bool keep);

// Bitmap fonts.
struct BitmapGlyph {
    int16_t u, v, width, height;
};
constexpr int32_t kBitmapGlyphCount = 223;  // bytes 33..255
extern BitmapGlyph gBitmapGlyphs[kBitmapGlyphCount];
void BuildBitmapFontWidths();
void DrawBitmapText(const char* text, int32_t x, int32_t y, uint32_t colour);
int32_t GetBitmapTextWidth(const char* text);
void DrawBitmapTextShadowed(const char* text, int32_t x, int32_t y);
void DrawBitmapTextShadowedColour(uint32_t colour, const char* text, int32_t x, int32_t y);
void DrawFixedWidthText(uint32_t colour, const char* text, int32_t x, int32_t y);

// The global fade: its alpha byte fades the shadowed bitmap texts, the screen quads and the debug font.
struct ScreenFade {
    float level;
    uint32_t colour;
};
extern ScreenFade gScreenFade;
// The colour with its alpha multiplied by the fade alpha (unchanged at fade alpha 255).
uint32_t FadeMultiply(uint32_t colour);
void FadeInOverlay();

// Scaled HUD mode (set by the HUD viewport code): positions map to (p - centre) * scale + centre.
extern uint8_t gHudViewportSet;
extern float gHudCentre[2];
extern float gHudScale[2];
// A point of the 800 x 600 overlay space in viewport pixels (unchanged outside the scaled mode).
void MapHud(float& x, float& y);

void DrawScreenQuad(uint32_t colour, float x, float y, float width, float height, float u0, float v0, float u1,
                    float v1, bool mirror, Gfx::BaseTexture* texture);
void FillViewport(uint32_t colour);
void DrawCarNameTags();
