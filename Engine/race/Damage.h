// Damage tuning, the damage model and wrecks. Every car carries ten damage records (engine, gearbox,
// chassis, body, brakes, four tyres, the worst tyre); impacts add to them, and the damage model adds
// wear from the way the car is driven and derives the single Damage percentage. The constants come
// from the text file "damage": lines of a key and a value, every double quote removed first.
#pragma once

#include <cstdint>
#include <string>

class AutoStruct;

constexpr int kDamageTuningKeys = 26;

// The 26 tuning values in the file's key order.
struct DamageTuning {
    float TempCool;     // DAM_TEMP_COOL
    float TempHeat;     // DAM_TEMP_HEAT
    float TempGear;     // DAM_TEMP_GEAR
    float TempNitro;    // DAM_TEMP_NITRO
    float TempMin;      // DAM_TEMP_MIN
    float TempMax;      // DAM_TEMP_MAX
    float TempMotor;    // DAM_TEMP_MOTOR
    float TireDrift;    // DAM_TIRE_DRIFT
    float Tire2Wheel;   // DAM_TIRE_2WHEEL
    float TireDist;     // DAM_TIRE_DIST, stored as 0.1 / value (wear per track unit)
    float TireTemp;     // DAM_TIRE_TEMP
    float TireGrip;     // DAM_TIRE_GRIP
    float TireSchlupf;  // DAM_TIRE_SCHLUPF
    float BrakeTemp;    // DAM_BRAKE_TEMP
    float ShockFactor;  // DAM_SHOCK_FACTOR
    float ShockOffroad; // DAM_SHOCK_OFFROAD
    float CrashHull;    // DAM_CRASH_HULL
    float CrashBrake;   // DAM_CRASH_BRAKE
    float CrashChass;   // DAM_CRASH_CHASS
    float CrashMotor;   // DAM_CRASH_MOTOR
    float CrashGear;    // DAM_CRASH_GEAR
    float CrashAnim;    // DAM_CRASH_ANIM
    float GearSchalt;   // DAM_GEAR_SCHALT
    float HullStream;   // DAM_HULL_STREAM
    float BrakeHeat;    // DAM_BRAKE_HEAT
    float BrakeCool;    // DAM_BRAKE_COOL
};
static_assert(sizeof(DamageTuning) == kDamageTuningKeys * sizeof(float), "one float per key");

extern DamageTuning gDamageTuning;

// The file's keys in field order.
extern const char* const kDamageTuningKeyNames[kDamageTuningKeys];
// The built-in values (DAM_TIRE_DIST as written in the file, 300).
DamageTuning DefaultDamageTuning();

// Sets the defaults and reads "damage" from the current folder; a missing file keeps the defaults.
void LoadDamageTuning();
// Defaults, then the file at path; false (defaults kept) when it cannot be read.
bool LoadDamageTuningFile(const char* path, DamageTuning& out);
// Applies the lines of a file's text to out (the caller sets the defaults); the text reader's rules.
void ParseDamageTuning(const char* text, size_t size, DamageTuning& out);
// The file text for the values (DAM_TIRE_DIST written back as its distance).
std::string FormatDamageTuning(const DamageTuning& tuning);
// Writes the file through a temporary file and a rename; false on failure.
bool WriteDamageTuningFile(const char* path, const DamageTuning& tuning);

// The per-step damage model of a car.
void UpdateCarDamage(AutoStruct* car);
// Smoking tyre i (0..3) heats and wears its damage record by heat x DAM_TIRE_TEMP, at most to 100.
void WearTyreFromHeat(AutoStruct* car, int32_t wheel, float heat);
void TyreBurst(AutoStruct* car, int32_t tyre);
void EngineSmoke(AutoStruct* car);
// Once per race turns the car into a smoking wreck that is out of the race; while the wreck smokes
// every call runs its timer down.
void WreckCar(AutoStruct* car);
// Turns a reason to leave the race (WreckKind) into the car being out, after its delay.
void UpdateCarWreck(AutoStruct* car);
// RepairCar (race/RaceRules.h) undoes all of it.
// A contact of cars a and b (indices): a computer-driven car touched by a car a player drives is marked
// hit by the player, so that the damage it takes in this step counts as the player's damage points.
void MarkHitByPlayer(int32_t a, int32_t b);

struct CarRaceProgress;

// What the damage model reads of a driven car in one step.
struct DamageDriveState {
    float rpmRatio;        // engine speed / maximum engine speed
    int32_t gear;          // 0 neutral, -1 reverse
    int32_t gearCount;     // 0: no gearbox known, no wrong-gear wear and no lost gears
    float torqueNow;       // wheel torque in the current gear
    float torqueNext;      // wheel torque the next gear would give at its rpm
    float throttle;
    float brakePedal;
    uint8_t boosting;
    float slipSpeed;       // m/s
    float speed;           // m/s
    float brakeForceSum;   // the four wheels' brake forces
    float mass;
    int32_t wheelsOnGround;  // bits 0 .. 3
    float position[3];     // track units
};

DamageDriveState GatherDamageDriveState(const AutoStruct& car);
// Gives the car back the gears its gearbox damage cost it (the gearbox skips them while they are lost).
void RestoreLostGears(AutoStruct& car, CarRaceProgress& race);
// One step of the damage model for a car with the given drive state.
void UpdateCarDamageWith(AutoStruct& car, CarRaceProgress& race, const DamageDriveState& state, float dt);
// Damage from the records alone: the product rule over engine, gearbox, chassis, body, brakes and the
// worst tyre; also sets every record's effect.
float ComputeCarDamage(CarRaceProgress& race);
// A smoke puff of the colour at the car (tyre burst, engine smoke, wreck).
void EmitDamageSmoke(const AutoStruct& car, uint32_t colour, float lifetime);
// A smoke puff of the colour at one of the car's wheels (a tyre burst).
void EmitWheelSmoke(const AutoStruct& car, int32_t wheel, uint32_t colour, float lifetime);
// A puff from every marker point of the car's body model of the kind; how many puffs rose.
int32_t EmitSmokeAtPoints(const AutoStruct& car, int32_t kind, uint32_t colour, float lifetime, float sizeScale);
// A damage one-shot (tyre burst, wreck) at the car, at the impact volume, heard by its player in split
// screen.
void PlayDamageSample(const AutoStruct& car, int32_t sample);
