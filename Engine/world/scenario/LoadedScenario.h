// Which scenario variant is in memory; the scenario loader sets these, and the loaders of the
// scenario's own files build their paths "Scenarios\%s\V%i\..." from them.
#pragma once

#include <cstdint>

#include "core/MathLib.h"
#include "physics/TerrainMesh.h"

constexpr int32_t kScenarioNameSize = 64;

extern char gScenarioName[kScenarioNameSize];  // "nix" while nothing is loaded
extern int32_t gScenarioVariant;               // 1..3

// Fog of the loaded scenario: linear red, green, blue and the density.
struct FogParams {
    float red, green, blue;
    float density;
};
extern FogParams gFogParams;
// Fog switches of the scenario kind (ApplyFogSettings).
extern uint8_t gFogNormal;
extern uint8_t gFogKindFlagA;
extern uint8_t gFogKindFlagC;
extern uint8_t gFogShortRange;        // the world drawing keeps its view within 5 cells
extern uint8_t gFogColourOverrideOn;  // the world drawing fogs with kFogColourOverride
constexpr uint32_t kFogColourOverride = 0x606060;
extern int32_t gSurfaceKind;            // the race's surface kind; 2 and 3 are fog and snow scenarios
// gScenarioGridWidth, gScenarioGridHeight: the grid size, with the collision table it spans
// (physics/TerrainMesh.h).
extern uint8_t gScenarioLoaded[2];      // [0]: 1 after a complete load, 0 after unload
extern int32_t gScenarioDataVersion;    // the version of the scenario's data files

// Where a race without a track line starts; a loaded track line puts its point 1 here.
struct ScenarioStartPose {
    Vec3 position;
    Mat3 orientation;  // columns side, up, forward
};
extern ScenarioStartPose gScenarioStartPose;
// Model index of the object type "Richtungspf" (the direction arrows), -1 none.
extern int32_t gDirectionArrowType;
