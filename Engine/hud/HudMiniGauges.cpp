/*
 * Three small gauges take their numbers from the viewed car. Update moves the fade and the eased
 * values and may end by deleting the gadget; Draw2D then paints from what Update left behind. The
 * two panels build their layout from measured text widths, so Draw2D measures first and places
 * everything outward from a corner. The nitro bar eases its own copy of the car's amount and
 * derives glow and shake from the difference and from burning.
 */
#include "hud/HudMiniGauges.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cars/AutoStruct.h"
#include "core/GameOptions.h"
#include "core/Random.h"
#include "hud/HudCombi.h"
#include "hud/HudConfig.h"
#include "hud/HudGadgets.h"
#include "core/RaceInfo.h"
#include "render/Overlay2D.h"
#include "render/OverlayFonts.h"
#include "render/Renderer.h"
#include "world/RaceTrack.h"

namespace {

// Multiplies the font sizes and offsets of both panels alike, so their proportions hold: a 20 unit
// text becomes 15 in a split screen.
float MiniScale() { return gRaceInfo.SplitScreen ? 0.75f : 1.0f; }

// The slid rectangle of a mini panel, or false when nothing is drawn.
bool SlidRect(const HUDElement& e, float r[4]) {
    if (e.alpha <= 0.0f || !e.layer) return false;
    // The slide works on a copy; e.rect stays the resting place from which the next frame starts
    // again.
    for (int i = 0; i < 4; ++i) r[i] = e.rect[i];
    HudSlideAway(r, e.alpha, e.layer->virtualWidth, e.layer->virtualHeight, 50.0f * MiniScale());
    return true;
}

// Reserves room for at least three digits, so the panel does not change width when the speed
// passes from 9 to 10 or from 99 to 100.
float NumberWidth(const char* number, float s) {
    const float digit = Overlay2D::MeasureText("0", gHudFontBold, 20.0f * s);
    const int n = static_cast<int>(std::strlen(number));
    return digit * static_cast<float>(std::max(3, n));
}

// Carries no alpha; callers OR the fade into the top byte.
constexpr uint32_t kGolden = 0xD0A838u;

}  // namespace

void MiniGearText(int32_t gear, char* out, int size) {
    if (gear < 0) std::snprintf(out, static_cast<size_t>(size), "R");
    else if (gear == 0) std::snprintf(out, static_cast<size_t>(size), "N");
    else std::snprintf(out, static_cast<size_t>(size), "%i", gear);
}

// The first source that applies wins: script marker, track point, road. The script's speed is
// taken as it stands, while the other two are multiplied by f. A track byte of 50 gives 180 with f
// = 3.6, or about 111.9 in mph.
bool MiniSpeedTarget(const AutoStruct& car, float& target) {
    if (car.speedMarkerFlag) {
        target = car.speedMarkerSpeed;
        return true;
    }
    const float f = gSpeedUnitMph ? 2.2371364f : 3.6f;
    const int32_t p = car.trackPosition.pointIndex;
    // The index is checked against the stored points before use; an index outside them falls
    // through to the road's limit.
    if (RaceTrackLoaded() && p >= 0 && p < gRaceTrack.storedCount) {
        const float v = static_cast<float>(gRaceTrack.points[p].maxSpeedByte) * f;
        // A zero byte means the point gives no speed, so the road is asked next.
        if (v != 0.0f) {
            target = v;
            return true;
        }
    }
    return RoadSpeedLimitTarget(car, f, target);
}

void HUDElement_MiniTacho::Update(float dt) {
    // The destructor unlinks the gadget from its layer; nothing may touch a member after this.
    if (FadeStep(dt)) delete this;
}

