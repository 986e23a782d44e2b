// Light glows: halo sprites around car lamps, street and scenery lamps, blinking track lights and
// traffic lights. Drawing code queues a glow while it draws a light; the particle pass of the same
// view turns the queued glows into additive camera-facing quads. A pool of 384 entries in three
// priority lists (1 highest); one-pass glows (kind 1024) live for the pass that queued them, car
// glows (kinds 0-15) for the whole frame.
#pragma once

#include <cstdint>

#include "core/MathLib.h"

constexpr int32_t kMaxLightGlows = 384;
constexpr int32_t kMaxGlowsPerPass = 128;
constexpr int16_t kGlowOnePass = 1024;

struct LightGlow {
    Vec3 position;
    Vec3 facing;      // unit direction the light shines in
    float size;       // half side at close range
    uint32_t colour;  // ARGB, alpha the intensity
    int16_t kind;     // 1024 one pass, 0..15 a car's light, else kept to the frame's end
    int16_t next;
};
struct GlowList {
    int16_t head, tail;
};
extern LightGlow gLightGlows[kMaxLightGlows];
extern GlowList gGlowLists[4];  // 0 the free list

void QueueLightGlow(int16_t kind, int32_t list, float x, float y, float z, float nx, float ny, float nz, float size,
                    uint32_t colour);
// Empties lists 1-3 and chains every entry into the free list.
void ResetLightGlows();
// Returns every one-pass glow of lists 1-3 to the free list.
void ReleaseFrameGlows();
// Start of frame: every queued glow goes back to the free list, and the glow frame counts on.
void ReleaseQueuedLightGlows();
extern uint32_t gGlowFrame;
bool AnyGlowQueued();
int32_t CountGlowList(int32_t list);

// Whether car `index` was queued for drawing in the current view pass (set by the car drawing;
// without it every car counts as drawn).
extern bool (*gGlowCarDrawn)(int32_t carIndex);

struct ParticleVertex;
// Writes the quads of up to kMaxGlowsPerPass queued glows for gCurrentCamera; returns their number.
int32_t WriteGlowQuads(ParticleVertex* out, int32_t maxQuads);
