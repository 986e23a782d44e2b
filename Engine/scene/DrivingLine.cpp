/*
 * Builds a see-through ribbon along the racing line from scratch at each call and draws it from
 * memory, with no vertex buffer kept. RenderDrivingLine filters the views, reads the viewed car's
 * track point, distance and speed, and hands them to BuildDrivingLine. That function asks
 * ComputeDrivingLineSpan how far the ribbon reaches and how strong it is, then walks the track
 * points and emits a left and a right vertex for each, coloured by DrivingLineColour. The result
 * is turned into quads and blended over the scene.
 */
#include "scene/DrivingLine.h"

#include <algorithm>
#include <cmath>

#include "cars/AutoStruct.h"
#include "core/RaceInfo.h"
#include "render/Camera.h"
#include "scene/RaceViews.h"
#include "render/Renderer.h"
#include "render/ShaderTables.h"
#include "world/RaceTrack.h"

namespace {

constexpr float kAhead = 3000.0f;
constexpr float kFadeOut = 300.0f;
constexpr float kFadeIn = 200.0f;
constexpr float kShortTrack = 4000.0f;
constexpr float kAnchorAhead = 200.0f;
constexpr float kHalfWidth = 10.0f;
constexpr float kLift = 0.5f;
constexpr float kSpeedBand = 10.0f;
constexpr int32_t kVertexShaderRow = 36;
constexpr int32_t kPixelShaderRow = 47;
constexpr int32_t kVertexDeclRow = 23;

// Rounds to the nearest whole alpha and clamps to 0..255. The negated test also sends NaN to 0, so
// the cast never meets a value it can't hold.
uint32_t AlphaOf(float x) {
    const float a = std::floor(x + 0.5f);
    if (!(a > 0.0f)) return 0;
    return a >= 255.0f ? 255u : static_cast<uint32_t>(a);
}

// Distance of point k+1 beyond point k along the line; on a loop point N stands for point 0.
float StepLength(int32_t k) {
    const TrackPoint* p = gRaceTrack.points;
    const int32_t n = gRaceTrack.count;
    const int32_t next = k + 1;
    // The closing step of a loop ends at entry n, not entry 0, so the distance keeps rising across
    // the seam. The array must therefore hold count + 1 points.
    if (gTrackIsLoop && next >= n) return p[n].distance - p[k].distance;
    return p[next].distance - p[k].distance;
}

}  // namespace

uint32_t ColourLerp(uint32_t a, uint32_t b, float t) {
    // The weight is clamped to 0..256, so a t outside 0..1 gives one of the end colours. With 256
    // as full weight, t = 1 yields b exactly; at t = 0.5 the channels 75 and 219 give (75 * 128 +
    // 219 * 128 + 128) / 256 = 147.
    const float cf = std::floor(256.0f * t + 0.5f);
    const uint32_t c = cf <= 0.0f ? 0u : cf >= 256.0f ? 256u : static_cast<uint32_t>(cf);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        out |= ((ca * (256 - c) + cb * c + 128) / 256) << shift;
    }
    return out;
}

// The cases join without a jump. For a planned speed of 50, a car at 40 or less sees green, 45 is
// halfway to yellow, 50 is yellow, 55 halfway to red, and 60 or more is red. The three base
// colours have an empty top byte, which leaves room for the caller's alpha.
uint32_t DrivingLineColour(float planned, float v) {
    if (planned - kSpeedBand > v) return kDrivingLineGreen;
    if (planned > v) return ColourLerp(kDrivingLineGreen, kDrivingLineYellow, 1.0f - 0.1f * (planned - v));
    if (planned + kSpeedBand > v) return ColourLerp(kDrivingLineYellow, kDrivingLineRed, 0.1f * (v - planned));
    return kDrivingLineRed;
}

