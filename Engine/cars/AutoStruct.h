// The car record: one AutoStruct per car of a race in the fixed array gCars, with its rigid body
// CarPhysic registered in the physics world. Every subsystem reads and writes the record directly;
// a car is always addressed by its index in gCars (-1 none). The record grows with the car code:
// it holds what the race lifecycle, the frame and the simulation step touch so far.
#pragma once

#include <cstdint>

#include "cars/CarData.h"
#include "cars/CarDriving.h"
#include "cars/damage/DeformKeyframes.h"
#include "world/roads/RoadNet.h"
#include "cars/visuals/CarLights.h"
#include "cars/visuals/WheelEffects.h"
#include "physics/Obstacle.h"
#include "physics/RigidBody.h"
#include "core/MathLib.h"
#include "world/TrackPosition.h"

constexpr int32_t kMaxCars = 16;
constexpr int32_t kMaxTrailers = 64;
constexpr int32_t kMaxPylons = 128;
constexpr int32_t kCarWheels = 6;
constexpr int32_t kCarWheelTraces = kCarWheels;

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
class CollBase;
class Convex;
struct BodyJoint;
struct TrailerType;

// A car's controller input record: what the player's controls or the AI leave for the car.
struct CarControls {
    uint8_t buttons;
    float steering;
    float throttle;
    float brake;
    int32_t target;
};

constexpr int32_t kCarFlagWheelsOnGround = 0xF;  // bits 0..3: wheel 0..3 touches the ground
constexpr int32_t kCarFlagCameraLocked = 0x20000;
constexpr int32_t kCarFlagHeld = 0x40000;
constexpr int32_t kCarFlagLongFinalDrive = 0x400000;  // final drive x 2.48
constexpr float kLongFinalDriveFactor = 2.48f;
constexpr int32_t kCarTorqueTable = 32;
constexpr int32_t kCarAxleLinks = 4;

// The visible suspension of one wheel: the arm node A ("A" + "H"/"V" + "L"/"R" + "_") and its
// children B (arm), C, L (hub) and D (damper strut), with the values taken from their local matrices.
struct AxlePartLink {
    int16_t nodeA = -1, nodeB = -1, nodeC = -1, nodeL = -1, nodeD = -1;
    Vec3 pivotA{};        // A's local translation
    float armLength = 0;  // B's local x
    float cY = 0;         // C's local y
    float dX = 0;         // D's local x
    float lY = 0;         // L's local y (hub)
    float dRestLength = 0;  // D's local box maximum y
    float spare = 0;
    float side = 0;       // +1 right, -1 left
    float bZ = 0;         // B's local z x the sign of A's first matrix element
};

// Recent positions of a car or traffic car, newest last.
constexpr int32_t kTrailSamples = 50;
struct TrailSample {
    float x, y, z;  // file units
    float time;     // gGameTime
};
struct PositionTrail {
    TrailSample samples[kTrailSamples];
    int32_t count = 0;
};
// Appends a position, or moves the newest sample while it is less than 0.2 s past its predecessor.
void PushPositionTrail(PositionTrail& trail, const Vec3& position);

// Who a crash of the crash watch was against.
constexpr int32_t kCrashPartnerNone = 0, kCrashPartnerTraffic = 1, kCrashPartnerTrailer = 2;

class AutoStruct;

