// Path scenery and the world drawing are not written yet: the world draws nothing. The
// environment-map phase works.
#include "world/WorldFrame.h"

#include <cmath>

#include "core/GameLoop.h"

float gEnvMapPhase = 0.0f;

// STAND-IN: path scenery and the world drawing
void UpdatePathScenery() {}

void UpdateEnvCubeMap() {
    constexpr float kTwoPi = 6.2831855f;
    gEnvMapPhase += gFrameTime * 10.0f;
    gEnvMapPhase = std::fmod(gEnvMapPhase, kTwoPi);
    if (gEnvMapPhase < 0.0f) gEnvMapPhase += kTwoPi;
}

// STAND-IN: path scenery and the world drawing
void DrawWorld(bool, float*) {}

