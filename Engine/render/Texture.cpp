/*
 * Loads PTX textures from files and builds small textures and cube maps in code. LoadTexture makes
 * a path and passes it to LoadPtx, which checks the header, drops the largest levels above the
 * size limit and copies the rest row by row. FillCubeTexture computes a light cube from the
 * current sun and sky colours, and LoadCubeCrossTga cuts a cross-shaped picture into the faces of
 * gEnvCrossCube. Loaders that return a texture give null on failure. Textures made by LoadPtx and
 * CreateSolidTexture count in gLiveTextureCount, so they should be given back through
 * ReleaseTexture.
 */
#include "render/Texture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Log.h"
#include "render/Ptx.h"
#include "render/Renderer.h"
#include "core/FileLayer.h"
#include "core/Random.h"
#include "render/SceneServices.h"

// Longest edge LoadPtx aims for when a file has several levels. It is read at load time, so a
// change does not affect textures already loaded.
int32_t gTextureSizeLimit = kDefaultTextureSizeLimit;
Gfx::CubeTexture* gLightCubes[kLightCubeCount] = {};
// Target of LoadCubeCrossTga, which does nothing while this is null.
Gfx::CubeTexture* gEnvCrossCube = nullptr;

namespace {
constexpr int kPathSize = 260;

// Puts the value together byte by byte, so p needs no alignment and the host's byte order does not
// matter.
uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// "folder\name" (or name) with the extension "PTX"; false when it does not fit.
bool PtxPath(const char* name, const char* folder, char out[kPathSize]) {
    int n = folder ? std::snprintf(out, kPathSize, "%s\\%s", folder, name) : std::snprintf(out, kPathSize, "%s", name);
    // snprintf returns the length the whole text would need, so a value of kPathSize or more means
    // the path was cut.
    if (n < 0 || n >= kPathSize) return false;
    SetFileExtension(out, "PTX", kPathSize);
    size_t len = std::strlen(out);
    // Confirms that the extension is really there, since a name close to the limit may leave no
    // room for it.
    return len >= 4 && std::strcmp(out + len - 4, ".PTX") == 0;
}
// Reads one stored level of count bytes into a locked level. The file keeps the pitch the level was
// locked with when it was written, which may be wider than the rows need (drivers pad narrow rows);
// count must therefore be whole rows of at least the tight row size. Only the texels are copied.
bool ReadPtxLevel(FileReader* f, uint32_t count, Gfx::Format format, uint32_t width, uint32_t height,
                  const Gfx::LockedRect& lr) {
    const uint32_t rowBytes = Gfx::LevelPitch(format, width);
    const uint32_t rows = Gfx::LevelRows(format, height);
    // The upper bound keeps count within the int32_t that the reader takes.
    if (rows == 0 || rowBytes == 0 || count % rows != 0 || count > 0x7FFFFFFFu) return false;
    // The stored pitch is not in the file and follows from the size: 128 bytes in 4 rows make 32
    // bytes per row. If a row needs only 8, the other 24 are padding to skip.
    const uint32_t storedPitch = count / rows;
    if (storedPitch < rowBytes || lr.pitch < static_cast<int32_t>(rowBytes)) return false;
    auto* out = static_cast<uint8_t*>(lr.bits);
    // Without padding on either side the level is one block and a single read does. Otherwise file
    // and memory advance by different pitches and each row is read on its own.
    if (storedPitch == rowBytes && lr.pitch == static_cast<int32_t>(rowBytes))
        return FileReader::Read(out, f, static_cast<int32_t>(count)) == static_cast<int32_t>(count);
    for (uint32_t y = 0; y < rows; ++y) {
        if (FileReader::Read(out + static_cast<size_t>(y) * lr.pitch, f, static_cast<int32_t>(rowBytes)) !=
            static_cast<int32_t>(rowBytes))
            return false;
        if (FileReader::Skip(f, static_cast<int32_t>(storedPitch - rowBytes)) == 0) return false;
    }
    return true;
}
}  // namespace

