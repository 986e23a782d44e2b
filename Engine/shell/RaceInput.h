// The controllers as the race reads them once per frame: the live race, the race held by an in-race
// dialog, and the full-screen map.
#pragma once

#include <cstdint>

extern uint8_t gIdleCameraCycling;  // the camera moves from car to car while a dialog stays open
extern float gIdleCameraTimer;      // seconds until the next car
extern int32_t gIdleCameraCar;      // the car the idle camera circles, -1 before the first switch
extern float gIdleDialogTime;       // how long the dialog has been open

extern float gMapGlideTimer;  // the map camera glides to gMapGlideCar while above 0
extern int32_t gMapGlideCar;

void HandleRaceInput();
// F5 cycles the active controller (not in split screen), F11 takes a screenshot. Always true.
bool HandleDebugKeys();
// Restarts the loaded race in place on the main thread (the pause menu's restart).
void ReloadScenarioSync();
void ResumeAfterDialog();
// Ends the camera's car-to-car cycling of an idle dialog: a race left from a dialog must not hand the
// next race's car to the computer.
void EndIdleCameraCycling();
void HandleMapViewInput();
