// The road traffic car as a body of the physics world: creation and placement of the body with its
// wheels, the small drivetrain (steering, engine, gears and clutch) that turns the lane driver's
// controls into wheel torques, the pose copied back after the physics step, and the car's side of a
// contact (dents, damage events, the last hitter).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ai/AiStep.h"
#include "ai/RailMovers.h"
#include "ai/Traffic.h"
#include "ai/TrafficFiles.h"
#include "cars/AutoStruct.h"
#include "cars/CarData.h"
#include "cars/damage/PartStates.h"
#include "cars/explosions/Explosions.h"
#include "cars/explosions/ThrownBodies.h"
#include "cars/loosebodies/SinglePylons.h"
#include "cars/trailers/TrailerUpdate.h"
#include "cars/trailers/Trailers.h"
#include "core/GameLoop.h"
#include "core/RaceInfo.h"
#include "core/Random.h"
#include "core/ReplayState.h"
#include "race/DrivingStats.h"
#include "race/ProfileData.h"
#include "race/RaceMessageSink.h"
#include "render/Particles.h"
#include "physics/PhysicsStep.h"
#include "physics/PhysicsWorld.h"
#include "physics/contacts/ContactHandlers.h"
#include "world/ModelStore.h"

namespace {

constexpr float kBodyDensity = 150.0f;
constexpr float kInertiaFactor = 1.4f;
constexpr float kWheelTravel = 0.2f;
constexpr float kMaxCentreHeight = 0.15f;  // engine units above the wheel centres
constexpr float kRpmPerRadPerSec = 9.55f;
constexpr float kRadPerSecPerRpm = 0.10471204f;
constexpr float kWreckEnergy = 1500.0f;
constexpr float kImpactScale = 12.0f;
constexpr int32_t kCollisionSkipBase = 0x20000;  // a traffic car and its trailer do not collide
constexpr float kTrailerBrake = 1.1f;
constexpr float kExplosionImpulse = 105.0f;  // thrown at the model's parts when the car blows up
constexpr float kBlastStrength = 5.0f, kTankerBlastStrength = 8.0f;
// A car without a body: m/s^2 at full throttle and full brake, drag per second, steering rad/s.
constexpr float kNoBodyAcceleration = 3.0f, kNoBodyDeceleration = 8.0f, kNoBodyDrag = 0.02f, kNoBodySteerRate = 2.0f;
// The profile's player statistics that traffic adds to.
constexpr int32_t kStatTrafficDestroyed = 4;
constexpr int32_t kStatTrafficHits = 5;
constexpr float kFastReaction = 75.0f;       // from this closing speed on the car blows up at once
// A damaged wheel's tilt per step: its damage per unit of mass times 100, less 2 degrees, at most 10
// degrees; it comes off once its base orientation has turned so far that w is 0.95 or below.
constexpr float kWobbleDeadAngle = 0.034906585f;
constexpr float kWobbleMaxTilt = 0.17453294f;
constexpr float kWheelOffW = 0.95f;
constexpr float kWheelThrow = 0.2f;
// A towing car's wheels (and its trailer's) work loose only with a trailer of fewer wheels than this.
constexpr int32_t kWobbleTrailerWheels = 3;

const TrafficVehicleType* TypeOf(const TrafficCar& c) {
    if (c.typeIndex < 0 || c.typeIndex >= gNumTrafficTypes ||
        c.typeIndex >= static_cast<int32_t>(gTrafficVehicleTypes.size()))
        return nullptr;
    return &gTrafficVehicleTypes[static_cast<size_t>(c.typeIndex)];
}

int32_t WheelCountOf(const TrafficVehicleType& t) { return std::clamp(t.wheelCount, 0, kTrafficMaxWheels); }

// Ratio of gear g (1 = first); the table holds an unused value and neutral before the gears.
float GearRatio(const TrafficVehicleType& t, int32_t g) {
    if (g < 1 || g > t.gearCount || g + 1 >= kTrafficMaxGears + 2) return 0.0f;
    return t.gearRatios[g + 1];
}

void SetUpWheels(TrafficCar& c, const TrafficVehicleType& t) {
    RigidBody& b = c.body;
    const int32_t n = WheelCountOf(t);
    b.wheelCount = n;
    b.wheels = c.wheels;
    const float load = n > 0 ? gPhysicsGravity * b.mass * 2.0f / static_cast<float>(n) : 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        BodyWheel& w = c.wheels[i];
        w = BodyWheel{};
        w.mount = t.wheelMounts[i];
        w.axle = {1, 0, 0};
        w.suspensionDirection = {0, 1, 0};
        w.baseOrientation = {0, 0, 0, 1};
        w.radius = t.wheelRadius * 0.1f;
        w.minTravel = -kWheelTravel;
        w.maxTravel = kWheelTravel;
        w.springZero = -kWheelTravel;
        w.travel = -kWheelTravel;
        w.wheelInertia = w.radius * 30.0f;
        // The spring carries the wheel's share of the type's mass; the damper takes half of it, as a
        // trailer's wheels do: at the full share a rammed car keeps its wheels and a car creeping past a
        // wreck pushes it along.
        w.spring = load;
        w.damper = load * 0.5f;
        w.antiRoll = 0.5f;
        w.slipStiffness = (i & 2) ? 5.0f : 4.5f;
        w.grip = 1.0f;
        w.contactIndex = -1;
        RigidBody::UpdateWheel(&w, &b, 0.0f);
    }
}