Gfx::Texture* LoadTexture(const char* name, const char* folder, uint32_t* outValue) {
    if (!name) return nullptr;
    char path[kPathSize];
    if (!PtxPath(name, folder, path)) return nullptr;
    return LoadPtx(path, outValue);
}

// Returns a texture that the caller owns, or null. outValue is written once the header has passed
// its checks, so it can be set even if a later step fails.
Gfx::Texture* LoadPtx(const char* path, uint32_t* outValue) {
    if (!gRenderDevice || !path) return nullptr;
    FileReader* f = FileReader::Open(path);
    if (!f) return nullptr;
    uint8_t hb[kPtxHeaderSize];
    if (FileReader::Read(hb, f, kPtxHeaderSize) != kPtxHeaderSize) {
        LogWarning("render", "%s: shorter than a texture header", path);
        FileReader::Close(f);
        return nullptr;
    }
    PtxHeader h = ParsePtxHeader(hb);
    Gfx::Format format = PtxFormat(h.flags, h.bitsPerPixel);
    uint32_t width = h.width, height = h.height;
    int32_t levels = h.levelCount, skip = 0;
    // A level count beyond the full chain of the stated size names levels no texture has.
    int32_t full = 1;
    // Counts the levels down to 1x1, led by the longer edge: 256x64 has 9.
    for (uint32_t w = width, hh = height; w > 1 || hh > 1; w >>= 1, hh >>= 1) full++;
    if (format == Gfx::kFmtUnknown || width == 0 || height == 0 || levels == 0 || levels > full) {
        LogWarning("render", "%s: bad header (flags %u, %u bits, %ux%u, %d levels)", path, h.flags, h.bitsPerPixel,
                   h.width, h.height, levels);
        FileReader::Close(f);
        return nullptr;
    }
    // Drops levels from the top until both edges fit: 2048x1024 with 12 levels and a limit of 512
    // becomes 512x256 with 10 levels and skip = 2. The last level is always kept, so a file with a
    // single level loads at full size whatever the limit.
    if (levels > 1) {
        while ((width > static_cast<uint32_t>(gTextureSizeLimit) || height > static_cast<uint32_t>(gTextureSizeLimit)) &&
               levels > 1) {
            levels--;
            width = width >> 1 ? width >> 1 : 1;
            height = height >> 1 ? height >> 1 : 1;
            skip++;
        }
    }
    if (outValue) *outValue = h.callerValue;
    Gfx::Texture* tex = nullptr;
    // The level count is checked too, because the loop below fills the levels by index. Here the
    // texture is released directly, as it has not been counted yet.
    if (gRenderDevice->CreateTexture(width, height, static_cast<uint32_t>(levels), 0, format, Gfx::kPoolManaged, &tex) !=
            Gfx::kOk ||
        !tex || tex->GetLevelCount() != static_cast<uint32_t>(levels)) {
        if (tex) tex->Release();
        FileReader::Close(f);
        return nullptr;
    }
    gLiveTextureCount.fetch_add(1, std::memory_order_relaxed);
    bool ok = true;
    // The file is read strictly forward, so the dropped levels must be stepped over, header and
    // data, before the first wanted one.
    for (int32_t i = 0; i < skip && ok; ++i) {
        uint8_t lh[kPtxLevelHeaderSize];
        if (FileReader::Read(lh, f, kPtxLevelHeaderSize) != kPtxLevelHeaderSize) {
            ok = false;
            break;
        }
        uint32_t second = ReadLe32(lh + 4), first = ReadLe32(lh);
        // A second size other than zero is the number of bytes to step over; otherwise the first
        // is. Skipping needs no decoding, so an encoded level that is dropped does not stop the
        // load.
        uint32_t n = second ? second : first;
        if (n > 0x7FFFFFFFu || FileReader::Skip(f, static_cast<int32_t>(n)) == 0) {
            LogWarning("render", "%s: level %d runs past the end of the file", path, i);
            ok = false;
        }
    }
    for (int32_t i = 0; i < levels && ok; ++i) {
        uint8_t lh[kPtxLevelHeaderSize];
        if (FileReader::Read(lh, f, kPtxLevelHeaderSize) != kPtxLevelHeaderSize) {
            LogWarning("render", "%s: file ends before level %d", path, i);
            ok = false;
            break;
        }
        uint32_t count = ReadLe32(lh), second = ReadLe32(lh + 4);
        Gfx::SurfaceDesc d = tex->GetLevelDesc(static_cast<uint32_t>(i));
        if (second != 0) {
            LogWarning("render", "%s: level %d has an encoding that cannot be loaded", path, i);
            ok = false;
            break;
        }
        Gfx::LockedRect lr{};
        if (tex->LockRect(static_cast<uint32_t>(i), lr, nullptr, 0) != Gfx::kOk) {
            LogWarning("render", "%s: level %d cannot be locked", path, i);
            ok = false;
            break;
        }
        ok = ReadPtxLevel(f, count, format, d.width, d.height, lr);
        // Unlocked before ok is looked at, so a failed read does not leave the level locked.
        tex->UnlockRect(static_cast<uint32_t>(i));
        if (!ok) LogWarning("render", "%s: level %d (%ux%u) has %u bytes, not whole rows of at least %u bytes or "
                                      "past the end of the file",
                            path, i, d.width, d.height, count, Gfx::LevelPitch(format, d.width));
    }
    FileReader::Close(f);
    if (!ok) {
        // ReleaseTexture takes a reference to a base pointer, which a Gfx::Texture* cannot bind
        // to, hence the copy. It also takes back the count added above.
        Gfx::BaseTexture* t = tex;
        ReleaseTexture(t);
        return nullptr;
    }
    return tex;
}

