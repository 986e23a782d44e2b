// Places GUI text: decodes five encodings, maps characters to glyphs of a font, applies kerning,
// replaces "${Name}" tokens by named glyphs of a second font, aligns lines in a box and breaks them at
// line feeds and, when asked, at spaces.
#pragma once

#include <cstddef>
#include <cstdint>

namespace TalGui {

class Rsc_Font;

// Flag bits.
constexpr uint32_t kTextAlignMask = 3;       // 0 left, 1 centre, 2 right
constexpr uint32_t kTextVAlignMask = 0x30;   // 0 baseline on y0, 0x10 top, 0x20 middle, 0x30 bottom
constexpr uint32_t kTextMultiLine = 0x100;
constexpr uint32_t kTextWordWrap = 0x200;
constexpr int32_t kInlineGlyphBase = 0x110000;
constexpr int kInlineNameMax = 32;

struct LayoutGlyph {
    int32_t glyph;  // glyph index of the font, or kInlineGlyphBase + index in the glyph font
    float penX, penY;
    float size;
    uint32_t colour;
};

struct TextLayout {
    const Rsc_Font* font = nullptr;
    const Rsc_Font* glyphFont = nullptr;
    const uint8_t* cursor = nullptr;
    const uint8_t* lineEnd = nullptr;
    float width = 0.0f;
    float height = 0.0f;
    float box[4] = {};
    float penX = 0.0f, penY = 0.0f;
    float anchorX = 0.0f;
    float size = 0.0f;
    uint32_t colour = 0;
    uint32_t flags = 0;
    uint32_t previousKern = 0xFFFF;
    int32_t encoding = 1;

    // The text is NUL-terminated bytes (encodings 1-4) or 16-bit units (encoding 5); null lays out nothing.
    static TextLayout* Begin(TextLayout* layout, const Rsc_Font* font, const Rsc_Font* glyphFont, float size,
                             uint32_t colour, uint32_t flags, int32_t encoding, const float box[4], const void* text);
    static int32_t Next(TextLayout* layout, LayoutGlyph* out, int32_t max);
    // The Windows-1252 character maps to a glyph other than the default one.
    static bool HasGlyph(const Rsc_Font* font, char c);

    static float MeasureLine(TextLayout* layout, const uint8_t*& cursor);
    static int32_t CountLines(TextLayout* layout, const uint8_t* text);
    static int32_t FindInlineGlyph(const TextLayout* layout, const uint8_t*& cursor);
    static int32_t FindGlyphName(const Rsc_Font* font, const char* name, size_t length);
};

// The Unicode code of a byte in encoding 1 (1252), 2 (1250) or 3 (1251); 0xFFFF for the positions the
// code page leaves undefined.
uint32_t CodePageToUnicode(int32_t encoding, uint8_t byte);

}  // namespace TalGui