// The body turns about its upright axis with the given inertia; the hull's tensor keeps its proportions.
void SetTurningInertia(RigidBody& b, float inertia) {
    const float yaw = b.localInertia(1, 1);
    if (b.motionType != kMotionDynamic || !(yaw > 0.0f) || !(inertia > 0.0f)) return;
    const float k = inertia / yaw;
    for (float& e : b.localInertia.m) e *= k;
    RigidBody::UpdateMatrices(&b);
}

// A wheel as set up: on the car, upright and undamaged.
void ResetTrafficWheel(BodyWheel& w) {
    w.baseOrientation = {0, 0, 0, 1};
    w.detached = 0;
    w.damage = 0.0f;
}

// The damaged wheels of a body wobble and work loose. Each step a wheel with damage tilts a little
// further about its length axis as the turning wheel sees it (the tilt carried round by the negated
// spin angle about the axle, so that the tilt that has built up wobbles as the wheel turns); once its
// base orientation has turned so far that w is 0.95 or below, the wheel comes off: a loose body with
// the wheel's model where the wheel was, thrown away from the body's centre, and the manager hears of
// it (code 1 for a car, 2 for its trailer, with the wheel index).
void WobbleDamagedWheels(RigidBody& b, BodyWheel* wheels, int32_t count, int32_t frontModel, int32_t rearModel,
                         int32_t car, int32_t code) {
    if (!(b.mass > 0.0f)) return;
    const Vec3 centre = b.position * 10.0f;
    for (int32_t i = 0; i < count; ++i) {
        BodyWheel& w = wheels[i];
        if (w.detached || !(w.damage > 0.0f)) continue;
        // A wheel whose damage stays below the dead angle keeps running true.
        float tilt = std::min(w.damage / b.mass * 100.0f - kWobbleDeadAngle, kWobbleMaxTilt);
        if (!(tilt > 0.0f)) continue;
        if (w.worldMatrix(0, 1) >= 0.0f) tilt = -tilt;
        if (w.baseOrientation.w > kWheelOffW) {
            Quat turn, lean, back;
            QuatFromRotationVector({w.spinAngle, 0.0f, 0.0f}, turn);
            QuatFromRotationVector({0.0f, 0.0f, tilt}, lean);
            QuatFromRotationVector({-w.spinAngle, 0.0f, 0.0f}, back);
            QuatMultiplyNormalized(lean, turn);
            QuatMultiplyNormalized(back, turn);
            QuatMultiplyNormalized(turn, w.baseOrientation);
        }
        if (w.baseOrientation.w > kWheelOffW) continue;
        Mat3 s;
        Mat3Transpose(w.worldMatrix, s);
        if (i & 1)
            for (int r = 0; r < 3; ++r) {
                s(r, 0) = -s(r, 0);
                s(r, 2) = -s(r, 2);
            }
        const Vec3 p = w.worldPosition * 10.0f;
        if (SinglePylon* loose = SpawnSinglePylon(-1, i < 2 ? frontModel : rearModel, -1, p.x, p.y, p.z, s, 1.0f)) {
            Vec3 v = (p - centre) * kWheelThrow;
            v.y = std::max(v.y, 0.0f);
            loose->storedVelocity = v;
            loose->storedAngularVelocity = Vec3{};
            RestoreBodyFromState(*loose);
        }
        w.detached = 1;
        if (gTrafficMain) gTrafficMain->ReportCarEvent(car, code, 0.0f, i);
    }
}

// Steering towards the target: 4 rad/s away from the centre, twice that back towards it; the two
// front wheels turn about one centre (Ackermann).
void StepSteering(TrafficCar& c, const TrafficVehicleType& t, float dt) {
    const float rate = 4.0f * dt;
    float lo = c.steerAngle - rate, hi = c.steerAngle + rate;
    if (c.steerAngle > 0) lo -= rate;
    if (c.steerAngle < 0) hi += rate;
    c.steerAngle = std::clamp(c.steerTarget, lo, hi);
    SetTrafficWheelAngles(c, t);
}

}  // namespace

void SetTrafficWheelAngles(TrafficCar& c, const TrafficVehicleType& t) {
    if (std::fabs(c.steerAngle) > 1e-4f) {
        const float L = (t.frontAxle - t.rearAxle) * 0.1f;
        const float R = L / std::tan(c.steerAngle);
        const float h = t.frontHalfTrack * 0.1f;
        c.wheelAngle[0] = std::atan(L / (R + h));
        c.wheelAngle[1] = std::atan(L / (R - h));
    } else {
        c.wheelAngle[0] = c.wheelAngle[1] = c.steerAngle;
    }
    const int32_t n = std::min(c.body.wheelCount, 2);
    for (int32_t i = 0; i < n; ++i)
        c.wheels[i].axle = {std::cos(-c.wheelAngle[i]), 0.0f, std::sin(-c.wheelAngle[i])};
}

TrafficCar::TrafficCar() {
    RigidBody::Reset(&body);
    body.enabled = 0;
    body.wheelCount = 0;
    body.wheels = wheels;
    for (BodyWheel& w : wheels) w = BodyWheel{};
}

TrafficCar::~TrafficCar() {
    RemoveFromPhysicsWorld(&body);
    RigidBody::FreeShapeCache(&body);
    ClearDeformKeyframes(deform);
}

bool TrafficCar::HasBody() const { return bodyCreated && gPhysicsWorld != nullptr && body.registryIndex >= 0; }

