// Scripted movers, script timers and the stunt camera are not written yet; the cancel handler only
// forgets itself, and finishing the stunt camera only ends the flight.
#include "script/ScriptStep.h"

#include "script/LevelScript.h"

uint8_t gCameraKeysActive = 0;
int32_t gCameraKeyCount = 0;
float gStuntCameraTimer = -1.0f;

void UpdateScriptedMotion(float) {}
void ApplyScriptedMotion() {}
void UpdateScriptTimers() {}

bool RunCancelHandler() {
    if (!gLevelScript.cancelHandlerPending) return false;
    gLevelScript.cancelHandlerPending = 0;
    gLevelScript.cancelElapsed = 0.0f;
    return true;
}

void FinishStuntCamera() {
    gCameraKeysActive = 0;
    gCameraKeyCount = 0;
    gStuntCameraTimer = -1.0f;
}
