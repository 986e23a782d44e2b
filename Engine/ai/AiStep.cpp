// The race AI and the traffic, train and rail-object movers are not written yet: AI cars keep the
// inputs of their controller record, and no traffic, train or rail object moves.
#include "ai/AiStep.h"

TrafficCar* gTrafficCars = nullptr;

// STAND-IN: the race AI driver and the traffic, train and rail-object movers
void MeasureCarLateralExtent(AutoStruct*) {}
// STAND-IN: the race AI driver and the traffic, train and rail-object movers
void UpdateRaceAiDriver(AutoStruct*) {}
// STAND-IN: the race AI driver and the traffic, train and rail-object movers
void ComputePlayerPathHint(AutoStruct*) {}
// STAND-IN: the race AI driver and the traffic, train and rail-object movers
float PlanRaceLineSpeed(AutoStruct*, int32_t) { return 1.0f; }
// STAND-IN: the race AI driver and the traffic, train and rail-object movers
void ComputeAiPedals(AutoStruct*) {}
// STAND-IN: the race AI driver and the traffic, train and rail-object movers
void UpdateRaceLineCursor(AutoStruct*) {}

// STAND-IN: the race AI driver and the traffic, train and rail-object movers
void UpdateTrafficAi() {}
// STAND-IN: the race AI driver and the traffic, train and rail-object movers
void UpdateTrafficPhysics() {}
// STAND-IN: the race AI driver and the traffic, train and rail-object movers
void UpdateTrains(float) {}
// STAND-IN: the race AI driver and the traffic, train and rail-object movers
void UpdateAniXObjects(float) {}

// STAND-IN: the race AI driver and the traffic, train and rail-object movers
void UpdateTrafficShadows() {}
// STAND-IN: the race AI driver and the traffic, train and rail-object movers
void UpdateTrainShadows() {}
// STAND-IN: the race AI driver and the traffic, train and rail-object movers
void UpdateAniXShadows() {}
// STAND-IN: the race AI driver and the traffic, train and rail-object movers
void UpdateTrafficCarLights(TrafficCar*) {}
