/*
 * Holds the storage of the shared race state with its values at program start; nothing here resets
 * it between races, so old values last until other code writes them.
 */
#include "core/RaceState.h"

uint8_t gRaceFinished = 0;
float gRaceTime = 0.0f;
float gReplayTime = 0.0f;
int32_t gRaceEventFlags = 0;
uint8_t gRaceDebugFlags[4] = {};
uint8_t gRaceModeFlag453[4] = {};
uint8_t gScenarioFlags[4] = {};
float gRaceTimerC = -1.0f;
uint8_t gStartCameraSkippable = 0;
int32_t gRaceStateExtra = 0;
int32_t gRaceStateExtraB = 0;
uint8_t gCaptureMode = 0;
int32_t gCaptureFrameNumber = 1;
int32_t gCaptureCutNumber = 0;

int32_t gGameType = 0;
uint8_t gRaceOptionFlag = 0;
int32_t gStartGatePoint = 0;
int32_t gFinishGatePoint = -1;

int32_t gRaceState = kRaceStartPhase;
float gCountdownStartTime = 0.0f;
float gRaceStartTime = 0.0f;
uint8_t gRaceStartFlag = 0;
uint8_t gLapFinishActive = 0;
uint8_t gCountdownAligned = 0;
int32_t gRacePhase = 0;
uint8_t gCarSwitched = 0;
// A second name for gRaceTimerC, not a copy: a write through either shows in both, so this too
// starts at -1.
float& gSwitchCountdown = gRaceTimerC;
float gSwitchedDamage = 0.0f;
float gEngineExitTime = -1.0f;
float gTrafficStartTime = 2.0f;
uint8_t gLeaderFinished = 0;
uint8_t gPlayerWon = 0;
uint8_t gPlayerOut = 0;
uint8_t gMode8Decided = 0;
int32_t gMode8Position = 0;
float gMode8Timer = 0.0f;
uint8_t gTargetHit = 0;
float gRewindOfferTime = 0.0f;
