// Drawing of the Combi and of its speed marker view: the dial rules (reference mapping, polar points,
// scale pieces stretched over segments, needles and digit labels) in one place for both.
#include "hud/HudCombiDraw.h"

#include <algorithm>
#include <cmath>

#include "cars/AutoStruct.h"
#include "hud/HudConfig.h"
#include "core/RaceInfo.h"
#include "render/Overlay2D.h"
#include "render/Renderer.h"

namespace {
// A float truncated into the label range; a configured step beyond it gives no sensible label anyway.
int64_t TruncToLabel(float v) {
    // The upper bound is tested before the cast, because converting a float outside the range of
    // int64_t is undefined. Negative values and NaN fail both comparisons and give 0.
    const float t = std::trunc(v);
    return t >= 1.0e12f ? int64_t(1000000000000) : (t > 0.0f ? static_cast<int64_t>(t) : 0);
}
// A piece never spans more segments than this; longer pieces are drawn with this many.
constexpr int32_t kMaxPieceSegments = 256;
// Scale segments drawn per dial at most (a scrolled or misconfigured scale is cut here).
constexpr int32_t kMaxDialSegments = 512;
}  // namespace

Gfx::BaseTexture* CombiAtlas() { return gStdTextures[kTexCombi]; }

// Builds the linear map from reference units to drawn units, separately for x and y. With ref x 0
// to 256 drawn at 100 to 228, sx is 0.5 and ox is 100, so a centre at 64 lands on cx = 132. A
// reference rectangle of zero width or height gets scale 0, which collapses that axis onto the
// drawn edge instead of dividing by zero.
DialFrame::DialFrame(const float drawn[4], const float ref[4], const float centre[2]) {
    const float rw = ref[2] - ref[0], rh = ref[3] - ref[1];
    sx = rw != 0.0f ? (drawn[2] - drawn[0]) / rw : 0.0f;
    sy = rh != 0.0f ? (drawn[3] - drawn[1]) / rh : 0.0f;
    ox = drawn[0] - ref[0] * sx;
    oy = drawn[1] - ref[1] * sy;
    // Kept in drawn units, not reference units, because Label compares it with an already mapped
    // top edge.
    bottom = drawn[3];
    cx = ox + centre[0] * sx;
    cy = oy + centre[1] * sy;
}

// Positions are measured from the reference origin, so the frame's centre plays no part here; only
// the polar methods use cx and cy.
void DialFrame::Quad(const float pos[4], const float tex[4], uint32_t colour) const {
    Overlay2D::DrawQuad(colour, CombiAtlas(), ox + pos[0] * sx, oy + pos[1] * sy, ox + pos[2] * sx, oy + pos[3] * sy,
                        tex[0], tex[1], tex[2], tex[3], true);
}

// The mask is state of the overlay, not of this frame: it applies to later draws until
// ClearDialMask, so each dial has to clear it before drawing something that must not be cut.
void DialFrame::Mask(const float pos[4], const float tex[4]) const {
    Overlay2D::SetMask(CombiAtlas(), ox + pos[0] * sx, oy + pos[1] * sy, ox + pos[2] * sx, oy + pos[3] * sy, tex[0],
                       tex[1], tex[2], tex[3]);
}

void ClearDialMask() { Overlay2D::SetMask(nullptr, 0, 0, 0, 0, 0, 0, 0, 0); }

namespace {

// The direction of a texture rectangle encodes how the artwork lies in the atlas. If exactly one
// axis runs backwards the product is negative and the piece counts as turned on its side; a zero
// extent counts as upright.
bool Upright(const float t[4]) { return (t[2] - t[0]) * (t[3] - t[1]) >= 0.0f; }

// Texture point of a piece at fraction f from its counter-clockwise end, on the inner or outer rim.
void PieceUv(const float t[4], float f, bool inner, float& u, float& v) {
    // Upright art runs along u with its outer rim at t[1]; sideways art runs along v with its
    // outer rim at t[0].
    if (Upright(t)) {
        u = t[0] + (t[2] - t[0]) * f;
        v = inner ? t[3] : t[1];
    } else {
        v = t[1] + (t[3] - t[1]) * f;
        u = inner ? t[2] : t[0];
    }
}

}  // namespace

