// The bottom info box of mission races: up to seven small boxes stacked at the bottom left of the full
// view, one per goal the race has (damage against its limit, passed waypoints, remaining time, ramps,
// hits on a target car, tank explosions, damage caused). Boxes slide in and out as goals begin and end,
// a changed counter pops, the time changes colour as it runs out and ticks in its last seconds. Looks
// from "stdstuff\info_btm.lua".
#pragma once

#include <cstdint>

#include "hud/HudServices.h"

struct HudSound;

enum InfoBoxKind : int32_t {
    kBoxDamage,
    kBoxWaypoints,
    kBoxTime,
    kBoxRamps,
    kBoxCollisions,
    kBoxTankBooms,
    kBoxDamageCaused,
    kInfoBoxKinds
};
extern const char* const kInfoBoxNames[kInfoBoxKinds];

struct InfoBoxLayout {
    float referenceRect[4];
    float elementWidth, elementHeight;
    float offsetDir[2];
    float bgCoords[4], bgPosition[4];
    float iconCoords[4], iconPosition[4];
};

struct InfoCountStyle {
    float countPosition[2];
    int32_t countAlign;
    float countSize;
    uint32_t countColour;
    float numBlendTime;
    float numOffset[2];
    float numSize1, numSize2;
    uint32_t numColour1, numColour2;
};

struct InfoDamageStyle {
    float maxPosition[2];
    int32_t maxAlign;
    float maxSize;
    uint32_t maxColour;
    float damOffset[2];
    float damSize;
    uint32_t damColour1, damColour2;
};

struct InfoTimeStyle {
    float timePosition[2];
    int32_t timeAlign;
    float timeSize;
    uint32_t timeColour[4];
    float threshold2, blendTime2, threshold3, blendTime3, threshold4;
};

struct InfoBottomConfigData {
    InfoBoxLayout boxes[kInfoBoxKinds];
    InfoCountStyle counts[kInfoBoxKinds];  // Waypoints, Ramps, Collisions and TankBooms
    InfoDamageStyle damage, damageCaused;
    InfoTimeStyle time;
    float offset[2];
    char timerSound[256];
    float timerSoundSeconds;
};

InfoBottomConfigData DefaultInfoBottomConfig();
extern InfoBottomConfigData InfoBottomConfig;
extern HudSound* gInfoBottomTimerSound;

class HUDElement_Info2 : public HUDElement {
public:
    HUDElement_Info2() { param = kHudParamInfoBottom; }
    void OnInsert() override;
    void Update(float dt) override;
    void Draw2D() override;

    struct Box {
        uint8_t visible = 0;
        float alpha = 0;
        float x = 0, y = 0;
    };
    struct Counter {
        int32_t value = 0, total = 0;
        float blend = 0;
    };
    Box boxes[kInfoBoxKinds];
    Counter counters[kInfoBoxKinds];  // Waypoints, Ramps, Collisions, TankBooms
    float time = 0;
    int32_t damage = 0, damageLimit = 0;
    int32_t hittingCar = 0, targetCar = 1, requiredHits = 0;
    int32_t damageCaused = 0, damageCausedLimit = 0;

    // Visibilities and values from the race; counters that changed start their pop, the others' pop runs
    // down by dt. Returns the time before the update.
    float Refresh(bool inserting, float dt);
    // Stacks the boxes with smoothing factor f (0: at their targets at once), fading by dt.
    void Layout(float dt, float f);
};

// The colour of the time box's text at t seconds left.
uint32_t InfoTimeColour(const InfoTimeStyle& style, float t);
