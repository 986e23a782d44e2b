// The Combi: the single view's combined instrument (speedometer with a scrolling scale, nitro dial,
// rev counter with a scrolling scale and its yellow and red zones, gear digit with a shift hint) and
// the speed marker view it morphs into while the car has a target speed. Everything is a rectangle of
// the atlas "stdstuff\tachos\combi.tga"; the settings come once from "stdstuff\tachos\combi.lua".
//
// Positions and radii are reference units (the artwork's pixels, mapped from ReferenceRect onto the
// element's rectangle); angles are radians clockwise from 12 o'clock; texture rectangles are
// normalised atlas coordinates (u0, v0, u1, v1).
#pragma once

#include <cstdint>

#include "hud/HudServices.h"

class AutoStruct;
struct HudSound;

constexpr int32_t kCombiDigits = 10;
constexpr int32_t kCombiScalePieces = 3;

struct CombiSpeedSettings {
    float centre[2];
    float errorMul;
    float minAngle, maxAngle, minAngleDraw, maxAngleDraw;
    float stepSize, stepAngle, blendSize;
    int32_t segments;
    float needleOuter, needleInner, scaleOuter, scaleInner;
    float textOuter, textOuter2;
    float textSize, textSpacing;
    uint32_t textColour;
    int32_t textSubSteps;
    float textSize2, textSpacing2;
    uint32_t textColour2;
    float maskCoords[4], maskPosition[4], needleCoords[4];
    float scaleCoords[kCombiScalePieces][4];
    float digits[kCombiDigits][4];
    float digits2[kCombiDigits][4];
};

struct CombiMarkerSettings {
    float posRel[2];
    float width, height;
    float minAngleDraw, maxAngleDraw;
    float bgAlpha, needleAlpha, scaleAlpha, textAlpha;  // fractions
    float markerSpeed, markerTurnSpeed, markerTurnBlendArea;
    float markerMinAngle, markerMaxAngle;
    float markerOuter, markerInner;
    float fadeInTime, fadeOutTime;
    float fadeInOffset;
    float maxDistSq;  // (10 x SplineBaseMaxDist)^2, road-network units
    float interval;
    uint32_t colour1, colour2;
    float textSize, textSpacing;
    uint32_t textColour;
    float bgCoords[4], bgPosition[4], maskCoords[4], maskPosition[4], markerCoords[4];
    float digits[kCombiDigits][4];
};

struct CombiNitroSettings {
    float centre[2];
    float errorMul;
    float minAngle, maxAngle;
    int32_t numSteps;
    int32_t segments;
    float needleOuter, needleInner, scaleOuter, scaleInner;
    float textOuter, textSize;
    uint32_t textColour;
    float maskCoords[4], maskPosition[4], needleCoords[4];
    float scaleCoords[kCombiScalePieces][4];
    float charE[4], charF[4];
    float overlayCoords[4], overlayPosition[4];
    float stepFraction, stepAngle;  // derived
};

struct CombiTouringSettings {
    float centre[2];
    float needleErrMul, scaleErrMul;
    float minAngle, maxAngle, minAngleDraw, maxAngleDraw;
    float stepSize, stepAngle;  // stepAngle held negated
    int32_t segments;
    float needleOuter, needleInner, scaleOuter, scaleInner;
    uint32_t scaleColour, scaleColour2, scaleColour3;
    float yellowRelative, yellowRoundTo, yellowOffset;
    float redRelative, redRoundTo, redOffset;
    float textOuter, textSize, textSpacing;
    uint32_t textColour, textColour2, textColour3;
    float maskCoords[4], maskPosition[4], needleCoords[4];
    float scaleCoords[kCombiScalePieces][4];
    float digits[kCombiDigits][4];
    float overlayCoords[4], overlayPosition[4];
};

struct CombiGearSettings {
    float centre[2];
    float blendTime, blendTimeHint;
    float textSize, textSize2;
    uint32_t textColour, textColourN, textColourHint, textColourR;
    float digits[kCombiDigits][4];
    float charN[4], charR[4];
};

struct CombiSettingsData {
    float referenceRect[4];
    float elementWidth, elementHeight;
    float bgCoords[4], bgPosition[4];
    CombiSpeedSettings speed;
    CombiMarkerSettings marker;
    CombiNitroSettings nitro;
    CombiTouringSettings touring;
    CombiGearSettings gear;
    char soundBlendIn[256];
    char soundBlendOut[256];
    float soundBlendInStart, soundBlendOutStart;
};

// The built-in settings.
CombiSettingsData DefaultCombiSettings();
extern CombiSettingsData CombiSettings;
extern HudSound* gCombiBlendInSound;
extern HudSound* gCombiBlendOutSound;

class HUDElement_SpeedMarker;

class HUDElement_Combi : public HUDElement {
public:
    ~HUDElement_Combi() override;
    void OnInsert() override;
    void Update(float dt) override;
    void Draw2D() override;

    float speed = 0;
    float revs = 0;
    float nitro = 0;
    float revOrigin = 0;
    float yellowLine = 0;
    float redLine = 0;
    float gearPulse = 0;
    float shiftHint = 0;
    int32_t lastGear = 0;
    HUDElement_SpeedMarker* marker = nullptr;
};

class HUDElement_SpeedMarker : public HUDElement {
public:
    ~HUDElement_SpeedMarker() override;
    void OnInsert() override;
    void Update(float dt) override;
    void Draw2D() override;

    float blend = 0;
    float markerSpeed = 0;
    float phase = 0;
    float turn = 0;
    HUDElement_Combi* combi = nullptr;
};

// The car followed by the current camera record, or null.
AutoStruct* HudViewCar();
// The speedometer's "speed shown straight up" for a smoothed speed (the scale scrolls past vMax).
float CombiSpeedOrigin(float smoothedSpeed);
// A line of the rev scale: the maximum engine speed times relative, rounded to roundTo, less offset.
float CombiRevLine(float maxRevs, float relative, float roundTo, float offset);
// The marker's target speed for the car in the player's unit; false when there is none. script is
// set when the target is the script's.
bool SpeedMarkerTarget(const AutoStruct& car, float& target, bool& script);
// The speed limit (m/s) of the road the car drives on times `unit`, for both speed markers: only on a
// segment with a limit, driven along an ordinary link, with the car near its curve; false otherwise.
bool RoadSpeedLimitTarget(const AutoStruct& car, float unit, float& target);
