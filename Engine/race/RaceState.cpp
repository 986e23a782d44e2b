#include "race/RaceState.h"

uint8_t gRaceFinished = 0;
float gRaceTime = 0.0f;
float gReplayTime = 0.0f;
int32_t gRaceEventFlags = 0;
uint8_t gRaceDebugFlags[4] = {};
uint8_t gScenarioFlags[4] = {};
float gRaceTimerC = -1.0f;
uint8_t gStartCameraSkippable = 0;
int32_t gRaceStateExtra = 0;
uint8_t gCaptureMode = 0;
int32_t gCaptureFrameNumber = 1;
int32_t gCaptureCutNumber = 0;

int32_t gGameType = 0;
uint8_t gRaceOptionFlag = 0;
int32_t gRaceState = 0;
float gCountdownStartTime = 0;
float gEngineExitTime = -1.0f;
uint8_t gRaceFlag227 = 0;
uint8_t gRaceWon = 0;
int32_t gStartGatePoint = 0;
int32_t gFinishGatePoint = -1;
