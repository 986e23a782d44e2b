// The opponent AI and road traffic as the frame and the simulation step drive them.
#pragma once

#include <cstdint>

#include "ai/Ai2CarInterFace.h"
#include "ai/AiCarControl.h"
#include "ai/RaceAiDriver.h"
#include "ai/RoadDriver.h"
#include "ai/RubberBand.h"
#include "ai/SpeedPlanner.h"
#include "ai/TrafficFiles.h"
#include "ai/Traffic.h"
#include "cars/AutoStruct.h"
#include "cars/CarContacts.h"
#include "cars/damage/DeformKeyframes.h"
#include "core/MathLib.h"
#include "physics/Obstacle.h"

class AutoStruct;

// A road traffic car: a body with wheels in the physics world and a small drivetrain of its own, its
// pose (copied from the body after every physics step for drawing, sounds, the obstacle registry and
// recording), the controls its lane driver sets, and what the obstacle users ask of it. Positions are
// script units (engine units x 10), speeds m/s.
struct TrafficCar : public Ai2CarInterFace, public IObstacleBase {
    TrafficCar();
    ~TrafficCar() override;
    TrafficCar(const TrafficCar&) = delete;
    TrafficCar& operator=(const TrafficCar&) = delete;

    Vec3 position{};
    Mat3 rotation{{1, 0, 0, 0, 1, 0, 0, 0, 1}};  // row form: rows are the local axes
    Vec3 prevPosition{};
    Mat3 prevRotation{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    Vec3 velocity{};
    float steerTarget = 0, steerAngle = 0, throttle = 0, brake = 0;
    float engineRpm = 900, speed = 0, wheelSpin = 0;
    int32_t gear = 1;
    uint16_t lightFlags = 0;  // 1 head lights, 2 brake lights, 8 left, 0x10 right indicator
    int32_t typeIndex = -1;
    int32_t trailerIndex = -1;
    uint8_t active = 0;
    uint8_t nearPlayer = 0;
    float smoothedBrake = 0, indicatorPhase = 0;
    uint16_t brakeLatch = 0;
    int32_t ownIndex = -1;
    float reactionTimer = 0;
    float damage = 0;
    // The type's mass and turning inertia, which the body takes each time the car is set up.
    float mass = 0, inertia = 0;
    // Where the car was over the last seconds, for the crash camera of a car that hit it.
    PositionTrail trail;
    uint8_t wrecked = 0, destroyed = 0;
    // Hit timer (also the smoke level), the credited race car (the last hitter), points left to score.
    TrafficHitRecord hit;
    RailTriggerState triggers[kRailTriggerStates] = {};
    int32_t triggerCount = 0;
    float waterLevel = -5000.0f;  // file units under the body; -5000 no water
    float splashClock = 0;

    // The body (engine units) and its wheels; the first InitTrafficCar adds it to the physics world.
    RigidBody body;
    BodyWheel wheels[kTrafficMaxWheels];
    uint8_t bodyCreated = 0;
    float clutch = 0;
    float wheelAngle[2] = {};  // left and right front wheel
    float explosionCountdown = 0, fireTime = 0;
    float smokeTimer = 0, flameTimer = 0, blackSmokeTimer = 0;
    uint8_t trailerCoupled = 0;  // the trailer hangs on the hitch (a hard hit breaks it off)
    int32_t shadowTarget = 0;
    float shadowValue = 0;
    int32_t engineVoice = -1, hornVoice = -1, sirenVoice = -1;
    PartStateList partStates;
    DeformState deform;

    int32_t GetKind() override { return kObstacleTrafficCar; }
    // Both interfaces give the position in script units.
    Vec3* GetPosition(Vec3* out) override { return &(*out = position); }
    Vec3* GetVelocity(Vec3* out) override { return &(*out = velocity); }
    Mat3* GetRotation() override { return &rotation; }
    float GetMass() override;
    ObstacleBox* GetBounds(ObstacleBox* out) override;

    // The lane driver's and the manager's side (Ai2CarInterFace).
    void SetSteer(float angle) override;
    void SetThrottle(float value) override;
    void SetBrake(float value) override;
    float GetSpeed() const override { return speed; }
    Vec3* GetLinearVelocity(Vec3* out) const override { return &(*out = body.linearVelocity); }
    void GetRotation(Mat3* out) const override { *out = body.rotation; }
    void GetOrientation(Quat* out) const override { *out = body.orientation; }
    void GetAngularVelocity(Vec3* out) const override { *out = body.angularVelocity; }
    int32_t GetWheelCount() const override { return body.wheelCount; }
    int32_t GetWheelsOnGround() const override { return body.wheelsOnGround; }
    bool HasTrailer() const override { return trailerIndex >= 0; }
    bool HasSiren() const override;
    uint8_t IsSlowVehicle() const override;
    uint8_t IsNearPlayer() const override { return nearPlayer; }
    float GetCruiseSpeed() const override;
    void GetTypeBox(ObstacleBox* out) const override;
    // Length of the body ahead of and behind its centre, script units.
    void GetLengthExtents(float& front, float& rear) const override;
    int32_t GetTrailerObstacleId() const override;
    bool IsReacting() const override { return reactionTimer > 0.0f; }
    void Spawn() override;
    // On a lane curve (already in driving direction) at t with a lateral offset (right of the curve)
    // and a start speed.
    void PlaceOnRoad(const HermiteSegment& curve, float t, float offset, float speed) override;
    // At a point (script units) facing along direction (flattened), moving at speed.
    void PlaceAt(Vec3 point, Vec3 direction, float speed);
    // At a point facing along a unit direction, moved right by offset, moving at speed.
    void PlaceOriented(Vec3 point, Vec3 direction, float offset, float speed);
    void Despawn(bool keep) override;
    uint8_t IsActive() const override { return active; }
    // True when the body takes part in the physics world: the lane driver steers it, else it places
    // the car on its lane itself.
    bool HasBody() const;
};
extern TrafficCar* gTrafficCars;  // gNumTrafficCars records, null while no traffic is loaded

// The box of the car's body model in its own frame (script units; the type's collision bounds when the
// model is missing, a saloon's size without a type).
void TrafficCarModelBox(const TrafficCar& car, Vec3& lo, Vec3& hi);

// ComputePlayerPathHint and UpdateRaceLineCursor: ai/RoadDriver.h.

void UpdateTrafficAi();
void UpdateTrafficPhysics();
void UpdateTrains(float frameTime);
void UpdateAniXObjects(float frameTime);

void UpdateTrafficShadows();
void UpdateTrainShadows();
void UpdateAniXShadows();
void UpdateTrafficCarLights(TrafficCar* car);
// Puts a car of the given vehicle type into its parked state (the type's values, no lane). Without
// restoreMesh (a respawn) the deformation keyframes of the car's earlier life stay for the replay.
void InitTrafficCar(int32_t typeIndex, int32_t carIndex, bool restoreMesh);
// The body's centre of mass for a type (engine units, body frame): along the length the front axle's
// share of the load.
Vec3 TrafficCentreOfMass(const TrafficVehicleType& type);
// Traffic cars within reach of the camera queue their bodies and wheels for the vehicle pass.
// The model a traffic car is drawn with at squared distance d2 (script units) from the camera: the type's
// medium and low models only for an intact car.
int32_t TrafficCarModel(const TrafficCar& car, const TrafficVehicleType& type, float d2);
// A part of the car is dented, loose or gone.
bool TrafficCarDamaged(const TrafficCar& car);
// How far a traffic car's ground shadow floats over the plane of its wheel contacts.
inline constexpr float kTrafficShadowLift = 0.2f;
// The five vertices of the car's ground shadow (four corners of its body's box and the centre) on the
// plane of its four corner wheels' contacts; false for a car without body or four wheels.
bool TrafficShadowCorners(const TrafficCar& car, Vec3 out[5]);
void DrawTrafficCars(const Vec3& camera);
// The lamps of one traffic car as light glows of the pass being drawn: head lights (while the race
// or the car switches them on), tail lights that brighten when it brakes, blinking indicators and
// beacons; from the body model's lamp points, else at the vehicle type's light points.
void DrawTrafficLights(const TrafficCar& car, const Vec3& camera);
// A soft dark quad on the ground under every traffic car within reach of the camera.
void DrawNearTrafficCars(const Vec3& camera);

// The body of a hit traffic car: dents and damage events while a player is near (report as received
// by the body: sign +1 when it is body A of the report, -1 for body B).
struct ContactReport;
void OnTrafficCarImpact(TrafficCar& car, const ContactReport& report, float sign);
// The explosion countdown of a traffic car starts at delay seconds (at least 0.001; a script's
// Explode): nothing while one runs or once the car is destroyed.
void StartTrafficExplosion(TrafficCar& car, float delay);
// A hit above the car's destruction threshold at the given closing speed (m/s): the countdown starts
// at 0.75 to 1.25 s, at 0.1 s from 75 m/s on.
void StartTrafficReactionDelay(TrafficCar& car, float closingSpeed);
// The explosion countdown runs down; the car explodes when it runs out.
void UpdateTrafficExplosionCountdown(TrafficCar& car, float dt);
// Smoke of a hit car, and flames and black smoke while it burns.
void UpdateTrafficSmokeAndFire(TrafficCar& car, float dt);
// The smoke level runs down; when it is gone, with no bang pending or past, the last hitter is forgotten.
void CountDownTrafficSmoke(TrafficCar& car, float dt);
// The traffic car whose body this is, or null.
TrafficCar* TrafficCarOfBody(const RigidBody* body);
// The front wheels' angles (one turning centre) and axles for the car's steering angle.
void SetTrafficWheelAngles(TrafficCar& car, const TrafficVehicleType& type);
// Steering, engine and gear of every active car for this step (called by UpdateTrafficAi).
void StepTrafficDrivetrain(TrafficCar& car, float dt);
// The engine torque at rpm with the given throttle (newton metres).
float TrafficEngineTorque(const TrafficVehicleType& type, float rpm, float throttle);
// Stops the cars' voices and removes every traffic body from the physics world (before the cars, their
// shapes or their samples are freed).
void RemoveTrafficBodies();
// The towed trailers of the traffic cars go back to the trailer pool.
void FreeTrafficTrailers();
// The trailer a traffic car tows, or null.
class Haenger;
Haenger* TrafficTrailer(const TrafficCar& car);
// A towed trailer follows its car's state: enabled with it, its collision mode, its brake (1.1 times
// the car's).
void SyncTrafficTrailer(TrafficCar& car);
// A car without a body in a physics world (tools, lane tests) moves by its own controls: throttle and
// brake change its speed, the steering turns it about its rear axle.
void StepTrafficCarWithoutBody(TrafficCar& car, float dt);

// The engine, horn and siren samples of a vehicle type ("Traffic\TRmotoren\<name>.wav"); a missing
// file leaves its sample -1 and the car silent in that respect.
void LoadTrafficTypeSounds(TrafficVehicleType& type);
void ReleaseTrafficTypeSounds(TrafficVehicleType& type);
// The nearest audible traffic cars (at most eight) sound their engines, horns and sirens.
void UpdateTrafficSounds();
void StopTrafficCarVoices(TrafficCar& car);
// The pose, velocity and wheels of the body into the car's own copy (after the physics step).
void SyncTrafficPose(TrafficCar& car);
// The car's pose and velocity into the body (placement and parking).
void SyncTrafficBody(TrafficCar& car);
// The car leaves the road: its voices stop, its body (and its trailer's) leaves the world, at rest at the origin.
void DeactivateTrafficCar(TrafficCar& car);
