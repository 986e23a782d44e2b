// Sparks: small fast point particles drawn as point sprites: glowing metal sparks with short
// trails, water drops and thrown stones. A pool of 1,024 records in per-kind lists, moved every
// simulation step under gravity with per-kind drag; every spawn is logged with its game time so
// that rewind and replay can re-create the sparks of the replayed span.
#pragma once

#include <cstdint>

#include "core/MathLib.h"

constexpr int32_t kMaxSparks = 1024;
constexpr int32_t kSparkLogSize = 16384;
constexpr int32_t kSparkKindCount = 3;
constexpr int32_t kSparkMaxVertices = 8192;

enum SparkKindId : int16_t { kSparkMetal = 0, kSparkWaterDrop = 1, kSparkStone = 2 };

struct Spark {
    Vec3 position;
    Vec3 velocity;  // world units per second / 10
    float size;
    uint32_t colour;
    int16_t life;   // remaining milliseconds
    int16_t next;
};
struct SparkDesc {
    int16_t kind;
    int16_t life;  // milliseconds
    Vec3 position;
    Vec3 velocity;
    float size;
    uint32_t colour;
};
struct SparkKind {
    int32_t first;
    int32_t vertexCount;
    int32_t trailPoints;
    float trailLength;
    int32_t fadeTime;     // milliseconds
    float velocityDecay;  // share of the velocity left after one second
    float gravity;
    int32_t texture;      // standard texture index
    uint8_t additive;
};
struct SparkLogEntry {
    float time;
    SparkDesc desc;
};
struct SparkVertex {
    float x, y, z;
    float size;
    uint32_t colour;
};
static_assert(sizeof(SparkVertex) == 20, "vertex layout");

extern Spark gSparks[kMaxSparks];
extern SparkKind gSparkKinds[kSparkKindCount];
extern int32_t gSparkFreeHead;
extern int32_t gNumSparks;
extern int32_t gSparkFreeCount;
extern SparkLogEntry gSparkLog[kSparkLogSize];
extern int32_t gSparkLogCount;
extern float gSparkReplayTime;
extern uint8_t gSparkVerticesDirty;

// Empties the pool and the log and sets the kinds' values from the effects gravity; at every race
// load. Sparks stay off when the point-sprite stream does not exist (headless tests may force them
// on with gSparksWithoutStream).
void InitSparks();
extern bool gSparksWithoutStream;
// May decline at random when fewer than 512 records are free.
void SpawnSpark(const SparkDesc& desc);
void UpdateSparks();
// Replay playback, instead of UpdateSparks: re-creates the logged sparks up to gReplayTime.
void ReplaySparks();
// Keeps only the log entries at or after time (the rewind window's start).
void CollectSparksForReplay(float time);
// True while any spark lives.
bool SparksAlive();
void RenderSparks();
// Writes the point vertices of every kind (at most maxVertices); records each kind's count.
int32_t WriteSparkVertices(SparkVertex* out, int32_t maxVertices);
