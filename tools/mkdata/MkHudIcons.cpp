// The player overlays' icons: "Pfeile.tga", the driving-hint signs in cells of 256 x 170 texels (three
// columns, three rows; the cell of sign kind k is column (k - 1) / 3, row (k - 1) mod 3), and
// "Elemente.tga" with the stopwatch of the timer panel at texels (428, 401) to (511, 510), "Escape.tga" with
// the key cap of the race's cancel icon in its left half, and "DrivingLine.tga", the strip of the
// assisted display's driving line (a soft band across u, arrows along v). The shapes
// are white on clear: the overlays tint them (red for the wrong-way sign, yellow for the turn signs).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "MkData.h"
#include "render/Ptx.h"

namespace {

struct Point {
    float x, y;
};

float SegmentDistance(Point p, Point a, Point b) {
    const float vx = b.x - a.x, vy = b.y - a.y;
    const float len2 = vx * vx + vy * vy;
    const float t = len2 > 0.0f ? std::clamp(((p.x - a.x) * vx + (p.y - a.y) * vy) / len2, 0.0f, 1.0f) : 0.0f;
    const float dx = p.x - (a.x + vx * t), dy = p.y - (a.y + vy * t);
    return std::sqrt(dx * dx + dy * dy);
}

bool InTriangle(Point p, Point a, Point b, Point c) {
    auto side = [](Point p, Point a, Point b) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); };
    const float d1 = side(p, a, b), d2 = side(p, b, c), d3 = side(p, c, a);
    return !((d1 < 0 || d2 < 0 || d3 < 0) && (d1 > 0 || d2 > 0 || d3 > 0));
}

// A thick arrow along a path (cell coordinates, 0..1 across and down) with its head at the end.
struct Arrow {
    std::vector<Point> path;
};

// The coverage (0..1) of an arrow at a point of its cell, edges softened over a texel.
float ArrowCoverage(const Arrow& a, Point p, float texel) {
    constexpr float kHalfWidth = 0.07f, kHead = 0.17f;
    float d = 1e9f;
    for (size_t i = 1; i < a.path.size(); ++i) d = std::min(d, SegmentDistance(p, a.path[i - 1], a.path[i]));
    float cover = std::clamp((kHalfWidth - d) / texel + 0.5f, 0.0f, 1.0f);
    const Point tip = a.path.back(), from = a.path[a.path.size() - 2];
    float dx = tip.x - from.x, dy = tip.y - from.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len > 0.0f) dx /= len, dy /= len;
    const Point head{tip.x + dx * kHead * 0.9f, tip.y + dy * kHead * 0.9f};
    const Point l{tip.x - dy * kHead, tip.y + dx * kHead}, r{tip.x + dy * kHead, tip.y - dx * kHead};
    if (InTriangle(p, head, l, r)) cover = 1.0f;
    return cover;
}

// A bend of `turn` radians to the right, from the bottom of the cell upwards.
Arrow Bend(float turn, float reach) {
    Arrow a;
    Point p{0.5f, 0.92f};
    float heading = 0.0f;  // 0 = up
    a.path.push_back(p);
    const int steps = 16;
    for (int i = 0; i < steps; ++i) {
        const float t = static_cast<float>(i) / steps;
        if (t > 0.3f) heading += turn / (steps * 0.7f);
        p.x += std::sin(heading) * reach / steps;
        p.y -= std::cos(heading) * reach / steps;
        a.path.push_back(p);
    }
    return a;
}

std::string Pfeile() {
    constexpr uint32_t kW = 1024, kH = 512, kCellW = 256, kCellH = 170;
    // Sign kinds 1..9 by cell: gentle, sharp and hairpin right; the wrong-way U-turn; straight on;
    // an S-bend; a keep-right; two further bends.
    std::vector<Arrow> signs(9);
    signs[0] = Bend(0.9f, 0.75f);
    signs[1] = Bend(1.6f, 0.65f);
    signs[2] = Bend(2.9f, 0.55f);
    signs[3] = Arrow{{{0.66f, 0.88f}, {0.66f, 0.35f}, {0.6f, 0.2f}, {0.5f, 0.14f}, {0.4f, 0.2f}, {0.34f, 0.35f}, {0.34f, 0.62f}}};
    signs[4] = Arrow{{{0.5f, 0.92f}, {0.5f, 0.2f}}};
    signs[5] = Arrow{{{0.42f, 0.92f}, {0.42f, 0.7f}, {0.58f, 0.5f}, {0.58f, 0.4f}, {0.42f, 0.25f}, {0.42f, 0.18f}}};
    signs[6] = Arrow{{{0.4f, 0.92f}, {0.4f, 0.6f}, {0.6f, 0.42f}, {0.6f, 0.2f}}};
    signs[7] = Bend(1.2f, 0.7f);
    signs[8] = Bend(2.2f, 0.6f);
    std::vector<uint32_t> px(static_cast<size_t>(kW) * kH, 0x00FFFFFFu);
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < 3 * kCellW; ++x) {
            const uint32_t col = x / kCellW, row = y / kCellH;
            if (row >= 3) continue;
            // The cell is wider than high: the sign stands in a square in its middle.
            const float cx = (static_cast<float>(x % kCellW) + 0.5f - (kCellW - kCellH) * 0.5f) / kCellH;
            const float cy = (static_cast<float>(y % kCellH) + 0.5f) / kCellH;
            const float cover = ArrowCoverage(signs[col * 3 + row], Point{cx, cy}, 1.0f / kCellH);
            if (cover > 0.0f) px[static_cast<size_t>(y) * kW + x] = (static_cast<uint32_t>(cover * 255.0f) << 24) | 0xFFFFFFu;
        }
    return BuildPtxFromArgb(kW, kH, px, 0);
}

