#include "world/scenario/LoadedScenario.h"

char gScenarioName[kScenarioNameSize] = "nix";
int32_t gScenarioVariant = 1;

FogParams gFogParams = {0.0f, 0.0f, 0.0f, 0.0f};
int32_t gSurfaceKind = 0;
int32_t gScenarioGridWidth = 0;
int32_t gScenarioGridHeight = 0;
uint8_t gScenarioLoaded[2] = {};
