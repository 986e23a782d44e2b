// The map view's own gadgets: the legend of its controls in the bottom right corner (folded to its
// first row until the legend action unfolds it) and the info layer over the top-down map (icons for the
// waypoints, the objective target and the cars, and name labels), which the info action steps through
// off, icons, icons and labels. The map view's input handler finds them by their tags.
#pragma once

#include <cstdint>

#include "hud/HudServices.h"

constexpr int32_t HudTag(char a, char b, char c, char d) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 |
                                static_cast<uint32_t>(c) << 8 | static_cast<uint32_t>(d));
}
constexpr int32_t kHudTagLegend = HudTag('l', 'g', 'n', 'd');
constexpr int32_t kHudTagInfo = HudTag('i', 'n', 'f', 'o');
constexpr int32_t kMapLegendRows = 6;
constexpr int32_t kMapLabelLimit = 256;

struct RouteWaypoint;
// The info layer shows a waypoint as a stop: every waypoint where the race's waypoint mode makes each
// a stop point (mode 2, or modes 1, 4 and 5 with a stop time), else one that carries the final and stop
// waypoints' model (as its marker, its second marker or its model).
bool StopWaypoint(const RouteWaypoint& w);

class HUDElement_MapButtons : public HUDElement {
public:
    HUDElement_MapButtons() {
        param = kHudTagLegend;
        InitRows();
    }
    void Update(float dt) override;
    void Draw2D() override;

    struct Row {
        float tex[4];
        int32_t textId;
        char label[64];
    };
    uint8_t latched = 0;
    uint8_t expanded = 0;
    float expansion = 0;
    Row rows[kMapLegendRows];
    HUDElement_MapButtons* InitRows();
};

class HUDElement_MapInfos : public HUDElement {
public:
    HUDElement_MapInfos() { param = kHudTagInfo; }
    void Update(float dt) override;
    void Draw2D() override;

    uint8_t latched = 0;
    uint8_t open = 1;
    uint8_t showKind2 = 0;
    uint8_t labels = 1;
    float openBlend = 1;
    float labelBlend = 1;
};

// The map view's input: the legend action folds or unfolds the legend, the info action steps the info
// layer (off, icons, icons and labels); each gadget switches at most once a frame.
void MapViewLegendAction(HudLayer& layer);
void MapViewInfoAction(HudLayer& layer);
// The layer's information panel, or null.
HUDElement_MapInfos* FindMapInfos(HudLayer& layer);