DrivingLineSpan ComputeDrivingLineSpan(float carDistance) {
    DrivingLineSpan s{0.0f, kAhead, kFadeOut, kFadeIn, 1.0f};
    // An all-zero span has strength 0, which BuildDrivingLine takes as nothing to draw.
    if (!RaceTrackLoaded()) return DrivingLineSpan{};
    const float length = gRaceTrack.length;
    if (length < kShortTrack) {
        // The factor is 1 / 4000, so the reach doesn't jump at the limit: a track 2000 long gets
        // 1500 ahead, 150 of fade-out and 100 of fade-in.
        const float k = length * 0.00025f;
        s.ahead *= k;
        s.fadeOut *= k;
        s.fadeIn *= k;
    }
    s.anchor = carDistance + kAnchorAhead;
    if (gTrackIsLoop) {
        // Wraps the anchor into one lap: on a loop of 5000, a car at 4900 gives 5100, which
        // becomes 100.
        s.anchor = length > 0.0f ? s.anchor - std::floor(s.anchor / length) * length : 0.0f;
    } else {
        s.anchor = std::min(s.anchor, length);
        float r = gRaceTrack.points[gRaceTrack.count].distance - s.anchor;
        // Near the end of an open track the solid part shrinks first, so that the fade still ends
        // on the last point: with r = 1000, ahead becomes 700. Once r is below the fade itself,
        // the whole ribbon weakens: r = 150 gives strength 0.5, fade-out 150 and fade-in 100. The
        // strength has to be taken before fadeOut is overwritten.
        if (s.ahead + s.fadeOut > r) {
            if (r > s.fadeOut) {
                s.ahead = r - s.fadeOut;
            } else {
                r = std::max(r, 0.0f);
                s.strength = s.fadeOut > 0.0f ? r / s.fadeOut : 0.0f;
                s.fadeOut = r;
                s.fadeIn *= s.strength;
                s.ahead = 0.0f;
            }
        }
        s.fadeIn = std::min(s.fadeIn, s.anchor - gRaceTrack.points[1].distance);
    }
    return s;
}

int32_t BuildDrivingLine(int32_t carPoint, float carDistance, float carSpeed, DrivingLineVertex* out) {
    if (!RaceTrackLoaded()) return 0;
    const DrivingLineSpan span = ComputeDrivingLineSpan(carDistance);
    if (!(span.strength > 0.0f)) return 0;
    const int32_t n = gRaceTrack.count;
    const bool loop = gTrackIsLoop != 0;
    // On a loop, entry n repeats point 0 and is left out; on an open track it is the real last
    // point.
    const int32_t last = loop ? n - 1 : n;
    int32_t first = std::clamp(carPoint, 0, last);

    // Offsets from the anchor are summed step by step, so that a loop needs no wrapping of distances.
    float firstOffset = gRaceTrack.points[first].distance - span.anchor;
    if (loop && gRaceTrack.length > 0.0f) {
        // Takes the shorter way round. On a loop of 5000 with the car's point at 4900 and the
        // anchor at 100, the offset 4800 becomes -200.
        const float half = gRaceTrack.length * 0.5f;
        if (firstOffset > half) firstOffset -= gRaceTrack.length;
        if (firstOffset < -half) firstOffset += gRaceTrack.length;
    }
    // Counts the points of both walks, backwards and forwards, so together they stay within the
    // caller's array.
    int32_t taken = 1;
    while (taken < kDrivingLineMaxPoints && firstOffset > -span.fadeIn) {
        if (first == 0 && !loop) break;
        const int32_t prev = first == 0 ? n - 1 : first - 1;
        firstOffset -= StepLength(prev);
        first = prev;
        ++taken;
    }
    int32_t end = std::clamp(carPoint, 0, last);
    float endOffset = firstOffset;
    // Sums forward again from the first point to the car's point, where the forward walk starts.
    for (int32_t k = first; k != end; k = (k + 1 > last && loop) ? 0 : k + 1) endOffset += StepLength(k);
    while (taken < kDrivingLineMaxPoints && endOffset < span.ahead + span.fadeOut) {
        if (end == last && !loop) break;
        endOffset += StepLength(end);
        end = end + 1 > last ? 0 : end + 1;
        ++taken;
    }

    const uint32_t base = AlphaOf(span.strength * 255.0f);
    float d = firstOffset;
    int32_t k = first;
    for (int32_t i = 0; i < taken; ++i) {
        const TrackPoint& p = gRaceTrack.points[k];
        uint32_t alpha = base;
        // Both ramps are linear in the offset. With a fade-in of 200 and full strength, a point at
        // -50 gets 0.75 * 255, rounded to 191.
        if (d < 0.0f)
            alpha = span.fadeIn > 0.0f ? AlphaOf((d / span.fadeIn + 1.0f) * span.strength * 255.0f) : 0u;
        else if (d > span.ahead)
            alpha = span.fadeOut > 0.0f ? AlphaOf((1.0f - (d - span.ahead) / span.fadeOut) * span.strength * 255.0f) : 0u;
        // A walk may stop at the point limit or the track end before its ramp reaches 0, so the
        // end pairs are forced transparent to avoid a hard edge.
        if (i == 0 || i == taken - 1) alpha = 0;
        const uint32_t colour = (alpha << 24) | DrivingLineColour(p.maxSpeed, carSpeed);
        const Vec3 side = Mat3Column(p.orientation, 0);
        const Vec3 left = p.position + side * (p.lineOffset - kHalfWidth);
        const Vec3 right = p.position + side * (p.lineOffset + kHalfWidth);
        out[2 * i] = DrivingLineVertex{left.x, left.y + kLift, left.z, colour, 0.0f, 0.0f, 0.0f, {}};
        out[2 * i + 1] = DrivingLineVertex{right.x, right.y + kLift, right.z, colour, 0.0f, 1.0f, 0.0f, {}};
        // Leaves before measuring another step, because the last point of an open track has no
        // successor to read.
        if (i + 1 == taken) break;
        d += StepLength(k);
        k = k + 1 > last ? 0 : k + 1;
    }
    return taken;
}