// Gives an end piece as many segments as its width needs at the scale of the middle piece, which
// spans `segments`. A cap 0.125 wide beside a step 0.5 wide with 10 segments gives 2.5, rounded up
// to 3.
int32_t PieceSegments(const float cap[4], const float step[4], int32_t segments) {
    const float sw = step[2] - step[0];
    if (sw == 0.0f) return 0;
    const float n = std::ceil((cap[2] - cap[0]) * static_cast<float>(segments) / sw);
    // Written as a negation so that NaN is rejected together with zero and negative counts, before
    // the cast below.
    if (!(n > 0.0f)) return 0;
    return n > kMaxPieceSegments ? kMaxPieceSegments : static_cast<int32_t>(n);
}

void DialFrame::Segment(float a1, float a2, float rIn, float rOut, const float uvIn1[2], const float uvOut1[2],
                        const float uvOut2[2], const float uvIn2[2], uint32_t colour) const {
    // The ring slice is approximated by one flat quad. Screen y grows downwards, so the cosine is
    // subtracted and angle 0 points up. Radii are scaled by sx and sy after the polar step, which
    // turns the circle into an ellipse when the element is stretched.
    const float s1 = std::sin(a1), c1 = std::cos(a1), s2 = std::sin(a2), c2 = std::cos(a2);
    Overlay2D::DrawQuad4(cx + s1 * rIn * sx, cy - c1 * rIn * sy, cx + s1 * rOut * sx, cy - c1 * rOut * sy,
                         cx + s2 * rOut * sx, cy - c2 * rOut * sy, cx + s2 * rIn * sx, cy - c2 * rIn * sy, uvIn1[0],
                         uvIn1[1], uvOut1[0], uvOut1[1], uvOut2[0], uvOut2[1], uvIn2[0], uvIn2[1], colour, CombiAtlas(),
                         true);
}

void DialFrame::PieceSegment(const float tex[4], int32_t index, int32_t count, float a1, float a2, float rIn,
                             float rOut, uint32_t colour) const {
    if (count <= 0) return;
    // Segment 1 of 4 takes the texture from 0.25 to 0.5. The end fraction of one segment equals
    // the start fraction of the next, so the texture continues without a seam.
    const float f1 = static_cast<float>(index) / static_cast<float>(count);
    const float f2 = static_cast<float>(index + 1) / static_cast<float>(count);
    float in1[2], out1[2], out2[2], in2[2];
    PieceUv(tex, f1, true, in1[0], in1[1]);
    PieceUv(tex, f1, false, out1[0], out1[1]);
    PieceUv(tex, f2, false, out2[0], out2[1]);
    PieceUv(tex, f2, true, in2[0], in2[1]);
    Segment(a1, a2, rIn, rOut, in1, out1, out2, in2, colour);
}

void DialFrame::Needle(float a, float rIn, float rOut, const float t[4], uint32_t colour, float turn) const {
    const bool up = Upright(t);
    const float L = up ? std::fabs(t[3] - t[1]) : std::fabs(t[2] - t[0]);
    const float W = up ? std::fabs(t[2] - t[0]) : std::fabs(t[3] - t[1]);
    const float w = L != 0.0f ? (rOut - rIn) * W / L * 0.5f : 0.0f;
    NeedleAt(a, 0.0f, rIn, rOut, w, t, colour, turn);
}

void DialFrame::NeedleAt(float a, float centreRadius, float rIn, float rOut, float w, const float t[4], uint32_t colour,
                         float turn) const {
    // The angle a places the needle's pivot at centreRadius from the dial centre, while a + turn
    // sets the direction it points. With centreRadius 0 the pivot is the centre itself and turn
    // merely adds to a.
    const float b = a + turn;
    const float rx = std::sin(b), ry = std::cos(b);     // along the needle (y up)
    const float tx = std::cos(b), ty = -std::sin(b);    // across it
    const float mx = std::sin(a) * centreRadius, my = std::cos(a) * centreRadius;
    // r runs along the needle and s across it, both in reference units with y up; scaling and the
    // y flip happen only here, after the rotation.
    auto X = [&](float r, float s) { return cx + (mx + r * rx + s * tx) * sx; };
    auto Y = [&](float r, float s) { return cy - (my + r * ry + s * ty) * sy; };
    const bool up = Upright(t);
    float u[4], v[4];
    // The corners go inner, outer, outer, inner, in step with the vertices passed below. The tip
    // of the art is at t[1] when upright and at t[0] when sideways, so u and v swap roles between
    // the branches.
    if (up) {
        u[0] = t[0], v[0] = t[3];
        u[1] = t[0], v[1] = t[1];
        u[2] = t[2], v[2] = t[1];
        u[3] = t[2], v[3] = t[3];
    } else {
        u[0] = t[2], v[0] = t[1];
        u[1] = t[0], v[1] = t[1];
        u[2] = t[0], v[2] = t[3];
        u[3] = t[2], v[3] = t[3];
    }
    Overlay2D::DrawQuad4(X(rIn, -w), Y(rIn, -w), X(rOut, -w), Y(rOut, -w), X(rOut, w), Y(rOut, w), X(rIn, w),
                         Y(rIn, w), u[0], v[0], u[1], v[1], u[2], v[2], u[3], v[3], colour, CombiAtlas(), true);
}

