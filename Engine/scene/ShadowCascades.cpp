/*
 * Fits four light cameras to slices of the current view and draws the shadow casters through them
 * into one depth texture. RenderShadowMaps drives the pass: it has ComputeShadowCascades fit the
 * cascades while gCurrentCamera is still the view, then makes a light camera current and draws
 * each quadrant with the eye, basis and projection left in the globals. The fit keeps its light
 * basis and window sizes in the state of the followed car, so views of different cars do not
 * disturb each other. The quadrant layout appears in both functions and must agree.
 */
#include "scene/ShadowCascades.h"

#include <algorithm>
#include <cmath>

#include "core/Settings.h"
#include "render/Camera.h"
#include "scene/RaceViews.h"
#include "render/RenderSettings.h"
#include "render/RenderTargets.h"
#include "render/Renderer.h"
#include "render/SceneServices.h"
#include "world/WorldFrame.h"
#include "world/scenario/ShadowMap.h"

// Starts zeroed, which forces the first fit: a zero referenceRight fails the 0.95 test and
// rebuilds the basis, and that refits the windows.
ShadowCascadeState gShadowCascadeStates[kShadowCascadeStates] = {};
Vec3 gCascadeEyes[kShadowCascades] = {};
Mat3 gCascadeBases[kShadowCascades] = {};
Mat4 gCascadeProjections[kShadowCascades] = {};
float gCascadeWindows[kShadowCascades][4] = {};
float gCascadeShadowMats[kShadowCascades * 3][4] = {};

namespace {

// A slice is refitted when it no longer fills 90.2% .. 99.6% of its window; the new window leaves
// the slice 94.9% of it, so that small changes of the view keep the texel grid still.
constexpr float kFitLow = 0.90234375f, kFitHigh = 0.99609375f, kRefitGrowth = 1.0534979f;
constexpr float kFirstSplit = 150.0f;

Vec3 Normalized(Vec3 v) {
    const float l = Length(v);
    return l > 0.0f ? v * (1.0f / l) : v;
}

Mat3 FromColumns(Vec3 a, Vec3 b, Vec3 c) {
    return Mat3{{a.x, b.x, c.x, a.y, b.y, c.y, a.z, b.z, c.z}};
}

// The edge of the square shadow texture: the texture's own when it exists, else the setting.
int32_t ShadowMapEdge() {
    if (gShadowMapTexture) return static_cast<int32_t>(gShadowMapTexture->width());
    return gShadowMapSize;
}

// Without a device the upload is skipped, so ComputeShadowCascades can still fill its globals.
void SetVertexRows(uint32_t start, const float* rows, uint32_t count) {
    if (gRenderDevice) gRenderDevice->SetVertexShaderConstantF(start, rows, count);
}
void SetPixelRows(uint32_t start, const float* rows, uint32_t count) {
    if (gRenderDevice) gRenderDevice->SetPixelShaderConstantF(start, rows, count);
}

}  // namespace

void ShadowSplitDistances(float n, float out[kShadowCascades + 1]) {
    out[0] = std::min(n, kShadowDepthRange);
    for (int32_t i = 1; i <= kShadowCascades; ++i) {
        // The splits lie 150, 600, 2400 and 9600 beyond the near distance, each step four times
        // the last. A near distance of 2 gives 2, 152, 602, 2402 and 9602.
        const float d = (std::exp2(static_cast<float>(i - 1) / 0.5f) + n / kFirstSplit) * kFirstSplit;
        out[i] = std::min(d, kShadowDepthRange);
    }
}

ShadowCascadeState& ShadowStateFor(int32_t followedCar) {
    if (followedCar >= 0 && followedCar < kShadowCascadeStates - 1) return gShadowCascadeStates[followedCar];
    return gShadowCascadeStates[kShadowCascadeStates - 1];
}

