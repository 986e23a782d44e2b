// The overlay fonts: the nine vector fonts of "stdstuff" and the bitmap glyph sheets ("EngineFont1"
// with its scan copy "EngineFont1_.tga", and the fixed 8x14 "Font1"). Every glyph comes from one small
// stroke font of our own (shared with the GUI's menu fonts, MkFontOutlines.h): strokes on a 5 x 7
// grid, drawn as quads with a soft outline for the vector fonts and rasterised for the bitmap sheets.
// Lower case reuses the capitals at x-height; accented letters add their accent strokes, so German,
// English and French texts show real shapes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "MkData.h"
#include "MkFontOutlines.h"
#include "render/Ptx.h"
#include "render/VecFontFile.h"

namespace mkfonts {
namespace {

// Four digits per stroke: x0 y0 x1 y1.
const std::map<char, const char*> kStrokes = {
    {'0', "0040 4046 4606 0600 0640"}, {'1', "2026 1120 1636"}, {'2', "0040 4043 4303 0306 0646"},
    {'3', "0040 4046 4606 1343"}, {'4', "0003 0343 4046"}, {'5', "4000 0003 0343 4346 4606"},
    {'6', "4000 0006 0646 4643 4303"}, {'7', "0040 4026"}, {'8', "0040 4046 4606 0600 0343"},
    {'9', "4303 0300 0040 4046 4606"}, {'A', "0620 2046 1434"}, {'B', "0006 0030 3041 4142 4233 0333 3344 4445 4536 3606"},
    {'C', "4000 0006 0646"}, {'D', "0006 0030 3042 4244 4436 3606"}, {'E', "4000 0006 0646 0333"},
    {'F', "4000 0006 0333"}, {'G', "4000 0006 0646 4643 4323"}, {'H', "0006 4046 0343"}, {'I', "1030 2026 1636"},
    {'J', "4045 4536 3616 1605"}, {'K', "0006 0340 0346"}, {'L', "0006 0646"}, {'M', "0600 0023 2340 4046"},
    {'N', "0600 0046 4640"}, {'O', "0040 4046 4606 0600"}, {'P', "0600 0040 4043 4303"},
    {'Q', "0040 4046 4606 0600 2446"}, {'R', "0600 0040 4043 4303 2346"}, {'S', "4000 0003 0343 4346 4606"},
    {'T', "0040 2026"}, {'U', "0006 0646 4640"}, {'V', "0026 2640"}, {'W', "0016 1623 2336 3640"},
    {'X', "0046 4006"}, {'Y', "0023 4023 2326"}, {'Z', "0040 4006 0646"}, {'.', "2526"}, {',', "2526"},
    {':', "2122 2526"}, {';', "2122 2536"}, {'!', "2024 2526"}, {'?', "0040 4043 4323 2324 2526"},
    {'-', "1333"}, {'+', "1333 2224"}, {'/', "4006"}, {'\\', "0046"}, {'(', "3010 1016 1636"},
    {')', "1030 3036 3616"}, {'[', "3010 1016 1636"}, {']', "1030 3036 3616"}, {'{', "3010 1016 1636 0313"},
    {'}', "1030 3036 3616 3343"}, {'\'', "2021"}, {'"', "1011 1121 2131 3130"}, {'`', "1021"},
    {'=', "1232 1434"}, {'*', "1135 3115 2325"}, {'#', "1016 3036 0242 0444"}, {'<', "4023 2346"},
    {'>', "0043 4306"}, {'_', "0646"}, {'|', "2026"}, {'^', "1320 2033"}, {'~', "0212 1232 3242"},
    {'%', "4006 0011 3546"}, {'&', "4606 0603 0340 4030"}, {'@', "4000 0006 0646 4623 2343"},
    {'$', "4000 0003 0343 4346 4606 2026"},
};
// Outline of the full 5 x 7 grid. It stands in wherever a character has no strokes of its own and
// is also glyph 0 of the vector fonts.
const char* const kBox = "0040 4046 4606 0600";

// Reads groups of four digits into strokes. The scale and offset touch y only, so a shape can be
// squashed without getting narrower. A coordinate is one digit, so negative positions can't be
// written in a string and are made by shifting afterwards.
std::vector<Stroke> Parse(const char* s, float yScale = 1.0f, float yOffset = 0.0f) {
    std::vector<Stroke> out;
    // The four tests run left to right and stop at the terminator, so an incomplete last group is
    // dropped without reading past the end.
    for (const char* p = s; p[0] && p[1] && p[2] && p[3];) {
        out.push_back({float(p[0] - '0'), float(p[1] - '0') * yScale + yOffset, float(p[2] - '0'),
                       float(p[3] - '0') * yScale + yOffset});
        p += 4;
        while (*p == ' ') ++p;
    }
    return out;
}

}  // namespace

std::vector<Stroke> DefaultGlyphStrokes() { return Parse(kBox); }

// Tries blanks first, then ASCII, the accented table, and single code points, with the box as the
// last resort. An empty result therefore means a blank, not an unknown character.
std::vector<Stroke> GlyphStrokes(uint32_t code) {
    if (code == ' ' || code == 0xA0) return {};
    auto base = [](char c) -> std::vector<Stroke> {
        auto it = kStrokes.find(c);
        return Parse(it != kStrokes.end() ? it->second : kBox);
    };
    auto lower = [](char c) -> std::vector<Stroke> {
        auto it = kStrokes.find(c);
        return Parse(it != kStrokes.end() ? it->second : kBox, 4.0f / 6.0f, 2.0f);  // x-height
    };
    // Lifts the accent two units for use over a capital. The diaeresis, drawn at y 0..1, lands at
    // -2..-1, clear of the cap line at 0.
    auto with = [](std::vector<Stroke> s, const char* accent) {
        for (const Stroke& a : Parse(accent)) s.push_back({a.x0, a.y0 - 2.0f, a.x1, a.y1 - 2.0f});
        return s;
    };
    // Accents above the capitals (y below 0) or above the x-height (the `with` shift lands them there).
    const char* kUml = "1011 3031";
    const char* kAcute = "1231";
    const char* kGrave = "1132";
    const char* kCirc = "1221 2132";
    if (code < 128) {
        // 'a' to 'z' lie 32 above their capitals, and kStrokes holds the capitals: 'g' (103) looks
        // up 'G' (71).
        if (code >= 'a' && code <= 'z') return lower(static_cast<char>(code - 32));
        if (code > 32) return base(static_cast<char>(code));
        // Control codes below 32 get the box; 127 reaches the same box through the failed lookup
        // in base.
        return Parse(kBox);
    }
    struct Accented {
        uint32_t code;
        // A capital even in the rows marked small, because it is the key into kStrokes.
        char letter;
        bool small;
        const char* accent;
    };
    static const Accented kAccented[] = {
        {0xC4, 'A', false, kUml},  {0xD6, 'O', false, kUml},  {0xDC, 'U', false, kUml},   {0xE4, 'A', true, kUml},
        {0xF6, 'O', true, kUml},   {0xFC, 'U', true, kUml},   {0xEB, 'E', true, kUml},    {0xCB, 'E', false, kUml},
        {0xEF, 'I', true, kUml},   {0xCF, 'I', false, kUml},  {0xFF, 'Y', true, kUml},    {0xE9, 'E', true, kAcute},
        {0xC9, 'E', false, kAcute}, {0xE8, 'E', true, kGrave}, {0xC8, 'E', false, kGrave}, {0xE0, 'A', true, kGrave},
        {0xC0, 'A', false, kGrave}, {0xF9, 'U', true, kGrave}, {0xD9, 'U', false, kGrave}, {0xE2, 'A', true, kCirc},
        {0xC2, 'A', false, kCirc}, {0xEA, 'E', true, kCirc},  {0xCA, 'E', false, kCirc},  {0xEE, 'I', true, kCirc},
        {0xCE, 'I', false, kCirc}, {0xF4, 'O', true, kCirc},  {0xD4, 'O', false, kCirc},  {0xFB, 'U', true, kCirc},
        {0xDB, 'U', false, kCirc},
    };
    for (const Accented& a : kAccented)
        if (a.code == code) {
            if (a.small) {
                std::vector<Stroke> s = lower(a.letter);
                // No shift here: the accents are drawn within y 0..2, and a small letter starts at
                // y 2, so they already sit above it.
                for (const Stroke& t : Parse(a.accent)) s.push_back({t.x0, t.y0, t.x1, t.y1});
                return s;
            }
            return with(base(a.letter), a.accent);
        }
    if (code == 0xE7 || code == 0xC7) {  // c cedilla
        std::vector<Stroke> s = code == 0xE7 ? lower('C') : base('C');
        // Added after any scaling, so the tail has the same length under both letters. It runs
        // from the baseline at 6 down to 7.
        s.push_back({2, 6, 2, 7});
        return s;
    }
    if (code == 0xDF) return Parse("0006 0030 3041 4132 3243 4346 4626");  // sharp s
    // Capital and small ligature share one full-height shape.
    if (code == 0x152 || code == 0x153) return Parse("2000 0006 0626 2026 4020 2646 2333");  // OE ligature
    if (code == 0x20AC) return Parse("4000 0006 0646 0232 0434");  // euro
    if (code == 0x178) return with(base('Y'), kUml);
    switch (code) {
        case 0xAB: return Parse("2204 0426 4224 2446");  // guillemets
        case 0xBB: return Parse("0224 2406 2244 4426");
        case 0x2013: return Parse("0343");  // dashes
        case 0x2014: return Parse("0343");
        case 0x2018: return Parse("2120");  // quotes
        case 0x2019: return Parse("2021");
        // Low quotes use y 6..7, hanging below the baseline.
        case 0x201A: return Parse("2627");
        case 0x201C: return Parse("1110 3130");
        case 0x201D: return Parse("1011 3031");
        case 0x201E: return Parse("1617 3637");
        case 0x2026: return Parse("0506 2526 4546");  // ellipsis
        default: return Parse(kBox);
    }
}

// Appends 8 vertices and 30 indices per stroke: 6 for the body and 24 for the ring. Indices count
// from this call's first vertex, so the caller passes empty vectors or adds its own base. Strokes
// are not merged; where they cross, their quads overlap.
void BuildGlyphMesh(const std::vector<Stroke>& strokes, const MeshStyle& st,
                    std::vector<VecFontFile::FileVertex>& vertices, std::vector<uint16_t>& indices) {
    uint16_t n = 0;
    for (const Stroke& s : strokes) {
        // Grid x 0..4 covers 0.08 to 0.52 em, which leaves equal margins in the 0.6 em advance.
        // The slant grows with the height above the baseline: at 0.2 the cap line moves right by
        // 0.14 em and the baseline stays put.
        auto fx = [&](float gx, float gy) {
            return st.scale * (0.08f + gx * 0.11f + (0.7f - gy * 0.7f / 6.0f) * st.slant);
        };
        // Turns grid y, which runs downwards, into em upwards: 0 gives 0.7, 6 gives 0, an accent
        // at -2 gives about 0.93 and a cedilla at 7 about -0.12.
        auto fy = [&](float gy) { return st.scale * (0.7f - gy * 0.7f / 6.0f); };
        float x0 = fx(s.x0, s.y0), y0 = fy(s.y0), x1 = fx(s.x1, s.y1), y1 = fy(s.y1);
        float dx = x1 - x0, dy = y1 - y0, len = std::sqrt(dx * dx + dy * dy);
        // A stroke without length has no direction and would divide by zero. Any unit direction
        // will do: the end extension below then makes it a square of twice the half width.
        if (len < 1e-6f) {
            dx = 0.0f;
            dy = 1.0f;
        } else {
            dx /= len;
            dy /= len;
        }
        // Extend the ends by the half width so joints close; (nx, ny) is the side normal.
        const float h = st.halfWidth, nx = -dy, ny = dx;
        x0 -= dx * h;
        y0 -= dy * h;
        x1 += dx * h;
        y1 += dy * h;
        // The corners run round the quad: start and end on the normal's side, then end and start
        // on the other. Both the body triangles and the ring rely on this order.
        const float cx[4] = {x0 + nx * h, x1 + nx * h, x1 - nx * h, x0 - nx * h};
        const float cy[4] = {y0 + ny * h, y1 + ny * h, y1 - ny * h, y0 - ny * h};
        // Outward directions of the corners in screen pixels (y down on screen).
        const float ox[4] = {nx - dx, nx + dx, -nx + dx, -nx - dx};
        const float oy[4] = {ny - dy, ny + dy, -ny + dy, -ny - dy};
        // Vertices 0..3 are the body, with zero in all the packed fields.
        for (int k = 0; k < 4; ++k)
            vertices.push_back({cx[k], cy[k], VecFontFile::kFixedZero, VecFontFile::kFixedZero,
                                  VecFontFile::kFixedZero, VecFontFile::kFixedZero});
        // Vertices 4..7 repeat the body's positions and differ in the last two fields, the outward
        // offset. Each direction is the sum of two perpendicular unit vectors, so its length is
        // the square root of 2, and 0.7071 brings it to 1.
        for (int k = 0; k < 4; ++k)
            vertices.push_back({cx[k], cy[k], VecFontFile::kFixedZero, VecFontFile::kFixedZero,
                                  VecFontFile::PackFixed(ox[k] * 0.7071f), VecFontFile::PackFixed(oy[k] * 0.7071f)});
        const uint16_t b = n;
        for (uint16_t i : {0, 1, 2, 0, 2, 3}) indices.push_back(static_cast<uint16_t>(b + i));
        // Each side of the ring joins outer corners 4+k and 4+k1 to inner corners k and k1 with
        // two triangles. The mask takes corner 3 back to 0 and closes the ring.
        for (uint16_t k = 0; k < 4; ++k) {
            const uint16_t k1 = static_cast<uint16_t>((k + 1) & 3);
            for (uint16_t i : {uint16_t(4 + k), uint16_t(4 + k1), k1, uint16_t(4 + k), k1, k})
                indices.push_back(static_cast<uint16_t>(b + i));
        }
        // Indices and AddGlyph's vertex count are 16 bits wide, so one glyph can hold at most 8191
        // strokes.
        n = static_cast<uint16_t>(n + 8);
    }
}

namespace {

// Code points the vector fonts map: printable ASCII, the upper half of Windows-1252 as Unicode, and
// the Windows-1252 extras used by French.
std::vector<uint32_t> FontCodes() {
    // Codes of the same 128-code page must stay next to each other: MakeFont stores a glyph as its
    // distance from the page's first glyph, and that distance has to fit in a signed byte.
    std::vector<uint32_t> codes;
    for (uint32_t c = 32; c < 127; ++c) codes.push_back(c);
    for (uint32_t c = 0xA0; c <= 0xFF; ++c) codes.push_back(c);
    for (uint32_t c : {0x152u, 0x153u, 0x20ACu}) codes.push_back(c);
    return codes;
}

// One glyph of an overlay font.
void AddGlyph(VecFontFile::Font& f, const std::vector<Stroke>& strokes, const MeshStyle& st, float advance) {
    VecFontFile::GlyphRecord g{};
    // Both starts are taken before the mesh is appended, while the array sizes still point at the
    // place where this glyph will begin.
    g.firstIndex = static_cast<uint32_t>(f.indices.size());
    g.firstVertex = static_cast<uint32_t>(f.vertices.size());
    g.kerningClass = 0xFFFF;
    g.advance = advance;
    std::vector<VecFontFile::FileVertex> vertices;
    std::vector<uint16_t> indices;
    // The mesh is built in empty local vectors so that its indices stay relative to firstVertex
    // and the vector sizes are this glyph's own counts. A blank glyph gets zero counts but keeps
    // its advance.
    BuildGlyphMesh(strokes, st, vertices, indices);
    f.vertices.insert(f.vertices.end(), vertices.begin(), vertices.end());
    f.indices.insert(f.indices.end(), indices.begin(), indices.end());
    g.vertexCount = static_cast<uint16_t>(vertices.size());
    g.indexCount = static_cast<uint32_t>(indices.size());
    f.glyphs.push_back(g);
}

// Builds the lookup from code to plane, page and glyph along with the glyphs themselves. With
// arrows set, the digits 0 to 3 are drawn as up, down, left and right arrows; the other characters
// keep their shapes.
VecFontFile::Font MakeFont(const MeshStyle& st, bool arrows) {
    VecFontFile::Font f;
    f.metrics.lineHeight = 1.2f;
    f.metrics.ascent = 0.95f;
    f.metrics.bottomGap = 0.25f;
    f.metrics.lineGap = 0.1f;
    f.metrics.defaultGlyph = 0;
    // Has to be added first, since defaultGlyph is 0. The first page's glyphs therefore start at
    // index 1.
    AddGlyph(f, Parse(kBox), st, 0.6f);  // glyph 0: the default box
    VecFontFile::PlaneTable plane{};
    plane.plane = 0;
    plane.firstPage = 0;
    // Pages without a mapped code keep -1, as do the unmapped slots inside a page record.
    std::fill(std::begin(plane.pages), std::end(plane.pages), int16_t(-1));
    std::map<int32_t, int32_t> pageOf;  // Unicode page -> page record
    for (uint32_t code : FontCodes()) {
        const int32_t up = static_cast<int32_t>(code / 128);
        // A page record is made when its first code turns up, and firstGlyph is the index that
        // code's glyph is about to get.
        if (!pageOf.count(up)) {
            pageOf[up] = static_cast<int32_t>(f.pages.size());
            VecFontFile::PageRecord r{};
            r.firstGlyph = static_cast<int32_t>(f.glyphs.size());
            std::fill(std::begin(r.offsets), std::end(r.offsets), int8_t(-1));
            f.pages.push_back(r);
            plane.pages[up] = static_cast<int16_t>(pageOf[up]);
        }
        // Taken after the push_back above, which may move the records. AddGlyph leaves f.pages
        // alone, so the reference holds for the rest of the pass.
        VecFontFile::PageRecord& r = f.pages[static_cast<size_t>(pageOf[up])];
        // For example, 0xE4 is page 1, slot 100. That page starts with 0xA0 at glyph 96, so the
        // slot holds 68 and the glyph is number 164.
        const int32_t offset = static_cast<int32_t>(f.glyphs.size()) - r.firstGlyph;
        // Skips before the slot is written and the glyph added, so the code stays unmapped. With
        // the present codes the largest offset is 95.
        if (offset > 127) continue;
        r.offsets[code % 128] = static_cast<int8_t>(offset);
        std::vector<Stroke> strokes = GlyphStrokes(code);
        if (arrows && code >= '0' && code <= '3') {
            static const char* const kArrows[4] = {"2026 0220 2042", "2026 0426 2644", "0343 2103 0325",
                                                   "0343 2143 2345"};
            strokes = Parse(kArrows[code - '0']);
        }
        AddGlyph(f, strokes, st, 0.6f);
    }
    // The plane is copied in after the loop because its page entries are filled along the way.
    f.planes.push_back(plane);
    return f;
}

// ---- bitmap sheets ---------------------------------------------------------------------------

// Draws a glyph into a cell of w x h pixels at (x, y), grid (0, 0) at (0, top) of the cell.
void RasterGlyph(std::vector<uint32_t>& px, uint32_t pitch, int32_t x, int32_t y, int32_t w, int32_t h,
                 const std::vector<Stroke>& strokes, float top) {
    // Grid x 4 falls on the last column and the baseline on the last row. A 6 x 15 cell with top 3
    // gives 1.25 pixels per unit across and 11/6 down; the rows above top are room for accents.
    const RasterCell cell{x, y, w, h, 0.0f, top, static_cast<float>(w - 1) / 4.0f,
                          (static_cast<float>(h) - 1.0f - top) / 6.0f, 0.75f, false};
    RasterStrokes(px, pitch, cell, strokes);
}

constexpr uint32_t kSheetEdge = 256;
constexpr int32_t kCellWidth = 6;

// The proportional sheet: glyphs of bytes 33..255 in bands of 16 rows from row 1, each separated by
// empty columns. Columns of a glyph without ink get a faint joining pixel so the scan sees one glyph.
std::vector<uint32_t> EngineFontSheet() {
    std::vector<uint32_t> px(kSheetEdge * kSheetEdge, 0);
    int32_t x = 1, band = 1;
    for (uint32_t byte = 33; byte <= 255; ++byte) {
        // Glyphs start at x 1, 9, 17 and so on up to 241, so a band holds 31. The 223 bytes need
        // eight bands, the last one at rows 113 to 127.
        if (x + kCellWidth + 1 >= static_cast<int32_t>(kSheetEdge)) {
            x = 1;
            band += 16;
        }
        static const uint32_t kUpper[32] = {0x20AC, 0xFFFF, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFF, 0x017D, 0xFFFF,
                                            0xFFFF, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFF, 0x017E, 0x0178};
        // Bytes 0x80 to 0x9F go through the table to Unicode, and the others equal their code
        // point. The 0xFFFF entries have no shape and come out as boxes.
        const uint32_t code = byte >= 0x80 && byte < 0xA0 ? kUpper[byte - 0x80] : byte;
        std::vector<Stroke> s = GlyphStrokes(code);
        // Byte 0xA0 is a blank and would leave a cell with no strokes, so it is drawn as a box.
        if (s.empty()) s = Parse(kBox);
        RasterGlyph(px, kSheetEdge, x, band, kCellWidth, 15, s, 3.0f);
        for (int32_t i = 0; i < kCellWidth; ++i) {
            bool ink = false;
            // Ink means an alpha of at least 0x10. The joining pixel below has exactly that alpha,
            // the faintest that passes this same test.
            for (int32_t j = 0; j < 15; ++j) ink = ink || (px[static_cast<size_t>(band + j) * kSheetEdge + x + i] >> 28);
            if (!ink) px[static_cast<size_t>(band + 14) * kSheetEdge + x + i] = 0x10FFFFFFu;
        }
        // Six columns of glyph and two left empty as the separator.
        x += kCellWidth + 2;
    }
    return px;
}

// The fixed 8 x 14 debug font: characters 32..95 in one row of 64 cells (512 x 32 pixels).
std::vector<uint32_t> FixedFontStrip() {
    std::vector<uint32_t> px(512u * 32u, 0);
    // Character 32 is skipped and its cell stays clear. The glyph starts one pixel into its
    // 8-pixel cell, so '_' (95), the last one, covers columns 505 to 510.
    for (uint32_t c = 33; c < 96; ++c) RasterGlyph(px, 512, static_cast<int32_t>((c - 32) * 8 + 1), 1, 6, 12, GlyphStrokes(c), 1.0f);
    return px;
}

// Packs the picture as an uncompressed 32-bit TGA with 8 alpha bits. Pixels are copied as they lie
// in memory, which gives the format's blue, green, red, alpha order on a little-endian machine.
std::string Tga(const std::vector<uint32_t>& topFirst, uint32_t w, uint32_t h) {
    std::string s(18, '\0');
    s[2] = 2;
    s[12] = static_cast<char>(w & 0xFF);
    s[13] = static_cast<char>(w >> 8);
    s[14] = static_cast<char>(h & 0xFF);
    s[15] = static_cast<char>(h >> 8);
    s[16] = 32;
    s[17] = 8;
    // The header's origin bits are clear, meaning bottom row first, so the rows are written in
    // reverse. The test comes before the decrement, so the unsigned counter ends cleanly after row
    // 0.
    for (uint32_t row = h; row-- > 0;)
        s.append(reinterpret_cast<const char*>(&topFirst[static_cast<size_t>(row) * w]), w * 4);
    return s;
}

// Makes the folder before writing into it and stops at the first failure; files written up to then
// remain.
bool WriteFontContent(const std::string& dir) {
    if (!mkdata::MakeDir(dir, "stdstuff")) return false;
    const MeshStyle regular{0.035f, 0.0f, 1.0f}, bold{0.06f, 0.0f, 1.0f}, italic{0.035f, 0.2f, 1.0f},
        boldItalic{0.06f, 0.2f, 1.0f};
    const struct {
        const char* name;
        MeshStyle style;
        bool arrows;
    } fonts[] = {
        {"stdstuff\\HUDFont.vtf", regular, false},    {"stdstuff\\HUDFont_B.vtf", bold, false},
        {"stdstuff\\HUDFont_I.vtf", italic, false},    {"stdstuff\\HUDFont_BI.vtf", boldItalic, false},
        {"stdstuff\\VecFont.vtf", regular, false},     {"stdstuff\\VecFont_B.vtf", bold, false},
        {"stdstuff\\VecFont_I.vtf", italic, false},    {"stdstuff\\VecFont_BI.vtf", boldItalic, false},
        {"stdstuff\\Arrows.vtf", bold, true},
    };
    for (const auto& f : fonts) {
        const std::string bytes = VecFontFile::Write(MakeFont(f.style, f.arrows));
        if (!mkdata::WriteBytes(dir, f.name, bytes.data(), bytes.size())) return false;
    }
    // One sheet feeds both the TGA and the PTX, so glyph positions are the same in the two files.
    const std::vector<uint32_t> sheet = EngineFontSheet();
    const std::string tga = Tga(sheet, kSheetEdge, kSheetEdge);
    const std::string ptx = BuildPtxFromArgb(kSheetEdge, kSheetEdge, sheet, 0);
    const std::vector<uint32_t> strip = FixedFontStrip();
    const std::string fixed = BuildPtxFromArgb(512, 32, strip, 0);
    return mkdata::WriteBytes(dir, "stdstuff\\EngineFont1_.tga", tga.data(), tga.size()) &&
           mkdata::WriteBytes(dir, "stdstuff\\EngineFont1.PTX", ptx.data(), ptx.size()) &&
           mkdata::WriteBytes(dir, "stdstuff\\Font1.PTX", fixed.data(), fixed.size());
}

}  // namespace

namespace {
// Distance in pixels from a point to a stroke. The ends are scaled first because the units across
// and down can differ; measuring in grid units would make the line width depend on its direction.
float SegmentDistance(float px, float py, const Stroke& s, float sx, float sy) {
    const float ax = s.x0 * sx, ay = s.y0 * sy, bx = s.x1 * sx, by = s.y1 * sy;
    const float dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
    // Position of the nearest point along the stroke, 0 at its start and 1 at its end. Clamping it
    // gives round ends, and a stroke without length is treated as a dot.
    float t = l2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / l2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const float qx = ax + t * dx - px, qy = ay + t * dy - py;
    return std::sqrt(qx * qx + qy * qy);
}
}  // namespace

// Measures every pixel of the cell against every stroke and keeps the nearest. Ink beyond the cell
// is cut off, but the cell is not checked against the picture, so it must lie wholly inside px.
void RasterStrokes(std::vector<uint32_t>& px, uint32_t pitch, const RasterCell& c, const std::vector<Stroke>& strokes) {
    for (int32_t j = 0; j < c.h; ++j)
        for (int32_t i = 0; i < c.w; ++i) {
            // Larger than any real distance, so an empty stroke list leaves no ink.
            float d = 1e9f;
            for (const Stroke& s : strokes)
                d = std::min(d, SegmentDistance(static_cast<float>(i) - c.originX, static_cast<float>(j) - c.originY, s,
                                                c.unitX, c.unitY));
            uint32_t& p = px[static_cast<size_t>(c.y + j) * pitch + static_cast<size_t>(c.x + i)];
            if (!c.soft) {
                // Pixels outside the stroke are left as they were, not cleared.
                if (d < c.halfWidth) p = 0xFFFFFFFFu;
                continue;
            }
            // Coverage falls from 1 to 0 across one pixel centred on the stroke's edge. With a
            // half width of 0.75 it is full up to 0.25, half at 0.75 and gone at 1.25.
            const float cover = std::clamp(c.halfWidth + 0.5f - d, 0.0f, 1.0f);
            // Keeps the stronger alpha, so a cell drawn over earlier ink doesn't fade it. The
            // colour becomes white across the whole cell, even where alpha is 0.
            const uint32_t a = std::max(p >> 24, static_cast<uint32_t>(cover * 255.0f + 0.5f));
            p = (a << 24) | 0xFFFFFFu;
        }
}

}  // namespace mkfonts

// Defines a static Registrar under the name "fonts", so the writer is registered during static
// initialisation, with no call from elsewhere.
MKDATA_WRITER(fonts, mkfonts::WriteFontContent);
