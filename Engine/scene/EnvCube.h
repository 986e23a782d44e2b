// The environment cube the car paint and the water reflect: the world around the followed car drawn
// into the six faces of a floating-point cube target, spread over frames by the EnvMode setting (two,
// three or all six faces a frame). Only the world is drawn into it: no cars, particles or glows.
#pragma once

#include <cstdint>

#include "core/MathLib.h"

constexpr int32_t kCubeFaceCount = 6;

// A face in rendering order: its device face number and the camera's axes (world directions).
struct CubeFaceView {
    uint32_t deviceFace;  // 0 +X, 1 -X, 2 +Y, 3 -Y, 4 +Z, 5 -Z
    Vec3 right, up, forward;
};
extern const CubeFaceView kCubeFaceViews[kCubeFaceCount];

// The next face to draw; -1 draws all six at the next call (set by every race load).
extern int32_t gEnvCubePhase;

// The faces (indices into kCubeFaceViews) drawn this frame for the phase and the EnvMode setting:
// first face and count; count 0 when the mode draws none.
void EnvCubeFacesForFrame(int32_t phase, int32_t mode, int32_t& first, int32_t& count);
// The phase after a frame that drew up to face `lastFace`.
int32_t NextEnvCubePhase(int32_t lastFace);

// Declared with the other race passes in RaceViews.h.
void RenderEnvCubeMap();