void ReleaseTexture(Gfx::BaseTexture*& texture) {
    if (!texture) return;
    // The count drops only when the last reference goes, but the caller's pointer is cleared
    // either way. Relaxed order is enough for a plain counter.
    if (texture->Release() == 0) gLiveTextureCount.fetch_sub(1, std::memory_order_relaxed);
    texture = nullptr;
}

// Reads only the header and gives the size as stored, without the limit LoadPtx applies. Both
// outputs are zero on failure.
bool ReadPtxSize(const char* path, int32_t& width, int32_t& height) {
    width = height = 0;
    if (!path) return false;
    FileReader* f = FileReader::Open(path);
    if (!f) return false;
    uint8_t hb[kPtxHeaderSize];
    bool ok = FileReader::Read(hb, f, kPtxHeaderSize) == kPtxHeaderSize;
    FileReader::Close(f);
    if (!ok) return false;
    PtxHeader h = ParsePtxHeader(hb);
    width = static_cast<int32_t>(h.width);
    height = static_cast<int32_t>(h.height);
    return true;
}

bool ProbeMirrorTexture(const char* folder, int32_t& width, int32_t& height) {
    char path[kPathSize];
    if (!PtxPath("__mirror.tga", folder, path)) {
        width = height = 0;
        return false;
    }
    return ReadPtxSize(path, width, height);
}

// A 4x4 texture with one level, each texel set to argb. The caller owns it.
Gfx::Texture* CreateSolidTexture(uint32_t argb) {
    if (!gRenderDevice) return nullptr;
    Gfx::Texture* t = nullptr;
    if (gRenderDevice->CreateTexture(4, 4, 1, 0, Gfx::kFmtA8R8G8B8, Gfx::kPoolManaged, &t) != Gfx::kOk) return nullptr;
    Gfx::LockedRect lr{};
    if (t->LockRect(0, lr, nullptr, 0) == Gfx::kOk) {
        // Rows are addressed through the pitch, which may be wider than the 16 bytes of four
        // texels.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * 4, &argb, 4);
        t->UnlockRect(0);
    }
    gLiveTextureCount.fetch_add(1, std::memory_order_relaxed);
    return t;
}

