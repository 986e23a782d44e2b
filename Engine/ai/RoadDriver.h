// Cars that drive on the road network instead of the race track line: the module fields a script AI
// module sets on a car, the route of road links kept for it, and the player's path hint, which runs
// the same route upkeep on the player's car and publishes the route for the minimap.
#pragma once

#include <cstdint>

class AutoStruct;

constexpr int32_t kAiRouteCapacity = 256;

// Module kinds.
constexpr int32_t kAiModuleNone = 0;
constexpr int32_t kAiModuleCruising = 1;
constexpr int32_t kAiModuleHunt = 2;
constexpr int32_t kAiModuleWaypoint = 3;

// The road-network driving state of one car.
struct AiRoadModule {
    uint8_t ModuleActive = 0;
    int32_t ModuleKind = kAiModuleNone;
    int32_t ModuleTarget = -1;  // Hunt: target car; Waypoint: index into gWaypointRoutes.points
    int32_t WaypointRouteIndex = -1;
    int32_t WaypointPosition = 0;
    uint8_t LastWaypoint = 0;
    uint8_t WaypointCruise = 0;
    float WaypointStopTime = 0.0f;
    uint8_t NoUTurn = 0;
    int16_t RouteNodes[kAiRouteCapacity] = {};
    int16_t RouteNodeCount = 0;
    int16_t RouteLinks[kAiRouteCapacity] = {};
    int16_t RouteLinkCount = 0;
};

// The state of a car of gCars (cars outside the table share a scratch record that is never kept).
AiRoadModule& AiRoadModuleOf(const AutoStruct& car);
// Clears every car's module and route (a race is set up or unloaded).
void ResetAiRoadModules();

// Without a waypoint route returns false and changes nothing; otherwise clamps the position to the
// route's last point, aims the module at that point and says whether the car stops there. Returns
// whether the position lay inside the route.
bool AdvanceWaypointTarget(AutoStruct* car);
// Keeps the car's route to its module's target without driving it.
void PlanAiRoute(AutoStruct* car);
// Keeps the car's road position current; a car not driven by the computer loses its route.
void UpdateRaceLineCursor(AutoStruct* car);

// The route from the player's car to where the player has to go next, renewed every simulation step.
constexpr int32_t kPathHintCapacity = kAiRouteCapacity;
extern int16_t gPathHint[kPathHintCapacity];
extern int32_t gPathHintCount;
void ComputePlayerPathHint(AutoStruct* car);
