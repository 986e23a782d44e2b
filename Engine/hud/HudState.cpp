#include "hud/HudState.h"

uint8_t gHudFlags[4] = {};
uint8_t gHudFlags2[4] = {};
int32_t gHudCounterA = 0;
int32_t gHudCounters[4] = {};
int32_t gHudCounterB = 0;
int32_t gHudCounterC = 0;
uint8_t gHudCounterD[128] = {};

// The HUD layout comes with the HUD's own gadgets; until then a race has none.
// STAND-IN: the HUD layout and its gadgets
void BuildHud() {}
