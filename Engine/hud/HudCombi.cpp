/*
 * Holds the settings of the combined speed, nitro, rev and gear display and keeps its moving
 * values up to date. Built-in settings are overlaid by ReadCombiConfig(), and LoadCombiSounds()
 * then takes the sound names from the result, so it has to run after it. OnInsert() starts the
 * display from the car the current camera follows and attaches a speed marker. Update() then fades
 * the element, eases the shown values towards that car and works out the scrolling rev scale, the
 * warning lines and the shift hint. The methods share the global CombiSettings.
 */
#include "hud/HudCombi.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cars/AutoStruct.h"
#include "cars/CarStep.h"
#include "cars/Drivetrain.h"
#include "hud/HudConfig.h"
#include "hud/HudSounds.h"
#include "hud/HudState.h"
#include "render/Camera.h"

namespace {

constexpr const char* kCombiConfigFile = "stdstuff\\tachos\\combi.lua";
constexpr float kAtlasW = 768.0f, kAtlasH = 512.0f;

// Turns pixel edges of the 768 by 512 atlas into fractions: a left edge of 12 becomes 12 / 768 =
// 0.015625.
void Px(float* out, float l, float t, float r, float b) {
    out[0] = l / kAtlasW;
    out[1] = t / kAtlasH;
    out[2] = r / kAtlasW;
    out[3] = b / kAtlasH;
}

void Set4(float* out, float a, float b, float c, float d) {
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out[3] = d;
}

// The speed, marker, touring and gear defaults all start from this table. The widths differ: the
// first rectangle is 28 pixels wide and the second only 16.
void DefaultDigits(float (*d)[4]) {
    static const float kPx[kCombiDigits][4] = {{12, 295, 40, 330},  {66, 295, 82, 330},  {109, 295, 137, 330},
                                               {156, 295, 185, 330}, {11, 343, 39, 378},  {61, 343, 89, 378},
                                               {109, 343, 137, 378}, {157, 343, 183, 378}, {13, 391, 41, 426},
                                               {60, 391, 89, 426}};
    for (int i = 0; i < kCombiDigits; ++i) Px(d[i], kPx[i][0], kPx[i][1], kPx[i][2], kPx[i][3]);
}

constexpr float kDeg = kDegreesToRadians;

}  // namespace

