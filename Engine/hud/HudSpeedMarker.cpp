/*
 * Picks a target speed for the viewed car and shows it as a marker on an enlarged dial that grows
 * out of the combi gauge. The gadget must sit directly behind its combi in the layer, whose fade
 * and dying state it copies. Update eases four values: blend (how far the marker is shown),
 * markerSpeed, phase (colour pulse) and turn. Draw2D derives the whole picture from them. A blend
 * below 0 is a waiting time in which nothing is drawn.
 */
#include <algorithm>
#include <cmath>

#include "cars/AutoStruct.h"
#include "core/GameOptions.h"
#include "hud/HudCombi.h"
#include "hud/HudCombiDraw.h"
#include "hud/HudConfig.h"
#include "hud/HudSounds.h"
#include "render/Overlay2D.h"
#include "world/RaceTrack.h"
#include "world/roads/RoadNet.h"

namespace {
constexpr float kKmhToMph = 0.6214268f;
constexpr float kHalfPi = 1.5707964f;
}  // namespace

// The first source that applies wins: script, track point, road. The script flag lets the caller
// skip the waiting time, and target is left alone when nothing applies.
bool SpeedMarkerTarget(const AutoStruct& car, float& target, bool& script) {
    script = false;
    if (car.speedMarkerFlag) {
        target = car.speedMarkerSpeed;
        script = true;
        return true;
    }
    const int32_t p = car.trackPosition.pointIndex;
    if (RaceTrackLoaded() && p >= 0 && p < gRaceTrack.storedCount) {
        const uint8_t byte = gRaceTrack.points[p].maxSpeedByte;
        if (byte != 0) {
            // Rounds to the nearest 5 before the change to mph: a byte of 30 gives 108 + 2.5 =
            // 110.5, less the remainder 0.5, so 110, or about 68.4 in mph.
            const float v = static_cast<float>(byte) * 3.6f + 2.5f;
            target = v - std::fmod(v, 5.0f);
            if (gSpeedUnitMph) target *= kKmhToMph;
            return true;
        }
    }
    return RoadSpeedLimitTarget(car, gSpeedUnitMph ? 2.2371364f : 3.6f, target);
}

bool RoadSpeedLimitTarget(const AutoStruct& car, float unit, float& target) {
    const int32_t s = car.roadPosition.segment;
    if (s < 0 || s >= gRoadNet.segmentCount || !gRoadNet.segments) return false;
    const RoadSegment& seg = gRoadNet.segments[s];
    const float limit = seg.markerSpeed * unit;
    // Zero means no limit; the second test also turns away NaN and infinity.
    if (!(limit != 0.0f) || !std::isfinite(limit)) return false;
    const float t = std::clamp(car.roadPosition.t, 0.0f, 1.0f);
    Vec3 p, tangent;
    HermitePosition(seg.curve, t, p);
    HermiteTangent(seg.curve, t, tangent);
    const float len = Length(tangent);
    // Avoids dividing by zero; just the sign of the product with travel is used below, so an
    // unscaled short tangent does no harm.
    if (len >= 1e-8f) tangent = tangent * (1.0f / len);
    const CarPhysic& b = car.body;
    // The body's direction counts as a speed of 3, so a standing car still has a direction. Moving
    // backwards at 2 keeps the facing direction (3 - 2 = 1), while 5 turns it round (-2).
    const Vec3 travel = Mat3Row(b.rotation, 2) * 3.0f + b.worldVelocity;
    const bool along = Dot(tangent, travel) >= 0.0f;
    // Links are looked up by direction, so the limit needs a link that runs the way the car is
    // going.
    const int32_t link = along ? gRoadNet.FindLink(seg.startNode, seg.endNode) : gRoadNet.FindLink(seg.endNode, seg.startNode);
    if (link < 0 || gRoadNet.links[link].classWord != 0) return false;
    // Compares squared distances; written negated so that NaN fails as well.
    if (!(LengthSq(p - b.worldPosition) < CombiSettings.marker.maxDistSq)) return false;
    target = limit;
    return true;
}

void HUDElement_SpeedMarker::OnInsert() {
    alpha = 0.0f;
    dying = 0;
    const CombiMarkerSettings& m = CombiSettings.marker;
    const AutoStruct* car = HudViewCar();
    float target = 0.0f;
    bool script = false;
    if (car && SpeedMarkerTarget(*car, target, script)) {
        // A target that already exists is shown at once, without fade or sound.
        blend = 1.0f;
        markerSpeed = target;
    } else {
        // Starts in the waiting time: an offset of 0.5 with a fade-out time of 2 gives -0.25.
        blend = m.fadeOutTime != 0.0f ? -m.fadeInOffset / m.fadeOutTime : 0.0f;
        markerSpeed = car ? car->speedMarkerSpeed : 0.0f;
    }
    phase = 0.0f;
    turn = 0.0f;
}

