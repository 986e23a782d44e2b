#include "ai/TrafficLoading.h"

#include "ai/Traffic.h"
#include "physics/PhysicsWorld.h"
#include "core/RaceInfo.h"

// No street-list reader exists yet, so every scenario loads without traffic.
void InitTraffic(RaceInfo& race) {
    gTrafficCapacity = 0;
    gNumTrafficCarsLoaded = 0;
    gNumTrafficCars = 0;
    race.TrafficLevel = 0;
}

// The rail lists are read with the scenario; no train or rail-object type is built from them yet.
void LoadTrains(const char*) {}
void LoadAniXObjects(const char*) {}

template <typename Body, int N>
static void FreeRailBodies(Body (&bodies)[N]) {
    for (Body& b : bodies) {
        RemoveFromPhysicsWorld(&b);
        b.active = 0;
        b.model = -1;
    }
}

void FreeTrains() { FreeRailBodies(gTrains); }
void FreeAniXObjects() { FreeRailBodies(gAniXBodies); }

void FreeTrafficTables() {
    delete gTrafficMain;
    gTrafficMain = nullptr;
    gNumTrafficCars = gNumTrafficCarsLoaded = 0;
    gTrafficCapacity = 0;
}

// Vehicle types are not loaded yet.
void FreeTrafficTypes() {}

void ReassignTrafficCars() {}
