// The renderer's standard pictures that the game samples in cells of its own:
// - "stdstuff\Font1_big": the cockpit's digital speed display reads digit d from the cell 23 x 32
//   texels at (23 d, 35), and the arc bar from the ring of radius 36 to 60 around (56.5, 234.5). Both
//   are drawn black with the picture's alpha (premultiplied), so the shapes live in the alpha: LCD
//   segments with faint unlit ones, and the bar in sixteen segments.
// - "stdstuff\Needles1" (64 x 128): eight needle styles in bands of 16 rows, the pivot at column 48,
//   the tip at the left; premultiplied, tinted grey by the sunlight.
// - "stdstuff\Filmstreifen": one tile of the replay's film bars (repeated ten times across a bar); its
//   bottom edge is the inner edge of the bar, the sprocket holes lie towards the screen's edge.
// - "stdstuff\ReplayUI" (384 x 192): the replay panel's icons in 6 x 3 cells of 64 texels: to the
//   start, back, play, pause, forward, to the end; row 0 the button, row 1 its highlight, row 2 pressed.
// - "stdstuff\mapbuttons_de/_en/_fr" (256 x 128): the map view's keys in cells of 64 texels, four
//   columns and two rows, each a key cap with the key's name on the keyboards of that language; the
//   legend's names beside them are the data set's texts 977 to 982.
// - "Traffic\Scratch" and "Traffic\Dirt" (and the same in each car's texture folder): the damage layers, tiling: scratches and chips
//   over a film of grime (alpha), and mottled dirt around half grey (the layer doubles it).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "MkData.h"
#include "MkDataSet.h"
#include "MkFontOutlines.h"
#include "render/Ptx.h"

namespace {

constexpr float kPi = 3.14159265f;

// A picture of straight-alpha 0xAARRGGBB pixels, top row first.
struct Canvas {
    int w, h;
    std::vector<uint32_t> px;
    Canvas(int width, int height, uint32_t fill = 0) : w(width), h(height), px(static_cast<size_t>(width) * height, fill) {}

    // Lays colour rgb with opacity a over the pixel.
    void Over(int x, int y, uint32_t rgb, float a) {
        if (x < 0 || y < 0 || x >= w || y >= h || !(a > 0.0f)) return;
        a = std::min(a, 1.0f);
        uint32_t& p = px[static_cast<size_t>(y) * w + x];
        const float da = static_cast<float>(p >> 24) / 255.0f;
        const float oa = a + da * (1.0f - a);
        uint32_t out = static_cast<uint32_t>(oa * 255.0f + 0.5f) << 24;
        for (int s = 0; s <= 16; s += 8) {
            const float c = static_cast<float>((rgb >> s) & 0xFF), d = static_cast<float>((p >> s) & 0xFF);
            const float v = oa > 0.0f ? (c * a + d * da * (1.0f - a)) / oa : 0.0f;
            out |= static_cast<uint32_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f) << s;
        }
        p = out;
    }

    // Lays rgb over the box (x0, y0)-(x1, y1) with the opacity a times the coverage of the shape
    // inside(x, y) (in texel coordinates, centres at + 0.5), sampled 4 x 4 times per texel.
    void Shape(int x0, int y0, int x1, int y1, uint32_t rgb, float a, const std::function<bool(float, float)>& inside) {
        for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(w, x1); ++x) {
                int n = 0;
                for (int j = 0; j < 4; ++j)
                    for (int i = 0; i < 4; ++i)
                        if (inside(static_cast<float>(x) + (static_cast<float>(i) + 0.5f) / 4.0f,
                                   static_cast<float>(y) + (static_cast<float>(j) + 0.5f) / 4.0f))
                            ++n;
                if (n) Over(x, y, rgb, a * static_cast<float>(n) / 16.0f);
            }
    }

    void Fill(int x0, int y0, int x1, int y1, uint32_t rgb, float a) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) Over(x, y, rgb, a);
    }

    // For blending with source factor one: each colour times its alpha.
    void Premultiply() {
        for (uint32_t& p : px) {
            const uint32_t a = p >> 24;
            uint32_t out = a << 24;
            for (int s = 0; s <= 16; s += 8) out |= (((p >> s) & 0xFF) * a + 127) / 255 << s;
            p = out;
        }
    }

    std::string Ptx(int levels) const { return BuildPtxFromArgb(static_cast<uint32_t>(w), static_cast<uint32_t>(h), px, levels); }
};

