/*
 * Shows the distance between two cars as two icons sliding along a bar, with texts for limits,
 * damage and distance. Styles and sizes come from the shared DistInfoConfig, which starts at
 * built-in values and is overwritten by ReadDistInfoConfig. The mode and the nonzero limits select
 * one of six styles through Variant. Update measures distance and damage and runs the blink
 * timers; Draw2D maps the style's reference coordinates onto the element's rectangle and draws
 * from those stored values. ShowDistanceBar marks earlier bars as dying before it inserts a new
 * one, and a bar deletes itself in Update when its fade ends.
 */
#include "hud/HudDistBar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cars/AutoStruct.h"
#include "hud/HudCombi.h"
#include "hud/HudConfig.h"
#include "hud/HudGadgets.h"
#include "hud/HudState.h"
#include "core/RaceInfo.h"
#include "race/MissionGoals.h"
#include "render/Camera.h"
#include "render/Overlay2D.h"
#include "render/OverlayFonts.h"
#include "render/Renderer.h"

namespace {
constexpr const char* kDistInfoFile = "stdstuff\\distinfo.lua";
constexpr float kCircle = 6.2831855f;

// An index out of range gives null, which the callers test for.
AutoStruct* CarAt(int32_t i) { return i >= 0 && i < kMaxCars ? &gCars[i] : nullptr; }

}  // namespace

// Car A is shown through the car its record redirects to, when it has one.
int32_t DistanceBarCarA(int32_t carA) {
    const AutoStruct* a = CarAt(carA);
    // One redirection is followed, not a chain, and an invalid target leaves carA as it is.
    if (a && a->redirectFlag && a->redirectIndex >= 0 && CarAt(a->redirectIndex)) return a->redirectIndex;
    return carA;
}

namespace {

float Distance(int32_t a, int32_t b) {
    const AutoStruct* A = CarAt(a);
    const AutoStruct* B = CarAt(b);
    if (!A || !B) return 0.0f;
    const Vec3 d = B->body.worldPosition - A->body.worldPosition;
    // Ten world units make one metre of the displayed texts, so cars 250 units apart give 25.
    return std::sqrt(Dot(d, d)) * 0.1f;
}

int32_t DamageOf(int32_t i) {
    const AutoStruct* c = CarAt(i);
    // Clamped before the conversion so the cast stays in range: 37.9 gives 37 and a negative
    // damage gives 0.
    return c ? static_cast<int32_t>(std::clamp(std::floor(c->Damage), 0.0f, 100.0f)) : 0;
}

void ReadCarStyle(HudConfigReader& r, DistCarStyle& s) {
    r.Numbers("CarCoords", s.carCoords, 4);
    r.Numbers("CarPosMin", s.carPosMin, 4);
    // The far position defaults to the near one just read, so a style without CarPosMax has an
    // icon that stands still. The copy has to come between the two reads.
    std::copy(s.carPosMin, s.carPosMin + 4, s.carPosMax);
    r.Numbers("CarPosMax", s.carPosMax, 4);
    r.Flag("DamOut", s.damOut);
    r.Count("DamRelTo", s.damRelTo);
    r.Numbers("DamOffset", s.damOffset, 2);
    r.Align("DamAlign", s.damAlign);
    r.Number("DamSize", s.damSize);
    r.Colour("DamColor", s.damColour);
    // Inside this section DamOffset and DamSize are looked up in its own table and fill the
    // separate lim fields, used when a damage limit applies.
    if (r.EnterSection("DamLimited")) {
        r.Count("MaxRelTo", s.maxRelTo);
        r.Numbers("MaxOffset", s.maxOffset, 2);
        r.Align("MaxAlign", s.maxAlign);
        r.Number("MaxSize", s.maxSize);
        r.Colour("MaxColor", s.maxColour);
        r.Numbers("DamOffset", s.limDamOffset, 2);
        r.Number("DamSize", s.limDamSize);
        // Each colour falls back to the one before it: MaxColor, then DamColor1, then DamColor2.
        // Reordering these lines would break the fallback.
        s.limDamColour1 = s.maxColour;
        r.Colour("DamColor1", s.limDamColour1);
        s.limDamColour2 = s.limDamColour1;
        r.Colour("DamColor2", s.limDamColour2);
        r.LeaveSection();
    }
    r.Flag("DistOut", s.distOut);
    r.Count("DistRelTo", s.distRelTo);
    r.Numbers("DistOffset", s.distOffset, 2);
    r.Align("DistAlign", s.distAlign);
    r.Number("DistSize", s.distSize);
    r.Colour("DistColor", s.distColour);
    // These are reset to fixed values before their keys are read, so a Car section without them
    // gets white icons, a 20 metre threshold and a half-second pulse. The second and third colours
    // again inherit from the previous one.
    s.carColour[0] = 0xFFFFFFFFu;
    s.threshold = 20.0f;
    s.interval = 0.5f;
    r.Colour("CarColor1", s.carColour[0]);
    s.carColour[1] = s.carColour[0];
    r.Colour("CarColor2", s.carColour[1]);
    s.carColour[2] = s.carColour[1];
    r.Colour("CarColor3", s.carColour[2]);
    r.Number("Threshold", s.threshold);
    r.Number("Interval", s.interval);
}

}  // namespace

