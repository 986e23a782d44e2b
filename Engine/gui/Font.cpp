/*
 * Writes font files in the binary layout that the two font constructors read back, and looks up
 * glyphs, names and kerning in the loaded tables. Both kinds share one order: header, metrics,
 * plane and page tables, glyph records, names and kerning, followed by page images for a bitmap
 * font or vertices and indices for a vector font. A constructor sets type only as its last step,
 * so an early return leaves type at its initial value with the tables partly filled. The lookups
 * are binary searches, so names and kerning must be stored sorted.
 */
#include "gui/Font.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gui/ImageSound.h"
#include "gui/ResourceManager.h"

namespace TalGui {

namespace {

// These helpers build values byte by byte, so the file stays little-endian on any host and the
// pointer needs no alignment.
inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline float LeF(const uint8_t* p) {
    const uint32_t u = Le32(p);
    float f;
    // Copies the bit pattern, as a cast would convert the integer's value instead.
    std::memcpy(&f, &u, 4);
    return f;
}
void Put16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutF(std::string& s, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    Put32(s, u);
}

// Reads count records of recordBytes each in chunks, handing each to parse. The tables grow as the
// records arrive, so a header that claims more than the file holds fails at the short read instead of
// asking for the whole claimed size up front.
template <typename Parse>
bool ReadRecords(IFileReader* reader, uint32_t count, uint32_t recordBytes, uint32_t chunkRecords, Parse parse) {
    // The buffer holds one chunk and is reused: 2500 records in chunks of 1024 are read as 1024,
    // 1024 and 452. A count of 0 reads nothing and succeeds. After a failure, the records of
    // earlier chunks have already been parsed.
    std::vector<uint8_t> buf(static_cast<size_t>(recordBytes) * chunkRecords);
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(chunkRecords, count - done);
        const uint32_t bytes = n * recordBytes;
        if (reader->Read(buf.data(), bytes) != bytes) return false;
        for (uint32_t i = 0; i < n; ++i) parse(buf.data() + static_cast<size_t>(i) * recordBytes);
        done += n;
    }
    return true;
}

// Maps 16 bits to -32 up to just under 32 in steps of 1/1024: 0 gives -32, 0x8000 gives 0 and
// 0x8400 gives 1.
float Offset1024(uint16_t v) { return static_cast<float>(v) / 1024.0f - 32.0f; }

}  // namespace

// ---- writer -----------------------------------------------------------------------------------------

void FontFileData::SetMetric(int field, float v) { std::memcpy(&metrics[field], &v, 4); }
// Float and integer metrics share one array of 32-bit words; the field number alone tells a reader
// which kind it holds.
void FontFileData::SetMetricInt(int field, int32_t v) { metrics[field] = static_cast<uint32_t>(v); }

