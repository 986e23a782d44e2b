// Rotor blades spin through one shared 128 x 128 render target into which the rotor image is drawn
// turned a little further every frame; every model material whose first texture is "rotor.tga" shows
// that target. The renderer releases it before a device reset and builds it again afterwards.
#pragma once

#include <cstdint>

#include "Platform/gfx/Gfx.h"

constexpr int32_t kRotorLevels = 3;
constexpr int32_t kRotorSize = 128;
constexpr float kRotorTurnRate = 10.0f;  // radians per second

extern Gfx::Texture* gRotorTarget;
extern Gfx::Surface* gRotorSurfaces[kRotorLevels];
extern Gfx::Texture* gRotorSource;
extern float gRotorPhase;  // radians, 0 <= phase < 2 pi

void CreateRotorTarget();
void UpdateRotorTarget();
void RestoreRotorTextures();
void ReleaseRotorTarget();

// The phase after dt seconds, wrapped into 0 .. 2 pi.
float AdvanceRotorPhase(float phase, float dt);
// Texture coordinates of the quad's four corners (top left, top right, bottom right, bottom left) that
// show the image turned about its centre at the phase.
void RotorTexCoords(float phase, float uv[4][2]);
