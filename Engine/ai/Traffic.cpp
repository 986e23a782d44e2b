#include "ai/Traffic.h"

ITrafficMain* gTrafficMain = nullptr;
int32_t gTrafficCapacity = 0;
int32_t gNumTrafficCarsLoaded = 0;
int32_t gNumTrafficCars = 0;

TrainBody::TrainBody() { RigidBody::Reset(this); }
AniXBody::AniXBody() { RigidBody::Reset(this); }
