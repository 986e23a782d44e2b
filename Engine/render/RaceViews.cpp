// Shadow cascades, the mirror, vehicle drawing, the cube pass, the map camera's glide and light glows
// are not written yet (the players' cameras are in PlayerCamera): nothing of the race is drawn.
#include "render/RaceViews.h"

int32_t gViewCar = 0;
uint8_t gRenderPassFlags[4] = {};
int32_t gLastRenderedView = -1;
uint8_t gFlyoverActive = 0;
Gfx::Texture* gRaceTexture = nullptr;

// STAND-IN: the race views: shadow cascades, mirror, vehicle and cube passes
void RenderShadowMaps() {}
// STAND-IN: the race views: shadow cascades, mirror, vehicle and cube passes
void RenderCockpitMirror() {}
// STAND-IN: the race views: shadow cascades, mirror, vehicle and cube passes
void DrawVehicles() {}
// STAND-IN: the race views: shadow cascades, mirror, vehicle and cube passes
void MarkVisibleTrackSections() {}
// STAND-IN: the race views: shadow cascades, mirror, vehicle and cube passes
void UpdateCockpitView() {}
// STAND-IN: the race views: shadow cascades, mirror, vehicle and cube passes
void RenderEnvCubeMap() {}
// STAND-IN: the race views: shadow cascades, mirror, vehicle and cube passes
void UpdateMapViewCamera() {}
// STAND-IN: the race views: shadow cascades, mirror, vehicle and cube passes
void ReleaseQueuedLightGlows() {}
