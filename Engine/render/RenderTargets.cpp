#include "render/RenderTargets.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/RaceInfo.h"
#include "render/Camera.h"
#include "render/RenderSettings.h"
#include "render/Renderer.h"
#include "render/SceneServices.h"
#include "render/ShaderTables.h"
#include "render/Texture.h"
#include "core/GameLoop.h"
#include "core/Log.h"
#include "core/Settings.h"

using namespace Gfx;

Texture* gSceneTexture = nullptr;
Surface* gSceneSurface = nullptr;
Surface* gSceneTextureSurface = nullptr;
Surface* gSceneDepthSurface = nullptr;
Texture* gMotionBlurTexture = nullptr;
Surface* gMotionBlurSurface = nullptr;
int32_t gMirrorSize[2] = {0, 0};
Texture* gMirrorTexture = nullptr;
Surface* gMirrorSurface = nullptr;
Surface* gMirrorTextureSurface = nullptr;
Surface* gMirrorDepthSurface = nullptr;
Texture* gMirrorBoundTexture = nullptr;
Texture* gShadowMapTexture = nullptr;
Surface* gShadowMapSurface = nullptr;
Surface* gShadowColourSurface = nullptr;
CubeTexture* gCubeTarget = nullptr;
Surface* gCubeDepthSurface = nullptr;
int32_t gBloomMode = 0;
Texture* gBloomTextures[kBloomLevels][2] = {};
Surface* gBloomSurfaces[kBloomLevels][2] = {};
Texture* gPackedBloomTextures[2] = {};
Surface* gPackedBloomSurfaces[2] = {};
Rect gPackedBloomParts[kBloomLevels] = {};
PostStageHook gPostStageHook = nullptr;
int32_t gLuminanceCount = 0;
Format gLuminanceFormat = kFmtR16F;
Texture* gLuminanceTextures[kMaxLuminanceTextures] = {};
Surface* gLuminanceSurfaces[kMaxLuminanceTextures] = {};
Texture* gExposureTextures[kExposureViews * 2] = {};
Surface* gExposureSurfaces[kExposureViews * 2] = {};
Texture* gStreakTextures[kStreakTextures] = {};
Surface* gStreakSurfaces[kStreakTextures] = {};
Texture* gFlareTextures[kFlareTextures] = {};
Surface* gFlareSurfaces[kFlareTextures] = {};
Texture* gFlareMaskTexture = nullptr;
uint8_t gResetExposure = 0;

