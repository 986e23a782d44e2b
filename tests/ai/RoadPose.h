// A car's pose on a road of the loaded network, for the tests that put cars on the demo town's roads.
#pragma once

#include <cmath>

#include "core/MathLib.h"
#include "world/roads/RoadNet.h"

namespace roadpose {

// The place on segment s at t and the level axes of a car facing along the segment (or against it);
// false where the segment runs straight up.
inline bool OnSegment(int32_t s, float t, bool alongSegment, Vec3& position, Vec3& side, Vec3& up, Vec3& forward) {
    const HermiteSegment& curve = gRoadNet.segments[s].curve;
    Vec3 tangent;
    HermitePosition(curve, t, position);
    HermiteTangent(curve, t, tangent);
    const float flat = std::sqrt(tangent.x * tangent.x + tangent.z * tangent.z);
    if (!(flat > 1e-4f)) return false;
    forward = Vec3{tangent.x / flat, 0.0f, tangent.z / flat} * (alongSegment ? 1.0f : -1.0f);
    up = Vec3{0, 1, 0};
    side = Cross(up, forward);
    return true;
}

}  // namespace roadpose
