// Loading a scenario variant into the world tables and freeing it again, with the race track line,
// the fog, the object-type and object tables and the visibility of object groups and markers.
#pragma once

#include <cstdint>

#include "core/MathLib.h"
#include "world/RaceTrack.h"
#include "world/scenario/QuadFile.h"
#include "world/scenario/ScenarioObjects.h"

struct RaceInfo;
struct NamedObj;

constexpr int32_t kVisibilityEntries = 256;
extern int32_t gGroupVisible[kVisibilityEntries];
extern int32_t gMarkerVisible[kVisibilityEntries];
extern int32_t gScenarioTrackNumber;  // the race-track number of the load

// Loads "Scenarios\<name>\V<variant>" of the race record (a variant outside 1..3 loads 1) with the
// road network and the race track of trackNumber; false when the folder is missing or refused or a
// required file fails. What loaded so far stays for UnloadScenario.
bool LoadScenario(RaceInfo& race, int32_t trackNumber);
// Frees everything of the scenario; safe on a partly loaded or unloaded scenario. The level script is
// cleared first (through gLevelScriptClearHook), keeping its state when asked.
void UnloadScenario(bool keepScriptState);
// Clears the level script of the scenario; the script layer sets it at program start.
extern void (*gLevelScriptClearHook)(bool keepScriptState);
// Marks the start and finish of the loaded track line for the race's cars (world/RaceTrack.h).
void SetupTrackStart();
// Fog density by the view distance and the surface kind; overwrites every fog value.
void ApplyFogSettings();

// The bounds of a named object from its type, position and orientation.
void UpdatePlacedObjectBounds(NamedObj& object);
