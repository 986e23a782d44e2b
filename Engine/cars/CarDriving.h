// What a car keeps for driving between simulation steps: the drivetrain's set-up values, the state
// of the controls, gearbox, clutch and engine, the per-wheel ground samples of the last physics step
// and the reset bookkeeping. One block inside the car body (CarPhysic::drive) so that the controls,
// the engine, the after-physics update and the resets read and write one place; the car set-up
// fills the parameters, everything else is the driving code's own.
//
// Units: engine speed in rpm, wheel spin in rad/s (9.55 converts), lengths of the anchors and tyre
// radii in file units (a tenth of that in engine units), speeds in m/s.
#pragma once

#include <cstdint>

#include "core/MathLib.h"

// Gear ratio table: ratio[g + 1] for gear g = -1 (reverse) .. kMaxForwardGears.
constexpr int32_t kGearRatioSlots = 9;
constexpr int32_t kMaxForwardGears = kGearRatioSlots - 2;
constexpr int32_t kBlockedGearSlots = 10;
constexpr int32_t kTorqueSamples = 32;
constexpr int32_t kDriveWheels = 6;

// Drive layouts (Antrieb).
constexpr int16_t kDriveRear = 0;
constexpr int16_t kDriveFront = 1;
constexpr int16_t kDriveAll = 2;

constexpr float kRadPerSecToRpm = 9.55f;
constexpr float kRpmToRadPerSec = 0.10471204f;
constexpr float kNoWaterLevel = -5000.0f;

// The drivetrain's set-up; the car set-up writes it from the car's data.
struct DriveParams {
    float gearRatios[kGearRatioSlots];
    int16_t gearCount;
    uint8_t blockedGears[kBlockedGearSlots];  // [g] set: gear g cannot be engaged
    int16_t Antrieb;                          // drive layout
    float diffLock;                           // 0 open .. 1 locked
    float rearDriveShare;                     // percent of the torque at the rear with all-wheel drive
    float torqueCurve[kTorqueSamples];
    float torqueStep;                         // rpm between samples
    float engineInertia;                      // J
    float engineBraking;                      // B
    float clutchCapacity;
    float governedSpeed;
    float boostedGovernedSpeed;
    float DzbOffset;                          // rev-limiter cut offset, rpm
    float brakeFactor;
    float frontSlip, rearSlip;                // slip values of the tyres
    float SchRedV, SchRedH;                   // slip reduction speeds front and rear
    float frontTyreRadius, rearTyreRadius;    // file units
    float frontAnchorZ, rearAnchorZ;          // wheel anchors along the car, file units
    float frontAnchorY;
    float thirdAxleZ;
    uint8_t thirdAxle;
    float frontHalfTrack;                     // file units
    float rearGripFactor;
    float frontWeightShare;
    float computerGripScale;                  // grip factor of computer-driven cars
};

// The ground under one wheel after the physics step.
struct WheelGround {
    int32_t contactId;       // chunk << 16 | triangle within the chunk; negative none
    int32_t chunk;
    int32_t triangle;        // chunk's first triangle + local index
    float u, v;              // barycentric weights of the second and third vertex
    uint32_t colour;         // 0x00RRGGBB
    uint32_t shadedColour;
    int16_t material;
    int16_t surfaceId;       // 0..31
    int16_t surfaceType;
    uint8_t valid;
    Vec3 normal;
    float surfaceValue;
};

struct CarDriving {
    DriveParams params{};

    // Controls.
    float steerTarget = 0;
    float steerAngle = 0;
    float steerOutput = 0;
    float slipAngle = 0;
    float wheelAngles[4] = {};     // front left, front right, third axle left, right
    float aiSteerScale = 0;        // the steering value the AI reads, divided by the limit
    float handbrake = 0;
    float lightFlash = 0;
    uint8_t horn = 0;
    int32_t lightMode = 0;
    int32_t sirenState = 0;
    uint8_t sirenSound = 0;        // the car has a siren sample
    uint8_t sirenLights = 0;
    float lightPhaseOffset = 0;    // above 0: the car has siren light parts
    uint8_t raceRequest = 0;
    int32_t reversing = 0;         // -1 may reverse, 0 forward, 1 reversing
    uint8_t brakeAssist[2] = {};
    float brakeAssistRamp = 0;
    float keepOne = 1.0f;          // the value the controls keep at 1.0
    float steeringPullDirection = 0;
    float chassisDamage = 0;       // effect value of the chassis damage group
    float animationDamage = 0;     // effect value of the animation damage group

    // Engine and drivetrain.
    float clutch = 0;
    float prevEngineSpeed = 0;
    float engineSpeedRate = 0;
    float lookupSpeed = 0;
    float prevGearboxSpeed = 0;    // C of the previous step
    float prevDt = 0;
    float clutchTorque = 0;
    float effectiveThrottle = 0;
    float shiftTimer = 0;
    float shiftDelay = 0;
    float shiftSoundTimer = 0;
    float revLimiter = 0;          // 0 off, else the speed the engine must fall below
    int16_t revLimiterSound = -1;  // sample of the car's sound set
    int16_t layout = kDriveRear;
    uint8_t boost = 0;
    float boostTimer = 0;
    int32_t boostCount = 0;
    uint8_t noNitro = 0;
    float nitroAmount = 0;
    float misfireTimer = 0;
    float startHoldTimer = 0;
    uint8_t stateByte = 0;         // a set value cuts the throttle (wreck, out of fuel)
    float speedLimit = 0;
    float frontSlipResult = 0, rearSlipResult = 0;
    uint8_t wheelGate[kDriveWheels] = {};
    uint8_t fakedBrakeGrip = 0;

    // After the physics step.
    Vec3 prevWorldPosition{};
    Mat3 prevOrientation{};
    Vec3 prevVelocity{};
    Vec3 worldAcceleration{};
    Vec3 localAcceleration{};
    Vec3 localAngularVelocity{};
    float bodySpeed = 0;
    float wheelCompression[kDriveWheels] = {};
    float wheelForwardSpeed[kDriveWheels] = {};
    float wheelSideSpeed[kDriveWheels] = {};
    Vec3 wheelContactPosition[kDriveWheels]{};
    uint8_t skidLevel[kDriveWheels] = {};
    float slideIntensity[kDriveWheels] = {};
    WheelGround ground[kDriveWheels]{};
    float landingJolt = 0;
    float drivenDistance = 0;
    float displaySpeed = 0;
    int32_t displaySpeedRounded = 0;
    float slideValue = 0;
    float gripBlend = 0;
    float wheelGrip[kDriveWheels] = {1, 1, 1, 1, 1, 1};  // the wheels' own grip copies

    // Water.
    float waterLevel = kNoWaterLevel;  // file units
    float splashClock = 0;

    // Resets.
    uint8_t onTrack = 1;
    uint8_t respawnEnabled = 0;    // also enables the align torque
    uint8_t noReset = 0;
    int32_t incident = 0;
    float stuckTimer = 0;
    uint8_t respawnValid = 0;
    Vec3 respawnPosition{};
    Mat3 respawnOrientation{};
    int32_t storedTrackIndex = -1;
    int32_t noTrackRespawnIndex = 0;
    float respawnBlink = 0;
    float lastResetTime = 0;
    float setBackTimer = 0;
    Vec3 setBackPosition{};
    uint8_t setBackDone = 0;
    uint8_t barrierLatch = 0;
    uint8_t noBarrier = 0;
};
