// The control interface of a road-traffic vehicle: the lane driver steers the car through it (steering,
// pedals, lights and horn, the queries of its motion and size), and the traffic manager spawns, places
// and parks the car through it. The positions it gives are script units (engine units x 10), speeds m/s.
#pragma once

#include <cstdint>

#include "core/MathLib.h"
#include "physics/Obstacle.h"

struct HermiteSegment;

class Ai2CarInterFace {
public:
    virtual ~Ai2CarInterFace() = default;

    // Steering angle (radians), throttle and brake (0..1); each is clamped to its range.
    virtual void SetSteer(float angle) = 0;
    virtual void SetThrottle(float value) = 0;
    virtual void SetBrake(float value) = 0;
    // Control flag index 0..5 takes the low byte of value; another index changes nothing. Returns index.
    virtual int32_t SetControlFlag(int32_t index, int32_t value);
    virtual int32_t ClearControls();

    virtual float GetSpeed() const = 0;
    virtual Vec3* GetLinearVelocity(Vec3* out) const = 0;
    virtual Vec3* GetPosition(Vec3* out) = 0;
    virtual void GetRotation(Mat3* out) const = 0;
    virtual void GetOrientation(Quat* out) const = 0;
    virtual void GetAngularVelocity(Vec3* out) const = 0;
    virtual int32_t GetWheelCount() const = 0;
    virtual int32_t GetWheelsOnGround() const = 0;
    virtual bool HasTrailer() const = 0;
    virtual bool HasSiren() const = 0;
    virtual uint8_t IsSlowVehicle() const = 0;
    virtual uint8_t IsNearPlayer() const = 0;
    virtual float GetCruiseSpeed() const = 0;
    // The vehicle type's collision bounds in the car's own frame.
    virtual void GetTypeBox(ObstacleBox* out) const = 0;
    // Length of the vehicle ahead of and behind its centre (a towed trailer's end behind it).
    virtual void GetLengthExtents(float& front, float& rear) const = 0;
    // The obstacle registry's id of the towed trailer, 0 without one.
    virtual int32_t GetTrailerObstacleId() const = 0;
    virtual bool IsReacting() const = 0;
    virtual void Spawn() = 0;
    // On a lane curve (already in driving direction) at t, moved right by offset, moving at speed.
    virtual void PlaceOnRoad(const HermiteSegment& curve, float t, float offset, float speed) = 0;
    virtual void Despawn(bool keep) = 0;
    virtual uint8_t IsActive() const = 0;

    // 0 left indicator, 1 right indicator, 2 hazard lights, 3 head lights, 4 horn, 5 emergency beacons.
    uint8_t controlFlags[6] = {};
    int32_t driverIndex = -1;  // the car's lane driver
};
