// The scenario world's per-frame work and drawing as the race frame calls it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/MathLib.h"
#include "world/ModelDraw.h"

struct TrackPosition;
struct ModelNode;

extern float gEnvMapPhase;  // radians, 0 .. 2 pi

void UpdatePathScenery();
void UpdateAnimatedMaterials();
// Advances the environment-map phase; runs every race frame, also while frozen.
void UpdateEnvCubeMap();

// Draws the scenario for gCurrentCamera in the pass its flags name (race view, mirror, reflection,
// map view or shadow cascade). With lights the start gates blink, the lamps queue their glows and
// models pass their glows on. viewDistance (may be null) receives the view radius in units.
void DrawWorld(bool withLights, float* viewDistance);
// The race's passes that DrawWorld runs in its order: the grass after the sky; the debris shards after
// the .trx objects (not in the map view); in the main view after the skid marks the cars' ground
// shadows, the near traffic's, the trailers' and the driving line. The drawing of a race sets them at
// program start (scene/Grass.cpp); unset, the pass is left out.
struct WorldScenePasses {
    void (*grass)() = nullptr;
    void (*debris)() = nullptr;
    void (*carShadows)() = nullptr;
    void (*nearTraffic)() = nullptr;
    void (*trailerShadows)() = nullptr;
    void (*drivingLine)() = nullptr;
    void (*jumpZoneMarker)() = nullptr;  // game type 17: the marker over the jump zone
};
extern WorldScenePasses gWorldScenePasses;
// When set, DrawWorld appends the name of each step it runs (tests compare the pass order).
extern std::vector<const char*>* gWorldDrawTrace;

// Updates the record with the nearest point of the race track line to (x, y, z).
void FindTrackPosition(TrackPosition& record, float x, float y, float z);

// Marker models are drawn between BeginModelPass and EndModelPass with DrawModelAt; GetModelNode
// reads a loaded model's node (all in ModelDraw.h).
