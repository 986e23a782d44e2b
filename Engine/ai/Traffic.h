// Road traffic, trains and animated rail objects as the race lifecycle and the simulation step see
// them: the traffic manager interface, the fixed pools of trains and rail objects, and the counts
// that the traffic loader sets.
#pragma once

#include <cstdint>

#include "ai/DynRaceLine.h"
#include "physics/Obstacle.h"
#include "physics/RigidBody.h"
#include "core/MathLib.h"

constexpr int32_t kMaxTrains = 64;
// The obstacle registry's ids of trailers: kind 3, pool index.
constexpr int32_t kTrailerIdBase = 3 << 16;
constexpr int32_t kMaxAniXBodies = 64;

// The traffic manager. Its operations in the order of its table: the loaders name them by place
// (a quick reload clears the traffic, then resets it; the synchronous reload registers the cars).
class ITrafficMain : public IObstacleReporter {
public:
    virtual ~ITrafficMain() = default;
    virtual void Reset() = 0;
    // Drivers for the loaded cars, all parked; traffic stands still until Enable.
    virtual void RegisterTrafficCars() {}
    virtual void Clear() {}
    virtual void DriveCars(float frameTime) = 0;
    virtual void UpdateSpawning(float frameTime) = 0;
    // The developer page's labels over the active cars: driver slot and its three debug values, in the
    // driver's debug colour.
    virtual void DrawDebugLabels() {}
    // code 0..3: the car exploded or lost a wheel or its trailer; 7: damaged (value = damage).
    virtual void ReportCarEvent(int32_t, int32_t, float, int32_t) {}
    // Stores the traffic mode; the density-limited flag becomes (mode == 1), which is also the result.
    virtual bool SetMode(int32_t mode) = 0;
    virtual void SetSubMode(bool on) = 0;
    virtual void Enable() {}
    virtual void SetSpawnDistance(float, float) {}
    // The lanes the drivers follow, derived from the scenario's road network (nothing without traffic).
    virtual void BuildLaneGraph() {}
    void RegisterObstacle(IObstacleBase*, int32_t) override {}
    void UnregisterObstacle(IObstacleBase*, int32_t) override {}

    Vec3 playerPosition{};  // x 10
    Vec3 playerVelocity{};
};

// Deletes a previous manager and makes a new one (gTrafficMain).
void CreateTrafficMain();

extern ITrafficMain* gTrafficMain;  // null while no traffic is loaded
extern int32_t gTrafficCapacity;     // largest number of traffic cars of the race
extern int32_t gNumTrafficCarsLoaded;
extern int32_t gNumTrafficCars;

struct Rail;
struct TrainCarType;

// One trigger volume an object is inside of, with its state (enter, hold, leave).
struct RailTriggerState {
    int32_t trigger;
    int32_t state;
};
constexpr int32_t kRailTriggerStates = 4;

// A train car: a kinematic body that follows its rail; the first car of a chain carries the speed,
// the others are placed behind it, couplers touching. Positions on the rail are rail parameters
// (segment index + fraction); speeds in engine units per second, the sign the running direction.
class TrainBody : public RigidBodyObstacle {
public:
    TrainBody();
    int32_t GetKind() override { return kObstacleTrain; }
    ObstacleBox* GetBounds(ObstacleBox* out) override;

    uint8_t active = 0;
    int32_t model = -1;
    TrainCarType* type = nullptr;
    Rail* rail = nullptr;
    TrainBody* previous = nullptr;
    TrainBody* next = nullptr;
    TrainBody* firstCar = nullptr;
    float speed = 0.0f;
    float targetSpeed = 0.0f;
    float acceleration = 9.81f;
    float frontAxle = 0.0f;
    float rearAxle = 0.0f;
    float viewDistance = 8000.0f;
    int32_t shadowTarget = 0;
    float shadowValue = 0.0f;
    int32_t voice = -1;
    float initialTargetSpeed = 0.0f;
    float initialAcceleration = 9.81f;
    float initialRearAxle = 0.0f;
    RailTriggerState triggers[kRailTriggerStates] = {};
    int32_t triggerCount = 0;
    float rewindFrontAxle = 0.0f;
    float rewindRearAxle = 0.0f;
};

// An animated rail object (a helicopter, a boat, ...): flies along its rail with its own speed
// profile, banking into curves and pitching with its acceleration; hidden until a script shows it.
class AniXBody : public RigidBodyObstacle {
public:
    AniXBody();
    int32_t GetKind() override { return kObstacleRailObject; }
    ObstacleBox* GetBounds(ObstacleBox* out) override;

    uint8_t active = 0;
    int32_t model = -1;
    char modelName[64] = {};
    float lowestY = 0.0f;
    Vec3 boxMin{};
    Vec3 boxMax{};
    class Convex* hull = nullptr;
    Rail* rail = nullptr;
    float speed = 0.0f;
    float targetSpeed = 0.0f;
    float acceleration = 5.0f;
    float smoothedAcceleration = 0.0f;
    float smoothedBank = 0.0f;
    float railPosition = 0.0f;
    float viewDistance = 8000.0f;
    int32_t shadowTarget = 0;
    float shadowValue = 0.0f;
    int32_t visibilityRequest = -1;
    int32_t sample = -1;
    int32_t voice = -1;
    uint8_t braking = 0;
    float initialTargetSpeed = 0.0f;
    float initialAcceleration = 5.0f;
    float initialRailPosition = 0.0f;
    RailTriggerState triggers[kRailTriggerStates] = {};
    int32_t triggerCount = 0;
    float rewindRailPosition = 0.0f;
    float rewindSmoothedAcceleration = 0.0f;
    float rewindSmoothedBank = 0.0f;
    float rewindSpeed = 0.0f;
};

extern TrainBody gTrains[kMaxTrains];
extern AniXBody gAniXBodies[kMaxAniXBodies];

// The per-car dynamic racing line (ai/DynRaceLine.h); the car loader creates it, UnloadCar frees
// and deletes it.
