// Small road networks built in memory for the road, route, rail and waypoint tests.
#pragma once

#include <cstring>
#include <vector>

#include "world/roads/Rails.h"
#include "world/roads/RoadNet.h"

namespace roadtest {

struct Edge {
    int from, to;
    float cost;
    float width = 10.0f;
};

inline RoadSegment Segment(int a, int b, Vec3 p0, Vec3 p1, Vec3 t0, Vec3 t1, float halfWidth = 60.0f) {
    RoadSegment s;
    std::memset(&s, 0, sizeof s);
    s.startNode = static_cast<int16_t>(a);
    s.endNode = static_cast<int16_t>(b);
    s.curve = {p0, p1, t0, t1};
    s.length = RailSegmentLength(s.curve, 256);
    for (int k = 0; k < RoadSegment::kStationCount; ++k) {
        s.profile[k * RoadSegment::kStationStride + 0] = -halfWidth;
        s.profile[k * RoadSegment::kStationStride + 3] = halfWidth;
    }
    return s;
}

inline RoadSegment Straight(int a, int b, Vec3 p0, Vec3 p1, float halfWidth = 60.0f) {
    return Segment(a, b, p0, p1, p1 - p0, p1 - p0, halfWidth);
}

// One straight segment per directed edge (segment i for edge i); links grouped by their from node
// in edge order.
inline RoadNetData Graph(const std::vector<Vec3>& pos, const std::vector<Edge>& edges) {
    RoadNetData d;
    for (const Vec3& p : pos) {
        RoadNode n;
        std::memset(&n, 0, sizeof n);
        n.pos = p;
        d.nodes.push_back(n);
    }
    for (const Edge& e : edges) {
        RoadLink l;
        std::memset(&l, 0, sizeof l);
        l.fromNode = static_cast<int16_t>(e.from);
        l.toNode = static_cast<int16_t>(e.to);
        l.segment = static_cast<int16_t>(d.segments.size());
        l.width = e.width;
        l.cost = e.cost;
        d.links.push_back(l);
        d.segments.push_back(Straight(e.from, e.to, pos[e.from], pos[e.to]));
    }
    IndexLinksByNode(d);
    return d;
}

}  // namespace roadtest
