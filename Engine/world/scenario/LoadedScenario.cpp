#include "world/scenario/LoadedScenario.h"

char gScenarioName[kScenarioNameSize] = "nix";
int32_t gScenarioVariant = 1;

FogParams gFogParams = {0.0f, 0.0f, 0.0f, 0.0f};
int32_t gSurfaceKind = 0;
uint8_t gScenarioLoaded[2] = {};
// Until the level file is read, the current data version: track objects carry quaternions.
int32_t gScenarioDataVersion = 0x10002;
ScenarioStartPose gScenarioStartPose = {{0.0f, 0.0f, 0.0f}, Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
int32_t gDirectionArrowType = -1;
uint8_t gFogNormal = 1;
uint8_t gFogKindFlagA = 0;
uint8_t gFogKindFlagC = 0;
uint8_t gFogShortRange = 0;
uint8_t gFogColourOverrideOn = 0;
