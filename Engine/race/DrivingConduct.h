// How fairly a car is driven: hard hits on walls and cars (clumsiness), cutting across the course off
// the road (cheating) and ramming or pushing another car unprovoked (unfair driving), counted in the
// car's grid entry and, for a player, announced in its ticker. The contact handler keeps every car's
// contact times and peaks (CarDriving), the car-to-car hook the push records in CarScoring;
// ScorePenalties turns both into points once per step.
#pragma once

#include <cstdint>

#include "cars/CarDriving.h"
#include "core/MathLib.h"
#include "race/ScoreEvents.h"

// One car of a touching pair as TestCarFacing sees it.
struct FacingCar {
    int32_t index = -1;            // into gCarScoring
    CarScoring* scoring = nullptr;
    Vec3 position{};
    Vec3 forward{0, 0, 1};
    Vec3 trackSide{1, 0, 0};       // the track's lateral axis at the car
    Vec3 trackDirection{0, 0, 1};
    float lateral = 0;             // offset from the track line
    float speed = 0;               // m/s
};

// The contact strength the conduct rules count: km/h of velocity the hit took away.
constexpr float kConductStrengthScale = 3.6f;

// Classifies a car-to-car contact: side push, rear-end or head-on against the track direction.
void TestCarFacing(const FacingCar& a, const FacingCar& b, Vec3 pushA, Vec3 pushB, float amount);

// What the penalty step reads of the car besides its CarScoring.
struct PenaltyInput {
    float dt = 0;
    bool scoring = true;           // gScoringActive
    bool worldContactsCount = true;  // not gNoWorldContactScore
    bool testCentre = false;
    int32_t racers = 0;            // cars 0 .. racers - 1 take part
    int32_t self = -1;
    // Off-road test (track units); without a track no cheating is counted.
    bool haveTrack = false;
    float lateral = 0, lowerEdge = 0, upperEdge = 0;
    float odometer = 0;            // driven distance, metres
    int32_t pointIndex = 0;
    float lapDistance = 0;
    float grip = 1, gravity = 12;
};

// The penalty step of one car: clumsiness (from its contact record, whose peaks it clears once an
// episode is over), cheating and unfair driving.
void ScorePenalties(CarScoring& s, CarDriving& contacts, const PenaltyInput& in, const ScoreTarget& t);
// Points of a value: the text of the table row for 1 .. 4 points (more count as 4).
int32_t PenaltyText(int32_t counter, int32_t points);
