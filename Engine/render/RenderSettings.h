// Renderer and camera settings taken from "Config.ini" at start-up; the device, the post-processing
// and the cameras read them.
#pragma once

#include <cstdint>

extern int32_t gColorMode;          // back-buffer format number in full screen (22 = X8R8G8B8)
extern int32_t gTextureResolution;  // texture size level of the loaders
extern int32_t gEnvMapMode;         // environment-map quality 0..3
extern int32_t gGrassDetail;        // 0..5
extern int32_t gAntiAlias;          // requested multisample level
extern uint8_t gMotionBlur;
extern int32_t gAnisotropicFilter;  // negative: the renderer picks by vendor
extern int32_t gSwapSettings[2];    // swap mode, present interval
extern int32_t gUseBackBuffers;
extern int32_t gShadowMapSize;      // edge of the square shadow map
extern int32_t gCubeMapSize;        // edge of the environment cube
extern uint8_t gDisableInstancing;  // "DisableGInst": instancing stays off even where the device has it
extern uint8_t gPlayVideos;
extern uint8_t gNoVarProj;          // fixed camera projection
extern uint32_t gVideoMemory;       // bytes, from ProbeVideoMemory
// "StartLowEnd": the renderer for machines without a graphics card. The scene is drawn straight into
// the back buffer and its shaders expose and encode the colour themselves (no HDR chain, no motion
// blur), and the sun casts no shadow maps (the cars keep their ground shadows).
extern uint8_t gStartLowEnd;

struct RendererFlags {
    uint8_t instancing;
    uint8_t sceneBegun;
    uint8_t resetFailed;
    uint8_t motionBlur;
    uint8_t postProcessing;
    uint8_t lowEnd;  // the low-end renderer runs (gStartLowEnd when the device was made)
};
extern RendererFlags gRendererFlags;

// Camera projection values of [Projection]: factors and the speeds (m/s) at which they apply.
struct CameraProjection {
    float startProj;
    float endProj;
    float endSpeed;
    float startProjH;
    float endProjH;
    float endSpeedH;
};
extern CameraProjection gCameraProjection;
extern float gCameraStartSpeed[2];  // StartSpeed, StartSpeedH (m/s)
extern float gCameraDownAngle;      // radians

// Sets gVideoMemory from the display adapter before any device exists.
void ProbeVideoMemory();
