/*
 * Renders the surroundings of the followed car into a cube map, a few faces per call.
 * RenderEnvCubeMap makes a temporary camera current, asks EnvCubeFacesForFrame which faces are
 * due, draws the world once for each, and then puts the device's targets and the main camera back.
 * gEnvCubePhase carries the position in the face order from one call to the next.
 */
#include "scene/EnvCube.h"

#include <algorithm>
#include <cstring>

#include "cars/AutoStruct.h"
#include "render/Camera.h"
#include "scene/RaceViews.h"
#include "render/RenderSettings.h"
#include "render/RenderTargets.h"
#include "render/Renderer.h"
#include "render/ShaderTables.h"
#include "world/WorldFrame.h"

int32_t gEnvCubePhase = -1;

// The device face order is +X, -X, +Y, -Y, +Z, -Z; the rendering order draws -Y before +Z and +Y
// last, so that the faces a car reflects most are fresh first.
const CubeFaceView kCubeFaceViews[kCubeFaceCount] = {
    {0, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},   {1, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
    {3, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},   {4, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    {5, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},  {2, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
};

// A batch stops at the last face instead of wrapping. Mode 1 therefore runs 0-1, 2-3, 4-5 and mode
// 2 runs 0-2, 3-5, while a phase outside 0..5 forces a full redraw.
void EnvCubeFacesForFrame(int32_t phase, int32_t mode, int32_t& first, int32_t& count) {
    first = 0;
    count = 0;
    if (mode <= 0) return;
    if (phase < 0 || phase >= kCubeFaceCount || mode >= 3) {
        count = kCubeFaceCount;
        return;
    }
    first = phase;
    count = std::min(mode == 1 ? 2 : 3, kCubeFaceCount - phase);
}

int32_t NextEnvCubePhase(int32_t lastFace) { return lastFace >= kCubeFaceCount - 1 ? 0 : lastFace + 1; }

void RenderEnvCubeMap() {
    Gfx::Device* dev = gRenderDevice;
    // Returning here leaves the phase alone, so a pending full redraw waits until the cube can be
    // drawn.
    if (!dev || gEnvMapMode <= 0 || !gCubeTarget || !gCubeDepthSurface) return;
    const Gfx::SurfaceDesc desc = gCubeTarget->GetLevelDesc(0);
    if (desc.width == 0) return;
    const uint32_t size = desc.width;
    const float sizeF = static_cast<float>(size);

    SetShadowsEnabled(false);
    // A texture must not stay bound for sampling while it is drawn into.
    for (uint32_t s = 0; s <= 6; ++s) dev->SetTexture(s, nullptr);

    CameraRecord rec;
    rec.followedCar = gCameraRecords[0].followedCar;
    if (rec.followedCar >= 0 && rec.followedCar < kMaxCars) rec.eye = gCars[rec.followedCar].body.worldPosition;
    else rec.eye = gCameraRecords[0].eye;
    rec.altEye = rec.eye;
    // A distance of 0.5 to a view 1 unit wide gives 45 degrees to either side, so six faces of 90
    // degrees close the cube without gaps.
    rec.projDistance = 0.5f;
    rec.zoom = rec.viewWidth = rec.viewHeight = 1.0f;
    rec.screenWidth = rec.screenHeight = sizeF;
    rec.backBufferWidth = rec.backBufferHeight = sizeF;
    rec.viewport = Gfx::Viewport{0, 0, size, size, 0.0f, 1.0f};
    rec.reflectionPass = 1;
    CameraRecord* const previous = gCurrentCamera;
    (void)previous;
    gCurrentCamera = &rec;

    Gfx::Surface* keptTarget = nullptr;
    Gfx::Surface* keptDepth = nullptr;
    // Both getters add a reference, which is released after the surfaces are set back below.
    dev->GetRenderTarget(0, &keptTarget);
    dev->GetDepthStencilSurface(&keptDepth);
    dev->SetRenderState(Gfx::kRsColorWriteEnable, 7);

    int32_t first = 0, count = 0;
    EnvCubeFacesForFrame(gEnvCubePhase, gEnvMapMode, first, count);
    dev->SetDepthStencilSurface(gCubeDepthSurface);
    int32_t last = first;
    for (int32_t i = first; i < first + count; ++i) {
        const CubeFaceView& f = kCubeFaceViews[i];
        // Written out so that right, up and forward form the columns of the basis.
        rec.basis = Mat3{{f.right.x, f.up.x, f.forward.x, f.right.y, f.up.y, f.forward.y, f.right.z, f.up.z,
                          f.forward.z}};
        rec.viewWidth = rec.zoom;
        rec.viewHeight = rec.screenHeight * rec.zoom / rec.screenWidth;
        rec.pixelsPerUnitX = rec.screenWidth / rec.viewWidth;
        rec.pixelsPerUnitY = rec.screenHeight / rec.viewHeight;
        const float n = rec.projDistance;
        std::memset(gProjectionMatrix, 0, sizeof gProjectionMatrix);
        gProjectionMatrix[0] = n / (0.5f * rec.viewWidth);
        gProjectionMatrix[5] = n / (0.5f * rec.viewHeight);
        // Maps depth n to 0 and kFarPlane to 1 after the division by w, which entry 11 sets to the
        // view depth.
        gProjectionMatrix[10] = kFarPlane / (kFarPlane - n);
        gProjectionMatrix[11] = 1.0f;
        gProjectionMatrix[14] = -n * gProjectionMatrix[10];
        UpdateCameraFrustum();
        Gfx::Surface* face = gCubeTarget->GetCubeMapSurface(f.deviceFace, 0);
        if (face) {
            dev->SetRenderTarget(0, face);
            face->Release();
        }
        dev->SetDepthStencilSurface(gCubeDepthSurface);
        // Has to follow SetRenderTarget, which resets the viewport to the whole target.
        dev->SetViewport(rec.viewport);
        DrawWorld(false, nullptr);
        ReleaseFrameGlows();
        last = i;
    }

    dev->SetRenderState(Gfx::kRsColorWriteEnable, 15);
    if (keptTarget) {
        dev->SetRenderTarget(0, keptTarget);
        keptTarget->Release();
    }
    dev->SetDepthStencilSurface(keptDepth);
    if (keptDepth) keptDepth->Release();
    // rec lives on the stack, so the global pointer must leave it before the function returns.
    gCurrentCamera = &gCameraRecords[0];
    dev->SetViewport(gCameraRecords[0].viewport);
    if (count > 0) gEnvCubePhase = NextEnvCubePhase(last);
    rec.ReleaseObjects();
}
