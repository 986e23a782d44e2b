/*
 * Turns B, G, R, A pixel rows into TGA, BMP or PNG bytes held in a string, and decodes image bytes
 * back into the same layout. Each encoder first puts its arguments through SizeOk and returns an
 * empty string when they are refused. TGA is built by hand, straight from the source rows; BMP and
 * PNG go through ToRgba and then stb, whose output Append gathers.
 */
#include "Platform/image/Image.h"

#include <climits>
#include <cstring>

// The library is compiled here with internal linkage; what it offers beyond our use stays unused.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#pragma clang diagnostic ignored "-Wmissing-field-initializers"
#pragma clang diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#include <stb_image.h>
#pragma clang diagnostic pop

namespace Platform {

namespace {

// At this edge a row is 65536 bytes and a whole picture 2^30, so the int sizes passed to stb do
// not overflow.
constexpr uint32_t kMaxEdge = 16384;

// stb can hand over one image in several pieces, so each is added to the end of the string.
void Append(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// Top-first RGBA rows (stb's order) from B, G, R, A rows.
std::vector<uint8_t> ToRgba(uint32_t w, uint32_t h, const uint8_t* pixels, uint32_t pitch) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* s = pixels + static_cast<size_t>(y) * pitch + x * 4;
            uint8_t* d = rgba.data() + (static_cast<size_t>(y) * w + x) * 4;
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = s[3];
        }
    return rgba;
}

bool SizeOk(uint32_t w, uint32_t h, const uint8_t* pixels, uint32_t pitch) {
    // The edge limit is tested before the pitch, so w * 4 cannot wrap around; a width of 3 needs a
    // pitch of at least 12.
    return pixels && w > 0 && h > 0 && w <= kMaxEdge && h <= kMaxEdge && pitch >= w * 4;
}

}  // namespace

std::string EncodeTga32(uint32_t w, uint32_t h, const uint8_t* pixels, uint32_t pitch) {
    if (!SizeOk(w, h, pixels, pitch) || w > 0xFFFF || h > 0xFFFF) return {};
    std::string out(18, '\0');
    out[2] = 2;
    // Sizes are stored low byte first: a width of 640 (0x280) gives 0x80, then 0x02.
    out[12] = static_cast<char>(w & 0xFF);
    out[13] = static_cast<char>(w >> 8);
    out[14] = static_cast<char>(h & 0xFF);
    out[15] = static_cast<char>(h >> 8);
    out[16] = 32;
    out[17] = 0;
    out.reserve(18 + static_cast<size_t>(w) * h * 4);
    // Starts at row h - 1 to match the bottom-left origin set by descriptor 0. Only w * 4 bytes of
    // each row are taken, which leaves out pitch padding, and B, G, R, A is already TGA's byte
    // order.
    for (uint32_t y = h; y-- > 0;) out.append(reinterpret_cast<const char*>(pixels + static_cast<size_t>(y) * pitch), w * 4);
    return out;
}

std::string EncodeBmp(uint32_t w, uint32_t h, const uint8_t* pixels, uint32_t pitch) {
    if (!SizeOk(w, h, pixels, pitch)) return {};
    std::vector<uint8_t> rgba = ToRgba(w, h, pixels, pitch);
    // BMP has no alpha here; the picture is opaque.
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) std::memcpy(&rgb[i * 3], &rgba[i * 4], 3);
    std::string out;
    if (!stbi_write_bmp_to_func(Append, &out, static_cast<int>(w), static_cast<int>(h), 3, rgb.data())) return {};
    return out;
}

std::string EncodePng(uint32_t w, uint32_t h, const uint8_t* pixels, uint32_t pitch) {
    if (!SizeOk(w, h, pixels, pitch)) return {};
    std::vector<uint8_t> rgba = ToRgba(w, h, pixels, pitch);
    std::string out;
    if (!stbi_write_png_to_func(Append, &out, static_cast<int>(w), static_cast<int>(h), 4, rgba.data(),
                                static_cast<int>(w * 4)))
        return {};
    return out;
}

bool DecodeImage(const std::string& bytes, uint32_t& width, uint32_t& height, std::vector<uint8_t>& out) {
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) return false;
    int w = 0, h = 0, n = 0;
    // The final 4 asks stb for four channels whatever the file holds; n only reports the file's
    // own count.
    stbi_uc* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()),
                                          &w, &h, &n, 4);
    if (!data) return false;
    // The outputs are still untouched here, so a refused picture leaves the caller's values alone.
    if (w <= 0 || h <= 0 || static_cast<uint32_t>(w) > kMaxEdge || static_cast<uint32_t>(h) > kMaxEdge) {
        stbi_image_free(data);
        return false;
    }
    width = static_cast<uint32_t>(w);
    height = static_cast<uint32_t>(h);
    out.resize(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
        out[i * 4 + 0] = data[i * 4 + 2];
        out[i * 4 + 1] = data[i * 4 + 1];
        out[i * 4 + 2] = data[i * 4 + 0];
        out[i * 4 + 3] = data[i * 4 + 3];
    }
    stbi_image_free(data);
    return true;
}

}  // namespace Platform
