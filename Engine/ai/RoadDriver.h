// Cars that drive on the road network instead of the race track line: the module fields a script AI
// module sets on a car, the route of road links kept for it, and the player's path hint, which runs
// the same route upkeep on the player's car and publishes the route for the minimap.
#pragma once

#include <cstdint>

#include "core/MathLib.h"

class AutoStruct;

constexpr int32_t kAiRouteCapacity = 256;

// Module kinds.
constexpr int32_t kAiModuleNone = 0;
constexpr int32_t kAiModuleCruising = 1;
constexpr int32_t kAiModuleHunt = 2;
constexpr int32_t kAiModuleWaypoint = 3;

constexpr int32_t kAiRecentSegments = 8;

// The road-network driving state of one car.
struct AiRoadModule {
    uint8_t ModuleActive = 0;
    int32_t ModuleKind = kAiModuleNone;
    int32_t ModuleTarget = -1;  // Hunt: target car; Waypoint: index into gWaypointRoutes.points
    float HuntDistance = 10.0f;  // m
    int32_t WaypointRouteIndex = -1;
    int32_t WaypointPosition = 0;
    uint8_t LastWaypoint = 0;
    uint8_t WaypointCruise = 0;
    float WaypointStopTime = 0.0f;
    float WaypointWait = 0.0f;
    float ModuleMaxSpeed = 1000.0f;  // m/s, the script's "MaxSpeed"; 1000 none
    uint8_t NoUTurn = 0;
    uint8_t AllowBypass = 1;
    int16_t RouteNodes[kAiRouteCapacity] = {};
    int16_t RouteNodeCount = 0;
    int16_t RouteLinks[kAiRouteCapacity] = {};
    int16_t RouteLinkCount = 0;
    int16_t RecentSegments[kAiRecentSegments] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int32_t RecentIndex = 0;
    // Turning manoeuvre (0 none; 1..7 its states), its steering lock, contact mark and first-step flag.
    int32_t Manoeuvre = 0;
    float ManoeuvreLock = 0.0f;
    float ManoeuvreMark = 0.0f;
    int32_t ManoeuvreFirst = 0;
    uint8_t Reversing = 0;
    // Progress watch.
    Vec3 NoProgressPos{};
    float NoProgressTimer = 0.0f;
    // Being stopped: 0 driving, 1 pushed into a slide by a player's car, 2 spun round.
    int32_t SpinState = 0;
    float SpinHoldTimer = 0.0f;
    float SeenResetTime = -1.0f;  // the car's last reset as this driver saw it
};

// What the route routines pass between them.
struct AiRouteRequest {
    int32_t kind = -1;  // -1 nothing to plan, >= 1 plan a route
    int32_t startNode = -1;
    int32_t targetSegment = -1;
    float targetT = 0.0f;
    int32_t goalNode = -1;
    int32_t carSegment = -1;
    float carT = 0.0f;
    uint8_t extend = 0;
    uint8_t stop = 0;
    float stopSpeed = 0.0f;   // m/s at the stop point
    float stopOffset = 0.0f;  // dm along the line
    uint8_t tangentTest = 0;
};

// The state of a car of gCars (cars outside the table share a scratch record that is never kept).
AiRoadModule& AiRoadModuleOf(const AutoStruct& car);
// Clears every car's module and route (a race is set up or unloaded).
void ResetAiRoadModules();
// At a race set-up: no modules; every computer car whose grid entry names a waypoint route (and the
// player's car on a scenario without a race track, on its start route) takes that route, aiming at
// its second point.
void StartAiRaceRoutes();

// Without a waypoint route returns false and changes nothing; otherwise clamps the position to the
// route's last point, aims the module at that point and says whether the car stops there. Returns
// whether the position lay inside the route.
bool AdvanceWaypointTarget(AutoStruct* car);
// Keeps the car's route to its module's target without driving it.
void PlanAiRoute(AutoStruct* car);
// Keeps the car's road position current; a car not driven by the computer loses its route.
void UpdateRaceLineCursor(AutoStruct* car);

// One simulation step of a car under a script AI module (the race driver hands such cars over).
void DriveScriptAiModule(AutoStruct* car);
// Route upkeep: a route search for request kind >= 1 (the car's route lists; count 0 without a route).
void UpdateAiRoute(AutoStruct* car, AiRouteRequest& request);
// Cruising: drops the links driven, extends the route at random; the request needs no search after it.
void ExtendCruisingRoute(AutoStruct* car, AiRouteRequest& request);
// Appends the link that goes on most nearly straight at the route's end.
void ExtendRouteAtEnd(AutoStruct* car);
// Hunt: the speed to keep the hunting distance behind the target, and the route along the target's.
void UpdateHuntPursuit(AutoStruct* car, AiRouteRequest& request);
// Steers along the car's dynamic racing line (with a turning manoeuvre when it lies behind the car).
void FollowDynRaceLine(AutoStruct* car);
void RunTurnManoeuvre(AutoStruct* car);
// Puts the car back on the road when it makes no progress.
void CheckAiCarStuck(AutoStruct* car);
// A car being stopped by a player: false while it holds the car after a spin.
bool UpdateSpinOutHold(AutoStruct* car);
// The race rules' part for a car on a waypoint route: a passed waypoint advances the target, starts
// the stop time and tells the script; past the last the car finishes or cruises on.
void UpdateScriptWaypoint(AutoStruct* car);
// Selecting a module from the level script: the module, the route and the line start afresh.
void SelectAiModuleCruising(AutoStruct* car);
bool SelectAiModuleWaypoint(AutoStruct* car, bool cruiseAtEnd, float stopTime);
bool SelectAiModuleHunt(AutoStruct* car, int32_t target, float distance);
// A race without a track line runs on its waypoint route: the car (the player's, when the computer
// drives it for the player) follows that route on the roads under the waypoint module. False when
// there is no such route or the car is under a module already.
bool FollowRaceRouteOnRoads(AutoStruct* car);

// Road records as the driver reads them: the lane code of a link (0 ordinary), a segment's speed
// limits (m/s, 0 none), its type (5 bypass road, 6 never driven) and whether a link is shut.
int32_t RoadLinkLaneCode(int32_t link);
float RoadSegmentMinSpeed(int32_t segment);
float RoadSegmentMaxSpeed(int32_t segment);
int32_t RoadSegmentType(int32_t segment);
bool RoadLinkBlocked(int32_t link);
// The link along segment s from its start to its end (forward) or back; -1 when there is none.
int32_t RoadLinkAlongSegment(int32_t segment, bool forward);

// The route from the player's car to where the player has to go next, renewed every simulation step.
constexpr int32_t kPathHintCapacity = kAiRouteCapacity;
extern int16_t gPathHint[kPathHintCapacity];
extern int32_t gPathHintCount;
void ComputePlayerPathHint(AutoStruct* car);
