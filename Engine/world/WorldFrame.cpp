// The world drawing is not written yet: the world draws nothing. The environment-map phase works;
// path scenery moves in world/scenario/PathScenery.cpp.
#include "world/WorldFrame.h"

#include <cmath>

#include "core/GameLoop.h"

float gEnvMapPhase = 0.0f;

void UpdateEnvCubeMap() {
    constexpr float kTwoPi = 6.2831855f;
    gEnvMapPhase += gFrameTime * 10.0f;
    gEnvMapPhase = std::fmod(gEnvMapPhase, kTwoPi);
    if (gEnvMapPhase < 0.0f) gEnvMapPhase += kTwoPi;
}

// STAND-IN: the world drawing
void DrawWorld(bool, float*) {}