// Serialises the tables in the order the constructors consume them. Nothing in the file marks
// where a section starts, so a change of order or record size here needs the same change in the
// reader.
std::string BuildFontFile(const FontFileData& d) {
    const bool v11 = d.version == kFontVersion11;
    // FindGlyphName searches by halves, so the names are sorted here. std::string orders by
    // unsigned bytes and then by length, the same order its memcmp comparison uses.
    std::vector<std::string> sorted = d.names;
    std::sort(sorted.begin(), sorted.end());
    std::string pool;
    std::vector<uint32_t> offsets;
    for (const std::string& n : sorted) {
        // The offset is taken before the name is appended: names \"A\" and \"B\" get offsets 0 and
        // 2, each name taking one more byte for its terminator.
        offsets.push_back(static_cast<uint32_t>(pool.size()));
        pool += n;
        pool.push_back('\0');
    }
    std::vector<FontKernPair> kern = d.kerning;
    // FindKerning relies on ascending keys.
    std::sort(kern.begin(), kern.end(), [](const FontKernPair& a, const FontKernPair& b) { return a.key < b.key; });
    const uint32_t glyphs = static_cast<uint32_t>(d.vector ? d.vectorGlyphs.size() : d.bitmapGlyphs.size());

    std::string s;
    s += d.vector ? "TNFV" : "TNFB";
    Put32(s, d.version);
    Put32(s, static_cast<uint32_t>(d.planes.size()));
    Put32(s, static_cast<uint32_t>(d.pages.size()));
    Put32(s, glyphs);
    // Only the 1.1 header has these two fields. Without them the later fields sit eight bytes
    // earlier, which ReadHead allows for.
    if (v11) {
        Put32(s, static_cast<uint32_t>(pool.size()));
        Put32(s, static_cast<uint32_t>(sorted.size()));
    }
    Put32(s, static_cast<uint32_t>(kern.size()));
    if (d.vector) {
        Put32(s, static_cast<uint32_t>(d.vertices.size()));
        Put32(s, static_cast<uint32_t>(d.indices.size()));
    } else {
        Put32(s, static_cast<uint32_t>(d.pageImages.size()));
        Put32(s, d.pageFormat);
        Put16(s, d.pageWidth);
        Put16(s, d.pageHeight);
        Put16(s, d.designSize);
        Put16(s, d.scalePercent);
    }
    // Zeros fill the header to its fixed size, so the metrics start at the same place for both
    // versions and both font kinds.
    s.resize(kFontHeaderBytes, '\0');
    for (uint32_t m : d.metrics) Put32(s, m);
    // The tables go out only as a pair, since ReadHead refuses a header in which just one of the
    // two counts is zero.
    if (!d.planes.empty() && !d.pages.empty()) {
        for (const FontPlaneTable& p : d.planes) {
            Put32(s, static_cast<uint32_t>(p.plane));
            Put32(s, static_cast<uint32_t>(p.firstPage));
            for (int16_t i : p.pageIndex) Put16(s, static_cast<uint16_t>(i));
        }
        for (const FontPageRecord& p : d.pages) {
            Put32(s, static_cast<uint32_t>(p.firstGlyph));
            s.append(reinterpret_cast<const char*>(p.offset), kCodesPerPage);
        }
    }
    if (d.vector) {
        for (const VectorGlyphRecord& g : d.vectorGlyphs) {
            Put32(s, g.firstIndex);
            Put32(s, g.indexCount);
            Put32(s, g.firstVertex);
            Put16(s, g.vertexCount);
            Put16(s, g.kernClass);
            PutF(s, g.advance);
            PutF(s, g.verticalAdvance);
        }
    } else {
        for (const BitmapGlyphRecord& g : d.bitmapGlyphs) {
            Put16(s, static_cast<uint16_t>(g.pageImage));
            Put16(s, static_cast<uint16_t>(g.left));
            Put16(s, static_cast<uint16_t>(g.top));
            Put16(s, static_cast<uint16_t>(g.right));
            Put16(s, static_cast<uint16_t>(g.bottom));
            Put16(s, g.u0);
            Put16(s, g.v0);
            Put16(s, g.u1);
            Put16(s, g.v1);
            Put16(s, g.kernClass);
            PutF(s, g.advance);
            PutF(s, g.verticalAdvance);
        }
    }
    // The pool and its records are written together or not at all, under the same condition that
    // ReadNamesAndKerning tests before it reads them.
    if (v11 && !pool.empty() && !sorted.empty()) {
        s += pool;
        for (uint32_t o : offsets) {
            Put32(s, o);
            Put32(s, 0);
        }
    }
    for (const FontKernPair& k : kern) {
        Put32(s, k.key);
        PutF(s, k.adjustment);
    }
    if (d.vector) {
        for (const VectorVertexRecord& v : d.vertices) {
            PutF(s, v.x);
            PutF(s, v.y);
            Put16(s, v.ax);
            Put16(s, v.ay);
            Put16(s, v.bx);
            Put16(s, v.by);
        }
        for (uint16_t i : d.indices) Put16(s, i);
    } else {
        // Page images carry no size of their own. The reader takes page width times height times
        // bytes per pixel for each, so every image must have exactly that length.
        for (const std::vector<uint8_t>& img : d.pageImages) s.append(reinterpret_cast<const char*>(img.data()), img.size());
    }
    return s;
}

// ---- shared font record -----------------------------------------------------------------------------

