// The race track line of the loaded scenario variant: samples in the direction of racing.
#pragma once

#include <cstdint>

#include "core/MathLib.h"

struct TrackSample {
    Vec3 position;
    Vec3 side;        // sideways unit vector
    float bank;       // sine of the bank angle
    float idealOffset;
    float distance;   // from the track start
    float plannedSpeed;
    uint16_t marker;  // non-zero at marked samples
};

struct RaceTrack {
    TrackSample* samples = nullptr;  // null: no track loaded
    int32_t count = 0;
    float length = 0;
};

extern RaceTrack gRaceTrack;
extern uint8_t gTrackIsLoop;
extern float gWorldMinCoord;  // lowest height of the scenario's geometry
extern float gWorldMaxCoord;

// True when a race track line is loaded.
inline bool RaceTrackLoaded() { return gRaceTrack.samples != nullptr && gRaceTrack.count > 0; }
