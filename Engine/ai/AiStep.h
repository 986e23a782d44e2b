// The opponent AI and road traffic as the frame and the simulation step drive them.
#pragma once

#include <cstdint>

class AutoStruct;

// A road traffic car as the frame sees it.
struct TrafficCar {
    uint8_t active = 0;
};
extern TrafficCar* gTrafficCars;  // gNumTrafficCars records, null while no traffic is loaded

void MeasureCarLateralExtent(AutoStruct* car);
// The race AI of one car; leaves its inputs in the car's controller record.
void UpdateRaceAiDriver(AutoStruct* car);
void ComputePlayerPathHint(AutoStruct* car);
// Mode 0 plans the speeds ahead of the car along the track line.
float PlanRaceLineSpeed(AutoStruct* car, int32_t mode);
void ComputeAiPedals(AutoStruct* car);
void UpdateRaceLineCursor(AutoStruct* car);

void UpdateTrafficAi();
void UpdateTrafficPhysics();
void UpdateTrains(float frameTime);
void UpdateAniXObjects(float frameTime);

void UpdateTrafficShadows();
void UpdateTrainShadows();
void UpdateAniXShadows();
void UpdateTrafficCarLights(TrafficCar* car);