// The texels are not set here; FillCubeTexture writes them. Without support for cube mipmaps there
// is only the top level.
Gfx::CubeTexture* CreateBlankCubeTexture() {
    if (!gRenderDevice) return nullptr;
    Gfx::CubeTexture* c = nullptr;
    if (gRenderDevice->CreateCubeTexture(kLightCubeEdge, gCubeMipsSupported ? 5 : 1, 0, Gfx::kFmtA8R8G8B8,
                                         Gfx::kPoolManaged, &c) != Gfx::kOk)
        return nullptr;
    return c;
}

namespace {
constexpr uint32_t kFaceOrder[6] = {0, 1, 3, 4, 5, 2};

// Direction through a point of a cube face, with u to the right and v downwards, both from -1 to
// 1. The centre of face 0 gives (1, 0, 0). The result is not of unit length away from the centre,
// so the caller normalises it.
Vec3 FaceDirection(uint32_t face, float u, float v) {
    switch (face) {
        case 0: return {1, -v, -u};
        case 1: return {-1, -v, u};
        case 2: return {u, 1, v};
        case 3: return {u, -1, -v};
        case 4: return {u, -v, 1};
        default: return {-u, -v, -1};
    }
}

uint8_t ToByte(float c) {
    float v = c * 255.0f;
    // Written as a negated test so that NaN becomes 0 as well. Values in between are cut, not
    // rounded: 0.5 gives 127.
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<uint8_t>(v);
}

}  // namespace

