// The map camera's glide is not written yet (the light glows live in LightGlows). The players' cameras live in
// PlayerCamera, the passes in ShadowCascades, EnvCube and VehiclePass.
#include "scene/RaceViews.h"

int32_t gViewCar = 0;
uint8_t gRenderPassFlags[4] = {};
int32_t gLastRenderedView = -1;
uint8_t gFlyoverActive = 0;
Gfx::Texture* gRaceTexture = nullptr;

// STAND-IN: the map camera
void UpdateMapViewCamera() {}
