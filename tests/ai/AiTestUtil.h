// The race AI's test bench: cars put on a track line by hand, and a small bicycle-model car that
// turns the AI's pedals and steering into motion on flat ground (no physics world), so that the AI
// can drive laps in a test program without the car code.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ai/AiCarValues.h"
#include "ai/AiStep.h"
#include "ai/Traffic.h"
#include "ai/TrafficFiles.h"
#include "ai/RaceAiDriver.h"
#include "ai/RubberBand.h"
#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "core/Random.h"
#include "physics/PhysicsWorld.h"
#include "race/CarRace.h"
#include "core/RaceInfo.h"
#include "world/RaceTrack.h"
#include "world/TrackPosition.h"
#include "world/scenario/LoadedScenario.h"

namespace aitest {

// True when no other traffic car and no trailer stands within 6 m of the point `along` script units
// ahead of traffic car i along its heading (negative: behind it), where a test puts a car to run into
// it, or where nothing may hold it up when it is pushed.
inline bool NothingNearTrafficCarAt(int32_t i, float along) {
    const TrafficCar& c = gTrafficCars[i];
    const Vec3 spot = c.position + Mat3Row(c.rotation, 2) * along;
    for (int32_t j = 0; j < gNumTrafficCars; ++j)
        if (j != i && gTrafficCars[j].active && Length(gTrafficCars[j].position - spot) < 60.0f) return false;
    for (const Haenger& t : gTrailers)
        if (t.inUse && t.body.enabled && Length(t.body.position * 10.0f - spot) < 60.0f) return false;
    return true;
}

// Traffic cars without models for a test: count cars of as many vehicle types, each a car 18 wide and
// 44 long (script units) with the given top speed (m/s), all initialised and taking part.
inline void MakeTestTraffic(int32_t count, float topSpeed) {
    gTrafficCapacity = count;
    gTrafficVehicleTypes.assign(static_cast<size_t>(count), TrafficVehicleType{});
    for (TrafficVehicleType& t : gTrafficVehicleTypes) {
        t.topSpeed = topSpeed;
        t.speedFactor = 1.0f;
        t.boundsMin = {-9, 0, -22};
        t.boundsMax = {9, 14, 22};
    }
    gNumTrafficTypes = count;
    gTrafficCars = new TrafficCar[count];
    for (int32_t i = 0; i < count; ++i) InitTrafficCar(i, i, true);
    gNumTrafficCars = gNumTrafficCarsLoaded = count;
}

// Frees the traffic a test set up by hand (manager, cars, vehicle types) and zeroes the counts.
inline void FreeTestTraffic() {
    delete gTrafficMain;
    gTrafficMain = nullptr;
    delete[] gTrafficCars;
    gTrafficCars = nullptr;
    gTrafficVehicleTypes.clear();
    gNumTrafficTypes = gNumTrafficCars = gNumTrafficCarsLoaded = gTrafficCapacity = 0;
}

constexpr float kMass = 1200.0f;
constexpr float kWheelbase = 2.6f;       // m
constexpr float kPowerPerMass = 18.0f;   // W/kg
constexpr float kDragPerMass = 0.0005f;  // 1/m
constexpr float kSteerRate = 4.0f;       // per second

inline Vec3 PointSide(const TrackPoint& p) { return Mat3Column(p.orientation, 0); }
inline Vec3 PointForward(const TrackPoint& p) { return Mat3Column(p.orientation, 2); }

// Resets the AI and driving state of every car record and the race globals the AI reads.
inline void ResetCars() {
    for (int32_t i = 0; i < kMaxCars; ++i) {
        AutoStruct& c = gCars[i];
        c.active = 0;
        c.aiMode = 0;
        c.aiTarget = -1;
        c.PerfFactor = c.GripUsage = 1.0f;
        c.SpeedCap = c.PlanTargetSpeed = c.EffTargetSpeed = 1000.0f;
        c.BrakeNeed = c.MinBrake = c.BrakeCmd = c.ThrottleCmd = 0.0f;
        c.LateralTarget = c.FilteredLateral = c.LineBlend = c.LeftRamp = c.RightRamp = 0.0f;
        c.LateralRate = c.FilteredRate = 4.0f;
        c.ObstacleCar = -1;
        c.ObstacleSide = c.ObstacleDistance = 0.0f;
        c.ParkDistance = -1.0f;
        c.LiftTimer = c.CounterSteerLimit = c.YawRateTarget = 0.0f;
        c.BoostTime = c.BoostExtra = c.BoostCooldown = c.BoostDelay = 0.0f;
        c.StuckTimer = c.ProgressMark = c.RecoveryRequest = 0.0f;
        gCarRace[i] = CarRaceProgress{};
        gCarRace[i].WreckTimer = -1.0f;
        gCarRace[i].BoostCounterB = 15;
        gCarRace[i].Position = i + 1;
        c.body.drive = CarDriving{};
        c.body.steeringTarget = c.body.steeringAngle = c.body.handbrake = c.body.clutch = 0.0f;
        c.speedLimit = 0.0f;
        c.droneCar = c.carrierCar = -1;
        c.thirdAxle = 0;
        c.carData.brakeFactor = 1.0f;
        for (float& b : c.obstacleBounds) b = 0.0f;
        c.PreviousVelocity = Vec3{};
        c.trackPosition = TrackPosition{};
        c.controls = CarControls{};
        c.body.carFlags = 0;
        c.body.throttle = c.body.brake = 0.0f;
        c.body.gear = 1;
        c.body.grip = 1.0f;
        c.body.mass = kMass;
        c.body.airDrag = 0.0f;
        c.body.angularVelocity = Vec3{};
        for (int32_t w = 0; w < kCarWheels; ++w) {
            c.body.wheels[w].groundContact = w < 4;
            c.body.wheels[w].load = w < 4 ? kMass * gPhysicsGravity * 0.25f : 0.0f;
            c.body.wheels[w].mount = Vec3{};
        }
    }
    gNumCars = gNumCarsAtStart = 0;
    gPlayerCar = 0;
    std::memset(&gRaceInfo, 0, sizeof gRaceInfo);
    gAiPerformance[0] = gAiPerformance[1] = 0.8f;
    gHeadStartActive = 0;
    gMode8Decided = 0;
    gGameType = 1;
    gFrameTime = 0.02f;
}

// Sets the car's pose: its body at the track position, heading along the track, rolling at speed.
inline void SetPose(AutoStruct& c, Vec3 where, Vec3 forward, float speed) {
    forward.y = 0.0f;
    forward = forward * (1.0f / Length(forward));
    const Vec3 up{0.0f, 1.0f, 0.0f};
    const Vec3 side = Cross(up, forward);
    for (int k = 0; k < 3; ++k) {
        const float s[3] = {side.x, side.y, side.z};
        const float u[3] = {up.x, up.y, up.z};
        const float f[3] = {forward.x, forward.y, forward.z};
        c.body.rotation(0, k) = s[k];
        c.body.rotation(1, k) = u[k];
        c.body.rotation(2, k) = f[k];
    }
    c.body.position = where * kAiTrackToEngine;
    c.body.linearVelocity = forward * speed;
    FindTrackPosition(c.trackPosition, where.x, where.y, where.z);
}

// Puts car i at track point `point`, `lateral` track units right of the centre, rolling at speed.
inline void PlaceCar(int32_t i, int32_t point, float lateral, float speed) {
    AutoStruct& c = gCars[i];
    const TrackPoint& p = gRaceTrack.points[point];
    c.active = 1;
    c.trackPosition.pointIndex = point;
    SetPose(c, p.position + PointSide(p) * lateral, PointForward(p), speed);
    AiRaceDistance(c) = c.trackPosition.distance;
    c.PreviousVelocity = c.body.linearVelocity;
    c.RevState = 0;  // a held car's revving starts afresh, whatever a race before left in the record
    gNumCars = std::max(gNumCars, i + 1);
    gNumCarsAtStart = gNumCars;
}

inline void MeasureAll() {
    for (int32_t i = 0; i < gNumCars; ++i)
        if (gCars[i].active) MeasureCarLateralExtent(&gCars[i]);
}

// One step of the bicycle model from the car's pedals and steering target: the steering angle
// follows its target at 4 per second, the engine gives constant power up to the grip, the front
// wheels turn the car no faster than the grip allows.
inline void StepBicycle(AutoStruct& c, float dt, float& steerAngle) {
    const float g = gPhysicsGravity;
    const float mu = c.body.grip;
    const Vec3 up{0.0f, 1.0f, 0.0f};
    Vec3 forward = Mat3Row(c.body.rotation, 2);
    float v = Dot(c.body.linearVelocity, forward);
    const float target = std::clamp(c.body.steeringTarget, -0.6f, 0.6f);
    const float step = kSteerRate * dt;
    steerAngle = steerAngle < target ? std::min(target, steerAngle + step) : std::max(target, steerAngle - step);

    const float handbrake = c.body.handbrake;
    const float drive = std::min(0.8f * mu * g, kPowerPerMass / std::max(v, 1.0f)) * std::clamp(c.body.throttle, 0.0f, 1.0f);
    // The AI divides its brake command by 1.2 (and takes 95 %): full braking uses all the grip.
    const float braking = std::clamp(std::max(c.body.brake * 1.25f, handbrake), 0.0f, 1.0f) * mu * g;
    v += (drive - kDragPerMass * v * v) * dt;
    v = std::max(0.0f, v - braking * dt);

    float yaw = v * std::tan(steerAngle) / kWheelbase;
    const float most = v > 0.5f ? mu * g / v : 1000.0f;
    yaw = std::clamp(yaw, -most, most);
    const float a = yaw * dt;
    const Vec3 side = Cross(up, forward);
    forward = forward * std::cos(a) + side * std::sin(a);
    Vec3 where = c.body.position * kAiEngineToTrack + forward * (v * dt * kAiEngineToTrack);
    SetPose(c, where, forward, v);
    where.y = c.trackPosition.position.y;
    c.body.position = where * kAiTrackToEngine;
    // A right turn (yaw > 0) is a negative turn about the up axis in the body's sense.
    c.body.angularVelocity = Vec3{0.0f, -yaw, 0.0f};
}

// A race of AI cars on the loaded closed track line with bicycle-model cars.
struct BikeRace {
    std::vector<float> steer = std::vector<float>(kMaxCars, 0.0f);
    std::vector<float> finishTime = std::vector<float>(kMaxCars, -1.0f);
    std::vector<int32_t> finishOrder;
    float time = 0.0f;
    float worstLateralExcess = 0.0f;  // track units beyond the drivable limits, at most
    float longestStandstill = 0.0f;   // seconds below 1 m/s after the first 5 s
    std::vector<float> slowSince = std::vector<float>(kMaxCars, 0.0f);
    int32_t laps = 3;
    bool rubberBand = false;
    float lowestFactor = 1.0f, highestFactor = 0.0f;  // of the opponents while the band runs

