// The scenario world's per-frame work and drawing as the race frame calls it.
#pragma once

#include <cstdint>

#include "core/MathLib.h"
#include "world/ModelDraw.h"

struct TrackPosition;
struct ModelNode;

extern float gEnvMapPhase;  // radians, 0 .. 2 pi

void UpdatePathScenery();
void UpdateAnimatedMaterials();
// Advances the environment-map phase; runs every race frame, also while frozen.
void UpdateEnvCubeMap();

// Draws the scenario for gCurrentCamera; viewDistance (may be null) can be lowered by the world.
void DrawWorld(bool firstView, float* viewDistance);

// Updates the record with the nearest point of the race track line to (x, y, z).
void FindTrackPosition(TrackPosition& record, float x, float y, float z);

// Marker models are drawn between BeginModelPass and EndModelPass with DrawModelAt; GetModelNode
// reads a loaded model's node (all in ModelDraw.h).
