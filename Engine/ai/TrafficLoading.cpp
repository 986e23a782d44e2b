#include "ai/TrafficLoading.h"

#include "ai/Traffic.h"
#include "core/RaceInfo.h"

// No street-list reader exists yet, so every scenario loads without traffic.
void InitTraffic(RaceInfo& race) {
    gTrafficCapacity = 0;
    gNumTrafficCarsLoaded = 0;
    gNumTrafficCars = 0;
    race.TrafficLevel = 0;
}

void FreeTrafficTables() {
    delete gTrafficMain;
    gTrafficMain = nullptr;
    gNumTrafficCars = gNumTrafficCarsLoaded = 0;
    gTrafficCapacity = 0;
}

// Vehicle types are not loaded yet.
void FreeTrafficTypes() {}

void ReassignTrafficCars() {}
