// The small gadgets of a split-screen view: the speed panel (speed, unit and gear) in the bottom right
// corner, the target-speed panel in the bottom left corner, and the nitro bar above the speed panel.
#pragma once

#include <cstdint>

#include "hud/HudServices.h"

class AutoStruct;

class HUDElement_MiniTacho : public HUDElement {
public:
    void Update(float dt) override;
    void Draw2D() override;
};

class HUDElement_MiniSpeedMarker : public HUDElement {
public:
    void OnInsert() override;
    void Update(float dt) override;
    void Draw2D() override;
    float value = 0;  // the target speed in the player's unit; kept when the target goes away
};

class HUDElement_Nitro : public HUDElement {
public:
    void OnInsert() override;
    void Update(float dt) override;
    void Draw2D() override;
    float shown = 0;
    float glow = 0;
    float shake = 0;
    float jitterX = 0, jitterY = 0;
};

// The gear as the panels show it: "R", "N" or the number.
void MiniGearText(int32_t gear, char* out, int size);
// The mini speed marker's target speed (the script marker, the advised track speed or the road's speed
// limit) in the player's unit; false when none applies.
bool MiniSpeedTarget(const AutoStruct& car, float& target);
