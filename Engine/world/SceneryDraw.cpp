#include "world/SceneryDraw.h"

#include "world/SceneServices.h"

// STAND-IN: the scenario's cells, terrain chunks and objects from the quad file
bool ScenarioCellSphere(int32_t, Vec3&, float&) { return false; }
void BuildTerrainList(const WorldPass&) {}
void DrawTerrain(const WorldPass&, int32_t) {}
int32_t TerrainListCount() { return 0; }
void QueueLampGlows(const WorldPass&, float) {}
void AddCellObjects(const WorldPass&, DrawList&, int32_t) {}
void DrawSceneryEntry(const WorldPass&, int32_t, int32_t, int32_t) {}
bool OfferTree(const WorldPass&, int32_t, int32_t) { return false; }
void DrawTrxInstances(const WorldPass&) {}
void ResetMergedObjectState() {}
bool StartZoneTypePresent() { return false; }
bool FogShortRange() { return false; }
uint32_t ClearColour() { return gSkyColours.fogCol; }
