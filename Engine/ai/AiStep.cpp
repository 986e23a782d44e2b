// The race AI and the traffic, train and rail-object movers are not written yet: AI cars keep the
// inputs of their controller record, and no traffic, train or rail object moves.
#include "ai/AiStep.h"

TrafficCar* gTrafficCars = nullptr;

void MeasureCarLateralExtent(AutoStruct*) {}
void UpdateRaceAiDriver(AutoStruct*) {}
void ComputePlayerPathHint(AutoStruct*) {}
float PlanRaceLineSpeed(AutoStruct*, int32_t) { return 1.0f; }
void ComputeAiPedals(AutoStruct*) {}
void UpdateRaceLineCursor(AutoStruct*) {}

void UpdateTrafficAi() {}
void UpdateTrafficPhysics() {}
void UpdateTrains(float) {}
void UpdateAniXObjects(float) {}

void UpdateTrafficShadows() {}
void UpdateTrainShadows() {}
void UpdateAniXShadows() {}
void UpdateTrafficCarLights(TrafficCar*) {}
