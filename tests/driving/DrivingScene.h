// A car of the race pool set up the way the car set-up leaves it (a saloon of 1200 kg with a
// five-speed gearbox, rear-wheel drive), standing on a flat physics ground, and the step order of the
// simulation step for one car: controls, engine, physics update, state after the physics step.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ai/Traffic.h"
#include "cars/AutoStruct.h"
#include "cars/CarControls.h"
#include "cars/CarStep.h"
#include "cars/Drivetrain.h"
#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "input/InputDevices.h"
#include "physics/CollShapes.h"
#include "physics/PhysicsWorld.h"
#include "core/RaceInfo.h"
#include "world/ScenarioMesh.h"
#include "world/scenario/LoadedScenario.h"

namespace driving {

constexpr float kMass = 1200.0f;
constexpr float kTyreRadius = 3.3f;   // file units
constexpr float kGovernedSpeed = 6500.0f;
constexpr float kTopGearRatio = 3.9f;

// Fills the drivetrain set-up of a plain saloon the way the car set-up leaves it.
inline void FillSaloonParams(AutoStruct& car) {
    CarPhysic& p = car.body;
    const float ratios[kCarGearRatios] = {-12.0f, 0.0f, 13.0f, 8.5f, 6.2f, 4.8f, kTopGearRatio, 0.0f, 0.0f};
    std::memcpy(p.gearRatios, ratios, sizeof ratios);
    std::memset(p.gearBlocked, 0, sizeof p.gearBlocked);
    p.gearCount = 5;
    p.driveLayout = kDriveRear;
    p.diffLock = 0.3f;
    car.carData.rearDriveShare = 60;
    car.carData.brakeFactor = 1.0f;
    car.carData.DzbOffset = 0;
    p.torqueStep = 250.0f;
    for (int i = 0; i < kCarTorqueTable; ++i) {
        const float rpm = i * p.torqueStep;
        // Rising to its peak at 4000 rpm, falling to nothing at 7000.
        const float x = (rpm - 4000.0f) / 3000.0f;
        p.torqueCurve[i] = rpm <= 4000.0f ? 200.0f + 100.0f * rpm / 4000.0f : std::max(0.0f, 300.0f * (1.0f - x * x));
    }
    p.engineInertia = 0.25f;
    p.engineBraking = 0.05f;
    p.clutchCapacity = 900.0f;
    p.governedSpeed = kGovernedSpeed;
    p.governedSpeedBoost = 7000.0f;
    p.frontSlip = p.rearSlip = 1.0f;
    p.slipReductionFront = p.slipReductionRear = 40.0f;
    p.frontTyreRadius = p.rearTyreRadius = kTyreRadius;
    p.frontAnchor = Vec3{8.0f, -3.0f, 14.0f};
    p.rearAnchor = Vec3{8.0f, -3.0f, -14.0f};
    p.rearGripFactor = 1.0f;
    p.frontWeightShare = 0.5f;
    p.maxEngineSpeed = 7000.0f;
    p.maxTorque = 300.0f;
    p.grip = 1.0f;
    p.massCopy = kMass;
    p.soundVolume = 1.0f;
    for (float& g : p.wheelGripCopy) g = 1.0f;
}

// The record's driving state back to a car that has not driven yet.
inline void ClearDrivingState(AutoStruct& car) {
    CarPhysic& b = car.body;
    b.drive = CarDriving{};
    b.carFlags = 0;
    b.steeringTarget = b.steeringAngle = b.steeringOutput = b.slipAngle = 0.0f;
    for (float& a : b.wheelAngles) a = 0.0f;
    b.clutch = b.previousEngineSpeed = b.engineSpeedRate = b.lookupEngineSpeed = 0.0f;
    b.previousWheelEngineSpeed = b.previousTimeStep = b.clutchTorque = b.effectiveThrottle = 0.0f;
    b.shiftTimer = b.shiftDelay = b.handbrake = b.slideValue = 0.0f;
    b.waterHeight = kNoWaterLevel;
    for (int w = 0; w < kCarWheels; ++w) {
        b.wheelSkid[w] = 0;
        b.slideIntensity[w] = b.wheelForwardSpeed[w] = b.wheelSideSpeed[w] = 0.0f;
    }
    b.localAngularVelocity = b.worldVelocity = Vec3{};
    car.reversing = 0;
    car.resetTimer = 0.0f;
    car.resetFlag = 0;
    car.resetRequest = 0;
    car.respawnEnabled = 0;
    car.respawnValid = 0;
    car.respawnTrackIndex = -1;
    car.FinishState = 0;
    car.lookBack = 0;
    car.sirenState = 0;
    car.lightPhase = 0.0f;
    car.carState = 0;
    car.startHold = 0.0f;
    car.misfireTimer = 0.0f;
    car.speedLimit = 0.0f;
    car.setBackTimer = 0.0f;
    car.setBackPlaced = 0;
    car.drivenDistance = 0.0f;
    car.thirdAxle = 0;
    for (auto& group : car.damageGroups)
        for (float& v : group) v = 0.0f;
}

// A physics world with a flat static ground plane at height 0 and the walls of an 8 x 8 cell scenario.
inline void CreateFlatGroundWorld(RigidBody*& ground, Plane*& groundShape) {
    gScenarioGridWidth = gScenarioGridHeight = 8;
    CreatePhysicsWorld();
    ResetPhysicsWorld();
    PlaceWorldWalls(8 * 512 * 0.1f, 8 * 512 * 0.1f);
    ground = new RigidBody;
    RigidBody::Reset(ground);
    groundShape = new Plane;
    ground->shapes = groundShape;
    ground->bodyType = kBodyStaticWorld;
    ground->group = kGroupStaticWorld;
    ground->mask = kMaskAllGroups;
    ground->position = Vec3{};
    RigidBody::Integrate(ground, 0.0f);
    gPhysicsWorld->AddBody(ground);
}

// gCars[index] as a saloon with a box hull and four wheels, standing at the origin and registered with
// the physics world; returns the hull, which the caller frees.
inline Convex* SetUpSaloonCar(int32_t index) {
    AutoStruct& car = gCars[index];
    car.active = 1;
    car.carIndex = index;
    CarPhysic& b = car.body;
    ClearDrivingState(car);
    RigidBody::Reset(&b);
    Convex* hull = new Convex;
    MakeBoxShape({1.8f, 1.0f, 4.0f}, hull);
    b.shapes = hull;
    b.bodyType = kBodyCar;
    b.group = kGroupCar;
    b.mask = kMaskAllGroups;
    b.carBody = 1;
    b.owner = &car;
    RigidBody::SetMassFromShape(&b, 100.0f, 1.0f);
    RigidBody::SetMass(&b, kMass);
    for (int w = 0; w < kCarWheels; ++w) {
        BodyWheel& wh = b.CarPhysic::wheels[w];
        wh = BodyWheel{};
        wh.mount = {(w & 1) ? 0.8f : -0.8f, -0.3f, (w & 2) ? -1.4f : 1.4f};
        wh.axle = {1, 0, 0};
        wh.suspensionDirection = {0, 1, 0};
        wh.baseOrientation = {0, 0, 0, 1};
        wh.radius = kTyreRadius * 0.1f;
        wh.minTravel = -0.3f;
        wh.maxTravel = 0.1f;
        wh.springZero = -0.3f;
        wh.spring = 40000.0f;
        wh.damper = 3000.0f;
        wh.slipStiffness = 1.0f;
        wh.grip = 1.0f;
        wh.wheelInertia = 1.0f;
        wh.contactIndex = -1;
        wh.surfaceIndex = -1;
        wh.travel = -0.3f;
    }
    b.RigidBody::wheels = b.CarPhysic::wheels;
    b.wheelCount = 4;
    b.carFlags = 0;
    b.gear = 1;
    b.engineSpeed = 1000.0f;
    b.speed = 0.0f;
    FillSaloonParams(car);
    b.position = Vec3{0.0f, 0.75f, 0.0f};
    b.RigidBody::orientation = Quat{0, 0, 0, 1};
    RigidBody::Integrate(&b, 0.0f);
    b.worldPosition = b.position * 10.0f;
    b.orientation = Mat3Identity();
    gPhysicsWorld->AddBody(&b);
    return hull;
}

// gCars[index] as a registered car body with a box hull and four wheels on a flat world.
struct DrivingScene {
    AutoStruct& car;
    Convex* hull = nullptr;
    RigidBody* ground = nullptr;
    Plane* groundShape = nullptr;

