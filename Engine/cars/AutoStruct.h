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