// The car's body with its driving members. Lengths of the record are file units, the body's engine
// units; the orientation is the column form (the body's rotation is its transpose).
class CarPhysic : public RigidBody {
public:
    AutoStruct* owner = nullptr;
    BodyWheel wheels[kCarWheels];
    float wheelGripCopy[kCarWheels]{};
    Convex* collisionModel = nullptr;
    uint8_t collisionModelSet = 0;
    int32_t carFlags = 0;
    uint8_t wheelSkid[kCarWheels]{};   // 0 none, 1 spinning or airborne, 2 sliding locked
    float wheelForwardSpeed[kCarWheels]{};
    float wheelSideSpeed[kCarWheels]{};
    Vec3 wheelGroundVelocity[kCarWheels]{};
    Vec3 worldPosition{};      // file units
    Vec3 previousWorldPosition{};
    Mat3 previousOrientation{};
    Mat3 orientation{};        // columns: the car's x, y, z axes in world space
    Vec3 worldVelocity{};
    Vec3 localAngularVelocity{};
    Vec3 previousLocalAngularVelocity{};
    Vec3 worldAcceleration{};
    Vec3 localAcceleration{};
    // What rocks the body on its springs, eased over a few frames: the side acceleration (g), the roll
    // rate, the forward acceleration (g), the upward acceleration (g) and the upward speed.
    float swayInputs[5]{};
    Vec3 cogOffset{};          // centre of gravity, file units
    Vec3 frontAnchor{};        // half track width, height, longitudinal position (file units)
    Vec3 rearAnchor{};
    float springFactor = 0;
    float antiRoll = 0;
    float suspensionCompression[kCarWheels]{};
    float wheelValuesA[kCarWheels]{};
    float wheelValuesB[kCarWheels]{};
    float federMin = 0;
    float federMax = 0;
    float wheelTilt[kCarWheels]{};
    float massCopy = 0;
    float steeringTarget = 0;  // -0.6..0.6
    float steeringAngle = 0;   // -0.8..0.8
    float aiSteerValues[2]{};
    float wheelAngles[4]{};    // front left, front right, third-axle left, third-axle right
    float steeringOutput = 0;
    float slipAngle = 0;
    float damperFactor = 0;
    float grip = 0;
    float rearGripFactor = 0;
    float pitchInertia = 0, yawInertia = 0, rollInertia = 0;
    float controlFrameValue = 0;  // the controls set it to 1.0 every frame
    float wheelLoads[kCarWheels]{};
    float slideIntensity[kCarWheels]{};
    float wheelFactorA[kCarWheels]{};
    float wheelFactorB[kCarWheels]{};
    float wheelValuesC[kCarWheels]{};
    float lateralForce[kCarWheels]{};
    float longitudinalForce[kCarWheels]{};
    Vec3 wheelForces[kCarWheels]{};  // per wheel the force pair of its contact (lateral, longitudinal, 0)
    float localAccelX = 0, localAccelZ = 0;
    float frontWeightShare = 0;
    float frontTyreRadius = 0, rearTyreRadius = 0;
    float wheelSpinAngle[kCarWheels]{};
    float wheelAngularSpeed[kCarWheels]{};
    float diffLock = 0;
    float torqueCurve[kCarTorqueTable]{};
    float torqueStep = 0;      // rpm between samples
    float gearRatios[kCarGearRatios]{};  // reverse, neutral 0, first .. top; gear g uses [g + 1]
    int16_t driveLayout = 0;   // 0 rear, 1 front, 2 all-wheel
    int16_t gear = 0;          // -1 reverse, 0 neutral, 1.. forward
    int16_t gearCount = 0;
    int16_t previousGear = 0;
    uint8_t gearBlocked[kCarBlockedGears]{};
    int16_t blockedGearCount = 0;
    float engineSpeed = 0;     // rpm
    float throttle = 0;
    float brake = 0;
    float previousEngineSpeed = 0;
    float engineSpeedRate = 0;
    float lookupEngineSpeed = 0;
    float previousWheelEngineSpeed = 0;
    float previousTimeStep = 0;
    float frontSlip = 0, rearSlip = 0;
    float selfAligning = 0;
    float slipReductionFront = 0, slipReductionRear = 0;
    float frontSlipResult = 0, rearSlipResult = 0;
    float speed = 0;           // m/s
    float previousSpeed = 0;   // m/s, the speed of the step before (a reset sets both to the standstill)
    float maxEngineSpeed = 0;
    float governedSpeed = 0;
    float governedSpeedBoost = 0;
    float topSpeed = 0;        // m/s
    float clutch = 0;
    float engineTorque = 0;
    float clutchTorque = 0;
    float airDrag = 0;         // the car's drag; the body keeps its own copy
    float slideValue = 0;
    float waterHeight = -5000.0f;
    float startValue = 0;
    float clutchCapacity = 0;
    float engineInertia = 0;
    float engineBraking = 0;
    float maxTorque = 0;
    float soundValue = 0;      // 2 x Sound0
    float soundVolume = 0;     // SndVolume / 100
    float shiftDelay = 0;
    float effectiveThrottle = 0;
    float shiftTimer = 0;
    float aiValue = 0;
    float modelRadius = 0;
    float handbrake = 0;

    // Driving state the car record does not hold otherwise: controls, gearbox, ground samples,
    // contacts and resets (cars/CarDriving.h).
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

