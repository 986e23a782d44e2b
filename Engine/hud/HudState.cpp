/*
 * Rebuilds the HUD from nothing: BuildHud empties the layer of each camera record and of the map
 * overlay, then fills them with new elements placed from the layers' virtual clip bounds. A single
 * view puts its elements on record 0, while split screen gives view i the layer of record i + 1
 * and keeps record 0 for the shared countdown. The map overlay gets its two elements in both
 * modes. An element that its layer refuses is deleted on the spot. The flags and counters defined
 * here are shared state that neither BuildHud nor PlaceMirror touches.
 */
#include "hud/HudState.h"

#include "cars/AutoStruct.h"
#include "hud/HudCombi.h"
#include "hud/HudCountdown.h"
#include "hud/HudInfoBottom.h"
#include "hud/HudInfoTop.h"
#include "hud/HudMap.h"
#include "hud/HudMapView.h"
#include "hud/HudMiniGauges.h"
#include "hud/HudMirror.h"
#include "hud/HudWaypoint.h"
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
    // Visibility is set again as well, so a layer that was hidden before the rebuild comes back
    // shown.
    layer.DeleteAll();
    layer.visible = 1;
}

void InsertOrDelete(HudLayer& layer, HUDElement* e) {
    // The caller must not use e after this call, since a refused element is already gone.
    if (!layer.Insert(e, nullptr)) delete e;
}

void SetRect(HUDElement* e, float l, float t, float r, float b) {
    e->rect[0] = l;
    e->rect[1] = t;
    e->rect[2] = r;
    e->rect[3] = b;
}

AutoStruct* CarOf(const CameraRecord& r) {
    // Null when the camera's car index is outside the car table, so the single view's countdown
    // can end up without a car.
    return r.followedCar >= 0 && r.followedCar < kMaxCars ? &gCars[r.followedCar] : nullptr;
}

}  // namespace

