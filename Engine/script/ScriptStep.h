// The level script's per-frame work: scripted movers, timers, the pending cancel handler and the
// stunt camera's camera-key flight.
#pragma once

#include <cstdint>

#include "script/ScriptedMotion.h"  // the scripted movers
#include "script/StuntCamera.h"    // the camera-key flights

extern uint8_t gCameraKeysActive;  // a camera-key flight runs
extern int32_t gCameraKeyCount;    // keys of that flight
extern float gStuntCameraTimer;    // seconds until the stunt camera ends its flight, < 0 none

void UpdateScriptTimers();
// Runs the level script's pending cancel handler; false when none was pending.
bool RunCancelHandler();