CombiSettingsData DefaultCombiSettings() {
    // Fields not assigned below keep the initial values of their struct, or zero where it names
    // none.
    CombiSettingsData c{};
    Set4(c.referenceRect, 8, 29, 760, 159);
    c.elementWidth = 500.0f;
    // Follows from the width and the reference rectangle's proportions: 500 * (159 - 29) / (760 -
    // 8) = 86.436. Changing one of these means recomputing it.
    c.elementHeight = 86.436172f;
    Px(c.bgCoords, 8, 29, 760, 159);
    Set4(c.bgPosition, 8, 29, 760, 159);

    CombiSpeedSettings& s = c.speed;
    s.centre[0] = 384;
    s.centre[1] = 239;
    s.errorMul = 0.01f;
    s.minAngle = -50 * kDeg;
    s.maxAngle = 0;
    s.minAngleDraw = -70 * kDeg;
    s.maxAngleDraw = 70 * kDeg;
    // Size and angle of a step together set the scale: 20 units per 25 degrees is 0.8 units per
    // degree, the factor CombiSpeedOrigin() works with.
    s.stepSize = 20;
    s.stepAngle = 25 * kDeg;
    s.blendSize = 20;
    s.segments = 8;
    s.needleOuter = 180;
    s.needleInner = 150;
    s.scaleOuter = 195;
    s.scaleInner = 180;
    s.textOuter = 180;
    s.textOuter2 = 185;
    s.textSize = 22;
    s.textSpacing = 2;
    s.textColour = 0xFFFFFFFFu;
    s.textSubSteps = 1;
    s.textSize2 = 16;
    s.textSpacing2 = 1;
    s.textColour2 = 0xFFE0E0E0u;
    Px(s.maskCoords, 142, 207, 337, 278);
    Set4(s.maskPosition, 191, 35, 577, 158);
    // The left edge is larger than the right one, so the needle picture is taken mirrored. The
    // nitro and touring needles do the same.
    Px(s.needleCoords, 550, 348, 410, 420);
    Px(s.scaleCoords[0], 408, 288, 432, 336);
    Px(s.scaleCoords[1], 432, 288, 528, 336);
    Px(s.scaleCoords[2], 528, 288, 552, 336);
    DefaultDigits(s.digits);
    DefaultDigits(s.digits2);

    CombiMarkerSettings& m = c.marker;
    m.bgAlpha = m.needleAlpha = m.scaleAlpha = m.textAlpha = 1.0f;
    m.markerTurnBlendArea = 30;
    m.fadeInOffset = 1;
    // The squared form of what the config gives as SplineBaseMaxDist: 15 leads to (10 * 15)
    // squared = 22500.
    m.maxDistSq = 22500.0f;
    m.textSize = s.textSize;
    m.textSpacing = s.textSpacing;
    DefaultDigits(m.digits);

    CombiNitroSettings& n = c.nitro;
    n.centre[0] = 183;
    n.centre[1] = 229;
    n.errorMul = 0.1f;
    n.minAngle = -45 * kDeg;
    n.maxAngle = 10 * kDeg;
    n.numSteps = 5;
    n.segments = 3;
    n.needleOuter = 160;
    n.needleInner = 130;
    n.scaleOuter = 170;
    n.scaleInner = 160;
    n.textOuter = 160;
    n.textSize = 20;
    n.textColour = 0xFFFFFFFFu;
    Px(n.maskCoords, 8, 216, 134, 278);
    Set4(n.maskPosition, 15, 52, 266, 158);
    Px(n.needleCoords, 358, 348, 218, 420);
    Px(n.scaleCoords[0], 216, 288, 240, 336);
    Px(n.scaleCoords[1], 240, 288, 336, 336);
    Px(n.scaleCoords[2], 336, 288, 360, 336);
    Px(n.charE, 14, 439, 40, 474);
    Px(n.charF, 63, 439, 87, 474);
    Px(n.overlayCoords, 202, 441, 283, 501);
    Set4(n.overlayPosition, 99, 89, 131, 113);
    // Both values derive from the fields above: 1 / 5 = 0.2, and (10 + 45) / 5 = 11 degrees. They
    // have to change together with numSteps and the angles.
    n.stepFraction = 0.2f;
    n.stepAngle = 11 * kDeg;

    CombiTouringSettings& t = c.touring;
    t.centre[0] = 585;
    t.centre[1] = 229;
    t.needleErrMul = 0.01f;
    t.scaleErrMul = 0.7f;
    t.minAngle = -15 * kDeg;
    t.maxAngle = 50 * kDeg;
    t.minAngleDraw = -30 * kDeg;
    t.maxAngleDraw = 68 * kDeg;
    t.stepSize = 1000;
    // Negative because this scale runs against the direction of the angle: 1000 per -20 degrees is
    // -50 revs per degree. The bounds in Update() rely on that sign.
    t.stepAngle = -20 * kDeg;
    t.segments = 8;
    t.needleOuter = 160;
    t.needleInner = 130;
    t.scaleOuter = 170;
    t.scaleInner = 160;
    t.scaleColour = 0xFFFFFFFFu;
    t.scaleColour2 = 0xFFFFFF20u;
    t.scaleColour3 = 0xFFFF2020u;
    t.yellowRelative = 0.8f;
    t.yellowRoundTo = 500;
    t.yellowOffset = 10;
    t.redRelative = 0.9f;
    t.redRoundTo = 500;
    t.redOffset = 10;
    t.textOuter = 160;
    t.textSize = 20;
    t.textSpacing = 2;
    t.textColour = 0xFFFFFFFFu;
    t.textColour2 = 0xFFFFFF20u;
    t.textColour3 = 0xFFFF2020u;
    Px(t.maskCoords, 346, 216, 472, 278);
    Set4(t.maskPosition, 502, 52, 753, 158);
    Px(t.needleCoords, 742, 348, 602, 420);
    Px(t.scaleCoords[0], 600, 288, 624, 336);
    Px(t.scaleCoords[1], 624, 288, 720, 336);
    Px(t.scaleCoords[2], 720, 288, 744, 336);
    DefaultDigits(t.digits);
    Px(t.overlayCoords, 301, 443, 372, 471);
    Set4(t.overlayPosition, 641, 122, 676, 136);

    CombiGearSettings& g = c.gear;
    g.centre[0] = 590;
    g.centre[1] = 129;
    g.blendTime = 0.5f;
    g.blendTimeHint = 0.1f;
    g.textSize = 32;
    g.textSize2 = 48;
    g.textColour = 0xFFFFFFFFu;
    g.textColourN = 0xFFD0A838u;
    g.textColourHint = 0xFFFF3232u;
    g.textColourR = 0xFFFFFFFFu;
    DefaultDigits(g.digits);
    Px(g.charN, 158, 391, 185, 426);
    Px(g.charR, 109, 391, 136, 426);
    return c;
}

