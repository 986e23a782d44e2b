// What the opponent AI, the road traffic, the trigger volumes and the obstacle registry see of every
// object they may meet, without knowing its class.
#pragma once

#include <cstdint>

#include "physics/RigidBody.h"
#include "core/GameLoop.h"
#include "core/MathLib.h"

// Obstacle kinds. These are neither the registry's category numbers nor the body types.
enum ObstacleKind : int32_t {
    kObstacleCarIgnored = 0,  // a car while bit 21 of its state flags is set
    kObstacleTrafficCar = 1,
    kObstacleTrailer = 2,
    kObstacleLooseBody = 3,
    kObstacleTrain = 4,
    kObstacleRailObject = 5,
    kObstacleTrigger = 7,
    kObstacleCar = 8,
};

// An object's box in its own frame: the two corners as the owner stores them.
struct ObstacleBox {
    Vec3 a;
    Vec3 b;
};

class IObstacleBase {
public:
    virtual int32_t GetKind() = 0;
    // Position in script units (engine units x 10) into out; returns out.
    virtual Vec3* GetPosition(Vec3* out) = 0;
    // Linear velocity in engine units per second into out; returns out.
    virtual Vec3* GetVelocity(Vec3* out) = 0;
    // The object's own orientation matrix (row form: rows are the local axes in world space); valid
    // while the object lives.
    virtual Mat3* GetRotation() = 0;
    // 0 for static bodies: callers must not divide by it.
    virtual float GetMass() = 0;
    virtual ObstacleBox* GetBounds(ObstacleBox* out) = 0;
    // Changes when the object should be seen as a new obstacle.
    virtual int32_t GetChangeStamp() { return ReturnZero(); }

protected:
    ~IObstacleBase() = default;
};

// The shared answers of every object that is both a body and an obstacle; kind and bounds stay with
// the object's own class.
class RigidBodyObstacle : public RigidBody, public IObstacleBase {
public:
    Vec3* GetPosition(Vec3* out) override { return PositionOf(*this, out); }
    Vec3* GetVelocity(Vec3* out) override { return VelocityOf(*this, out); }
    Mat3* GetRotation() override { return &rotation; }
    float GetMass() override { return mass; }

    // The same answers for classes whose obstacle part lies elsewhere (the traffic car's driver interface).
    static Vec3* PositionOf(const RigidBody& body, Vec3* out);
    static Vec3* VelocityOf(const RigidBody& body, Vec3* out);
};

// The listener of the obstacle registry (script/ObstacleRegistry.h): it hears of every obstacle that
// appears, with the registry's id (kind x 65536 + index), and of every one that disappears.
class IObstacleReporter {
public:
    virtual void RegisterObstacle(IObstacleBase* object, int32_t id) = 0;
    virtual void UnregisterObstacle(IObstacleBase* object, int32_t id) = 0;

protected:
    ~IObstacleReporter() = default;
};

// Set by the traffic manager while it exists; the registry reports to it.
extern IObstacleReporter* gObstacleReporter;