const char* const kDistBarNames[kDistBarVariants] = {"FreeBar",   "MinBar",    "MaxBar",
                                                     "MinMaxBar", "EscapeBar", "ApproachBar"};

DistInfoConfigData DefaultDistInfoConfig() {
    // Whatever is not set below is zero, so without the file the bar and icon rectangles are empty
    // and the damage and distance texts are off.
    DistInfoConfigData c{};
    c.referenceRect[2] = 128.0f;
    c.referenceRect[3] = 512.0f;
    c.elementWidth = 90.0f;
    c.elementHeight = 360.0f;
    c.bgCoords[2] = 0.5f;
    c.bgCoords[3] = 1.0f;
    std::copy(c.referenceRect, c.referenceRect + 4, c.bgPosition);
    return c;
}

DistInfoConfigData DistInfoConfig = DefaultDistInfoConfig();

void ReadDistInfoConfig() {
    DistInfoConfigData& c = DistInfoConfig;
    HudConfigReader r(kDistInfoFile);
    if (!r.Found()) return;
    r.Numbers("ReferenceRect", c.referenceRect, 4);
    const bool w = r.Number("ElementWidth", c.elementWidth);
    const bool h = r.Number("ElementHeight", c.elementHeight);
    CompleteElementSize(c.referenceRect, w, h, c.elementWidth, c.elementHeight);
    // BackgroundCoords is a second name for the same setting, tried when BgCoords is not a table.
    if (!r.Numbers("BgCoords", c.bgCoords, 4)) r.Numbers("BackgroundCoords", c.bgCoords, 4);
    // The background fills the reference rectangle just read unless BgPosition says otherwise.
    std::copy(c.referenceRect, c.referenceRect + 4, c.bgPosition);
    r.Numbers("BgPosition", c.bgPosition, 4);
    for (int v = 0; v < kDistBarVariants; ++v) {
        // A failed EnterSection leaves the scope unchanged, so skipping LeaveSection here keeps
        // the nesting balanced.
        if (!r.EnterSection(kDistBarNames[v])) continue;
        DistBarStyle& b = c.bars[v];
        r.Numbers("BarCoords", b.barCoords, 4);
        r.Numbers("BarPosition", b.barPosition, 4);
        ReadHudTextKeys(r, "MinText", b.minTextPosition, b.minTextAlign, b.minTextSize, b.minTextColour);
        ReadHudTextKeys(r, "MaxText", b.maxTextPosition, b.maxTextAlign, b.maxTextSize, b.maxTextColour);
        // Damage and distance texts appear only where a Car section of this variant switches them
        // on.
        for (DistCarStyle& s : b.cars) s.damOut = s.distOut = 0;
        for (int k = 0; k < 2; ++k) {
            if (!r.EnterSection(k == 0 ? "Car1" : "Car2")) continue;
            ReadCarStyle(r, b.cars[k]);
            r.LeaveSection();
        }
        r.LeaveSection();
    }
}

// In mode 0 the two limits independently choose among four styles. In other modes a minimum takes
// precedence over a maximum, and with neither the free style is used.
DistBarVariant HUDElement_Dist2::Variant() const {
    const bool lo = minimum != 0.0f, hi = maximum != 0.0f;
    if (mode == 0) return lo ? (hi ? kMinMaxBar : kMinBar) : (hi ? kMaxBar : kFreeBar);
    if (lo) return kEscapeBar;
    return hi ? kApproachBar : kFreeBar;
}

// Mode 0 pulses outside the allowed range, below the minimum or above the maximum. Other modes
// pulse on the opposite side: with a minimum of 200 a distance of 210 pulses, with a maximum of
// 200 a distance of 190 does.
bool HUDElement_Dist2::Pulsing(float d) const {
    if (mode == 0) return minimum > d || (maximum != 0.0f && d > maximum);
    if (minimum > 0.0f) return d > minimum;
    return maximum > 0.0f && d < maximum;
}