Rsc_Font::Rsc_Font() { std::fill(std::begin(planeMap), std::end(planeMap), -1); }

float Rsc_Font::MetricF(int field) const {
    float f;
    std::memcpy(&f, &metrics[field], 4);
    return f;
}

// Finds a glyph in two steps: the code picks a page of 128 codes, and the page gives an offset
// from its first glyph. By plane, 0x1F641 splits into plane 1, page slot 492 and entry 65.
// Otherwise only the first plane table serves, without its firstPage, and codes from 0x10000 up
// have no glyph. The result is -1 wherever a step finds nothing.
int32_t Rsc_Font::GlyphForCode(uint32_t code, bool byPlane) const {
    if (planeTables.empty() || pages.empty()) return -1;
    const FontPlaneTable* plane;
    int32_t page;
    if (byPlane) {
        if (code >= 0x110000) return -1;
        const int32_t p = planeMap[code >> 16];
        if (p < 0) return -1;
        plane = &planeTables[p];
        page = plane->pageIndex[(code >> 7) & 511];
        // A negative slot means the plane has no such page; it has to be tested before firstPage
        // is added, which could make it look valid.
        if (page < 0) return -1;
        page += plane->firstPage;
    } else {
        if (code >= 0x10000) return -1;
        plane = &planeTables[0];
        page = plane->pageIndex[code / 128];
    }
    // The page number comes from the file, so it is checked against the table before use.
    if (page < 0 || page >= pageCount) return -1;
    const int32_t offset = pages[page].offset[code & 127];
    if (offset < 0) return -1;
    // Added in 64 bits, as firstGlyph comes straight from the file and could overflow a 32-bit
    // sum.
    const int64_t glyph = static_cast<int64_t>(pages[page].firstGlyph) + offset;
    return glyph >= 0 && glyph < glyphCount ? static_cast<int32_t>(glyph) : -1;
}

// The adjustment is left untouched when the key is not found, so a caller can set its default
// beforehand.
bool Rsc_Font::FindKerning(uint32_t key, float& adjustment) const {
    auto it = std::lower_bound(kerning.begin(), kerning.end(), key,
                               [](const FontKernPair& p, uint32_t k) { return p.key < k; });
    if (it == kerning.end() || it->key != key) return false;
    adjustment = it->adjustment;
    return true;
}

