// Race-mode markers in each view: a rotating identification marker above the other cars, and the
// coloured arrow that points at the nearest car behind the viewer.
#pragma once

#include <cstdint>

// The car the warning arrow points at, with how it is drawn; car -1 when none.
struct RearArrowPick {
    int32_t car = -1;
    float x = 0, z = 0;  // the car's direction in the camera's right and forward axes, normalised
    float fade = 0, size = 0, alpha = 0;
    float red = 0, green = 0;
};
// Picks the nearest car behind the car gCurrentCamera follows, within 500 units, in that camera's axes.
RearArrowPick PickRearCarArrow();

void DrawCarMarkers();
void DrawRearCarArrow();