// The stopwatch: a ring with a crown and two buttons, a pale face with ticks and a hand.
std::string Elemente() {
    constexpr uint32_t kN = 512;
    std::vector<uint32_t> px(static_cast<size_t>(kN) * kN, 0x00FFFFFFu);
    const float x0 = 428.0f, y0 = 401.0f, x1 = 512.0f, y1 = 511.0f;
    // The face stands where the timer panel draws its pie: 56 of the icon's 88 units down.
    const float cx = (x0 + x1) * 0.5f, cy = y0 + (y1 - y0) * (56.0f / 88.0f), r = (x1 - x0) * 0.46f;
    for (uint32_t y = 401; y < 511; ++y)
        for (uint32_t x = 428; x < 512; ++x) {
            const float px0 = static_cast<float>(x) + 0.5f, py0 = static_cast<float>(y) + 0.5f;
            const float dx = px0 - cx, dy = py0 - cy, d = std::sqrt(dx * dx + dy * dy);
            uint32_t c = 0;
            const bool crown = std::fabs(dx) < 6.0f && py0 > cy - r - 14.0f && py0 < cy - r + 2.0f;
            const bool cap = std::fabs(dx) < 11.0f && py0 > cy - r - 20.0f && py0 < cy - r - 13.0f;
            const float side = std::atan2(dx, -dy);
            const bool button = std::fabs(std::fabs(side) - 0.75f) < 0.12f && d > r - 2.0f && d < r + 7.0f;
            if (crown || cap || button || (d > r - 6.0f && d < r)) {
                c = 0xFFFFFFFFu;  // the case
            } else if (d <= r - 6.0f) {
                c = 0xC0303030u;  // the face
                const float a = std::atan2(dy, dx);
                const float tick = std::fmod(a + 6.2831853f, 0.5235988f);
                if (d > r - 13.0f && (tick < 0.06f || tick > 0.4636f)) c = 0xFFFFFFFFu;
                // the hand, pointing up and a little right
                const Point hand{cx + 0.35f * (r - 12.0f), cy - 0.94f * (r - 12.0f)};
                if (SegmentDistance({px0, py0}, {cx, cy}, hand) < 2.0f || d < 3.5f) c = 0xFFFFFFFFu;
            }
            if (c) px[static_cast<size_t>(y) * kN + x] = c;
        }
    return BuildPtxFromArgb(kN, kN, px, 0);
}

// The "Esc" key: a rounded key cap with an arrow leaving it to the upper left, in the left half (the
// cancel icon reads u 0 to 0.5).
std::string Escape() {
    constexpr uint32_t kW = 128, kH = 64;
    std::vector<uint32_t> px(static_cast<size_t>(kW) * kH, 0x00FFFFFFu);
    const Arrow out{{{0.62f, 0.62f}, {0.32f, 0.32f}}};
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW / 2; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / 64.0f, v = (static_cast<float>(y) + 0.5f) / 64.0f;
            // Distance outside a rounded square of half side 0.36 and corner radius 0.12.
            const float qx = std::max(std::fabs(u - 0.5f) - 0.24f, 0.0f), qy = std::max(std::fabs(v - 0.5f) - 0.24f, 0.0f);
            const float edge = std::sqrt(qx * qx + qy * qy) - 0.12f;
            float cover = std::clamp(1.0f - std::fabs(edge + 0.03f) * 64.0f / 2.0f, 0.0f, 1.0f);  // the cap's rim
            cover = std::max(cover, ArrowCoverage(out, Point{u, v}, 1.0f / 64.0f) * 0.9f);
            if (cover > 0.0f) px[static_cast<size_t>(y) * kW + x] = (static_cast<uint32_t>(cover * 255.0f) << 24) | 0xFFFFFFu;
        }
    return BuildPtxFromArgb(kW, kH, px, 0);
}

// The driving line's strip: bright in the middle of u, fading to the edges, with arrow marks along v.
std::string DrivingLine() {
    constexpr uint32_t kN = 64;
    std::vector<uint32_t> px(static_cast<size_t>(kN) * kN);
    for (uint32_t y = 0; y < kN; ++y)
        for (uint32_t x = 0; x < kN; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / kN, v = (static_cast<float>(y) + 0.5f) / kN;
            const float across = 1.0f - std::fabs(u - 0.5f) * 2.0f;
            // A chevron every quarter of v, pointing along the line.
            const float phase = std::fmod(v * 4.0f + std::fabs(u - 0.5f) * 1.2f, 1.0f);
            const float mark = phase < 0.25f ? 1.0f : 0.55f;
            const float a = std::clamp(across * 1.6f, 0.0f, 1.0f) * mark;
            px[static_cast<size_t>(y) * kN + x] = (static_cast<uint32_t>(a * 255.0f) << 24) | 0xFFFFFFu;
        }
    return BuildPtxFromArgb(kN, kN, px, 0);
}

bool WriteHudIcons(const std::string& dir) {
    const std::string arrows = Pfeile(), watch = Elemente(), escape = Escape(), line = DrivingLine();
    return mkdata::WriteBytes(dir, "stdstuff\\Pfeile.PTX", arrows.data(), arrows.size()) &&
           mkdata::WriteBytes(dir, "stdstuff\\Elemente.PTX", watch.data(), watch.size()) &&
           mkdata::WriteBytes(dir, "stdstuff\\Escape.PTX", escape.data(), escape.size()) &&
           mkdata::WriteBytes(dir, "stdstuff\\DrivingLine.PTX", line.data(), line.size());
}

}  // namespace

MKDATA_WRITER(hudicons, WriteHudIcons);
