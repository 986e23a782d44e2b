/*
 * Turns vector-font bytes into tables and back. Read parses the header first, because its counts
 * decide how far a Cursor walks through the tables that follow; CheckTables then tests the
 * cross-references, and only a font that passes reaches the caller. Write lays the tables down in
 * the same order behind a fresh header, so a change to the order on one side must be made on the
 * other. The two offset helpers convert between stored 16-bit values and pixels and take no part
 * in file parsing.
 */
#include "render/VecFontFile.h"

#include <cmath>
#include <cstring>

namespace VecFontFile {

namespace {
// The top byte is widened before its shift, since 0x80 moved up 24 places would not fit a signed
// int.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

Vertex UnpackFixedRect(const FileVertex& v) {
    // 1024 steps per pixel, biased by 32: 0x8000 gives 32768 / 1024 - 32 = 0, and 0x8400 gives 1.
    auto f = [](uint16_t x) { return static_cast<float>(x) / 1024.0f - 32.0f; };
    // Both offsets are compared as raw bits, so outline is 0 only when bx and by are each exactly
    // 0x8000.
    const uint32_t b = static_cast<uint32_t>(v.bx) | (static_cast<uint32_t>(v.by) << 16);
    return {v.x, v.y, f(v.ax), f(v.ay), f(v.bx), f(v.by), static_cast<uint8_t>(b != kBodyOffsets)};
}

uint16_t PackFixed(float pixels) {
    // NaN is the one value unequal to itself. It would slip past both clamps below and reach an
    // undefined integer conversion.
    if (!(pixels == pixels)) return kFixedZero;
    // 1.5 pixels becomes 33.5 * 1024 = 34304; 32 pixels becomes 65536 and is clamped to 65535.
    float s = std::round((pixels + 32.0f) * 1024.0f);
    if (s < 0.0f) s = 0.0f;
    if (s > 65535.0f) s = 65535.0f;
    return static_cast<uint16_t>(s);
}

bool ParseHeader(const uint8_t b[kHeaderBytes], Header& h) {
    if (std::memcmp(b, "TNFV", 4) != 0) return false;
    // Clearing here leaves both name fields at zero for a 1.0 header, which Read takes as no
    // names.
    h = {};
    h.version = U32(b + 4);
    h.planeCount = U32(b + 8);
    h.pageCount = U32(b + 12);
    h.glyphCount = U32(b + 16);
    if (h.version == kVersion11) {
        h.namePoolSize = U32(b + 20);
        h.nameCount = U32(b + 24);
        h.kerningCount = U32(b + 28);
        h.vertexCount = U32(b + 32);
        h.indexCount = U32(b + 36);
    } else if (h.version == kVersion10) {
        h.kerningCount = U32(b + 20);
        h.vertexCount = U32(b + 24);
        h.indexCount = U32(b + 28);
    } else {
        return false;
    }
    return true;
}

void BuildHeader(const Header& h, uint8_t out[kHeaderBytes]) {
    // Bytes 40 to 63 stay zero. h.version is ignored.
    std::memset(out, 0, kHeaderBytes);
    std::memcpy(out, "TNFV", 4);
    PutU32(out + 4, kVersion11);
    PutU32(out + 8, h.planeCount);
    PutU32(out + 12, h.pageCount);
    PutU32(out + 16, h.glyphCount);
    PutU32(out + 20, h.namePoolSize);
    PutU32(out + 24, h.nameCount);
    PutU32(out + 28, h.kerningCount);
    PutU32(out + 32, h.vertexCount);
    PutU32(out + 36, h.indexCount);
}

bool CheckTables(const std::vector<PlaneTable>& planes, size_t pageCount, const std::vector<GlyphRecord>& glyphs,
                 size_t vertexCount, const uint16_t* indices, size_t indexCount) {
    bool seen[kPlaneLimit] = {};
    for (const PlaneTable& t : planes) {
        // A plane listed twice is refused as well as one out of range.
        if (t.plane < 0 || t.plane >= kPlaneLimit || seen[t.plane]) return false;
        seen[t.plane] = true;
    }
    (void)pageCount;  // page numbers are checked where they are looked up (a font may map fewer pages)
    for (const GlyphRecord& g : glyphs) {
        // The sum is made in 64 bits; in 32 bits, 0xFFFFFFFF + 2 would wrap to 1 and pass.
        if (static_cast<uint64_t>(g.firstIndex) + g.indexCount > indexCount) return false;
        if (static_cast<uint64_t>(g.firstVertex) + g.vertexCount > vertexCount) return false;
        // Runs only after the range test above, which keeps this read inside the array. A glyph
        // with 4 vertices may use indices 0 to 3.
        for (uint32_t i = 0; i < g.indexCount; ++i)
            if (indices[g.firstIndex + i] >= g.vertexCount) return false;
    }
    return true;
}

namespace {
// Reading position and remaining byte count, always moved together. A refused request consumes
// nothing.
struct Cursor {
    const uint8_t* p;
    size_t left;
    template <typename T>
    bool Take(std::vector<T>& v, uint64_t count) {
        // Dividing avoids an overflowing product and rejects an oversized count before memory is
        // reserved for it. With 20 bytes left, one 24-byte glyph record is refused, while a count
        // of 0 passes.
        if (count > left / sizeof(T)) return false;
        v.resize(static_cast<size_t>(count));
        if (count) std::memcpy(v.data(), p, static_cast<size_t>(count) * sizeof(T));
        p += count * sizeof(T);
        left -= static_cast<size_t>(count) * sizeof(T);
        return true;
    }
    bool Bytes(void* out, size_t n) {
        if (n > left) return false;
        if (n) std::memcpy(out, p, n);
        p += n;
        left -= n;
        return true;
    }
};
}  // namespace

bool Read(const uint8_t* data, size_t size, Font& out) {
    // Emptied first, so a failed read never leaves the caller with an earlier font.
    out = Font{};
    if (!data || size < kHeaderBytes) return false;
    Header h;
    if (!ParseHeader(data, h)) return false;
    if ((h.planeCount == 0) != (h.pageCount == 0)) return false;
    Cursor c{data + kHeaderBytes, size - kHeaderBytes};
    Font f;
    if (!c.Bytes(&f.metrics, sizeof(f.metrics))) return false;
    if (!c.Take(f.planes, h.planeCount) || !c.Take(f.pages, h.pageCount) || !c.Take(f.glyphs, h.glyphCount))
        return false;
    // Both counts must be non-zero for either block to be read; otherwise kerning is taken from
    // directly after the glyphs.
    if (h.namePoolSize && h.nameCount) {
        if (h.namePoolSize > c.left) return false;
        f.namePool.assign(reinterpret_cast<const char*>(c.p), h.namePoolSize);
        c.p += h.namePoolSize;
        c.left -= h.namePoolSize;
        std::vector<uint64_t> records;
        if (!c.Take(records, h.nameCount)) return false;
        for (uint64_t r : records) {
            // The low half of the 8-byte record is the offset into the pool; the high half is
            // dropped.
            const uint32_t off = static_cast<uint32_t>(r);
            if (off >= h.namePoolSize) return false;
            f.nameOffsets.push_back(off);
        }
    }
    if (!c.Take(f.kerning, h.kerningCount) || !c.Take(f.vertices, h.vertexCount) || !c.Take(f.indices, h.indexCount))
        return false;
    if (!CheckTables(f.planes, f.pages.size(), f.glyphs, f.vertices.size(), f.indices.data(), f.indices.size()))
        return false;
    out = std::move(f);
    return true;
}

std::string Write(const Font& f) {
    Header h{};
    h.planeCount = static_cast<uint32_t>(f.planes.size());
    h.pageCount = static_cast<uint32_t>(f.pages.size());
    h.glyphCount = static_cast<uint32_t>(f.glyphs.size());
    // Mirrors the condition in Read: pool and records are written together or both counts are
    // zero.
    const bool names = !f.nameOffsets.empty() && !f.namePool.empty();
    h.namePoolSize = names ? static_cast<uint32_t>(f.namePool.size()) : 0;
    h.nameCount = names ? static_cast<uint32_t>(f.nameOffsets.size()) : 0;
    h.kerningCount = static_cast<uint32_t>(f.kerning.size());
    h.vertexCount = static_cast<uint32_t>(f.vertices.size());
    h.indexCount = static_cast<uint32_t>(f.indices.size());
    std::string s(kHeaderBytes, '\0');
    BuildHeader(h, reinterpret_cast<uint8_t*>(s.data()));
    auto put = [&](const void* p, size_t n) { s.append(static_cast<const char*>(p), n); };
    put(&f.metrics, sizeof(f.metrics));
    put(f.planes.data(), f.planes.size() * sizeof(PlaneTable));
    put(f.pages.data(), f.pages.size() * sizeof(PageRecord));
    put(f.glyphs.data(), f.glyphs.size() * sizeof(GlyphRecord));
    if (names) {
        s += f.namePool;
        for (uint32_t off : f.nameOffsets) {
            // Widened to the 8-byte record size, with the high half zero.
            const uint64_t r = off;
            put(&r, 8);
        }
    }
    put(f.kerning.data(), f.kerning.size() * sizeof(KerningPair));
    put(f.vertices.data(), f.vertices.size() * sizeof(FileVertex));
    put(f.indices.data(), f.indices.size() * 2);
    return s;
}

}  // namespace VecFontFile
