// The rear-view mirror of the single view: a rounded, translucent frame at the top of the screen in
// which the scene is drawn looking backwards from the followed car. It renders into a target of its
// own no larger than its on-screen size and publishes its eased-in height (gMirrorHeight) for the
// waypoint arrow and the overlays.
#pragma once

#include <cstdint>

#include "Platform/gfx/Gfx.h"
#include "hud/HudServices.h"
#include "render/Camera.h"

class HUDElement_Mirror : public HUDElement {
public:
    ~HUDElement_Mirror() override;
    void CreateDeviceObjects() override;
    void ClearTargets() override;
    void ReleaseDeviceObjects() override;
    void OnInsert() override;
    void Update(float dt) override;
    void Draw2D() override;

    Gfx::Texture* texture = nullptr;
    Gfx::Surface* resolveSurface = nullptr;
    Gfx::Surface* renderSurface = nullptr;
    Gfx::Surface* depthSurface = nullptr;
    int32_t textureWidth = 0, textureHeight = 0;
    CameraRecord camera;
};

// What the mirror draws, set at program start by the race drawing above the HUD: the scene behind the
// car for the current camera record (looking backwards) into the bound target, and whether the free
// camera is on (the mirror then keeps its last picture and hides). Unset: the mirror stays black.
struct HudMirrorScene {
    void (*draw)(float viewRange) = nullptr;
    bool (*cameraFrozen)() = nullptr;
};
extern HudMirrorScene gHudMirrorScene;

// The mirror shows: the option, a request of this or the last frame, or the script's switch, unless
// the cockpit drew its own mirror or the free camera is on.
bool MirrorWanted();
// The edges of a mirror frame that get the rounded border: those not within 10% of the view's border.
uint32_t MirrorFrameEdges(const float rect[4], float width, float height);
