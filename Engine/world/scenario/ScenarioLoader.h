// Loading a scenario variant into the world tables and freeing it again, with the race track line,
// the fog, the object-type and object tables and the visibility of object groups and markers.
#pragma once

#include <cstdint>

#include "core/MathLib.h"
#include "world/RaceTrack.h"

struct RaceInfo;
struct NamedObj;

constexpr int32_t kVisibilityEntries = 256;
extern int32_t gGroupVisible[kVisibilityEntries];
extern int32_t gMarkerVisible[kVisibilityEntries];
extern int32_t gScenarioTrackNumber;  // the race-track number of the load

// A scenery object type: its model and the model's bounds.
struct ObjectType {
    int16_t model;     // -1 none
    int16_t kickMode;  // -1 solid, 0 and more kickable (the group), -2 ignored by collisions
    Vec3 modelMin, modelMax;
};
extern ObjectType* gObjectTypes;
extern int32_t gNumObjectTypes;

// A dynamic object of the scenario, moved by the physics and kicked loose by cars.
struct DynamicObject {
    int32_t typeIndex;  // -1 none
    Vec3 position;
    Vec3 boundsMin, boundsMax;
};
extern DynamicObject* gDynamicObjects;
extern int32_t gNumDynamicObjects;

// Loads "Scenarios\<name>\V<variant>" of the race record (a variant outside 1..3 loads 1) with the
// road network and the race track of trackNumber; false when the folder is missing or refused or a
// required file fails. What loaded so far stays for UnloadScenario.
bool LoadScenario(RaceInfo& race, int32_t trackNumber);
// Frees everything of the scenario; safe on a partly loaded or unloaded scenario.
void UnloadScenario(bool keepScriptState);
void SetupTrackStart();
// Fog density by the view distance and the surface kind; overwrites every fog value.
void ApplyFogSettings();

void UpdatePlacedObjectBounds(NamedObj& object);
// World bounds of an object of the type placed at position with the quaternion and scale.
void GetPlacedObjectBounds(const ObjectType& type, const Vec3& position, const float orientation[4], float scale,
                           Vec3& outMin, Vec3& outMax);
void ClearDynamicObjects();