    // Model slots 0..10: body, wheels 0..3 (front left, front right, rear left, rear right), low
    // detail, five spare (-1); then the shadow texture, and driver, head, cockpit and arms.
    int32_t bodyModel = -1;
    int32_t wheelModels[4] = {-1, -1, -1, -1};
    int32_t lowDetailModel = -1;
    int32_t spareModels[5] = {-1, -1, -1, -1, -1};
    void* shadowTexture = nullptr;  // the car's "Shadow.tga" or the shared default
    uint8_t sharedShadow = 0;       // shadowTexture is the shared default (one reference held)
    int32_t driverModel = -1, headModel = -1, cockpitModel = -1, armsModel = -1;
    int32_t modelStates[8] = {};
    void* texture = nullptr;        // the car's own texture (counted in gLiveTextureCount)
    void* ownedObject = nullptr;    // released with the car
    DynRaceLine* raceLine = nullptr;
    CollBase* hull = nullptr;       // the car's collision model, the body's shapes
    uint8_t cockpitHasMirror = 0;

    AxlePartLink axleLinks[kCarAxleLinks];
    int32_t wheelCount = 4;         // 6 with a third axle
    uint8_t thirdAxle = 0, thirdAxleDrawn = 0;
    uint8_t hitch = 0;              // the hitch lies more than 5 units ahead of the model's rear end
    uint8_t Minilader = 0;
    float thirdAxleZ = 0;           // model units

    // Tyre tracks, smoke, dust and sparks of each wheel.
    WheelTrace wheelTraces[kCarWheelTraces];

    // Lights and markers.
    CarLightState lights;
    int16_t lightHandles[6] = {-1, -1, -1, -1, -1, -1};
    int32_t lightHandle = -1;
    float lightPhase = 0;
    float brakeLight = 0;
    int32_t inShadow = 0;
    float shadeValue = 0;
    int32_t dirtDirection = 0;
    float lightFlash = 0;
    uint8_t horn = 0;
    float aiLightTimer = 0, aiLightClock = 0;
    int16_t lightMode = 0;
    int32_t sirenState = 0;         // 0 off, 1 siren with lights, 2 lights only
    uint8_t hasLightParts = 0;
    uint8_t sirenSound = 1;
    uint8_t sirenOn = 0;

    // Respawn.
    uint8_t onTrack = 0;
    uint8_t respawnValid = 0;  // the reset countdown itself is resetTimer/resetFlag/resetRequest below
    Vec3 respawnPosition{};    // where a reset puts the car down (file units), kept by the race rules
    Mat3 respawnOrientation{};
    uint8_t respawnPoseTaken = 0;  // the race's first pose is in respawnPosition/respawnOrientation
    RoadPosition roadPosition;       // where the car is on the road network
    int32_t respawnRoadSegment = -1; // the road segment and parameter at the stored place; -1 none yet
    float respawnRoadParam = 0;
    uint8_t respawnAltMode = 0;      // RespawnAltMode when the place was stored: the pose is used as it is
    float respawnStoreTimer = 0;     // how long the car has driven fit to store a place
    uint8_t forceRespawnStore = 0;   // store at the next good step without waiting
    Vec3 setBackPosition{};
    float setBackTimer = 0;
    uint8_t setBackPlaced = 0;

    uint8_t liftRequest = 0;        // suspension lift
    float liftFraction = 0;         // 0..1

    int16_t lightWord = 0;
    uint8_t noReset = 0, noBarrier = 0;
    uint8_t fragile = 0, hitFlag = 0;

    // Script flags.
    uint8_t RespawnAltMode = 0, NoRespawnHere = 0, resetPointHold = 0, IgnoreBlocking = 0;
    uint8_t NoChase2Camera = 0, NoChaseForTrucks = 0;
    float scriptCameraValues[2] = {};
    uint8_t NoWaterCheck = 0, NoWheelDetach = 0, HallEffect = 0, IsInCarPark = 0;
    uint8_t NitroAllowed = 0;  // the AI may burn nitro (cleared at every race setup)

    PositionTrail trail;
    // The rewind's crash watch (race/replay): the timer runs from the blow on (-1 idle), the partner is
    // the traffic car or trailer whose hit started it (the hits come in through body.drive's record).
    float crashTimer = -1.0f;
    float crashTime = 0.0f;       // gGameTime of the blow
    int32_t crashPartnerKind = 0;  // one of kCrashPartner*
    int32_t crashPartner = -1;     // its index in the traffic array or in gTrailers
    // Set while the HUD's arrow points at the car's script target; a rewind of the car then circles it.
    uint8_t scriptTargetFlag = 0;

