#include "world/scenario/ScenarioLoader.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/FileLayer.h"
#include "core/Log.h"
#include "race/RaceInfo.h"
#include "race/RaceState.h"
#include "script/LevelScript.h"
#include "script/NamedObject.h"
#include "world/RaceTrack.h"
#include "world/WorldSettings.h"
#include "world/roads/Rails.h"
#include "world/roads/RoadNet.h"
#include "world/roads/Waypoints.h"
#include "world/scenario/LoadedScenario.h"

int32_t gGroupVisible[kVisibilityEntries] = {};
int32_t gMarkerVisible[kVisibilityEntries] = {};
int32_t gScenarioTrackNumber = 0;
ObjectType* gObjectTypes = nullptr;
int32_t gNumObjectTypes = 0;
DynamicObject* gDynamicObjects = nullptr;
int32_t gNumDynamicObjects = 0;
NamedObj* gNamedObjects = nullptr;
int32_t gNumNamedObjects = 0;

namespace {

constexpr float kFogDensities[3] = {0.00014f, 0.000175f, 0.00024f};
constexpr float kThickFogDensity = 0.001f;
constexpr uint32_t kThickFogColour = 0x606060;
constexpr uint32_t kDefaultFogColour = 0x5B624B;
constexpr float kGridCell = 1024.0f;

void SetFogColour(uint32_t rgb) {
    gFogParams.red = static_cast<float>((rgb >> 16) & 0xFF) / 255.0f;
    gFogParams.green = static_cast<float>((rgb >> 8) & 0xFF) / 255.0f;
    gFogParams.blue = static_cast<float>(rgb & 0xFF) / 255.0f;
}

// The scenario's size in 1024-unit cells around the origin, from the reach of its road network
// until the quad file with the real size is read.
void SizeGridFromRoads() {
    float reachX = 0.0f, reachZ = 0.0f;
    for (int32_t i = 0; i < gRoadNet.nodeCount; ++i) {
        reachX = std::fmax(reachX, std::fabs(gRoadNet.nodes[i].pos.x));
        reachZ = std::fmax(reachZ, std::fabs(gRoadNet.nodes[i].pos.z));
    }
    gScenarioGridWidth = static_cast<int32_t>(std::ceil(reachX * 2.0f / kGridCell)) + 2;
    gScenarioGridHeight = static_cast<int32_t>(std::ceil(reachZ * 2.0f / kGridCell)) + 2;
}

}  // namespace

void ApplyFogSettings() {
    SetFogColour(kDefaultFogColour);
    const int32_t level = gViewDistance < 0 ? 0 : gViewDistance > 2 ? 2 : gViewDistance;
    gFogParams.density = kFogDensities[level];
    if (gSurfaceKind == 2 || gSurfaceKind == 3) {
        gFogParams.density = kThickFogDensity;
        SetFogColour(kThickFogColour);
    }
}

// STAND-IN: the whole scenario load; so far roads, waypoints and rails, and the grid from the roads.
bool LoadScenario(RaceInfo& race, int32_t trackNumber) {
    race.ScenarioName[sizeof race.ScenarioName - 1] = 0;
    std::snprintf(gScenarioName, sizeof gScenarioName, "%s", race.ScenarioName);
    const int32_t variant = race.ScenarioVariant >= 1 && race.ScenarioVariant <= 3 ? race.ScenarioVariant : 1;
    gScenarioVariant = variant;

    char folder[260];
    std::snprintf(folder, sizeof folder, "Scenarios\\%s\\V%i", gScenarioName, variant);
    if (gScenarioName[0] == 0) {
        LogError("world", "the race names no scenario");
        return false;
    }
    if (!GameFolderExists(folder)) {
        LogError("world", "%s: scenario folder missing (or its name is refused)", folder);
        return false;
    }

    gScenarioFlags[0] = gScenarioFlags[1] = 0;
    gScenarioTrackNumber = trackNumber;

    char path[260];
    std::snprintf(path, sizeof path, "%s\\Tracks\\Roads.net", folder);
    if (!LoadRoadNet(path)) {
        LogError("world", "%s: road network missing or unreadable", path);
        return false;
    }
    SizeGridFromRoads();
    std::snprintf(path, sizeof path, "%s\\%s.wyp", folder, gScenarioName);
    LoadWaypointRoutes(path);
    LoadRailLists(gScenarioName);
    if (!LoadRaceTrack(gScenarioName, trackNumber)) {
        LogError("world", "%s: race track %d could not be loaded", folder, trackNumber);
        return false;
    }
    SetFogColour(kDefaultFogColour);
    gScenarioLoaded[0] = 1;
    return true;
}

void UnloadScenario(bool keepScriptState) {
    gLevelScript.Clear(keepScriptState);
    std::snprintf(gScenarioName, sizeof gScenarioName, "nix");
    gScenarioLoaded[0] = gScenarioLoaded[1] = 0;
    delete[] gObjectTypes;
    gObjectTypes = nullptr;
    gNumObjectTypes = 0;
    delete[] gNamedObjects;
    gNamedObjects = nullptr;
    gNumNamedObjects = 0;
    ClearDynamicObjects();
    FreeTrackObjects();
    FreeRaceTrack();
    FreeRails();
    FreeSelectedWaypoints();
    FreeWaypointArrays();
    gRoadNet.Clear(0);
    gScenarioGridWidth = gScenarioGridHeight = 0;
}

// Without a track line there is no start and finish to mark.
// STAND-IN: the race track line and its start
void SetupTrackStart() {}

void GetPlacedObjectBounds(const ObjectType& type, const Vec3& position, const float q[4], float scale, Vec3& outMin,
                           Vec3& outMax) {
    // The rotated box of the model: |R| applied to the half extents gives the world half extents.
    const Vec3 c = (type.modelMin + type.modelMax) * 0.5f;
    const Vec3 h = (type.modelMax - type.modelMin) * 0.5f;
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float m[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),
                        2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
                        2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y)};
    const float cc[3] = {c.x, c.y, c.z}, hh[3] = {h.x, h.y, h.z};
    float centre[3], half[3];
    for (int r = 0; r < 3; ++r) {
        centre[r] = half[r] = 0.0f;
        for (int k = 0; k < 3; ++k) {
            centre[r] += m[r * 3 + k] * cc[k];
            half[r] += std::fabs(m[r * 3 + k]) * hh[k];
        }
    }
    const Vec3 cw{position.x + centre[0] * scale, position.y + centre[1] * scale, position.z + centre[2] * scale};
    const Vec3 hw{half[0] * scale, half[1] * scale, half[2] * scale};
    outMin = cw - hw;
    outMax = cw + hw;
}

void UpdatePlacedObjectBounds(NamedObj& object) {
    if (object.typeIndex < 0 || object.typeIndex >= gNumObjectTypes) return;
    GetPlacedObjectBounds(gObjectTypes[object.typeIndex], object.position, object.orientation, object.scale,
                          object.boundsMin, object.boundsMax);
}

void ClearDynamicObjects() {
    delete[] gDynamicObjects;
    gDynamicObjects = nullptr;
    gNumDynamicObjects = 0;
}
