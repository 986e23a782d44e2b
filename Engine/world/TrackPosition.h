// Where a position lies along the race track line. Every car keeps a TrackPosition that the
// simulation step updates once per step; the search starts from the record's previous segment, so it
// costs a few dot products unless the car left the line far to the side.
#pragma once

#include <cstdint>

#include "core/MathLib.h"

struct RoadSegment;

struct TrackPosition {
    int32_t pointIndex;   // first point of the segment that holds the position
    float distance;       // along the track
    float fraction;       // within the segment, not clamped
    float lateral;        // signed offset from the line along the side axis
    float lineLateral;    // lateral minus the racing-line offset
    float lineDistance;
    float lineOffset;
    float lowerEdge;      // engine tenths already applied: edge values x 0.1
    float upperEdge;
    Vec3 position;        // on the line
    Mat3 orientation;     // columns side, up, forward; orthonormal
    Mat3 lineFrame;       // racing-line frame, columns side, up, forward
    float aiLimit;
    uint8_t onRoad;
    int16_t divider;      // half-width of the central divider beside the position, tenths; 0 none
};
static_assert(sizeof(TrackPosition) == 128, "the HUD copies the record whole");

// A previous lateral offset beyond this starts a window search around the previous point.
constexpr float kTrackSearchLateral = 100.0f;

// Updates the record from a position in track (file) units; nothing without a loaded track line.
void FindTrackPosition(TrackPosition& record, float x, float y, float z);
// The same search for a probe record that only wants the line's frame: sets pointIndex, fraction,
// position, orientation and lateral as FindTrackPosition would and leaves the other fields as they are.
void FindTrackFrame(TrackPosition& record, float x, float y, float z);

// Queues the start or finish gate at track point i; the light units blink when blink is set.
void DrawStartGate(int32_t pointIndex, bool blink);

// The four lateral values of a road segment's cross-section at t; reversed reads from the other end,
// mirrored and negated.
void InterpolateRoadSegmentProfile(const RoadSegment& segment, bool reversed, float out[4], float t);