float TrafficEngineTorque(const TrafficVehicleType& t, float rpm, float throttle) {
    if (rpm < 0.0f) return 0.0f;
    const float k = rpm / 1000.0f;
    float curve = 0.0f;
    if (k < 15.0f) {
        const int32_t i = static_cast<int32_t>(k);
        const float f = k - static_cast<float>(i);
        const float a = t.torqueCurve[i];
        const float b = i + 1 < kTrafficTorquePoints ? t.torqueCurve[i + 1] : 0.0f;
        curve = a + (b - a) * f;
    }
    return curve * throttle - rpm * kRadPerSecPerRpm * t.engineBraking;
}

void StepTrafficDrivetrain(TrafficCar& c, float dt) {
    const TrafficVehicleType* type = TypeOf(c);
    if (type == nullptr) return;
    const TrafficVehicleType& t = *type;
    StepSteering(c, t, dt);
    if (!(dt > 0.0f) || !c.HasBody()) return;
    RigidBody& b = c.body;
    const float idle = std::clamp((750.0f - c.engineRpm) * 0.00125f, 0.0f, 1.0f);
    const float throttle = std::max(idle, c.throttle);
    // Gear choice on the wheel torque that the next or previous gear would give.
    if (c.gear >= 1) {
        const float r = GearRatio(t, c.gear);
        const float T = std::max(TrafficEngineTorque(t, c.engineRpm, 1.0f) * r, 0.0f);
        const float next = GearRatio(t, c.gear + 1);
        if (next > 0.0f && r > 0.0f) {
            const float up = c.engineRpm * next / r;
            if (up > 1001.0f && T < 0.98f * std::max(TrafficEngineTorque(t, up, 1.0f) * next, 0.0f)) ++c.gear;
        }
        if (c.gear > 1) {
            const float g = GearRatio(t, c.gear), prev = GearRatio(t, c.gear - 1);
            const float Tg = std::max(TrafficEngineTorque(t, c.engineRpm, 1.0f) * g, 0.0f);
            if (g > 0.0f &&
                (Tg < 0.98f * std::max(TrafficEngineTorque(t, c.engineRpm * prev / g, 1.0f) * prev, 0.0f) ||
                 c.engineRpm < 1000.0f))
                --c.gear;
        }
        if (c.clutch < 1.0f) c.clutch = std::max(c.clutch, std::clamp((c.engineRpm - 1500.0f) / 1500.0f, 0.0f, 1.0f));
    } else {
        c.clutch = 0.0f;
    }
    const float ratio = GearRatio(t, c.gear);
    const float inertia = std::max(t.engineInertia, 1e-3f);
    const float w0 = c.engineRpm * kRadPerSecPerRpm;
    const float w1 = w0 + TrafficEngineTorque(t, c.engineRpm, throttle) / inertia * dt;
    const float wheelSpin = b.wheelCount >= 4 ? (c.wheels[2].spinSpeed + c.wheels[3].spinSpeed) * 0.5f : 0.0f;
    const float limit = t.maxTorque * c.clutch * 2.0f;
    const float clutchTorque = std::clamp((w1 - wheelSpin * ratio) / dt * inertia, -limit, limit);
    const float w2 = w1 - clutchTorque / inertia * dt;
    c.engineRpm = w2 * kRpmPerRadPerSec;
    if (c.engineRpm <= 400.0f) {
        c.engineRpm = 400.0f;
        c.clutch = 0.0f;
    }
    const int32_t n = std::max(b.wheelCount, 1);
    const float brake =
        b.wheelCount > 2 ? c.brake * c.wheels[2].radius * 1.0f * c.mass * gPhysicsGravity * 2.0f / static_cast<float>(n)
                         : 0.0f;
    for (int32_t i = 0; i < b.wheelCount; ++i) {
        c.wheels[i].driveTorque = ratio * clutchTorque / static_cast<float>(n);
        c.wheels[i].brakeTorque = brake;
    }
    // A car that is asked to move again wakes its body.
    if (c.throttle > 0.0f && b.sleepState != kAwake) {
        b.sleepState = kAwake;
        b.restTimer = 0.0f;
    }
}

Vec3 TrafficCentreOfMass(const TrafficVehicleType& t) {
    // Across and up the hull's own centre (kept low enough not to tip the car); along the length the
    // type's share of the load on the front axle.
    Vec3 c = t.collision ? t.collision->chainCentre : Vec3{};
    c.y = std::min(c.y, kMaxCentreHeight);
    c.z = (t.massShare * t.frontAxle + (1.0f - t.massShare) * t.rearAxle) * 0.1f;
    return c;
}

