// The race AI: one step of the opponent driver on the race track line. It plans its speed, keeps a
// lateral target, builds a table of the cars and traffic around it, decides whether and where to
// pass, brakes for what it cannot pass, keeps station in some game types, and parks after the
// finish. Distances along and across the track are track units, converted by 0.1 where they meet
// speeds in m/s.
#pragma once

#include <cstdint>

class AutoStruct;

constexpr int32_t kAiObstacleRows = 32;
constexpr int32_t kAiTrafficIdBase = 16;  // obstacle ids of traffic cars start here

// One row of the obstacle table, metres and m/s unless noted.
struct AiObstacleRow {
    int32_t id;
    float distance;    // along the track, + ahead
    float gap;         // between the bumpers, negative while overlapping
    float relSpeed;
    float speed;
    float signedSpeed;
    float frontBound;
    float rearBound;
    float separation;  // lateral centre distance needed to pass
    float relLateral;
    float otherLine;
    float latSpeed;
    uint8_t blocked, alongside, human, light;
    float lineLateral;
    float lateral;
    float leftRoom;
    float rightRoom;
    int32_t trackIndex;
    float ttc;
    int32_t order;
    int32_t laneSign;
};

// Scratch for the car being driven; rebuilt for each car each step.
extern AiObstacleRow gAiObstacleTable[kAiObstacleRows];
extern int32_t gAiObstacleCount;

// The recovery request a race car raises when its no-progress watch trips, or reaches after ten
// seconds without a wheel on the ground: a car whose request stands at this value or above asks to
// be put back on the track.
constexpr float kAiRecoveryRequest = 20.0f;

void UpdateRaceAiDriver(AutoStruct* car);
// The car's box extents relative to its track position, for every active car before any driver runs.
void MeasureCarLateralExtent(AutoStruct* car);
// Throttle 0; brake above 1 m/s, else the handbrake.
void StopAiCar(AutoStruct* car, float brake);
// A car waiting for a standing start: brakes on, engine revved between random speeds.
void HoldParkedAiCar(AutoStruct* car);
