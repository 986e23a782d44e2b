// The opponent AI and road traffic as the frame and the simulation step drive them.
#pragma once

#include <cstdint>

#include "ai/AiCarControl.h"
#include "ai/RaceAiDriver.h"
#include "ai/RubberBand.h"
#include "ai/SpeedPlanner.h"

class AutoStruct;

// A road traffic car as the frame sees it.
struct TrafficCar {
    uint8_t active = 0;
};
extern TrafficCar* gTrafficCars;  // gNumTrafficCars records, null while no traffic is loaded

void ComputePlayerPathHint(AutoStruct* car);
void UpdateRaceLineCursor(AutoStruct* car);

void UpdateTrafficAi();
void UpdateTrafficPhysics();
void UpdateTrains(float frameTime);
void UpdateAniXObjects(float frameTime);

void UpdateTrafficShadows();
void UpdateTrainShadows();
void UpdateAniXShadows();
void UpdateTrafficCarLights(TrafficCar* car);
