/*
 * Turns NUL-terminated text into positioned glyphs. Begin stores the font, box and flags in the
 * caller's TextLayout and works out the first line's end and the first pen position; repeated
 * calls of Next then write glyphs from the stored cursor until the NUL. MeasureLine walks the text
 * with the same decoding, token and kerning helpers as Next, so that both agree on where a line
 * ends. Cursor, pen, line end and kerning state live in the TextLayout, so Begin has to run before
 * Next. Font metrics are relative to a text size of 1 and are multiplied by the size where they
 * become positions.
 */
#include "gui/TextLayout.h"

#include <algorithm>
#include <cstring>

#include "gui/Font.h"

namespace TalGui {

namespace {

// Bytes 0x80 to 0xFF.
constexpr uint16_t kCp1252[128] = {
    0x20AC, 0xFFFF, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFF, 0x017D, 0xFFFF,
    0xFFFF, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFF, 0x017E, 0x0178,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

// Bytes 0x80 to 0xFF.
constexpr uint16_t kCp1250[128] = {
    0x20AC, 0xFFFF, 0x201A, 0xFFFF, 0x201E, 0x2026, 0x2020, 0x2021,
    0xFFFF, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0xFFFF, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFF, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// Bytes 0x80 to 0xFF.
constexpr uint16_t kCp1251[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFF, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// Reads one unit without decoding it. The 16-bit case copies through memcpy because a byte pointer
// promises no alignment for a uint16_t.
inline uint32_t Unit(const TextLayout* l, const uint8_t* p) {
    if (l->encoding == 5) {
        uint16_t u;
        std::memcpy(&u, p, 2);
        return u;
    }
    return *p;
}
inline int UnitBytes(const TextLayout* l) { return l->encoding == 5 ? 2 : 1; }

// Decodes one character and moves past it; the cursor never passes the terminating NUL.
uint32_t Decode(const TextLayout* l, const uint8_t*& p) {
    // Callers test for the NUL before they call, so the unit taken here is a real character and
    // stepping over it stays inside the text.
    const uint32_t u = Unit(l, p);
    p += UnitBytes(l);
    switch (l->encoding) {
        case 1:
        case 2:
        case 3: return CodePageToUnicode(l->encoding, static_cast<uint8_t>(u));
        case 4: {
            if (u < 0x80) return u;
            // A continuation byte without a lead byte yields its low six bits instead of an error,
            // so 0xBF becomes 0x3F and decoding goes on with the next byte.
            if (u < 0xC0) return u & 0x3F;
            uint32_t code = 0;
            uint32_t mask = 0x40;
            int n = 0;
            // Each set bit below the top one of the lead byte asks for one continuation byte.
            // Bytes C3 A9: bit 0x40 is set and takes A9, bit 0x20 is clear and ends the loop, so
            // keep is 0x1F and the result is (3 << 6) | 0x29 = 0xE9.
            for (; mask && (u & mask); mask >>= 1) {
                // A sequence cut short by the NUL stops in front of it, so the caller's loop still
                // finds the end of the text.
                if (*p == 0) break;
                code = (code << 6) | (*p & 0x3F);
                ++p;
                ++n;
            }
            const uint32_t keep = mask ? mask - 1 : 0;
            // Lead bytes without payload bits, and sequences with five or more continuation bytes,
            // give just the bits gathered from the continuation bytes.
            if (keep == 0 || n >= 5) return code;
            return ((u & keep) << (6 * n)) | code;
        }
        default: return u;
    }
}

// A character the font lacks becomes the default glyph, so measuring and placing both go on with a
// glyph that has an advance.
int32_t LookupGlyph(const TextLayout* l, uint32_t code) {
    const int32_t g = l->font->GlyphForCode(code, l->encoding == 4);
    return g >= 0 ? g : l->font->defaultGlyph();
}

// Looks up the pair formed by the last glyph's class and this one's, and keeps the new key in
// previous, whose low half is the left class of the next call. Classes 3 then 7 after a line start
// give 0xFFFF0003, which is not looked up, and then 0x00030007, which is. Setting previous to
// 0xFFFF therefore breaks the chain.
float Kerning(const TextLayout* l, uint32_t& previous, int32_t glyph) {
    if (l->font->kerningCount <= 0) return 0.0f;
    const uint32_t key = ((previous & 0xFFFF) << 16) | l->font->KernClass(glyph);
    previous = key;
    float adjustment = 0.0f;
    if ((key >> 16) != 0xFFFF && (key & 0xFFFF) != 0xFFFF && l->font->FindKerning(key, adjustment)) return adjustment;
    return 0.0f;
}

const uint8_t* TextEnd(const TextLayout* l, const uint8_t* p) {
    while (Unit(l, p) != 0) p += UnitBytes(l);
    return p;
}

float AlignedPenX(const TextLayout* l, float lineWidth) {
    switch (l->flags & kTextAlignMask) {
        case 1: return l->anchorX - lineWidth * 0.5f;
        case 2: return l->anchorX - lineWidth;
        default: return l->anchorX;
    }
}

}  // namespace

uint32_t CodePageToUnicode(int32_t encoding, uint8_t b) {
    // The lower half is the same in the three code pages, so the tables start at byte 0x80. Byte
    // 0x80 itself gives 0x20AC in encoding 1 and 0x0402 in encoding 3; an encoding other than 2 or
    // 3 uses the 1252 table.
    if (b < 0x80) return b;
    switch (encoding) {
        case 2: return kCp1250[b - 0x80];
        case 3: return kCp1251[b - 0x80];
        default: return kCp1252[b - 0x80];
    }
}

int32_t TextLayout::FindGlyphName(const Rsc_Font* font, const char* name, size_t length) {
    return font ? font->FindGlyphName(name, length) : -1;
}

// Tries to read a "${Name}" token. The cursor moves past the "}" when the name is found; otherwise
// it stays put and the result is -1, so the caller handles the "$" as an ordinary character.
int32_t TextLayout::FindInlineGlyph(const TextLayout* l, const uint8_t*& cursor) {
    // cursor stands on the "$".
    if (!l->glyphFont) return -1;
    const int step = UnitBytes(l);
    const uint8_t* p = cursor + step;
    if (Unit(l, p) != '{') return -1;
    p += step;
    char name[kInlineNameMax + 1];
    // The loop runs one step beyond the longest name so that a name of exactly kInlineNameMax
    // units can still meet its "}". The NUL is tested before going further, which keeps an
    // unclosed token inside the text.
    for (int i = 0; i <= kInlineNameMax; ++i) {
        const uint32_t u = Unit(l, p + i * step);
        if (u == 0) return -1;
        if (u == '}') {
            // The name carries no terminating NUL; its length travels with it.
            const int32_t index = FindGlyphName(l->glyphFont, name, static_cast<size_t>(i));
            if (index >= 0) cursor = p + (i + 1) * step;
            return index;
        }
        if (i == kInlineNameMax) return -1;
        name[i] = static_cast<char>(u & 0xFF);
    }
    return -1;
}

// Measures one line and leaves the cursor on what ended it: the NUL, a line feed in multi-line
// text, or the space chosen for a wrap. That stop is not consumed; CountLines and Next step over
// it themselves. The result is in box units, while the sums inside leave the size out.
float TextLayout::MeasureLine(TextLayout* l, const uint8_t*& cursor) {
    if (!l || !cursor || !l->font || l->encoding < 1 || l->encoding > 5) return 0.0f;
    const bool multi = l->flags & kTextMultiLine;
    const bool wrap = multi && (l->flags & kTextWordWrap);
    // The box width is divided by the size once, so the loop can compare unscaled advances: a box
    // 200 wide at size 20 leaves room for 10.
    const float available = wrap && l->size != 0.0f ? (l->box[2] - l->box[0]) / l->size : 0.0f;
    float w = 0.0f;
    const uint8_t* space = nullptr;
    float widthAtSpace = 0.0f;
    uint32_t previous = 0xFFFF;
    const uint8_t* p = cursor;
    for (;;) {
        const uint32_t u = Unit(l, p);
        if (u == 0 || (multi && u == 10)) break;
        if (u == 13) {
            p += UnitBytes(l);
            continue;
        }
        if (u == ' ') {
            // The width is noted before the space is added, so a line broken here does not count
            // its trailing space when it is centred or right-aligned.
            space = p;
            widthAtSpace = w;
        }
        int32_t inlineGlyph = -1;
        if (u == '$') inlineGlyph = FindInlineGlyph(l, p);
        if (inlineGlyph >= 0) {
            w += l->glyphFont->Advance(inlineGlyph);
            // An inline glyph comes from the other font, so no kerning pair may reach across it.
            previous = 0xFFFF;
        } else {
            const int32_t g = LookupGlyph(l, Decode(l, p));
            w += Kerning(l, previous, g);
            w += l->font->Advance(g);
        }
        // The line goes back to its last space once a glyph crosses the limit. A first word wider
        // than the box has no space to go back to; it runs on and the line ends at the space
        // behind it.
        if (wrap && w > available && space) {
            p = space;
            w = widthAtSpace;
            break;
        }
    }
    cursor = p;
    return w * l->size;
}

// Counts lines by measuring them one after another and raises the layout's width to the widest.
// "a", line feed, line feed, "b" gives three lines, while a line feed at the very end adds none.
// The layout needs its font and encoding set first, because MeasureLine moves the cursor only
// then.
int32_t TextLayout::CountLines(TextLayout* l, const uint8_t* text) {
    if (!l || !text) return 0;
    const bool wrap = (l->flags & kTextMultiLine) && (l->flags & kTextWordWrap);
    int32_t n = 0;
    const uint8_t* p = text;
    while (Unit(l, p) != 0) {
        const float w = MeasureLine(l, p);
        l->width = std::max(l->width, w);
        ++n;
        const uint32_t stop = Unit(l, p);
        // Stepping over the stop is what moves the loop on, since measuring from a line feed would
        // return at once.
        if (stop == 10 || (wrap && stop == ' ')) p += UnitBytes(l);
    }
    return n;
}

TextLayout* TextLayout::Begin(TextLayout* l, const Rsc_Font* font, const Rsc_Font* glyphFont, float size,
                              uint32_t colour, uint32_t flags, int32_t encoding, const float box[4], const void* text) {
    if (!l) return l;
    // Bad arguments turn into null text instead of an error: the layout is still filled in, and
    // Next returns 0 for it.
    if (!font || font->type == Rsc_Font::kNotLoaded || encoding < 0 || encoding > 5) text = nullptr;
    // Encoding 0 is taken as encoding 1, so the other methods can rely on the range 1 to 5.
    if (encoding == 0) encoding = 1;
    l->font = font;
    l->glyphFont = glyphFont && glyphFont->type != Rsc_Font::kNotLoaded ? glyphFont : nullptr;
    l->cursor = static_cast<const uint8_t*>(text);
    for (int i = 0; i < 4; ++i) l->box[i] = box ? box[i] : 0.0f;
    l->size = size;
    l->colour = colour;
    l->flags = flags;
    l->encoding = encoding;
    l->penX = l->box[0];
    l->penY = l->box[1];
    switch (flags & kTextAlignMask) {
        case 1: l->anchorX = (l->box[0] + l->box[2]) * 0.5f; break;
        case 2: l->anchorX = l->box[2]; break;
        default: l->anchorX = l->box[0]; break;
    }
    l->lineEnd = nullptr;
    l->width = l->height = 0.0f;
    l->previousKern = 0xFFFF;
    // Without text the font may be null or not loaded, so its metrics must not be read below.
    if (!l->cursor) return l;

    const uint8_t* text8 = l->cursor;
    const uint8_t* working = text8;
    const uint32_t align = flags & kTextAlignMask;
    const bool multi = flags & kTextMultiLine;
    // Centred and right-aligned lines need their width before the first glyph can be placed.
    // Left-aligned text needs no width and looks just for the line end, measuring only when
    // wrapping decides it.
    if (align == 1 || align == 2) {
        l->width = MeasureLine(l, working);
        l->lineEnd = working;
        l->penX = AlignedPenX(l, l->width);
    } else if (!multi) {
        l->lineEnd = TextEnd(l, text8);
    } else if (flags & kTextWordWrap) {
        const uint8_t* end = text8;
        MeasureLine(l, end);
        l->lineEnd = end;
    } else {
        const uint8_t* p = text8;
        while (Unit(l, p) != 0 && Unit(l, p) != 10) p += UnitBytes(l);
        l->lineEnd = p;
    }

    const float lineSpacing = font->lineHeight() + font->lineGap();
    const float y0 = l->box[1], y1 = l->box[3];
    switch (flags & kTextVAlignMask) {
        case 0x00: break;
        case 0x10: l->penY = y0 + font->ascent() * size; break;
        default:
            if (!multi) {
                l->height = lineSpacing * size;
                l->penY = (flags & kTextVAlignMask) == 0x20 ? (y0 + y1) * 0.5f + 0.5f * size : y1 - l->height;
            } else {
                int32_t n = (align == 1 || align == 2) ? CountLines(l, working) + 1 : CountLines(l, text8);
                l->height = static_cast<float>(n) * lineSpacing * size;
                if ((flags & kTextVAlignMask) == 0x20) {
                    l->penY = (y0 + y1) * 0.5f - l->height * 0.5f;
                    if (n & 1) l->penY += (lineSpacing + 1.0f) * size * 0.5f;
                } else {
                    // Takes the block's height off the bottom edge and goes down one ascent to the
                    // first baseline. With y1 at 300, size 20, ascent 0.8, spacing 1.2 and three
                    // lines, the height is 72 and the pen starts at 300 + 16 - 72 = 244.
                    l->penY = y1 + font->ascent() * size - l->height;
                }
            }
            break;
    }
    return l;
}

// Writes up to max glyphs and returns their count; the position is kept in the layout, so the next
// call goes on where this one stopped. A result of 0 for a positive max means the text is finished
// or there was none.
int32_t TextLayout::Next(TextLayout* l, LayoutGlyph* out, int32_t max) {
    if (!l || !out || !l->cursor || !l->font || l->encoding < 1 || l->encoding > 5) return 0;
    const float lineSpacing = l->font->lineHeight() + l->font->lineGap();
    const int step = UnitBytes(l);
    const uint8_t* p = l->cursor;
    int32_t n = 0;
    while (n < max && Unit(l, p) != 0) {
        if (Unit(l, p) == 13) {
            p += step;
            continue;
        }
        // The end of the current line is known in advance. Here the stop is skipped, the next line
        // is measured to find its own end and start, and the pen goes down one line. An empty line
        // ends where it starts, so the next round comes straight back here.
        if (p == l->lineEnd) {
            p += step;  // the line feed or the breaking space
            const uint8_t* end = p;
            const float w = MeasureLine(l, end);
            l->lineEnd = end;
            l->penX = AlignedPenX(l, w);
            l->penY += lineSpacing * l->size;
            l->previousKern = 0xFFFF;
            continue;
        }
        int32_t inlineGlyph = -1;
        if (Unit(l, p) == '$') inlineGlyph = FindInlineGlyph(l, p);
        if (inlineGlyph >= 0) {
            out[n++] = {kInlineGlyphBase + inlineGlyph, l->penX, l->penY, l->size, l->colour};
            l->penX += l->glyphFont->Advance(inlineGlyph) * l->size;
            // The vertical advance is subtracted because y grows downwards, as the added line
            // spacing shows.
            l->penY -= l->glyphFont->VerticalAdvance(inlineGlyph) * l->size;
            l->previousKern = 0xFFFF;
            continue;
        }
        const int32_t g = LookupGlyph(l, Decode(l, p));
        // Kerning shifts this glyph itself, so it goes in before the glyph is stored; the advances
        // prepare the pen for the next one.
        l->penX += Kerning(l, l->previousKern, g) * l->size;
        out[n++] = {g, l->penX, l->penY, l->size, l->colour};
        l->penX += l->font->Advance(g) * l->size;
        l->penY -= l->font->VerticalAdvance(g) * l->size;
    }
    l->cursor = p;
    return n;
}

// Lays the character out alone and looks at the glyph that results. A font that is not loaded, a
// NUL and a carriage return produce no glyph and give false.
bool TextLayout::HasGlyph(const Rsc_Font* font, char c) {
    if (!font) return false;
    const char text[2] = {c, 0};
    const float box[4] = {0, 0, 0, 0};
    TextLayout l;
    Begin(&l, font, nullptr, 1.0f, 0xFFFFFFFF, 0, 1, box, text);
    LayoutGlyph g;
    if (Next(&l, &g, 1) != 1) return false;
    return g.glyph != font->defaultGlyph();
}

}  // namespace TalGui