namespace {

// The decimal digits of a non-negative value, most significant first; returns the count.
int Digits(int64_t n, int out[20]) {
    if (n < 0) n = 0;
    int count = 0;
    int tmp[20];
    // The loop body runs before the test so that 0 still yields one digit. An int64_t has at most
    // 19 decimal digits, which fits the buffers.
    do {
        tmp[count++] = static_cast<int>(n % 10);
        n /= 10;
    } while (n > 0 && count < 20);
    for (int i = 0; i < count; ++i) out[i] = tmp[count - 1 - i];
    return count;
}

}  // namespace

void DialFrame::Label(int64_t value, float a, float R, float H, float S, const float (*glyphs)[4], uint32_t colour,
                      bool bottomTest, bool centreOnPoint, float px, float py) const {
    // The height of glyph 0 sets the scale for the whole row, so the digits of one set are
    // expected to share a height. Widths are taken per glyph, which makes the text proportional.
    const float gh = glyphs[0][3] - glyphs[0][1];
    if (gh == 0.0f) return;
    const float q = H / gh;
    int d[20];
    const int n = Digits(value, d);
    float W = 0.0f;
    for (int i = 0; i < n; ++i) W += (glyphs[d[i]][2] - glyphs[d[i]][0]) * q;
    W += S * static_cast<float>(n - 1);
    float left, top;
    if (centreOnPoint) {
        left = px - W * 0.5f * sx;
        top = py - H * 0.5f * sy;
    } else {
        // Places the text box so that its outermost corner touches the circle of radius R. h is
        // the half diagonal and p the half extent along the radius, so that corner lies sqrt(h * h
        // - p * p) to the side. At a = 0 with W = 12, H = 8 and R = 10, p is 4, the sideways part
        // is 6, the root is 8 and D is 4; the corner at (6, 8) is then exactly 10 from the centre.
        const float h = 0.5f * std::sqrt(W * W + H * H);
        const float p = 0.5f * (std::fabs(std::cos(a)) * H + std::fabs(std::sin(a)) * W);
        const float inner = R * R - (h * h - p * p);
        // A box too large for the circle would make this negative; clamping it avoids a NaN
        // position.
        const float D = std::sqrt(inner > 0.0f ? inner : 0.0f) - p;
        left = cx + (D * std::sin(a) - W * 0.5f) * sx;
        top = cy - (D * std::cos(a) + H * 0.5f) * sy;
    }
    // Drops a label only when it starts at or below the element's lower edge; one that merely
    // crosses the edge is still drawn.
    if (bottomTest && top >= bottom) return;
    float x = left;
    for (int i = 0; i < n; ++i) {
        const float* g = glyphs[d[i]];
        const float w = (g[2] - g[0]) * q;
        Overlay2D::DrawQuad(colour, CombiAtlas(), x, top, x + w * sx, top + H * sy, g[0], g[1], g[2], g[3], true);
        x += (w + S) * sx;
    }
}

// The single-character counterpart of Label, with the same corner-on-circle placement but scaled
// by the glyph's own height and without the bottom test.
void DialFrame::Glyph(float a, float R, float H, const float g[4], uint32_t colour) const {
    const float gh = g[3] - g[1];
    if (gh == 0.0f) return;
    const float W = (g[2] - g[0]) * H / gh;
    const float h = 0.5f * std::sqrt(W * W + H * H);
    const float p = 0.5f * (std::fabs(std::cos(a)) * H + std::fabs(std::sin(a)) * W);
    const float inner = R * R - (h * h - p * p);
    const float D = std::sqrt(inner > 0.0f ? inner : 0.0f) - p;
    const float left = cx + (D * std::sin(a) - W * 0.5f) * sx;
    const float top = cy - (D * std::cos(a) + H * 0.5f) * sy;
    Overlay2D::DrawQuad(colour, CombiAtlas(), left, top, left + W * sx, top + H * sy, g[0], g[1], g[2], g[3], true);
}