    // Race values.
    float lastResetTime = 0;
    int32_t Lap = 0;
    int32_t Position = 1;
    int32_t raceCounter = 0;
    float respawnBlink = 0;         // seconds; the car blinks while above 0
    int32_t respawnTrackIndex = -1;
    // Set for a car that races along a track line: the place the race keeps for its resets then takes
    // the track point it stood at, so a reset puts it back on the line where it last drove fit.
    uint8_t keepTrackIndex = 0;
    float Damage = 0;               // 0..100
    float misfireTimer = 0, misfirePause = 0;
    float steeringPull = 1.0f;
    static constexpr int32_t kDamageGroups = 5;  // motor, animation, chassis, hull, brake
    float damageGroups[kDamageGroups][10] = {};  // [0] total, [8] effect value

    DeformState deform;
    float startHold = 0;
    uint8_t carState = 0;
    int16_t carStateWord = 0;       // 5 destroyed
    uint8_t respawnEnabled = 0;

    // Copied for drawing and the cameras by the set-up.
    float boxMaxX = 0, boxMinZ = 0, boxMaxZ = 0;
    float cameraValues[kCarCameraValues] = {};
    float cameraExtra[3] = {};
    float drivenDistance = 0;
    int16_t drawState = 0;          // 0 drawn this frame, -1 culled
    uint8_t bodyQueued = 0;
    Vec3 headOffset{};
    float headSway[3] = {};
    float bodySway[3] = {};         // lateral, longitudinal, vertical, -1..1; recorded with the replay
    float armsPivot[4] = {};
    int32_t instrumentKinds[2] = {};
    float instrumentValues[kCarInstrumentPairs][2] = {};

    int32_t carIndex = -1;
    // Another car record that stands for this car while the flag is set (-1 none).
    int32_t redirectIndex = -1;
    uint8_t redirectFlag = 0;
    uint8_t active = 0;             // the car takes part in the race
    uint8_t inRace = 0;             // set by the race set-up, cleared when the car leaves the race
    uint8_t drawEnabled = 0;        // the car is drawn
    uint8_t finishedOrOut = 0;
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
    int32_t carrierNode = -1;       // the body model's drone-launch part (node), where a carried drone rides

    // Start.
    uint8_t startFlag = 0;
    int32_t startValue = 0;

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
    // The screen's fade from and to black (DrawIntroFade draws it): from 2 down to 1 the view darkens,
    // from 1 down to 0 it comes back; each race starts at 1, a camera flight's last second raises it.
    float screenFade = 0;
    // The camera fade (DrawPlayerFade draws it in grey while it lies in (0, 1]) and the view's pulse,
    // 0 to 2.
    float flashPulse = 0;

    CarSoundBlock sound{};

    // What the heads-up display reads of the drivetrain and the race rules, and its own per-car
    // state (start lights, status and centre messages, score banner).
    float nitroAmount = 0;
    uint8_t nitroActive = 0;          // nitro burns
    uint8_t speedMarkerFlag = 0;      // the script's target speed is shown
    float speedMarkerSpeed = 0;       // in the player's unit
    // Position, Lap and Damage are the record's race values above.
    float StartCountdown = -1;        // seconds until the car is released
    float CurrentLapTime = 0, LastLapTime = 0, RaceTime = 0;
    float LapDistance = 0;            // within the current lap, track units
    float TrackDistance = 0;          // along the track line
    uint32_t score = 0;
    uint8_t scoreBannerFlag = 0;
    uint8_t statusActive = 0;
    uint8_t statusHandled = 0;
    int16_t statusIndex = 0;
    float statusTimer = 0;
    float centreMessageTimer = 0;
    int32_t startLightState = -1;

    CarPhysic body;

    Vec3 boxCorners[8] = {};
    float obstacleBounds[6] = {};   // minimum x, y, z, maximum x, y, z (file units)
    int16_t reversing = 0;
    float speedLimit = 0;           // m/s, 0 none
    float jolt = 0, joltKept = 0;
    float peakImpact = 0;           // the largest impact value of the race
    // Scenery the car knocked over: the objects since the first one (a piece-meal object counts up
    // to 3), the game-clock time of that first one, and a timer set to 1.0 at every knock.
    int32_t knockCount = 0;
    float knockStartTime = 0;
    float knockTimer = 0;

    // The car's finished word: 1 once the race rules, the script or a mission finished it, the stuck rule
    // or a set-back sent it back, or its destruction began; the stuck rule leaves such a car alone.
    int32_t FinishState = 0;
    PartStateList partStates;

    int32_t destructionStage = 0;   // 0..6
    float destructionTimer = 0;
    float respawnDelay = 0;
};

constexpr int32_t kTrailerWheels = 8;
constexpr int32_t kTrailerProbes = 4;

