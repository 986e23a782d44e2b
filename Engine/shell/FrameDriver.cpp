#include "shell/FrameDriver.h"

float gFrameTime = 0.0f;
float gPrevFrameTime = 0.0f;
float gTimeScaleOnce = 1.0f;
uint32_t gLastFrameMs = 0;
uint32_t gPrevIntervalMs = 20;
int32_t gFramesSinceLoad = 0;
int32_t gLastFrameWasReplay = 0;
float gPortCheckDelay = 0.0f;
uint32_t gFogColourOverride = 0;
float gFogDensity[2] = {};
uint8_t gModeFlagA = 0;
float gRaceClockUnscaled = 0.0f;
float gRaceSoundTimer = 0.0f;

void RunGameFrame() {}
