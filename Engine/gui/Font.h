// GUI fonts: bitmap fonts (".btf", glyph rectangles cut from texture pages) and vector fonts (".vtf",
// triangle meshes with a one-pixel soft outline) on one record with the character map (planes,
// pages, glyph offsets), per-glyph metrics, kerning pairs and a sorted table of glyph names. This file
// holds the record layout of both formats and both directions (reader and the demo writer).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/Resource.h"

namespace TalGui {

class Rsc_Image;
class RscManager_DX9;

constexpr uint32_t kFontVersion10 = 0x00010000;
constexpr uint32_t kFontVersion11 = 0x00010001;
constexpr int kFontHeaderBytes = 64;
constexpr int kFontMetricFields = 28;
constexpr int kFontPlaneSlots = 17;   // planes 0 to 16
constexpr int kPagesPerPlane = 512;   // 128 code points each
constexpr int kCodesPerPage = 128;
constexpr uint16_t kNoKernClass = 0xFFFF;
constexpr uint32_t kPageFormatA8 = 0x10008;
constexpr uint32_t kPageFormatX1R5G5B5 = 0x20555;
constexpr uint32_t kPageFormatX8R8G8B8 = 0x40888;
constexpr uint32_t kPageFormatA8R8G8B8 = 0x48888;

// File records (little-endian on disk).
struct FontPlaneTable {
    int32_t plane = 0;
    int32_t firstPage = 0;
    int16_t pageIndex[kPagesPerPlane];
};
struct FontPageRecord {
    int32_t firstGlyph = 0;
    int8_t offset[kCodesPerPage];
};
struct FontGlyphMetric {
    float advance = 0.0f;
    float verticalAdvance = 0.0f;
    uint16_t kernClass = kNoKernClass;
};
struct FontNameRecord {
    uint32_t offset = 0;
    uint32_t unused = 0;
};
struct FontKernPair {
    uint32_t key = 0;  // (left class << 16) | right class
    float adjustment = 0.0f;
};
struct BitmapGlyphRecord {  // 28 bytes on disk
    int16_t pageImage = -1;
    int16_t left = 0, top = 0, right = 0, bottom = 0;
    uint16_t u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    uint16_t kernClass = kNoKernClass;
    float advance = 0.0f;
    float verticalAdvance = 0.0f;
};
struct VectorGlyphRecord {  // 24 bytes on disk
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
    uint32_t firstVertex = 0;
    uint16_t vertexCount = 0;
    uint16_t kernClass = kNoKernClass;
    float advance = 0.0f;
    float verticalAdvance = 0.0f;
};
struct VectorVertexRecord {  // 16 bytes on disk; offsets stored as value / 1024 - 32
    float x = 0.0f, y = 0.0f;
    uint16_t ax = 0x8000, ay = 0x8000, bx = 0x8000, by = 0x8000;
};

// Everything a font file holds, for the writer.
struct FontFileData {
    bool vector = false;
    uint32_t version = kFontVersion11;
    uint32_t metrics[kFontMetricFields] = {};
    std::vector<FontPlaneTable> planes;
    std::vector<FontPageRecord> pages;
    std::vector<BitmapGlyphRecord> bitmapGlyphs;
    std::vector<VectorGlyphRecord> vectorGlyphs;
    std::vector<std::string> names;  // written sorted; a glyph's name position is its glyph index
    std::vector<FontKernPair> kerning;
    uint32_t pageFormat = kPageFormatA8;
    uint16_t pageWidth = 0, pageHeight = 0, designSize = 0, scalePercent = 100;
    std::vector<std::vector<uint8_t>> pageImages;
    std::vector<VectorVertexRecord> vertices;
    std::vector<uint16_t> indices;

    void SetMetric(int field, float v);
    void SetMetricInt(int field, int32_t v);
};
std::string BuildFontFile(const FontFileData& data);

class Rsc_Font : public Resource {
public:
    enum Kind : int32_t { kNotLoaded = 0, kBitmap = 1, kVector = 2 };
    Rsc_Font();
    const char* TypeName() const override { return "RscFont"; }

    float lineHeight() const { return MetricF(0); }
    float ascent() const { return MetricF(1); }
    float bottomGap() const { return MetricF(2); }
    float lineGap() const { return MetricF(4); }
    int32_t defaultGlyph() const { return static_cast<int32_t>(metrics[10]); }
    float MetricF(int field) const;

    bool IsGlyph(int32_t g) const { return g >= 0 && g < glyphCount; }
    // Glyph of a code through the first plane table (byte and 16-bit encodings) or through the plane
    // map (UTF-8); -1 when unmapped or the tables point outside themselves.
    int32_t GlyphForCode(uint32_t code, bool byPlane) const;
    float Advance(int32_t g) const { return IsGlyph(g) ? glyphMetrics[g].advance : 0.0f; }
    float VerticalAdvance(int32_t g) const { return IsGlyph(g) ? glyphMetrics[g].verticalAdvance : 0.0f; }
    uint16_t KernClass(int32_t g) const { return IsGlyph(g) ? glyphMetrics[g].kernClass : kNoKernClass; }
    bool FindKerning(uint32_t key, float& adjustment) const;
    // Position of the name in the sorted name table (byte-wise, case-sensitive), or -1.
    int32_t FindGlyphName(const char* name, size_t length) const;

    int32_t type = kNotLoaded;
    uint32_t metrics[kFontMetricFields] = {};
    std::vector<FontPlaneTable> planeTables;
    int32_t planeMap[kFontPlaneSlots];
    std::vector<FontPageRecord> pages;
    std::vector<FontGlyphMetric> glyphMetrics;
    std::vector<char> namePool;
    std::vector<FontNameRecord> names;
    std::vector<FontKernPair> kerning;
    int32_t planeCount = 0, pageCount = 0, glyphCount = 0, namePoolSize = 0, nameCount = 0, kerningCount = 0;

protected:
    // Header, metrics, character map; the glyph records are read by the kind through ReadGlyph.
    struct Header {
        uint32_t counts[6];  // planes, pages, glyphs, name pool, names, kerning
        uint32_t extra[2];   // bitmap: page image count, format code; vector: vertex count, index count
        uint16_t pageWidth, pageHeight, designSize, scale;
    };
    bool ReadHead(IFileReader* reader, const char magic[4], Header& h);
    bool ReadNamesAndKerning(IFileReader* reader);
    void BuildPlaneMap();
};

class Rsc_BitmapFont : public Rsc_Font {
public:
    struct Glyph {
        int32_t pageImage = -1;
        float left = 0, top = 0, right = 0, bottom = 0;  // font units, y upwards
        float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    };
    Rsc_BitmapFont(IFileReader* reader, RscManager_DX9* manager);
    ~Rsc_BitmapFont() override;

    std::vector<Rsc_Image*> pageImages;  // one reference each
    std::vector<Glyph> glyphs;
    int32_t pageImageCount = 0;
};

class Rsc_VectorFont : public Rsc_Font {
public:
    struct Glyph {
        uint32_t firstIndex = 0, indexCount = 0, firstVertex = 0;
        uint16_t vertexCount = 0;
    };
    struct Vertex {
        float x = 0, y = 0, ax = 0, ay = 0, bx = 0, by = 0;
        bool outline = false;
    };
    explicit Rsc_VectorFont(IFileReader* reader);

    std::vector<Glyph> glyphs;
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    int32_t vertexCount = 0, indexCount = 0;
};

}  // namespace TalGui