void BuildHud() {
    for (CameraRecord& r : gCameraRecords) ClearLayer(r.hud);
    ClearLayer(MapOverlayHud());
    const float mapW = MapConfig.elementWidth, mapH = MapConfig.elementHeight;
    if (!gRaceInfo.SplitScreen) {
        CameraRecord& rec = gCameraRecords[0];
        HudLayer& layer = rec.hud;
        const float L = layer.clipVirtual[0], T = layer.clipVirtual[1], R = layer.clipVirtual[2],
                    B = layer.clipVirtual[3];
        const float W = layer.virtualWidth;
        auto* info = new HUDElement_Info1();
        SetRect(info, L, T, L, T);
        info->scale = 1.0f;
        // Not done through InsertOrDelete because the mirror below needs to know whether info
        // still exists. The box starts with no size and its right edge is read back after Insert;
        // if it was refused, L is used so that the deleted element is not read.
        const bool infoIn = layer.Insert(info, nullptr);
        if (!infoIn) delete info;
        if (gRaceInfo.Mission) {
            auto* bottom = new HUDElement_Info2();
            SetRect(bottom, L, B - 100.0f, L + 100.0f, B);
            InsertOrDelete(layer, bottom);
        }
        auto* mirror = new HUDElement_Mirror();
        SetRect(mirror, W * 0.5f - 160.0f, T, W * 0.5f + 160.0f, T + 80.0f);
        // R - mapW is also the left edge the map gets below, so the two must change together.
        PlaceMirror(mirror->rect, R - mapW, infoIn ? info->rect[2] : L);
        InsertOrDelete(layer, mirror);
        auto* arrow = new HUDElement_Waypoint();
        // Starts where the mirror's box ends at T + 80, and stays centred even when PlaceMirror
        // has moved the mirror sideways.
        SetRect(arrow, W * 0.5f - 160.0f, T + 80.0f, W * 0.5f + 160.0f, T + 140.0f);
        InsertOrDelete(layer, arrow);
        auto* map = new HUDElement_Map2();
        SetRect(map, R - mapW, T, R, T + mapH);
        map->zoomNear = MapConfig.minZoom;
        map->zoomFar = MapConfig.maxZoom;
        InsertOrDelete(layer, map);
        auto* combi = new HUDElement_Combi();
        const float cw = CombiSettings.elementWidth, ch = CombiSettings.elementHeight;
        SetRect(combi, (W - cw) * 0.5f, B - ch, (W + cw) * 0.5f, B);
        InsertOrDelete(layer, combi);
        auto* countdown = new HUDElement_Countdown();
        countdown->param = kHudParamCountdown;
        SetRect(countdown, W * 0.5f - 75.0f, 100.0f, W * 0.5f + 75.0f, 250.0f);
        countdown->car = CarOf(rec);
        InsertOrDelete(layer, countdown);
    } else {
        const int32_t views = gViewCount < 1 ? 1 : (gViewCount > kMaxSplitViews ? kMaxSplitViews : gViewCount);
        // The condition covers the whole || expression: more than two views always give 0.7, two
        // or fewer only with a narrow window and the layout flag set. A map 200 wide then becomes
        // 140.
        const float s = views > 2 || (!gWideWindow && gSplitScreenLayout) ? 0.7f : 0.85f;
        const bool nitro = gRaceInfo.BoostEnabled != 0;
        for (int32_t i = 0; i < views; ++i) {
            HudLayer& layer = gCameraRecords[i + 1].hud;
            const float L = layer.clipVirtual[0], T = layer.clipVirtual[1], R = layer.clipVirtual[2],
                        B = layer.clipVirtual[3];
            auto* info = new HUDElement_Info1();
            SetRect(info, L, T, L + 100.0f, T + 100.0f);
            info->scale = s;
            InsertOrDelete(layer, info);
            auto* map = new HUDElement_Map2();
            SetRect(map, R - s * mapW, T, R, T + s * mapH);
            map->zoomNear = MapConfig.minZoom * s;
            map->zoomFar = MapConfig.maxZoom * s;
            InsertOrDelete(layer, map);
            auto* tacho = new HUDElement_MiniTacho();
            // Without nitro the box has no height and lies on the bottom edge; with it, the top is
            // 60 above to match the gauge's corner.
            SetRect(tacho, R - 90.0f, nitro ? B - 60.0f : B, R, B);
            InsertOrDelete(layer, tacho);
            auto* marker = new HUDElement_MiniSpeedMarker();
            SetRect(marker, L, B, L, B);
            InsertOrDelete(layer, marker);
            if (nitro) {
                auto* gauge = new HUDElement_Nitro();
                SetRect(gauge, R - 80.0f, B - 48.75f, R - 5.0f, B - 30.0f);
                InsertOrDelete(layer, gauge);
            }
        }
        HudLayer& full = gCameraRecords[0].hud;
        const float W0 = full.virtualWidth, H0 = full.virtualHeight;
        auto* countdown = new HUDElement_Countdown();
        countdown->param = kHudParamCountdown;
        // Centred on the full screen for three or more views or when the layout flag is clear;
        // otherwise it keeps the single view's height, 100 to 250.
        if (views > 2 || !gSplitScreenLayout)
            SetRect(countdown, W0 * 0.5f - 75.0f, H0 * 0.5f - 75.0f, W0 * 0.5f + 75.0f, H0 * 0.5f + 75.0f);
        else
            SetRect(countdown, W0 * 0.5f - 75.0f, 100.0f, W0 * 0.5f + 75.0f, 250.0f);
        countdown->car = &gCars[0];
        InsertOrDelete(full, countdown);
    }
    HudLayer& mapView = MapOverlayHud();
    const float L = mapView.clipVirtual[0], T = mapView.clipVirtual[1], R = mapView.clipVirtual[2],
                B = mapView.clipVirtual[3];
    // The map view's own top-down camera shows the town; its layer carries the info layer and the legend.
    auto* infos = new HUDElement_MapInfos();
    SetRect(infos, L, T, R, B);
    InsertOrDelete(mapView, infos);
    auto* legend = new HUDElement_MapButtons();
    SetRect(legend, R, B, R, B);
    InsertOrDelete(mapView, legend);
}

// The left limit is applied last and so wins over the position, while the right limit wins over
// the width. For a rect from 240 to 560 with limit 500 and leftLimit 200, the first step gives 180
// to 500, the second 200 to 520, and the cut leaves 200 to 500.
void PlaceMirror(float rect[4], float limit, float leftLimit) {
    if (rect[2] > limit) {
        const float excess = rect[2] - limit;
        rect[0] -= excess;
        rect[2] -= excess;
    }
    if (leftLimit > rect[0]) {
        const float shift = leftLimit - rect[0];
        rect[0] += shift;
        rect[2] += shift;
        if (rect[2] > limit) rect[2] = limit;
    }
}
