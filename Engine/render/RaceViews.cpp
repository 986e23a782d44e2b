// The car cameras, the map camera and the light glows are not written yet: the cameras stay where
// the view set-up put them. The passes live in ShadowCascades, EnvCube and VehiclePass.
#include "render/RaceViews.h"

int32_t gViewCar = 0;
uint8_t gRenderPassFlags[4] = {};
int32_t gLastRenderedView = -1;
uint8_t gFlyoverActive = 0;
Gfx::Texture* gRaceTexture = nullptr;

// STAND-IN: the car cameras, the map camera and the light glows
void UpdateCarCamera() {}
// STAND-IN: the car cameras, the map camera and the light glows
void UpdateCameraControl() {}
// STAND-IN: the car cameras, the map camera and the light glows
void UpdateMapViewCamera() {}
// STAND-IN: the car cameras, the map camera and the light glows
void ReleaseQueuedLightGlows() {}
// STAND-IN: the car cameras, the map camera and the light glows
void ReleaseFrameGlows() {}