// Far from a limit the icon has colour 0. Within the threshold before a limit it blends towards
// colour 1, and past the limit it swings between colours 1 and 2. In mode 0 with minimum 100 and
// threshold 20, a distance of 110 gives a mix of 1 - 10 / 20 = 0.5, while 90 gives index 1 with
// the pulse as the mix.
uint32_t HUDElement_Dist2::CarColour(int i, float d) const {
    const DistCarStyle& s = DistInfoConfig.bars[Variant()].cars[i];
    const float T = s.threshold;
    // A cosine wave over one interval: 0 when the timer is at either end, 1 halfway, so blink 0.25
    // with interval 0.5 gives 1. A zero interval gives no swing and avoids the division.
    const float p = s.interval != 0.0f ? 0.5f - 0.5f * std::cos(blink[i] / s.interval * kCircle) : 0.0f;
    int index = 0;
    float mix = 0.0f;
    if (minimum != 0.0f) {
        if (mode == 0) {
            if (d >= minimum) {
                if (d < minimum + T && T > 0.0f) mix = 1.0f - (d - minimum) / T;
            } else {
                index = 1;
                mix = p;
            }
        } else {
            if (d <= minimum) {
                if (d > minimum - T && T > 0.0f) mix = 1.0f - (minimum - d) / T;
            } else {
                index = 1;
                mix = p;
            }
        }
    }
    if (maximum != 0.0f) {
        if (mode == 0) {
            // Where the bands of both limits overlap, the closer limit wins: limits 100 and 120
            // with threshold 20 at distance 115 give 0.25 and 0.75, so 0.75 is used.
            if (d <= maximum && d > maximum - T && T > 0.0f) mix = std::max(mix, 1.0f - (maximum - d) / T);
            else if (d > maximum) {
                index = 1;
                mix = p;
            }
        } else {
            if (d >= maximum && d < maximum + T && T > 0.0f) mix = 1.0f - (d - maximum) / T;
            else if (d < maximum) {
                index = 1;
                mix = p;
            }
        }
    }
    // index is 0 or 1, so index + 1 stays within the three colours.
    return mix > 0.0f ? HudBlendColour(s.carColour[index], s.carColour[index + 1], mix) : s.carColour[index];
}

void HUDElement_Dist2::OnInsert() {
    HUDElement::OnInsert();
    current = Distance(DistanceBarCarA(carA), carB);
    // Starts at the measured distance so the icons do not glide in from zero.
    smoothed = current;
    rounded = std::floor(current + 0.5f);
    damage[0] = DamageOf(DistanceBarCarA(carA));
    damage[1] = DamageOf(carB);
    // Limits are taken once, at insertion. Zero means no limit, and Draw2D then prints the plain
    // percentage.
    damageLimit[0] = gRaceInfo.GoalLimit[kGoalMaxDamage];
    damageLimit[1] = static_cast<int32_t>(gRaceInfo.OpponentDamageLimit);
    blink[0] = blink[1] = 0.0f;
}

void HUDElement_Dist2::Update(float dt) {
    if (FadeStep(dt)) {
        // The object is gone after this, so nothing below may run.
        delete this;
        return;
    }
    const int32_t a = DistanceBarCarA(carA);
    const float d = Distance(a, carB);
    current = d;
    // The gap to the true distance shrinks to a tenth per second whatever the frame rate: a gap of
    // 50 is 5 after one second, in one step or in many.
    smoothed = d + (smoothed - d) * std::pow(0.1f, dt);
    rounded = std::floor(d + 0.5f);
    const AutoStruct* A = CarAt(a);
    const AutoStruct* B = CarAt(carB);
    if (A && B && d <= 50.0f && gCurrentCamera && gCurrentCamera->followedCar == carA) {
        const Vec3 diff = B->body.worldPosition - A->body.worldPosition;
        const Mat3& o = A->body.orientation;
        const Vec3 fwd{o(0, 2), o(1, 2), o(2, 2)};
        // The third column of the orientation serves as car A's forward direction, so a negative
        // product means car B is behind it. This is asked only within 50 metres and while the
        // camera follows carA itself, not the car it redirects to.
        if (Dot(diff, fwd) < 0.0f) gHudFlags[0] = 1;  // the mirror request of this frame
    }
    damage[0] = DamageOf(a);
    damage[1] = DamageOf(carB);
    const bool pulse = Pulsing(d);
    const DistBarStyle& bar = DistInfoConfig.bars[Variant()];
    for (int i = 0; i < 2; ++i) {
        blink[i] -= dt;
        if (blink[i] >= 0.0f) continue;
        const float I = bar.cars[i].interval;
        if (pulse && I > 0.0f) {
            // Adding the interval instead of assigning it carries the overshoot over and keeps the
            // rhythm: 0.02 minus a step of 0.05 plus 0.5 continues at 0.47. Without a pulse the
            // timer runs out and rests at zero.
            blink[i] += I;
            if (blink[i] < 0.0f) blink[i] = I;  // one addition was not enough
        } else {
            blink[i] = 0.0f;
        }
    }
}

