// Road traffic, trains and animated rail objects as the race lifecycle and the simulation step see
// them: the traffic manager interface, the fixed pools of trains and rail objects, and the counts
// that the traffic loader sets.
#pragma once

#include <cstdint>

#include "physics/RigidBody.h"
#include "core/MathLib.h"

constexpr int32_t kMaxTrains = 64;
constexpr int32_t kMaxAniXBodies = 64;

// The traffic manager. The order of the operations is the order the loaders and the step rely on:
// the second restarts the traffic, the fourth resets it.
class ITrafficMain {
public:
    virtual ~ITrafficMain() = default;
    virtual void Restart() = 0;
    virtual void DriveCars(float frameTime) = 0;
    virtual void Reset() = 0;
    virtual void UpdateSpawning(float frameTime) = 0;
    // Stores the traffic mode; the density-limited flag becomes (mode == 1), which is also the result.
    virtual bool SetMode(int32_t mode) = 0;
    virtual void SetSubMode(bool on) = 0;
    // Drivers for the loaded cars, all parked; traffic stands still until Enable.
    virtual void RegisterTrafficCars() {}
    virtual void Clear() {}
    virtual void Enable() {}
    // code 0..3: the car exploded or lost a wheel or its trailer; 7: damaged (value = damage).
    virtual void ReportCarEvent(int32_t, int32_t, float, int32_t) {}

    Vec3 playerPosition{};  // x 10
    Vec3 playerVelocity{};
};

// Deletes a previous manager and makes a new one (gTrafficMain).
void CreateTrafficMain();

extern ITrafficMain* gTrafficMain;  // null while no traffic is loaded
extern int32_t gTrafficCapacity;     // largest number of traffic cars of the race
extern int32_t gNumTrafficCarsLoaded;
extern int32_t gNumTrafficCars;

class TrainBody : public RigidBody {
public:
    TrainBody();
    uint8_t active = 0;
    int32_t model = -1;
};

class AniXBody : public RigidBody {
public:
    AniXBody();
    uint8_t active = 0;
    int32_t model = -1;
};

extern TrainBody gTrains[kMaxTrains];
extern AniXBody gAniXBodies[kMaxAniXBodies];

// The per-car dynamic racing line; the car loader creates it, UnloadCar frees and deletes it.
class DynRaceLine {
public:
    virtual ~DynRaceLine() = default;
};