void InitTrafficCar(int32_t typeIndex, int32_t carIndex, bool restoreMesh) {
    if (gTrafficCars == nullptr || carIndex < 0 || carIndex >= gTrafficCapacity) return;
    TrafficCar& c = gTrafficCars[carIndex];
    if (typeIndex < 0 || typeIndex >= gNumTrafficTypes || typeIndex >= static_cast<int32_t>(gTrafficVehicleTypes.size())) {
        c.typeIndex = -1;
        return;
    }
    const TrafficVehicleType& t = gTrafficVehicleTypes[static_cast<size_t>(typeIndex)];
    c.typeIndex = typeIndex;
    c.ownIndex = carIndex;
    RigidBody& b = c.body;
    // The body is made once; a car with a new type (a quick reload) gets the new type's shapes.
    if (!c.bodyCreated || b.shapes != t.collision) {
        if (!c.bodyCreated) c.trailerIndex = -1;
        RemoveFromPhysicsWorld(&b);
        RigidBody::FreeShapeCache(&b);
        RigidBody::Reset(&b);
        b.bodyType = kBodyTrafficCar;
        b.group = kGroupTrafficCar;
        b.mask = kMaskTrafficAtCreation;
        b.shapes = t.collision;
        if (b.shapes) RigidBody::SetMassFromShape(&b, kBodyDensity, kInertiaFactor);
        // The wheels' loads are shares of the type's mass, not of the hull's.
        if (t.mass > 0.0f) RigidBody::SetMass(&b, t.mass);
        b.airDrag = t.frontalArea * 0.3f;
        SetUpWheels(c, t);
        ClearDeformKeyframes(c.deform);
        c.deform = DeformState{};
        c.deform.factor = gDeformTraffic;
        c.deform.impactScale = kImpactScale;
        c.deform.model = t.model;
        c.deform.partStates = &c.partStates;
        c.deform.body = &b;
        c.deform.cabinStartZ = t.rearAxle;
        c.deform.cabinEndZ = t.frontAxle;
        // Without a physics world (tools, the lane tests) the car is placed on its lane by its driver.
        if (gPhysicsWorld && b.shapes) gPhysicsWorld->AddBody(&b);
        c.bodyCreated = 1;
    }
    // The trailer hangs on the body's hitch; a car without a body tows none.
    if (t.trailerType >= 0 && c.trailerIndex < 0 && c.HasBody())
        c.trailerIndex = SpawnTrailer(t.trailerType, &b, t.hitchPoint);
    if (Haenger* trailer = TrafficTrailer(c)) {
        b.collisionSkipId = trailer->body.collisionSkipId = kCollisionSkipBase + carIndex + 1;
        SetTrailerLoaded(*trailer, 0);
        for (int32_t i = 0; i < trailer->body.wheelCount && i < kTrailerWheels; ++i) ResetTrafficWheel(trailer->wheels[i]);
        trailer->waterLevel = -5000.0f;
        trailer->drawDistance = gTrafficViewDistance;
    }
    c.mass = t.mass;
    c.inertia = t.inertia;
    if (c.mass > 0.0f) RigidBody::SetMass(&b, c.mass);
    SetTurningInertia(b, c.inertia);
    b.centreOfMass = TrafficCentreOfMass(t);
    c.active = c.nearPlayer = 0;
    b.mask = kMaskTrafficAtCreation;
    b.noResponse = 0;
    c.engineRpm = 900;
    c.clutch = 0;
    c.damage = 0;
    c.wrecked = c.destroyed = 0;
    c.explosionCountdown = c.fireTime = 0;
    c.smokeTimer = c.flameTimer = c.blackSmokeTimer = 0;
    c.reactionTimer = 0;
    c.hit = TrafficHitRecord{};
    c.hit.trafficIndex = carIndex;
    {
        const ModelRecord* body = GetModel(t.model);
        c.hit.basePoints = c.hit.remainingPoints = body ? body->objectValue : 0;
    }
    c.triggerCount = 0;
    c.waterLevel = -5000.0f;
    c.splashClock = 0.0f;
    c.lightFlags = 0;
    for (int32_t i = 0; i < b.wheelCount; ++i) ResetTrafficWheel(c.wheels[i]);
    c.partStates = PartStateList{};
    c.partStates.model = GetModel(t.model) ? t.model : -1;
    InitPartStateList(&b, c.partStates);
    // A respawn keeps the dents of the car's earlier life as keyframes, so a replay across it shows them.
    RestoreUndeformedMesh(c.deform, restoreMesh);
    c.Despawn(false);
}

void SyncTrafficBody(TrafficCar& c) {
    if (!c.bodyCreated) return;
    RigidBody& body = c.body;
    PlaceRailBody(body, c.position * 0.1f, c.rotation);
    body.linearVelocity = c.velocity;
    body.angularVelocity = Vec3{};
    body.restTimer = 0.0f;
    body.sleepState = kAwake;
    for (int32_t i = 0; i < body.wheelCount; ++i) {
        BodyWheel& w = c.wheels[i];
        w.spinSpeed = w.radius > 0.0f ? c.speed / w.radius : 0.0f;
        w.travel = w.minTravel;
        w.driveTorque = w.brakeTorque = 0.0f;
        RigidBody::UpdateWheel(&w, &body, 0.0f);
    }
}

void SyncTrafficPose(TrafficCar& c) {
    const RigidBody& body = c.body;
    c.prevPosition = c.position;
    c.prevRotation = c.rotation;
    c.position = body.position * 10.0f;
    c.rotation = body.rotation;
    PushPositionTrail(c.trail, c.position);
    c.velocity = body.linearVelocity;
    c.speed = Length(c.velocity);
    if (body.wheelCount > 2) c.wheelSpin = c.wheels[2].spinAngle;
}

void TrafficCar::Spawn() {
    InitTrafficCar(typeIndex, ownIndex, false);
    ClearControls();
}

void TrafficCar::PlaceOnRoad(const HermiteSegment& curve, float t, float offset, float startSpeed) {
    Vec3 p, d;
    HermitePosition(curve, t, p);
    HermiteTangent(curve, t, d);
    // On a slope the car starts tilted with the road, its wheels on it.
    float l = Length(d);
    if (l < 1e-8f) l = 1.0f;
    d = d * (1.0f / l);
    PlaceOriented(p, d, offset, startSpeed);
}

void TrafficCar::PlaceAt(Vec3 p, Vec3 d, float startSpeed) {
    d.y = 0;
    float l = Length(d);
    if (l < 1e-8f) l = 1.0f;
    d = d * (1.0f / l);
    PlaceOriented(p, d, 0.0f, startSpeed);
}

