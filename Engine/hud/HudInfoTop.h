// The top info box: position and car count, lap or progress, lap time (the last and the best lap held
// after each lap) and damage of the view's car, in up to four sections that line up along their
// configured directions and glide when one is shown or hidden. Looks from "stdstuff\info_top.lua".
#pragma once

#include <cstdint>

#include "hud/HudServices.h"

constexpr int32_t kInfoTopSections = 4;
enum InfoTopSectionId { kInfoPosition, kInfoLapDist, kInfoLapTime, kInfoDamage };

struct InfoTopSection {
    float referenceRect[4];
    float elementWidth, elementHeight;
    float offsetDir[2];
    float bgCoords[4], bgPosition[4];
    float textPosition[2];
    int32_t textAlign;
    float textSize;
    uint32_t textColour;
};

struct InfoTopConfigData {
    float offset[2];
    InfoTopSection sections[kInfoTopSections];
    // Position.
    float numCarsPosition[2];
    int32_t numCarsAlign;
    float numCarsSize;
    uint32_t numCarsColour;
    float posBlendTime;
    float posOffset[2];
    float posSize[3];
    uint32_t posColour[3];
    // LapDist.
    float percentPosition[2];
    int32_t percentAlign;
    float percentSize;
    uint32_t percentColour;
    float lapCountPosition[2];
    int32_t lapCountAlign;
    float lapCountSize;
    uint32_t lapCountColour;
    float lapBlendTime;
    float lapOffset[2];
    float lapSize[2];
    uint32_t lapColour[2];
    // LapTime.
    float timePosition[2];
    int32_t timeAlign;
    float timeSize;
    uint32_t timeColour, timeColourBest;
    float timeHoldTime, timeHoldBestTime, timeBlendTime;
    // Damage.
    float damPosition[2];
    int32_t damAlign;
    float damSize;
    uint32_t damColour;
};

InfoTopConfigData DefaultInfoTopConfig();
extern InfoTopConfigData InfoTopConfig;

class HUDElement_Info1 : public HUDElement {
public:
    HUDElement_Info1() { param = kHudParamInfoTop; }
    void OnInsert() override;
    void Update(float dt) override;
    void Draw2D() override;

    struct Section {
        uint8_t shown = 0;
        float fade = 0;
        float x = 0, y = 0;
    };

    float scale = 1.0f;
    Section sections[kInfoTopSections];
    int32_t position = 0;
    int32_t previousPosition = 0;
    int32_t carCount = 0;
    int32_t progressMode = 0;  // 0 none, 1 laps, 2 percent of a one-lap loop, 3 percent start to finish
    int32_t lapShown = 0;
    int32_t totalLaps = 0;
    int32_t percent = 0;
    float positionBlendTimer = 0;
    float lapBlendTimer = 0;
    float timeShown = 0;
    int32_t timeState = 0;
    float timeTimer = 0;
    float bestLapSeen = 0;
    int32_t lapSeen = 0;
    int32_t damagePercent = 0;

private:
    // The data-set captions, taken once on insertion so that drawing allocates nothing.
    static constexpr int kCaptionSize = 64;
    char captions_[kInfoTopSections + 1][kCaptionSize] = {};
    void Evaluate(float dt, bool inserting);
    void PlaceTargets(float tx[kInfoTopSections], float ty[kInfoTopSections]) const;
};
