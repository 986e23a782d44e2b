// The driving aid that paints the racing line on the road ahead of the followed car: a strip 20 units
// wide along the track line at each point's racing-line offset, green where the car is clearly slower
// than the planned speed, yellow around it and red where it is more than 10 faster; it fades in behind
// the car and out far ahead, and shortens and fades away at the end of an open track.
#pragma once

#include <cstdint>

constexpr uint32_t kDrivingLineGreen = 0x4BD74B;
constexpr uint32_t kDrivingLineYellow = 0xDBC12B;
constexpr uint32_t kDrivingLineRed = 0xD93B0B;
constexpr int32_t kDrivingLineMaxPoints = 256;

// The 40-byte strip vertex read through vertex declaration 23.
struct DrivingLineVertex {
    float x, y, z;
    uint32_t colour;  // ARGB
    float unused0;
    float u, v;
    float unused1[3];
};
static_assert(sizeof(DrivingLineVertex) == 40);

// How far the strip reaches around the anchor s (track distance of the car + 200).
struct DrivingLineSpan {
    float anchor;
    float ahead;
    float fadeOut;
    float fadeIn;
    float strength;  // 0 .. 1; nothing is drawn at 0
};

// Mixes two packed colours channel by channel in 256ths: t = 0 gives a, t = 1 gives b.
uint32_t ColourLerp(uint32_t a, uint32_t b, float t);
// The colour of the line for a planned speed and the car's speed (same units).
uint32_t DrivingLineColour(float plannedSpeed, float carSpeed);
// The span on the loaded track line for a car at the track distance.
DrivingLineSpan ComputeDrivingLineSpan(float carDistance);
// Fills out with two vertices per point around the car's track point; returns the number of point
// pairs (0: nothing to draw). out holds kDrivingLineMaxPoints pairs.
int32_t BuildDrivingLine(int32_t carPoint, float carDistance, float carSpeed, DrivingLineVertex* out);
// Draws the strip for gViewCar in the current view; nothing without a track, with the option off, or
// in mirror, shadow and reflection passes.
void RenderDrivingLine();