void TrafficCar::PlaceOriented(Vec3 p, Vec3 d, float offset, float startSpeed) {
    Mat3FromDirectionRef(d, Vec3{0, 1, 0}, rotation);
    // Across by the offset, and up the car's own axis until the wheel mounts stand one radius above the
    // road.
    position = p + Mat3Row(rotation, 0) * offset;
    if (const TrafficVehicleType* type = TypeOf(*this); type && HasBody() && body.wheelCount > 0)
        position = position + Mat3Row(rotation, 1) * (type->wheelRadius - wheels[0].mount.y * 10.0f);
    prevPosition = position;
    prevRotation = rotation;
    velocity = d * startSpeed;
    speed = startSpeed;
    steerTarget = steerAngle = 0;
    wheelAngle[0] = wheelAngle[1] = 0;
    throttle = brake = 0;
    gear = 1;
    clutch = 0;
    active = 1;
    nearPlayer = 1;
    reactionTimer = 0.66f;
    body.enabled = 1;
    body.mask = kMaskTrafficAtCreation;
    body.noResponse = 0;
    SyncTrafficBody(*this);
    ClearControls();
    // The trailer straight behind, rolling with the car.
    if (Haenger* trailer = TrafficTrailer(*this)) {
        trailerCoupled = 1;
        trailer->body.enabled = 1;
        PlaceTrailerAtHitch(*trailer, 0.0f);
        trailer->body.linearVelocity = body.linearVelocity;
        trailer->body.angularVelocity = Vec3{};
        trailer->body.restTimer = 0.0f;
        trailer->body.sleepState = kAwake;
        trailer->body.mask = kMaskTrafficAtCreation;
        trailer->body.noResponse = 0;
        trailer->brakeFactor = 0.0f;
        for (int32_t i = 0; i < trailer->body.wheelCount && i < kTrailerWheels; ++i) {
            BodyWheel& w = trailer->wheels[i];
            w.spinSpeed = w.radius > 0.0f ? startSpeed / w.radius : 0.0f;
            w.detached = 0;
        }
    }
}

void TrafficCar::Despawn(bool keep) {
    if (keep) return;
    ClearControls();
    DeactivateTrafficCar(*this);
}

void DeactivateTrafficCar(TrafficCar& c) {
    StopTrafficCarVoices(c);
    c.active = c.nearPlayer = 0;
    c.velocity = Vec3{0, 0, 0};
    c.speed = c.steerTarget = c.steerAngle = c.throttle = c.brake = 0;
    c.wheelAngle[0] = c.wheelAngle[1] = 0;
    c.gear = 1;
    c.wheelSpin = 0;
    for (BodyWheel& w : c.wheels) w.spinSpeed = w.spinAngle = 0.0f;
    c.flameTimer = c.blackSmokeTimer = c.fireTime = 0;
    c.position = c.prevPosition = Vec3{0, 0, 0};
    c.rotation = c.prevRotation = Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    c.body.enabled = 0;
    c.body.mask = kMaskTrafficAtCreation;
    c.body.noResponse = 0;
    SyncTrafficBody(c);
    // A parked car's trailer is parked with it: out of the world, its hitch let go.
    if (Haenger* trailer = TrafficTrailer(c)) {
        trailer->body.enabled = 0;
        trailer->body.linearVelocity = trailer->body.angularVelocity = Vec3{};
        trailer->body.mask = kMaskTrafficAtCreation;
        trailer->body.noResponse = 0;
        trailer->brakeFactor = 0.0f;
        if (trailer->hitchJoint) trailer->hitchJoint->enabled = 0;
    }
}

Haenger* TrafficTrailer(const TrafficCar& c) {
    const int32_t i = c.trailerIndex;
    return i >= 0 && i < kMaxTrailers && gTrailers[i].inUse ? &gTrailers[i] : nullptr;
}

void SyncTrafficTrailer(TrafficCar& c) {
    Haenger* trailer = TrafficTrailer(c);
    if (trailer == nullptr) return;
    trailer->body.enabled = c.body.enabled;
    if (trailer->hitchJoint) trailer->hitchJoint->enabled = c.body.enabled && c.trailerCoupled;
    trailer->body.mask = c.body.mask;
    if (c.body.noResponse && !trailer->body.noResponse) trailer->body.noResponseMask = c.body.noResponseMask;
    trailer->body.noResponse = c.body.noResponse;
    trailer->brakeFactor = kTrailerBrake * c.brake;
}

void FreeTrafficTrailers() {
    // By the trailers' own tow bodies: the unload may have emptied the traffic's counts already.
    for (Haenger& trailer : gTrailers)
        if (trailer.inUse && trailer.hitchJoint && trailer.hitchJoint->bodyA &&
            trailer.hitchJoint->bodyA->bodyType == kBodyTrafficCar)
            FreeTrailer(trailer);
    for (int32_t i = 0; gTrafficCars && i < gTrafficCapacity; ++i) gTrafficCars[i].trailerIndex = -1;
}

