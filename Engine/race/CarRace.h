// The race fields of each car: its clocks, laps and position, its start and finish state, boost,
// its ten damage records and its wreck state. One record per entry of gCars, same index; the race
// set-up clears them, the race progress and the damage model write them every step, and the AI, the
// HUD, the script and the results read them. Track distances are in track (file) units.
#pragma once

#include <cstdint>

#include "core/RaceInfo.h"

class AutoStruct;

// Car flag bits the race rules write into CarPhysic::carFlags (the finished and out bits are the
// car record's kCarFlagFinished and kCarFlagOutOfRace).
constexpr int32_t kCarFlagHeldAtStart = 0x40000;  // held at the line until the countdown releases it
constexpr int32_t kCarFlagAiDriven = 0x200000;    // driven by the computer in this step

// Wheels 0 .. 3 on the ground: car flag bits 0x1 .. 0x8.
constexpr int32_t kWheelsOnGroundAll = 0xF;

// AI behaviours (CarRaceProgress::AiMode is the car record's aiMode).
constexpr int32_t kAiRace = 0;
constexpr int32_t kAiWeave = 1;
constexpr int32_t kAiBlock = 2;
constexpr int32_t kAiPassTarget = 3;
constexpr int32_t kAiStationKeeping = 4;
constexpr int32_t kAiAvoidBehind = 5;
constexpr int32_t kAiRam = 6;
constexpr int32_t kAiIdle = 7;

// Damage records of a car.
constexpr int kDamageRecords = 10;
constexpr int kDamageSlices = 5;
constexpr int kDamEngine = 0;
constexpr int kDamGearbox = 1;
constexpr int kDamChassis = 2;
constexpr int kDamBody = 3;
constexpr int kDamBrakes = 4;
constexpr int kDamTyre0 = 5;  // tyres 0 .. 3 are records 5 .. 8
constexpr int kDamWorstTyre = 9;
constexpr int kCarTyres = 4;
constexpr int kMaxCarGears = 8;
constexpr int kCarTimers = 6;
constexpr int kCarContactTimers = 4;

// Wreck kinds (CarRaceProgress::WreckKind).
constexpr int16_t kWreckTimeOut = 1;
constexpr int16_t kWreckEliminated = 2;
constexpr int16_t kWreckWrecked = 3;
constexpr int16_t kWreckTargetRun = 5;
constexpr int16_t kWreckStopped = 6;

struct DamageRecord {
    float value;                   // 0 .. 100
    float previous;                // value at the previous step
    float slices[kDamageSlices];   // rises of the last five 0.1 s slices, newest first
    float sliceTimer;
    float effect;                  // ((value - 50) * 0.02) clamped 0 .. 1, squared
    float spare;
};

struct CarRaceProgress {
    // Clocks and laps.
    float RaceClock;
    float DrivingClock;
    float LapClock;
    float LastLapTime;     // 0 = none yet
    float BestLapTime;
    float SlowestLapTime;
    int32_t LapCounter;    // loop: line crossings; point to point: 0 before the start, 1 on course, 2 beyond the finish
    int32_t Lap;           // the highest LapCounter reached
    int32_t Position;      // 1-based
    int32_t PreviousPosition;
    uint8_t PositionFixed;
    float Progress;        // ranking key
    float PreviousRaceTime;
    float PreviousDistance;     // distance along the track at the previous step
    int32_t PreviousPointIndex;
    float PreviousLapDistance;
    uint8_t NoFirstLapTime;
    uint8_t PastLineAtStart;    // the head start wrapped the car past the line

    // Checkpoints and the start.
    int32_t CheckpointIndex;    // -1 none
    int32_t NextCheckpointIndex;
    float CheckpointFade;
    float TimeLeft;
    float StopTimer;
    uint8_t TooFastAtPoint;     // at the stop point, but not yet slow enough to count
    float CrossingValue;        // signed distance to the next gate's plane at the last step
    int32_t NextFileRoutePoint; // point of the selected route file nearest to the next point (any-order routes)
    uint8_t StopHint;           // at a place of the career town, too fast for it to serve the car
    float StartCountdown;       // -1 not shown
    uint8_t OffTrack;
    uint8_t IsRacer;
    uint8_t StartSpeedFlag;
    uint8_t TargetReached;
    int32_t MinSpeedCounter;
    float FallReference;        // height the target run measures falls from; below -5000 none

    // Speed passes and average speed.
    float SpeedPassTimer;
    int32_t SpeedPassCount;
    float TopSpeed;             // m/s
    float AverageSpeed;         // m/s
    float AverageDistanceSum;
    float AverageTimeSum;

    // Ghost after a reset.
    float GhostTime;
    uint8_t Ghost;
    uint8_t GhostHeld;

    // Boost. The amount of nitro left is the car's own (CarBoostAmount): the drivetrain burns it,
    // the race refills it.
    uint8_t BoostActive;
    float BoostRefillTimer;
    float BoostRefillLeft;
    float BoostIdleTime;
    int32_t BoostCounter;
    int32_t BoostCounterB;

    // AI behaviour for the race (the behaviour itself is the car record's aiMode and aiTarget).
    int32_t AiBehindTarget;
    int32_t SteerMode;
    float RubberBand[2];

    // Timers the race rules keep per car.
    float Timers[kCarTimers];                // count down to 0
    float ContactTimers[kCarContactTimers];  // time since the last contact, count up
    float ContactCooldown[kRaceMaxCars];
    uint8_t ContactHold;

    // Car geometry the grid uses, track units: front and rear extent along the forward axis and the
    // ride height. Zero extents take the body model's box at the set-up.
    float FrontExtent;
    float RearExtent;
    float RideHeight;
    float TrailerRearExtent;    // 0 without a trailer

    // Damage model.
    DamageRecord DamageRecords[kDamageRecords];
    float EngineTemp;           // 0 .. 1
    float BrakeTemp;            // 0 .. 100
    float BrakeFade;            // 0 .. 1
    uint8_t TyreBurst[kCarTyres];
    uint8_t LostGear[kMaxCarGears];
    int32_t LostGearCount;
    float WreckTimer;           // -1 never wrecked
    float SmokeTimer;
    float Damage;               // percent
    int32_t CarValue;
    int32_t CarValueReported;
    uint8_t HitByPlayer;
    uint8_t DamageGoalCar;
    float DamageGoalTimer;
    uint8_t OutOfRace;
    int16_t WreckKind;
    float WreckDelay;
    float PreviousWorldPosition[3];  // tyre wear counts the distance since the last step
    uint8_t HavePreviousPosition;
    uint8_t IsDarun;
    uint8_t DroneActive;
    // Driving statistics of the profile: where the car last touched the ground and took off, how
    // long it has been in the air.
    float StatsGroundPosition[3];
    float StatsTakeOffPosition[3];
    float AirborneTime;
    int32_t RampsCounted;  // the race's ramps jumped that the profile already holds
};

extern CarRaceProgress gCarRace[kRaceMaxCars];

// The race record of a car, null for a pointer outside gCars.
CarRaceProgress* CarRaceOf(const AutoStruct* car);
// The nitro the car has left: the drivetrain's amount, which the boost burns and the race refills.
float& CarBoostAmount(AutoStruct& car);
// Copies each car's position, laps, clocks, countdown, damage and boost into the fields of the car
// record that the HUD reads; the race state update does so every step, the set-up once.
void PublishCarRaceValues();
