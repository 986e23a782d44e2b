// Explosions and debris shards. An explosion is a point with an orientation, a scale and a template:
// a time-ordered list of steps (a shard and a bang at the start, bright burst particles, smoke puffs;
// for a wrecked car a fountain of fire and a ground ring). Each explosion also pushes nearby bodies
// through a blast of the physics world. Debris shards are pieces of the debris part model that fly
// in a straight line and fade out after three seconds; every shard is also kept in a time-stamped
// history from which the replay rebuilds the shards of any moment.
#pragma once

#include <cstdint>

#include "core/MathLib.h"
#include "physics/PhysicsWorld.h"

enum ExplosionStepKind : int32_t {
    kStepEnd = -1,
    kStepBurst = 0,
    kStepSmoke = 1,
    kStepFountain = 3,
    kStepRing = 4,
    kStepShardAndBang = 16,
    kStepBigBang = 17,
};

struct ExplosionStep {
    int32_t kind;
    Vec3 offset;    // explosion space
    Vec3 velocity;  // explosion space
    float size;     // the bang's volume for the opening steps
    float time;     // seconds after the start
    float life;     // seconds
};

constexpr int32_t kSmallBurstSteps = 30, kSmallSmokeSteps = 20;
constexpr int32_t kLargeBurstSteps = 60, kLargeSmokeSteps = 50;
constexpr int32_t kWreckFountainSteps = 398, kWreckRingSteps = 100;
extern ExplosionStep gSmallExplosion[1 + kSmallBurstSteps + kSmallSmokeSteps + 1];
extern ExplosionStep gLargeExplosion[1 + kLargeBurstSteps + kLargeSmokeSteps + 1];
extern ExplosionStep gWreckExplosion[1 + kWreckFountainSteps + kWreckRingSteps + 1];

struct Explosion {
    const ExplosionStep* step = nullptr;  // fires next
    Vec3 position{};                      // file units
    Mat3 orientation{};                   // explosion space to world (row form: world = orientation x local)
    float scale = 1.0f;
    float clock = 0.0f;                   // starts at -delay
    BlastForce blast{};
    uint8_t used = 0;
    uint8_t blastHanded = 0;
};
// The records never move while they live: the physics world holds the blast by address.
constexpr int32_t kMaxExplosions = 32;
extern Explosion gExplosions[kMaxExplosions];
extern int32_t gNumExplosions;  // records in use

struct DebrisInstance {
    int32_t part = 0;  // debris part model
    Vec3 position{};   // file units
    Vec3 velocity{};   // file units per second
    Mat3 rotation{};
    float scale = 1.0f;
    float ageOrTime = 0.0f;  // age in the shard list, gGameTime of creation in the history
};
constexpr int32_t kMaxDebrisInstances = 32;
constexpr int32_t kMaxDebrisHistory = 256;
constexpr float kDebrisLife = 3.0f;
extern DebrisInstance gDebrisInstances[kMaxDebrisInstances];
extern int32_t gNumDebrisInstances;
extern DebrisInstance gDebrisHistory[kMaxDebrisHistory];
extern int32_t gNumDebrisHistory;

// The explosion samples "expl_1".."expl_3" and "expl_w", loaded with the race sounds; -1 none.
constexpr int32_t kExplosionSampleCount = 4;
extern int32_t gExplosionSamples[kExplosionSampleCount];

// Builds the three templates (3,350 draws of the shared generator) and empties shards, history and
// explosions.
void InitEffectTemplates();
void AddExplosion(const ExplosionStep* steps, const Vec3& position, const Mat3& orientation, float delay, float scale);
void AddBigExplosion(const ExplosionStep* steps, const Vec3& position, const Mat3& orientation, float scale, float delay);
void UpdateExplosions();
void AddDebrisInstance(const Vec3& position, const Vec3& velocity, const Mat3& rotation, float scale);
void DrawDebrisInstances();
void TrimDebrisHistory(float time);
void ReplayDebrisInstances();
void PlayExplosionSound(const Vec3& position, float volume, bool big);
// One particle of an explosion step by its kind (0 burst, 1 smoke, 3 fountain, 4 ring).
void SpawnExplosionParticle(const Vec3& position, const Vec3& velocity, float size, float life, int32_t kind);
