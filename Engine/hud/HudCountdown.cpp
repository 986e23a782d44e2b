/*
 * Follows a car's StartCountdown along two separate paths. The HUD element keeps its layer
 * suppressed until the start is near, copies the time left into remaining, draws it as a pulsing
 * digit and deletes itself one second after zero. UpdateStartCountdownBeeps works without the
 * element: it steps the viewed car's startLightState, which holds the last digit sounded and, once
 * negative, the lamp pattern after the start. Lamps are parts of a shared model that are hidden or
 * shown.
 */
#include "hud/HudCountdown.h"

#include <cmath>
#include <cstdio>

#include "cars/AutoStruct.h"
#include "hud/HudConfig.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "render/Overlay2D.h"
#include "render/OverlayFonts.h"
#include "core/ViewState.h"
#include "sound/RaceSoundBank.h"
#include "world/ModelStore.h"
#include "world/StdModels.h"
#include "world/RaceTrack.h"

uint8_t gStartLightLampOn[kStartLightLamps] = {};

namespace {

constexpr int32_t kAmpelModelSlot = 3;  // "Ampel.mox" among the start-light models

// The car whose start time is shown: a car that has sent out its drone shows the drone's.
const AutoStruct* ShownCar(const AutoStruct* car) {
    if (!car) return nullptr;
    if (!car->Drone && car->launchedMarker && car->droneCar >= 0 && car->droneCar < kMaxCars) return &gCars[car->droneCar];
    return car;
}

// Zero without a staggered start, so the limit Interval() + 3 is then plain three seconds.
float Interval() { return gRaceInfo.StaggeredStart ? gRaceInfo.StaggerInterval : 0.0f; }

bool LampsUsable() {
    const int32_t m = gStartLightModels[kAmpelModelSlot];
    return m >= 0 && m < kMaxModels && gModels[m] && gModels[m]->partCount >= kStartLightLamps;
}

// A lamp is a part of the model: switched off it is hidden, so the gate shows exactly the lit lamps.
void SetLamp(int32_t lamp, bool on) {
    // Dereferences the model without a test, so callers check LampsUsable and the lamp index
    // first.
    gStartLightLampOn[lamp] = on ? 1 : 0;
    ModelPart& part = gModels[gStartLightModels[kAmpelModelSlot]]->parts[lamp];
    part.flags = on ? part.flags & ~kPartHidden : part.flags | kPartHidden;
}

void SetLamps(bool on) {
    if (!LampsUsable()) return;
    for (int32_t lamp = 0; lamp < kStartLightLamps; ++lamp) SetLamp(lamp, on);
}

// Pairs 0, 1 and 2 are lamps 0-1, 2-3 and 4-5.
void SetLampPair(int32_t pair, bool on) {
    if (!LampsUsable() || pair < 0 || pair > 2) return;
    SetLamp(2 * pair, on);
    SetLamp(2 * pair + 1, on);
}

}  // namespace

void HUDElement_Countdown::OnInsert() {
    holding = 1;
    if (layer) layer->suppressed = 1;
    remaining = 0.0f;
}

void HUDElement_Countdown::Update(float dt) {
    // Tests the element's own car, not the shown one. With a stagger interval of 5 the layer
    // reappears at 8 seconds.
    if (holding && car && Interval() + 3.0f >= car->StartCountdown) {
        holding = 0;
        if (layer) layer->suppressed = 0;
    }
    const AutoStruct* shown = ShownCar(car);
    // Once the countdown is no longer positive, remaining runs on below zero by itself, which
    // gives "GO!" its second on screen.
    if (shown && shown->StartCountdown > 0.0f) remaining = shown->StartCountdown;
    else remaining -= dt;
    // Must stay the last statement, as the members are gone after it.
    if (remaining <= -1.0f) delete this;
}

void DrawShadowedText(const VecFont& font, uint32_t colour, const char* text, float x, float y, float size, bool keep) {
    const uint32_t flags = kTextCentre | kTextMiddle;
    // The shadow goes first so the text covers it, and it keeps the text's alpha so both fade
    // together.
    Overlay2D::DrawText(font, text, x + 0.02f * size, y + 0.02f * size, size, colour & 0xFF000000u, 0.04f * size, flags,
                        true);
    Overlay2D::DrawText(font, text, x, y, size, colour, 0.0f, flags, keep);
}

