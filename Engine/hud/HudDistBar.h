// The distance bar of the mission objectives about the distance between two cars (escape, stay close
// or away, hit, destroy or stop): a bar at the left edge of the full view with two car icons that slide
// along it as the distance changes, the band's limits, each car's damage and the distance, and icon
// colours that fade near a limit and pulse beyond it. Looks from "stdstuff\distinfo.lua".
#pragma once

#include <cstdint>

#include "hud/HudServices.h"

enum DistBarVariant : int32_t { kFreeBar, kMinBar, kMaxBar, kMinMaxBar, kEscapeBar, kApproachBar, kDistBarVariants };
extern const char* const kDistBarNames[kDistBarVariants];

struct DistCarStyle {
    float carCoords[4], carPosMin[4], carPosMax[4];
    uint8_t damOut;
    int32_t damRelTo;
    float damOffset[2];
    int32_t damAlign;
    float damSize;
    uint32_t damColour;
    // With a damage limit.
    int32_t maxRelTo;
    float maxOffset[2];
    int32_t maxAlign;
    float maxSize;
    uint32_t maxColour;
    float limDamOffset[2];
    float limDamSize;
    uint32_t limDamColour1, limDamColour2;
    uint8_t distOut;
    int32_t distRelTo;
    float distOffset[2];
    int32_t distAlign;
    float distSize;
    uint32_t distColour;
    uint32_t carColour[3];
    float threshold, interval;
};

struct DistBarStyle {
    float barCoords[4], barPosition[4];
    float minTextPosition[2];
    int32_t minTextAlign;
    float minTextSize;
    uint32_t minTextColour;
    float maxTextPosition[2];
    int32_t maxTextAlign;
    float maxTextSize;
    uint32_t maxTextColour;
    DistCarStyle cars[2];
};

struct DistInfoConfigData {
    float referenceRect[4];
    float elementWidth, elementHeight;
    float bgCoords[4], bgPosition[4];
    DistBarStyle bars[kDistBarVariants];
};

DistInfoConfigData DefaultDistInfoConfig();
extern DistInfoConfigData DistInfoConfig;

class HUDElement_Dist2 : public HUDElement {
public:
    HUDElement_Dist2() { param = kHudParamDistBar; }
    void OnInsert() override;
    void Update(float dt) override;
    void Draw2D() override;

    int32_t damage[2] = {}, damageLimit[2] = {};
    float blink[2] = {};
    int32_t carA = 0, carB = 1;
    float minimum = 30, maximum = 250;
    float smoothed = 0, rounded = 0, current = 0;
    uint8_t mode = 0;  // 0 keep within a band, 1 chase (escape or approach)

    DistBarVariant Variant() const;
    // The distance beyond which (or short of which) the icons pulse.
    bool Pulsing(float d) const;
    // The icon colour of car i (0 car A, 1 car B) at distance d.
    uint32_t CarColour(int i, float d) const;
};

// An objective's distance bar in the full view's layer: any bar shown before is marked dying and a new
// one is placed at the left edge, centred vertically. Returns it (null when it could not be inserted).
// The car that stands for car A: the car its record redirects to, else car A itself.
int32_t DistanceBarCarA(int32_t carA);
HUDElement_Dist2* ShowDistanceBar(int32_t carA, int32_t carB, float minimum, float maximum, uint8_t mode);
// Marks the full view's distance bars dying (the objective ended).
void HideDistanceBars();
