// The traffic's text files: the street list of a scenario ("Traffic\Streets\<scenario>.slt": how
// many traffic vehicles, how far they are drawn, how dense the traffic is and which vehicle types
// with what limit) and the driving parameters of one vehicle type ("Traffic\<type>\_<type>.trf").
// The writers beside the readers produce the same format; the demo content is written with them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/MathLib.h"

class CollBase;

constexpr int32_t kTrafficCapacityLimitRace = 250;  // the largest capacity of game types 1 and 2
constexpr int32_t kTrafficMaxWheels = 8;
constexpr int32_t kTrafficWheelPoint = 20;  // body model points: a right-hand wheel
constexpr int32_t kTrafficHitchPoint = 24;  // ... the tow hitch
constexpr int32_t kTrafficTorquePoints = 16;
constexpr int32_t kTrafficMaxGears = 6;

struct StreetListEntry {
    char typeName[16];
    float speedFactor;
    char hornName[64];
    char sirenName[65];
    int16_t sirenFlag;  // -1: no siren; >= 0 marks a vehicle with a siren
    uint16_t usedCount;
    int16_t maxCount;  // <= 0: no limit
};

// The street-list values, valid until the next read.
extern int32_t gTrafficCapacity;
extern float gTrafficViewDistance;  // x 10
extern float gTrafficNearDistance;  // x 10
extern int32_t gTrafficDensityPercent;  // 0..100, 50 at program start; kept when a list gives none
extern std::vector<StreetListEntry> gStreetList;
extern int32_t gStreetListCount;

// Reads "Traffic\Streets\<name>.slt"; returns the entry count (0 on failure). With reload set the
// capacity and entry count of the previous read stay.
int32_t ReadStreetList(const char* name, bool reload);
int32_t ReadStreetListFile(const char* path, bool reload);

struct TrafficVehicleType {
    int32_t model = -1, modelMed = -1, modelLow = -1, modelWheelFront = -1, modelWheelRear = -1;
    int32_t trailerType = -1;
    Vec3 hitchPoint{};
    int32_t engineSample = -1, hornSample = -1, sirenSample = -1;
    int16_t sirenFlag = -1;
    char typeName[64] = {};
    char engineSoundName[64] = {};
    char hornSoundName[64] = {};
    char sirenSoundName[65] = {};
    char trailerName[64] = {};
    uint8_t rampTrailer = 0;
    float frontHalfTrack = 0, rearHalfTrack = 0, frontWheelHeight = 0, rearWheelHeight = 0;
    float frontAxle = 0, rearAxle = 0;
    int32_t wheelCount = 0;
    Vec3 wheelMounts[kTrafficMaxWheels] = {};
    Vec3 boundsMin{}, boundsMax{};
    float wheelRadius = 0, massShare = 0.55f, suspensionMin = 0, suspensionMax = 0;
    float torqueCurve[kTrafficTorquePoints] = {};
    float engineBraking = 0, engineInertia = 0, maxTorque = 0;
    int32_t gearCount = 0;
    float gearRatios[kTrafficMaxGears + 2] = {};
    float fixedFactor = 1.0f, mass = 0, inertia = 0, frontalArea = 0;
    float engineRefRpm = 0;
    float cameraValues[2] = {};
    float topSpeed = 0;  // m/s, drawn per loaded car
    uint8_t slowVehicle = 0;
    float speedFactor = 1.0f;
    Vec3 headLight{}, tailLight{};
    float indicatorPeriod = 1.0f;
    CollBase* collision = nullptr;  // owned
};

// Reads "Traffic\<type>\_<type>.trf" into type; false when the file fails.
bool ReadTrafficVehicleFile(const char* typeName, TrafficVehicleType& type);
bool ReadTrafficVehicleFileAt(const char* path, const char* typeName, TrafficVehicleType& type);

// ---- writers (the demo content and the tests) ----

struct StreetListHeader {
    int32_t capacity = 0;
    float viewDistance = 0;  // file units (the reader multiplies by 10)
    float nearDistance = 0;  // 0: 1.25 x the view distance
    int32_t densityPercent = -1;  // < 0: not written
};
struct StreetListLine {
    std::string typeName;
    float speedFactor = 1.0f;
    int32_t maxCount = 0;
    std::string hornName;   // empty: none
    std::string sirenName;  // empty: none
    int32_t sirenFlag = 0;
};
std::string StreetListText(const StreetListHeader& header, const std::vector<StreetListLine>& lines);

// The sections of a vehicle file as the writer takes them.
struct TrafficVehicleSpec {
    std::string typeName;
    float frontHalfTrack = 8, rearHalfTrack = 8, frontAxle = 13, rearAxle = -13, wheelRadius = 3.2f;
    std::vector<float> torqueCurve;  // newton metres per 1000 rpm
    std::vector<float> gearRatios;   // gear count + 2 values (unused, neutral, gears)
    float mass = 1200;
    Vec3 tailLight{}, headLight{};
    float engineRefRpm = 3000;
    std::string engineSound;  // empty: none
    float cameraValues[2] = {2.0f, 6.0f};
    float topSpeedKmh = 120;
    float indicatorPeriod = 0;  // 0: not written
    std::vector<std::pair<int32_t, std::string>> trailers;  // weight, name; the first pair is "none"
};
std::string TrafficVehicleFileText(const TrafficVehicleSpec& spec);

// The loaded vehicle types: one record per loaded traffic car.
extern std::vector<TrafficVehicleType> gTrafficVehicleTypes;
extern int32_t gNumTrafficTypes;
