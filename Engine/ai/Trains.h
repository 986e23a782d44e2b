// Trains: chains of kinematic cars on the scenario's rails, listed in "default.trn". The first car
// of a chain carries the speed; the others follow it, couplers touching. On an open rail a train
// shuttles between the ends, on a closed rail it goes round.
#pragma once

#include <cstdint>

#include "ai/Traffic.h"

struct Rail;
class Convex;

constexpr int32_t kMaxTrainTypes = 64;
constexpr float kTrainStartAcceleration = 9.81f;
constexpr float kTrainViewDistance = 8000.0f;
constexpr float kTrainReverseMargin = 10.0f;  // rail distance before an end at which a shuttle turns
// Marker kinds of a train car model: couplings and axles; front ones have a positive z.
constexpr int32_t kTrainCouplingPoint = 24;
constexpr int32_t kTrainAxlePoint = 20;

struct TrainCarType {
    char name[64] = {};
    int32_t model = -1;
    Convex* hull = nullptr;
    float frontCoupling = 0.0f, rearCoupling = 0.0f;
    float frontAxle = 0.0f, rearAxle = 0.0f;
    Vec3 boxMin{}, boxMax{};
    int32_t sample = -1;
};

extern TrainCarType gTrainTypes[kMaxTrainTypes];
extern int32_t gNumTrainTypes;
extern int32_t gNumTrains;

bool LoadTrainType(TrainCarType& type, const char* name);
// The car's index, or -1 (64 cars, or no such rail).
int32_t CreateTrainCar(TrainCarType* type, const char* railPath);
void UpdateTrainOrientation(TrainBody& car);
void UpdateTrainSounds();
void QueueTrainModels();
void ResetTrains();
// The number of trains (chains) and the first car of train i, null when there is none.
int32_t TrainCount();
// A car's train as scripts number them: the trains that end before it in the car array.
int32_t TrainNumberOf(const TrainBody* car);
TrainBody* TrainFirstCar(int32_t train);
// A script's SetSpeed: km/h and acceleration for the train's first car.
void SetTrainSpeed(TrainBody& car, float kmh, float acceleration);