void DrawSpeedScale(const DialFrame& f, float origin, float minDraw, float maxDraw, uint32_t scaleColour,
                    uint32_t textColour, uint32_t textColour2) {
    const CombiSpeedSettings& s = CombiSettings.speed;
    if (s.segments <= 0 || s.stepSize == 0.0f || s.stepAngle == 0.0f) return;
    // Speed per radian, used to turn the visible angle limits into speeds around the origin, which
    // sits at angle 0.
    const float k = s.stepSize / s.stepAngle;
    const float segs = static_cast<float>(s.segments);
    // Segment i covers the speeds from i to i + 1 times stepSize / segments. With stepSize 20, 4
    // segments, origin 50 and limits worth 33 either way, 3.4 floors to 3 and 16.6 rounds up to
    // 17, so segments 3 to 16 cover 15 to 85.
    const double firstD = std::floor((origin + minDraw * k) * segs / s.stepSize);
    const double lastD = std::ceil((origin + maxDraw * k) * segs / s.stepSize);
    // Checked while still floating point, as the casts below are undefined for huge values; NaN
    // fails the test too.
    if (!(firstD > -1e9 && lastD < 1e9)) return;
    int64_t first = static_cast<int64_t>(firstD), last = static_cast<int64_t>(lastD);
    const int32_t lead = PieceSegments(s.scaleCoords[0], s.scaleCoords[1], s.segments);
    // Below speed 0 there is only the end piece, so nothing is drawn further down than its length.
    // Upwards the middle piece repeats as far as the draw limit reaches.
    first = std::max<int64_t>(first, -lead);
    if (last - first > kMaxDialSegments) last = first + kMaxDialSegments;
    const float segAngle = s.stepAngle / segs;
    auto angleOfSpeed = [&](float v) { return (v - origin) / s.stepSize * s.stepAngle; };
    for (int64_t i = first; i < last; ++i) {
        // Computed from the index rather than accumulated, so rounding errors do not build up
        // along the scale.
        const float a1 = angleOfSpeed(static_cast<float>(i) * s.stepSize / segs);
        const float a2 = a1 + segAngle;
        // Maps -lead to the first slice of the end piece and -1 to its last, which therefore meets
        // the middle piece at speed 0.
        if (i < 0) f.PieceSegment(s.scaleCoords[0], static_cast<int32_t>(i + lead), lead, a1, a2, s.scaleInner, s.scaleOuter,
                                  scaleColour);
        else f.PieceSegment(s.scaleCoords[1], static_cast<int32_t>(i % s.segments), s.segments, a1, a2, s.scaleInner,
                            s.scaleOuter, scaleColour);
    }
    const int64_t from = std::max<int64_t>(first, 0);
    const int64_t stepValue = TruncToLabel(s.stepSize);
    if (s.textSubSteps > 0) {
        // textSubSteps counts the labels between two main ones, so the step splits into one
        // interval more. With 8 segments, a step of 20 and one sub label, there are 2 intervals of
        // 4 segments, and j = 4 prints 10.
        const int64_t subSteps = static_cast<int64_t>(s.textSubSteps) + 1;
        const int64_t per = s.segments / subSteps;
        // More intervals than segments makes `per` 0, which would divide by zero and never advance
        // the loop.
        if (per > 0) {
            // Rounds up to the first multiple of `per` that is in view, for example from 3 to 4
            // when `per` is 4. Starting at `from` keeps labels off the end piece below 0.
            for (int64_t j = ((from + per - 1) / per) * per; j < last; j += per) {
                // Multiples of a full step belong to the main labels drawn by the next loop.
                if (j % s.segments == 0) continue;
                const int64_t N = (stepValue / subSteps) * (j / per);
                f.Label(N, angleOfSpeed(static_cast<float>(N)), s.textOuter2, s.textSize2, s.textSpacing2, s.digits2,
                        textColour2, true);
            }
        }
    }
    for (int64_t j = ((from + s.segments - 1) / s.segments) * s.segments; j < last; j += s.segments) {
        const int64_t N = (j / s.segments) * stepValue;
        f.Label(N, angleOfSpeed(static_cast<float>(N)), s.textOuter, s.textSize, s.textSpacing, s.digits, textColour,
                true);
    }
}