void RenderDrivingLine() {
    if (!RaceTrackLoaded() || !gRaceInfo.ShowDrivingLine || !gRenderDevice || !gCurrentCamera) return;
    const CameraRecord& cam = *gCurrentCamera;
    if (cam.reversed || cam.shadowPass || cam.reflectionPass) return;
    if (gViewCar < 0 || gViewCar >= kMaxCars) return;
    const AutoStruct& car = gCars[gViewCar];
    DrivingLineVertex vertices[2 * kDrivingLineMaxPoints];
    const int32_t pairs = BuildDrivingLine(car.trackPosition.pointIndex, car.trackPosition.distance, car.body.speed,
                                           vertices);
    if (pairs < 2) return;
    uint16_t indices[6 * (kDrivingLineMaxPoints - 1)];
    for (int32_t i = 0; i + 1 < pairs; ++i) {
        const uint16_t a = static_cast<uint16_t>(2 * i);
        // Two triangles share the edge a + 1, a + 2; the first quad is 0, 2, 1 and 1, 2, 3. The
        // highest index is 511, well within 16 bits.
        const uint16_t quad[6] = {a, uint16_t(a + 2), uint16_t(a + 1), uint16_t(a + 1), uint16_t(a + 2), uint16_t(a + 3)};
        std::copy(quad, quad + 6, indices + 6 * i);
    }

    Gfx::Device& d = *gRenderDevice;
    float view[16], proj[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // Transposed, so that each shader register holds what one output component needs. The
            // view's fourth row would then be 0, 0, 0, 1, and three registers are enough.
            view[r * 4 + c] = gViewMatrix[c * 4 + r];
            proj[r * 4 + c] = gProjectionMatrix[c * 4 + r];
        }
    d.SetVertexShader(VertexShaderOf(kVertexShaderRow));
    d.SetVertexShaderConstantF(6, view, 3);
    d.SetVertexShaderConstantF(12, proj, 4);
    d.SetVertexDeclaration(VertexDeclOf(kVertexDeclRow));
    d.SetPixelShader(PixelShaderOf(kPixelShaderRow));
    d.SetTexture(0, gStdTextures[kTexDrivingLine]);
    d.SetSamplerState(0, Gfx::kSampAddressU, Gfx::kAddressWrap);
    d.SetSamplerState(0, Gfx::kSampAddressV, Gfx::kAddressWrap);
    d.SetSamplerState(0, Gfx::kSampAddressW, Gfx::kAddressWrap);
    d.SetSamplerState(0, Gfx::kSampMagFilter, Gfx::kFilterLinear);
    d.SetSamplerState(0, Gfx::kSampMinFilter, Gfx::kFilterAnisotropic);
    d.SetSamplerState(0, Gfx::kSampMipFilter, Gfx::kFilterNone);
    d.SetRenderState(Gfx::kRsAlphaBlendEnable, 1);
    d.SetRenderState(Gfx::kRsSrcBlend, Gfx::kBlendSrcAlpha);
    d.SetRenderState(Gfx::kRsDestBlend, Gfx::kBlendInvSrcAlpha);
    // Without depth writes the ribbon can't hide anything drawn after it.
    d.SetRenderState(Gfx::kRsZWriteEnable, 0);
    d.DrawIndexedPrimitiveUP(Gfx::kPrimTriangleList, 0, static_cast<uint32_t>(2 * pairs),
                             static_cast<uint32_t>(2 * (pairs - 1)), indices, Gfx::kFmtIndex16, vertices,
                             sizeof(DrivingLineVertex));
}
