#include "hud/HudState.h"

#include "cars/AutoStruct.h"
#include "hud/HudCombi.h"
#include "hud/HudCountdown.h"
#include "hud/HudInfoTop.h"
#include "core/RaceInfo.h"
#include "core/GameOptions.h"
#include "core/Settings.h"
#include "render/Camera.h"

uint8_t gHudFlags[4] = {};
uint8_t gHudFlags2[4] = {};
int32_t gHudCounterA = 0;
int32_t gHudCounters[4] = {};
int32_t gHudCounterB = 0;
int32_t gHudCounterC = 0;
uint8_t gHudCounterD[128] = {};

namespace {

void ClearLayer(HudLayer& layer) {
    layer.DeleteAll();
    layer.visible = 1;
}

void InsertOrDelete(HudLayer& layer, HUDElement* e) {
    if (!layer.Insert(e, nullptr)) delete e;
}

void SetRect(HUDElement* e, float l, float t, float r, float b) {
    e->rect[0] = l;
    e->rect[1] = t;
    e->rect[2] = r;
    e->rect[3] = b;
}

AutoStruct* CarOf(const CameraRecord& r) {
    return r.followedCar >= 0 && r.followedCar < kMaxCars ? &gCars[r.followedCar] : nullptr;
}

}  // namespace

// STAND-IN: the mirror, waypoint arrow, minimap, bottom info box, split-screen gauges and map-view gadgets of the layout
void BuildHud() {
    for (CameraRecord& r : gCameraRecords) ClearLayer(r.hud);
    ClearLayer(MapOverlayHud());
    if (!gRaceInfo.SplitScreen) {
        CameraRecord& rec = gCameraRecords[0];
        HudLayer& layer = rec.hud;
        const float L = layer.clipVirtual[0], T = layer.clipVirtual[1], B = layer.clipVirtual[3];
        const float W = layer.virtualWidth;
        auto* info = new HUDElement_Info1();
        SetRect(info, L, T, L, T);
        info->scale = 1.0f;
        InsertOrDelete(layer, info);
        auto* combi = new HUDElement_Combi();
        const float cw = CombiSettings.elementWidth, ch = CombiSettings.elementHeight;
        SetRect(combi, (W - cw) * 0.5f, B - ch, (W + cw) * 0.5f, B);
        InsertOrDelete(layer, combi);
        auto* countdown = new HUDElement_Countdown();
        countdown->param = kHudParamCountdown;
        SetRect(countdown, W * 0.5f - 75.0f, 100.0f, W * 0.5f + 75.0f, 250.0f);
        countdown->car = CarOf(rec);
        InsertOrDelete(layer, countdown);
        return;
    }
    const int32_t views = gViewCount < 1 ? 1 : (gViewCount > kMaxSplitViews ? kMaxSplitViews : gViewCount);
    const float s = views > 2 || (!gWideWindow && gSplitScreenLayout) ? 0.7f : 0.85f;
    for (int32_t i = 0; i < views; ++i) {
        HudLayer& layer = gCameraRecords[i + 1].hud;
        const float L = layer.clipVirtual[0], T = layer.clipVirtual[1];
        auto* info = new HUDElement_Info1();
        SetRect(info, L, T, L + 100.0f, T + 100.0f);
        info->scale = s;
        InsertOrDelete(layer, info);
    }
    HudLayer& full = gCameraRecords[0].hud;
    const float W0 = full.virtualWidth, H0 = full.virtualHeight;
    auto* countdown = new HUDElement_Countdown();
    countdown->param = kHudParamCountdown;
    if (views > 2 || !gSplitScreenLayout) SetRect(countdown, W0 * 0.5f - 75.0f, H0 * 0.5f - 75.0f, W0 * 0.5f + 75.0f, H0 * 0.5f + 75.0f);
    else SetRect(countdown, W0 * 0.5f - 75.0f, 100.0f, W0 * 0.5f + 75.0f, 250.0f);
    countdown->car = &gCars[0];
    InsertOrDelete(full, countdown);
}