float SegmentDistance(float px, float py, float ax, float ay, float bx, float by) {
    const float vx = bx - ax, vy = by - ay;
    const float len2 = vx * vx + vy * vy;
    const float t = len2 > 0.0f ? std::clamp(((px - ax) * vx + (py - ay) * vy) / len2, 0.0f, 1.0f) : 0.0f;
    const float dx = px - (ax + vx * t), dy = py - (ay + vy * t);
    return std::sqrt(dx * dx + dy * dy);
}

// Signed distance to a rounded box with centre (cx, cy), half sizes hx, hy and corner radius r.
float RoundBoxDistance(float x, float y, float cx, float cy, float hx, float hy, float r) {
    const float qx = std::fabs(x - cx) - hx + r, qy = std::fabs(y - cy) - hy + r;
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

bool InTriangle(float x, float y, float ax, float ay, float bx, float by, float cx, float cy) {
    auto side = [&](float ux, float uy, float vx, float vy) { return (vx - ux) * (y - uy) - (vy - uy) * (x - ux); };
    const float d1 = side(ax, ay, bx, by), d2 = side(bx, by, cx, cy), d3 = side(cx, cy, ax, ay);
    return !((d1 < 0 || d2 < 0 || d3 < 0) && (d1 > 0 || d2 > 0 || d3 > 0));
}

// A small deterministic generator, so every run writes the same pictures.
struct Lcg {
    uint32_t s;
    float Next() {
        s = s * 1664525u + 1013904223u;
        return static_cast<float>(s >> 8) / 16777216.0f;
    }
};

uint32_t Hash(int x, int y, uint32_t seed) {
    uint32_t h = seed ^ (static_cast<uint32_t>(x) * 374761393u) ^ (static_cast<uint32_t>(y) * 668265263u);
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// Smooth value noise in 0..1 on a lattice of `cells` per side that wraps over the picture's edge n.
float TileNoise(float x, float y, int n, int cells, uint32_t seed) {
    const float step = static_cast<float>(n) / static_cast<float>(cells);
    const float fx = x / step, fy = y / step;
    const int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
    const float tx = fx - static_cast<float>(ix), ty = fy - static_cast<float>(iy);
    auto at = [&](int i, int j) {
        return static_cast<float>(Hash(((i % cells) + cells) % cells, ((j % cells) + cells) % cells, seed) & 0xFFFF) / 65535.0f;
    };
    const float sx = tx * tx * (3.0f - 2.0f * tx), sy = ty * ty * (3.0f - 2.0f * ty);
    const float top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * sx;
    const float bottom = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * sx;
    return top + (bottom - top) * sy;
}

float TileFbm(float x, float y, int n, uint32_t seed) {
    return 0.5f * TileNoise(x, y, n, 4, seed) + 0.3f * TileNoise(x, y, n, 8, seed + 1) + 0.2f * TileNoise(x, y, n, 16, seed + 2);
}

uint32_t Mix(uint32_t a, uint32_t b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    uint32_t out = 0;
    for (int s = 0; s <= 16; s += 8) {
        const float ca = static_cast<float>((a >> s) & 0xFF), cb = static_cast<float>((b >> s) & 0xFF);
        out |= static_cast<uint32_t>(ca + (cb - ca) * t + 0.5f) << s;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------
// Font1_big

constexpr uint8_t kDigitSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// One LCD digit in the cell 23 x 32 at (x0, y0): slanted segments, the unlit ones faint.
void LcdDigit(Canvas& c, int x0, int y0, int digit) {
    const float l = static_cast<float>(x0) + 5.5f, r = static_cast<float>(x0) + 17.5f;
    const float t = static_cast<float>(y0) + 4.5f, b = static_cast<float>(y0) + 28.0f, m = (t + b) * 0.5f;
    constexpr float g = 1.6f, half = 1.5f, slant = 0.14f;
    const float seg[7][4] = {
        {l + g, t, r - g, t}, {r, t + g, r, m - g}, {r, m + g, r, b - g}, {l + g, b, r - g, b},
        {l, m + g, l, b - g}, {l, t + g, l, m - g}, {l + g, m, r - g, m},
    };
    for (int y = y0; y < y0 + 32; ++y)
        for (int x = x0 + 1; x < x0 + 23; ++x) {
            const float py = static_cast<float>(y) + 0.5f, px = static_cast<float>(x) + 0.5f - (m - py) * slant;
            float lit = 0.0f, unlit = 0.0f;
            for (int s = 0; s < 7; ++s) {
                const float d = SegmentDistance(px, py, seg[s][0], seg[s][1], seg[s][2], seg[s][3]);
                const float cover = std::clamp(half + 0.5f - d, 0.0f, 1.0f);
                if (kDigitSegments[digit] & (1u << s)) lit = std::max(lit, cover);
                else unlit = std::max(unlit, cover);
            }
            const float a = std::max(lit * 0.92f, unlit * 0.1f);
            if (a > 0.0f) c.Over(x, y, 0xFFFFFF, a);
        }
}

std::string FontBig() {
    Canvas c(256, 256);
    for (int d = 0; d < 10; ++d) LcdDigit(c, 23 * d, 35, d);
    // The arc bar: angles 0.3386 to 2.3562 from the left, radius 36 to 60 around (56.5, 234.5), in
    // sixteen segments with thin gaps; a little more on both ends so the strip's end never samples clear.
    constexpr float kCx = 56.5f, kCy = 234.5f, kStart = 0.3386f, kSweep = 2.0176f;
    for (int y = 168; y < 240; ++y)
        for (int x = 0; x < 120; ++x) {
            const float dx = kCx - (static_cast<float>(x) + 0.5f), dy = kCy - (static_cast<float>(y) + 0.5f);
            const float rr = std::sqrt(dx * dx + dy * dy), a = std::atan2(dy, dx);
            if (a < kStart - 0.06f || a > kStart + kSweep + 0.06f) continue;
            const float radial = std::clamp(std::min(rr - 37.0f, 59.0f - rr) + 0.5f, 0.0f, 1.0f);
            const float phase = std::fmod((a - kStart) / (kSweep / 16.0f) + 16.0f, 1.0f);
            const float gap = std::clamp(std::min(phase, 1.0f - phase) * (rr * kSweep / 16.0f) - 0.6f, 0.0f, 1.0f);
            const float alpha = radial * std::max(gap * 0.9f, 0.1f);
            if (alpha > 0.0f) c.Over(x, y, 0xFFFFFF, alpha);
        }
    c.Premultiply();
    return c.Ptx(0);
}

// ---------------------------------------------------------------------------------------------------
// Needles1

std::string Needles() {
    Canvas c(64, 128);
    struct Style {
        uint32_t body, tip;
        float tipWidth, baseWidth;
    };
    const Style kStyles[8] = {
        {0xF4F4F0, 0xF4F4F0, 0.7f, 1.8f}, {0xE02818, 0xE02818, 0.6f, 2.0f}, {0xFF8A1C, 0xFFD060, 0.7f, 2.2f},
        {0xE02818, 0xFFFFFF, 0.8f, 2.4f}, {0xFFD21E, 0xFFD21E, 0.6f, 1.8f}, {0x7CC8FF, 0xE8F6FF, 0.7f, 2.0f},
        {0x9CE030, 0x9CE030, 0.6f, 1.8f}, {0x202020, 0xF0F0F0, 0.9f, 2.6f},
    };
    for (int k = 0; k < 8; ++k) {
        const Style& s = kStyles[k];
        const float cy = 16.0f * static_cast<float>(k) + 7.5f, pivot = 48.0f;
        const int top = 16 * k;
        // The pointer from the tip (x 2) to the pivot, tapering, and its short tail.
        c.Shape(0, top, 64, top + 16, s.body, 1.0f, [&](float x, float y) {
            if (x < 2.0f || x > 59.0f) return false;
            float hw;
            if (x <= pivot) hw = s.tipWidth + (s.baseWidth - s.tipWidth) * (x - 2.0f) / (pivot - 2.0f);
            else hw = s.baseWidth;
            return std::fabs(y - cy) <= hw;
        });
        // The tip's last third in its own colour.
        c.Shape(0, top, 20, top + 16, s.tip, 1.0f, [&](float x, float y) {
            if (x < 2.0f || x > 17.0f) return false;
            return std::fabs(y - cy) <= s.tipWidth + (s.baseWidth - s.tipWidth) * (x - 2.0f) / (pivot - 2.0f);
        });
        // The hub: a dark cap with a rim and a bright screw in the middle.
        c.Shape(40, top, 58, top + 16, 0x2A2A2E, 1.0f,
                [&](float x, float y) { return (x - pivot) * (x - pivot) + (y - cy) * (y - cy) <= 4.6f * 4.6f; });
        c.Shape(40, top, 58, top + 16, 0x707078, 1.0f, [&](float x, float y) {
            const float d2 = (x - pivot) * (x - pivot) + (y - cy) * (y - cy);
            return d2 <= 4.6f * 4.6f && d2 >= 3.6f * 3.6f;
        });
        c.Shape(40, top, 58, top + 16, 0xC8C8CC, 1.0f,
                [&](float x, float y) { return (x - pivot) * (x - pivot) + (y - cy) * (y - cy) <= 1.3f * 1.3f; });
    }
    c.Premultiply();
    return c.Ptx(0);
}

// ---------------------------------------------------------------------------------------------------
// Filmstreifen

std::string FilmStrip() {
    constexpr int kN = 128;
    Canvas c(kN, kN);
    for (int y = 0; y < kN; ++y)
        for (int x = 0; x < kN; ++x) {
            const float grain = TileNoise(static_cast<float>(x), static_cast<float>(y), kN, 32, 7u) * 10.0f;
            const uint32_t g = static_cast<uint32_t>(14.0f + grain);
            c.px[static_cast<size_t>(y) * kN + x] = 0xF0000000u | (g << 16) | (g << 8) | (g + 2);
        }
    // Two sprocket holes per tile towards the screen's edge (the top rows).
    for (float hx : {32.0f, 96.0f})
        c.Shape(0, 0, kN, 48, 0xE8E8DE, 0.95f,
                [&](float x, float y) { return RoundBoxDistance(x, y, hx, 25.0f, 11.0f, 13.0f, 4.0f) <= 0.0f; });
    // The edge print of the stock: short amber marks and a key number dash every half tile.
    for (int x0 = 0; x0 < kN; x0 += 16) c.Fill(x0 + 3, 70, x0 + (x0 % 64 == 0 ? 13 : 8), 75, 0x9A7428, 0.85f);
    // The frame line towards the picture: a grey rule, then a dark border fading in.
    for (int y = 104; y < 108; ++y)
        for (int x = 0; x < kN; ++x) c.Over(x, y, 0x4A4A4C, 0.9f);
    for (int y = 116; y < kN; ++y)
        for (int x = 0; x < kN; ++x) c.Over(x, y, 0x000000, 0.5f * static_cast<float>(y - 115) / 12.0f);
    return c.Ptx(1);
}

// ---------------------------------------------------------------------------------------------------
// ReplayUI

// Whether (x, y) of a cell (0..64 each way) lies in the icon of column col.
bool ReplayIcon(int col, float x, float y) {
    // An arrow head with its tip at x = tip and its base upright at x = base.
    auto head = [&](float tip, float base) { return InTriangle(x, y, tip, 32.0f, base, 19.0f, base, 45.0f); };
    auto bar = [&](float a, float b) { return x >= a && x <= b && y >= 19.0f && y <= 45.0f; };
    switch (col) {
        case 0: return bar(17.0f, 21.5f) || head(22.0f, 45.0f);           // to the start
        case 1: return head(15.0f, 32.0f) || head(31.0f, 48.0f);         // back
        case 2: return InTriangle(x, y, 47.0f, 32.0f, 22.0f, 17.0f, 22.0f, 47.0f);  // play
        case 3: return bar(21.0f, 28.5f) || bar(35.5f, 43.0f);           // pause
        case 4: return head(49.0f, 32.0f) || head(33.0f, 16.0f);       // forward
        default: return bar(42.5f, 47.0f) || head(42.0f, 19.0f);        // to the end
    }
}

std::string ReplayPanelAtlas() {
    constexpr int kCell = 64;
    Canvas c(6 * kCell, 3 * kCell);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 6; ++col) {
            const int x0 = col * kCell, y0 = row * kCell;
            const float fx = static_cast<float>(x0), fy = static_cast<float>(y0);
            auto plate = [&](float inset) {
                return [=](float x, float y) {
                    return RoundBoxDistance(x - fx, y - fy, 32.0f, 32.0f, 28.0f - inset, 28.0f - inset, 10.0f - inset) <= 0.0f;
                };
            };
            auto icon = [&](float dx, float dy) {
                return [=](float x, float y) { return ReplayIcon(col, x - fx - dx, y - fy - dy); };
            };
            if (row == 1) {
                // The highlight: an amber glow around the plate's edge and the icon lit amber.
                for (int y = y0; y < y0 + kCell; ++y)
                    for (int x = x0; x < x0 + kCell; ++x) {
                        const float d = RoundBoxDistance(static_cast<float>(x - x0) + 0.5f, static_cast<float>(y - y0) + 0.5f,
                                                         32.0f, 32.0f, 28.0f, 28.0f, 10.0f);
                        const float ring = std::clamp(1.0f - std::fabs(d + 1.0f) / 4.0f, 0.0f, 1.0f);
                        c.Over(x, y, 0xFFB838, ring * ring * 0.95f);
                        if (d < -1.0f) c.Over(x, y, 0xFFB838, 0.16f);
                    }
                c.Shape(x0, y0, x0 + kCell, y0 + kCell, 0xFFE2A0, 1.0f, icon(0.0f, 0.0f));
                continue;
            }
            const bool pressed = row == 2;
            c.Shape(x0, y0, x0 + kCell, y0 + kCell, pressed ? 0x3A3222 : 0xB0B8C4, 0.9f, plate(0.0f));
            c.Shape(x0, y0, x0 + kCell, y0 + kCell, pressed ? 0x121416 : 0x1E2329, 0.85f, plate(2.0f));
            // A sheen over the top half of the plate.
            c.Shape(x0, y0, x0 + kCell, y0 + 32, 0xFFFFFF, 0.07f, [&](float x, float y) {
                return y - fy < 30.0f && RoundBoxDistance(x - fx, y - fy, 32.0f, 32.0f, 26.0f, 26.0f, 8.0f) <= 0.0f;
            });
            if (!pressed) c.Shape(x0, y0, x0 + kCell, y0 + kCell, 0x000000, 0.5f, icon(1.5f, 1.5f));  // its shadow
            c.Shape(x0, y0, x0 + kCell, y0 + kCell, pressed ? 0xC8C8C8 : 0xFFFFFF, 1.0f,
                    icon(pressed ? 1.0f : 0.0f, pressed ? 1.0f : 0.0f));
        }
    return c.Ptx(1);
}

// ---------------------------------------------------------------------------------------------------
// mapbuttons_de, _en, _fr

enum class KeyArrow { None, Up, Down, Cross };

struct MapKey {
    const char32_t* caption;  // the name printed on the key; may be empty
    KeyArrow arrow;
};

// Dark strokes of the demo font laid over a key cap, centred on (cx, cy) and fitting maxWidth.
void Caption(Canvas& c, const std::u32string& text, float cx, float cy, float maxWidth) {
    if (text.empty()) return;
    const float advance = 5.5f, n = static_cast<float>(text.size());
    const float unit = std::min(2.0f, maxWidth / (n * advance - 1.5f));
    const float width = (n * advance - 1.5f) * unit, height = 6.0f * unit * 1.1f;
    Canvas mask(c.w, c.h);
    for (size_t i = 0; i < text.size(); ++i) {
        const float gx = cx - width * 0.5f + static_cast<float>(i) * advance * unit;
        const int x = std::max(0, static_cast<int>(gx) - 3), y = std::max(0, static_cast<int>(cy - height * 0.5f) - 6);
        mkfonts::RasterCell cell{x, y, std::min(static_cast<int>(7.0f * unit) + 6, c.w - x),
                                 std::min(static_cast<int>(height) + 12, c.h - y), gx - static_cast<float>(x),
                                 cy - height * 0.5f - static_cast<float>(y), unit, unit * 1.1f, unit * 0.55f, true};
        mkfonts::RasterStrokes(mask.px, static_cast<uint32_t>(mask.w), cell, mkfonts::GlyphStrokes(text[i]));
    }
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const uint32_t a = mask.px[static_cast<size_t>(y) * c.w + x] >> 24;
            if (a) c.Over(x, y, 0x23262B, static_cast<float>(a) / 255.0f);
        }
}

void KeyCap(Canvas& c, int x0, int y0, const MapKey& key) {
    const float fx = static_cast<float>(x0), fy = static_cast<float>(y0);
    // The cap's skirt, darker below, and its top face, lighter towards the top.
    c.Shape(x0, y0, x0 + 64, y0 + 64, 0x3A3E44, 1.0f,
            [&](float x, float y) { return RoundBoxDistance(x - fx, y - fy, 32.0f, 32.5f, 27.0f, 27.5f, 9.0f) <= 0.0f; });
    c.Shape(x0, y0, x0 + 64, y0 + 64, 0x9A9EA4, 1.0f,
            [&](float x, float y) { return RoundBoxDistance(x - fx, y - fy, 32.0f, 32.5f, 25.5f, 26.0f, 8.0f) <= 0.0f; });
    for (int y = y0; y < y0 + 64; ++y) {
        const uint32_t face = Mix(0xF4F4F2, 0xCDCFD2, static_cast<float>(y - y0 - 8) / 40.0f);
        c.Shape(x0, y, x0 + 64, y + 1, face, 1.0f,
                [&](float x, float yy) { return RoundBoxDistance(x - fx, yy - fy, 32.0f, 29.5f, 21.5f, 21.5f, 6.0f) <= 0.0f; });
    }
    const bool withArrow = key.arrow == KeyArrow::Up || key.arrow == KeyArrow::Down;
    const std::u32string text = key.caption;
    Caption(c, text, fx + 32.0f, fy + (withArrow ? 22.0f : 29.5f), 40.0f);
    auto tri = [&](float ax, float ay, float bx, float by, float qx, float qy) {
        c.Shape(x0, y0, x0 + 64, y0 + 64, 0x23262B, 1.0f,
                [&](float x, float y) { return InTriangle(x - fx, y - fy, ax, ay, bx, by, qx, qy); });
    };
    switch (key.arrow) {
        case KeyArrow::Up: tri(32.0f, 33.0f, 25.0f, 43.0f, 39.0f, 43.0f); break;
        case KeyArrow::Down: tri(32.0f, 43.0f, 25.0f, 33.0f, 39.0f, 33.0f); break;
        case KeyArrow::Cross:
            tri(32.0f, 11.0f, 26.0f, 20.0f, 38.0f, 20.0f);
            tri(32.0f, 48.0f, 26.0f, 39.0f, 38.0f, 39.0f);
            tri(13.0f, 29.5f, 22.0f, 23.5f, 22.0f, 35.5f);
            tri(51.0f, 29.5f, 42.0f, 23.5f, 42.0f, 35.5f);
            c.Shape(x0, y0, x0 + 64, y0 + 64, 0x23262B, 1.0f, [&](float x, float y) {
                return (x - fx - 32.0f) * (x - fx - 32.0f) + (y - fy - 29.5f) * (y - fy - 29.5f) <= 9.0f;
            });
            break;
        case KeyArrow::None: break;
    }
}

// The keys of the map view in the cells the legend reads: row 0 pan (the arrow keys), zoom out
// (page down), zoom in (page up); row 1 the legend (tab), the infos (insert), centre the car (home).
std::string MapButtons(const MapKey (&keys)[6]) {
    Canvas c(256, 128);
    const int cells[6][2] = {{0, 0}, {64, 0}, {128, 0}, {0, 64}, {64, 64}, {128, 64}};
    for (int i = 0; i < 6; ++i) KeyCap(c, cells[i][0], cells[i][1], keys[i]);
    return c.Ptx(1);
}

const MapKey kKeysEn[6] = {{U"", KeyArrow::Cross}, {U"PgDn", KeyArrow::None}, {U"PgUp", KeyArrow::None},
                           {U"Tab", KeyArrow::None}, {U"Ins", KeyArrow::None}, {U"Home", KeyArrow::None}};
const MapKey kKeysDe[6] = {{U"", KeyArrow::Cross}, {U"Bild", KeyArrow::Down}, {U"Bild", KeyArrow::Up},
                           {U"Tab", KeyArrow::None}, {U"Einfg", KeyArrow::None}, {U"Pos1", KeyArrow::None}};
const MapKey kKeysFr[6] = {{U"", KeyArrow::Cross}, {U"Suiv", KeyArrow::Down}, {U"Préc", KeyArrow::Up},
                           {U"Tab", KeyArrow::None}, {U"Inser", KeyArrow::None}, {U"Début", KeyArrow::None}};

// ---------------------------------------------------------------------------------------------------
// Traffic\Scratch and Traffic\Dirt

std::string Scratch() {
    constexpr int kN = 64;
    Canvas c(kN, kN);
    for (int y = 0; y < kN; ++y)
        for (int x = 0; x < kN; ++x) {
            const float n = TileFbm(static_cast<float>(x), static_cast<float>(y), kN, 21u);
            c.px[static_cast<size_t>(y) * kN + x] = 0;
            c.Over(x, y, Mix(0x7A705E, 0x4E463A, n), 0.12f + 0.4f * n * n);
        }
    // Scratches: thin bright lines, most of them along the body (near horizontal), wrapping round.
    Lcg rng{0x5C7A7C8u};
    for (int s = 0; s < 16; ++s) {
        const float x = rng.Next() * kN, y = rng.Next() * kN, len = 8.0f + rng.Next() * 30.0f;
        const float angle = s % 4 == 3 ? rng.Next() * kPi : (rng.Next() - 0.5f) * 0.7f;
        const float ex = x + std::cos(angle) * len, ey = y + std::sin(angle) * len;
        const float half = 0.35f + rng.Next() * 0.4f;
        for (int py = 0; py < kN; ++py)
            for (int px = 0; px < kN; ++px) {
                float d = 1e9f;
                for (int oy = -1; oy <= 1; ++oy)
                    for (int ox = -1; ox <= 1; ++ox)
                        d = std::min(d, SegmentDistance(static_cast<float>(px + ox * kN) + 0.5f, static_cast<float>(py + oy * kN) + 0.5f,
                                                        x, y, ex, ey));
                const float cover = std::clamp(half + 0.5f - d, 0.0f, 1.0f);
                if (cover > 0.0f) c.Over(px, py, 0xDCDEE2, cover * 0.95f);
            }
    }
    // Chips: small dark spots of bare primer with a light rim.
    for (int s = 0; s < 6; ++s) {
        const float x = rng.Next() * kN, y = rng.Next() * kN, r = 1.2f + rng.Next() * 1.6f;
        for (int py = 0; py < kN; ++py)
            for (int px = 0; px < kN; ++px) {
                const float dx = std::fmod(std::fabs(static_cast<float>(px) + 0.5f - x) + kN * 0.5f, static_cast<float>(kN)) - kN * 0.5f;
                const float dy = std::fmod(std::fabs(static_cast<float>(py) + 0.5f - y) + kN * 0.5f, static_cast<float>(kN)) - kN * 0.5f;
                const float d = std::sqrt(dx * dx + dy * dy);
                if (d < r + 0.8f) c.Over(px, py, 0xB8BABE, std::clamp(r + 0.8f - d, 0.0f, 1.0f) * 0.8f);
                if (d < r) c.Over(px, py, 0x2C2824, std::clamp(r - d, 0.0f, 1.0f) * 0.95f);
            }
    }
    return c.Ptx(0);
}

std::string Dirt() {
    constexpr int kN = 64;
    Canvas c(kN, kN);
    Lcg rng{0xD1A7u};
    for (int y = 0; y < kN; ++y)
        for (int x = 0; x < kN; ++x) {
            const float n = TileFbm(static_cast<float>(x), static_cast<float>(y), kN, 33u);
            const float speck = rng.Next() < 0.04f ? 0.25f : 0.0f;
            // Half grey leaves the paint as it is (the layer doubles it); dirt darkens and browns it.
            c.px[static_cast<size_t>(y) * kN + x] = 0xFF000000u | Mix(0x82786C, 0x4A3A28, n * n * 1.4f + speck);
        }
    return c.Ptx(0);
}

bool WriteRenderPictures(const std::string& dir) {
    const struct {
        const char* path;
        std::string file;
    } pictures[] = {
        {"stdstuff\\Font1_big.PTX", FontBig()},
        {"stdstuff\\Needles1.PTX", Needles()},
        {"stdstuff\\Filmstreifen.PTX", FilmStrip()},
        {"stdstuff\\ReplayUI.PTX", ReplayPanelAtlas()},
        {"stdstuff\\mapbuttons_de.PTX", MapButtons(kKeysDe)},
        {"stdstuff\\mapbuttons_en.PTX", MapButtons(kKeysEn)},
        {"stdstuff\\mapbuttons_fr.PTX", MapButtons(kKeysFr)},
        {"Traffic\\Scratch.PTX", Scratch()},
        {"Traffic\\Dirt.PTX", Dirt()},
    };
    for (const auto& p : pictures)
        if (!mkdata::WriteBytes(dir, p.path, p.file.data(), p.file.size())) return false;
    // The cars read their damage layers from their own texture folders: the same pictures.
    for (const char* car : {"Demo", "Van"}) {
        const std::string folder = std::string("Autos\\") + car + "\\Textures";
        if (!mkdata::MakeDir(dir, folder)) return false;
        for (const auto& p : pictures)
            if (std::strncmp(p.path, "Traffic\\", 8) == 0 &&
                !mkdata::WriteBytes(dir, folder + (p.path + 7), p.file.data(), p.file.size()))
                return false;
    }
    return true;
}

}  // namespace

MKDATA_WRITER(renderpictures, WriteRenderPictures);

// The names the map view's legend writes beside the keys.
MKDATA_DATASET(mapview, R"(
table 0 Sprachen
text 977 | Legende | Legend | Légende
text 978 | Ansicht verschieben | Pan view | Déplacer la vue
text 979 | Herauszoomen | Zoom out | Zoom arrière
text 980 | Hineinzoomen | Zoom in | Zoom avant
text 981 | Auto zentrieren | Centre car | Centrer la voiture
text 982 | Infos ein/aus | Toggle infos | Infos oui/non
)");
