// Shadow cascades, the mirror, the car cameras, vehicle drawing, the cube pass, the map camera and
// light glows are not written yet: the cameras stay where the view set-up put them and nothing of
// the race is drawn.
#include "render/RaceViews.h"

int32_t gViewCar = 0;
uint8_t gRenderPassFlags[4] = {};
int32_t gLastRenderedView = -1;
uint8_t gFlyoverActive = 0;
Gfx::Texture* gRaceTexture = nullptr;

void RenderShadowMaps() {}
void RenderCockpitMirror() {}
void UpdateCarCamera() {}
void UpdateCameraControl() {}
void DrawVehicles() {}
void MarkVisibleTrackSections() {}
void UpdateCockpitView() {}
void RenderEnvCubeMap() {}
void UpdateMapViewCamera() {}
void ReleaseQueuedLightGlows() {}
