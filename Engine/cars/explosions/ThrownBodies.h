// Thrown-body explosions: the blasts that scripts (an exploding trigger or scenery object) and the
// traffic (a car blowing up) ask for. A request waits in a small queue until the next effects update,
// which turns it into an explosion with its shards and bang and, for the spark template, a spray of
// hot sparks.
#pragma once

#include <cstdint>

#include "cars/explosions/Explosions.h"
#include "core/MathLib.h"

// An explosion template of a thrown body: the explosion's steps and the sparks thrown with it.
struct ThrownBodyEmitter {
    const ExplosionStep* steps;
    int32_t sparks;
};
extern const ThrownBodyEmitter gDebrisEmitter;  // the large blast with its shards, no sparks
extern const ThrownBodyEmitter gSparkEmitter;   // the small blast and a spray of sparks

constexpr int32_t kMaxThrownBodies = 32;
// Queues one explosion at position (file units) with the orientation (rows: the explosion's axes in
// the world). strength sizes it (5 the ordinary blast); value, the caller's own strength (a script's
// argument, 0 when none), makes it larger above 5. Further requests while 32 wait are ignored.
void AddThrownBody(const Mat3& orientation, const ThrownBodyEmitter* emitter, const Vec3& position, float value,
                   float strength);
// The effects update: every waiting request becomes its explosion.
void UpdateThrownBodies();
// Forgets every waiting request (a new race).
void ClearThrownBodies();
int32_t ThrownBodiesWaiting();
