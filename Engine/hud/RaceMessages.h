// The message ticker of each car, to which the race rules append their lines, and the clearing of a
// car's HUD values at the race set-up. Score points and the event banners are in hud/HudMessages.h.
#pragma once

#include <cstdint>

constexpr int kTickerTextSize = 256;
constexpr int kHudMessageCars = 16;

struct CarHudMessages {
    char ticker[kTickerTextSize];  // "+ text +" entries appended; the oldest give way when full
};

extern CarHudMessages gCarHudMessages[kHudMessageCars];

// Appends "+ text +" to the car's message ticker.
void AppendTickerText(int32_t car, const char* text);
// Clears the car's HUD values and flags (score, banners, status message, ticker, centre message,
// start light; the intro fade starts at one second) at the race set-up, and the race's overlay
// switches: the script's mirror and the mirror requests, the hull-contact flag, the flyover guard
// (set) and the HUD switch (on). The race set-up calls it for every car.
void ResetPlayerHudState(int32_t car);