void UpdateTrafficPhysics() {
    if (gTrafficCars == nullptr || gNumTrafficCars <= 0 || gRaceInfo.TrafficLevel == 0) return;
    for (int32_t i = 0; i < gNumTrafficCars; ++i) {
        TrafficCar& c = gTrafficCars[i];
        if (!c.active) continue;
        if (!c.HasBody()) {
            UpdateTrafficSmokeAndFire(c, gFrameTime);
            continue;
        }
        SyncTrafficPose(c);
        // The model's loose parts (doors, bumpers) swing and fall while a player is near to see them.
        if (c.nearPlayer && c.partStates.nodeCount > 0) UpdatePartStates(c.partStates, gFrameTime, 0.0f, c.waterLevel);
        // Damaged wheels wobble and come off, while the car is not reeling from its placement or a hit;
        // a car towing a trailer of three or more wheels keeps them all.
        Haenger* trailer = TrafficTrailer(c);
        if (const TrafficVehicleType* t = TypeOf(c);
            t && !c.IsReacting() && (!trailer || trailer->body.wheelCount < kWobbleTrailerWheels)) {
            WobbleDamagedWheels(c.body, c.wheels, std::min(c.body.wheelCount, kTrafficMaxWheels), t->modelWheelFront,
                                t->modelWheelRear, i, 1);
            if (trailer && trailer->type >= 0 && trailer->type < kMaxTrailerTypes) {
                const int32_t model = gTrailerTypes[trailer->type].wheelModel;
                WobbleDamagedWheels(trailer->body, trailer->wheels, std::min(trailer->body.wheelCount, kTrailerWheels), model,
                                    model, i, 2);
            }
        }
        // Smoke and flames leave from where the physics put the car this step.
        UpdateTrafficSmokeAndFire(c, gFrameTime);
    }
}

TrafficCar* TrafficCarOfBody(const RigidBody* body) {
    if (body == nullptr || body->bodyType != kBodyTrafficCar || gTrafficCars == nullptr) return nullptr;
    for (int32_t i = 0; i < gTrafficCapacity; ++i)
        if (&gTrafficCars[i].body == body) return &gTrafficCars[i];
    return nullptr;
}

void OnTrafficCarImpact(TrafficCar& c, const ContactReport& r, float sign) {
    if (!c.nearPlayer || c.IsReacting()) return;
    AddWheelHitDamage(c.body, r);
    CrashImpact impact;
    impact.offset = r.point * 10.0f - c.body.position * 10.0f;
    impact.normal = r.normal;
    impact.slidingVelocity = r.relativeVelocity - r.normal * Dot(r.normal, r.relativeVelocity);
    impact.velocityChange = c.body.mass > 0.0f ? r.impulse * (sign * 10.0f / c.body.mass) : Vec3{};
    float e = DeformOnImpact(impact, c.deform);
    if (!(e > 0.0f)) return;
    c.damage += e;
    // The manager hears the damage the model's parts took in all (a scrape leaves them almost whole);
    // its driver stops for good above 1.
    if (c.partStates.nodeCount > 0 && gTrafficMain) {
        float parts = 0.0f;
        for (int32_t i = 0; i < c.partStates.nodeCount && i < kMaxPartStateNodes; ++i) parts += c.partStates.states[i].crashDamage;
        gTrafficMain->ReportCarEvent(c.ownIndex, 7, parts, 0);
    }
    if (e > kWreckEnergy) {
        c.wrecked = 1;
        if (gTrafficMain) gTrafficMain->ReportCarEvent(c.ownIndex, 6, 0.0f, 0);
    }
}

void RemoveTrafficBodies() {
    if (gTrafficCars == nullptr) return;
    for (int32_t i = 0; i < gTrafficCapacity; ++i) {
        StopTrafficCarVoices(gTrafficCars[i]);
        RemoveFromPhysicsWorld(&gTrafficCars[i].body);
        RigidBody::FreeShapeCache(&gTrafficCars[i].body);
        gTrafficCars[i].body.shapes = nullptr;
        gTrafficCars[i].bodyCreated = 0;
    }
}

namespace {

// The contact handlers tell the traffic car of its hits through this hook.
const bool kTrafficImpactHookSet = [] {
    gTrafficCarImpactHook = [](RigidBody* body, const ContactReport& report, float sign) {
        if (TrafficCar* car = TrafficCarOfBody(body)) OnTrafficCarImpact(*car, report, sign);
    };
    gTrafficContactHooks.hitRecord = [](const RigidBody* body) -> TrafficHitRecord* {
        TrafficCar* car = TrafficCarOfBody(body);
        return car ? &car->hit : nullptr;
    };
    gTrafficContactHooks.reportEvent = [](int32_t car, int32_t code, float value, int32_t extra) {
        if (gTrafficMain) gTrafficMain->ReportCarEvent(car, code, value, extra);
    };
    gTrafficContactHooks.startReaction = [](const RigidBody* body, float strength) {
        if (TrafficCar* car = TrafficCarOfBody(body)) StartTrafficReactionDelay(*car, strength);
    };
    gTrafficContactHooks.detachTrailer = [](const RigidBody* body) {
        TrafficCar* car = TrafficCarOfBody(body);
        Haenger* trailer = car ? TrafficTrailer(*car) : nullptr;
        if (!trailer || !car->trailerCoupled || !trailer->hitchJoint || !trailer->hitchJoint->enabled) return false;
        car->trailerCoupled = 0;
        trailer->hitchJoint->enabled = 0;
        return true;
    };
    gTrafficContactHooks.raiseWaterLevel = [](const RigidBody* body, float level) {
        if (TrafficCar* car = TrafficCarOfBody(body)) car->waterLevel = std::max(car->waterLevel, level);
    };
    gTrafficContactHooks.updateWater = [](float dt) {
        for (int32_t i = 0; gTrafficCars && i < gNumTrafficCars; ++i) {
            TrafficCar& c = gTrafficCars[i];
            // The water puts a burning car out.
            if (c.active && c.HasBody() && ApplyWaterForces(&c.body, c.waterLevel, c.splashClock, dt))
                c.flameTimer = c.blackSmokeTimer = c.fireTime = 0.0f;
        }
    };
    gTrafficContactHooks.countPlayerTrafficHit = [] {
        if (gStatsProfile) gStatsProfile->AddToStat(kStatTrafficHits, 1);
    };
    return true;
}();

}  // namespace

