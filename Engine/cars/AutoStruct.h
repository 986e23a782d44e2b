// The car record: one AutoStruct per car of a race in the fixed array gCars, with its rigid body
// CarPhysic registered in the physics world. Every subsystem reads and writes the record directly;
// a car is always addressed by its index in gCars (-1 none). The record grows with the car code:
// it holds what the race lifecycle, the frame and the simulation step touch so far.
#pragma once

#include <cstdint>

#include "cars/CarDriving.h"
#include "physics/Obstacle.h"
#include "physics/RigidBody.h"
#include "core/MathLib.h"
#include "world/TrackPosition.h"

constexpr int32_t kMaxCars = 16;
constexpr int32_t kMaxTrailers = 64;
constexpr int32_t kMaxPylons = 128;
constexpr int32_t kCarWheels = 6;

// Car flag bits (CarPhysic::carFlags).
constexpr int32_t kCarFlagFinished = 0x1000;
constexpr int32_t kCarFlagChaseDoubled = 0x20000;
constexpr int32_t kCarFlagSpecialRole = 0x40000;
constexpr int32_t kCarFlagOutOfPlay = 0x200000;
constexpr int32_t kCarFlagOutOfRace = 0x800000;

// A free lateral gap the race AI found ahead (engine units relative to the racing line).
struct AiFreeGap {
    float start, end, width;
};
constexpr int32_t kAiFreeGaps = 12;

class DynRaceLine;
struct DeformKeyframe;
class CollBase;

// The car's parameters as far as the loaders read them.
struct CarData {
    char folderName[64];
    char engineNameA[64];
    char engineNameB[64];
    int32_t engineSpeeds[6];  // set A (0..2) with engineNameA, set B (3..5) with engineNameB, ascending
    int32_t intakeSound;
    int32_t loadSound;
    int32_t engineSound;      // the single engine sample used without a recorded set
    uint8_t truck;
    float mass;
};

// A car's controller input record: what the player's controls or the AI leave for the car.
struct CarControls {
    uint8_t buttons;
    float steering;
    float throttle;
    float brake;
    int32_t target;
};

class AutoStruct;

class CarPhysic : public RigidBody {
public:
    AutoStruct* owner = nullptr;
    BodyWheel wheels[kCarWheels];
    int32_t carFlags = 0;
    Vec3 worldPosition{};      // file units
    Mat3 orientation{};        // columns: the car's x, y, z axes in world space
    Vec3 worldVelocity{};
    Vec3 wheelForces[kCarWheels]{};  // per wheel the force pair of its contact (lateral, longitudinal, 0)
    float throttle = 0;
    float brake = 0;
    float speed = 0;           // m/s
    float engineSpeed = 0;     // rpm
    float maxEngineSpeed = 0;
    float engineTorque = 0;
    float maxTorque = 0;
    int16_t gear = 0;
    float grip = 0;            // driving members the track speed profile plans with
    float airDrag = 0;
    float massCopy = 0;

    // Driving: controls, drivetrain, ground samples and resets (cars/CarDriving.h).
    CarDriving drive{};
};

// Sound block: sample fields hold bank indices, voice fields voice indices, -1 none.
struct CarSoundBlock {
    int16_t engineSample, engineVoice;
    int16_t engineSamplesA[3], engineVoicesA[3];
    int16_t engineSamplesB[3], engineVoicesB[3];
    int16_t gearSamples[3];
    int16_t gearSoundsPending, gearSoundChoice;
    int16_t intakeSample, intakeVoice;
    int16_t loadSample, loadVoice;
    int16_t windVoice;
    int16_t dzbSample;
    int16_t rollingVoices[3], slideVoices[3];
    int16_t wobbleVoice;
    int16_t hornSample, hornVoice;
    int16_t sirenVoice;
    float rollingLevels[3];
    float hornTimer;
    uint8_t hornState;
    float hornPause;

    // Every sample and voice -1, the levels and timers 0.
    void Clear();
};

class AutoStruct : public IObstacleBase {
public:
    AutoStruct();
    ~AutoStruct();
    AutoStruct(const AutoStruct&) = delete;
    AutoStruct& operator=(const AutoStruct&) = delete;

    int32_t GetKind() override;
    Vec3* GetPosition(Vec3* out) override;
    Vec3* GetVelocity(Vec3* out) override;
    Mat3* GetRotation() override;
    float GetMass() override;
    ObstacleBox* GetBounds(ObstacleBox* out) override;

    CarData* data = &carData;
    CarData carData{};

    // Models (-1 none): body, four wheels, low detail, then driver, head, cockpit and arms.
    int32_t bodyModel = -1;
    int32_t wheelModels[4] = {-1, -1, -1, -1};
    int32_t lowDetailModel = -1;
    int32_t driverModel = -1, headModel = -1, cockpitModel = -1, armsModel = -1;
    int32_t modelStates[8] = {};
    void* texture = nullptr;        // the car's own texture (counted in gLiveTextureCount)
    void* ownedObject = nullptr;    // released with the car
    DeformKeyframe* deformKeyframes = nullptr;
    DynRaceLine* raceLine = nullptr;
    CollBase* hull = nullptr;       // the car's collision model, the body's shapes
    uint8_t cockpitHasMirror = 0;

    int32_t carIndex = -1;
    uint8_t active = 0;             // the car takes part in the race
    uint8_t inRace = 0;             // set by the race set-up, cleared when the car leaves the race
    uint8_t drawEnabled = 0;        // the car is drawn
    uint8_t finishedOrOut = 0;
    int16_t outCode = 0;
    uint8_t lookBack = 0;
    uint8_t destroyed = 0;
    uint8_t advanceOff = 0;         // no driving advice for this car
    uint8_t groundTestSkip = 0;