// A trailer instance (Haenger): its own rigid body with wheels and probes, hitched to the body that
// tows it by a ball joint it owns. Its type (gTrailerTypes) holds what came from the trailer folder.
// Traffic and the computer drivers meet it as an obstacle with its type's model box.
class Haenger : public IObstacleBase {
public:
    Haenger();
    ~Haenger();
    Haenger(const Haenger&) = delete;
    Haenger& operator=(const Haenger&) = delete;

    int32_t GetKind() override { return kObstacleTrailer; }
    Vec3* GetPosition(Vec3* out) override { return RigidBodyObstacle::PositionOf(body, out); }
    Vec3* GetVelocity(Vec3* out) override { return RigidBodyObstacle::VelocityOf(body, out); }
    Mat3* GetRotation() override { return &body.rotation; }
    float GetMass() override { return body.mass; }
    ObstacleBox* GetBounds(ObstacleBox* out) override;
    // A trailer hitched to a traffic car is a new obstacle: the traffic drives it with its car.
    int32_t GetChangeStamp() override;

    uint8_t inUse = 0;              // the slot holds a trailer
    int32_t type = -1;              // slot of gTrailerTypes
    uint8_t drawnThisFrame = 0;
    RigidBody body;
    BodyJoint* hitchJoint = nullptr;
    BodyWheel wheels[kTrailerWheels]{};
    ProbePoint probes[kTrailerProbes]{};
    float brakeFactor = 0;
    float lengthOffset = 0;         // negative for a trailer that reaches behind the hitch
    float drawDistance = 4000.0f;
    int32_t inShadow = 0;
    float shadeValue = 0;
    uint8_t inView = 0;
    PartStateList partStates;
    PositionTrail trail;            // where it stood lately: a crash partner's place for the crash camera
    DeformState deform;
    uint8_t empty = 0;              // the load has been dropped
    float waterLevel = -5000.0f;    // file units
    float splashClock = 0;
    float noDeformTime = 0;
    int32_t scoreValue = 0, remainingScore = 0;
    float flameTimer = 0, smokeTimer = 0, burnTime = 0;
    uint8_t reloadKeep = 0;         // the quick reload keeps this trailer as it is
};

// A loose body of the pool gPylons: a knocked-over scenery object, a piece of one, a torn-off wheel or
// a model node that broke off (cars/loosebodies/SinglePylons.h).
class Convex;
class SinglePylon : public RigidBodyObstacle {
public:
    SinglePylon();
    int32_t GetKind() override { return kObstacleLooseBody; }
    // The local box of its node of the model (node 0 for a whole model), from the knocked-loose variant
    // when the model has one.
    ObstacleBox* GetBounds(ObstacleBox* out) override;
    // A recycled entry is a new obstacle.
    int32_t GetChangeStamp() override { return serial; }
    int16_t active = 0;           // the entry holds a body
    int16_t asleep = 0;           // sleep state 2 or more at the last update
    int16_t kind = 0;             // the object type's kick mode; 2 for other bodies; 4 raises the box
    int16_t sourceList = 3;       // 0 track objects, 1 placed, 2 dynamic, 3 none
    int16_t inShadow = 0;
    float shade = 0;
    float pylonScale = 1.0f;
    Vec3 storedPosition{};        // file units
    Vec3 previousStoredPosition{};
    Vec3 storedVelocity{};        // engine units per second
    Vec3 storedAngularVelocity{}; // (-w.X, -w.Y, w.Z) in the body's axes
    Mat3 storedOrientation{};     // the rotation transposed
    Vec3 massCentre{};            // model units at scale 1
    float drag = 1.5f;
    float waterLevel = -5000.0f;  // file units
    float splashClock = 0;
    float soundRange = 0;
    Convex* boxShape = nullptr;   // owned; null when the body uses a model hull
    int16_t objectIndex = -1;
    int16_t model = -1;
    int16_t node = -1;            // -1 the whole model
    int32_t serial = 0;
    int32_t bodyHitSample = -1, worldHitSample = -1;
    int32_t creditedCar = -1;
    int32_t basePoints = 0, remainingPoints = 0;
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

// The car index of a record, -1 for a pointer outside gCars (asked several times per car and step).
inline int32_t CarIndexOf(const AutoStruct* car) {
    if (car < &gCars[0] || car >= &gCars[kMaxCars]) return -1;
    return static_cast<int32_t>(car - &gCars[0]);
}


// The car's grip factor: what its tyres hold against the gravity's pull (the set-up's grip); a car the
// set-up has not reached holds as a plain tyre does.
inline float CarGripFactor(const AutoStruct& car) { return car.body.grip > 0.0f ? car.body.grip : 1.0f; }
