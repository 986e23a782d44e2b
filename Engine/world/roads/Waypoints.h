// Named waypoint routes of a scenario variant ("%s.wyp") and the one route expanded for the race
// or mission objective that drives through it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/MathLib.h"

constexpr int32_t kWaypointFileMagic = 0x57415950;  // "PYAW"
constexpr int32_t kWaypointVersionNoRoad = 0x00010000;  // points carry no road place: found at load
constexpr int32_t kWaypointVersionMax = 0x00010001;
constexpr int32_t kWaypointNameSize = 32;
// Slots of the model table that a waypoint's model id may name.
constexpr int32_t kWaypointModelSlots = 4096;

struct WaypointRoute {
    char name[kWaypointNameSize];
    int16_t firstPoint;
    int16_t pointCount;
};

struct WaypointRecord {
    Vec3 pos;
    float orient[9];  // transposed against the file (f0, f3, f6, f1, f4, f7, f2, f5, f8)
    int16_t value1;
    int16_t value2;
    int16_t segment;  // road segment of gRoadNet, -1 none
    float t;
};

struct WaypointRouteTable {
    WaypointRoute* routes = nullptr;
    WaypointRecord* points = nullptr;
    int32_t routeCount = 0;
    int32_t pointCount = 0;
};

struct RouteWaypoint {
    int16_t model;        // model shown at the waypoint, -1 none
    int16_t value2;
    int16_t value3;
    int16_t markerModel;  // -1 until the waypoint objective sets it
    uint8_t marked;
    uint8_t hasNext;
    Vec3 pos;
    Vec3 nextPos;         // not set on the last waypoint
    float orient[9];      // file order
    float display;
    float timer;
    uint32_t colour;      // the race rules' pulse while a car stands at the point, 0 none
};

extern WaypointRouteTable gWaypointRoutes;
extern RouteWaypoint* gWaypoints;
extern int32_t gWaypointCount;
extern int32_t gWaypointRouteIndex;
extern int32_t gWaypointNextIndex;

bool LoadWaypointRoutes(const char* path);
void FreeWaypointArrays();
bool SelectWaypointRoute(int32_t routeIndex, int32_t mode);
// The first point of a route of the loaded table (file units); false when there is no such route.
bool RouteStartPosition(int32_t routeIndex, Vec3& out);
// Frees the expanded route (scenario unload); gWaypointNextIndex returns to 1.
void FreeSelectedWaypoints();

// ---- file records, shared by the loader and the demo writer ----
struct WaypointFileHeader {
    int32_t magic;
    int32_t version;
    int32_t routeCount;
    int32_t pointCount;
    uint8_t unused[16];
};
static_assert(sizeof(WaypointFileHeader) == 32);

struct WaypointFileRoute {
    char name[kWaypointNameSize];
    int16_t pointCount;
    int16_t firstPoint;
    uint8_t unused[32];
};
static_assert(sizeof(WaypointFileRoute) == 68);

struct WaypointFilePoint {
    int16_t value1;
    int16_t value2;
    float pos[3];
    float orient[9];
    int16_t segment;
    uint8_t unused54[2];
    float t;
    uint8_t unused60[24];
};
static_assert(sizeof(WaypointFilePoint) == 84);

void EncodeWaypointFile(int32_t version, const std::vector<WaypointFileRoute>& routes,
                        const std::vector<WaypointFilePoint>& points, std::vector<uint8_t>& out);
