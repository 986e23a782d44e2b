// A car's parameters: collected from the car tables of the data set and the car's race-grid entry
// into one CarData record per car, once per load. The physics set-up derives everything from it.
// The second half is the car-tuning readout of the developer overlay: one line per tuning value.
#pragma once

#include <cstdint>

#include "core/MathLib.h"

class AutoStruct;
struct RaceGridEntry;

// Data-set tables of the cars: in every table a row holds one property, a column one car (engine,
// gearbox, tyre); tables 120, 140 and 136 are lists by row.
constexpr int32_t kTableCars = 23;
constexpr int32_t kTableCarPhysics = 30;
constexpr int32_t kTableEngines = 39;
constexpr int32_t kTableGearboxes = 40;
constexpr int32_t kTableTyres = 41;
constexpr int32_t kTableVinyls = 120;
constexpr int32_t kTableRims = 136;
constexpr int32_t kTableVinylAddOns = 140;

constexpr int32_t kCarGearRatios = 9;      // reverse, neutral, gears 1..7
constexpr int32_t kCarMaxGears = kCarGearRatios - 2;
constexpr int32_t kCarBlockedGears = 10;   // indexed by gear number
constexpr int32_t kCarTorqueSamples = 31;  // torque at k x NMStep
constexpr int32_t kCarCameraValues = 9;
constexpr int32_t kCarInstrumentPairs = 9;
constexpr int32_t kCarDriverMax = 11;
constexpr int32_t kCarSetupLines = 69;

struct CarData {
    int32_t carId;
    char displayName[128];
    char nameText2[24];
    char nameText3[24];
    char trailerName[24];     // trailer type to tow, empty none
    int16_t physicsId;
    int16_t gearboxId;
    int16_t engineId;
    int16_t frontTyreId;
    int16_t rearTyreId;
    float FederMin;
    float FederMax;
    float Daempfer;
    float FederCof;
    float Stabi;
    float StabiBalV;
    float Masse;
    float DrehImp;
    float LuftWider;
    float DrehImpFa;
    float engineInertiaFactor;
    float engineBrakingFactor;
    int16_t GewichtV;
    float Grip;
    float GripHX;
    float brakeFactor;
    int16_t Antrieb;          // 0 rear, 1 front, 2 all-wheel
    int16_t SperrDiff;
    int16_t rearDriveShare;   // percent of the all-wheel torque at the rear axle
    float HintAchs;
    float SchlupfV;
    float SchlupfH;
    int16_t SchRedV;
    int16_t SchRedH;
    float SchwpHoch;
    float RuekStell;
    int16_t NMFaktor;
    int16_t valueA;
    int16_t valueB;
    int16_t valueC;
    float topSpeed;           // m/s
    uint8_t offRoad;
    uint8_t physicsFlag81;
    int64_t addOnId;          // not 0: the car lives below "AddOns\Autos"
    char folderName[24];
    float ReifXposV;
    float ReifXposH;
    float ReifZposV;
    float ReifZposH;
    int16_t brakeLightMaterials[3];  // 1-based material numbers, 0 none
    float cameraValues[kCarCameraValues];
    float ReifYpos;
    Vec3 headOffset;
    float armsPivot[4];       // x, y, z, tilt
    int32_t instrumentKinds[2];
    float instrumentValues[kCarInstrumentPairs][2];
    float gearRatios[kCarGearRatios];
    int32_t gearCount;
    float NMStep;
    float torque[kCarTorqueSamples];
    float torqueEnd;          // always 0
    float maxRpm;
    float Sound0;
    char engineSoundText[24];
    int32_t SndVolume;
    int32_t SaugSound;
    int32_t LastSound;
    int32_t AuspSound;
    int32_t MotoSound;
    char engineNameA[64];     // engine recordings "name" + rpm + ".wav"
    char engineNameB[64];
    int32_t engineSpeeds[6];  // set A (0..2), set B (3..5)
    int32_t DzbOffset;
    float ReifRadV, ReifRadH;
    float FelgeV, FelgeH;
    float RfBreitV, RfBreitH;
    uint8_t carFlag7;
    int32_t colourSet;
    int32_t driverNumber;     // 0..11
    int32_t secondDriver;     // 0..11
    int32_t vinylIndex;       // 0 none
    int32_t rimIndex;         // 0 the car's own wheels
    int64_t vinylAddOnId;
    int64_t rimAddOnId;
    int32_t trailerIndex;     // towed trailer instance, -1 none
    Vec3 hitchPoint;          // body frame, engine units
    char nameText[32];
    char vinylName[64];
    char rimName[32];
};

// Tuning values shown (and clamped) by the readout.
extern int32_t gArcadeLevel;          // 0..100
extern uint8_t gArcadeOverrideOn;     // the race's own arcade level
extern int32_t gArcadeOverride;
extern float gChaseSpeed;             // m/s
extern float gTrafficSpeedFactor;
extern int32_t gJumpZone;
extern float gExplosionStrength;
extern float gShockWaveLevel;
// The blast of every explosion (strength, range; a big explosion takes ×2 and ×1.5); the race cheat
// sets it too.
struct ShockWave {
    float strength;
    float range;
};
extern ShockWave gShockWave;
extern int32_t gReplayCrashPoints[2];  // player, computer cars
extern float gDeformCar;
extern float gDeformTraffic;
extern float gDeformTrailer;
extern float gVbaStart;
extern float gVbaDuration;
extern float gFakedBrakeGrip;

// Fills the car's CarData; with no entry the stored car id is read again and the entry fields stay.
void ReadCarData(const RaceGridEntry* entry, AutoStruct* car);
// The text of a data-set cell into a buffer, ">>LEER<<" for a missing cell.
void CopyCarCellText(char* destination, int32_t size, int32_t table, int32_t row, int32_t column);
// A hexadecimal add-on id from a cell; 0 for a missing cell.
int64_t HexCell(int32_t table, int32_t row, int32_t column);
// A name from the data set that becomes part of a path (car folder, trailer, vinyl, rim, engine
// recording) names one plain entry: not empty, no separator, no drive, not "." or "..".
bool PlainDataName(const char* name);
// Formats into a 64-character buffer, cutting longer results.
void FormatText64(char* buffer, const char* format, ...);
// One line "#00" .. "#68" of the readout; clamps the value it shows and stores it back. The text
// lives in a static buffer that the next call overwrites.
const char* FormatCarSetupLine(AutoStruct* car, int32_t line);
// The number of road traffic cars the readout shows; the AI sets it at program start (ai/AiHandOffs.cpp).
extern int32_t (*gTrafficCarCountHook)();
