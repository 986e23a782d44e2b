#include "hud/RaceMessages.h"

#include <cstdio>
#include <cstring>

#include "race/RaceInfo.h"

CarHudMessages gCarHudMessages[kHudMessageCars] = {};

namespace {

bool ValidCar(int32_t car) { return car >= 0 && car < kHudMessageCars; }

}  // namespace

void AppendTickerText(int32_t car, const char* text) {
    if (!ValidCar(car) || !text) return;
    char entry[kTickerTextSize];
    std::snprintf(entry, sizeof(entry), "+ %s +", text);
    char* ticker = gCarHudMessages[car].ticker;
    size_t used = std::strlen(ticker);
    const size_t add = std::strlen(entry);
    // The ticker scrolls: the oldest text gives way to the newest.
    if (used + add + 1 >= sizeof(gCarHudMessages[car].ticker)) {
        used = 0;
        ticker[0] = '\0';
    }
    std::memcpy(ticker + used, entry, add + 1);
}

void CreateObjectiveEventMessage(int32_t car, const char* text) {
    if (!ValidCar(car) || !text) return;
    std::snprintf(gCarHudMessages[car].eventBanner, sizeof(gCarHudMessages[car].eventBanner), "%s", text);
    ++gCarHudMessages[car].eventCount;
}

void PostScorePoints(int32_t car, int32_t points) {
    if (!ValidCar(car)) return;
    gCarHudMessages[car].scoreTotal += points;
    if (gRaceInfo.GoalEnabled[15]) gRaceInfo.GoalValue[15] += points;
}

void ResetPlayerHudState(int32_t car) {
    if (!ValidCar(car)) return;
    gCarHudMessages[car] = CarHudMessages{};
}
