// Render targets of the scene, the mirror, the shadow map, the post-processing chain and the
// dynamic environment cube: created after the device, released before a reset and made again.
#pragma once

#include <cstdint>

#include "Platform/gfx/Gfx.h"

extern Gfx::Surface* gSceneColorSurface;
extern Gfx::Surface* gSceneDepthSurface;
extern Gfx::Texture* gSceneTexture;     // resolved scene colour
extern Gfx::Texture* gMirrorTexture;
extern Gfx::Texture* gShadowMapTexture;
extern Gfx::CubeTexture* gDynamicCube;  // the environment cube drawn per frame
// Size of the cockpit mirror of the loaded car (from its "__mirror" texture); 0 when it has none.
extern int32_t gMirrorWidth, gMirrorHeight;

void CreateShadowAndPostTargets();
void CreateSceneTargets(uint32_t width, uint32_t height);
void CreateMirrorTarget();
void CreateCubeTargets(bool fill);
void ReleaseBloomChain();
void ReleaseMirrorTarget();
void ReleaseSceneTargets();
void ReleaseDeviceTargets();
void ReleaseCubeTargets();
int32_t GetBloomMode();
void SetBloomMode(int32_t mode);