void HUDElement_Combi::Draw2D() {
    // A working copy: the slide and the morph below move it, while the element's own rect must
    // stay put for the next frame.
    float r[4] = {rect[0], rect[1], rect[2], rect[3]};
    float a = alpha;
    if (a <= 0.0f || !layer) return;
    SlideOut(r, a, layer->virtualWidth, layer->virtualHeight);
    if (marker && marker->blend > 0.0f) {
        const float m = marker->blend;
        if (m >= 1.0f) return;
        // Eases the move towards the marker's rectangle: at blend 0.5 the Combi is already 0.75 of
        // the way there, while its alpha has only halved.
        const float o = 1.0f - (1.0f - m) * (1.0f - m);
        for (int i = 0; i < 4; ++i) r[i] = marker->rect[i] * o + r[i] * (1.0f - o);
        a *= 1.0f - m;
    }
    const CombiSettingsData& c = CombiSettings;
    const uint32_t white = HudWhite(a);
    const uint32_t a256 = HudAlpha256(a);
    const bool nitroInPlay = gRaceInfo.BoostEnabled != 0;

    // Only Quad is called on this frame, so the choice of centre has no effect on the background.
    const DialFrame bg(r, c.referenceRect, c.speed.centre);
    bg.Quad(c.bgPosition, c.bgCoords, white);

    // Speedometer.
    const CombiSpeedSettings& s = c.speed;
    const DialFrame sf(r, c.referenceRect, s.centre);
    // Scale and needle must use the same origin: both turn a speed into an angle as (v - origin) /
    // stepSize * stepAngle, which is what keeps the needle on the right number while the scale
    // scrolls.
    const float origin = CombiSpeedOrigin(speed);
    sf.Mask(s.maskPosition, s.maskCoords);
    DrawSpeedScale(sf, origin, s.minAngleDraw, s.maxAngleDraw, white, HudScaleAlpha(s.textColour, a256),
                   HudScaleAlpha(s.textColour2, a256));
    // Cleared before the needle so that the scale's mask does not cut it.
    ClearDialMask();
    if (s.stepSize != 0.0f)
        sf.Needle((speed - origin) / s.stepSize * s.stepAngle, s.needleInner, s.needleOuter, s.needleCoords, white);

    // Nitro dial.
    const CombiNitroSettings& n = c.nitro;
    const DialFrame nf(r, c.referenceRect, n.centre);
    // Drawn ahead of the scale, so the scale, the letters and the overlay lie on top of this
    // needle, unlike the other two dials, whose needles come last.
    if (nitroInPlay)
        nf.Needle(n.minAngle + nitro * (n.maxAngle - n.minAngle), n.needleInner, n.needleOuter, n.needleCoords, white);
    nf.Mask(n.maskPosition, n.maskCoords);
    // Without nitro in play only the alpha byte is halved, for example from 255 to 127; the colour
    // stays white.
    const uint32_t nitroColour = nitroInPlay ? white : (((white >> 24) >> 1) << 24 | 0x00FFFFFFu);
    if (n.segments > 0 && n.stepFraction > 0.0f) {
        const float segAngle = n.stepAngle / static_cast<float>(n.segments);
        const int32_t n1 = PieceSegments(n.scaleCoords[0], n.scaleCoords[1], n.segments);
        const int32_t n3 = PieceSegments(n.scaleCoords[2], n.scaleCoords[1], n.segments);
        // The number of middle segments for the whole dial: 8 segments per step and a stepFraction
        // of 0.25 give 32. It is capped as a float before the cast.
        const float stepsF = std::trunc(static_cast<float>(n.segments) * (1.0f / n.stepFraction));
        const int32_t steps = stepsF > kMaxDialSegments ? kMaxDialSegments : static_cast<int32_t>(stepsF);
        // Starts n1 segments early so that the first end piece finishes exactly at minAngle. a1
        // then carries on through all three loops, so their order fixes where each piece lies.
        float a1 = n.minAngle - static_cast<float>(n1) * segAngle;
        for (int32_t i = 0; i < n1; ++i, a1 += segAngle)
            nf.PieceSegment(n.scaleCoords[0], i, n1, a1, a1 + segAngle, n.scaleInner, n.scaleOuter, nitroColour);
        for (int32_t i = 0; i < steps; ++i, a1 += segAngle)
            nf.PieceSegment(n.scaleCoords[1], i % n.segments, n.segments, a1, a1 + segAngle, n.scaleInner, n.scaleOuter,
                            nitroColour);
        for (int32_t i = 0; i < n3; ++i, a1 += segAngle)
            nf.PieceSegment(n.scaleCoords[2], i, n3, a1, a1 + segAngle, n.scaleInner, n.scaleOuter, nitroColour);
    }
    const uint32_t glyphColour = HudScaleAlpha(n.textColour, nitroInPlay ? a256 : static_cast<uint32_t>(std::floor(a * 128.0f + 0.5f)));
    nf.Glyph(n.minAngle, n.textOuter, n.textSize, n.charE, glyphColour);
    nf.Glyph(n.maxAngle, n.textOuter, n.textSize, n.charF, glyphColour);
    nf.Quad(n.overlayPosition, n.overlayCoords, nitroColour);
    ClearDialMask();

    // Rev counter: its step angle is negative, so higher engine speeds lie counter-clockwise.
    const CombiTouringSettings& t = c.touring;
    const DialFrame tf(r, c.referenceRect, t.centre);
    tf.Mask(t.maskPosition, t.maskCoords);
    if (t.segments > 0 && t.stepSize != 0.0f && t.stepAngle != 0.0f) {
        const float k = t.stepSize / t.stepAngle;
        const float segs = static_cast<float>(t.segments);
        // The negative step angle makes k negative, so the largest angle gives the lowest revs and
        // the two limits trade places compared with the speed scale. With a step of 1000 per -0.5
        // radians, origin 3000 and limits of -1 and 1, the range is 1000 to 5000.
        const double firstD = std::floor((revOrigin + t.maxAngleDraw * k) * segs / t.stepSize);
        const double lastD = std::ceil((revOrigin + t.minAngleDraw * k) * segs / t.stepSize);
        if (firstD > -1e9 && lastD < 1e9) {
            int64_t first = static_cast<int64_t>(firstD), last = static_cast<int64_t>(lastD);
            const int32_t trail = PieceSegments(t.scaleCoords[2], t.scaleCoords[1], t.segments);
            first = std::max<int64_t>(first, -trail);
            if (last - first > kMaxDialSegments) last = first + kMaxDialSegments;
            auto angleOfRevs = [&](float v) { return (v - revOrigin) / t.stepSize * t.stepAngle; };
            const float segStep = t.stepSize / segs;
            auto zoneColour = [&](float v, uint32_t c1, uint32_t c2, uint32_t c3) {
                // Red is tested first so that it wins above both lines; a value exactly on a line
                // already belongs to its zone.
                return HudScaleAlpha(v >= redLine ? c3 : (v >= yellowLine ? c2 : c1), a256);
            };
            for (int64_t i = first; i < last; ++i) {
                const float v1 = static_cast<float>(i) * segStep;
                // Counter-clockwise is the higher value: a1 belongs to v1 + step, a2 to v1.
                const float a2 = angleOfRevs(v1), a1 = angleOfRevs(v1 + segStep);
                // The upper end of the segment decides, so a segment containing a line is coloured
                // whole. With segments of 250 and a yellow line at 5900, the one from 5750 to 6000
                // is yellow.
                const uint32_t col = zoneColour(v1 + segStep, t.scaleColour, t.scaleColour2, t.scaleColour3);
                // Slices are numbered clockwise but revs rise counter-clockwise, so both indices
                // are mirrored: -1 takes slice 0 of the end piece, next to zero, and segment 0
                // takes the last slice of the middle piece.
                if (i < 0) tf.PieceSegment(t.scaleCoords[2], static_cast<int32_t>(-1 - i), trail, a1, a2, t.scaleInner,
                                           t.scaleOuter, col);
                else tf.PieceSegment(t.scaleCoords[1], t.segments - 1 - static_cast<int32_t>(i % t.segments), t.segments,
                                     a1, a2, t.scaleInner, t.scaleOuter, col);
            }
            // Labels show hundreds of revs: a step of 1000 prints 10, 20, 30. Adding 0.5 before
            // the floor absorbs the error of multiplying by 0.01f, and the angle below multiplies
            // by 100 again.
            const int64_t labelStep = TruncToLabel(std::floor(t.stepSize * 0.01f + 0.5f));
            for (int64_t j = ((std::max<int64_t>(first, 0) + t.segments - 1) / t.segments) * t.segments; j < last;
                 j += t.segments) {
                const int64_t step = j / t.segments;
                const int64_t N = step * labelStep;
                const float v = static_cast<float>(step) * t.stepSize;
                tf.Label(N, angleOfRevs(static_cast<float>(N) * 100.0f), t.textOuter, t.textSize, t.textSpacing, t.digits,
                         zoneColour(v, t.textColour, t.textColour2, t.textColour3), true);
            }
        }
    }
    tf.Quad(t.overlayPosition, t.overlayCoords, white);
    ClearDialMask();
    if (t.stepSize != 0.0f)
        tf.Needle((revs - revOrigin) / t.stepSize * t.stepAngle, t.needleInner, t.needleOuter, t.needleCoords, white);

    // Gear.
    const CombiGearSettings& g = c.gear;
    const float* glyph;
    uint32_t colour;
    if (lastGear == -1) {
        glyph = g.charR;
        colour = g.textColourR;
    } else if (lastGear == 0) {
        glyph = g.charN;
        colour = g.textColourN;
    } else {
        // Only the last decimal digit is shown, so gear 12 would appear as 2; negative gears other
        // than -1 use their magnitude.
        const int32_t digit = lastGear > 0 ? lastGear % 10 : (-lastGear) % 10;
        glyph = g.digits[digit];
        colour = g.textColour;
        // The hint reaches full strength once shiftHint is at least blendTimeHint; 0.1 out of 0.4
        // gives a weight of 0.25. Reverse and neutral never take this branch and keep their own
        // colours.
        if (shiftHint > 0.0f && g.blendTimeHint > 0.0f)
            colour = HudBlendColour(g.textColour, g.textColourHint, std::min(1.0f, shiftHint / g.blendTimeHint));
    }
    float h = g.textSize;
    // The height goes linearly from textSize at pulse 0 to textSize2 when the pulse equals
    // blendTime: with 40, 60 and 0.5, a pulse of 0.25 gives 50. The test avoids dividing by a
    // blend time of practically zero.
    if (g.blendTime > 0.000001f) h = g.textSize + (g.textSize2 - g.textSize) / g.blendTime * gearPulse;
    const float gh = glyph[3] - glyph[1];
    const float w = gh != 0.0f ? h / gh * (glyph[2] - glyph[0]) : 0.0f;
    // The frame supplies just the mapped centre and the scale; the glyph is centred on that point,
    // so it grows evenly in all directions during a pulse.
    const DialFrame gf(r, c.referenceRect, g.centre);
    const float gx = gf.cx, gy = gf.cy;
    Overlay2D::DrawQuad(HudScaleAlpha(colour, a256), CombiAtlas(), gx - w * 0.5f * gf.sx, gy - h * 0.5f * gf.sy,
                        gx + w * 0.5f * gf.sx, gy + h * 0.5f * gf.sy, glyph[0], glyph[1], glyph[2], glyph[3], true);
    Overlay2D::Flush();
}

