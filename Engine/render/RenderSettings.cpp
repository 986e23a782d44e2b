/*
 * Holds the start values of the renderer and camera settings and fills in the video memory size
 * from the display adapter.
 */
#include "render/RenderSettings.h"

#include "Platform/win/Display.h"

int32_t gColorMode = 22;
int32_t gTextureResolution = 2;
int32_t gEnvMapMode = 1;
int32_t gGrassDetail = 2;
int32_t gAntiAlias = 0;
uint8_t gMotionBlur = 0;
int32_t gAnisotropicFilter = -1;
int32_t gSwapSettings[2] = {0, 1};
int32_t gUseBackBuffers = 1;
int32_t gShadowMapSize = 2048;
int32_t gCubeMapSize = 256;
uint8_t gDisableInstancing = 0;
uint8_t gPlayVideos = 1;
uint8_t gNoVarProj = 0;
uint32_t gVideoMemory = 0;
uint8_t gStartLowEnd = 0;
RendererFlags gRendererFlags = {};
CameraProjection gCameraProjection = {2.0f, 1.0f, 83.333336f, 1.25f, 1.0f, 83.333336f};
float gCameraStartSpeed[2] = {0.0f, 0.0f};
float gCameraDownAngle = 0.0f;

// A failed query leaves gVideoMemory unchanged. Sizes beyond 32 bits are capped: 6 GiB is stored
// as 0xFFFFFFFF, where a plain cast would give 2 GiB.
void ProbeVideoMemory() {
    Platform::AdapterIdentity id;
    if (!Platform::GetAdapterIdentity(id)) return;
    gVideoMemory = id.videoMemoryBytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(id.videoMemoryBytes);
}
