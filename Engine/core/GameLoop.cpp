#include "core/GameLoop.h"

#include "Platform/win/Time.h"

float gFrameTime = 0.0f;
float gPrevFrameTime = 0.0f;
uint8_t gQuitRequested = 0;

int32_t GetMsSinceLastCall() {
    static uint32_t previous = 0;
    const uint32_t now = Platform::GetMilliseconds();
    const uint32_t elapsed = now - previous;
    previous = now;
    return static_cast<int32_t>(elapsed);
}

int ReturnZero() { return 0; }
