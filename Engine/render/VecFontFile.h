// The vector-font file (".vtf"): record layout, reading and writing. Little-endian throughout.
// Header (64 bytes), metrics (112), plane tables (1,032 each) and page records (132 each) — both
// present or both absent — glyph records (24), name pool and name records (8), kerning pairs (8),
// vertices (16: x, y in font units, four 16-bit fixed offsets), 16-bit indices relative to the first
// vertex of their glyph. Version 1.0 headers lack the two name fields.
//
// The overlay fonts and the GUI's vector-font resource both read this format; Read/Write here
// give the whole file as tables, with every count, index and range checked against what was read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace VecFontFile {

constexpr uint32_t kVersion10 = 0x00010000u;
constexpr uint32_t kVersion11 = 0x00010001u;
constexpr uint32_t kHeaderBytes = 64;
constexpr int32_t kPlaneLimit = 17;           // planes 0..16
constexpr int32_t kPagesPerPlane = 512;       // 128 code points each
constexpr int32_t kCodesPerPage = 128;
constexpr uint16_t kFixedZero = 0x8000;       // a fixed offset of 0
constexpr uint32_t kBodyOffsets = 0x80008000u;  // bx, by both 0: a body vertex

struct Header {
    uint32_t version;
    uint32_t planeCount, pageCount, glyphCount;
    uint32_t namePoolSize, nameCount, kerningCount;
    uint32_t vertexCount, indexCount;
};

#pragma pack(push, 1)
struct Metrics {
    float lineHeight;
    float ascent;
    float bottomGap;
    float field3;
    float lineGap;
    uint32_t fields5to9[5];
    int32_t defaultGlyph;
    uint32_t fields11to27[17];
};
struct PlaneTable {
    int32_t plane;
    int32_t firstPage;
    int16_t pages[kPagesPerPlane];
};
struct PageRecord {
    int32_t firstGlyph;
    int8_t offsets[kCodesPerPage];
};
struct GlyphRecord {
    uint32_t firstIndex;
    uint32_t indexCount;
    uint32_t firstVertex;
    uint16_t vertexCount;
    uint16_t kerningClass;
    float advance;
    float verticalAdvance;
};
struct KerningPair {
    uint32_t key;
    float adjustment;
};
struct FileVertex {
    float x, y;
    uint16_t ax, ay, bx, by;
};
#pragma pack(pop)
static_assert(sizeof(Metrics) == 112 && sizeof(PlaneTable) == 1032 && sizeof(PageRecord) == 132 &&
              sizeof(GlyphRecord) == 24 && sizeof(KerningPair) == 8 && sizeof(FileVertex) == 16);

// A vertex with its fixed offsets turned into pixels.
struct Vertex {
    float x, y;
    float ax, ay, bx, by;
    uint8_t outline;
};
Vertex UnpackFixedRect(const FileVertex& v);
// Pixels to the stored fixed value (clamped to the range -32 .. just under 32).
uint16_t PackFixed(float pixels);

// Magic and version checked, a 1.0 header turned into the 1.1 field order. False: not a font.
bool ParseHeader(const uint8_t bytes[kHeaderBytes], Header& out);
void BuildHeader(const Header& h, uint8_t out[kHeaderBytes]);  // always 1.1

struct Font {
    Metrics metrics{};
    std::vector<PlaneTable> planes;
    std::vector<PageRecord> pages;
    std::vector<GlyphRecord> glyphs;
    std::string namePool;
    std::vector<uint32_t> nameOffsets;
    std::vector<KerningPair> kerning;
    std::vector<FileVertex> vertices;
    std::vector<uint16_t> indices;
};

// The checks every reader applies after reading the tables: plane numbers 0..16, page numbers in
// range, glyph index and vertex ranges inside the arrays, every index below its glyph's vertex count.
bool CheckTables(const std::vector<PlaneTable>& planes, size_t pageCount, const std::vector<GlyphRecord>& glyphs,
                 size_t vertexCount, const uint16_t* indices, size_t indexCount);

bool Read(const uint8_t* data, size_t size, Font& out);
std::string Write(const Font& font);

}  // namespace VecFontFile
