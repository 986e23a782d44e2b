// The controllers as the race reads them once per frame: the live race, the race held by an in-race
// dialog, and the full-screen map.
#pragma once

#include <cstdint>

extern uint8_t gIdleCameraCycling;  // the camera moves from car to car while a dialog stays open
extern float gIdleCameraTimer;      // seconds until the next car
extern float gIdleDialogTime;       // how long the dialog has been open

void HandleRaceInput();
void ResumeAfterDialog();
void HandleMapViewInput();