void ComputeShadowCascades() {
    if (!gCurrentCamera) return;
    const CameraRecord& c = *gCurrentCamera;
    const float n = c.projDistance;
    // Also keeps the divisions by n below away from zero, and the negated test catches a NaN.
    if (!(n > 0.0f)) return;  // a view without a near plane has no slices
    const Vec3 E = c.eye;
    const Vec3 right = Normalized(Mat3Column(c.basis, 0));
    const Vec3 up = Normalized(Mat3Column(c.basis, 1));
    const Vec3 forward = Normalized(Mat3Column(c.basis, 2));
    const int32_t S = std::max(ShadowMapEdge(), 2);
    const float h = static_cast<float>(S / 2);

    ShadowCascadeState& st = ShadowStateFor(c.followedCar);

    const Vec3 sun = gSunDirection;
    const Vec3 Dsun = Normalized(-sun);
    // Square to both the sun and the view, so the light's up axis becomes the view direction as
    // seen from the sun. When the view looks along the sun the product vanishes; a horizontal axis
    // square to the sun steps in, and the x axis if the sun is vertical as well.
    Vec3 R = Cross(forward, Dsun);
    if (LengthSq(R) < 1e-6f) {
        R = Vec3{Dsun.z, 0.0f, -Dsun.x};
        if (LengthSq(R) < 1e-6f) R = Vec3{1.0f, 0.0f, 0.0f};
    }
    R = Normalized(R);

    bool rebuilt = false;
    // 0.95 is the cosine of about 18 degrees: smaller turns of the right axis keep the old basis,
    // as a turned basis would move the whole texel grid. A rebuild also refits the windows, whose
    // sizes were measured along the old axes.
    if (Dot(st.referenceRight, R) < 0.95f) {
        const Vec3 U = Normalized(Cross(Dsun, R));
        st.lightBasis = FromColumns(R, U, Dsun);
        st.referenceRight = R;
        rebuilt = true;
    }
    const Vec3 LR = Mat3Column(st.lightBasis, 0), LU = Mat3Column(st.lightBasis, 1), LD = Mat3Column(st.lightBasis, 2);

    // World to view of the camera: what the receivers turn their positions into before the lookup.
    const float viewRows[5][4] = {{right.x, right.y, right.z, -Dot(E, right)},
                                  {up.x, up.y, up.z, -Dot(E, up)},
                                  {forward.x, forward.y, forward.z, -Dot(E, forward)},
                                  {0.0f, 0.0f, 0.0f, 1.0f},
                                  {-sun.x, -sun.y, -sun.z, 0.0f}};

    float d[kShadowCascades + 1];
    ShadowSplitDistances(n, d);
    // Terms that undo the split formula: (depth - n) / 150 is 1, 4, 16 and 64 at the far splits,
    // and half its base-2 logarithm plus 1 gives 1, 2, 3 and 4.
    const float selCascade[4] = {1.0f / kFirstSplit, -n / kFirstSplit, 0.5f, 1.0f};

    const float hh = 0.5f * 0.75f * c.zoom / n;
    float hw;
    if (gConfigLoaded) {
        hw = c.screenHeight > 0.0f ? hh * (c.screenWidth / c.screenHeight) : hh;
    } else {
        const float den = c.backBufferWidth * c.screenHeight;
        // Scales the width by the view's share of the back buffer: 1 for a full-screen view, 0.5
        // for one of half width and full height.
        const float ratio = den > 0.0f ? (c.backBufferHeight * c.screenWidth) / den : 1.0f;
        hw = hh * ratio * (gWideWindow ? 1.7777778f : 1.3333334f);
    }

    Vec3 corners[kShadowCascades + 1][4];
    for (int32_t i = 0; i <= kShadowCascades; ++i) {
        int32_t k = 0;
        for (float sx : {-1.0f, 1.0f})
            for (float sy : {-1.0f, 1.0f}) corners[i][k++] = E + d[i] * (forward + sx * hw * right + sy * hh * up);
    }

    for (int32_t g = 0; g < kShadowCascades; ++g) {
        float minX = 1e30f, minY = 1e30f, minZ = 1e30f, maxX = -1e30f, maxY = -1e30f, maxZ = -1e30f;
        for (int32_t i = g; i <= g + 1; ++i)
            for (const Vec3& p : corners[i]) {
                const float x = Dot(p, LR), y = Dot(p, LU), z = Dot(p, LD);
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
                minZ = std::min(minZ, z), maxZ = std::max(maxZ, z);
            }
        // Casters up to the depth range towards the sun still cast; the range is then exact, so a
        // moving camera leaves the projection as it was.
        const bool pulledBack = maxZ - kShadowDepthRange < minZ;
        // The light's forward axis points away from the sun, so lowering minZ reaches towards it.
        // A slice from 1000 to 3000 becomes -13384 to 3000. Depth takes the constant itself,
        // because the subtraction could round differently from frame to frame.
        if (pulledBack) minZ = maxZ - kShadowDepthRange;
        const float depth = pulledBack ? kShadowDepthRange : maxZ - minZ;

        const float w = maxX - minX, ht = maxY - minY;
        float& extX = st.extents[g][0];
        float& extY = st.extents[g][1];
        bool refit = rebuilt || !(extX > 0.0f) || !(extY > 0.0f);
        if (!refit) {
            const float fx = w / extX, fy = ht / extY;
            // A slice 1000 wide gets a window of 1053.5, which then stays until the slice shrinks
            // below about 950.6 or grows beyond about 1049.4.
            refit = fx < kFitLow || fx > kFitHigh || fy < kFitLow || fy > kFitHigh;
        }
        if (refit) {
            extX = w * kRefitGrowth;
            extY = ht * kRefitGrowth;
            st.texelSizes[g][0] = extX / h;
            st.texelSizes[g][1] = extY / h;
        }
        const float tx = st.texelSizes[g][0], ty = st.texelSizes[g][1];
        // Centres the slice in its window, then rounds the edge to the nearest whole texel: with
        // texels of 1.5, 100.4 becomes 100.5. That shifts the window by at most half a texel. A
        // kept window has at least 1/512 of its size spare on each side, which covers the shift
        // from 256 texels per quadrant upwards.
        const float left = tx > 0.0f ? std::floor((minX - (extX - w) * 0.5f) / tx + 0.5f) * tx : minX;
        const float rightEdge = left + extX;
        const float bottom = ty > 0.0f ? std::floor((minY - (extY - ht) * 0.5f) / ty + 0.5f) * ty : minY;
        const float top = bottom + extY;

        gCascadeWindows[g][0] = left, gCascadeWindows[g][1] = bottom;
        gCascadeWindows[g][2] = rightEdge, gCascadeWindows[g][3] = top;
        // The eye sits at the window's centre on the near plane, so the projection needs no
        // translation.
        gCascadeEyes[g] = LR * ((left + rightEdge) * 0.5f) + LU * ((bottom + top) * 0.5f) + LD * minZ;
        gCascadeBases[g] = st.lightBasis;
        Mat4& proj = gCascadeProjections[g];
        proj = Mat4{};
        proj(0, 0) = extX > 0.0f ? 2.0f / extX : 0.0f;
        proj(1, 1) = extY > 0.0f ? 2.0f / extY : 0.0f;
        proj(2, 2) = 1.0f / depth;
        proj(3, 3) = 1.0f;

        // Cascades 0 and 1 take the upper quadrants, 2 and 3 the lower ones. The viewports in
        // RenderShadowMaps must follow the same order.
        const float ox = (g & 1) ? 0.5f : 0.0f, oy = g >= 2 ? 0.5f : 0.0f;
        const float su = extX > 0.0f ? 0.5f / extX : 0.0f, sv = extY > 0.0f ? -0.5f / extY : 0.0f;
        float* u = gCascadeShadowMats[g * 3 + 0];
        float* v = gCascadeShadowMats[g * 3 + 1];
        float* z = gCascadeShadowMats[g * 3 + 2];
        u[0] = Dot(right, LR) * su, u[1] = Dot(up, LR) * su, u[2] = Dot(forward, LR) * su;
        // The rows take view-space positions, so the eye's own light coordinate goes into the
        // constant term. The half texel leads to texel centres: in cascade 1 of a 2048 map the
        // window's left edge lands at 0.5 + 0.5 / 2048.
        u[3] = 0.5f / static_cast<float>(S) + ox + (Dot(E, LR) - left) * su;
        v[0] = Dot(right, LU) * sv, v[1] = Dot(up, LU) * sv, v[2] = Dot(forward, LU) * sv;
        // sv is negative because texture rows run downwards: the window's top maps to the start of
        // the quadrant and its bottom to 0.5 further on.
        v[3] = 0.5f / static_cast<float>(S) + oy - (top - Dot(E, LU)) * sv;
        z[0] = Dot(right, LD) / depth, z[1] = Dot(up, LD) / depth, z[2] = Dot(forward, LD) / depth;
        z[3] = (Dot(E, LD) - minZ) / depth;

        float gx0 = 1e30f, gy0 = 1e30f, gx1 = -1e30f, gy1 = -1e30f;
        for (int32_t i = g; i <= g + 1; ++i)
            for (const Vec3& p : corners[i]) {
                const Vec3 q = Mat3MulVec(gShadowMeshBasis, p);
                gx0 = std::min(gx0, q.x), gx1 = std::max(gx1, q.x);
                gy0 = std::min(gy0, q.y), gy1 = std::max(gy1, q.y);
            }
        gCascadeGridBounds[g][0] = gx0, gCascadeGridBounds[g][1] = gy0;
        gCascadeGridBounds[g][2] = gx1, gCascadeGridBounds[g][3] = gy1;
    }

    SetVertexRows(32, &viewRows[0][0], 5);
    SetPixelRows(35, selCascade, 1);
    // Twelve rows, three for each cascade, right after the selection terms in register 35.
    SetPixelRows(36, &gCascadeShadowMats[0][0], kShadowCascades * 3);
}