void StartTrafficExplosion(TrafficCar& c, float delay) {
    if (c.destroyed || c.explosionCountdown > 0.0f) return;
    c.explosionCountdown = std::max(delay, 0.001f);
}

float gTrafficReactionBase = -60.0f;

void StartTrafficReactionDelay(TrafficCar& c, float closingSpeed) {
    if (c.destroyed || c.explosionCountdown > 0.0f) return;
    if (closingSpeed < kFastReaction) {
        c.explosionCountdown = 0.75f + 0.5f * RandomFloat();
        return;
    }
    c.explosionCountdown = 0.1f;
    // The crash the hitter is in shows this car's bang: its time is the bang's (at most every 30 s).
    const int32_t h = c.hit.creditedCar;
    if (h >= 0 && h < kMaxCars && gCars[h].body.drive.crashPartner == &c.body && gGameTime > gTrafficReactionBase + 30.0f) {
        gCars[h].body.drive.crashTime = gGameTime;
        gTrafficReactionBase = gGameTime;
    }
}

namespace {

void ExplodeTrafficCar(TrafficCar& c) {
    c.destroyed = c.wrecked = 1;
    c.explosionCountdown = 0.0f;
    c.controlFlags[4] = 0;
    const int32_t hitter = c.hit.creditedCar;
    const bool byPlayer = hitter >= 0 && hitter < kMaxCars && !(gCars[hitter].body.carFlags & kCarFlagOutOfPlay);
    if (!gRaceInfo.SplitScreen && byPlayer && gStatsProfile) gStatsProfile->AddToStat(kStatTrafficDestroyed, 1);
    if (gTrafficMain) gTrafficMain->ReportCarEvent(c.ownIndex, 0, 0.0f, 0);
    AddThrownBody(c.rotation, &gSparkEmitter, c.position - Vec3{0.0f, 2.0f, 0.0f}, 0.0f, kBlastStrength);
    c.fireTime = 10.0f + 5.0f * RandomFloat();
    UpdatePartStates(c.partStates, 0.0f, kExplosionImpulse, -5000.0f);
    // The trailer goes up with it, a tanker with a big bang; it burns and loses its load.
    if (Haenger* trailer = TrafficTrailer(c)) {
        const TrailerType& type = gTrailerTypes[trailer->type];
        const Vec3 at = trailer->body.position * 10.0f;
        const bool tanker = std::strcmp(type.name, "tankaufl") == 0;
        AddThrownBody(trailer->body.rotation, tanker ? &gDebrisEmitter : &gSparkEmitter, at, 0.0f,
                      tanker ? kTankerBlastStrength : kBlastStrength);
        trailer->burnTime = 10.0f + 5.0f * RandomFloat();
        UpdatePartStates(trailer->partStates, 0.0f, kExplosionImpulse, trailer->waterLevel);
        SetTrailerLoaded(*trailer, 1);
        if (c.trailerCoupled) {
            c.trailerCoupled = 0;
            if (trailer->hitchJoint) trailer->hitchJoint->enabled = 0;
            if (gTrafficMain) gTrafficMain->ReportCarEvent(c.ownIndex, 3, 0.0f, 0);
        }
    }
    // What is left of the car's value, and what its trailer collected, goes to the last hitter.
    if (hitter >= 0 && hitter < kMaxCars) {
        int32_t points = std::max(c.hit.remainingPoints, 0);
        if (Haenger* trailer = TrafficTrailer(c)) {
            points += std::max(trailer->remainingScore, 0);
            trailer->remainingScore = 0;
        }
        c.hit.remainingPoints = 0;
        if (points > 0) RaceSink::PostScorePoints(&gCars[hitter], points);
    }
}

// Spread -1..1 from the shared generator.
float Spread() { return 2.0f * RandomFloat() - 1.0f; }

constexpr int32_t kFlamePointType = 16;

// Where the fire burns: the last marker point of the flame type in the model (engine bay), placed with
// the car's pose; the car position when the model has none.
Vec3 FlameOrigin(const TrafficCar& c, const ModelRecord& model) {
    const ModelPoint* flame = nullptr;
    for (int32_t i = 0; model.points && i < model.pointCount; ++i)
        if (model.points[i].type == kFlamePointType) flame = &model.points[i];
    if (flame == nullptr) return c.position;
    const Vec3& p = flame->position;
    return c.position + Mat3Row(c.rotation, 0) * p.x + Mat3Row(c.rotation, 1) * p.y + Mat3Row(c.rotation, 2) * p.z;
}

}  // namespace

void CountDownTrafficSmoke(TrafficCar& c, float dt) {
    if (!(c.hit.hitTimer > 0.0f)) return;
    c.hit.hitTimer = std::max(c.hit.hitTimer - dt, 0.0f);
    // Once the smoke is gone the car forgets who hit it, unless a bang is still to come or has been.
    if (c.hit.hitTimer == 0.0f && !(c.explosionCountdown > 0.0f) && !c.destroyed) c.hit.creditedCar = -1;
}

