// The map camera's glide and the light glows are not written yet. The players' cameras live in
// PlayerCamera, the passes in ShadowCascades, EnvCube and VehiclePass.
#include "scene/RaceViews.h"

int32_t gViewCar = 0;
uint8_t gRenderPassFlags[4] = {};
int32_t gLastRenderedView = -1;
uint8_t gFlyoverActive = 0;
Gfx::Texture* gRaceTexture = nullptr;

// STAND-IN: the map camera and the light glows
void UpdateMapViewCamera() {}
// STAND-IN: the map camera and the light glows
void ReleaseQueuedLightGlows() {}
// STAND-IN: the map camera and the light glows
void ReleaseFrameGlows() {}