// The name is given by length and needs no terminator. The result is the position in the sorted
// name table, or -1, also for an empty table.
int32_t Rsc_Font::FindGlyphName(const char* name, size_t length) const {
    int32_t lo = 0, hi = static_cast<int32_t>(names.size()) - 1;
    while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        const char* entry = namePool.data() + names[mid].offset;  // offsets checked at load
        const size_t entryLen = std::strlen(entry);
        int c = std::memcmp(entry, name, std::min(entryLen, length));
        // When the shared part is equal the shorter string comes first: the entry \"a\" against
        // the name \"ab\" gives -1, and the search moves up.
        if (c == 0) c = entryLen < length ? -1 : (entryLen > length ? 1 : 0);
        if (c == 0) return mid;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

// Reads the part both font kinds share, up to and including the page tables, and leaves the reader
// at the first glyph record. The magic differs between the kinds, so a file of the other kind is
// refused. On false the members may be partly filled.
bool Rsc_Font::ReadHead(IFileReader* reader, const char magic[4], Header& h) {
    if (!reader || !reader->IsOpen()) return false;
    uint8_t b[kFontHeaderBytes];
    if (reader->Read(b, sizeof(b)) != sizeof(b)) return false;
    if (std::memcmp(b, magic, 4) != 0) return false;
    const uint32_t version = Le32(b + 4);
    if (version != kFontVersion10 && version != kFontVersion11) return false;
    h.counts[0] = Le32(b + 8);
    h.counts[1] = Le32(b + 12);
    h.counts[2] = Le32(b + 16);
    // A 1.0 header lacks the two name fields: what follows them moves up by eight bytes.
    const int shift = version == kFontVersion10 ? 8 : 0;
    h.counts[3] = shift ? 0 : Le32(b + 20);
    h.counts[4] = shift ? 0 : Le32(b + 24);
    // With the shift, the kerning count is read at byte 28 in version 1.1 and at byte 20 in
    // version 1.0; the fields after it move alike.
    h.counts[5] = Le32(b + 28 - shift);
    h.extra[0] = Le32(b + 32 - shift);
    h.extra[1] = Le32(b + 36 - shift);
    h.pageWidth = Le16(b + 40 - shift);
    h.pageHeight = Le16(b + 42 - shift);
    h.designSize = Le16(b + 44 - shift);
    h.scale = Le16(b + 46 - shift);
    // Larger counts would turn negative in the signed members below.
    for (uint32_t c : h.counts)
        if (c > 0x7FFFFFFF) return false;
    if ((h.counts[0] == 0) != (h.counts[1] == 0)) return false;  // planes without pages or the reverse
    planeCount = static_cast<int32_t>(h.counts[0]);
    pageCount = static_cast<int32_t>(h.counts[1]);
    glyphCount = static_cast<int32_t>(h.counts[2]);
    namePoolSize = static_cast<int32_t>(h.counts[3]);
    nameCount = static_cast<int32_t>(h.counts[4]);
    kerningCount = static_cast<int32_t>(h.counts[5]);

    uint8_t m[kFontMetricFields * 4];
    if (reader->Read(m, sizeof(m)) != sizeof(m)) return false;
    for (int i = 0; i < kFontMetricFields; ++i) metrics[i] = Le32(m + i * 4);

    if (planeCount > 0) {
        bool ok = ReadRecords(reader, planeCount, 8 + 2 * kPagesPerPlane, 16, [&](const uint8_t* p) {
            FontPlaneTable t;
            t.plane = static_cast<int32_t>(Le32(p));
            t.firstPage = static_cast<int32_t>(Le32(p + 4));
            for (int i = 0; i < kPagesPerPlane; ++i) t.pageIndex[i] = static_cast<int16_t>(Le16(p + 8 + 2 * i));
            planeTables.push_back(t);
        });
        if (!ok) return false;
        // BuildPlaneMap later uses the plane number as an array index without checking it again.
        for (const FontPlaneTable& t : planeTables)
            if (t.plane < 0 || t.plane >= kFontPlaneSlots) return false;  // no code point lies there
        ok = ReadRecords(reader, pageCount, 4 + kCodesPerPage, 256, [&](const uint8_t* p) {
            FontPageRecord r;
            r.firstGlyph = static_cast<int32_t>(Le32(p));
            std::memcpy(r.offset, p + 4, kCodesPerPage);
            pages.push_back(r);
        });
        if (!ok) return false;
    }
    return true;
}

bool Rsc_Font::ReadNamesAndKerning(IFileReader* reader) {
    if (namePoolSize > 0 && nameCount > 0) {
        constexpr uint32_t kChunk = 65536;
        // The pool grows by at most 64 KB at a time, so a false size in the header ends at a short
        // read before much memory is taken.
        for (uint32_t done = 0; done < static_cast<uint32_t>(namePoolSize);) {
            const uint32_t n = std::min(kChunk, static_cast<uint32_t>(namePoolSize) - done);
            const size_t at = namePool.size();
            namePool.resize(at + n);
            if (reader->Read(namePool.data() + at, n) != n) return false;
            done += n;
        }
        namePool.back() = '\0';  // every name ends inside the pool
        bool ok = ReadRecords(reader, nameCount, 8, 1024, [&](const uint8_t* p) {
            FontNameRecord r;
            r.offset = Le32(p);
            r.unused = Le32(p + 4);
            // An offset past the end is moved to the pool's last byte, which was just set to the
            // terminator, so that entry becomes an empty name.
            if (r.offset >= static_cast<uint32_t>(namePoolSize)) r.offset = static_cast<uint32_t>(namePoolSize) - 1;
            names.push_back(r);
        });
        if (!ok) return false;
    } else {
        // Either count alone is useless, so both are cleared; the file is then taken to hold
        // neither section.
        namePoolSize = nameCount = 0;
    }
    if (kerningCount > 0) {
        bool ok = ReadRecords(reader, kerningCount, 8, 1024, [&](const uint8_t* p) {
            kerning.push_back({Le32(p), LeF(p + 4)});
        });
        if (!ok) return false;
    }
    return true;
}

// If two tables name the same plane, the later one wins. Planes without a table keep the -1 from
// the constructor.
void Rsc_Font::BuildPlaneMap() {
    for (size_t i = 0; i < planeTables.size(); ++i) planeMap[planeTables[i].plane] = static_cast<int32_t>(i);
}

// ---- bitmap font ------------------------------------------------------------------------------------

Rsc_BitmapFont::Rsc_BitmapFont(IFileReader* reader, RscManager_DX9* manager) {
    Header h{};
    if (!manager || !ReadHead(reader, "TNFB", h)) return;
    // Limited so that the cast cannot turn negative.
    pageImageCount = static_cast<int32_t>(std::min<uint32_t>(h.extra[0], 0x7FFFFFFF));
    int32_t format;
    switch (h.extra[1]) {
        case kPageFormatA8: format = ImageLoader::kA8; break;
        case kPageFormatX1R5G5B5: format = ImageLoader::kX1R5G5B5; break;
        case kPageFormatX8R8G8B8: format = ImageLoader::kX8R8G8B8; break;
        case kPageFormatA8R8G8B8: format = ImageLoader::kA8R8G8B8; break;
        default: return;
    }
    const float d = static_cast<float>(h.designSize), s = static_cast<float>(h.scale);
    const float W = static_cast<float>(h.pageWidth), H = static_cast<float>(h.pageHeight);
    bool ok = ReadRecords(reader, glyphCount, 28, 1024, [&](const uint8_t* p) {
        Glyph g;
        g.pageImage = static_cast<int16_t>(Le16(p));
        // A glyph pointing past the last page image keeps its metrics but gets -1 as its page.
        if (g.pageImage >= pageImageCount) g.pageImage = -1;
        const float l = static_cast<int16_t>(Le16(p + 2)), t = static_cast<int16_t>(Le16(p + 4));
        const float r = static_cast<int16_t>(Le16(p + 6)), b = static_cast<int16_t>(Le16(p + 8));
        // Half a pixel is added on each side, here and in the texture coordinates, so that the
        // quad and its picture grow together. The scale is a percentage applied to the width only:
        // l = 2 with d = 32 and s = 100 gives 0.046875, and s = 50 gives half of that.
        g.left = (l - 0.5f) * s / (d * 100.0f);
        g.right = (r + 0.5f) * s / (d * 100.0f);
        g.top = (t + 0.5f) / d;
        g.bottom = (b - 0.5f) / d;
        g.u0 = (Le16(p + 10) - 0.5f) / W;
        g.v0 = (Le16(p + 12) - 0.5f) / H;
        g.u1 = (Le16(p + 14) + 0.5f) / W;
        g.v1 = (Le16(p + 16) + 0.5f) / H;
        // A zero design size or page size gives no usable picture.
        if (!std::isfinite(g.left + g.right + g.top + g.bottom + g.u0 + g.v0 + g.u1 + g.v1)) g.pageImage = -1;
        // Both tables grow by one per record, so the same glyph index fits either of them.
        glyphs.push_back(g);
        glyphMetrics.push_back({LeF(p + 20), LeF(p + 24), Le16(p + 18)});
    });
    if (!ok || !ReadNamesAndKerning(reader)) return;
    if (pageImageCount > 0) {
        // The page size comes from 16-bit header fields: the first page is taken in pieces before the
        // one page buffer is allocated, so that a header claiming more than the file holds fails at
        // its short read instead of asking for gigabytes.
        const size_t bytes = static_cast<size_t>(h.pageWidth) * h.pageHeight * ImageLoader::BytesPerPixel(format);
        if (bytes == 0) return;
        std::vector<uint8_t> first;
        uint8_t chunk[16384];
        while (first.size() < bytes) {
            const uint32_t want = static_cast<uint32_t>(std::min(sizeof(chunk), bytes - first.size()));
            if (reader->Read(chunk, want) != want) return;
            first.insert(first.end(), chunk, chunk + want);
        }
        ImageLoader loader;
        if (!loader.Allocate(h.pageWidth, h.pageHeight, format)) return;
        std::memcpy(loader.pixels, first.data(), bytes);
        first = {};
        for (int32_t i = 0; i < pageImageCount; ++i) {
            // Page 0 is already in the loader from the copy above; each later page overwrites the
            // same buffer.
            if (i > 0 && reader->Read(loader.pixels, static_cast<uint32_t>(bytes)) != bytes) return;
            Resource* image = manager->CreateFromMemory(&loader);
            // Images made so far are already in pageImages, so the destructor releases them even
            // after this early return.
            if (!image) return;
            pageImages.push_back(static_cast<Rsc_Image*>(image));
        }
    }
    BuildPlaneMap();
    type = kBitmap;
}

Rsc_BitmapFont::~Rsc_BitmapFont() {
    for (Rsc_Image* image : pageImages) Resource::Release(image);
}

// ---- vector font ------------------------------------------------------------------------------------

Rsc_VectorFont::Rsc_VectorFont(IFileReader* reader) {
    Header h{};
    if (!ReadHead(reader, "TNFV", h)) return;
    // The vertex and index counts must fit the signed members.
    if (h.extra[0] > 0x7FFFFFFF || h.extra[1] > 0x7FFFFFFF) return;
    vertexCount = static_cast<int32_t>(h.extra[0]);
    indexCount = static_cast<int32_t>(h.extra[1]);
    bool ok = ReadRecords(reader, glyphCount, 24, 2048, [&](const uint8_t* p) {
        Glyph g;
        g.firstIndex = Le32(p);
        g.indexCount = Le32(p + 4);
        g.firstVertex = Le32(p + 8);
        g.vertexCount = Le16(p + 12);
        glyphs.push_back(g);
        glyphMetrics.push_back({LeF(p + 16), LeF(p + 20), Le16(p + 14)});
    });
    if (!ok || !ReadNamesAndKerning(reader)) return;
    ok = ReadRecords(reader, vertexCount, 16, 4096, [&](const uint8_t* p) {
        Vertex v;
        v.x = LeF(p);
        v.y = LeF(p + 4);
        v.ax = Offset1024(Le16(p + 8));
        v.ay = Offset1024(Le16(p + 10));
        const uint16_t bx = Le16(p + 12), by = Le16(p + 14);
        v.bx = Offset1024(bx);
        v.by = Offset1024(by);
        // The raw words are compared: 0x8000 twice decodes to the offset 0, 0 and marks a vertex
        // without an outline.
        v.outline = !(bx == 0x8000 && by == 0x8000);
        vertices.push_back(v);
    });
    if (!ok) return;
    // Indices count from the glyph's own first vertex, not from the start of the vertex array,
    // which is why the check below compares them with vertexCount.
    ok = ReadRecords(reader, indexCount, 2, 16384, [&](const uint8_t* p) { indices.push_back(Le16(p)); });
    if (!ok) return;
    // A glyph whose ranges leave the arrays, or whose indices leave its own vertices, draws nothing.
    for (Glyph& g : glyphs) {
        // The sums are made in 64 bits: a firstIndex of 0xFFFFFFFF plus 3 would wrap to 2 in 32
        // bits and pass. The index count must be a multiple of 3, one triple per triangle.
        bool good = static_cast<uint64_t>(g.firstIndex) + g.indexCount <= indices.size() &&
                    static_cast<uint64_t>(g.firstVertex) + g.vertexCount <= vertices.size() && g.indexCount % 3 == 0;
        // Runs only once the range is known to fit, so the array access stays inside indices.
        for (uint32_t i = 0; good && i < g.indexCount; ++i)
            if (indices[g.firstIndex + i] >= g.vertexCount) good = false;
        // The glyph's entry in glyphMetrics is kept, so it still has its advance although it has
        // no shape.
        if (!good) g.indexCount = g.vertexCount = 0;
    }
    BuildPlaneMap();
    type = kVector;
}

}  // namespace TalGui