void HUDElement_MiniTacho::Draw2D() {
    float r[4];
    if (!SlidRect(*this, r)) return;
    const AutoStruct* car = HudViewCar();
    if (!car) return;
    const float s = MiniScale();
    // Rounds the fade to a byte in the alpha position: 0.5 gives 128, that is 0x80000000.
    const uint32_t a = static_cast<uint32_t>(std::floor(alpha * 255.0f + 0.5f)) << 24;
    char number[16], gear[16];
    std::snprintf(number, sizeof number, "%i", car->body.drive.displaySpeedRounded);
    MiniGearText(car->body.gear, gear, sizeof gear);
    const char* unit = HudSpeedUnitText();
    const float numW = NumberWidth(number, s);
    const float unitW = Overlay2D::MeasureText(unit, gVecFontBoldItalic, 15.0f * s);
    const float gearW = Overlay2D::MeasureText(gear, gVecFontBold, 20.0f * s);
    const float R = r[2], B = r[3];
    // Keeps the panel at least 50 scaled units high, even if the rectangle is lower than that.
    const float top = std::min(r[1], B - 50.0f * s);
    const float base = B - 10.0f * s;
    // The panel runs on to the view's right and bottom border, so just the left and top edges are
    // rounded. The texts are set from right to left, and the left edge ends 25 scaled units before
    // the number's reserved room (48 - 23).
    Overlay2D::DrawRoundRect(R - 48.0f * s - gearW - unitW - numW, top, layer->virtualWidth, layer->virtualHeight,
                             kEdgeLeft | kEdgeTop, 30.0f * s, 10.0f * s, 8, HudPanelColour(alpha), true);
    DrawVecTextShadowed(gVecFontBold, kTextRight, gear, R - 10.0f * s, base, 20.0f * s, a | 0xFFFFFFu, true);
    DrawVecTextShadowed(gVecFontBoldItalic, kTextRight, unit, R - 20.0f * s - gearW, base, 15.0f * s, a | kGolden,
                        true);
    DrawVecTextShadowed(gVecFontBold, kTextRight, number, R - 23.0f * s - gearW - unitW, base, 20.0f * s, a | 0xFFFFFFu,
                        true);
    Overlay2D::Flush();
}

void HUDElement_MiniSpeedMarker::OnInsert() {
    HUDElement::OnInsert();
    value = 0.0f;
}

void HUDElement_MiniSpeedMarker::Update(float dt) {
    const AutoStruct* car = HudViewCar();
    float target = 0.0f;
    const bool has = car && MiniSpeedTarget(*car, target);
    // Without a target the old value stays, so the panel fades out still showing the last number
    // instead of dropping to zero.
    if (has) value = target;
    // A missing target merely fades the panel; deletion also needs dying to be set, so the panel
    // can come back.
    if (FadeStep(dt, has)) delete this;
}

void HUDElement_MiniSpeedMarker::Draw2D() {
    float r[4];
    if (!SlidRect(*this, r)) return;
    const float s = MiniScale();
    const uint32_t a = static_cast<uint32_t>(std::floor(alpha * 255.0f + 0.5f)) << 24;
    char number[16];
    // Rounds down: a target of 111.9 shows as 111.
    std::snprintf(number, sizeof number, "%i", static_cast<int32_t>(std::floor(value)));
    const char* unit = HudSpeedUnitText();
    const float numW = NumberWidth(number, s);
    const float unitW = Overlay2D::MeasureText(unit, gVecFontBoldItalic, 15.0f * s);
    const float L = r[0], B = r[3];
    const float top = std::min(r[1], B - 50.0f * s);
    const float base = B - 10.0f * s;
    // Mirror image of the speed panel: it starts at the view's left border. The icon takes 40
    // scaled units, the number's room starts at 60, the unit follows 3 after it, and 25 are left
    // at the right edge.
    Overlay2D::DrawRoundRect(0.0f, top, L + 88.0f * s + numW + unitW, layer->virtualHeight, kEdgeTop | kEdgeRight,
                             30.0f * s, 10.0f * s, 8, HudPanelColour(alpha), true);
    Overlay2D::DrawQuad(a | 0xFFFFFFu, gStdTextures[kTexInfoBtm], L, B - 40.0f * s, L + 40.0f * s, B, 0.5f, 0.5f,
                        0.625f, 1.0f, true);
    DrawVecTextShadowed(gVecFontBoldItalic, kTextLeft, unit, L + 63.0f * s + numW, base, 15.0f * s, a | kGolden, true);
    DrawVecTextShadowed(gVecFontBold, kTextRight, number, L + 60.0f * s + numW, base, 20.0f * s, a | 0xFFFFFFu, true);
    Overlay2D::Flush();
}

void HUDElement_Nitro::OnInsert() {
    HUDElement::OnInsert();
    const AutoStruct* car = HudViewCar();
    // Starts at the car's present amount, so a new bar does not run up from empty.
    shown = car ? car->nitroAmount : 0.0f;
    glow = shake = jitterX = jitterY = 0.0f;
}

