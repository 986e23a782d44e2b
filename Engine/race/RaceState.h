// The race rules' running state that the frame, the simulation step and the loaders share.
#pragma once

#include <cstdint>

extern uint8_t gRaceFinished;          // the race has ended; cleared by the race set-up
extern float gRaceTime;                // race clock, seconds
extern float gReplayTime;              // replay playback clock, seconds
extern int32_t gRaceEventFlags;        // race events the mission objectives read
extern uint8_t gRaceDebugFlags[4];
extern uint8_t gScenarioFlags[4];
extern uint8_t gRaceOptionFlag;        // race-track lights blink and the hint icon shows while set
extern int32_t gStartGatePoint;        // track point of the start gate, written by the track loader
extern int32_t gFinishGatePoint;       // -1 on a loop
extern float gRaceTimerC;              // hand-over timer of game type 16, -1 off
extern uint8_t gStartCameraSkippable;
extern int32_t gRaceStateExtra;
extern uint8_t gCaptureMode;           // every race frame is saved as a picture
extern int32_t gCaptureFrameNumber;    // 1 at program start, never reset
extern int32_t gCaptureCutNumber;      // always 0

constexpr int32_t kGameTypeCareer = 2;
extern int32_t gGameType;              // the game type of the race being set up or run

// The start and finish phases as the HUD reads and ends them.
extern int32_t gRaceState;             // 2: the finish phase after the race has ended
extern float gCountdownStartTime;      // clock of the start and finish phases
extern float gEngineExitTime;          // finish-phase time at which the race ends, -1 none
extern uint8_t gRaceFlag227;           // the race is timed by laps
extern uint8_t gRaceWon;               // the first car has finished
