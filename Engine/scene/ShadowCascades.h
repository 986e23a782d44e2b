// Sun shadows of the single race view: four orthographic depth maps, one per slice of the view
// frustum, packed as the quadrants of one square depth texture. The light's orientation and each
// cascade's window are remembered per followed car and kept from frame to frame while the view allows,
// and every window is snapped to whole texels, so that shadow edges stay still while the camera moves.
#pragma once

#include <cstdint>

#include "core/MathLib.h"
#include "world/scenario/ShadowMap.h"

constexpr int32_t kShadowCascades = 4;
constexpr int32_t kShadowCascadeStates = 17;  // one per car a view can follow, then the spare
constexpr float kShadowDepthRange = 16384.0f;

struct ShadowCascadeState {
    Mat3 lightBasis;       // columns: the light's right, up and forward (away from the sun)
    Vec3 referenceRight;   // the right axis lightBasis was built from
    float extents[kShadowCascades][2];
    float texelSizes[kShadowCascades][2];
};

extern ShadowCascadeState gShadowCascadeStates[kShadowCascadeStates];
extern Vec3 gCascadeEyes[kShadowCascades];
extern Mat3 gCascadeBases[kShadowCascades];
extern Mat4 gCascadeProjections[kShadowCascades];
// gCascadeGridBounds (world/scenario/ShadowMap.h): each slice in the plane of the shadow mesh's grid.
static_assert(kShadowCascades == kShadowGridCascades, "one grid area per cascade");
extern float gCascadeWindows[kShadowCascades][4];     // left, bottom, right, top in light space, whole texels
extern float gCascadeShadowMats[kShadowCascades * 3][4];  // what pixel c36-c47 receive

// The five split distances of a view whose near distance is projDistance, each at most 16384.
void ShadowSplitDistances(float projDistance, float out[kShadowCascades + 1]);
// The state a view following car `followedCar` uses (the spare outside 0..15).
ShadowCascadeState& ShadowStateFor(int32_t followedCar);

// Chooses the four light cameras for gCurrentCamera and writes the shadow constants.
void ComputeShadowCascades();
// Draws the casters of all four cascades (declared with the other race passes in RaceViews.h).
void RenderShadowMaps();