void HUDElement_Countdown::Draw2D() {
    const AutoStruct* shown = ShownCar(car);
    if (!shown || shown->StartCountdown > Interval() + 3.0f || !layer || layer->alpha == 0.0f) return;
    const float n = std::ceil(remaining);
    // Seconds since the current digit appeared: remaining 2.3 gives n = 3 and f = 0.7. The digit
    // fades in over 0.1 seconds, fades out over the next 0.7 (1.4285715 is 1 / 0.7) and is absent
    // for the last 0.2. At f = 0.45, q is 0.5, alpha 0.75 and the size 0.9 of the rectangle's
    // height.
    const float f = n - remaining;
    float a;
    if (f <= 0.1f) a = 10.0f * f;
    else if (f < 0.8f) {
        const float q = (f - 0.1f) * 1.4285715f;
        a = 1.0f - q * q;
    } else a = 0.0f;
    const uint32_t alphaByte = static_cast<uint32_t>(std::floor(a * 255.0f + 0.5f));
    if (alphaByte == 0) return;
    const float s = f <= 0.1f ? 1.0f : a;
    const float size = (rect[3] - rect[1]) * (0.4f * s + 0.6f);
    char text[16];
    if (n > 0.0f) std::snprintf(text, sizeof text, "%i", static_cast<int>(n));
    else std::snprintf(text, sizeof text, "GO!");
    DrawShadowedText(gVecFontBoldItalic, alphaByte << 24 | 0x00FFFFFFu, text, (rect[0] + rect[2]) * 0.5f,
                     (rect[1] + rect[3]) * 0.5f, size, false);
}

void SwitchStartLightsOff() { SetLamps(false); }

void UpdateStartCountdownBeeps() {
    if (gViewCar < 0 || gViewCar >= kMaxCars) return;
    AutoStruct& car = gCars[gViewCar];
    const float c = car.StartCountdown;
    const float interval = Interval();
    // A staggered start opens the window at 9 seconds instead of 3, but digits from 4 up are only
    // remembered below, without sound or lamps.
    const bool window = c > 0.0f && (c < 3.0f || (interval > 0.0f && c < 9.0f)) && !gFlyoverActive;
    int32_t& state = car.startLightState;
    if (window) {
        const int32_t n = static_cast<int32_t>(std::ceil(c));
        if (n == state) return;
        state = n;
        if (n >= 4) return;
        PlayCountdownSound(n, &car);
        // Digits 3, 2 and 1 light pairs 0, 1 and 2, and earlier pairs stay lit.
        if (n > 0) SetLampPair(3 - n, true);
        return;
    }
    // Runs once when the window closes, because state drops to -1 here.
    if (state > -1) {
        PlayCountdownSound(0, &car);
        state = -1;
        SetLamps(false);
        return;
    }
    // From here state only steps down: -1 dark, -2 running light, -3 blinking on the final half
    // lap, -4 switching off, -5 at rest. Game type 2 stays at -2.
    if (state == -1 && (gGameType == 2 || gGameType == 10 || car.RaceTime >= 5.0f)) state = -2;
    if (gGameType != 2) {
        if (state == -2 && car.Lap == gRaceInfo.TotalLaps && gRaceTrack.count > 0 &&
            2 * car.trackPosition.pointIndex >= gRaceTrack.count)  // half the track's points
            state = -3;
        else if (state == -3 && (car.body.carFlags & kCarFlagFinished)) state = -4;
    }
    if (state == -2) {
        SetLamps(true);
        // One pair is dark at a time and moves three times a second: race time 1.4 gives
        // floor(4.2) % 3 = 1, lamps 2 and 3. A negative time gives a negative remainder, corrected
        // by adding 3.
        const int32_t k = static_cast<int32_t>(std::floor(3.0f * gRaceTime)) % 3;
        SetLampPair(k < 0 ? k + 3 : k, false);
    } else if (state == -3) {
        SetLamps(static_cast<int64_t>(std::floor(2.0f * gRaceTime)) % 2 == 0);
    } else if (state == -4) {
        SetLamps(false);
        state = -5;
    }
}