    explicit DrivingScene(int32_t index = 0) : car(gCars[index]) {
        CreateFlatGroundWorld(ground, groundShape);
        gFrameTime = 1.0f / 60.0f;
        gNumCars = index + 1;
        hull = SetUpSaloonCar(index);
    }

    ~DrivingScene() {
        CarPhysic& b = car.body;
        RemoveFromPhysicsWorld(&b);
        gPhysicsWorld->RemoveBody(ground);
        DestroyPhysicsWorld();
        RigidBody::FreeShapeCache(&b);
        RigidBody::FreeShapeCache(ground);
        b.shapes = nullptr;
        hull->DeleteThis(true);
        groundShape->DeleteThis(true);
        delete ground;
        car.active = 0;
        gNumCars = 0;
        gControllerSlots[1] = ControllerSlot{};
        gRaceInfo.Controller[car.carIndex] = kControllerComputer;
    }

    // Makes the car the player's on controller slot 1 (the keyboard in split-screen numbering).
    void MakePlayerCar() {
        gRaceInfo.Controller[car.carIndex] = 1;
        car.body.carFlags &= ~kCarFlagOutOfPlay;
    }

    // One simulation step of this car with the given pedals (straight ahead unless steered).
    void Step(float throttle, float brake, float steer = 0.0f) {
        PlayerInput in{};
        in.steer = steer;
        in.throttle = throttle;
        in.brake = brake;
        in.deviceKind = 0;
        ApplyPlayerInput(&car, in, false);
        UpdateEngine(&car);
        gPhysicsWorld->Update(gFrameTime);
        UpdateCarAfterPhysics(&car.body);
    }

    // Forward speed of the body in m/s.
    float ForwardSpeed() const { return Dot(car.body.linearVelocity, Mat3Row(car.body.rotation, 2)); }
};

// A traffic manager that does nothing; a test overrides what it listens to.
class QuietTraffic : public ITrafficMain {
public:
    void DriveCars(float) override {}
    void Reset() override {}
    void UpdateSpawning(float) override {}
    bool SetMode(int32_t) override { return false; }
    void SetSubMode(bool) override {}
};

}  // namespace driving