namespace {

// The screen colour mask decoded once into linear floats: the composite reads it at every pixel, and
// the software renderer would otherwise decode its sRGB texels for every read. Drawn again whenever
// the mask texture it was made from is not the one in use (a new mask, or the copy lost with the
// other render targets).
Texture* gColourMaskCopy = nullptr;
Surface* gColourMaskCopySurface = nullptr;
const Texture* gColourMaskCopiedFrom = nullptr;

// The motion blur's second pass, at the size of the first (gMotionBlurTexture): half the scene's.
Texture* gMotionBlurSecondTexture = nullptr;
Surface* gMotionBlurSecondSurface = nullptr;
// Whether the motion-blur target is the scene's size (the whole chain) or half of it, and whether
// the bloom targets are those of the whole chain (every level two textures of its own size) or the
// software renderer's packed ones.
bool gFullMotionBlur = false;
bool gFullBloomChain = false;

constexpr uint32_t kUsageQueryFilter = 0x20000;
constexpr int32_t kDeclScreen = 27, kVsScreen = 41;
constexpr uint32_t kStreakFirstPassFlare = 2;  // flare textures 2-5, not drawn otherwise
constexpr int kStreakFirstTaps = 6;  // as the four-target streak shader reads
constexpr float kHaloGhostScale = 0.3f;  // the ghost that shows the halo
constexpr int32_t kPsMotionBlur = 72, kPsDownsample = 78,
                  kPsBrightPass = 79, kPsComposite = 80, kPsBlur = 81, kPsStreak = 82,
                  kPsGhosts = 84, kPsStreakFourTargets = 87, kPsBlurNarrow = 77, kPsCompositeUnmasked = 76, kPsFlare = 85, kPsHalo = 86, kPsValue = 89,
                  kPsAdaptMeasured = 70, kPsBlurPacked = 71, kPsBlurTwoKernels = 73, kPsCopy = 63,
                  kPsDownsamplePacked = 74, kPsBlurTwoKernelsFromAbove = 75, kPsBrightPassBlurred = 64,
                  kPsCompositeBlurred = 65, kPsCompositeMaskedBlurred = 66;
// The whole chain's own passes.
constexpr int32_t kPsLuminance = 68, kPsLuminanceFromAlpha = 69, kPsAdapt = 88, kPsCombine = 83,
                  kPsBrightPassOneTap = 90, kPsBlurFifteen = 91, kPsStreakOneDirection = 92, kPsGhostsFromLevels = 93,
                  kPsFlareMirror = 94, kPsCompositeGlow = 95;

template <typename T>
void Drop(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// The render target and viewport a chain found, put back by Restore when it is done.
struct SavedTarget {
    Surface* target = nullptr;
    Viewport viewport{};
    SavedTarget() {
        gRenderDevice->GetRenderTarget(0, &target);
        gRenderDevice->GetViewport(viewport);
    }
    SavedTarget(const SavedTarget&) = delete;
    SavedTarget& operator=(const SavedTarget&) = delete;
    void Restore() {
        gRenderDevice->SetRenderTarget(0, target);
        gRenderDevice->SetViewport(viewport);
        Drop(target);
    }
};

// A one-level render-target texture and its level-0 surface; both null on failure.
bool MakeTarget(uint32_t w, uint32_t h, Format f, Texture*& tex, Surface*& surf) {
    tex = nullptr;
    surf = nullptr;
    if (!gRenderDevice || w == 0 || h == 0) return false;
    if (gRenderDevice->CreateTexture(w, h, 1, kUsageRenderTarget, f, kPoolDefault, &tex) != kOk) {
        tex = nullptr;
        return false;
    }
    surf = tex->GetSurfaceLevel(0);
    if (!surf) Drop(tex);
    return surf != nullptr;
}

// A colour target of the bloom chain: four full floats a texel, or half floats where the device
// cannot make those. The software renderer filters full floats faster (nothing to convert on each
// read), which on the chain's small targets, read many times a texel, pays for their size.
bool MakeChainTarget(uint32_t w, uint32_t h, Texture*& tex, Surface*& surf) {
    return MakeTarget(w, h, kFmtA32B32G32R32F, tex, surf) || MakeTarget(w, h, kFmtA16B16G16R16F, tex, surf);
}

bool FormatOk(Format f, uint32_t usage) {
    return gD3D && gD3D->CheckDeviceFormat(0, 1, gAdapterFormat, usage, 3, f) == kOk;
}

Format ChooseLuminanceFormat() {
    const bool r16rt = FormatOk(kFmtR16F, kUsageRenderTarget);
    const bool r16f = FormatOk(kFmtR16F, kUsageQueryFilter);
    const bool r32rt = FormatOk(kFmtR32F, kUsageRenderTarget);
    const bool r32f = FormatOk(kFmtR32F, kUsageQueryFilter);
    if (r16rt && r16f) return kFmtR16F;
    if (r16rt) return r32f ? kFmtR32F : kFmtR16F;
    if (r32rt) return kFmtR32F;
    return r16f ? kFmtR16F : r32f ? kFmtR32F : kFmtR16F;
}

void CreateFlareMask() {
    Drop(gFlareMaskTexture);
    if (gRenderDevice->CreateTexture(kFlareMaskEdge, kFlareMaskEdge, 1, 0, kFmtL8, kPoolManaged, &gFlareMaskTexture) !=
        kOk) {
        gFlareMaskTexture = nullptr;
        return;
    }
    LockedRect lr{};
    if (gFlareMaskTexture->LockRect(0, lr, nullptr, 0) != kOk || !lr.bits) return;
    for (int32_t j = 0; j < 64; ++j) {
        uint8_t* row = static_cast<uint8_t*>(lr.bits) + j * lr.pitch;
        for (int32_t i = 0; i < 64; ++i) {
            const int32_t x = -63 + 2 * i, y = -63 + 2 * j;
            const int32_t d = (x * x + y * y) * 255 / 3969;
            row[i] = static_cast<uint8_t>(255 - (d < 255 ? d : 255));
        }
    }
    gFlareMaskTexture->UnlockRect(0);
}

}  // namespace

uint32_t MultisampleType() {
    return gAntiAlias > 0 && gAntiAlias <= 16 ? static_cast<uint32_t>(gMultisampleTable[gAntiAlias]) : 0;
}

// ---- scene, mirror, shadow and cube targets -------------------------------------------------

void ReleaseSceneTargets() {
    DropHeldRacePicture();
    Drop(gSceneTextureSurface);
    Drop(gSceneSurface);
    Drop(gSceneTexture);
    Drop(gSceneDepthSurface);
    Drop(gMotionBlurSurface);
    Drop(gMotionBlurTexture);
    Drop(gMotionBlurSecondSurface);
    Drop(gMotionBlurSecondTexture);
    Drop(gColourMaskCopySurface);
    Drop(gColourMaskCopy);
    gColourMaskCopiedFrom = nullptr;
}

void CreateSceneTargets(uint32_t width, uint32_t height) {
    ReleaseSceneTargets();
    // Without post-processing the scene is drawn straight into the back buffer.
    if (!gRenderDevice || !gRendererFlags.postProcessing) return;
    const uint32_t ms = MultisampleType();
    if (gRenderDevice->CreateTexture(width, height, 1, kUsageRenderTarget, kFmtA16B16G16R16F, kPoolDefault,
                                     &gSceneTexture) != kOk)
        gSceneTexture = nullptr;
    if (gSceneTexture) {
        if (ms) {
            gSceneTextureSurface = gSceneTexture->GetSurfaceLevel(0);
            if (gRenderDevice->CreateRenderTarget(width, height, kFmtA16B16G16R16F, ms, 0, false, &gSceneSurface) !=
                kOk)
                gSceneSurface = nullptr;
        } else {
            gSceneSurface = gSceneTexture->GetSurfaceLevel(0);
        }
    }
    if (gRenderDevice->CreateDepthStencilSurface(width, height, gDepthFormat, ms, 0, true, &gSceneDepthSurface) != kOk)
        gSceneDepthSurface = nullptr;
    if (!gSceneSurface || !gSceneDepthSurface || (ms && !gSceneTextureSurface)) {
        ReleaseSceneTargets();
        return;
    }
    // The whole chain blurs at the scene's size and draws the second pass back into the scene. On a
    // software renderer the passes run at half the size: a blur that reaches two texels or more hides
    // the coarser grid, and a quarter of the pixels is what that renderer can carry each frame.
    // Where the blur reaches less than that, the scene's own texels show through (see MotionBlur).
    gFullMotionBlur = gFullPostChain;
    const uint32_t halfW = (width + 1) / 2, halfH = (height + 1) / 2;
    const bool made = gMotionBlur && gFullMotionBlur
                          ? MakeTarget(width, height, kFmtA16B16G16R16F, gMotionBlurTexture, gMotionBlurSurface)
                          : gMotionBlur && MakeChainTarget(halfW, halfH, gMotionBlurTexture, gMotionBlurSurface) &&
                                MakeChainTarget(halfW, halfH, gMotionBlurSecondTexture, gMotionBlurSecondSurface);
    if (gMotionBlur && !made) {
        Drop(gMotionBlurSurface);
        Drop(gMotionBlurTexture);
        Drop(gMotionBlurSecondSurface);
        Drop(gMotionBlurSecondTexture);
        gMotionBlur = 0;
    }
    gRendererFlags.motionBlur = gMotionBlur;
}

namespace {
Surface* gHeldPicture = nullptr;
}  // namespace

bool HoldRacePicture() {
    Device* d = gRenderDevice;
    if (!d || !gBackBufferSurface) return false;
    const SurfaceDesc back = gBackBufferSurface->GetDesc();
    // A copy into a multisampled back buffer cannot be made: such a picture is drawn every frame.
    if (back.multiSampleType > 1) return false;
    if (gHeldPicture) {
        const SurfaceDesc held = gHeldPicture->GetDesc();
        if (held.width != back.width || held.height != back.height || held.format != back.format) Drop(gHeldPicture);
    }
    if (!gHeldPicture && d->CreateRenderTarget(back.width, back.height, back.format, 0, 0, false, &gHeldPicture) != kOk) {
        gHeldPicture = nullptr;
        return false;
    }
    return d->StretchRect(gBackBufferSurface, nullptr, gHeldPicture, nullptr, kTexfNone) == kOk;
}

bool ShowHeldRacePicture() {
    Device* d = gRenderDevice;
    if (!d || !gBackBufferSurface || !gHeldPicture) return false;
    return d->StretchRect(gHeldPicture, nullptr, gBackBufferSurface, nullptr, kTexfNone) == kOk;
}

void DropHeldRacePicture() { Drop(gHeldPicture); }

void FreeMirrorTarget() {
    Drop(gMirrorTextureSurface);
    Drop(gMirrorSurface);
    Drop(gMirrorDepthSurface);
    Drop(gMirrorTexture);
}

namespace {
// Makes the mirror's target at gMirrorSize; nothing when a size is out of range or the device fails.
void MakeMirrorTarget() {
    if (!gRenderDevice || gMirrorSize[0] <= 0 || gMirrorSize[1] <= 0 || gMirrorSize[0] > 4096 || gMirrorSize[1] > 4096)
        return;
    const uint32_t w = static_cast<uint32_t>(gMirrorSize[0]), h = static_cast<uint32_t>(gMirrorSize[1]);
    const uint32_t ms = MultisampleType();
    if (gRenderDevice->CreateTexture(w, h, 1, kUsageRenderTarget, kFmtA8R8G8B8, kPoolDefault, &gMirrorTexture) != kOk) {
        gMirrorTexture = nullptr;
        return;
    }
    if (ms) {
        gMirrorTextureSurface = gMirrorTexture->GetSurfaceLevel(0);
        if (gRenderDevice->CreateRenderTarget(w, h, kFmtA8R8G8B8, ms, 0, false, &gMirrorSurface) != kOk)
            gMirrorSurface = nullptr;
    } else {
        gMirrorSurface = gMirrorTexture->GetSurfaceLevel(0);
    }
    if (gRenderDevice->CreateDepthStencilSurface(w, h, kFmtD24S8, ms, 0, true, &gMirrorDepthSurface) != kOk)
        gMirrorDepthSurface = nullptr;
}
}  // namespace

void CreateMirrorTarget() {
    // The texture the models' mirror materials show now; after a device reset it is gone, and they are
    // pointed at the new one (by its old address: nothing is read through it).
    const Texture* bound = gMirrorBoundTexture;
    FreeMirrorTarget();
    MakeMirrorTarget();
    if (bound && bound != gMirrorTexture && gSceneHooks.replaceMaterialTexture)
        gSceneHooks.replaceMaterialTexture(bound, gMirrorTexture);
    gMirrorBoundTexture = gMirrorTexture;
}

namespace {
// The edge of a square target from its setting; a hand-edited size no device can make falls back,
// and the log says which size the game took instead.
uint32_t TargetEdge(const char* key, int32_t setting, int32_t largest, uint32_t fallback) {
    if (setting > 0 && setting <= largest) return static_cast<uint32_t>(setting);
    LogWarning("render", "Config.ini: [Resolution] %s=%d is outside 1..%d; %u is used", key, setting, largest,
               fallback);
    return fallback;
}
}  // namespace

void CreateShadowAndPostTargets() {
    if (!gRenderDevice) return;
    Drop(gShadowMapSurface);
    Drop(gShadowMapTexture);
    Drop(gShadowColourSurface);
    // The low-end renderer has neither shadow maps nor the chain.
    if (gRendererFlags.lowEnd) return;
    const uint32_t edge = TargetEdge("ShadowMapSize", gShadowMapSize, 8192, 2048u);
    if (gRenderDevice->CreateTexture(edge, edge, 1, kUsageDepthStencil, kFmtD24X8, kPoolDefault, &gShadowMapTexture) ==
        kOk)
        gShadowMapSurface = gShadowMapTexture->GetSurfaceLevel(0);
    else
        gShadowMapTexture = nullptr;
    if (gRenderDevice->CreateRenderTarget(edge, edge, kFmtR5G6B5, 0, 0, false, &gShadowColourSurface) != kOk)
        gShadowColourSurface = nullptr;
    SetBloomMode(1);
    CreateFlareMask();
}

void ReleaseDeviceTargets() {
    Drop(gFlareMaskTexture);
    Drop(gBackBufferSurface);
    Drop(gDefaultDepthSurface);
    Drop(gShadowMapSurface);
    Drop(gShadowMapTexture);
    Drop(gShadowColourSurface);
}

void ReleaseCubeTargets() {
    Drop(gCubeDepthSurface);
    Drop(gCubeTarget);
}

void CreateCubeTargets(bool fill) {
    ReleaseCubeTargets();
    // The low-end renderer draws no environment cube: its paint reflects the scenario's environment
    // picture, which costs no pass of the world a frame.
    if (!gRenderDevice || gRendererFlags.lowEnd) return;
    const uint32_t edge = TargetEdge("CubeMapSize", gCubeMapSize, 2048, 256u);
    if (gRenderDevice->CreateCubeTexture(edge, 1, kUsageRenderTarget, kFmtA16B16G16R16F, kPoolDefault, &gCubeTarget) !=
        kOk) {
        gCubeTarget = nullptr;
        return;
    }
    if (gRenderDevice->CreateDepthStencilSurface(edge, edge, kFmtD24S8, 0, 0, false, &gCubeDepthSurface) != kOk)
        gCubeDepthSurface = nullptr;
    if (fill) FillCubeTexture(gCubeTarget, 3, false);
}

// ---- bloom chain ------------------------------------------------------------------------------

void ReleaseBloomTargets() {
    for (int32_t l = 0; l < kBloomLevels; ++l)
        for (int32_t k = 0; k < 2; ++k) {
            Drop(gBloomSurfaces[l][k]);
            Drop(gBloomTextures[l][k]);
        }
    for (int32_t k = 0; k < 2; ++k) {
        Drop(gPackedBloomSurfaces[k]);
        Drop(gPackedBloomTextures[k]);
    }
    for (Rect& r : gPackedBloomParts) r = Rect{};
    for (int32_t i = 0; i < kMaxLuminanceTextures; ++i) {
        Drop(gLuminanceSurfaces[i]);
        Drop(gLuminanceTextures[i]);
    }
    for (int32_t i = 0; i < kExposureViews * 2; ++i) {
        Drop(gExposureSurfaces[i]);
        Drop(gExposureTextures[i]);
    }
    for (int32_t i = 0; i < kStreakTextures; ++i) {
        Drop(gStreakSurfaces[i]);
        Drop(gStreakTextures[i]);
    }
    for (int32_t i = 0; i < kFlareTextures; ++i) {
        Drop(gFlareSurfaces[i]);
        Drop(gFlareTextures[i]);
    }
    gLuminanceCount = 0;
    gBloomMode = 0;
}

void SetBloomMode(int32_t mode) {
    if (mode == gBloomMode || mode < 0 || mode > 4) return;
    if (gBloomMode) ReleaseBloomTargets();
    gBloomMode = mode;
    if (mode == 0 || !gRenderDevice) return;
    gFullBloomChain = gFullPostChain;
    const uint32_t w0 = gDisplayMode.wide ? 640u : 512u;
    uint32_t w = (mode == 2 || mode == 4) ? w0 / 2 : w0;
    uint32_t h = (mode == 3 || mode == 4) ? 192u : 384u;
    const uint32_t level0Width = w;
    // The second targets of levels 0 and 1 hold their blurred pictures, made at the next level's size
    // (see BloomChain). Level 3 across the top of the packed targets, the smaller levels in a row
    // below it (each half the one before, so the row is narrower than level 3).
    int32_t packedWidth = 0, packedHeight = 0, rowX = 0;
    for (int32_t l = 0; l < kBloomLevels; ++l) {
        if (gFullBloomChain) {
            for (int32_t k = 0; k < 2; ++k) MakeChainTarget(w, h, gBloomTextures[l][k], gBloomSurfaces[l][k]);
            w >>= 1;
            h >>= 1;
            continue;
        }
        for (int32_t k = 0; k < 2 && l < kFirstPackedLevel; ++k) {
            const uint32_t half = l <= 1 && k == 1 ? 1 : 0;
            MakeChainTarget(w >> half, h >> half, gBloomTextures[l][k], gBloomSurfaces[l][k]);
        }
        const int32_t lw = static_cast<int32_t>(w), lh = static_cast<int32_t>(h);
        if (l == kFirstPackedLevel - 1) {
            gPackedBloomParts[l] = Rect{0, 0, lw, lh};
            packedWidth = lw;
            packedHeight = lh;
        } else if (l >= kFirstPackedLevel) {
            const int32_t top = gPackedBloomParts[kFirstPackedLevel - 1].bottom;
            gPackedBloomParts[l] = Rect{rowX, top, rowX + lw, top + lh};
            rowX += lw;
            packedWidth = std::max(packedWidth, rowX);
            packedHeight = std::max(packedHeight, top + lh);
        }
        w >>= 1;
        h >>= 1;
    }
    for (int32_t k = 0; k < 2 && !gFullBloomChain; ++k)
        MakeChainTarget(static_cast<uint32_t>(packedWidth), static_cast<uint32_t>(packedHeight), gPackedBloomTextures[k],
                        gPackedBloomSurfaces[k]);
    gLuminanceFormat = ChooseLuminanceFormat();
    const float n = std::floor(std::log(static_cast<float>(level0Width) / 2.0f) / std::log(4.0f) + 0.339f);
    int32_t edge = 1 << (2 * static_cast<int32_t>(n));
    gLuminanceCount = 0;
    for (; edge > 0 && gLuminanceCount < kMaxLuminanceTextures; edge /= 4, ++gLuminanceCount)
        MakeTarget(static_cast<uint32_t>(edge), static_cast<uint32_t>(edge), gLuminanceFormat,
                   gLuminanceTextures[gLuminanceCount], gLuminanceSurfaces[gLuminanceCount]);
    gResetExposure = 1;
    for (int32_t i = 0; i < kExposureViews * 2; ++i) MakeTarget(1, 1, kFmtG16R16F, gExposureTextures[i], gExposureSurfaces[i]);
    uint32_t sw = 0, sh = 0;
    if (gBloomSurfaces[1][0]) {
        const SurfaceDesc d = gBloomSurfaces[1][0]->GetDesc();
        sw = d.width;
        sh = d.height;
    }
    // Streak texture 1 holds the four directions summed, drawn at half the size like the first pass
    // (the software renderer's chain).
    for (int32_t i = 0; i < kStreakTextures; ++i) {
        const uint32_t half = i == 1 && !gFullBloomChain ? 1 : 0;
        MakeChainTarget(sw >> half, sh >> half, gStreakTextures[i], gStreakSurfaces[i]);
    }
    // Flare textures 2-5 hold the first streak pass, drawn at half the size (bloom level 2's), in
    // the software renderer's chain.
    for (int32_t i = 0; i < kFlareTextures; ++i) {
        const uint32_t half = i >= static_cast<int32_t>(kStreakFirstPassFlare) && !gFullBloomChain ? 1 : 0;
        MakeChainTarget(sw >> half, sh >> half, gFlareTextures[i], gFlareSurfaces[i]);
    }
}

void SetupBloomForRace(const RaceInfo& race) {
    if (!gRendererFlags.postProcessing) return;
    if (!race.SplitScreen) SetBloomMode(1);
    else if (gViewCount <= 2) SetBloomMode(gSplitScreenLayout ? 2 : 3);
    else SetBloomMode(4);
}

// ---- passes -----------------------------------------------------------------------------------

void SetViewportToRenderTarget() {
    if (!gRenderDevice) return;
    Surface* rt = gRenderDevice->renderTarget(0);
    if (!rt) return;
    const SurfaceDesc d = rt->GetDesc();
    gRenderDevice->SetViewport({0, 0, d.width, d.height, 0.0f, 1.0f});
}

void BuildScreenQuad(BaseTexture* texture, const Rect& r, ScreenQuadVertex out[4]) {
    float tw = 1.0f, th = 1.0f;
    if (texture) {
        tw = static_cast<float>(texture->width());
        th = static_cast<float>(texture->height());
    }
    const float u0 = (static_cast<float>(r.left) + 0.5f) / tw, u1 = (static_cast<float>(r.right) + 0.5f) / tw;
    const float v0 = (static_cast<float>(r.top) + 0.5f) / th, v1 = (static_cast<float>(r.bottom) + 0.5f) / th;
    out[0] = {-1.0f, 1.0f, 0.5f, 0xFFFFFFFFu, u0, v0, 0.0f, 0.0f};
    out[1] = {1.0f, 1.0f, 0.5f, 0xFFFFFFFFu, u1, v0, 1.0f, 0.0f};
    out[2] = {1.0f, -1.0f, 0.5f, 0xFFFFFFFFu, u1, v1, 1.0f, 1.0f};
    out[3] = {-1.0f, -1.0f, 0.5f, 0xFFFFFFFFu, u0, v1, 0.0f, 1.0f};
}

Rect CentralPart(uint32_t width, uint32_t height, float scale) {
    const float half = 0.5f * std::fabs(scale);
    auto span = [half](uint32_t n, int32_t& lo, int32_t& hi) {
        const float size = static_cast<float>(n);
        lo = static_cast<int32_t>(std::floor((0.5f - half) * size)) - 2;
        hi = static_cast<int32_t>(std::ceil((0.5f + half) * size)) + 2;
        if (lo < 0) lo = 0;
        if (hi > static_cast<int32_t>(n)) hi = static_cast<int32_t>(n);
        if (hi < lo) hi = lo;
    };
    Rect r{};
    span(width, r.left, r.right);
    span(height, r.top, r.bottom);
    return r;
}

namespace {

void Samplers(uint32_t first, uint32_t last, uint32_t address, uint32_t filter) {
    for (uint32_t s = first; s <= last; ++s) {
        gRenderDevice->SetSamplerState(s, kSampAddressU, address);
        gRenderDevice->SetSamplerState(s, kSampAddressV, address);
        gRenderDevice->SetSamplerState(s, kSampAddressW, address == kAddressBorder ? kAddressClamp : address);
        gRenderDevice->SetSamplerState(s, kSampMagFilter, filter);
        gRenderDevice->SetSamplerState(s, kSampMinFilter, filter);
        gRenderDevice->SetSamplerState(s, kSampMipFilter, kFilterNone);
    }
}

// (1/W, 1/H, W, H) of source into a pixel constant register: c0, `po`, unless stated.
void SetPo(BaseTexture* source, uint32_t reg = 0) {
    float po[4] = {1, 1, 1, 1};
    if (source) {
        po[2] = static_cast<float>(source->width());
        po[3] = static_cast<float>(source->height());
        po[0] = 1.0f / po[2];
        po[1] = 1.0f / po[3];
    }
    gRenderDevice->SetPixelShaderConstantF(reg, po, 1);
}

// Draws a full-target quad into target with pixel shader row ps; nothing when the target is missing.
void Pass(Surface* target, int32_t ps, const ScreenQuadVertex* quad = nullptr) {
    if (!target) return;
    Device* d = gRenderDevice;
    d->SetRenderTarget(0, target);
    SetViewportToRenderTarget();
    d->SetPixelShader(PixelShaderOf(ps));
    ScreenQuadVertex q[4];
    if (!quad) {
        const Rect r{0, 0, 1, 1};
        BuildScreenQuad(nullptr, r, q);
        q[0].u0 = q[3].u0 = 0.0f, q[1].u0 = q[2].u0 = 1.0f;
        q[0].v0 = q[1].v0 = 0.0f, q[2].v0 = q[3].v0 = 1.0f;
        quad = q;
    }
    d->DrawPrimitiveUP(kPrimTriangleFan, 2, quad, sizeof(ScreenQuadVertex));
}

// Draws the texels `part` of a packed bloom target with pixel shader row ps, the quad's first
// texture pair running over the same texels in texel units (so the shader knows which level a pixel
// belongs to).
void PackedPass(Surface* target, int32_t ps, const Rect& part) {
    if (!target || part.right <= part.left || part.bottom <= part.top) return;
    Device* d = gRenderDevice;
    d->SetRenderTarget(0, target);
    d->SetViewport({static_cast<uint32_t>(part.left), static_cast<uint32_t>(part.top),
                    static_cast<uint32_t>(part.right - part.left), static_cast<uint32_t>(part.bottom - part.top), 0.0f,
                    1.0f});
    d->SetPixelShader(PixelShaderOf(ps));
    ScreenQuadVertex q[4];
    BuildScreenQuad(nullptr, Rect{0, 0, 1, 1}, q);
    q[0].u0 = q[3].u0 = static_cast<float>(part.left), q[1].u0 = q[2].u0 = static_cast<float>(part.right);
    q[0].v0 = q[1].v0 = static_cast<float>(part.top), q[2].v0 = q[3].v0 = static_cast<float>(part.bottom);
    d->DrawPrimitiveUP(kPrimTriangleFan, 2, q, sizeof(ScreenQuadVertex));
}

// The packed small levels for the shaders that read them: c9-c11 levels 4-6 as (width, height,
// left, top) in texels, c13 (1/W, 1/H, W, H) of the packed targets.
void SetPackedParts() {
    float parts[12];
    for (int32_t l = kFirstPackedLevel; l < kBloomLevels; ++l) {
        const Rect& r = gPackedBloomParts[l];
        float* p = parts + 4 * (l - kFirstPackedLevel);
        p[0] = static_cast<float>(r.right - r.left), p[1] = static_cast<float>(r.bottom - r.top);
        p[2] = static_cast<float>(r.left), p[3] = static_cast<float>(r.top);
    }
    gRenderDevice->SetPixelShaderConstantF(9, parts, 3);
    SetPo(gPackedBloomTextures[1], 13);
}

void BeginScreenPasses() {
    Device* d = gRenderDevice;
    d->SetVertexDeclaration(VertexDeclOf(kDeclScreen));
    d->SetVertexShader(VertexShaderOf(kVsScreen));
    d->SetRenderState(kRsAlphaBlendEnable, 0);
    d->SetRenderState(kRsZEnable, 0);
    d->SetRenderState(kRsZWriteEnable, 0);
}

}  // namespace

// The offset is affine in the screen position: its extremes lie at the corners of the view.
float MotionBlurReach(const float motion[3], const float proj[2], const float centre[2], const ScreenQuadVertex (&q)[4],
                      uint32_t width, uint32_t height) {
    const float px = std::fabs(proj[0]) > 1e-6f ? proj[0] : 1.0f, py = std::fabs(proj[1]) > 1e-6f ? proj[1] : 1.0f;
    const float depth = std::max(1.0f, 50.0f + motion[2]);
    float reach = 0.0f;
    for (const ScreenQuadVertex& corner : q) {
        const float zoom = 50.0f / depth - 1.0f;
        const float dx = (corner.u0 - centre[0]) * zoom + motion[0] / (depth * px);
        const float dy = (corner.v0 - centre[1]) * zoom + motion[1] / (depth * py);
        const float len = std::sqrt(dx * dx + dy * dy);
        const float cut = len > 0.2f ? 0.2f / len : 1.0f;
        reach = std::max({reach, std::fabs(dx) * cut * 0.5f * static_cast<float>(width),
                          std::fabs(dy) * cut * 0.5f * static_cast<float>(height)});
    }
    return reach;
}

namespace {

// Below this reach (in scene texels) the blur keeps every pixel of the scene as it is: its taps
// would move less than half a texel.
constexpr float kNoBlurReach = 0.5f;

// The half-size rectangle that covers the view r of the scene.
Rect HalfRect(const Rect& r) { return Rect{r.left / 2, r.top / 2, (r.right + 1) / 2, (r.bottom + 1) / 2}; }

// Pair 0 of a quad in texels of a texture of w x h texels: (left, top) where the target's first pixel
// centre reads, (right, bottom) where the centre of the pixel just past its last would (as
// BuildScreenQuad gives them).
void SetPairZero(ScreenQuadVertex (&q)[4], float left, float top, float right, float bottom, float w, float h) {
    q[0].u0 = q[3].u0 = left / w, q[1].u0 = q[2].u0 = right / w;
    q[0].v0 = q[1].v0 = top / h, q[2].v0 = q[3].v0 = bottom / h;
}

// The whole chain blurs in two full-size draws, the second back into the scene. The software
// renderer's blur is two draws too: the five taps along the motion from the scene into the half-size target,
// and the short second blur of that picture into the other half-size target. That picture lies over
// the scene wherever the chain reads it next (the bright pass and the composite), each pixel by the
// alpha the first pass gave it (the blur's reach there), so that the scene keeps its own texels where
// the camera's motion moves them by less than half a texel and shows more of them the less the blur
// reaches below two texels. Drawing it back into the scene target first would cost a pass over every
// pixel of the view for what the composite reads once. False when nothing was drawn (the camera
// barely moves): the scene is then read as it is.
bool MotionBlur(const Rect& r) {
    Device* d = gRenderDevice;
    const CameraRecord& cam = *gCurrentCamera;
    ScreenQuadVertex q[4];
    BuildScreenQuad(gSceneTexture, r, q);
    const Vec3& m = cam.motionAverage;
    const float speed = std::sqrt(m.x * m.x + m.y * m.y + m.z * m.z);
    const float k = speed <= 1e-6f ? 0.0f : (1.0f - std::exp(-2.5e-5f * speed * speed * speed)) * 55.0f / speed * 0.2f;
    const Mat3& b = cam.basis;  // columns: right, up, forward
    auto dotCol = [&](int c) { return (m.x * b.m[0 + c] + m.y * b.m[3 + c] + m.z * b.m[6 + c]) * k; };
    const float sceneW = static_cast<float>(gSceneTexture->width()), sceneH = static_cast<float>(gSceneTexture->height());
    const float consts[12] = {1, 0, 0, 0,
                              dotCol(0), dotCol(1), dotCol(2), cam.projDistance,
                              cam.viewWidth, -cam.viewHeight, 0, 0};
    const float centre[4] = {(q[0].u0 + q[2].u0) * 0.5f, (q[0].v0 + q[2].v0) * 0.5f, 0, 0};
    const float texels[4] = {sceneW, sceneH, 0, 0};
    // A camera that stands (or barely moves) blurs nothing: the half-size passes are left out.
    if (!gFullMotionBlur &&
        MotionBlurReach(consts + 4, consts + 8, centre, q, gSceneTexture->width(), gSceneTexture->height()) <
        kNoBlurReach)
        return false;
    const int32_t on = 1;
    d->SetPixelShaderConstantB(3, &on, 1);
    BeginScreenPasses();
    Texture* mask = cam.blurMaskKind < 2 ? gStdTextures[kTexBlurMask]
                    : cam.blurMaskKind <= 3 ? gStdTextures[kTexBlurMaskMH]
                    : cam.blurMaskKind == 4 ? gStdTextures[kTexBlurMaskST]
                                            : gStdTextures[kTexBlurMask];
    d->SetTexture(1, mask);
    const uint32_t oldSrgb = SetSrgbSamplerMask(gSrgbSamplerMask | 3u);
    Samplers(0, 1, kAddressClamp, kFilterLinear);
    d->SetPixelShaderConstantF(2, consts, 3);
    SavedTarget saved;
    if (gFullMotionBlur) {
        // Along the motion from the scene into the blur target, then a fifth as far from there back
        // into the scene, which the rest of the chain reads as it is.
        const float keepAlpha[4] = {0, 0, 0, 0}, secondScale[4] = {0.2f, 0, 0, 0};
        d->SetPixelShaderConstantF(5, centre, 1);
        d->SetPixelShaderConstantF(6, keepAlpha, 1);
        d->SetPixelShader(PixelShaderOf(kPsMotionBlur));
        d->SetRenderTarget(0, gMotionBlurSurface);
        d->SetViewport(cam.viewport);
        d->SetTexture(0, gSceneTexture);
        d->DrawPrimitiveUP(kPrimTriangleFan, 2, q, sizeof(ScreenQuadVertex));
        d->SetPixelShaderConstantF(2, secondScale, 1);
        d->SetRenderTarget(0, gSceneTextureSurface ? gSceneTextureSurface : gSceneSurface);
        d->SetViewport(saved.viewport);
        d->SetTexture(0, gMotionBlurTexture);
        d->DrawPrimitiveUP(kPrimTriangleFan, 2, q, sizeof(ScreenQuadVertex));
    } else {
        const Rect h = HalfRect(r);
        const Viewport halfVp{static_cast<uint32_t>(h.left), static_cast<uint32_t>(h.top),
                              static_cast<uint32_t>(h.right - h.left), static_cast<uint32_t>(h.bottom - h.top), 0.0f, 1.0f};
        // 1. Each half-size pixel centred on the corner its four scene texels share, so that its taps
        // read their mean.
        ScreenQuadVertex first[4];
        std::copy(q, q + 4, first);
        SetPairZero(first, 2.0f * static_cast<float>(h.left) + 1.0f, 2.0f * static_cast<float>(h.top) + 1.0f,
                    2.0f * static_cast<float>(h.right) + 1.0f, 2.0f * static_cast<float>(h.bottom) + 1.0f, sceneW, sceneH);
        d->SetPixelShaderConstantF(5, centre, 1);
        d->SetPixelShaderConstantF(6, texels, 1);
        d->SetRenderTarget(0, gMotionBlurSurface);
        d->SetViewport(halfVp);
        d->SetTexture(0, gSceneTexture);
        d->SetPixelShader(PixelShaderOf(kPsMotionBlur));
        d->DrawPrimitiveUP(kPrimTriangleFan, 2, first, sizeof(ScreenQuadVertex));
        // 2. The second blur, a fifth as long, of the first's picture; its alpha the mean of the taps'.
        ScreenQuadVertex second[4];
        BuildScreenQuad(gMotionBlurTexture, h, second);
        const float secondCentre[4] = {(second[0].u0 + second[2].u0) * 0.5f, (second[0].v0 + second[2].v0) * 0.5f, 0, 0};
        const float scale[4] = {0.2f, 0, 0, 0};
        const float keepAlpha[4] = {0, 0, 0, 0};
        d->SetPixelShaderConstantF(2, scale, 1);
        d->SetPixelShaderConstantF(5, secondCentre, 1);
        d->SetPixelShaderConstantF(6, keepAlpha, 1);
        d->SetRenderTarget(0, gMotionBlurSecondSurface);
        d->SetTexture(0, gMotionBlurTexture);
        d->DrawPrimitiveUP(kPrimTriangleFan, 2, second, sizeof(ScreenQuadVertex));
    }
    d->SetTexture(1, nullptr);
    saved.Restore();
    d->SetRenderState(kRsZEnable, 1);
    d->SetRenderState(kRsZWriteEnable, 1);
    for (uint32_t s = 0; s < 2; ++s) {
        d->SetSamplerState(s, kSampAddressU, kAddressWrap);
        d->SetSamplerState(s, kSampAddressV, kAddressWrap);
    }
    SetSrgbSamplerMask(oldSrgb);
    // The whole chain's blur is in the scene now: nothing lies over it.
    return !gFullMotionBlur;
}

// The scale from the scene's texture coordinates to those of the motion blur's half-size picture
// (each scene texel at half its coordinate in texels there) into pixel register c7.
void SetBlurredSceneScale() {
    const float scale[4] = {static_cast<float>(gSceneTexture->width()) / (2.0f * static_cast<float>(gMotionBlurSecondTexture->width())),
                            static_cast<float>(gSceneTexture->height()) / (2.0f * static_cast<float>(gMotionBlurSecondTexture->height())),
                            0.0f, 0.0f};
    gRenderDevice->SetPixelShaderConstantF(7, scale, 1);
}

// A bloom level after the blur: levels 0 and 1 are kept at the next level's size in their second
// texture, level 2 and 3 are blurred in place, the packed small levels into the second packed target.
Texture* BlurredLevel(int32_t l) {
    if (gFullBloomChain) return gBloomTextures[l][0];
    return l <= 1 ? gBloomTextures[l][1] : l < kFirstPackedLevel ? gBloomTextures[l][0] : gPackedBloomTextures[1];
}

// The texels of a level in what BlurredLevel or DownsampledLevel give: the whole texture, or the
// level's part of a packed target.
Rect LevelPart(Texture* t, int32_t l) {
    if (t && (t == gPackedBloomTextures[0] || t == gPackedBloomTextures[1])) return gPackedBloomParts[l];
    return t ? Rect{0, 0, static_cast<int32_t>(t->width()), static_cast<int32_t>(t->height())} : Rect{};
}

}  // namespace

Texture* BlurredBloomLevel(int32_t level, Rect* part) {
    Texture* t = level >= 0 && level < kBloomLevels ? BlurredLevel(level) : nullptr;
    if (part) *part = t ? LevelPart(t, level) : Rect{};
    return t;
}

Texture* DownsampledBloomLevel(int32_t level, Rect* part) {
    Texture* t = level < 0 || level >= kBloomLevels                      ? nullptr
                 : gFullBloomChain || level < kFirstPackedLevel - 1 ? gBloomTextures[level][0]
                                                    : gPackedBloomTextures[0];
    if (part) *part = t ? LevelPart(t, level) : Rect{};
    return t;
}

namespace {

void StageDone(const char* stage) {
    if (gPostStageHook) gPostStageHook(stage);
}

// The halo's 16 taps on a ring 30 texels of bloom level 1 across (c1-c8, two offsets each).
void SetHaloRing() {
    float W1 = 1.0f, H1 = 1.0f;
    if (gBloomTextures[1][0]) W1 = static_cast<float>(gBloomTextures[1][0]->width()), H1 = static_cast<float>(gBloomTextures[1][0]->height());
    float rad[32];
    for (int i = 0; i < 16; ++i) {
        rad[2 * i] = std::cos(static_cast<float>(i) * 3.14159265f / 8.0f) * 30.0f / W1;
        rad[2 * i + 1] = std::sin(static_cast<float>(i) * 3.14159265f / 8.0f) * 30.0f / H1;
    }
    gRenderDevice->SetPixelShaderConstantF(1, rad, 8);
}

// The states both chains start from (no depth surface; samplers 0-3 clamped, point-filtered but for
// sampler 0), and the exposure history cleared when the chain was rebuilt.
void BeginBloomChain() {
    Device* d = gRenderDevice;
    d->SetDepthStencilSurface(nullptr);
    BeginScreenPasses();
    Samplers(0, 3, kAddressClamp, kFilterPoint);
    d->SetSamplerState(0, kSampMagFilter, kFilterLinear);
    d->SetSamplerState(0, kSampMinFilter, kFilterLinear);
    if (gResetExposure) {
        gResetExposure = 0;
        const float zero[4] = {0, 0, 0, 1};
        d->SetPixelShaderConstantF(0, zero, 1);
        for (Surface* s : gExposureSurfaces) Pass(s, kPsValue);
    }
}

// `blurred`: the motion blur's picture lies over the scene (see MotionBlur).
void BloomChain(int32_t view, const Rect& r, bool blurred) {
    Device* d = gRenderDevice;
    SavedTarget saved;
    BeginBloomChain();
    // Downsample: level 1 straight from the view's part of the scene, each of its texels the mean of
    // the four level-0 texels it stands for (level 0 itself is not drawn: nothing reads it but the
    // step to level 1 and the luminance measure); the others from the level above. The exposure is
    // read by the vertex shader from sampler 2.
    d->SetTexture(1, nullptr);
    d->SetTexture(2, gExposureTextures[2 * view]);
    d->SetTexture(0, gSceneTexture);
    SetPo(gSceneTexture);
    ScreenQuadVertex q[4];
    BuildScreenQuad(gSceneTexture, r, q);
    const float tw = gSceneTexture ? static_cast<float>(gSceneTexture->width()) : 1.0f;
    const float th = gSceneTexture ? static_cast<float>(gSceneTexture->height()) : 1.0f;
    q[0].u0 = q[3].u0 = static_cast<float>(r.left) / tw, q[1].u0 = q[2].u0 = static_cast<float>(r.right) / tw;
    q[0].v0 = q[1].v0 = static_cast<float>(r.top) / th, q[2].v0 = q[3].v0 = static_cast<float>(r.bottom) / th;
    if (blurred) {
        d->SetTexture(1, gMotionBlurSecondTexture);
        Samplers(1, 1, kAddressClamp, kFilterLinear);
        SetBlurredSceneScale();
    }
    Pass(gBloomSurfaces[1][0], blurred ? kPsBrightPassBlurred : kPsBrightPass, q);
    d->SetTexture(1, nullptr);
    d->SetTexture(2, nullptr);
    d->SetTexture(0, gBloomTextures[1][0]);
    SetPo(gBloomTextures[1][0]);
    // Level 2 has no downsampling pass of its own: its blur reads its texels straight from level 1
    // (each the mean of four level-1 texels, one bilinear tap) and leaves the blurred picture in its
    // first target. Without the spare target that blur needs, level 2 stays as downsampled.
    if (!gFlareSurfaces[kStreakFirstPassFlare]) Pass(gBloomSurfaces[2][0], kPsDownsample);
    // Levels 3-6 in one pass from level 1 into the packed target, each texel the mean of the level-1
    // texels it stands for (read four at a time by bilinear taps): the same means as halving level
    // by level, for one pass instead of five.
    const Rect& l3 = gPackedBloomParts[kFirstPackedLevel - 1];
    SetPackedParts();
    PackedPass(gPackedBloomSurfaces[0], kPsDownsamplePacked, Rect{0, 0, l3.right, gPackedBloomParts[4].bottom});
    StageDone("bright pass and downsample");
    // Luminance measure and adaptation in one pass: the mean of the log luminance the bright pass
    // left in level 1's alpha, read whole from the smallest level, each of whose texels is the exact
    // mean of level 1's texels it stands for (every level halves the one above, 2 x 2 texels to one).
    // The steps of the measure through the luminance targets would be passes of their own, and the
    // software renderer's threads meet after every pass, which costs more than the few reads here.
    // (The luminance targets are still made with the chain; nothing draws them.)
    std::swap(gExposureTextures[2 * view], gExposureTextures[2 * view + 1]);
    std::swap(gExposureSurfaces[2 * view], gExposureSurfaces[2 * view + 1]);
    Rect measuredPart{};
    Texture* measured = DownsampledBloomLevel(kBloomLevels - 1, &measuredPart);
    d->SetTexture(0, measured);
    d->SetTexture(1, gExposureTextures[2 * view + 1]);
    const float dt[4] = {gFrameTime, gFrameTime, gFrameTime, gFrameTime};
    d->SetPixelShaderConstantF(0, dt, 1);
    const float measuredTexels[4] = {static_cast<float>(measuredPart.left), static_cast<float>(measuredPart.top),
                                     static_cast<float>(measuredPart.right - measuredPart.left),
                                     static_cast<float>(measuredPart.bottom - measuredPart.top)};
    d->SetPixelShaderConstantF(1, measuredTexels, 1);
    Pass(gExposureSurfaces[2 * view], kPsAdaptMeasured);
    d->SetTexture(1, nullptr);
    StageDone("luminance and adaptation");
    // Separable blur over 13 texels (6 each side), two neighbours read at once by one bilinear tap placed
    // between them by their weights. The Gaussian's texels 7 each side (2 % of its weight) are left
    // out and the rest scaled to the same sum: the glow looks the same for two taps fewer a pixel.
    // Levels 0 and 1 are blurred at the next level's size (which is their 2 x 2 mean) with the
    // narrower kernel that gives the same spread on screen, into their second targets (level 0's
    // through streak texture 0, not drawn otherwise); that kernel's texels 5 and 6 each side hold
    // 0.3 % of it and are left out too (9 texels in 5 taps). Both are as smooth as the smaller size
    // holds, and every reader filters them.
    // Weights of one kernel into two registers from `reg`: the centre texel's and each pair's, then
    // each pair's offset.
    auto setBlurWeights = [d](float falloff, int reach, uint32_t reg) {
        float w[7] = {}, sum = 0.0f;
        for (int i = 0; i <= reach; ++i) {
            w[i] = std::exp(-falloff * static_cast<float>(i * i));
            sum += i == 0 ? w[i] : 2.0f * w[i];
        }
        for (float& x : w) x /= sum;
        float taps[8] = {w[0], 0, 0, 0, 0, 0, 0, 0};
        for (int pair = 0; pair < 3; ++pair) {
            const int near = 1 + 2 * pair;
            taps[1 + pair] = w[near] + w[near + 1];
            taps[5 + pair] = taps[1 + pair] > 0.0f ? static_cast<float>(near) + w[near + 1] / taps[1 + pair] : 0.0f;
        }
        d->SetPixelShaderConstantF(reg, taps, 2);
    };
    const float dx[4] = {1, 0, 0, 0}, dy[4] = {0, 1, 0, 0};
    // Variance 10 level-0 texels, less the 2 x 2 mean's and the wider upsampling's, in level-1 texels.
    constexpr float kNarrow = 0.216f, kWide = 0.05f;
    setBlurWeights(kNarrow, 4, 2);
    setBlurWeights(kWide, 6, 4);
    // Level 0, at level 1's size: across into streak texture 0, down into its second target.
    SetPo(gBloomTextures[1][0]);
    d->SetPixelShaderConstantF(1, dx, 1);
    d->SetTexture(0, gBloomTextures[1][0]);
    Pass(gStreakSurfaces[0], kPsBlurNarrow);
    d->SetPixelShaderConstantF(1, dy, 1);
    d->SetTexture(0, gStreakTextures[0]);
    Pass(gBloomSurfaces[0][1], kPsBlurNarrow);
    // Level 1 (the narrow kernel, at level 2's size) and level 2 (the wide one) both read level 2
    // and draw at its size: both go across in one pass, into level 2's second target and the first
    // spare flare texture (free until the streaks), and down in another, into level 1's second
    // target and level 2's first: two passes fewer. The pass across reads level 2's texels from
    // level 1, whose 2 x 2 means they are. (Without the spare, level 2 stays unblurred.)
    SetPo(gBloomTextures[2][0]);
    Samplers(1, 1, kAddressClamp, kFilterLinear);
    d->SetPixelShaderConstantF(1, dx, 1);
    d->SetTexture(0, gBloomTextures[1][0]);
    d->SetRenderTarget(1, gFlareSurfaces[kStreakFirstPassFlare]);
    Pass(gBloomSurfaces[2][1], kPsBlurTwoKernelsFromAbove);
    d->SetPixelShaderConstantF(1, dy, 1);
    d->SetTexture(0, gBloomTextures[2][1]);
    d->SetTexture(1, gFlareTextures[kStreakFirstPassFlare]);
    d->SetRenderTarget(1, gFlareSurfaces[kStreakFirstPassFlare] ? gBloomSurfaces[2][0] : nullptr);
    Pass(gBloomSurfaces[1][1], kPsBlurTwoKernels);
    d->SetRenderTarget(1, nullptr);
    d->SetTexture(1, nullptr);
    setBlurWeights(kWide, 6, 2);
    // Level 3 across and down: across from its part of the packed target (which spans the target's
    // width, so the sampler clamps it at its sides as it would a texture of its own, and reads at the
    // centres of its rows), down in place.
    if (gPackedBloomTextures[0] && gBloomTextures[3][0]) {
        const float pw = static_cast<float>(gPackedBloomTextures[0]->width());
        const float ph = static_cast<float>(gPackedBloomTextures[0]->height());
        ScreenQuadVertex across[4];
        BuildScreenQuad(nullptr, Rect{0, 0, 1, 1}, across);
        across[0].u0 = across[3].u0 = 0.0f, across[1].u0 = across[2].u0 = static_cast<float>(l3.right) / pw;
        across[0].v0 = across[1].v0 = 0.0f, across[2].v0 = across[3].v0 = static_cast<float>(l3.bottom) / ph;
        SetPo(gPackedBloomTextures[0]);
        d->SetPixelShaderConstantF(1, dx, 1);
        d->SetTexture(0, gPackedBloomTextures[0]);
        Pass(gBloomSurfaces[3][1], kPsBlur, across);
        SetPo(gBloomTextures[3][1]);
        d->SetPixelShaderConstantF(1, dy, 1);
        d->SetTexture(0, gBloomTextures[3][1]);
        Pass(gBloomSurfaces[3][0], kPsBlur);
    }
    // Levels 4-6 across and down at once, all three in one pass over their row of the packed targets,
    // each clamped at its own edges (their 49 reads a texel cost less than a second pass, whose cost
    // on the software renderer is its threads meeting, not its pixels; on level 3 the reads would cost
    // more).
    SetPo(gPackedBloomTextures[0]);
    d->SetTexture(0, gPackedBloomTextures[0]);
    PackedPass(gPackedBloomSurfaces[1], kPsBlurPacked,
               Rect{0, gPackedBloomParts[4].top, gPackedBloomParts[6].right, gPackedBloomParts[4].bottom});
    StageDone("blur");
    // Streaks in four diagonal directions, all four in each pass: first from bloom level 1 in steps
    // of 12 texels into the spare flare textures (one a direction; the weights fall off fast, the six
    // taps past the first six hold 1 % of them and are left out, the rest scaled to the same sum),
    // then from those in steps of one level-1 texel, twelve texels read in pairs by six filtered
    // taps, the four directions summed into streak texture 1: the glow only reads their sum. The
    // source is the blurred level 1, read filtered, and both passes draw at half its size: the
    // streaks are as smooth across as that blur, and the glow reads them filtered.
    float a[8] = {}, b[12], sa = 0, sb = 0;
    for (int i = 0; i < 12; ++i) {
        if (i < kStreakFirstTaps) {
            a[i] = std::exp(-0.75f * static_cast<float>(i));
            sa += a[i];
        }
        b[i] = std::exp(-0.0625f * static_cast<float>(i));
        sb += b[i];
    }
    for (int i = 0; i < kStreakFirstTaps; ++i) a[i] /= sa;
    float pairs[8] = {}, at[8] = {};
    for (int k = 0; k < 6; ++k) {
        pairs[k] = (b[2 * k] + b[2 * k + 1]) / sb;
        at[k] = static_cast<float>(2 * k) + b[2 * k + 1] / (b[2 * k] + b[2 * k + 1]);
    }
    Samplers(0, 3, kAddressBorder, kFilterLinear);
    for (uint32_t s = 0; s < 4; ++s) d->SetSamplerState(s, kSampBorderColor, 0);
    SetPo(gBloomTextures[1][0]);  // steps in level 1's texels
    const float d1[4] = {12.0f, 12.0f, 0, 0}, d2[4] = {1.0f, 1.0f, 0, 0};
    d->SetPixelShaderConstantF(1, d1, 1);
    d->SetPixelShaderConstantF(2, a, 2);
    for (uint32_t k = 0; k < 4; ++k) {
        d->SetTexture(k, BlurredLevel(1));
        if (k > 0) d->SetRenderTarget(k, gFlareSurfaces[kStreakFirstPassFlare + k]);
    }
    Pass(gFlareSurfaces[kStreakFirstPassFlare], kPsStreakFourTargets);
    for (uint32_t k = 1; k < 4; ++k) d->SetRenderTarget(k, nullptr);
    d->SetPixelShaderConstantF(1, d2, 1);
    d->SetPixelShaderConstantF(2, pairs, 2);
    d->SetPixelShaderConstantF(5, at, 2);
    for (uint32_t k = 0; k < 4; ++k) d->SetTexture(k, gFlareTextures[kStreakFirstPassFlare + k]);
    Pass(gStreakSurfaces[1], kPsStreak);
    StageDone("streaks");
    // Halo: a ring of 16 taps from level 2.
    Samplers(0, 0, kAddressClamp, kFilterLinear);
    SetHaloRing();
    d->SetTexture(0, BlurredLevel(2));
    // The ghosts read the halo only mirrored at 0.3 of the picture's size about its centre: only the
    // middle of the target (0.35-0.65 of each side, with two texels for the filter) is drawn.
    if (gStreakTextures[5]) {
        const uint32_t hw = gStreakTextures[5]->width(), hh = gStreakTextures[5]->height();
        const Rect part = CentralPart(hw, hh, kHaloGhostScale);
        ScreenQuadVertex hq[4];
        BuildScreenQuad(nullptr, Rect{0, 0, 1, 1}, hq);
        const float u0 = static_cast<float>(part.left) / static_cast<float>(hw);
        const float u1 = static_cast<float>(part.right) / static_cast<float>(hw);
        const float v0 = static_cast<float>(part.top) / static_cast<float>(hh);
        const float v1 = static_cast<float>(part.bottom) / static_cast<float>(hh);
        hq[0].u0 = hq[3].u0 = u0, hq[1].u0 = hq[2].u0 = u1;
        hq[0].v0 = hq[1].v0 = v0, hq[2].v0 = hq[3].v0 = v1;
        d->SetRenderTarget(0, gStreakSurfaces[5]);
        d->SetViewport({static_cast<uint32_t>(part.left), static_cast<uint32_t>(part.top),
                        static_cast<uint32_t>(part.right - part.left), static_cast<uint32_t>(part.bottom - part.top), 0.0f,
                        1.0f});
        d->SetPixelShader(PixelShaderOf(kPsHalo));
        d->DrawPrimitiveUP(kPrimTriangleFan, 2, hq, sizeof(ScreenQuadVertex));
    }
    StageDone("halo");
    // Lens-flare ghosts.
    Samplers(0, 7, kAddressBorder, kFilterLinear);
    for (uint32_t s = 0; s < 8; ++s) d->SetSamplerState(s, kSampBorderColor, 0);
    for (int l = 0; l <= kFirstPackedLevel; ++l) d->SetTexture(static_cast<uint32_t>(l), BlurredLevel(l));
    d->SetTexture(7, gFlareMaskTexture);
    d->SetTexture(8, gStreakTextures[5]);
    SetPo(gBloomTextures[0][0]);
    SetPackedParts();
    Pass(gFlareSurfaces[1], kPsGhosts);
    // The glow: the ghosts and their mirror image, the streaks combined with the blooms (no pass of
    // their own: the combination is read once, here), and the blurred level 0.
    Samplers(1, 11, kAddressClamp, kFilterLinear);
    d->SetTexture(0, gFlareTextures[1]);
    d->SetTexture(1, gStreakTextures[1]);
    for (uint32_t s = 2; s < 5; ++s) d->SetTexture(s, nullptr);
    d->SetTexture(5, BlurredLevel(0));
    d->SetSamplerState(5, kSampAddressU, kAddressBorder);
    d->SetSamplerState(5, kSampAddressV, kAddressBorder);
    // s9 holds levels 4-6 (the packed target, their parts in c9-c11).
    for (int l = 1; l <= kFirstPackedLevel; ++l) d->SetTexture(static_cast<uint32_t>(5 + l), BlurredLevel(l));
    Pass(gFlareSurfaces[0], kPsFlare);
    StageDone("ghosts and flare");
    for (uint32_t s = 1; s < 12; ++s) d->SetTexture(s, nullptr);
    saved.Restore();
}

// The whole chain, every level at its own size: bright pass into level 0 and halving down to level
// 6; the luminance measured by steps of a quarter into the 1 x 1 exposure; each level blurred across
// and down over fifteen texels; four streaks from level 1; a halo from level 2; the streaks and levels
// combined; lens-flare ghosts and their mirror image.
void FullBloomChain(int32_t view, const Rect& r) {
    Device* d = gRenderDevice;
    SavedTarget saved;
    BeginBloomChain();
    // Downsample. The exposure is read by the vertex shader from sampler 2.
    d->SetTexture(2, gExposureTextures[2 * view]);
    d->SetTexture(0, gSceneTexture);
    SetPo(gSceneTexture);
    ScreenQuadVertex q[4];
    BuildScreenQuad(gSceneTexture, r, q);
    const float tw = static_cast<float>(gSceneTexture->width()), th = static_cast<float>(gSceneTexture->height());
    SetPairZero(q, static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
                static_cast<float>(r.bottom), tw, th);
    Pass(gBloomSurfaces[0][0], kPsBrightPassOneTap, q);
    d->SetTexture(2, nullptr);
    for (int32_t l = 1; l < kBloomLevels; ++l) {
        d->SetTexture(0, gBloomTextures[l - 1][0]);
        SetPo(gBloomTextures[l - 1][0]);
        Pass(gBloomSurfaces[l][0], kPsDownsample);
    }
    StageDone("bright pass and downsample");
    // Luminance, a quarter each step, and the adaptation towards it.
    std::swap(gExposureTextures[2 * view], gExposureTextures[2 * view + 1]);
    std::swap(gExposureSurfaces[2 * view], gExposureSurfaces[2 * view + 1]);
    Texture* source = gBloomTextures[0][0];
    for (int32_t i = 0; i < gLuminanceCount; ++i) {
        d->SetTexture(0, source);
        SetPo(source);
        Pass(gLuminanceSurfaces[i], i == 0 ? kPsLuminanceFromAlpha : kPsLuminance);
        source = gLuminanceTextures[i];
    }
    d->SetTexture(0, source);
    d->SetTexture(1, gExposureTextures[2 * view + 1]);
    const float dt[4] = {gFrameTime, gFrameTime, gFrameTime, gFrameTime};
    d->SetPixelShaderConstantF(0, dt, 1);
    Pass(gExposureSurfaces[2 * view], kPsAdapt);
    d->SetTexture(1, nullptr);
    StageDone("luminance and adaptation");
    // The blur taps lie on texel centres.
    Samplers(0, 0, kAddressClamp, kFilterPoint);
    float w[8], sum = 0.0f;
    for (int i = 0; i < 8; ++i) {
        w[i] = std::exp(-0.05f * static_cast<float>(i * i));
        sum += i == 0 ? w[i] : 2.0f * w[i];
    }
    for (float& x : w) x /= sum;
    d->SetPixelShaderConstantF(2, w, 2);
    const float across[4] = {1, 0, 0, 0}, down[4] = {0, 1, 0, 0};
    for (int32_t l = 0; l < kBloomLevels; ++l) {
        SetPo(gBloomTextures[l][0]);
        d->SetPixelShaderConstantF(1, across, 1);
        d->SetTexture(0, gBloomTextures[l][0]);
        Pass(gBloomSurfaces[l][1], kPsBlurFifteen);
        d->SetPixelShaderConstantF(1, down, 1);
        d->SetTexture(0, gBloomTextures[l][1]);
        Pass(gBloomSurfaces[l][0], kPsBlurFifteen);
    }
    StageDone("blur");
    // Streaks: twelve taps twelve texels apart, then twelve one texel apart, in each diagonal.
    float a[12], b[12], sa = 0.0f, sb = 0.0f;
    for (int i = 0; i < 12; ++i) {
        a[i] = std::exp(-0.75f * static_cast<float>(i));
        b[i] = std::exp(-0.0625f * static_cast<float>(i));
        sa += a[i];
        sb += b[i];
    }
    for (int i = 0; i < 12; ++i) a[i] /= sa, b[i] /= sb;
    Samplers(0, 0, kAddressBorder, kFilterPoint);
    d->SetSamplerState(0, kSampBorderColor, 0);
    SetPo(gStreakTextures[0]);
    for (int32_t dir = 0; dir < 4; ++dir) {
        const float x = dir % 2 ? -12.0f : 12.0f, y = dir >= 2 ? -12.0f : 12.0f;
        const float far[4] = {x, y, 0, 0}, near[4] = {x / 12.0f, y / 12.0f, 0, 0};
        d->SetPixelShaderConstantF(1, far, 1);
        d->SetPixelShaderConstantF(2, a, 3);
        d->SetTexture(0, gBloomTextures[1][0]);
        Pass(gStreakSurfaces[0], kPsStreakOneDirection);
        d->SetPixelShaderConstantF(1, near, 1);
        d->SetPixelShaderConstantF(2, b, 3);
        d->SetTexture(0, gStreakTextures[0]);
        Pass(gStreakSurfaces[1 + dir], kPsStreakOneDirection);
    }
    StageDone("streaks");
    // Halo: a ring of 16 taps from level 2.
    Samplers(0, 0, kAddressClamp, kFilterLinear);
    SetHaloRing();
    d->SetTexture(0, gBloomTextures[2][0]);
    Pass(gStreakSurfaces[5], kPsHalo);
    StageDone("halo");
    // The streaks and the levels combined.
    Samplers(0, 5, kAddressClamp, kFilterPoint);
    Samplers(6, 11, kAddressClamp, kFilterLinear);
    for (uint32_t k = 0; k < 5; ++k) d->SetTexture(k, gStreakTextures[1 + k]);
    for (uint32_t l = 0; l < kBloomLevels; ++l) d->SetTexture(5 + l, gBloomTextures[l][0]);
    Pass(gStreakSurfaces[0], kPsCombine);
    // Lens-flare ghosts, then their mirror image.
    Samplers(0, 7, kAddressBorder, kFilterLinear);
    for (uint32_t k = 0; k < 8; ++k) d->SetSamplerState(k, kSampBorderColor, 0);
    for (uint32_t l = 0; l < kBloomLevels; ++l) d->SetTexture(l, gBloomTextures[l][0]);
    d->SetTexture(7, gFlareMaskTexture);
    d->SetTexture(8, gStreakTextures[5]);
    SetPo(gBloomTextures[0][0]);
    Pass(gFlareSurfaces[1], kPsGhostsFromLevels);
    for (uint32_t k = 1; k < 12; ++k) d->SetTexture(k, nullptr);
    d->SetTexture(0, gFlareTextures[1]);
    Pass(gFlareSurfaces[0], kPsFlareMirror);
    StageDone("ghosts and flare");
    d->SetTexture(0, nullptr);
    saved.Restore();
}

// The colour mask as linear floats (see gColourMaskCopy): drawn from `mask` through the sampler's
// sRGB decoding, one texel to one pixel, when the copy is missing or was made from another texture.
// The mask itself when no float target can be made, or for a mask larger than kMaxColourMaskCopy
// a side (a float copy of a large picture would cost more memory than the decoding saves time).
// Leaves the render target and viewport changed.
constexpr uint32_t kMaxColourMaskCopy = 256;
Texture* LinearColourMask(Texture* mask) {
    if (!mask) return nullptr;
    if (gColourMaskCopy && gColourMaskCopiedFrom == mask) return gColourMaskCopy;
    const uint32_t w = mask->width(), h = mask->height();
    if (w > kMaxColourMaskCopy || h > kMaxColourMaskCopy) return mask;
    if (!gColourMaskCopy || gColourMaskCopy->width() != w || gColourMaskCopy->height() != h) {
        Drop(gColourMaskCopySurface);
        Drop(gColourMaskCopy);
        if (!MakeChainTarget(w, h, gColourMaskCopy, gColourMaskCopySurface)) return mask;
    }
    Device* d = gRenderDevice;
    d->SetTexture(0, mask);
    Samplers(0, 0, kAddressClamp, kFilterPoint);
    const uint32_t oldSrgb = SetSrgbSamplerMask(gSrgbSamplerMask | 1u);
    Pass(gColourMaskCopySurface, kPsCopy);
    SetSrgbSamplerMask(oldSrgb);
    d->SetTexture(0, nullptr);
    gColourMaskCopiedFrom = mask;
    return gColourMaskCopy;
}

void Composite(int32_t view, const Rect& r, bool blurred) {
    Device* d = gRenderDevice;
    const int32_t off = 0;
    d->SetPixelShaderConstantB(3, &off, 1);
    ScreenQuadVertex q[4];
    BuildScreenQuad(gSceneTexture, r, q);
    // Pair 1 centred on the view's pixels here, once, rather than by each pixel in the shader.
    const float hx = r.right > r.left ? 0.5f / static_cast<float>(r.right - r.left) : 0.0f;
    const float hy = r.bottom > r.top ? 0.5f / static_cast<float>(r.bottom - r.top) : 0.0f;
    for (ScreenQuadVertex& v : q) v.u1 += hx, v.v1 += hy;
    BeginScreenPasses();
    Texture* mask = gStdTextures[kTexColorMask];
    const float colBlend[4] = {1, 1, 1, mask && gSceneHooks.colourBlend ? gSceneHooks.colourBlend() : 0.0f};
    Texture* linearMask = colBlend[3] != 0.0f ? LinearColourMask(mask) : nullptr;
    d->SetRenderTarget(0, gBackBufferSurface);
    d->SetViewport(gCurrentCamera->viewport);
    d->SetTexture(0, gSceneTexture);
    d->SetTexture(1, linearMask);
    d->SetTexture(2, gExposureTextures[2 * view]);
    d->SetTexture(3, gFullBloomChain ? gStreakTextures[0] : blurred ? gMotionBlurSecondTexture : nullptr);
    d->SetTexture(4, gFlareTextures[0]);
    if (gFullBloomChain) d->SetTexture(5, gBloomTextures[0][0]);
    Samplers(0, 0, kAddressClamp, kFilterPoint);
    Samplers(1, 1, kAddressClamp, kFilterLinear);
    Samplers(2, 2, kAddressClamp, kFilterPoint);
    Samplers(3, 5, kAddressClamp, kFilterLinear);
    // The scene is a float target and the mask copy linear already; the mask itself (where no copy
    // could be made) is decoded as it is read.
    const uint32_t oldSrgb = SetSrgbSamplerMask(gSrgbSamplerMask | 1u | (linearMask == mask ? 2u : 0u));
    SetPo(gSceneTexture);
    d->SetPixelShaderConstantF(2, colBlend, 1);
    if (blurred) SetBlurredSceneScale();
    const bool masked = colBlend[3] != 0.0f;
    d->SetPixelShader(PixelShaderOf(gFullBloomChain ? kPsCompositeGlow
                                    : blurred      ? (masked ? kPsCompositeMaskedBlurred : kPsCompositeBlurred)
                                            : (masked ? kPsComposite : kPsCompositeUnmasked)));
    d->DrawPrimitiveUP(kPrimTriangleFan, 2, q, sizeof(ScreenQuadVertex));
    d->SetRenderState(kRsZEnable, 1);
    d->SetRenderState(kRsZWriteEnable, 1);
    Samplers(0, 5, kAddressWrap, kFilterLinear);
    for (uint32_t s = 1; s < 6; ++s) d->SetTexture(s, nullptr);
    SetSrgbSamplerMask(oldSrgb);
}

}  // namespace

void ResolveAndPostProcess(int32_t view) {
    // The exposure registers of the light parameters were filled by the world drawing's view set-up.
    if (!gSceneTexture || !gRenderDevice || !gCurrentCamera || view < 0 || view >= kExposureViews) return;
    Device* d = gRenderDevice;
    d->SetRenderTarget(0, gBackBufferSurface);
    d->SetDepthStencilSurface(gDefaultDepthSurface);
    d->SetViewport(gCurrentCamera->viewport);
    if (gSceneTextureSurface) d->StretchRect(gSceneSurface, nullptr, gSceneTextureSurface, nullptr, kTexfNone);
    const Viewport& vp = gCurrentCamera->viewport;
    const Rect r{static_cast<int32_t>(vp.x), static_cast<int32_t>(vp.y), static_cast<int32_t>(vp.x + vp.width),
                 static_cast<int32_t>(vp.y + vp.height)};
    StageDone("scene copy");
    bool blurred = false;
    if (gRendererFlags.motionBlur && gCurrentCamera->blurMaskKind != 0 && gMotionBlurSurface) {
        blurred = MotionBlur(r);
        StageDone("motion blur");
    }
    if (gBloomMode && gFullBloomChain) FullBloomChain(view, r);
    else if (gBloomMode) BloomChain(view, r, blurred);
    d->SetRenderTarget(0, gBackBufferSurface);
    d->SetViewport(gCurrentCamera->viewport);
    Composite(view, r, blurred);
    StageDone("composite");
    d->SetSamplerState(0, kSampAddressU, kAddressWrap);
    d->SetSamplerState(0, kSampAddressV, kAddressWrap);
    d->SetSamplerState(0, kSampAddressW, kAddressWrap);
    d->SetSamplerState(0, kSampMagFilter, kFilterLinear);
    d->SetSamplerState(0, kSampMinFilter, kFilterLinear);
    d->SetSamplerState(0, kSampMipFilter, kFilterLinear);
}
