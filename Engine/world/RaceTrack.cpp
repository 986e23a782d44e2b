#include "world/RaceTrack.h"

RaceTrack gRaceTrack;
uint8_t gTrackIsLoop = 0;
float gWorldMinCoord = 100000.0f;
float gWorldMaxCoord = -100000.0f;
