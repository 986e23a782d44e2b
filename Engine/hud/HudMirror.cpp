/*
 * A gadget renders the scene through a camera of its own into a texture and then lays that texture
 * inside a rounded frame. OnInsert fixes the texture size and prepares the camera; Draw2D swaps
 * the global camera and viewed car, calls the scene hook and puts both back. While the camera is
 * frozen that step is skipped and the last picture is shown again. The stored size outlives the
 * device objects, so they can be released and created anew without inserting the gadget again.
 */
#include "hud/HudMirror.h"

#include <algorithm>
#include <cmath>

#include "core/GameOptions.h"
#include "hud/HudGadgets.h"
#include "hud/HudState.h"
#include "render/Overlay2D.h"
#include "core/ViewState.h"
#include "render/RenderSettings.h"
#include "render/RenderTargets.h"
#include "render/Renderer.h"
#include "render/ShaderTables.h"
#include "world/DrawQueue.h"

HudMirrorScene gHudMirrorScene;

namespace {
constexpr float kMirrorProjection = 2.5f;
constexpr float kMirrorRange = 16384.0f;

// Clearing the pointer makes a second release harmless and lets the other methods test for a
// missing object.
template <typename T>
void Drop(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// Rounds halves upwards for negative values too: -1.7 gives -2, where a plain cast would cut it to
// -1.
int32_t Round(float x) { return static_cast<int32_t>(std::floor(x + 0.5f)); }

// A hook that is not set counts as not frozen.
bool CameraFrozen() { return gHudMirrorScene.cameraFrozen && gHudMirrorScene.cameraFrozen(); }

}  // namespace

bool MirrorWanted() {
    const bool asked = gControlOptionA || gHudFlags[0] || gHudFlags2[0] || gMirrorEnabled;
    return asked && !gHudFlags[1] && !CameraFrozen();
}

// In a view 640 wide, a left side at 50 lies within the 64 unit margin and gets no border, while
// one at 200 does. The negated tests give a border to a NaN side.
uint32_t MirrorFrameEdges(const float r[4], float width, float height) {
    uint32_t edges = 0;
    if (!(r[0] <= 0.1f * width)) edges |= kEdgeLeft;
    if (!(r[1] <= 0.1f * height)) edges |= kEdgeTop;
    if (!(r[2] >= 0.9f * width)) edges |= kEdgeRight;
    if (!(r[3] >= 0.9f * height)) edges |= kEdgeBottom;
    return edges;
}

HUDElement_Mirror::~HUDElement_Mirror() {
    ReleaseDeviceObjects();
    camera.ReleaseObjects();
}

void HUDElement_Mirror::ReleaseDeviceObjects() {
    // The surfaces go before the texture from which one of them was taken.
    Drop(depthSurface);
    Drop(renderSurface);
    Drop(resolveSurface);
    Drop(texture);
}

// Can be called repeatedly, since it releases first. A failed creation leaves a null pointer, and
// Draw2D draws nothing unless both the colour and the depth surface exist.
void HUDElement_Mirror::CreateDeviceObjects() {
    ReleaseDeviceObjects();
    Gfx::Device* dev = gRenderDevice;
    if (!dev || textureWidth <= 0 || textureHeight <= 0 || textureWidth > 4096 || textureHeight > 4096) return;
    const uint32_t w = static_cast<uint32_t>(textureWidth), h = static_cast<uint32_t>(textureHeight);
    if (dev->CreateTexture(w, h, 1, Gfx::kUsageRenderTarget, Gfx::kFmtA8R8G8B8, Gfx::kPoolDefault, &texture) !=
        Gfx::kOk)
        texture = nullptr;
    const uint32_t ms = MultisampleType();
    if (texture) {
        // A multisampled picture needs a surface of its own and is copied into the texture
        // afterwards. Otherwise the scene goes straight into the texture, and a null
        // resolveSurface tells the later code that no copy is needed.
        if (ms) {
            resolveSurface = texture->GetSurfaceLevel(0);
            if (dev->CreateRenderTarget(w, h, Gfx::kFmtA8R8G8B8, ms, 0, false, &renderSurface) != Gfx::kOk)
                renderSurface = nullptr;
        } else {
            renderSurface = texture->GetSurfaceLevel(0);
        }
    }
    // The depth surface must have the same multisample type as the colour surface it is bound
    // with.
    if (dev->CreateDepthStencilSurface(w, h, Gfx::kFmtD24S8, ms, 0, true, &depthSurface) != Gfx::kOk)
        depthSurface = nullptr;
}

void HUDElement_Mirror::ClearTargets() {
    Gfx::Device* dev = gRenderDevice;
    if (!dev || !renderSurface || !depthSurface) return;
    {
        // The inner block ends this scope before the copy below.
        const HudTargetScope bound(dev, renderSurface, depthSurface);
        dev->Clear(0, nullptr, Gfx::kClearTarget | Gfx::kClearZBuffer, 0, 1.0f, 0);
    }
    if (resolveSurface) dev->StretchRect(renderSurface, nullptr, resolveSurface, nullptr, Gfx::kTexfNone);
    // The cleared picture reaches the card now, not in the race's first frame.
    PreloadTexture(texture);
}

void HUDElement_Mirror::OnInsert() {
    HUDElement::OnInsert();
    const float px = layer ? layer->unitScaleX : 0.0f, py = layer ? layer->unitScaleY : 0.0f;
    // Rounds to a multiple of 16 with at least 2 pixels to spare: a rectangle 200 units wide at
    // scale 1 gives 180, then 197 / 16 * 16 = 192. Draw2D takes 26 units off instead of 20, so its
    // picture fits.
    textureWidth = ((static_cast<int32_t>(std::ceil(std::fabs(rect[2] - rect[0] - 20.0f) * px)) + 17) / 16) * 16;
    textureHeight = ((static_cast<int32_t>(std::ceil(std::fabs(rect[3] - rect[1] - 20.0f) * py)) + 17) / 16) * 16;
    CreateDeviceObjects();
    // The copy comes first, because it would overwrite the mirror's own settings made below.
    CopyCamera(gCameraRecords[0], camera);
    camera.projDistance = kMirrorProjection;
    camera.reversed = 1;
    camera.screenX = camera.screenY = 0.0f;
    camera.screenWidth = static_cast<float>(textureWidth);
    camera.screenHeight = static_cast<float>(textureHeight);
    camera.viewport = Gfx::Viewport{
        0,    0,   static_cast<uint32_t>(std::max(textureWidth, 0)), static_cast<uint32_t>(std::max(textureHeight, 0)),
        0.0f, 1.0f};
    SetCameraScreenRect(camera, ScreenRect{0, 0, textureWidth, textureHeight});
}

void HUDElement_Mirror::Update(float dt) {
    const bool gone = FadeStep(dt, MirrorWanted());
    const float py = layer ? layer->unitScaleY : 0.0f;
    // Eases out: at alpha 0.5 the height is already 0.75 of 50 units. It is published before the
    // deletion, so a mirror that goes away leaves a height of 0.
    gMirrorHeight = (2.0f * alpha - alpha * alpha) * py * 50.0f;
    if (gone) delete this;
}

void HUDElement_Mirror::Draw2D() {
    if (alpha <= 0.0f || !layer) return;
    float r[4] = {rect[0], rect[1], rect[2], rect[3]};
    const float px = layer->unitScaleX, py = layer->unitScaleY;
    // Measured before the slide, so the picture keeps its size while it moves.
    const int32_t w = Round((r[2] - 13.0f) * px) - Round((r[0] + 13.0f) * px);
    const int32_t h = Round((r[3] - 13.0f) * py) - Round((r[1] + 13.0f) * py);
    HudSlideAway(r, alpha, layer->virtualWidth, layer->virtualHeight);
    Gfx::Device* dev = gRenderDevice;
    if (!renderSurface || !depthSurface || !dev || w <= 0 || h <= 0) return;
    // Never larger than the texture, so the viewport stays inside the target.
    const uint32_t vw = static_cast<uint32_t>(std::min(w, textureWidth));
    const uint32_t vh = static_cast<uint32_t>(std::min(h, textureHeight));
    if (!CameraFrozen()) {
        CameraRecord* const previous = gCurrentCamera;
        camera.viewport = Gfx::Viewport{0, 0, vw, vh, 0.0f, 1.0f};
        camera.screenWidth = static_cast<float>(vw);
        camera.screenHeight = static_cast<float>(vh);
        SetCameraScreenRect(camera, ScreenRect{0, 0, static_cast<int32_t>(vw), static_cast<int32_t>(vh)});
        camera.followedCar = previous ? previous->followedCar : gCameraRecords[0].followedCar;
        // Overlay drawing that is still pending has to go out before the target changes.
        Overlay2D::Flush();
        {
            const HudTargetScope bound(dev, renderSurface, depthSurface);
            gCurrentCamera = &camera;
            dev->SetViewport(camera.viewport);
            SetShadowsEnabled(false);
            dev->Clear(0, nullptr, Gfx::kClearTarget | Gfx::kClearZBuffer, 0xFF000000u, 1.0f, 0);
            // The clear left alpha at 255; writing just red, green and blue (7) keeps it there
            // whatever the scene draws, so the mirror's opacity comes from its fade alone. 15
            // allows all four channels again.
            dev->SetRenderState(Gfx::kRsColorWriteEnable, 7);
            camera.motionAverage = gCameraRecords[0].motionAverage;
            const int32_t keptViewCar = gViewCar;
            // The scene hook takes no car or camera, so both are handed over through globals and
            // restored afterwards.
            gViewCar = camera.followedCar;
            if (gHudMirrorScene.draw) gHudMirrorScene.draw(kMirrorRange);
            SetSrgbSamplerMask(0);
            dev->SetRenderState(Gfx::kRsColorWriteEnable, 15);
            gViewCar = keptViewCar;
            gCurrentCamera = previous;
            SetShadowsEnabled(gRenderPassFlags[0] != 0);
        }
        // A reversed camera needs the opposite winding, so culling is set again for the outer
        // camera; without one the ordinary order applies.
        dev->SetRenderState(Gfx::kRsCullMode, previous && previous->reversed ? Gfx::kCullCW : Gfx::kCullCCW);
        if (resolveSurface) dev->StretchRect(renderSurface, nullptr, resolveSurface, nullptr, Gfx::kTexfNone);
        Overlay2D::SetHudProjection();
    }
    const float W = layer->virtualWidth, H = layer->virtualHeight;
    const uint32_t edges = MirrorFrameEdges(r, W, H);
    // A side without a border is pushed out to the edge of the view, leaving no gap beside the
    // frame.
    const float fl = edges & kEdgeLeft ? r[0] : 0.0f, ft = edges & kEdgeTop ? r[1] : 0.0f;
    const float fr = edges & kEdgeRight ? r[2] : W, fb = edges & kEdgeBottom ? r[3] : H;
    Overlay2D::DrawRoundRect(fl, ft, fr, fb, edges, 3.0f, 10.0f, 8, HudPanelColour(alpha), false);
    // The picture is placed on whole pixels so that one texel covers one pixel.
    Overlay2D::SetPixelProjection();
    const float x0 = static_cast<float>(Round((r[0] + 13.0f) * px)),
                y0 = static_cast<float>(Round((r[1] + 13.0f) * py));
    const uint32_t white = static_cast<uint32_t>(std::floor(alpha * 255.0f + 0.5f)) << 24 | 0xFFFFFFu;
    // Shows just the part that was rendered: 174 pixels of a 192 wide texture end at u = 0.906.
    Overlay2D::DrawQuad(white, texture, x0, y0, x0 + static_cast<float>(w), y0 + static_cast<float>(h), 0.0f, 0.0f,
                        static_cast<float>(vw) / static_cast<float>(textureWidth),
                        static_cast<float>(vh) / static_cast<float>(textureHeight), false);
    Overlay2D::SetHudProjection();
}