void UpdateTrafficExplosionCountdown(TrafficCar& c, float dt) {
    if (!(c.explosionCountdown > 0.0f)) return;
    // A car that has (nearly) stopped does not keep anyone waiting for its bang.
    if (c.speed < 1.0f && c.explosionCountdown > 0.5f) c.explosionCountdown = 0.5f;
    c.explosionCountdown -= dt;
    if (c.explosionCountdown <= 0.0f) ExplodeTrafficCar(c);
}

void UpdateTrafficSmokeAndFire(TrafficCar& c, float dt) {
    const TrafficVehicleType* type = TypeOf(c);
    ModelRecord* model = type ? GetModel(type->model) : nullptr;
    if (model == nullptr || !(dt > 0.0f)) return;
    const Vec3 side = Mat3Row(c.rotation, 0), length = Mat3Row(c.rotation, 2);
    if (!(c.fireTime > 0.0f)) {
        // Grey smoke from a hit car, thicker and more often the harder the hit.
        if (!(c.hit.hitTimer > 0.0f)) return;
        c.smokeTimer -= dt;
        if (c.smokeTimer > 0.0f) return;
        c.smokeTimer = 3.0f - (std::sqrt(c.speed * 0.05f) + c.hit.hitTimer * 0.2f) * 0.333f + (RandomFloat() * 0.2f - 0.1f);
        c.smokeTimer = std::max(c.smokeTimer, 0.05f);
        const Vec3& p = c.position;
        SpawnParticle(p.x, p.y, p.z, Spread(), 2.0f + RandomFloat() * 2.0f, Spread(), 6.0f + c.hit.hitTimer, 2.0f,
                      2.0f + RandomFloat() * 2.0f, 0xD8D8D8, kParticleSmoke);
        return;
    }
    // Burning: flames over the body and black smoke above them, sparser as the fire dies down.
    const float dying = c.fireTime < 4.0f ? 1.0f - c.fireTime * 0.25f : 0.0f;
    c.flameTimer -= dt;
    const Vec3 fire = FlameOrigin(c, *model);
    while (c.flameTimer < 0.0f) {
        c.flameTimer += 0.05f + dying * 0.15f;
        const Vec3 p = fire + side * (Spread() * 5.0f) + length * (Spread() * 5.0f) + Vec3{0.0f, 6.0f, 0.0f};
        SpawnParticle(p.x, p.y, p.z, Spread(), -0.5f * RandomFloat(), Spread(), 10.0f + 5.0f * RandomFloat(), 0.0f,
                      1.0f + 0.5f * RandomFloat(), 0xFFA020, kParticleFire);
    }
    c.blackSmokeTimer -= dt;
    while (c.blackSmokeTimer < 0.0f) {
        c.blackSmokeTimer += 0.15f + dying * 0.35f;
        const Vec3 p = c.position + side * (Spread() * 10.0f) + length * (Spread() * 10.0f) + Vec3{0.0f, 5.0f, 0.0f};
        SpawnParticle(p.x, p.y, p.z, Spread() * 2.0f, 2.0f + 4.0f * RandomFloat(), Spread() * 2.0f,
                      5.0f + 10.0f * RandomFloat(), 2.0f, 0.5f + 4.5f * RandomFloat(), 0x101010, kParticleSmoke);
    }
    if (model->damageAmount < 0.3f) model->damageAmount = std::min(model->damageAmount + dt * 0.5f, 0.3f);
    c.fireTime = std::max(c.fireTime - dt, 0.0f);
}

void StepTrafficCarWithoutBody(TrafficCar& c, float dt) {
    if (!(dt > 0.0f)) return;
    const TrafficVehicleType* type = TypeOf(c);
    const float wheelbase = type ? std::max((type->frontAxle - type->rearAxle) * 0.1f, 1.0f) : 2.6f;
    const float topSpeed = type && type->topSpeed > 0.0f ? type->topSpeed : 30.0f;
    Vec3 fwd = Mat3Row(c.rotation, 2);
    fwd.y = 0.0f;
    const float fl = Length(fwd);
    fwd = fl > 1e-6f ? fwd * (1.0f / fl) : Vec3{0.0f, 0.0f, 1.0f};
    // Speed: the throttle drives, the brake holds the car still once it stands.
    float v = Dot(c.velocity, fwd);
    const float drive = c.throttle * kNoBodyAcceleration - kNoBodyDrag * v;
    const float brake = c.brake * kNoBodyDeceleration * dt;
    v += drive * dt;
    v = v > 0.0f ? std::max(v - brake, 0.0f) : std::min(v + brake, 0.0f);
    v = std::clamp(v, -5.0f, topSpeed);
    // Steering at a limited rate, turning about the rear axle (positive to the right).
    const float rate = kNoBodySteerRate * dt;
    c.steerAngle += std::clamp(c.steerTarget - c.steerAngle, -rate, rate);
    const float yaw = v * std::tan(c.steerAngle) / wheelbase;
    const float a = yaw * dt;
    const Vec3 right{fwd.z, 0.0f, -fwd.x};
    Vec3 heading = fwd * std::cos(a) + right * std::sin(a);
    heading = heading * (1.0f / std::max(Length(heading), 1e-6f));
    c.prevPosition = c.position;
    c.prevRotation = c.rotation;
    c.position = c.position + heading * (v * dt * 10.0f);
    Mat3FromDirectionRef(heading, Vec3{0, 1, 0}, c.rotation);
    c.velocity = heading * v;
    c.speed = std::fabs(v);
    c.body.angularVelocity = Vec3{0.0f, -yaw, 0.0f};
    c.wheelSpin += v * dt * 10.0f / 3.3f;
}