void HUDElement_SpeedMarker::Update(float dt) {
    // When the combi is deleted, its destructor changes prev, so this comparison notices it
    // without reading the dead object. Standing behind the combi also means that the values copied
    // below are from this frame.
    if (!combi || prev != combi) {
        delete this;
        return;
    }
    dying = combi->dying;
    alpha = combi->alpha;
    if (dying && alpha == 0.0f) {
        delete this;
        return;
    }
    const CombiMarkerSettings& m = CombiSettings.marker;
    const AutoStruct* car = HudViewCar();
    float target = 0.0f;
    bool script = false;
    const bool has = car && SpeedMarkerTarget(*car, target, script);
    // A script marker does not wait.
    if (has && script && blend < 0.0f) blend = 0.0f;
    // While visible the marker glides to a new target; while hidden it jumps, so it appears in the
    // right place.
    if (blend > 0.0f) {
        if (has) {
            const float step = m.markerSpeed * dt;
            if (markerSpeed < target) markerSpeed = std::min(target, markerSpeed + step);
            else markerSpeed = std::max(target, markerSpeed - step);
        }
    } else {
        markerSpeed = has ? target : (car ? car->speedMarkerSpeed : 0.0f);
    }
    if (has && blend < 1.0f) {
        const float step = m.fadeInTime > 0.0f ? dt / m.fadeInTime : 1.0f;
        // The blend at which the sound is due: a start of 0.2 s in a fade of 1 s gives 0.2. It
        // plays in the step that passes this value, and the limit of 1 lets a later start still
        // play at the end of the fade.
        const float e = std::min(1.0f, m.fadeInTime > 0.0f ? CombiSettings.soundBlendInStart / m.fadeInTime : 0.0f);
        const float old = blend;
        blend = std::min(blend + step, 1.0f);
        if (old <= e && e <= blend) PlayHudSound(gCombiBlendInSound);
    }
    if (!has && blend > 0.0f) {
        const float step = m.fadeOutTime > 0.0f ? dt / m.fadeOutTime : 1.0f;
        const float e = m.fadeOutTime > 0.0f ? CombiSettings.soundBlendOutStart / m.fadeOutTime : 0.0f;
        // Fading out counts down from 1, so a start of 0.25 s in 1 s is due at 0.75.
        const float g = std::max(1.0f - e, 0.0f);
        const float old = blend;
        blend -= step;
        // Without a positive fade-out time there is no waiting value to fall to: the marker rests at 0.
        if (blend < 0.000001f) blend = m.fadeOutTime > 0.0f ? -m.fadeInOffset / m.fadeOutTime : 0.0f;
        if (old >= g && g >= blend) PlayHudSound(gCombiBlendOutSound);
    }
    const CombiSpeedSettings& s = CombiSettings.speed;
    const float origin = CombiSpeedOrigin(combi->speed);
    // Turns a speed into a dial angle: 100 with origin 0, step size 20 and step angle 0.5 gives
    // 2.5.
    const float theta = s.stepSize != 0.0f ? (markerSpeed - origin) / s.stepSize * s.stepAngle : 0.0f;
    float u;
    const float A = m.markerTurnBlendArea;
    if (A > 0.0f) {
        const float k = s.stepAngle != 0.0f ? s.stepSize / s.stepAngle : 0.0f;
        // Measures how far the angle lies outside the window, converted back to speed, as a share
        // of the blend area. With a minimum angle of 1, theta 0.5, k = 40 and A = 40 it is 0.5,
        // which becomes an eighth of a turn below. Inside the window both values are negative and
        // clamp to 0.
        const float x1 = (m.markerMinAngle - theta) * k / A;
        const float x2 = (theta - m.markerMaxAngle) * k / A;
        u = std::clamp(std::max(x1, x2), 0.0f, 1.0f);
        // Below the window the marker turns one way, above it the other.
        if (theta >= m.markerMaxAngle) u = -u;
    } else {
        u = theta < m.markerMinAngle ? 1.0f : (theta > m.markerMaxAngle ? -1.0f : 0.0f);
    }
    u *= kHalfPi;
    if (blend > 0.0f) {
        phase -= m.interval > 0.0f ? dt / m.interval : 1.0f;
        // Outside the window the phase wraps, -0.1 becoming 0.9, and the colour keeps pulsing.
        // Inside it the running pulse finishes and rests at 0.
        if (phase < 0.0f) phase = u == 0.0f ? 0.0f : phase - std::floor(phase);
        const float step = m.markerTurnSpeed * dt;
        if (turn < u) turn = std::min(u, turn + step);
        else turn = std::max(u, turn - step);
    } else {
        phase = 0.0f;
        // While hidden the turn is set directly, so the marker does not swing round as it appears.
        turn = m.markerTurnSpeed > 0.0f ? u : 0.0f;
    }
}

