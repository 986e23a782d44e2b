// Skid marks: tyre tracks on the ground, a ring of 4,096 quadrilateral segments that the wheels of
// the cars hand over one by one; the oldest gives way once the ring is full. Drawn as blended quads
// once per view pass after the ground, with the segments the wheels are still building.
#pragma once

#include <cstdint>

constexpr int32_t kMaxSkidSegments = 4096;

struct SkidCorner {
    float x, y, z;
    uint32_t colour;  // ARGB; alpha fades the track in and out along its length
};
// Corners 0 and 3 lie on one edge of the track, 1 and 2 on the other; 0 and 1 start the segment.
struct SkidSegment {
    SkidCorner corners[4];
    float time;     // game time at which the segment counts as laid
    uint8_t spare;  // always 0
};
// A wheel's working record: state 0 none, 1 a track started at a point, 2 a segment being built.
struct SkidWheel {
    int16_t state;
    SkidSegment segment;
    float startTime;
};
struct SkidMarkRing {
    int32_t count;
    int32_t head;
};
extern SkidSegment gSkidMarks[kMaxSkidSegments];
extern SkidMarkRing gSkidMarkRing;

// Empties the skid ring, the particle pool and the glow lists; when a race is loaded.
void ClearEffects();
// Stores the wheel's finished segment (unless both start corners are fully transparent) and sets its
// state to 0.
void AddSkidMark(SkidWheel& wheel);
// Hands each finished segment to the replay recorder with its start time.
extern void (*gRecordReplaySkidMark)(const SkidSegment& segment, float startTime);
// Whether replay playback is on (the replay sets it); then only segments laid before gReplayTime show.
extern bool (*gSkidReplayPlayback)();
// Calls emit for every segment a wheel of the race is still building (set by the car code).
extern void (*gForEachBuildingSkidSegment)(void (*emit)(const SkidSegment& segment));
// Set by the frame presentation: the next pass rebuilds the skid vertices.
extern uint8_t gSkidVerticesDirty;
// Draws the segments; reuseVertices: draw what an earlier pass of the frame built.
void RenderSkidMarks(bool reuseVertices);
// Fills the vertices of the ring (and the wheels' building segments in live play); returns the count.
struct ParticleVertex;
int32_t BuildSkidVertices(ParticleVertex* out, int32_t maxVertices);
// Clears the spare byte of every live skid segment (after a device reset).
void ClearSkidSpareBytes();
// The synchronous reload keeps the segments and shows them from the replay's start.
void ResetSkidMarkTimes();
