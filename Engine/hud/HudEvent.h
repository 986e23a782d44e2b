// The event banner: one line of text (status and objective messages, script texts) or a title with
// a counting number and unit (score points). Banners of a view queue in its layer: a new one waits
// until its predecessor has been blending out for "BlendOutStartNext", and a banner that gets a
// successor shortens its hold. Looks and timings come from "stdstuff\event.lua".
#pragma once

#include <cstdint>

#include "hud/HudServices.h"

struct HudSound;

constexpr int32_t kEventIconFrames = 32;
constexpr int32_t kEventTextSize = 256;
constexpr int32_t kEventUnitSize = 32;
constexpr float kEventUnplaced = 12345.0f;

// One text part of a banner: resting, blend-in and blend-out states.
struct EventTextPart {
    float pos[2] = {};
    int32_t align = 0;
    float size = 0;
    uint32_t colour = 0xFFFFFFFFu;
    float inPos[2] = {}, inSize = 0;
    uint32_t inColour = 0x00FFFFFFu;
    float inStart = 0, inTime = 0;
    float outPos[2] = {}, outSize = 0;
    uint32_t outColour = 0x00FFFFFFu;
    float outStart = 0, outTime = 0;
};

struct EventQuadPart {
    float coords[4] = {};
    float pos[4] = {};
    float inPos[4] = {}, inStart = 0, inTime = 0;
    float outPos[4] = {}, outStart = 0, outTime = 0;
};

struct EventConfigData {
    float referenceRect[4] = {};
    float elementPosRel[4][2] = {};
    float elementWidth = 0, elementHeight = 0;
    float defaultHoldTime = 3.0f;
    float onChangeHoldTime = 2.0f;
    float minimumHoldTime = 0.5f;
    float blendOutStartNext = 0;

    EventQuadPart background;
    EventQuadPart icon;  // icon.coords unused: the frames below
    float iconFrames[kEventIconFrames][4] = {};
    int32_t iconFrameCount = 0;
    uint8_t iconLoop = 0;
    float iconCycleLength = 0;

    EventTextPart single;
    EventTextPart title;
    EventTextPart unit;  // the number-and-unit pair ("Unit..." keys)
    float valueBlendTime = 0;
    float valueOffset[2] = {};
    float valueSize[3] = {};
    uint32_t valueColour[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    uint32_t valueColourIn[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    uint32_t valueColourOut[3] = {0x00FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu};
    float titleOutObjPos[2] = {}, titleOutObjSize = 0;
    float unitOutObjPos[2] = {}, unitOutObjSize = 0;

    char soundNames[5][256] = {};  // blend in, blend out, count up, success, failure
    float soundBlendInStart = 0, soundBlendOutStart = 0;
    float countUpMinDiff = 10, countUpMinDiffTime = 0.25f;
    float countUpMaxDiff = 1000, countUpMaxDiffTime = 0.05f;

    // Derived after reading: blend-in and blend-out durations per kind.
    float blendInDuration[2] = {};
    float blendOutDuration[2] = {};
};

extern EventConfigData EventConfig;

enum EventSound { kEventSoundBlendIn, kEventSoundBlendOut, kEventSoundCountUp, kEventSoundSuccess, kEventSoundFailure };
extern HudSound* gEventSounds[5];

class HUDElement_Event : public HUDElement {
public:
    HUDElement_Event();
    void OnInsert() override;
    void Update(float dt) override;
    void Draw2D() override;

    // Copies text (at most 255 characters) into the text field; unitText likewise (31).
    void SetText(const char* s);
    void SetUnitText(const char* s);

    int32_t kind = 0;           // 0 single text, 1 title with counting value
    int32_t result = 0;         // 0 none yet, 1 success, 2 failure
    int32_t shownResult = 0;
    char text[kEventTextSize] = {};
    char unitText[kEventUnitSize] = {};
    int32_t value = 0;
    int32_t lastValue = 0;
    int32_t phase = 0;          // 0 waiting, 1 blending in, 2 holding, 3 blending out
    uint8_t phaseSoundDone = 0;
    uint8_t waitForResult = 0;
    float phaseTime = 0;        // in phase 0 the remaining start delay
    float valueBlendTimer = 0;
    float tickTimer = 0;
    float countDiff = 0;
    float age = 0;
    float holdTime = 0;
};

// Inserts a banner where the creators put it: after the last banner of the layer, else after the
// start countdown, else at the head. False (the caller deletes the banner) when refused.
bool InsertEventBanner(HudLayer& layer, HUDElement_Event* banner);
