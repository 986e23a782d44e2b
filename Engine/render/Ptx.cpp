/*
 * Converts PTX headers to and from bytes, maps them to texture formats and assembles whole files
 * in memory. BuildPtxFromArgb makes the mip chain and passes it to BuildPtxFile, which writes the
 * header through WritePtxHeader and then each level behind its length. Header fields are handled
 * byte by byte, lowest first, so the parser and the writer must agree on every offset.
 */
#include "render/Ptx.h"

#include <cstring>

// Only extracts fields: the caller must supply 16 readable bytes and judge the values itself.
PtxHeader ParsePtxHeader(const uint8_t b[kPtxHeaderSize]) {
    auto u32 = [&](int o) {
        return static_cast<uint32_t>(b[o]) | (static_cast<uint32_t>(b[o + 1]) << 8) |
               (static_cast<uint32_t>(b[o + 2]) << 16) | (static_cast<uint32_t>(b[o + 3]) << 24);
    };
    PtxHeader h{};
    h.flags = b[0];
    h.bitsPerPixel = b[1] | (b[2] << 8) | (b[3] << 16);
    h.width = u32(4);
    h.height = u32(8);
    h.levelCount = b[12];
    h.callerValue = b[13] | (b[14] << 8) | (b[15] << 16);
    return h;
}

// The two 24-bit fields lose their top byte: a callerValue of 0x01000020 reads back as 0x20.
void WritePtxHeader(const PtxHeader& h, uint8_t out[kPtxHeaderSize]) {
    auto put = [&](int o, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[o + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    out[0] = h.flags;
    out[1] = static_cast<uint8_t>(h.bitsPerPixel);
    out[2] = static_cast<uint8_t>(h.bitsPerPixel >> 8);
    out[3] = static_cast<uint8_t>(h.bitsPerPixel >> 16);
    put(4, h.width);
    put(8, h.height);
    out[12] = h.levelCount;
    out[13] = static_cast<uint8_t>(h.callerValue);
    out[14] = static_cast<uint8_t>(h.callerValue >> 8);
    out[15] = static_cast<uint8_t>(h.callerValue >> 16);
}

Gfx::Format PtxFormat(uint8_t flags, uint32_t bits) {
    // With compression the bit count only selects the block format; 16 and 24 both mean DXT1.
    if (flags & kPtxFlagCompressed) {
        if (bits == 16 || bits == 24) return Gfx::kFmtDXT1;
        if (bits == 32) return Gfx::kFmtDXT5;
        return Gfx::kFmtUnknown;
    }
    if (bits == 16) return Gfx::kFmtX1R5G5B5;
    if (bits == 24) return Gfx::kFmtX8R8G8B8;
    if (bits == 32) return Gfx::kFmtA8R8G8B8;
    return Gfx::kFmtUnknown;
}

uint32_t PtxLevelBytes(Gfx::Format format, uint32_t width, uint32_t height) {
    return Gfx::LevelPitch(format, width) * Gfx::LevelRows(format, height);
}

// The header is written as given, so its levelCount must already match the number of levels.
std::string BuildPtxFile(const PtxHeader& header, const std::vector<std::vector<uint8_t>>& levels) {
    std::string out(kPtxHeaderSize, '\0');
    WritePtxHeader(header, reinterpret_cast<uint8_t*>(out.data()));
    for (const auto& level : levels) {
        uint8_t lh[kPtxLevelHeaderSize] = {};
        uint32_t n = static_cast<uint32_t>(level.size());
        // The byte count fills the first four bytes of the level header; the other four stay zero.
        for (int i = 0; i < 4; ++i) lh[i] = static_cast<uint8_t>(n >> (8 * i));
        out.append(reinterpret_cast<const char*>(lh), sizeof(lh));
        out.append(reinterpret_cast<const char*>(level.data()), level.size());
    }
    return out;
}

// The image must hold at least width * height pixels, because the first level is copied out
// without a size check.
std::string BuildPtxFromArgb(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels, int levels,
                             uint32_t callerValue) {
    int full = 1;
    // Counts halvings until both sides are at most 1: 8x2 gives 4 levels.
    for (uint32_t w = width, h = height; w > 1 || h > 1; w >>= 1, h >>= 1) full++;
    if (levels <= 0 || levels > full) levels = full;
    std::vector<std::vector<uint8_t>> data;
    std::vector<uint32_t> cur = pixels;
    uint32_t w = width, h = height;
    for (int l = 0; l < levels; ++l) {
        std::vector<uint8_t> bytes(static_cast<size_t>(w) * h * 4);
        std::memcpy(bytes.data(), cur.data(), bytes.size());  // little-endian 0xAARRGGBB: B, G, R, A
        data.push_back(std::move(bytes));
        uint32_t nw = w > 1 ? w / 2 : 1, nh = h > 1 ? h / 2 : 1;
        std::vector<uint32_t> next(static_cast<size_t>(nw) * nh);
        for (uint32_t y = 0; y < nh; ++y)
            for (uint32_t x = 0; x < nw; ++x) {
                uint32_t sum[4] = {};
                for (uint32_t dy = 0; dy < 2; ++dy)
                    for (uint32_t dx = 0; dx < 2; ++dx) {
                        // Clamping to the last row or column lets a side of length 1 average its
                        // pixel with itself.
                        uint32_t sx = x * 2 + dx < w ? x * 2 + dx : w - 1, sy = y * 2 + dy < h ? y * 2 + dy : h - 1;
                        uint32_t p = cur[sy * w + sx];
                        for (int c = 0; c < 4; ++c) sum[c] += (p >> (8 * c)) & 0xFF;
                    }
                uint32_t p = 0;
                // Adding 2 rounds to nearest: a sum of 10 gives 3. Alpha is averaged like the
                // colours.
                for (int c = 0; c < 4; ++c) p |= ((sum[c] + 2) / 4) << (8 * c);
                next[y * nw + x] = p;
            }
        cur.swap(next);
        w = nw;
        h = nh;
    }
    PtxHeader header{0, 32, width, height, static_cast<uint8_t>(levels), callerValue & 0xFFFFFF};
    return BuildPtxFile(header, data);
}
