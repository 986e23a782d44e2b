// What a driver earns and loses while driving: overtakes, drifts and jumps become score events in a
// small ring per car that the HUD lists, and the conduct counters (clumsiness, cheating, unfair
// driving) of each grid entry. UpdateCarScoring (race/RaceRules.h) gathers a ScoreSample from the car
// every step and runs the rules below on the car's CarScoring; the rules themselves read only the
// sample, so a recorded trace can be replayed through them.
#pragma once

#include <cstdint>

#include "core/MathLib.h"
#include "core/RaceInfo.h"

constexpr int kScoreRingSize = 8;

// Event kinds and states.
constexpr int16_t kScoreOvertake = 1;
constexpr int16_t kScoreDrift = 2;
constexpr int16_t kScoreJump = 4;
constexpr int16_t kScoreFree = -1;
constexpr int16_t kScoreRunning = 2;
constexpr int16_t kScoreEnding = 3;
constexpr int16_t kScoreOver = 4;     // over without points, or cancelled
constexpr int16_t kScoreBooked = 5;

struct ScoreEvent {
    int16_t kind = 0;
    int16_t state = 0;
    float value = 0;          // the number shown; negated when cancelled
    float displayTime = -1;   // 5 while shown, -1 while it does not count down
    int16_t points = 0;
    float takeOffDamage = 0;  // jumps
    Vec3 takeOff{};           // jumps: x and z, y = 0
    float startTime = 0;
    uint8_t counted = 0;      // counts for the combo bonus
    int16_t step = 0;         // the combo's step value
};

struct ScoreRing {
    uint16_t count = 0;
    uint16_t head = 0;
    ScoreEvent entries[kScoreRingSize];
    ScoreEvent& At(int i) { return entries[(head + i) % kScoreRingSize]; }
};

// A car's scoring state, one per entry of gCars.
struct CarScoring {
    ScoreRing ring;
    float comboTimer = 0;
    int32_t comboTotal = 0, comboCount = 0;
    float displayTimers[2] = {-1, -1};
    int16_t displayValue = 0;

    // Overtakes.
    int32_t pendingPlaces = 0;
    float overtakeWindow = -1;
    // Drifts.
    float driftAmount = 0, driftDuration = 0, driftEndTimer = 0, lastForwardRate = 0;
    uint8_t driftBackwards = 0;
    int32_t driftPointTotal = 0, driftCount = 0;
    int32_t driftHistogram[10] = {};
    float longDriftSum = 0;
    int32_t longDriftCount = 0;
    // Jumps.
    float jumpDistanceTotal = 0;
    int32_t jumpCount = 0;
    float jumpSum = 0;
    int32_t jumpSumCount = 0;
    float longestJump = 0;

    // Contact records against every other car (see TestCarFacing).
    float rearTimer[kRaceMaxCars], rearSum[kRaceMaxCars];
    float hitTimer[kRaceMaxCars], hitSum[kRaceMaxCars];
    float sideTimer[kRaceMaxCars], sideSum[kRaceMaxCars];
    float headOnTimer[kRaceMaxCars];
    // Off-road excursion.
    uint8_t offRoad = 0;
    float offRoadDistance = 0, offRoadTime = 0;
    int32_t leaveIndex = 0;
    float leaveLapDistance = 0;
    float previousOdometer = 0;

    Vec3 previousVelocity{};
    uint8_t havePreviousVelocity = 0;
};

extern CarScoring gCarScoring[kRaceMaxCars];

// A long drift asks the replay to offer a rewind to just before it; the rewind takes the offer.

// What one step of the scoring reads of a car.
struct ScoreSample {
    float dt = 0;
    float now = 0;                 // the race clock
    int32_t position = 1, previousPosition = 1;
    float carContactTime = 100, worldContactTime = 100;  // seconds since the last contact
    Vec3 velocity{};               // engine units per second
    Vec3 side{1, 0, 0}, up{0, 1, 0}, forward{0, 0, 1};
    float lateralAcceleration = 0; // along the side axis
    float grip = 1, gravity = 12;
    bool haveTrack = false;
    Vec3 trackDirection{0, 0, 1};
    Vec3 trackPoint{};
    float trackLateral = 0;        // lateral offset from the track line
    Vec3 position3{};              // the car's world position
    float damage = 0, ghostTime = 0;
    bool stopped = false;          // at most 2.5 m/s and no side grace timer runs
    int32_t airborneSides = 0;     // 0 .. 2
};

// Where the rules report what they pay.
struct ScoreTarget {
    int32_t carIndex = -1;
    RaceGridEntry* grid = nullptr;
    bool ticker = true;            // penalties and overtakes appear in the car's ticker
};

void ResetScoreEvents(CarScoring& s);
// Clears everything a car's scoring keeps (the race set-up).
void ResetCarScoring(CarScoring& s);
ScoreEvent& AddScoreEvent(CarScoring& s, int16_t kind);
void EndScoreEvents(CarScoring& s);
void ScoreOvertakes(CarScoring& s, const ScoreSample& in, const ScoreTarget& t);
void ScoreDrift(CarScoring& s, const ScoreSample& in, const ScoreTarget& t);
void ScoreJump(CarScoring& s, const ScoreSample& in, const ScoreTarget& t);
bool CompactScoreEvents(CarScoring& s);
// Ageing of the ring, the display timers and the combo bonus after the three feats.
void AgeScoreEvents(CarScoring& s, float dt);
// One whole scoring step of a car that is not computer-driven.
void ScoreCarStep(CarScoring& s, const ScoreSample& in, const ScoreTarget& t);
