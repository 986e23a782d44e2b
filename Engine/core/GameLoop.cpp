/*
 * Holds the loop's shared state, starting unscaled and not quitting.
 */
#include "core/GameLoop.h"

float gFrameTime = 0.0f;
float gPrevFrameTime = 0.0f;
float gTimeScaleOnce = 1.0f;
uint32_t gFrameTimeMs = 0;
uint8_t gQuitRequested = 0;

int ReturnZero() { return 0; }
