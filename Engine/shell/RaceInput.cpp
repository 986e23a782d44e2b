// The menu action opens the pause menu, and a closed dialog lets the race go on. Debug keys, the
// mission cancel handler, the restart in place and the map panning are not written yet.
#include "shell/RaceInput.h"

#include "cars/AutoStruct.h"
#include "race/RaceInfo.h"
#include "shell/FrameDriver.h"
#include "shell/FrontEndInterface.h"
#include "input/InputDevices.h"
#include "shell/Notifications.h"
#include "shell/WinMain.h"

uint8_t gIdleCameraCycling = 0;
float gIdleCameraTimer = 0.0f;
float gIdleDialogTime = 0.0f;

namespace {
constexpr float kIdleCyclingAfter = 5.0f;
constexpr int32_t kDialogContinue = 1;
constexpr int32_t kDialogRestart = 2;
constexpr int32_t kDialogMapView = 3;

bool MenuPressed(int32_t slot) {
    const ControllerSlot& s = gControllerSlots[slot];
    return (s.actionBits & s.actionChanges & kActMenu) != 0;
}

// The pause menu for the first car whose controller pressed the menu action; true when opened.
bool OpenMenuOnRequest() {
    const int32_t n = RaceCarCount();
    for (int32_t i = 0; i < n; ++i) {
        const int32_t slot = RaceCarControllerSlot(i);
        if (slot < 0 || !MenuPressed(slot)) continue;
        PostEngineMenu(slot);
        return true;
    }
    return false;
}
}  // namespace

// STAND-IN: the race keys: debug keys, Escape with the cancel handler, the restart in place.
void HandleRaceInput() {
    gIdleDialogTime = 0.0f;
    OpenMenuOnRequest();
}

void ResumeAfterDialog() {
    if (!RaceFrozenByDialog()) return;
    for (InputDevice& d : gInputDevices) {
        d.steerForce = 0.0f;
        d.rumble = 0.0f;
    }
    gCameraFrozen = 0;
    const int32_t result = gFrontEnd->dialogResult;
    if (result == kDialogContinue || result == kDialogRestart) {
        gFrontEnd->frozenByDialog = 0;
    } else if (result == kDialogMapView) {
        gFrontEnd->mapViewMode = 1;
        gMapViewMode = 1;
    }
    if (gFrontEnd->frozenByDialog) {
        if (gFrontEnd->mapViewMode) {
            gIdleCameraCycling = 0;
            gIdleDialogTime = 0.0f;
        } else if (!gIdleCameraCycling) {
            gIdleDialogTime += gFrameTime;
            if (gIdleDialogTime > kIdleCyclingAfter) {
                gIdleCameraCycling = 1;
                gIdleCameraTimer = 0.0f;
            }
        }
        return;
    }
    gIdleCameraCycling = 0;
    gIdleDialogTime = 0.0f;
    // A key still held from the dialog must not count as pressed in the race.
    for (ControllerSlot& s : gControllerSlots) {
        s.actionChanges = 0;
        s.navChanges = 0;
    }
}

// STAND-IN: the map view's panning and zoom; so far only the menu.
void HandleMapViewInput() {
    gIdleDialogTime = 0.0f;
    OpenMenuOnRequest();
}
