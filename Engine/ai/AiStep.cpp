// The player's path hint, the dynamic racing line's cursor and the traffic movers are not written
// yet: no traffic moves. Trains and rail objects move in ai/Trains.cpp and ai/RailObjects.cpp.
#include "ai/AiStep.h"

TrafficCar* gTrafficCars = nullptr;

// STAND-IN: the player's path hint, the dynamic racing line and the traffic, train and rail-object movers
void ComputePlayerPathHint(AutoStruct*) {}
// STAND-IN: the player's path hint, the dynamic racing line and the traffic, train and rail-object movers
void UpdateRaceLineCursor(AutoStruct*) {}

// STAND-IN: the player's path hint, the dynamic racing line and the traffic, train and rail-object movers
void UpdateTrafficAi() {}
// STAND-IN: the player's path hint, the dynamic racing line and the traffic, train and rail-object movers
void UpdateTrafficPhysics() {}

// STAND-IN: the player's path hint, the dynamic racing line and the traffic, train and rail-object movers
void UpdateTrafficShadows() {}
// STAND-IN: the player's path hint, the dynamic racing line and the traffic, train and rail-object movers
void UpdateTrafficCarLights(TrafficCar*) {}
