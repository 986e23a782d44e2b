// What the race rules show a player through the HUD: the message ticker of a car, the event banner
// of its view, the score total with its counting message, and the HUD values a race set-up clears.
// The banners and the ticker keep their texts here; the HUD's gadgets draw them.
#pragma once

#include <cstdint>

constexpr int kTickerTextSize = 256;
constexpr int kHudMessageCars = 16;

struct CarHudMessages {
    char ticker[kTickerTextSize];      // "+ text +" entries appended, oldest dropped when full
    char eventBanner[kTickerTextSize]; // the latest event message of the car's view
    int32_t eventCount;                // event messages shown since the set-up
    int32_t scoreTotal;                // points posted for the car
};

extern CarHudMessages gCarHudMessages[kHudMessageCars];

// Appends "+ text +" to the car's message ticker.
void AppendTickerText(int32_t car, const char* text);
// Shows an event message banner in the view of the car.
void CreateObjectiveEventMessage(int32_t car, const char* text);
// Adds points to the car's score total and shows a counting message.
void PostScorePoints(int32_t car, int32_t points);
// Clears the car's HUD values and flags at the race set-up.
void ResetPlayerHudState(int32_t car);