    void Rank() {
        std::vector<int32_t> order;
        for (int32_t i = 0; i < gNumCars; ++i) order.push_back(i);
        std::stable_sort(order.begin(), order.end(), [](int32_t a, int32_t b) {
            return AiRaceDistance(gCars[a]) > AiRaceDistance(gCars[b]);
        });
        for (size_t k = 0; k < order.size(); ++k) AiRacePosition(gCars[order[k]]) = static_cast<int32_t>(k) + 1;
    }

    void Step(float dt) {
        gFrameTime = dt;
        MeasureAll();
        for (int32_t i = 0; i < gNumCars; ++i)
            if (gCars[i].active) UpdateRaceAiDriver(&gCars[i]);
        for (int32_t i = 0; i < gNumCars; ++i) {
            AutoStruct& c = gCars[i];
            if (!c.active) continue;
            const float before = c.trackPosition.distance;
            StepBicycle(c, dt, steer[i]);
            float moved = c.trackPosition.distance - before;
            if (moved < -0.5f * gRaceTrack.length) moved += gRaceTrack.length;
            if (moved > 0.5f * gRaceTrack.length) moved -= gRaceTrack.length;
            AiRaceDistance(c) += moved;
            const TrackPosition& tp = c.trackPosition;
            worstLateralExcess = std::max({worstLateralExcess, tp.lowerEdge - tp.lateral, tp.lateral - tp.upperEdge});
            const bool finished = (c.body.carFlags & kCarFlagFinished) != 0;
            if (!finished && time > 5.0f && AiCarSpeed(c) < 1.0f) {
                slowSince[i] += dt;
                longestStandstill = std::max(longestStandstill, slowSince[i]);
            } else {
                slowSince[i] = 0.0f;
            }
            if (!finished && AiRaceDistance(c) >= gRaceTrack.length * static_cast<float>(laps)) {
                c.body.carFlags |= kCarFlagFinished;
                finishTime[i] = time + dt;
                finishOrder.push_back(i);
                gRaceInfo.Grid[i].FinishPosition = static_cast<int16_t>(finishOrder.size());
            }
        }
        Rank();
        if (rubberBand) {
            UpdateAiRubberBand();
            for (int32_t i = 0; i < gNumCars; ++i) {
                if (i == gRaceInfo.PlayerIndex) continue;
                lowestFactor = std::min(lowestFactor, gCars[i].PerfFactor);
                highestFactor = std::max(highestFactor, gCars[i].PerfFactor);
            }
        }
        time += dt;
    }

    bool AllFinished() const { return static_cast<int32_t>(finishOrder.size()) == gNumCars; }
};

}  // namespace aitest