void HUDElement_Nitro::Update(float dt) {
    if (FadeStep(dt)) {
        delete this;
        return;
    }
    const AutoStruct* car = HudViewCar();
    // With no car the bar aims at what it already shows and so stands still.
    const float amount = car ? car->nitroAmount : shown;
    const bool burning = car && car->nitroActive;
    // The bar moves by at most one full length per second and stops exactly at the amount: from
    // 0.2 towards 0.5 with dt 0.1 it reaches 0.3.
    if (shown < amount) shown = std::min(amount, shown + dt);
    else shown = std::max(amount, shown - dt);
    const bool refilling = amount > shown;  // still above the gauge once it has moved
    // Burning alone brings full glow in half a second, refilling adds 3 per second for a total of
    // 5, and the glow takes two seconds to die away.
    if (burning || refilling) glow = std::min(1.0f, glow + 2.0f * dt + (refilling ? 3.0f * dt : 0.0f));
    else glow = std::max(0.0f, glow - 0.5f * dt);
    shake = burning ? std::min(1.0f, shake + 2.0f * dt) : std::max(0.0f, shake - 2.0f * dt);
    if (shake > 0.0f) {
        // For random numbers below 16777216 this lies between 0 and 1; the next lines stretch it
        // to -1..1, giving at most 1.5 units of jitter at full shake.
        const float r1 = static_cast<float>(NextRandom()) * (1.0f / 16777216.0f);
        const float r2 = static_cast<float>(NextRandom()) * (1.0f / 16777216.0f);
        jitterX = (r1 * 2.0f - 1.0f) * shake * 1.5f;
        jitterY = (r2 * 2.0f - 1.0f) * shake * 1.5f;
    } else {
        jitterX = jitterY = 0.0f;
    }
}

void HUDElement_Nitro::Draw2D() {
    if (alpha <= 0.0f || !layer) return;
    float r[4] = {rect[0], rect[1], rect[2], rect[3]};
    HudSlideAway(r, alpha, layer->virtualWidth, layer->virtualHeight);
    // The glow moves the opacity between half and full: at alpha 1, glow 0 gives 128 and glow 1
    // gives 255.
    const uint32_t colour =
        static_cast<uint32_t>(std::floor((glow + 1.0f) * 0.5f * alpha * 255.0f + 0.5f)) << 24 | 0xFFFFFFu;
    // Half a pixel expressed in HUD units, by which the quads are shifted. A zero scale would
    // divide by zero, hence the test.
    const float px = layer->unitScaleX > 0.0f ? 0.5f / layer->unitScaleX : 0.0f;
    const float py = layer->unitScaleY > 0.0f ? 0.5f / layer->unitScaleY : 0.0f;
    const float L = r[0] + jitterX - px, R = r[2] + jitterX - px;
    const float T = r[1] + jitterY - py, B = r[3] + jitterY - py;
    Gfx::BaseTexture* tex = gStdTextures[kTexNitro];
    const float f = shown;
    // A tall or square bar fills from the bottom up; a wide one fills from the right to the left
    // with the picture turned by a quarter.
    if (B - T >= R - L) {
        // With T = 100, B = 200 and f = 0.25 the split is at 175, so the lowest quarter is drawn
        // as full.
        const float split = (1.0f - f) * B + f * T;
        // The full part uses the right half of the texture and the rest the left half. Cutting v
        // at 1 - f as well keeps the picture from being squeezed as the level moves.
        if (f > 0.0f) Overlay2D::DrawQuad(colour, tex, L, split, R, B, 0.5f, 1.0f - f, 1.0f, 1.0f, true);
        if (f < 1.0f) Overlay2D::DrawQuad(colour, tex, L, T, R, split, 0.0f, 0.0f, 0.5f, 1.0f - f, true);
    } else {
        const float split = (1.0f - f) * R + f * L;
        // Here v runs along x and u along y, which turns the same two texture halves onto their
        // side.
        if (f > 0.0f)
            Overlay2D::DrawQuad4(R, B, split, B, split, T, R, T, 1.0f, 1.0f, 1.0f, 1.0f - f, 0.5f, 1.0f - f, 0.5f, 1.0f,
                                 colour, tex, true);
        if (f < 1.0f)
            Overlay2D::DrawQuad4(split, B, L, B, L, T, split, T, 0.5f, 1.0f - f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f - f,
                                 colour, tex, true);
    }
    Overlay2D::Flush();
}
