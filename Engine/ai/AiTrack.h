// The race AI's view of the track line at a track position: the drivable limits it steers within
// (the road edges, narrowed to the line's AI lateral limit where the line sets one) and the central
// divider.
#pragma once

#include <algorithm>
#include <cmath>

#include "world/RaceTrack.h"
#include "world/TrackPosition.h"

struct AiLimits {
    float left;     // track units from the centre, + right
    float right;
    float divider;  // half-width, 0 none
};

inline AiLimits AiTrackLimits(const TrackPosition& tp) {
    AiLimits l{tp.lowerEdge, tp.upperEdge, std::max(0.0f, static_cast<float>(tp.divider) * 0.1f)};
    if (tp.aiLimit > 0.0f) {
        l.left = std::max(l.left, -tp.aiLimit);
        l.right = std::min(l.right, tp.aiLimit);
    }
    if (l.right < l.left) l.left = l.right = 0.5f * (l.left + l.right);
    return l;
}

// The same at a track point.
inline AiLimits AiPointLimits(const TrackPoint& p) {
    TrackPosition tp{};
    tp.lowerEdge = static_cast<float>(p.lowerEdge) * 0.1f;
    tp.upperEdge = static_cast<float>(p.upperEdge) * 0.1f;
    tp.aiLimit = static_cast<float>(p.aiLimit) * 0.1f;
    tp.divider = p.divider;
    return AiTrackLimits(tp);
}

// A distance along a closed line wrapped to within half a lap either way; unchanged on an open line.
inline float AiWrapHalfLap(float d, float lapLength) {
    if (!gTrackIsLoop || lapLength <= 0.0f) return d;
    // fmod leaves a value within one lap as it is: only a longer one needs it.
    if (!(std::fabs(d) < lapLength)) d = std::fmod(d, lapLength);
    if (d < -0.5f * lapLength) d += lapLength;
    if (d >= 0.5f * lapLength) d -= lapLength;
    return d;
}
