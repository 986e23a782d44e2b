// What the game loop publishes to every subsystem: the simulation time of the current frame and the
// request to end the main loop. The frame driver and the window procedure write them; everything
// below the loop only reads them (the loading thread polls the quit request while it waits).
#pragma once

#include <cstdint>

extern float gFrameTime;       // seconds of simulation time this frame
extern float gPrevFrameTime;   // the frame time of the previous frame
// A factor for the next frame time only, 1 at rest: the frame driver applies it once and puts it back
// to 1; a camera flight or the replay sets it for each frame it wants slowed or sped.
extern float gTimeScaleOnce;
extern uint8_t gQuitRequested; // end the main loop of the current run
// Milliseconds the race frame spent stepping and preparing its views, for the statistics overlay;
// zeroed every frame. The simulation step and the cockpit view of any floor add to it.
extern uint32_t gFrameTimeMs;

// Handles at most one pending window message; true when one was handled. Code that waits on the main
// thread (a lost device, a loading thread) keeps the window alive through it.
bool PumpOneMessage();

// The front end's holds on the race, read by whatever draws or steps the race.
// An in-race dialog holds the race.
bool RaceFrozenByDialog();
// The full-screen map is shown in place of the race.
bool MapViewShown();

// The shared body of the script functions and obstacle answers that have nothing to report.
int ReturnZero();