CombiSettingsData CombiSettings = DefaultCombiSettings();
HudSound* gCombiBlendInSound = nullptr;
HudSound* gCombiBlendOutSound = nullptr;

void ReadCombiConfig() {
    // Values are written straight into the live settings, so a key absent from the file leaves
    // what was there before, except where a fallback is assigned first. A second call builds on
    // the first.
    CombiSettingsData& c = CombiSettings;
    HudConfigReader r(kCombiConfigFile);
    if (!r.Found()) return;
    r.Numbers("ReferenceRect", c.referenceRect, 4);
    const bool wGiven = r.Number("ElementWidth", c.elementWidth);
    const bool hGiven = r.Number("ElementHeight", c.elementHeight);
    CompleteElementSize(c.referenceRect, wGiven, hGiven, c.elementWidth, c.elementHeight);
    // BackgroundCoords is consulted only when BgCoords is absent.
    if (!r.Numbers("BgCoords", c.bgCoords, 4)) r.Numbers("BackgroundCoords", c.bgCoords, 4);
    // The background follows the reference rectangle just read unless BgPosition says otherwise,
    // so the built-in position never survives a config file.
    std::copy(c.referenceRect, c.referenceRect + 4, c.bgPosition);
    r.Numbers("BgPosition", c.bgPosition, 4);

    if (r.EnterSection("Speed")) {
        CombiSpeedSettings& s = c.speed;
        r.Numbers("CenterPosition", s.centre, 2);
        r.Number("ErrorMul", s.errorMul);
        r.Angle("MinAngle", s.minAngle);
        r.Angle("MaxAngle", s.maxAngle);
        r.Angle("MinAngleDraw", s.minAngleDraw);
        r.Angle("MaxAngleDraw", s.maxAngleDraw);
        r.Number("StepSize", s.stepSize);
        r.Angle("StepAngle", s.stepAngle);
        r.Number("BlendSize", s.blendSize);
        r.Count("Segments", s.segments);
        r.Number("NeedleOuterRadius", s.needleOuter);
        r.Number("NeedleInnerRadius", s.needleInner);
        r.Number("ScaleOuterRadius", s.scaleOuter);
        r.Number("ScaleInnerRadius", s.scaleInner);
        r.Number("TextOuterRadius", s.textOuter);
        // The fallback is assigned between the two reads: after the first radius is final and
        // before the optional second one can override it. The same pattern recurs below for sizes,
        // colours and digits, and moving such a line would bring back stale values or wipe out
        // configured ones.
        s.textOuter2 = s.textOuter;
        r.Number("TextOuterRadius2", s.textOuter2);
        r.Number("TextSize", s.textSize);
        r.Number("TextSpacing", s.textSpacing);
        r.Colour("TextColor", s.textColour);
        r.Count("TextSubSteps", s.textSubSteps);
        s.textSize2 = s.textSize;
        s.textSpacing2 = s.textSpacing;
        s.textColour2 = s.textColour;
        r.Number("TextSize2", s.textSize2);
        r.Number("TextSpacing2", s.textSpacing2);
        r.Colour("TextColor2", s.textColour2);
        r.Numbers("MaskCoords", s.maskCoords, 4);
        r.Numbers("MaskPosition", s.maskPosition, 4);
        r.Numbers("NeedleCoords", s.needleCoords, 4);
        r.NumberLists("ScaleCoords", &s.scaleCoords[0][0], kCombiScalePieces, 4);
        r.NumberLists("DigitsCoords", &s.digits[0][0], kCombiDigits, 4);
        // Copied only after the first digit set has been read, so a file with just DigitsCoords
        // changes both sets.
        std::memcpy(s.digits2, s.digits, sizeof s.digits);
        r.NumberLists("DigitsCoords2", &s.digits2[0][0], kCombiDigits, 4);
        r.LeaveSection();
    }
    if (r.EnterSection("SpeedMarker")) {
        CombiMarkerSettings& m = c.marker;
        r.Numbers("ElementPosRel", m.posRel, 2);
        const bool mw = r.Number("ElementWidth", m.width);
        const bool mh = r.Number("ElementHeight", m.height);
        CompleteElementSize(c.referenceRect, mw, mh, m.width, m.height);
        r.Angle("MinAngleDraw", m.minAngleDraw);
        r.Angle("MaxAngleDraw", m.maxAngleDraw);
        // The file speaks in percent while the settings hold fractions. Converting the current
        // values to percent first lets an absent key pass through unchanged: 1.0 becomes 100 and
        // then 1.0 again.
        float pct[4] = {m.bgAlpha * 100.0f, m.needleAlpha * 100.0f, m.scaleAlpha * 100.0f, m.textAlpha * 100.0f};
        static const char* const kPct[4] = {"BgAlphaPercentage", "NeedleAlphaPercentage", "ScaleAlphaPercentage",
                                            "TextAlphaPercentage"};
        for (int i = 0; i < 4; ++i) r.Number(kPct[i], pct[i]);
        m.bgAlpha = pct[0] * 0.01f;
        m.needleAlpha = pct[1] * 0.01f;
        m.scaleAlpha = pct[2] * 0.01f;
        m.textAlpha = pct[3] * 0.01f;
        r.Number("MarkerSpeed", m.markerSpeed);
        r.Angle("MarkerTurnSpeed", m.markerTurnSpeed);
        r.Number("MarkerTurnBlendArea", m.markerTurnBlendArea);
        r.Angle("MarkerMinAngle", m.markerMinAngle);
        r.Angle("MarkerMaxAngle", m.markerMaxAngle);
        r.Number("MarkerOuterRadius", m.markerOuter);
        r.Number("MarkerInnerRadius", m.markerInner);
        r.Number("MarkerFadeInTime", m.fadeInTime);
        r.Number("MarkerFadeOutTime", m.fadeOutTime);
        r.Number("SplineBaseFadeInOffset", m.fadeInOffset);
        float dist;
        // dist has no initial value and may be used only when the read succeeded.
        if (r.Number("SplineBaseMaxDist", dist)) m.maxDistSq = (10.0f * dist) * (10.0f * dist);
        r.Number("MarkerInterval", m.interval);
        r.Colour("MarkerColor1", m.colour1);
        m.colour2 = m.colour1;
        r.Colour("MarkerColor2", m.colour2);
        // The marker inherits its text size, spacing and digits from the speed dial, so the Speed
        // section has to be handled before this one.
        m.textSize = c.speed.textSize;
        m.textSpacing = c.speed.textSpacing;
        r.Number("TextSize", m.textSize);
        r.Number("TextSpacing", m.textSpacing);
        r.Colour("TextColor", m.textColour);
        r.Numbers("BgCoords", m.bgCoords, 4);
        r.Numbers("BgPosition", m.bgPosition, 4);
        r.Numbers("MaskCoords", m.maskCoords, 4);
        r.Numbers("MaskPosition", m.maskPosition, 4);
        r.Numbers("MarkerCoords", m.markerCoords, 4);
        std::memcpy(m.digits, c.speed.digits, sizeof m.digits);
        r.NumberLists("DigitsCoords", &m.digits[0][0], kCombiDigits, 4);
        r.LeaveSection();
    }
    if (r.EnterSection("Nitro")) {
        CombiNitroSettings& n = c.nitro;
        r.Numbers("CenterPosition", n.centre, 2);
        r.Number("ErrorMul", n.errorMul);
        r.Angle("MinAngle", n.minAngle);
        r.Angle("MaxAngle", n.maxAngle);
        // Reset on each read, so a Nitro section without NumSteps means 5 steps and not the count
        // of an earlier config.
        n.numSteps = 5;
        r.Count("NumSteps", n.numSteps);
        r.Count("Segments", n.segments);
        r.Number("NeedleOuterRadius", n.needleOuter);
        r.Number("NeedleInnerRadius", n.needleInner);
        r.Number("ScaleOuterRadius", n.scaleOuter);
        r.Number("ScaleInnerRadius", n.scaleInner);
        r.Number("TextOuterRadius", n.textOuter);
        r.Number("TextSize", n.textSize);
        r.Colour("TextColor", n.textColour);
        r.Numbers("MaskCoords", n.maskCoords, 4);
        r.Numbers("MaskPosition", n.maskPosition, 4);
        r.Numbers("NeedleCoords", n.needleCoords, 4);
        r.NumberLists("ScaleCoords", &n.scaleCoords[0][0], kCombiScalePieces, 4);
        r.Numbers("Char_E_Coords", n.charE, 4);
        r.Numbers("Char_F_Coords", n.charF, 4);
        r.Numbers("OverlayCoords", n.overlayCoords, 4);
        r.Numbers("OverlayPosition", n.overlayPosition, 4);
        // A step count of 0 would divide by zero; such a dial keeps the built-in fraction and angle.
        if (n.numSteps > 0) {
            // Computed after the angles and the count have been read, since each may have changed.
            // From -45 to 10 degrees in 5 steps, this gives a fraction of 0.2 and 11 degrees per
            // step.
            n.stepFraction = 1.0f / static_cast<float>(n.numSteps);
            n.stepAngle = (n.maxAngle - n.minAngle) / static_cast<float>(n.numSteps);
        }
        r.LeaveSection();
    }
    if (r.EnterSection("Touring")) {
        CombiTouringSettings& t = c.touring;
        r.Numbers("CenterPosition", t.centre, 2);
        r.Number("NeedleErrMul", t.needleErrMul);
        r.Number("ScaleErrMul", t.scaleErrMul);
        r.Angle("MinAngle", t.minAngle);
        r.Angle("MaxAngle", t.maxAngle);
        r.Angle("MinAngleDraw", t.minAngleDraw);
        r.Angle("MaxAngleDraw", t.maxAngleDraw);
        r.Number("StepSize", t.stepSize);
        float stepDegrees;
        // Read as a plain number because the sign is turned round on conversion: 20 in the file
        // becomes -20 degrees in radians, like the built-in value.
        if (r.Number("StepAngle", stepDegrees)) t.stepAngle = stepDegrees * -kDeg;
        r.Count("Segments", t.segments);
        r.Number("NeedleOuterRadius", t.needleOuter);
        r.Number("NeedleInnerRadius", t.needleInner);
        r.Number("ScaleOuterRadius", t.scaleOuter);
        r.Number("ScaleInnerRadius", t.scaleInner);
        r.Colour("ScaleColor", t.scaleColour);
        // The colours form a chain, the second falling back to the first and the third to the
        // second. Once a Touring section exists, the built-in second and third colours are gone,
        // even if it names no colour.
        t.scaleColour2 = t.scaleColour;
        r.Colour("ScaleColor2", t.scaleColour2);
        t.scaleColour3 = t.scaleColour2;
        r.Colour("ScaleColor3", t.scaleColour3);
        float pct;
        if (r.Number("YelloLineRelative", pct)) t.yellowRelative = pct * 0.01f;
        r.Number("YelloLineRoundTo", t.yellowRoundTo);
        r.Number("YelloLineOffset", t.yellowOffset);
        // The red line starts as a copy of the yellow one, so without red keys the two coincide.
        // This has to stay after the yellow reads.
        t.redRelative = t.yellowRelative;
        t.redRoundTo = t.yellowRoundTo;
        t.redOffset = t.yellowOffset;
        if (r.Number("RedLineRelative", pct)) t.redRelative = pct * 0.01f;
        r.Number("RedLineRoundTo", t.redRoundTo);
        r.Number("RedLineOffset", t.redOffset);
        r.Number("TextOuterRadius", t.textOuter);
        r.Number("TextSize", t.textSize);
        r.Number("TextSpacing", t.textSpacing);
        r.Colour("TextColor", t.textColour);
        t.textColour2 = t.textColour;
        r.Colour("TextColor2", t.textColour2);
        t.textColour3 = t.textColour2;
        r.Colour("TextColor3", t.textColour3);
        r.Numbers("MaskCoords", t.maskCoords, 4);
        r.Numbers("MaskPosition", t.maskPosition, 4);
        r.Numbers("NeedleCoords", t.needleCoords, 4);
        r.NumberLists("ScaleCoords", &t.scaleCoords[0][0], kCombiScalePieces, 4);
        r.NumberLists("DigitsCoords", &t.digits[0][0], kCombiDigits, 4);
        r.Numbers("OverlayCoords", t.overlayCoords, 4);
        r.Numbers("OverlayPosition", t.overlayPosition, 4);
        r.LeaveSection();
    }
    if (r.EnterSection("Gear")) {
        CombiGearSettings& g = c.gear;
        r.Numbers("CenterPosition", g.centre, 2);
        r.Number("BlendTime", g.blendTime);
        r.Number("BlendTimeHint", g.blendTimeHint);
        r.Number("TextSize", g.textSize);
        g.textSize2 = g.textSize;
        r.Number("TextSize2", g.textSize2);
        r.Colour("TextColor", g.textColour);
        // The neutral, hint and reverse colours all fall back to the general text colour,
        // replacing their built-in values whenever the file has a Gear section.
        g.textColourN = g.textColourHint = g.textColourR = g.textColour;
        r.Colour("TextColorN", g.textColourN);
        r.Colour("TextColorHint", g.textColourHint);
        r.Colour("TextColorR", g.textColourR);
        r.NumberLists("DigitsCoords", &g.digits[0][0], kCombiDigits, 4);
        r.Numbers("Char_N_Coords", g.charN, 4);
        r.Numbers("Char_R_Coords", g.charR, 4);
        r.LeaveSection();
    }
    if (r.EnterSection("Sounds")) {
        r.Text("SoundBlendIn", c.soundBlendIn, sizeof c.soundBlendIn);
        r.Text("SoundBlendOut", c.soundBlendOut, sizeof c.soundBlendOut);
        r.Number("SoundBlendInStart", c.soundBlendInStart);
        r.Number("SoundBlendOutStart", c.soundBlendOutStart);
        r.LeaveSection();
    }
}