void HUDElement_SpeedMarker::Draw2D() {
    if (blend <= 0.0f || !combi || !layer) return;
    const CombiSettingsData& c = CombiSettings;
    const CombiMarkerSettings& m = c.marker;
    const CombiSpeedSettings& s = c.speed;
    float start[4] = {combi->rect[0], combi->rect[1], combi->rect[2], combi->rect[3]};
    SlideOut(start, alpha, layer->virtualWidth, layer->virtualHeight);
    // Eases out, so a blend of 0.5 has already covered 0.75 of the way from the combi's rectangle
    // to the marker's own.
    const float o = 1.0f - (1.0f - blend) * (1.0f - blend);
    float r[4];
    for (int i = 0; i < 4; ++i) r[i] = rect[i] * o + start[i] * (1.0f - o);
    const float a = blend * alpha;
    // Clamps before the cast, since the configured alphas may leave the range 0 to 1.
    auto byteOf = [](float x) {
        const float v = std::floor(x * 255.0f + 0.5f);
        return static_cast<uint32_t>(v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v));
    };
    const DialFrame f(r, c.referenceRect, s.centre);
    f.Quad(m.bgPosition, m.bgCoords, byteOf(m.bgAlpha * a) << 24 | 0x00FFFFFFu);
    const float origin = CombiSpeedOrigin(combi->speed);
    if (s.stepSize != 0.0f)
        f.Needle((combi->speed - origin) / s.stepSize * s.stepAngle, s.needleInner, s.needleOuter, s.needleCoords,
                 byteOf(m.needleAlpha * a) << 24 | 0x00FFFFFFu);
    // The mask has to be set before the scale is drawn and cleared after it, so that the marker
    // and its label are not cut off.
    f.Mask(m.maskPosition, m.maskCoords);
    const uint32_t textM = HudAlpha256(m.textAlpha * a);
    DrawSpeedScale(f, origin, m.minAngleDraw, m.maxAngleDraw, byteOf(m.scaleAlpha * a) << 24 | 0x00FFFFFFu,
                   HudScaleAlpha(s.textColour, textM), HudScaleAlpha(s.textColour2, textM));
    ClearDialMask();
    float theta = s.stepSize != 0.0f ? (markerSpeed - origin) / s.stepSize * s.stepAngle : 0.0f;
    // A speed outside the window leaves the marker at its edge, where the turn shows which way the
    // speed lies.
    theta = std::min(std::max(theta, m.markerMinAngle), m.markerMaxAngle);
    const float l = (m.markerOuter - m.markerInner) * 0.5f;
    const float* t = m.markerCoords;
    // The signs of the coordinate differences tell which texture side runs along the needle. w
    // then keeps the picture's proportions: half length 10 with sides 0.5 and 0.25 gives a half
    // width of 5.
    const bool upright = (t[2] - t[0]) * (t[3] - t[1]) >= 0.0f;
    const float L = upright ? std::fabs(t[3] - t[1]) : std::fabs(t[2] - t[0]);
    const float W = upright ? std::fabs(t[2] - t[0]) : std::fabs(t[3] - t[1]);
    const float w = L != 0.0f ? l * W / L : 0.0f;
    // Phase 0 gives weight 0 and phase 0.5 gives weight 1, so a resting marker sits at the colour1
    // end.
    const float cpulse = 0.5f - 0.5f * std::cos(kTwoPi * phase);
    const uint32_t colour = HudScaleAlpha(HudBlendColour(m.colour1, m.colour2, cpulse), HudAlpha256(a));
    f.NeedleAt(theta, (m.markerOuter + m.markerInner) * 0.5f, -l, l, w, t, colour, turn);
    if (m.textColour != 0) {
        const float radius = (m.markerOuter + m.markerInner) * 0.5f;
        // Angle 0 points up and grows clockwise, as y runs downwards.
        const float px = f.cx + std::sin(theta) * radius * f.sx, py = f.cy - std::cos(theta) * radius * f.sy;
        const float v = std::floor(markerSpeed + 0.5f);
        // Negative speeds show as 0, and the upper limit keeps the cast in range.
        f.Label(v > 0.0f ? static_cast<int64_t>(std::min(v, 1.0e9f)) : 0, theta, 0, m.textSize, m.textSpacing, m.digits,
                HudScaleAlpha(m.textColour, HudAlpha256(a)), false, true, px, py);
    }
    Overlay2D::Flush();
}