// Fills each level of each face from the angle between a texel's direction and the sun. Mode 0
// uses the plain clamped cosine, modes 1 and 3 its cube for a tighter spot, and mode 2 a softer
// falloff that reaches round to the far side. Alpha is the mean of the colours in modes 0 and 1
// and a highlight of its own in modes 2 and 3.
void FillCubeTexture(Gfx::CubeTexture* cube, int32_t mode, bool addAmbient) {
    if (!cube || !gRenderDevice || cube->GetLevelCount() == 0 || !cube->IsCube()) return;
    Vec3 sun = gSunDirection;
    float len = Length(sun);
    // A zero sun vector is left as it is, which makes each cosine 0 instead of dividing by zero.
    if (len > 0.0f) sun = sun * (1.0f / len);
    float S[3], A[3];
    for (int i = 0; i < 3; ++i) {
        // Takes red, green and blue from bits 16, 8 and 0, so index 0 is red.
        S[i] = ((gSkyColours.sunCol >> (16 - 8 * i)) & 0xFF) / 255.0f;
        A[i] = ((gSkyColours.ambCol >> (16 - 8 * i)) & 0xFF) / 255.0f;
    }
    Gfx::CubeTexture* target = cube;
    Gfx::CubeTexture* temp = nullptr;
    // A cube in the default pool is filled through a system-memory twin and copied over at the
    // end. The twin takes its size, level count and format from the cube so that UpdateTexture can
    // match them.
    if (cube->pool() == Gfx::kPoolDefault) {
        if (gRenderDevice->CreateCubeTexture(cube->width(), cube->GetLevelCount(), 0, cube->format(),
                                             Gfx::kPoolSystemMem, &temp) != Gfx::kOk)
            return;
        target = temp;
    }
    const bool argb = cube->format() == Gfx::kFmtA8R8G8B8;
    const bool dim = gModeSettingsApplied != 0;
    for (uint32_t face : kFaceOrder)
        for (uint32_t level = 0; level < target->GetLevelCount(); ++level) {
            Gfx::LockedRect lr{};
            if (target->LockFace(face, level, lr, nullptr, 0) != Gfx::kOk) continue;
            uint32_t n = cube->width() >> level;
            if (n == 0) n = 1;
            auto* bits = static_cast<uint8_t*>(lr.bits);
            // Texels are computed for A8R8G8B8 only; a cube of another format is cleared to zero
            // bytes.
            if (!argb) {
                for (uint32_t y = 0; y < n; ++y)
                    std::memset(bits + y * lr.pitch, 0, Gfx::LevelPitch(cube->format(), n));
                target->UnlockFace(face, level);
                continue;
            }
            // Maps texel centres to the face: for n = 4, c is 1.5 and h is 2, so x = 0..3 gives
            // -0.75, -0.25, 0.25 and 0.75.
            float c = (static_cast<float>(n) - 1.0f) / 2.0f;
            float h = static_cast<float>(n / 2);
            for (uint32_t y = 0; y < n; ++y)
                for (uint32_t x = 0; x < n; ++x) {
                    // A one-texel level has h = 0: its single texel looks along the face axis.
                    float u = h > 0.0f ? (static_cast<float>(x) - c) / h : 0.0f;
                    float v = h > 0.0f ? (static_cast<float>(y) - c) / h : 0.0f;
                    Vec3 d = FaceDirection(face, u, v);
                    d = d * (1.0f / Length(d));
                    float e = Dot(d, sun);
                    // Mode 2 shifts the cosine from -1..1 to 0..1, so a texel at right angles to
                    // the sun still gets 0.5. The other modes give 0 there and beyond.
                    float t = mode == 2 ? (e + 1.0f) * 0.5f : std::max(e, 0.0f);
                    if (mode == 1 || mode == 3) {
                        t = t * t * t;
                        // In these modes dimming acts on the sun's share here and on the whole
                        // colour below, so the sun falls to about 0.11 and the ambient part to
                        // 0.33.
                        if (dim) t *= 0.33f;
                    }
                    float rgb[3];
                    for (int i = 0; i < 3; ++i) {
                        rgb[i] = (t * S[i] + (addAmbient ? A[i] : 0.0f)) * 0.7f;
                        if (dim) rgb[i] *= 0.33f;
                    }
                    float alpha;
                    if (mode == 0 || mode == 1) {
                        alpha = (rgb[0] + rgb[1] + rgb[2]) / 3.0f;
                    } else if (mode == 2) {
                        // Exponential highlight scaled to run from 0 at right angles to 0.77
                        // straight at the sun. It is steep: a cosine of 0.5 gives only about
                        // 0.036.
                        alpha = 0.77f * static_cast<float>((std::exp(6.0 * std::max(e, 0.0f)) - 1.0) / (std::exp(6.0) - 1.0));
                        if (dim) alpha *= 0.1f;
                    } else {
                        // Rounding can push the cosine of two unit vectors slightly past 1, where
                        // acos gives NaN, hence the clamp.
                        double angle = std::acos(std::clamp(static_cast<double>(e), -1.0, 1.0)) * 180.0 / 3.14159265358979;
                        // A narrow spot: q is 1 within about 1.4 degrees of the sun and 0 from 30
                        // degrees on. The powers below sharpen it further, with a peak alpha of
                        // 0.77 squared, about 0.59.
                        double q = std::clamp(1.05 * (1.0 - angle / 30.0), 0.0, 1.0);
                        double a = 0.77 * q * q * q * q;
                        alpha = static_cast<float>(a * a);
                    }
                    uint32_t texel = (static_cast<uint32_t>(ToByte(alpha)) << 24) | (ToByte(rgb[0]) << 16) |
                                     (ToByte(rgb[1]) << 8) | ToByte(rgb[2]);
                    std::memcpy(bits + y * lr.pitch + x * 4, &texel, 4);
                }
            target->UnlockFace(face, level);
        }
    if (temp) {
        // Copies the levels from the twin to the real cube, after which the twin is no longer
        // needed.
        gRenderDevice->UpdateTexture(temp, cube);
        temp->Release();
    }
}