void HUDElement_Dist2::Draw2D() {
    if (alpha <= 0.0f || !layer) return;
    const DistInfoConfigData& c = DistInfoConfig;
    // A copy, so the slide moves what is drawn and leaves rect in place.
    float r[4] = {rect[0], rect[1], rect[2], rect[3]};
    HudSlideAway(r, alpha, layer->virtualWidth, layer->virtualHeight);
    const float rw = c.referenceRect[2] - c.referenceRect[0], rh = c.referenceRect[3] - c.referenceRect[1];
    if (rw == 0.0f || rh == 0.0f) return;
    const float sx = (r[2] - r[0]) / rw, sy = (r[3] - r[1]) / rh;
    // Chosen so that the reference rectangle's top left corner lands on the drawn one's. A 128 x
    // 512 reference drawn at 90 x 360 has both scales at 0.703125.
    const float ox = r[0] - c.referenceRect[0] * sx, oy = r[1] - c.referenceRect[1] * sy;
    auto X = [&](float x) { return ox + x * sx; };
    auto Y = [&](float y) { return oy + y * sy; };
    const uint32_t A = static_cast<uint32_t>(std::floor(alpha * 255.0f + 0.5f)) << 24 | 0xFFFFFFu;
    // Atlas pieces use white with the element's alpha; configured colours have their own alpha
    // scaled by k instead.
    const uint32_t k = HudAlpha256(alpha);
    Gfx::BaseTexture* tex = gStdTextures[kTexDistInfo];
    auto quad = [&](const float pos[4], const float uv[4], uint32_t colour) {
        Overlay2D::DrawQuad(colour, tex, X(pos[0]), Y(pos[1]), X(pos[2]), Y(pos[3]), uv[0], uv[1], uv[2], uv[3], true);
    };
    auto text = [&](const char* t, float x, float y, float size, uint32_t colour, int32_t align) {
        DrawVecTextShadowed(gVecFontBoldItalic, static_cast<uint32_t>(align), t, x, y, size * sy,
                            HudScaleAlpha(colour, k), true);
    };
    quad(c.bgPosition, c.bgCoords, A);
    const DistBarVariant v = Variant();
    const DistBarStyle& b = c.bars[v];
    // The distances at which the icons stand at CarPosMin and CarPosMax. With no upper limit the
    // span is 500 metres: mode 0 with minimum 100 covers 100 to 600, and a smoothed distance of
    // 350 puts the icons halfway.
    float lo, hi;
    if (mode == 0) {
        lo = minimum;
        hi = maximum != 0.0f ? maximum : minimum + 500.0f;
    } else if (minimum > 0.0f) {
        lo = 0.0f;
        hi = minimum;
    } else {
        lo = maximum;
        hi = maximum + 500.0f;
    }
    // An empty range (a maximum equal to the minimum) keeps the icons at the near end.
    const float f = hi > lo ? (std::clamp(smoothed, lo, hi) - lo) / (hi - lo) : 0.0f;
    quad(b.barPosition, b.barCoords, A);
    char t[32];
    if (minimum != 0.0f) {
        std::snprintf(t, sizeof t, "min: %i m", static_cast<int32_t>(std::floor(minimum + 0.5f)));
        text(t, X(b.minTextPosition[0]), Y(b.minTextPosition[1]), b.minTextSize, b.minTextColour, b.minTextAlign);
    }
    if (maximum != 0.0f) {
        std::snprintf(t, sizeof t, mode == 0 ? "max: %i m" : "%i m", static_cast<int32_t>(std::floor(maximum + 0.5f)));
        text(t, X(b.maxTextPosition[0]), Y(b.maxTextPosition[1]), b.maxTextSize, b.maxTextColour, b.maxTextAlign);
    }
    float icons[2][4];
    for (int i = 0; i < 2; ++i) {
        const DistCarStyle& s = b.cars[i];
        for (int j = 0; j < 4; ++j) icons[i][j] = s.carPosMin[j] * (1.0f - f) + s.carPosMax[j] * f;
        // The position follows the smoothed distance but the colour the current one, so a crossed
        // limit shows at once while the icon still glides.
        quad(icons[i], s.carCoords, HudScaleAlpha(CarColour(i, current), k));
    }
    for (int i = 0; i < 2; ++i) {
        const DistCarStyle& s = b.cars[i];
        // Bit 0 of relTo picks the icon's right edge and bit 1 its bottom edge, so 3 is the bottom
        // right corner. The offset is a length in reference units, so it is scaled without the
        // origin.
        auto corner = [&](int32_t relTo, const float off[2], float& x, float& y) {
            x = X(relTo & 1 ? icons[i][2] : icons[i][0]) + off[0] * sx;
            y = Y(relTo & 2 ? icons[i][3] : icons[i][1]) + off[1] * sy;
        };
        float x, y;
        if (s.damOut) {
            if (damageLimit[i] == 0) {
                std::snprintf(t, sizeof t, "%i%%", damage[i]);
                corner(s.damRelTo, s.damOffset, x, y);
                text(t, x, y, s.damSize, s.damColour, s.damAlign);
            } else {
                char n[16];
                std::snprintf(t, sizeof t, "/%i%%", damageLimit[i]);
                std::snprintf(n, sizeof n, "%i", damage[i]);
                corner(s.maxRelTo, s.maxOffset, x, y);
                // wr is already in HUD units, while wn is measured at the reference size and is
                // scaled by sx where it is used.
                const float wr = Overlay2D::MeasureText(t, gVecFontBoldItalic, s.maxSize * sy);
                const float wn = Overlay2D::MeasureText(n, gVecFontBoldItalic, s.limDamSize);
                float lx = x;
                // lx is the left edge of the "/limit%" part; the damage number ends
                // limDamOffset[0] to its right, scaled. The alignment applies to both parts
                // together: left puts the number's left edge on x, center the middle of the pair,
                // right the end of the limit text. With sx 1, offset 0, x 100 and wn 20, lx is 120
                // and the number spans 100 to 120.
                if (s.maxAlign == kHudAlignLeft) lx = x + (wn - s.limDamOffset[0]) * sx;
                else if (s.maxAlign == kHudAlignCenter) lx = x + (wn - s.limDamOffset[0]) * sx * 0.5f - wr * 0.5f;
                else if (s.maxAlign == kHudAlignRight) lx = x - wr;
                text(t, lx, y, s.maxSize, s.maxColour, kTextLeft);
                // The text is drawn centred, so half its width and height are subtracted to make
                // the offset mean its right and bottom edges. The second colour needs damage
                // strictly above the limit.
                text(n, lx + (s.limDamOffset[0] - wn * 0.5f) * sx, y + (s.limDamOffset[1] - s.limDamSize * 0.5f) * sy,
                     s.limDamSize, damage[i] > damageLimit[i] ? s.limDamColour2 : s.limDamColour1,
                     static_cast<int32_t>(kTextCentre | kTextMiddle));
            }
        }
        if (s.distOut) {
            // The cap keeps a huge distance within the range of int32_t.
            std::snprintf(t, sizeof t, "%i m", static_cast<int32_t>(std::min(rounded, 1.0e9f)));
            corner(s.distRelTo, s.distOffset, x, y);
            text(t, x, y, s.distSize, s.distColour, s.distAlign);
        }
    }
    Overlay2D::Flush();
}

