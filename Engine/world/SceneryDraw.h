// The scenario's own geometry as the world drawing draws it: the terrain chunks of the visible cells
// by material class, the cells' placed, track and dynamic objects with their sway, turning and fades,
// the lamps' glows, and the .trx objects collected for instancing.
#pragma once

#include <cstdint>

#include "core/MathLib.h"
#include "world/DrawList.h"
#include "world/ModelDraw.h"

struct CameraRecord;
namespace Gfx {
class Device;
}

// What one DrawWorld pass knows about itself.
struct WorldPass {
    bool withLights;
    bool shadowPass, reflectionPass, mirrorPass, mapView;
    bool stadt;
    Vec3 drawEye;
};

// The bounding sphere of a scenario cell (file units); false outside the grid.
bool ScenarioCellSphere(int32_t cell, Vec3& centre, float& radius);

// Sorts the terrain chunks of the visible cells by chunk on every renderer, the blended classes last (the shadow pass leaves out what casts no shadow).
void BuildTerrainList(const WorldPass& pass);
// Draws the terrain chunks of one pass: 0 every class but water, 1 water only.
void DrawTerrain(const WorldPass& pass, int32_t passNumber);
// The seven layer samplers of the terrain: linear with mip maps, anisotropic by the player's setting.
constexpr uint32_t kTerrainLayerSamplers = 7;
void SetTerrainLayerFiltering(Gfx::Device& device);
// The shadow pass: the cells of the scenario's shadow mesh whose extent overlaps the grid bounds of the
// pass's cascade, with the plain shadow shader. It stands in for the ground that the terrain list leaves
// out of the shadow pass while a mesh is loaded.
void DrawShadowMesh(const WorldPass& pass);
// Number of entries the terrain list holds (tests and the bench).
int32_t TerrainListCount();

// The lamp glows of the visible cells (with lights, outside the shadow pass and the map view).
void QueueLampGlows(const WorldPass& pass, float clock);
// Adds the visible cells' objects until the list holds `cap` entries; collects the .trx objects.
void AddCellObjects(const WorldPass& pass, DrawList& list, int32_t cap);
// Draws one listed scenery object (placed, track or dynamic) in the current model pass.
void DrawSceneryEntry(const WorldPass& pass, int32_t kind, int32_t index, int32_t passNumber);
// Offers the listed trees to the tree batch; true marks a culled tree done.
bool OfferTree(const WorldPass& pass, int32_t kind, int32_t index);
// A tree's trunk at its detail level: 0 when culled (outside the view or beyond the far plane), else 1.
int32_t DrawTree(const Mat3& rotation, const Vec3& position, float scale, int32_t tree, int32_t shadow);
// A tree's leaf cards (alpha-tested, both faces, swaying with the race clock).
void DrawTreeLeaves(int32_t tree, const Mat3& rotation, const Vec3& position, float scale, int32_t shadow);
// The detail level a .trx object is drawn with, or -1 when it is outside the view or too far.
int32_t TestTrxVisibility(const Mat3& rotation, const Vec3& position, float scale, int32_t index);
// One .trx object at one detail level for a run of the instance stream: count instances from
// firstInstance past the stream's base (each three rows of its world matrix).
void DrawTrx(int32_t index, int32_t level, int32_t firstInstance, int32_t count);
// Draws the collected .trx instances, grouped by level and type.
void DrawTrxInstances();
// Forgets the merged-object drawing state (any other draw in between sets it again).
void ResetMergedObjectState();

// The scenario has the object type "Startz" (its gates are drawn).
bool StartZoneTypePresent();
// The fog settings keep the view within 5 cells.
bool FogShortRange();
// The colour a view is cleared to: the sky's fog colour or the fog override.
uint32_t ClearColour();

// What the scenery drawing asks of the race's cars; the cars set these at program start
// (cars/SceneryProbes.cpp). Unset, no car touches the merged small objects and no track window follows.
struct SceneryCarHooks {
    // Whether the index names a car record.
    bool (*isCar)(int32_t car) = nullptr;
    // Whether a car in play touches the point (file units): its box grown by 3 across and along it and
    // by 10 up and down.
    bool (*carTouches)(const Vec3& point) = nullptr;
    // The track point index of a car's track position.
    int32_t (*trackPoint)(int32_t car) = nullptr;
};
extern SceneryCarHooks gSceneryCarHooks;

// The node poses of a two-node turning object (type kind 7) at a place and a clock: node 0 rocks about
// its vertical axis, node 1 spins about its forward axis.
void TurningObjectPoses(const Vec3& pos, float clock, NodePose poses[2]);
