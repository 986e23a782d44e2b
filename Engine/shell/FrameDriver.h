// The frame driver: once per pass of the main loop it watches the loading thread, turns the end of
// a load into the race start, computes the frame time every subsystem uses, and runs one frame body.
#pragma once

#include <cstdint>

#include "core/GameLoop.h"  // gFrameTime, gPrevFrameTime, gTimeScaleOnce
#include "core/RaceClock.h"

extern uint32_t gLastFrameMs;     // clock of the previous frame
extern uint32_t gPrevIntervalMs;  // the previous frame interval
extern int32_t gFramesSinceLoad;  // counted up to 2
extern int32_t gLastFrameWasReplay;
extern float gPortCheckDelay;     // grace time of the controller-port check
extern uint32_t gFogColourOverride;
extern float gFogDensity[2];
extern uint8_t gModeFlagA;
extern float gRaceSoundTimer;      // race time compared with the time limit

// One game frame; called only by the main loop.
void RunGameFrame();
// The race that ran has gone (or the game ends): its frame rate goes to the log, once.
void EndRaceFrameRate();

// MIRVALO_AUTOPILOT_RACES=n: the AI driver drives the player's car in the first n races of the run
// (unattended demo runs and the end-to-end tests); set for the race that has just started.
extern uint8_t gAutopilotRace;
// Such a race advances at most this much a frame. The physics world steps at most 1/12 s a frame while
// the race clock takes the whole frame time, so on a slow machine the clock would outrun the cars; and
// the driver steers once a frame, which at 12 frames a second already loses time on the town's route.
// Capped, the race runs slower than the wall clock there, but the car reaches its points in the same
// race time on any machine.
constexpr float kAutopilotMaxFrameTime = 0.0625f;

// Computes gFrameTime from the clock reading `now` (step 6 of a frame): the mean of the last two
// intervals, scaled once, capped; capped harder right after a load and in an autopilot race; fixed while
// frames are captured.
void AdvanceFrameTime(uint32_t now);

// What the frame driver calls, in the order it calls them. Tests put recorders and a clock here.
struct FrameDriverCalls {
    uint32_t (*clock)();  // also read once by the loading thread as a load ends (the driver waits then)
    bool (*loadingThreadOpen)();
    void (*closeLoadingThread)();
    void (*waitAndUnloadRace)(bool keepScriptState);
    void (*unloadReplay)();
    void (*postBadDisc)();
    void (*preloadScene)();
    void (*restartSoundOutput)();
    void (*postNotification)(const char* name, int32_t value);
    void (*runMapViewFrame)();
    void (*runRaceFrame)();
    void (*runReplayFrame)();
    void (*emptyObstacleGrid)();
};
FrameDriverCalls DefaultFrameDriverCalls();
extern FrameDriverCalls gFrameDriverCalls;
