// The obstacle registry: every step the objects that traffic and the computer drivers must avoid
// (cars, trailers, heavy loose bodies, rail objects and the level's trigger obstacles) are listed
// with stable ids, kind x 65536 + index, in ascending order; the list is compared with the previous
// step's and the listener (the traffic manager) hears of each obstacle that appeared or disappeared,
// once. The two lists are the shell's obstacle cell grid (gCellGrid), which the shell builds, swaps
// and frees; an entry keeps the object's change stamp from its registration.
#pragma once

#include <cstdint>

#include "physics/Obstacle.h"

// Id kinds.
constexpr int32_t kObstacleIdCar = 1;
constexpr int32_t kObstacleIdTrafficCar = 2;
constexpr int32_t kObstacleIdTrailer = 3;
constexpr int32_t kObstacleIdLooseBody = 4;
constexpr int32_t kObstacleIdRailObject = 5;
constexpr int32_t kObstacleIdTrigger = 6;
constexpr int32_t kObstacleIdTrain = 7;
constexpr int32_t kObstacleIdKindShift = 16;
// Loose bodies lighter than this are kicked aside, not avoided.
constexpr float kObstacleMinLooseMass = 50.0f;
// A trigger obstacle blocks the race-track points next to it: the nearest one inside its box within
// this distance (script units) and the two after it.
constexpr float kTriggerTrackSearchRadius = 500.0f;
constexpr int32_t kTriggerBlockedPoints = 3;

namespace ObstacleGrid {
// Once per simulation step, after the cars' extents are measured: the current list becomes the
// previous one, every obstacle is registered again and the difference is reported. mode is unused.
void Rebuild(int32_t mode);
// Appends the object with its id to the current list; false when the list is full.
bool Register(IObstacleBase* object, int32_t id);
// Reports the difference between the current and the previous list; with an empty current list
// every registered object is reported as gone.
void DiffAndNotify();
// The object of an id (the pools never move, so an id names the same object for the whole race);
// null for an id of no known pool.
IObstacleBase* ObjectOfId(int32_t id);
// The current list, read by the dynamic racing line.
int32_t Count();
int32_t IdAt(int32_t i);
}  // namespace ObstacleGrid
