#include "hud/RaceMessages.h"

#include <cstdio>
#include <cstring>

#include "cars/AutoStruct.h"
#include "core/RaceState.h"
#include "hud/HudFrame.h"
#include "hud/HudGadgets.h"
#include "hud/HudState.h"

CarHudMessages gCarHudMessages[kHudMessageCars] = {};

namespace {

bool ValidCar(int32_t car) { return car >= 0 && car < kHudMessageCars && car < kMaxCars; }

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

void ResetPlayerHudState(int32_t car) {
    if (!ValidCar(car)) return;
    gCarHudMessages[car] = CarHudMessages{};
    AutoStruct& c = gCars[car];
    c.score = 0;
    c.scoreBannerFlag = 0;
    c.statusActive = c.statusHandled = 0;
    c.statusIndex = 0;
    c.statusTimer = 0.0f;
    c.centreMessageTimer = 0.0f;
    c.startLightState = -1;
    c.screenFade = 1.0f;  // each race starts with a one-second fade from black
    if (car < 16) gPlayerOverlays[car] = PlayerOverlayState{};
    gMirrorEnabled = 0;
    gHudFlags[0] = gHudFlags2[0] = gHudFlags[1] = 0;  // the mirror requests and the cockpit's own mirror
    gRaceModeFlag453[0] = 0;
    gFlyoverEndGuard = 1;
    gHudVisible = 1;
}
