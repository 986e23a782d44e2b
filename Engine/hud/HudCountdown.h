// The start countdown: pulsing digits and "GO!" for the last three seconds before a car's start,
// keeping the rest of its layer hidden until then; the countdown beeps and the start-light lamps,
// which after the start run as a running light and blink on the final half lap.
#pragma once

#include <cstdint>

#include "hud/HudServices.h"

class AutoStruct;
struct VecFont;

// The lamps of the start-light model "stdstuff\Startampel\Ampel.mox" (its parts 0..5), 1 lit: the
// countdown switches them while the model is loaded with at least six parts.
constexpr int32_t kStartLightLamps = 6;
extern uint8_t gStartLightLampOn[kStartLightLamps];
// All six lamps dark: a race loads with its start lights off until the countdown lights them.
void SwitchStartLightsOff();

class HUDElement_Countdown : public HUDElement {
public:
    void OnInsert() override;
    void Update(float dt) override;
    void Draw2D() override;

    uint8_t holding = 0;
    AutoStruct* car = nullptr;
    float remaining = 0;
};

// Draws text centred on (x, y) with a black shadow copy offset and thickened by the size.
void DrawShadowedText(const VecFont& font, uint32_t colour, const char* text, float x, float y, float size, bool keep);

// Once per race frame for the car of the view drawn last.
void UpdateStartCountdownBeeps();