HUDElement_Dist2* ShowDistanceBar(int32_t carA, int32_t carB, float minimum, float maximum, uint8_t mode) {
    // Must come before the insertion, as it marks the distance bars found in the layer's list.
    HideDistanceBars();
    HudLayer& layer = gCameraRecords[0].hud;
    auto* bar = new HUDElement_Dist2();
    bar->carA = carA;
    bar->carB = carB;
    bar->minimum = minimum;
    bar->maximum = maximum;
    bar->mode = mode;
    // The bar sits at the left edge of the clip area, centred vertically: a height of 360 in a
    // view of 480 runs from 60 to 420.
    const float L = layer.clipVirtual[0], H = layer.virtualHeight;
    const float w = DistInfoConfig.elementWidth, h = DistInfoConfig.elementHeight;
    bar->rect[0] = L;
    bar->rect[1] = (H - h) * 0.5f;
    bar->rect[2] = L + w;
    bar->rect[3] = (H + h) * 0.5f;
    // A refused bar is still owned here and is deleted. An inserted one deletes itself after
    // fading, so the returned pointer can go stale and callers must not delete it.
    if (!layer.Insert(bar, nullptr)) {
        delete bar;
        return nullptr;
    }
    return bar;
}

// Only marks the bars; they stay in the list until their own Update deletes them, so the walk over
// next is not disturbed.
void HideDistanceBars() {
    for (HUDElement* e = gCameraRecords[0].hud.head; e; e = e->next)
        if (e->param == kHudParamDistBar) e->dying = 1;
}
