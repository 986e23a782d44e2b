// The renderer's standard textures as PTX files (the overlay icons: MkHudIcons.cpp; the pictures read
// in cells of their own, the big digits, needles, film strip, replay panel, map buttons and the traffic
// damage layers: MkRenderPictures.cpp): masks, particles, the finish curtain and the water bump map.
// Particles and glows are soft white discs. The screen colour mask leaves the middle of the picture
// alone and greys its corners a little. The motion-blur masks (alpha: how far the blur reaches) keep
// sharp what moves with the camera: the followed car in the chase views, the bonnet in the hood view,
// and the road far ahead in all three.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "MkData.h"
#include "render/Ptx.h"

namespace {

enum class Kind { Disc, Mask, ColourMask, ParticleAtlas, Tread, Chequer, BlurChase, BlurHood, BlurBumper };

struct TextureSpec {
    const char* path;  // game path without extension
    uint32_t size;
    Kind kind;
};

const TextureSpec kTextures[] = {
    // Font1 and EngineFont1 are the glyph sheets of MkFonts.cpp.
    {"stdstuff\\Ziel", 64, Kind::Chequer},
    // The HUD atlases (Combi, event, info boxes, minimap, distance bar, nitro bar, map view icons)
    // come with their configurations (MkHud.cpp).
    {"stdstuff\\BlurMask", 64, Kind::BlurChase},
    {"stdstuff\\BlurMask_MH", 64, Kind::BlurHood},  {"stdstuff\\BlurMask_ST", 64, Kind::BlurBumper},
    {"stdstuff\\ColorMask", 64, Kind::ColourMask},
    {"stdstuff\\skid1", 64, Kind::Tread},
    {"stdstuff\\particle1", 64, Kind::Disc},      {"stdstuff\\particle2", 256, Kind::ParticleAtlas},
    {"stdstuff\\lensflare", 64, Kind::Disc},      {"stdstuff\\expldeb", 64, Kind::Disc},
    {"stdstuff\\explfire", 64, Kind::Disc},       {"stdstuff\\spark", 32, Kind::Disc},
    {"stdstuff\\wdrop", 32, Kind::Disc},          {"stdstuff\\stone", 32, Kind::Disc},
    {"stdstuff\\carshdw", 64, Kind::Disc},        {"stdstuff\\wasserbump", 64, Kind::Mask},
};

// 0 inside the ellipse around (cu, cv) with radii (ru, rv) in texture coordinates (v down), rising
// smoothly to 1 at `reach` times its size.
float OutsideEllipse(float u, float v, float cu, float cv, float ru, float rv, float reach) {
    const float du = (u - cu) / ru, dv = (v - cv) / rv;
    const float t = std::fmin(1.0f, std::fmax(0.0f, (std::sqrt(du * du + dv * dv) - 1.0f) / (reach - 1.0f)));
    return t * t * (3.0f - 2.0f * t);
}

// How far the motion blur reaches at (u, v) of the screen.
float BlurAmount(Kind kind, float u, float v) {
    switch (kind) {
        case Kind::BlurChase:  // the car just below the middle, the road ahead above it
            return OutsideEllipse(u, v, 0.5f, 0.6f, 0.16f, 0.2f, 2.2f);
        case Kind::BlurHood: {  // the bonnet across the lower two fifths, the road ahead in the middle
            const float bonnet = std::fmin(1.0f, std::fmax(0.0f, (0.58f - v) / 0.1f));
            return OutsideEllipse(u, v, 0.5f, 0.5f, 0.18f, 0.18f, 2.2f) * bonnet;
        }
        default: return OutsideEllipse(u, v, 0.5f, 0.5f, 0.15f, 0.15f, 2.4f);  // the bumper: the road ahead
    }
}

std::vector<uint32_t> Picture(const TextureSpec& t) {
    const uint32_t n = t.size;
    std::vector<uint32_t> px(static_cast<size_t>(n) * n);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            float dx = (static_cast<float>(x) + 0.5f) / static_cast<float>(n) * 2.0f - 1.0f;
            float dy = (static_cast<float>(y) + 0.5f) / static_cast<float>(n) * 2.0f - 1.0f;
            float r = std::sqrt(dx * dx + dy * dy);
            float fall = r >= 1.0f ? 0.0f : 1.0f - r;
            uint32_t p = 0;
            switch (t.kind) {
                case Kind::Disc: p = (static_cast<uint32_t>(fall * 255.0f) << 24) | 0xFFFFFFu; break;
                case Kind::Chequer:  // the finish curtain: a chequered flag, its black squares fainter
                    p = ((x / 8 + y / 8) % 2) ? 0xB0FFFFFFu : 0x50101010u;
                    break;
                case Kind::Mask: {
                    uint32_t g = static_cast<uint32_t>(fall * 255.0f);
                    p = 0xFF000000u | (g << 16) | (g << 8) | g;
                    break;
                }
                case Kind::ParticleAtlas: {
                    // Smoke puffs in cells of an eighth by a quarter, a flash on the right half and
                    // flames in the lower left quarter: each cell a soft white blob, lumpy at its edge.
                    const uint32_t cw = x < n / 2 ? n / 8 : n / 2, ch = x < n / 2 && y < n / 2 ? n / 4 : (x < n / 2 ? n / 2 : n);
                    const float cx = (static_cast<float>(x % cw) + 0.5f) / static_cast<float>(cw) * 2.0f - 1.0f;
                    const float cy = (static_cast<float>(y % ch) + 0.5f) / static_cast<float>(ch) * 2.0f - 1.0f;
                    const float angle = std::atan2(cy, cx);
                    const float edge = 0.8f + 0.12f * std::sin(5.0f * angle + static_cast<float>(x / cw)) +
                                       0.08f * std::sin(9.0f * angle);
                    const float rr = std::sqrt(cx * cx + cy * cy) / edge;
                    const float a = rr >= 1.0f ? 0.0f : (1.0f - rr * rr) * (1.0f - rr * rr);
                    p = (static_cast<uint32_t>(a * 255.0f) << 24) | 0xFFFFFFu;
                    break;
                }
                case Kind::Tread: {
                    // A tyre print across u (the track's width): ribs of rubber with faint grooves,
                    // fading out at both edges.
                    const float across = (static_cast<float>(x) + 0.5f) / static_cast<float>(n);
                    const float rib = (x / (n / 8)) % 2 == 0 ? 1.0f : 0.7f;
                    const float sides = std::fmin(1.0f, std::fmin(across, 1.0f - across) * 6.0f);
                    const uint32_t g = static_cast<uint32_t>(40.0f * (1.0f - rib));
                    p = (static_cast<uint32_t>(rib * sides * 255.0f) << 24) | (g << 16) | (g << 8) | g;
                    break;
                }
                case Kind::BlurChase:
                case Kind::BlurHood:
                case Kind::BlurBumper: {
                    const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(n);
                    const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(n);
                    p = (static_cast<uint32_t>(BlurAmount(t.kind, u, v) * 255.0f + 0.5f) << 24) | 0xFFFFFFu;
                    break;
                }
                case Kind::ColourMask: {
                    // the composite blends towards grey by the mask's alpha
                    const float a = std::fmin(1.0f, std::fmax(0.0f, r - 0.6f)) * 96.0f;
                    p = (static_cast<uint32_t>(a) << 24) | 0xFFFFFFu;
                    break;
                }
            }
            px[static_cast<size_t>(y) * n + x] = p;
        }
    return px;
}

bool WriteRenderContent(const std::string& dir) {
    if (!mkdata::MakeDir(dir, "stdstuff") || !mkdata::MakeDir(dir, "stdstuff\\tachos") ||
        !mkdata::MakeDir(dir, "Traffic"))
        return false;
    for (const TextureSpec& t : kTextures) {
        std::string file = BuildPtxFromArgb(t.size, t.size, Picture(t), 0);
        if (!mkdata::WriteBytes(dir, std::string(t.path) + ".PTX", file.data(), file.size())) return false;
    }
    return true;
}

}  // namespace

MKDATA_WRITER(render, WriteRenderContent);
