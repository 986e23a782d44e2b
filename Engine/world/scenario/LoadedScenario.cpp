#include "world/scenario/LoadedScenario.h"

char gScenarioName[kScenarioNameSize] = "nix";
int32_t gScenarioVariant = 1;