void LoadCombiSounds() {
    // The sound objects are created once and reused, so a repeated call does not leak them.
    if (!gCombiBlendInSound) gCombiBlendInSound = new HudSound;
    if (!gCombiBlendOutSound) gCombiBlendOutSound = new HudSound;
    LoadHudSound(CombiSettings.soundBlendIn, gCombiBlendInSound);
    LoadHudSound(CombiSettings.soundBlendOut, gCombiBlendOutSound);
}

void FreeCombiSounds() {
    FreeHudSound(gCombiBlendInSound);
    FreeHudSound(gCombiBlendOutSound);
}

// Null without a camera and for an index outside 0 to kMaxCars - 1, so callers have to test the
// result.
AutoStruct* HudViewCar() {
    if (!gCurrentCamera) return nullptr;
    const int32_t i = gCurrentCamera->followedCar;
    return i >= 0 && i < kMaxCars ? &gCars[i] : nullptr;
}

// Rounds the given share of the top revs to the nearest multiple of roundTo and moves it down by
// offset. For 7000 revs, 0.8, 500 and 10: 5600 + 250 = 5850, less the remainder 350 is 5500, less
// 10 is 5490. A roundTo of 0 skips the rounding.
float CombiRevLine(float maxRevs, float relative, float roundTo, float offset) {
    const float x = maxRevs * relative + roundTo * 0.5f;
    const float rem = roundTo != 0.0f ? std::fmod(x, roundTo) : 0.0f;
    return x - rem - offset;
}

