// HUD state that the race loaders reset and the race frame hands between its passes.
#pragma once

#include <cstdint>

extern uint8_t gHudFlags[4];
extern uint8_t gHudFlags2[4];
extern int32_t gHudCounterA;
extern int32_t gHudCounters[4];
extern int32_t gHudCounterB;  // milliseconds spent on loose bodies
extern int32_t gHudCounterC;
extern uint8_t gHudCounterD[128];  // copy of the followed car's track-position record

// Deletes all HUD elements and builds the layout for single view or split screen.
void BuildHud();
// The mirror's placement: shifted left so that its right edge stays at or left of limit (the minimap's
// column), then right of leftLimit (the top info box's right edge), narrowed when that pushes it past
// limit.
void PlaceMirror(float rect[4], float limit, float leftLimit);