    CarControls controls{};
    uint16_t pathHint[2] = {};

    // Drones.
    uint8_t Drone = 0;
    uint8_t droneLaunchRequest = 0;
    uint8_t droneMarker = 0;        // a launched drone
    uint8_t launchedMarker = 0;     // the carrier has launched its drone
    int32_t droneCar = -1;
    int32_t carrierCar = -1;
    int32_t carrierNode = -1;

    // Start.
    uint8_t startFlag = 0;
    int32_t startValue = 0;
    float startTimer = 0;

    int32_t aiMode = 0;
    int32_t aiTarget = -1;

    // ---- Race AI: the opponent driver's state, written by the AI and read back by it each step
    // (the race set-up seeds the strength and the park distance; the steering mode, the station
    // side, the boost budget and the rubber band's sums are in the car's race record). Lateral
    // values are track units from the track centre, + right; speeds m/s.
    float PerfFactor = 0.8f;            // the opponent's strength, 0.4 .. 1
    float GripUsage = 0.8f;             // share of the car's grip planned with this step
    float SpeedCap = 1000.0f;           // 1000 none
    float PlanTargetSpeed = 1000.0f;
    float BrakeNeed = 0.0f;             // 0 .. 1
    float MinBrake = 0.0f;
    float LateralTarget = 0.0f;
    float LateralRate = 4.0f;           // 0.2 .. 4, larger is slower
    int32_t ObstacleCar = -1;           // car index, 16 + traffic-car index, -1 none
    float ObstacleSide = 0.0f;          // -1 passing on the left, +1 on the right
    float ObstacleDistance = 0.0f;      // engine units, when the obstacle was chosen
    uint8_t AvoidActive = 0;
    int32_t FreeGapCount = 0;
    uint8_t FreeGapsValid = 0;
    AiFreeGap FreeGaps[kAiFreeGaps] = {};
    float ProgressMark = 0.0f;          // track units
    float StuckTimer = 0.0f;
    float RecoveryRequest = 0.0f;
    float ParkDistance = -1.0f;         // racing-line distance where a finished car stops, < 0 none
    // Box extents relative to the car's track position (track units), measured every step.
    float ExtentLeft = 0.0f, ExtentRight = 0.0f, ExtentRear = 0.0f, ExtentFront = 0.0f;
    // Pedal and steering control.
    float EffTargetSpeed = 1000.0f;
    float BrakeCmd = 0.0f, ThrottleCmd = 0.0f;
    float CornerRadius = 0.0f, CornerRadius2 = 0.0f;  // engine units, 0 straight
    float LiftTimer = 0.0f;
    float CounterSteerLimit = 0.0f;
    float FilteredLateral = 0.0f;
    float LineBlend = 0.0f;
    float FilteredRate = 4.0f;
    float LeftRamp = 0.0f, RightRamp = 0.0f;
    float YawRateTarget = 0.0f;
    Vec3 PreviousVelocity{};            // the velocity at the previous AI step
    float BrakeScale = 1.0f;            // the brake command is divided by it
    // Speed planner results besides the target.
    float Overspeed = 0.0f;
    float PlannedDistance = 0.0f;       // engine units
    int32_t PlannedPoints = 0;
    // Boost.
    float BoostTime = 0.0f, BoostExtra = 0.0f, BoostCooldown = 0.0f, BoostDelay = 0.0f;
    uint8_t BoostActive = 0, BoostAllowed = 0, BoostForced = 0;
    // Standing start: the engine revved between random speeds.
    int32_t RevState = 0;
    float RevTarget = 0.0f;

    TrackPosition trackPosition{};
    TrackPosition aiTrackPosition{};
    float trackSearchDistance = 0;  // how far ahead of the car the track position is searched
    float lowerHeightLimit = -10000.0f;

    float rumble1 = 0, rumble2 = 0, rumbleHold = 0;
    float steeringForce = 0;

    // Reset request.
    float resetTimer = 0;
    float resetValue = 0;
    uint8_t resetFlag = 0;
    int32_t resetRequest = 0;
    float stuckTime = 0;

    int32_t trailerIndex = -1;
    int32_t trafficMode = 0;
    int32_t trafficModePrevious = 0;
    int32_t changedState = 0;
    int32_t changedStatePrevious = 0;
    float screenFade = 0;

    CarSoundBlock sound{};

    CarPhysic body;
};

// A trailer instance (Haenger) with its rigid body.
class Haenger {
public:
    Haenger();
    ~Haenger();
    Haenger(const Haenger&) = delete;
    Haenger& operator=(const Haenger&) = delete;

    uint8_t inUse = 0;
    int32_t type = -1;
    uint8_t drawnThisFrame = 0;
    DeformKeyframe* deformKeyframes = nullptr;
    RigidBody body;
};

// A loose kickable body of the pool gPylons.
class SinglePylon : public RigidBody {
public:
    SinglePylon();
    int32_t poolFlags = 0;
};

extern AutoStruct gCars[kMaxCars];
extern Haenger gTrailers[kMaxTrailers];
extern SinglePylon gPylons[kMaxPylons];
extern int32_t gNumCars;
extern int32_t gNumCarsAtStart;
extern int32_t gPlayerCar;
extern int32_t gNumPylons;
extern int32_t gPylonCursor;

// gNumCars bounded to the pool: loops over the race's cars never leave gCars.
inline int32_t RaceCarCount() { return gNumCars < 0 ? 0 : (gNumCars > kMaxCars ? kMaxCars : gNumCars); }

// The car index of a record, -1 for a pointer outside gCars.
int32_t CarIndexOf(const AutoStruct* car);