// Gives the scale value that belongs at angle 0. With the built-in settings vMax is 50 degrees *
// 0.8 = 40 and b is 20. Up to a speed of 20 the scale rests at 40, and from 60 on it moves along
// with the speed.
float CombiSpeedOrigin(float s) {
    const CombiSpeedSettings& sp = CombiSettings.speed;
    const float k = sp.stepAngle != 0.0f ? sp.stepSize / sp.stepAngle : 0.0f;
    const float vMax = (sp.maxAngle - sp.minAngle) * k;
    const float b = sp.blendSize;
    float shown = s;
    if (s <= vMax - b) {
        shown = vMax;
    } else if (s < vMax + b) {
        const float q = b > 0.0f ? (s - (vMax - b)) / (2.0f * b) : 1.0f;
        // A parabola joins the resting and the moving part without a jump or a kink. With vMax 40
        // and b 20, speed 40 gives q = 0.5 and shown = 45; speed 60 gives q = 1 and shown = 60,
        // where the slope has reached 1 as well.
        shown = vMax + b * q * q;
    }
    return shown - sp.maxAngle * k;
}

void HUDElement_Combi::OnInsert() {
    alpha = 0.0f;
    dying = 0;
    const AutoStruct* car = HudViewCar();
    const CombiTouringSettings& t = CombiSettings.touring;
    const float maxRevs = car ? car->body.maxEngineSpeed : 0.0f;
    // Starting from the car's present values keeps the needles from sweeping up from old ones.
    // Taking over the gear also prevents a gear pulse on the first update.
    if (car) {
        speed = car->displaySpeed;
        revs = car->body.engineSpeed;
        nitro = car->nitroAmount;
        lastGear = car->body.gear;
    }
    // The same value as the lower bound in Update(): with -50 revs per degree and a largest angle
    // of 50 degrees it is 2500.
    revOrigin = t.stepAngle != 0.0f ? -(t.stepSize / t.stepAngle) * t.maxAngle : 0.0f;
    yellowLine = CombiRevLine(maxRevs, t.yellowRelative, t.yellowRoundTo, t.yellowOffset);
    redLine = CombiRevLine(maxRevs, t.redRelative, t.redRoundTo, t.redOffset);
    gearPulse = shiftHint = 0.0f;
    // Cleared before the early return, so the pointer is null whenever no marker was attached.
    marker = nullptr;
    if (!layer) return;
    auto* m = new HUDElement_SpeedMarker();
    const CombiMarkerSettings& ms = CombiSettings.marker;
    const float* clip = layer->clipVirtual;
    // posRel is a share of the clip rectangle: 0 puts the marker's centre on the left or top edge,
    // 0.5 in the middle and 1 on the right or bottom edge.
    const float cx = clip[0] + (clip[2] - clip[0]) * ms.posRel[0];
    const float cy = clip[1] + (clip[3] - clip[1]) * ms.posRel[1];
    m->rect[0] = cx - ms.width * 0.5f;
    m->rect[2] = cx + ms.width * 0.5f;
    m->rect[1] = cy - ms.height * 0.5f;
    m->rect[3] = cy + ms.height * 0.5f;
    m->combi = this;
    // When the layer does not accept the marker, it still belongs to this method and has to be
    // deleted here.
    if (layer->Insert(m, this)) marker = m;
    else delete m;
}

