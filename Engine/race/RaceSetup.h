// Setting up a loaded race for its start: the race record restored from its saved copy, the
// race-wide parameters, the grid, each car's AI behaviour and its cleared race values; and the
// replay recorder's start with the rewind buffer.
#pragma once

#include <cstdint>

class AutoStruct;

// Restores the race record from its saved copy and puts every car at the start.
void SetupRace();
// The per-car half of SetupRace: damage tuning, grid placement, lap state, AI behaviour.
void ResetCarsForRace();
// Builds the camera's flight along the track to the player's car as the last step of the cars' reset;
// set by the race views.
extern void (*gRaceStartFlightHook)();
// The AI drivers' per-race state starts afresh (set by the AI: the road-network modules and routes).
extern void (*gAiRaceSetupHook)();
// Places a car on its racing line and road for the start (set by the AI: the road-network cursor).
extern void (*gRaceLineCursorHook)(AutoStruct* car);
// Switches race recording on at the race load.
void StartReplayRecording();
// Frees the rewind buffer; its size and availability become 0.
void FreeRewindBuffer();

extern uint8_t* gRewindBuffer;
extern int32_t gRewindBufferSize;

// Copies the race record's enabled goal limits into the derived race parameters.
void ApplyRaceOverrides();

// Race-wide values the set-up derives (reset at every set-up).
constexpr float kAiDefaultMaxSpeed = 27.8f;  // m/s
constexpr float kGridFirstStep = 120.0f;     // track units between the line and the first grid car

extern float gAiDefaultMaxSpeed;      // the opponents' top speed at the start and of held cars, m/s
extern float gAiRunUpDistance;        // run-up of a flying start, track units
extern float gAiPerformance[2];       // default and current opponent strength (1 = 100 %)
extern int32_t gStartLineIndex;       // track point of the start line on an open track, -1 none
extern int32_t gFinishLineIndex;      // track point of the finish line, -1 none (loop)
extern uint8_t gTestCentre;           // the scenario is the test centre (race mode 1 or 17)
extern uint8_t gTestCentreMode17;
extern uint8_t gDriftGoalShown;
// Race mode 3 or 4: the wheels take the surface grips unsquared and only a surface of 80 % or more
// brakes them. The same byte as gRaceDebugFlags[1], which the car state update reads.
extern uint8_t& gCheckpointRace;
extern uint8_t gLapsInHud;
extern uint8_t gTimeFromZero;         // race mode 4 or 5: TimeLeft starts at 0
extern uint8_t gScoringActive;
extern uint8_t gNoWorldContactScore;
extern uint8_t gHeadStartActive;      // the rubber band holds the opponents back until the player reaches the head start

// Grid spacing in track units for the longest car of the automatic grid (its length Lmax).
float GridSpacing(float maxCarLength);