// Fills level 0 of gEnvCrossCube from an uncompressed 192x256 picture holding six 64x64 cells in
// an upright cross. A file of any other size or type leaves the cube as it was.
void LoadCubeCrossTga(const char* path) {
    if (!gEnvCrossCube || !path) return;
    FileReader* f = FileReader::Open(path);
    if (!f) return;
    constexpr int kW = 192, kH = 256;
    // Room for 192 * 256 texels of 4 bytes; a 24-bit picture uses the first 147,456 bytes.
    std::vector<uint8_t> pixels(196608);
    uint8_t hdr[18];
    if (FileReader::Read(hdr, f, 18) != 18) {
        FileReader::Close(f);
        return;
    }
    int type = hdr[2], bpp = hdr[16], w = hdr[12] | (hdr[13] << 8), h = hdr[14] | (hdr[15] << 8);
    // Bit 0x20 of the TGA descriptor says that the rows run from top to bottom; without it the
    // bottom row comes first.
    bool topFirst = (hdr[17] & 0x20) != 0;
    // An image identification field sits between the header and the pixels.
    if (type != 2 || hdr[1] != 0 || (bpp != 24 && bpp != 32) || w != kW || h != kH ||
        (hdr[0] && FileReader::Skip(f, hdr[0]) == 0)) {
        FileReader::Close(f);
        return;
    }
    int bytes = bpp / 8;
    int32_t size = kW * kH * bytes;
    bool ok = FileReader::Read(pixels.data(), f, size) == size;
    FileReader::Close(f);
    if (!ok) return;
    struct Cell {
        int fx, fy;
        bool turned;
    };
    // Top left corner of each face's cell, indexed by face number. Face 5 sits at the foot of the
    // cross and is stored upside down, so it is read from its far corner: x = 0, y = 0 takes the
    // texel at (127, 255).
    Cell cells[6] = {{128, 64, false}, {0, 64, false}, {64, 0, false}, {64, 128, false}, {64, 64, false}, {64, 192, true}};
    for (uint32_t face : kFaceOrder) {
        Gfx::LockedRect lr{};
        if (gEnvCrossCube->LockFace(face, 0, lr, nullptr, 0) != Gfx::kOk) continue;
        // Limited by both the face and the cell, so neither the locked memory nor the neighbouring
        // cell is touched.
        uint32_t edge = std::min<uint32_t>(gEnvCrossCube->width(), 64);
        for (uint32_t y = 0; y < edge; ++y)
            for (uint32_t x = 0; x < edge; ++x) {
                const Cell& c = cells[face];
                int ix = c.turned ? c.fx + 63 - static_cast<int>(x) : c.fx + static_cast<int>(x);
                int iy = c.turned ? c.fy + 63 - static_cast<int>(y) : c.fy + static_cast<int>(y);
                // Turns a row counted from the top into its place in the file: in a picture stored
                // bottom row first, iy = 0 is row 255.
                int row = topFirst ? iy : kH - 1 - iy;
                const uint8_t* src = pixels.data() + (row * kW + ix) * bytes;
                uint8_t* dst = static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * 4;
                // TGA stores blue, green, red, the same byte order as the colour part of an
                // A8R8G8B8 texel. The fourth byte is not written.
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
            }
        gEnvCrossCube->UnlockFace(face, 0);
    }
    gEnvCrossCube->AddDirtyRect(nullptr);
}

// Smallest power of two that is at least n, but never below 2: 0 and 1 give 2, 5 gives 8 and 64
// stays 64. The loop stops at 2^30, since another shift would overflow, so a larger n gets 2^30.
int32_t NextPowerOfTwo(int32_t n) {
    int32_t p = 2;
    while (p < n && p < (1 << 30)) p <<= 1;
    return p;
}
