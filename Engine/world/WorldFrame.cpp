// Path scenery, the world drawing and the model table are not written yet: the world draws nothing
// and has no model nodes. The environment-map phase works.
#include "world/WorldFrame.h"

#include <cmath>

#include "shell/FrameDriver.h"

float gEnvMapPhase = 0.0f;

void UpdatePathScenery() {}

void UpdateEnvCubeMap() {
    constexpr float kTwoPi = 6.2831855f;
    gEnvMapPhase += gFrameTime * 10.0f;
    gEnvMapPhase = std::fmod(gEnvMapPhase, kTwoPi);
    if (gEnvMapPhase < 0.0f) gEnvMapPhase += kTwoPi;
}

void DrawWorld(bool, float*) {}

void BeginModelPass() {}
void EndModelPass() {}
void DrawModelAt(int32_t, const Mat3&, const Vec3&, float, float) {}

const ModelNode* GetModelNode(int32_t, int32_t) { return nullptr; }
