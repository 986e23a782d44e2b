// The dial rules the Combi and its speed marker view draw with: a reference frame mapped onto the
// drawn rectangle around a dial centre, scale segments, needles, digit labels and glyphs, all quads of
// the Combi atlas through the overlay batcher.
#pragma once

#include <cstdint>

#include "Platform/gfx/Gfx.h"
#include "hud/HudCombi.h"

Gfx::BaseTexture* CombiAtlas();

struct DialFrame {
    float sx, sy, ox, oy;  // reference units to HUD units
    float cx, cy;          // the mapped dial centre
    float bottom;          // the drawn rectangle's bottom: labels at or below it are skipped

    DialFrame(const float drawn[4], const float referenceRect[4], const float centre[2]);
    void Quad(const float pos[4], const float tex[4], uint32_t colour) const;
    void Mask(const float pos[4], const float tex[4]) const;
    // A quad between angles a1 (counter-clockwise) and a2 and two radii with its texture points.
    void Segment(float a1, float a2, float rIn, float rOut, const float uvIn1[2], const float uvOut1[2],
                 const float uvOut2[2], const float uvIn2[2], uint32_t colour) const;
    // Segment index of count of a piece stretched from its counter-clockwise end.
    void PieceSegment(const float tex[4], int32_t index, int32_t count, float a1, float a2, float rIn, float rOut,
                      uint32_t colour) const;
    void Needle(float a, float rIn, float rOut, const float tex[4], uint32_t colour, float turn = 0.0f) const;
    // A needle-like quad whose middle lies centreRadius out along angle a, half width w, turned by turn.
    void NeedleAt(float a, float centreRadius, float rIn, float rOut, float w, const float tex[4], uint32_t colour,
                  float turn) const;
    // A number inside the circle of radius R at angle a (or centred on the HUD point px, py).
    void Label(int64_t value, float a, float R, float H, float S, const float (*glyphs)[4], uint32_t colour,
               bool bottomTest, bool centreOnPoint = false, float px = 0, float py = 0) const;
    void Glyph(float a, float R, float H, const float tex[4], uint32_t colour) const;
};

void ClearDialMask();
// Segments a leading or trailing piece spans next to a step piece.
int32_t PieceSegments(const float cap[4], const float step[4], int32_t segments);
// The speedometer's scale with its sub-step and step labels from minDraw to maxDraw.
void DrawSpeedScale(const DialFrame& f, float origin, float minDraw, float maxDraw, uint32_t scaleColour,
                    uint32_t textColour, uint32_t textColour2);
// Slides a fading rectangle off the nearer edge of the view (W x H HUD units).
void SlideOut(float r[4], float a, float W, float H);
