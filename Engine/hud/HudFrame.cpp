// The HUD gadgets are not written yet: no car HUD state, overlays, fades, beeps or statistics. The
// layers' update and drawing below are complete.
#include "hud/HudFrame.h"

#include "hud/HudServices.h"
#include "render/Overlay2D.h"
#include "render/RaceViews.h"
#include "script/ScriptStep.h"
#include "core/GameLoop.h"

// STAND-IN: the HUD gadgets
void UpdateCarHudTarget(AutoStruct*) {}
// STAND-IN: the HUD gadgets
void AccumulateDrivingStats(AutoStruct*) {}
// STAND-IN: the HUD gadgets
void DrawPlayerHudOverlays() {}
// STAND-IN: the HUD gadgets
void DrawIntroFade() {}
// STAND-IN: the HUD gadgets
void DrawPlayerFlash() {}
// STAND-IN: the HUD gadgets
void DrawPlayerFade() {}
// STAND-IN: the HUD gadgets
void UpdateStartCountdownBeeps() {}
// STAND-IN: the HUD gadgets
void DrawRaceInfoOverlay() {}

namespace {
// A layer hidden after a replay comes back over this many seconds.
constexpr float kLayerFadeInSeconds = 0.5f;

bool LayersDraw() {
    if (MapViewShown()) return true;
    if (RaceFrozenByDialog()) return false;
    return !gFlyoverActive && !gCameraKeysActive;
}
}  // namespace

void HudLayer::Update() {
    visible = 1;
    alpha += gFrameTime / kLayerFadeInSeconds;
    if (alpha > 1.0f) alpha = 1.0f;
    for (HUDElement* e = tail; e;) {
        HUDElement* prevElement = e->prev;
        e->Update();
        e = prevElement;
    }
}

void HudLayer::Draw3D() {
    if (!LayersDraw()) return;
    for (HUDElement* e = tail; e; e = e->prev) e->Draw3D();
}

void HudLayer::Draw2D() {
    if (!LayersDraw()) return;
    Overlay2D::SetHudProjection();
    for (HUDElement* e = tail; e; e = e->prev) e->Draw2D();
}
