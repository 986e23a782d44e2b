// The render targets the passes share (scene, motion blur, cockpit mirror, shadow map, dynamic cube,
// bloom chain) and the HDR post-processing that turns a view's scene target into the picture in the
// back buffer: optional camera motion blur, bloom pyramid, streaks, lens-flare ghosts, a measured and
// time-adapted exposure, the screen colour mask and the tone curve. All targets are default-pool:
// released before a device reset and made again after it.
#pragma once

#include <cstdint>

#include "Platform/gfx/Gfx.h"

struct RaceInfo;

namespace Gfx {
// Whether the post-processing draws its whole chain (every pass at its own size) or the cheaper one
// made for a renderer that draws on the processor. Set by the device when it is made.
extern bool gFullPostChain;
}  // namespace Gfx

constexpr int32_t kBloomLevels = 7;
constexpr int32_t kMaxLuminanceTextures = 10;
constexpr int32_t kExposureViews = 5;
constexpr int32_t kStreakTextures = 6;
constexpr int32_t kFlareTextures = 6;
constexpr uint32_t kFlareMaskEdge = 64;

extern Gfx::Texture* gSceneTexture;
extern Gfx::Surface* gSceneSurface;         // where the scene is drawn (multisampled or level 0)
extern Gfx::Surface* gSceneTextureSurface;  // level 0 of gSceneTexture when multisampling
extern Gfx::Surface* gSceneDepthSurface;
extern Gfx::Texture* gMotionBlurTexture;
extern Gfx::Surface* gMotionBlurSurface;

extern int32_t gMirrorSize[2];  // from the loaded car's "__mirror" texture; 0: no mirror
extern Gfx::Texture* gMirrorTexture;
extern Gfx::Surface* gMirrorSurface;
extern Gfx::Surface* gMirrorTextureSurface;
extern Gfx::Surface* gMirrorDepthSurface;
extern Gfx::Texture* gMirrorBoundTexture;

extern Gfx::Texture* gShadowMapTexture;
extern Gfx::Surface* gShadowMapSurface;
extern Gfx::Surface* gShadowColourSurface;

extern Gfx::CubeTexture* gCubeTarget;
extern Gfx::Surface* gCubeDepthSurface;

extern int32_t gBloomMode;  // 0: no chain
// In the whole chain every level has two targets of its own size. In the software renderer's chain
// levels 0-3 each have two targets; the small levels from kFirstPackedLevel on have none of their
// own: their downsampled pictures (from level 3 on) lie side by side in gPackedBloomTextures[0],
// their blurred ones in gPackedBloomTextures[1], each level at the same place (gPackedBloomParts) in
// both. Level 3 lies across the top, the others below it in a row.
constexpr int32_t kFirstPackedLevel = 4;
extern Gfx::Texture* gBloomTextures[kBloomLevels][2];
extern Gfx::Surface* gBloomSurfaces[kBloomLevels][2];
extern Gfx::Texture* gPackedBloomTextures[2];
extern Gfx::Surface* gPackedBloomSurfaces[2];
extern Gfx::Rect gPackedBloomParts[kBloomLevels];  // texels of levels 3-6 in the packed targets
extern int32_t gLuminanceCount;
extern Gfx::Format gLuminanceFormat;
extern Gfx::Texture* gLuminanceTextures[kMaxLuminanceTextures];
extern Gfx::Surface* gLuminanceSurfaces[kMaxLuminanceTextures];
extern Gfx::Texture* gExposureTextures[kExposureViews * 2];
extern Gfx::Surface* gExposureSurfaces[kExposureViews * 2];
extern Gfx::Texture* gStreakTextures[kStreakTextures];
extern Gfx::Surface* gStreakSurfaces[kStreakTextures];
extern Gfx::Texture* gFlareTextures[kFlareTextures];
extern Gfx::Surface* gFlareSurfaces[kFlareTextures];
extern Gfx::Texture* gFlareMaskTexture;
extern uint8_t gResetExposure;

// The side-by-side split-screen layout, set by the game options at start-up.
extern uint8_t gSplitScreenLayout;

void CreateSceneTargets(uint32_t width, uint32_t height);
void ReleaseSceneTargets();
void CreateMirrorTarget();
// The multisample type of the antialiasing setting (0 without).
uint32_t MultisampleType();
void FreeMirrorTarget();
void CreateShadowAndPostTargets();
void ReleaseDeviceTargets();
void CreateCubeTargets(bool fill);
void ReleaseCubeTargets();
void SetBloomMode(int32_t mode);
void ReleaseBloomTargets();
inline int32_t GetBloomMode() { return gBloomMode; }
void SetupBloomForRace(const RaceInfo& race);
void ResolveAndPostProcess(int32_t view);
// The race picture held while a dialog holds the race: the finished scene of the back buffer (before
// anything 2D) copied once and put back in the following frames instead of drawing the same scene
// again. False when the copy cannot be made or held (no device, a multisampled back buffer).
bool HoldRacePicture();
bool ShowHeldRacePicture();
void DropHeldRacePicture();
// Called after each stage of the post-processing chain with the stage's name when set (null in the
// game); a measuring program times the stages with it.
using PostStageHook = void (*)(const char* stage);
extern PostStageHook gPostStageHook;
void SetViewportToRenderTarget();
// Bloom level `level` (0-6) as the chain's readers see it after the blur, and as the downsampling
// left it; null outside the chain. `part` (if given) receives the level's texels in the texture.
Gfx::Texture* BlurredBloomLevel(int32_t level, Gfx::Rect* part = nullptr);
Gfx::Texture* DownsampledBloomLevel(int32_t level, Gfx::Rect* part = nullptr);

// Vertex of declaration 27 (full-target quads).
struct ScreenQuadVertex {
    float x, y, z;
    uint32_t colour;
    float u0, v0;
    float u1, v1;
};
// The largest distance in texels that a tap of the motion blur moves from its pixel anywhere in the
// view `q` (texture coordinates of pair 0), for the shader's motion (c3), projection (c4) and centre
// (c5) constants and a mask value of 1; the motion blur draws nothing when it is below half a texel.
float MotionBlurReach(const float motion[3], const float proj[2], const float centre[2], const ScreenQuadVertex (&q)[4],
                      uint32_t width, uint32_t height);
// A triangle fan over the whole target: pair 0 maps the texel rectangle with half-texel centring,
// pair 1 runs 0..1.
void BuildScreenQuad(Gfx::BaseTexture* texture, const Gfx::Rect& rect, ScreenQuadVertex out[4]);
// The texels of a width x height target that a pass reading it mirrored or scaled by `scale` about
// its centre can reach through a linear filter: the middle scale of each side and two texels more,
// inside the target.
Gfx::Rect CentralPart(uint32_t width, uint32_t height, float scale);