void SlideOut(float r[4], float a, float W, float H) {
    if (a >= 1.0f) return;
    // The vector from the middle of the screen to the middle of the element; the slide follows it
    // outwards.
    const float dx = (r[0] + r[2] - W) * 0.5f, dy = (r[1] + r[3] - H) * 0.5f;
    float d = 0.0f;
    // The distance to clear the nearer side edge: the left edge has to reach W on the right half,
    // the right edge has to reach 0 on the left half.
    if (std::fabs(dx) > 0.000001f) d = dx >= 0.0f ? W - r[0] : r[2];
    if (std::fabs(dy) > 0.000001f) {
        const float d2 = dy >= 0.0f ? H - r[1] : r[3];
        // Takes the shorter way out. d is still 0 when the element is centred horizontally, and
        // then the vertical distance is used.
        if (d == 0.0f || d2 < d) d = d2;
    }
    const float len = std::sqrt(dx * dx + dy * dy);
    // An element in the exact centre has no direction to go and only fades; one already past the
    // edge is left where it is.
    if (d > 0.0f && len > 0.0f) {
        // Dividing by len makes the travel along the vector equal d * (1 - a)^2, so at alpha 0.5 a
        // quarter of the distance is covered. Opposite edges move by the same amount, which keeps
        // the size.
        const float m = (1.0f - a) * (1.0f - a) * d / len;
        r[0] += m * dx;
        r[2] += m * dx;
        r[1] += m * dy;
        r[3] += m * dy;
    }
}
