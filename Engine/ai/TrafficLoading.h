// Loading and freeing the road traffic, the trains and the animated rail objects of a scenario.
#pragma once

#include <cstdint>

struct RaceInfo;

// Reads the scenario's street list and creates the traffic; without a street list there is no
// traffic manager and the race's traffic level becomes 0.
void InitTraffic(RaceInfo& race);
// Vehicle file, models, collision model and trailer of one type into the next free type record
// (gNumTrafficTypes grows by one); false, with nothing kept, when a required part is missing.
bool LoadTrafficType(const char* name);
// scenarioFolder: "Scenarios\<name>\V<variant>".
void LoadTrains(const char* scenarioFolder);
void LoadAniXObjects(const char* scenarioFolder);
void FreeTrains();
void FreeAniXObjects();
void FreeTrafficTables();
void FreeTrafficTypes();
// The vehicle type a street-list entry stands for: its own name, or for the box truck's "lkw_FARBE"
// one of its four colours, drawn from the game's random sequence.
void StreetListTypeName(const char* entryName, char (&name)[16]);
// New random vehicle types for every traffic car, registered with the traffic manager again.
void ReassignTrafficCars();