void HUDElement_Combi::Update(float dt) {
    const bool cockpit = gHudFlags2[1] != 0;
    // When the fade reports its end, the element deletes itself. No member may be touched after
    // that, hence the immediate return.
    if (FadeStep(dt, !cockpit)) {
        delete this;
        return;
    }
    const AutoStruct* car = HudViewCar();
    // Without a car the fade above still runs, but the displayed values stay where they were.
    if (!car) return;
    const CombiSettingsData& c = CombiSettings;
    // errorMul is the share of the gap left after one unit of dt, which makes the easing
    // independent of the frame rate. With 0.01, a dt of 0.5 leaves 0.1 of the gap, so 0 moves to
    // 90 on the way to 100, and two steps of 0.25 end at the same value.
    auto smooth = [dt](float value, float target, float errorMul) {
        return target + (value - target) * std::pow(errorMul, dt);
    };
    speed = smooth(speed, car->displaySpeed, c.speed.errorMul);
    revs = smooth(revs, car->body.engineSpeed, c.touring.needleErrMul);
    nitro = smooth(nitro, car->nitroAmount, c.nitro.errorMul);

    const CombiTouringSettings& t = c.touring;
    const float maxRevs = car->body.maxEngineSpeed;
    if (t.stepAngle != 0.0f) {
        const float k = t.stepSize / t.stepAngle;
        // Aims to hold the needle midway between its limits. With k = -50 per degree and limits of
        // -15 and 50 degrees, the middle is 17.5, so 4000 revs ask for an origin of 4000 + 875 =
        // 4875.
        float target = revs - k * (t.minAngle + t.maxAngle) * 0.5f;
        // These two bounds stop the scale at its ends: with the built-in angles and 7000 top revs
        // the origin stays within 2500 and 6250. The upper bound is applied last and wins if a low
        // top speed makes them cross.
        target = std::max(target, -k * t.maxAngle);
        target = std::min(target, maxRevs - k * t.minAngle);
        revOrigin = target + (revOrigin - target) * std::pow(t.scaleErrMul, dt);
        // The scale eases more slowly than the needle, so a sudden change could carry the needle
        // past its limits. This drags the origin along: at 4000 revs it has to lie between 3250
        // and 6500. The order of the bounds presumes a negative k.
        revOrigin = std::max(std::min(revOrigin, revs - k * t.maxAngle), revs - k * t.minAngle);
    }
    yellowLine = CombiRevLine(maxRevs, t.yellowRelative, t.yellowRoundTo, t.yellowOffset);
    redLine = CombiRevLine(maxRevs, t.redRelative, t.redRoundTo, t.redOffset);

    const int32_t gear = car->body.gear;
    if (gear != lastGear) {
        // A gear change starts the pulse at its full length and drops the old hint. Returning here
        // means the countdown begins only with the next update.
        gearPulse = c.gear.blendTime;
        shiftHint = 0.0f;
        lastGear = gear;
        return;
    }
    gearPulse = std::max(0.0f, gearPulse - dt);
    // The hint compares the next gear, which top gear does not have: the ratio table's last slot
    // (and any gear beyond the car's gear count) gives no hint.
    const int32_t g = lastGear;
    if (g > 0 && g + 1 < kCarGearRatioSlots && g < car->gearCount) {
        const float rg = car->gearRatios[g], rn = car->gearRatios[g + 1];
        const float e = car->body.engineSpeed;
        bool up = false;
        if (rg != 0.0f) {
            AutoStruct* mutableCar = const_cast<AutoStruct*>(car);
            // Compares the pull in both gears, as engine torque times ratio, with the revs
            // converted to the next gear. At 6000 revs with ratios 2.0 and 1.5, the next gear
            // would turn at 4500; torques of 300 there and 200 here give 450 against 400, so
            // shifting up pays.
            up = LookupEngineTorque(mutableCar, e * rn / rg, 1.0f) * rn > LookupEngineTorque(mutableCar, e, 1.0f) * rg;
        }
        // The hint builds up while shifting pays and drains at the same rate otherwise, so a brief
        // change of the comparison does not make it flicker.
        shiftHint += up ? dt : -dt;
        // The inner maximum guards against a negative configured time, as std::clamp requires a
        // lower bound no greater than the upper one.
        shiftHint = std::clamp(shiftHint, 0.0f, std::max(0.0f, c.gear.blendTimeHint));
    }
}