void RenderShadowMaps() {
    Gfx::Device* dev = gRenderDevice;
    if (!dev || !gShadowMapSurface || !gCurrentCamera) return;
    const int32_t S = std::max(ShadowMapEdge(), 2);
    const uint32_t h = static_cast<uint32_t>(S / 2);
    const float hf = static_cast<float>(h);

    CameraRecord rec;
    rec.eye = gCurrentCamera->eye;
    rec.altEye = rec.eye;
    rec.projDistance = gCurrentCamera->projDistance;
    rec.shadowPass = 1;
    rec.followedCar = 0;
    rec.viewWidth = rec.viewHeight = rec.zoom = 1.0f;
    rec.screenX = rec.screenY = 0.0f;
    rec.screenWidth = rec.screenHeight = hf;
    rec.backBufferWidth = rec.backBufferHeight = hf;
    rec.viewport = Gfx::Viewport{0, 0, h, h, 0.0f, 1.0f};
    Mat3FromDirection(-gSunDirection, rec.basis);

    // The depth texture must not stay bound for reading while it is drawn into; it is bound again
    // at the end.
    dev->SetTexture(7, nullptr);
    Gfx::Surface* keptTarget = nullptr;
    Gfx::Surface* keptDepth = nullptr;
    dev->GetRenderTarget(0, &keptTarget);
    dev->GetDepthStencilSurface(&keptDepth);
    dev->SetRenderState(Gfx::kRsColorWriteEnable, 0);

    // Must run before gCurrentCamera is switched to rec, or the cascades would be fitted to the
    // light camera.
    ComputeShadowCascades();
    CameraRecord* const viewRecord = gCurrentCamera;
    gCurrentCamera = &rec;

    for (int32_t g = 0; g < kShadowCascades; ++g) {
        if (gShadowColourSurface) dev->SetRenderTarget(0, gShadowColourSurface);
        dev->SetDepthStencilSurface(gShadowMapSurface);
        // Set before the clear, which covers just the viewport and so leaves the quadrants already
        // drawn intact.
        rec.viewport = Gfx::Viewport{(g & 1) ? h : 0u, g >= 2 ? h : 0u, h, h, 0.0f, 1.0f};
        dev->SetViewport(rec.viewport);
        // Without a colour surface of its own the pass keeps the screen bound, which must not be cleared.
        const uint32_t clear = Gfx::kClearZBuffer | (gShadowColourSurface ? Gfx::kClearTarget : 0u);
        dev->Clear(0, nullptr, clear, 0xFFFFFFFFu, 1.0f, 0);
        rec.cascadeIndex = g;
        const Mat4& p = gCascadeProjections[g];
        rec.viewWidth = p(0, 0) > 0.0f ? 2.0f / p(0, 0) : 0.0f;
        rec.viewHeight = p(1, 1) > 0.0f ? 2.0f / p(1, 1) : 0.0f;
        // World units per texel, the window's size over the quadrant's edge: 1053.5 over 1024 is
        // about 1.03. Vertex register 38 carries these during the pass and gets the sun direction
        // back after the loop.
        const float tw = p(0, 0) > 0.0f ? 2.0f / (p(0, 0) * hf) : 0.0f;
        const float th = p(1, 1) > 0.0f ? 2.0f / (p(1, 1) * hf) : 0.0f;
        const float mode[4] = {tw, th, std::max(tw, th), 0.0f};
        dev->SetVertexShaderConstantF(38, mode, 1);
        std::copy(p.m, p.m + 16, gProjectionMatrix);
        rec.altEye = gCascadeEyes[g];
        rec.basis = gCascadeBases[g];
        SetOrthoFrustumPlanes();
        // With the flag off the quadrants are still cleared to the far depth, so the map holds no
        // casters. Glows queued by the draws are dropped per cascade, or they would reach the
        // visible passes.
        if (gRenderPassFlags[0]) {
            DrawVehicles();
            DrawWorld(false, nullptr);
            ReleaseFrameGlows();
        }
    }

    const float sunMode[4] = {gSunDirection.x, gSunDirection.y, gSunDirection.z, 0.0f};
    dev->SetVertexShaderConstantF(38, sunMode, 1);
    const float inv = 1.0f / static_cast<float>(S);
    const float c18[4] = {inv, inv, static_cast<float>(S), static_cast<float>(S)};
    dev->SetPixelShaderConstantF(18, c18, 1);

    if (keptTarget) dev->SetRenderTarget(0, keptTarget);
    dev->SetDepthStencilSurface(keptDepth);
    if (keptTarget) keptTarget->Release();
    if (keptDepth) keptDepth->Release();
    dev->SetRenderState(Gfx::kRsColorWriteEnable, 15);

    (void)viewRecord;
    // rec is a local, so the global must leave it before the function returns.
    gCurrentCamera = &gCameraRecords[0];
    dev->SetViewport(gCameraRecords[0].viewport);
    if (gShadowMapTexture) {
        dev->SetTexture(7, gShadowMapTexture);
        dev->SetSamplerState(7, Gfx::kSampMagFilter, Gfx::kFilterLinear);
        dev->SetSamplerState(7, Gfx::kSampMinFilter, Gfx::kFilterLinear);
        dev->SetSamplerState(7, Gfx::kSampMipFilter, Gfx::kFilterNone);
        dev->SetSamplerState(7, Gfx::kSampAddressU, Gfx::kAddressClamp);
        dev->SetSamplerState(7, Gfx::kSampAddressV, Gfx::kAddressClamp);
    }
    rec.ReleaseObjects();
}
