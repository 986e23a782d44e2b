// Small rules several gadgets share: the slide of a fading gadget away from its view's centre, the dark
// panel alpha and the text of a number in the player's speed unit.
#pragma once

#include <cstdint>

#include "Platform/gfx/Gfx.h"

struct HudLayer;
class HudConfigReader;
class AutoStruct;

// Moves r (left, top, right, bottom) by distance x (1 - a)^2 away from the centre of a W x H view,
// along the line from the view's centre to the rectangle's centre; nothing when the two centres meet.
void HudSlideAway(float r[4], float a, float W, float H, float distance = 50.0f);
// The HUD's dark panel: black with the alpha byte floor(a x 115.2 + 0.5).
uint32_t HudPanelColour(float a);
// "mph" or "km/h" by the speed-unit option.
const char* HudSpeedUnitText();
// The minimap switch of the game options, set with the other options before a race (on until then).
// The mirror's switch is the game options' gControlOptionA, which the mirror key toggles.
extern uint8_t gShowMinimap;
// The rear-view mirror asked for by the race script.
extern uint8_t gMirrorEnabled;
// The rear-view mirror's current height in pixels, for the waypoint arrow and the overlays.
extern float gMirrorHeight;

// The race progress the top info box and the minimap show for a car: mode 1 the lap of laps (a loop of
// more than one lap), 2 the percentage of a one-lap loop, 3 the percentage of a point-to-point race
// between the start and finish gates; 0 without a race track line, and on a loop in a mission whose laps
// finish nothing.
struct HudRaceProgress {
    int32_t lap = 0, laps = 0, percent = 0;
};
int32_t ComputeHudRaceProgress(const AutoStruct& car, HudRaceProgress& out);

// A text's four keys in a configuration file: prefix + "Position" (2 numbers), "Align", "Size" and
// "Color", each kept when missing.
void ReadHudTextKeys(HudConfigReader& r, const char* prefix, float position[2], int32_t& align, float& size,
                     uint32_t& colour);

// Binds a gadget's own render target and depth surface (none when null) for its lifetime, then gives
// the device back the target, depth surface and viewport it had.
class HudTargetScope {
public:
    HudTargetScope(Gfx::Device* device, Gfx::Surface* target, Gfx::Surface* depth);
    ~HudTargetScope();
    HudTargetScope(const HudTargetScope&) = delete;
    HudTargetScope& operator=(const HudTargetScope&) = delete;

private:
    Gfx::Device* device_;
    Gfx::Surface* keptTarget_ = nullptr;
    Gfx::Surface* keptDepth_ = nullptr;
    Gfx::Viewport keptViewport_{};
};
