#include "render/RenderTargets.h"

#include "render/RenderSettings.h"
#include "render/Renderer.h"
#include "render/Texture.h"

Gfx::Surface* gSceneColorSurface = nullptr;
Gfx::Surface* gSceneDepthSurface = nullptr;
Gfx::Texture* gSceneTexture = nullptr;
Gfx::Texture* gMirrorTexture = nullptr;
Gfx::Texture* gShadowMapTexture = nullptr;
Gfx::CubeTexture* gDynamicCube = nullptr;
int32_t gMirrorWidth = 0, gMirrorHeight = 0;

namespace {
int32_t gBloomMode = 0;

template <typename T>
void Drop(T*& p) {
    if (p) p->Release();
    p = nullptr;
}
}  // namespace

void CreateShadowAndPostTargets() {
    if (!gRenderDevice || gShadowMapTexture) return;
    uint32_t edge = gShadowMapSize > 0 && gShadowMapSize <= 8192 ? static_cast<uint32_t>(gShadowMapSize) : 2048;
    if (gRenderDevice->CreateTexture(edge, edge, 1, Gfx::kUsageRenderTarget, Gfx::kFmtR32F, Gfx::kPoolDefault,
                                     &gShadowMapTexture) != Gfx::kOk)
        gShadowMapTexture = nullptr;
}

void CreateSceneTargets(uint32_t width, uint32_t height) {
    if (!gRenderDevice || gSceneColorSurface) return;
    uint32_t ms = gAntiAlias > 0 && gAntiAlias <= 16 ? static_cast<uint32_t>(gMultisampleTable[gAntiAlias]) : 0;
    if (gRenderDevice->CreateRenderTarget(width, height, Gfx::kFmtA16B16G16R16F, ms, 0, false, &gSceneColorSurface) !=
        Gfx::kOk)
        gSceneColorSurface = nullptr;
    if (gRenderDevice->CreateDepthStencilSurface(width, height, gDepthFormat, ms, 0, true, &gSceneDepthSurface) !=
        Gfx::kOk)
        gSceneDepthSurface = nullptr;
    if (gRenderDevice->CreateTexture(width, height, 1, Gfx::kUsageRenderTarget, Gfx::kFmtA16B16G16R16F,
                                     Gfx::kPoolDefault, &gSceneTexture) != Gfx::kOk)
        gSceneTexture = nullptr;
}

void CreateMirrorTarget() {
    if (!gRenderDevice || gMirrorTexture || gMirrorWidth <= 0 || gMirrorHeight <= 0 || gMirrorWidth > 4096 ||
        gMirrorHeight > 4096)
        return;
    if (gRenderDevice->CreateTexture(static_cast<uint32_t>(gMirrorWidth), static_cast<uint32_t>(gMirrorHeight), 1, Gfx::kUsageRenderTarget, Gfx::kFmtA8R8G8B8,
                                     Gfx::kPoolDefault, &gMirrorTexture) != Gfx::kOk)
        gMirrorTexture = nullptr;
}

void CreateCubeTargets(bool fill) {
    if (!gRenderDevice || gDynamicCube) return;
    uint32_t edge = gCubeMapSize > 0 && gCubeMapSize <= 2048 ? static_cast<uint32_t>(gCubeMapSize) : 256;
    if (gRenderDevice->CreateCubeTexture(edge, 1, Gfx::kUsageRenderTarget, Gfx::kFmtA8R8G8B8, Gfx::kPoolDefault,
                                         &gDynamicCube) != Gfx::kOk) {
        gDynamicCube = nullptr;
        return;
    }
    if (fill) FillCubeTexture(gDynamicCube, 0, true);
}

void ReleaseBloomChain() {}
void ReleaseMirrorTarget() { Drop(gMirrorTexture); }
void ReleaseSceneTargets() {
    Drop(gSceneColorSurface);
    Drop(gSceneDepthSurface);
    Drop(gSceneTexture);
}
void ReleaseDeviceTargets() { Drop(gShadowMapTexture); }
void ReleaseCubeTargets() { Drop(gDynamicCube); }
int32_t GetBloomMode() { return gBloomMode; }
void SetBloomMode(int32_t mode) { gBloomMode = mode; }
