// Junction connectors: the road through a junction node from one segment to another. The network
// file keeps them in its junction records (one record per lane movement; the movements between the
// same two segments share one connector); a record that stores no connector values, or values that
// are not sound, gets them from the geometry of its two segments.
#include <algorithm>
#include <cmath>

#include "core/Log.h"
#include "world/roads/Rails.h"
#include "world/roads/RoadLanes.h"
#include "world/roads/RoadNet.h"

namespace {

// Records looked at per node and connectors kept per node: more than any real junction has (eight
// roads give 28 pairs); a crafted file cannot make the load slow.
constexpr int32_t kMaxRecordsPerNode = 256;
constexpr int32_t kMaxConnectorsPerNode = 64;
constexpr float kMinConnectorLength = 1.0f;  // file units: shorter ones join their roads end to end
constexpr float kMaxBound = 10000.0f;
// The half width of the roads of a network whose junctions are derived: its widest road's, within reason.
constexpr float kMinDerivedHalfWidth = 20.0f;
constexpr float kMaxDerivedHalfWidth = 200.0f;
constexpr int32_t kMaxDerivedRoadsPerNode = 16;

using roadcheck::Finite;

Vec3 FlatUnit(Vec3 v) {
    v.y = 0.0f;
    const float l = std::sqrt(v.x * v.x + v.z * v.z);
    return l > 1e-6f ? Vec3{v.x / l, 0.0f, v.z / l} : Vec3{0, 0, 0};
}

// The drivable width of a segment at t, seen in the direction the connector meets it.
void SideBounds(const RoadSegment& s, float t, bool mirrored, float& lo, float& hi) {
    float prof[4];
    RoadProfileAt(s, t, prof);
    lo = std::min(prof[0], prof[3]);
    hi = std::max(prof[0], prof[3]);
    if (mirrored) {
        const float a = -hi;
        hi = -lo;
        lo = a;
    }
}

// Where a segment's lanes end at one of its nodes (the whole curve when it has no lane range).
float LaneEndParam(const RoadSegment& s, bool atStart) {
    const bool ranged = s.laneStart >= 0.0f && s.laneEnd <= 1.0f && s.laneStart < s.laneEnd &&
                        !(s.laneStart == 0.0f && s.laneEnd == 0.0f);
    if (!ranged) return atStart ? 0.0f : 1.0f;
    return atStart ? s.laneStart : s.laneEnd;
}

// The curve from segment a at pa to segment b at pb, each direction along the driving direction;
// false when it is degenerate.
bool MakeCurve(const RoadSegment& a, float pa, bool fromStart, const RoadSegment& b, float pb, bool toEnd,
               RoadConnector& c) {
    Vec3 p0, p1, da, db;
    HermitePosition(a.curve, pa, p0);
    HermiteTangent(a.curve, pa, da);
    HermitePosition(b.curve, pb, p1);
    HermiteTangent(b.curve, pb, db);
    da = FlatUnit(fromStart ? -da : da);
    db = FlatUnit(toEnd ? -db : db);
    const float chord = Length(p1 - p0);
    if (!Finite(p0) || !Finite(p1) || !(chord >= kMinConnectorLength) || LengthSq(da) == 0.0f || LengthSq(db) == 0.0f)
        return false;
    c.curve = {p0, p1, da * chord, db * chord};
    c.length = RailSegmentLength(c.curve, 64);
    return Finite(c.curve) && Finite(c.length) && c.length >= kMinConnectorLength;
}

bool Touches(const RoadSegment& s, int32_t node, bool atStart) { return (atStart ? s.startNode : s.endNode) == node; }

// The connector from a to b at node from the segments alone.
bool DeriveConnector(const RoadSegment& a, const RoadSegment& b, int32_t node, RoadConnector& c) {
    c.fromStart = Touches(a, node, false) ? 0 : 1;
    c.toEnd = Touches(b, node, true) ? 0 : 1;
    if (!Touches(a, node, c.fromStart != 0) || !Touches(b, node, c.toEnd == 0)) return false;
    c.fromParam = LaneEndParam(a, c.fromStart != 0);
    c.toParam = LaneEndParam(b, c.toEnd == 0);
    if (!MakeCurve(a, c.fromParam, c.fromStart != 0, b, c.toParam, c.toEnd != 0, c)) return false;
    // The narrower of the two roads where the connector meets them.
    float loA, hiA, loB, hiB;
    SideBounds(a, c.fromParam, c.fromStart != 0, loA, hiA);
    SideBounds(b, c.toParam, c.toEnd != 0, loB, hiB);
    c.boundMin = std::max(loA, loB);
    c.boundMax = std::min(hiA, hiB);
    if (!Finite(c.boundMin) || !Finite(c.boundMax)) return false;
    if (c.boundMin > c.boundMax) c.boundMin = c.boundMax = 0.5f * (c.boundMin + c.boundMax);
    return true;
}

bool SegmentsOf(const RoadJunction& j, int32_t segmentCount, int32_t& a, int32_t& b) {
    a = static_cast<int32_t>(j.reference >> 16);
    b = static_cast<int32_t>(j.toLane >> 16);
    return a < segmentCount && b < segmentCount && a != b;
}

}  // namespace

bool ConnectorOfJunction(const RoadNode*, int32_t nodeCount, const RoadSegment* segments, int32_t segmentCount,
                         int32_t node, const RoadJunction& j, RoadConnector& out, bool& refused) {
    refused = false;
    int32_t a = 0, b = 0;
    if (!segments || node < 0 || node >= nodeCount || !SegmentsOf(j, segmentCount, a, b)) return false;
    const RoadSegment& sa = segments[a];
    const RoadSegment& sb = segments[b];
    RoadConnector c;
    c.node = node;
    c.from = a;
    c.to = b;
    if (j.connectorFlags & RoadJunction::kConnectorStored) {
        c.fromStart = (j.connectorFlags & RoadJunction::kConnectorFromStart) ? 1 : 0;
        c.toEnd = (j.connectorFlags & RoadJunction::kConnectorToEnd) ? 1 : 0;
        c.fromParam = j.connectorFrom;
        c.toParam = j.connectorTo;
        c.boundMin = j.connectorMin;
        c.boundMax = j.connectorMax;
        const bool sound = c.fromParam >= 0.0f && c.fromParam <= 1.0f && c.toParam >= 0.0f && c.toParam <= 1.0f &&
                           std::fabs(c.boundMin) <= kMaxBound && std::fabs(c.boundMax) <= kMaxBound &&
                           c.boundMin <= c.boundMax && Touches(sa, node, c.fromStart != 0) &&
                           Touches(sb, node, c.toEnd == 0);
        if (sound && MakeCurve(sa, c.fromParam, c.fromStart != 0, sb, c.toParam, c.toEnd != 0, c)) {
            out = c;
            return true;
        }
        refused = true;
    }
    if (!DeriveConnector(sa, sb, node, c)) return false;
    out = c;
    return true;
}

void WriteRoadConnectors(RoadNetData& d) {
    const int32_t nodeCount = static_cast<int32_t>(d.nodes.size());
    const int32_t segmentCount = static_cast<int32_t>(d.segments.size());
    const int32_t recordCount = static_cast<int32_t>(d.junctions.size());
    for (int32_t n = 0; n < nodeCount; ++n) {
        const RoadNode& node = d.nodes[static_cast<size_t>(n)];
        if (node.junctionCount <= 0 || node.firstJunction < 0 || node.firstJunction + node.junctionCount > recordCount)
            continue;
        for (int32_t k = node.firstJunction; k < node.firstJunction + node.junctionCount; ++k) {
            RoadJunction& j = d.junctions[static_cast<size_t>(k)];
            j.connectorFlags = 0;
            j.connectorFrom = j.connectorTo = j.connectorMin = j.connectorMax = 0.0f;
            int32_t a = 0, b = 0;
            RoadConnector c;
            if (!SegmentsOf(j, segmentCount, a, b) ||
                !DeriveConnector(d.segments[static_cast<size_t>(a)], d.segments[static_cast<size_t>(b)], n, c))
                continue;
            j.connectorFlags = static_cast<uint8_t>(RoadJunction::kConnectorStored |
                                                    (c.fromStart ? RoadJunction::kConnectorFromStart : 0) |
                                                    (c.toEnd ? RoadJunction::kConnectorToEnd : 0));
            j.connectorFrom = c.fromParam;
            j.connectorTo = c.toParam;
            j.connectorMin = c.boundMin;
            j.connectorMax = c.boundMax;
        }
    }
}

void RoadNet::BuildConnectors() {
    connectors.clear();
    connectorStart.assign(static_cast<size_t>(std::max(nodeCount, 0)) + 1, 0);
    if (nodeCount <= 0 || !nodes || !segments) return;
    // A network without junction records (an older file) gets the junctions the lanes of such a
    // network are derived with: the roads stop short of every node where three or more meet.
    RoadNetData derived;
    const RoadNode* nodeList = nodes;
    const RoadSegment* segmentList = segments;
    const RoadJunction* records = junctions;
    int32_t recordCount = junctionCount;
    if (recordCount <= 0) {
        // Deriving compares every pair of roads at a node: a crafted file with hundreds at one node
        // keeps its roads joined end to end instead.
        std::vector<int32_t> roadsAt(static_cast<size_t>(nodeCount), 0);
        for (int32_t s = 0; s < segmentCount; ++s)
            for (int32_t end : {int32_t(segments[s].startNode), int32_t(segments[s].endNode)})
                if (end >= 0 && end < nodeCount && ++roadsAt[static_cast<size_t>(end)] > kMaxDerivedRoadsPerNode) {
                    LogWarning("world", "Roads.net: node %d joins more than %d roads; no junction connectors derived", end,
                               kMaxDerivedRoadsPerNode);
                    return;
                }
        derived = RoadNetToData(*this);
        float halfWidth = 0.0f;
        for (const RoadSegment& s : derived.segments) {
            float prof[4];
            RoadProfileAt(s, 0.0f, prof);
            if (Finite(prof[0]) && Finite(prof[3])) halfWidth = std::max({halfWidth, std::fabs(prof[0]), std::fabs(prof[3])});
        }
        DeriveRoadLanes(derived, {}, std::clamp(halfWidth, kMinDerivedHalfWidth, kMaxDerivedHalfWidth));
        if (derived.junctions.empty()) return;
        nodeList = derived.nodes.data();
        segmentList = derived.segments.data();
        records = derived.junctions.data();
        recordCount = static_cast<int32_t>(derived.junctions.size());
    }
    int32_t refusedCount = 0, extra = 0;
    for (int32_t n = 0; n < nodeCount; ++n) {
        connectorStart[static_cast<size_t>(n)] = static_cast<int32_t>(connectors.size());
        const RoadNode& node = nodeList[n];
        // A range outside the records is logged by the lane reader; here it only costs the node's connectors.
        if (node.junctionCount <= 0 || node.firstJunction < 0 || node.firstJunction + node.junctionCount > recordCount)
            continue;
        int32_t count = node.junctionCount;
        if (count > kMaxRecordsPerNode) {
            extra += count - kMaxRecordsPerNode;
            count = kMaxRecordsPerNode;
        }
        const size_t first = connectors.size();
        for (int32_t k = 0; k < count; ++k) {
            const RoadJunction& record = records[node.firstJunction + k];
            int32_t a = 0, b = 0;
            if (!SegmentsOf(record, segmentCount, a, b)) continue;
            // The movements between the same two segments share their connector, whichever way they run.
            bool known = false;
            for (size_t i = first; i < connectors.size() && !known; ++i)
                known = (connectors[i].from == a && connectors[i].to == b) || (connectors[i].from == b && connectors[i].to == a);
            if (known) continue;
            RoadConnector c;
            bool refused = false;
            const bool made = ConnectorOfJunction(nodeList, nodeCount, segmentList, segmentCount, n, record, c, refused);
            refusedCount += refused ? 1 : 0;
            if (!made) continue;
            if (static_cast<int32_t>(connectors.size() - first) >= kMaxConnectorsPerNode) {
                ++extra;
                continue;
            }
            connectors.push_back(c);
        }
    }
    connectorStart[static_cast<size_t>(nodeCount)] = static_cast<int32_t>(connectors.size());
    if (refusedCount)
        LogWarning("world", "Roads.net: %d junction records store connector values that are not sound; derived from the roads", refusedCount);
    if (extra) LogWarning("world", "Roads.net: %d junction records beyond what one node can hold; left out of the connectors", extra);
}

int32_t RoadNet::FindConnector(int32_t node, int32_t a, int32_t b, bool& reversed) const {
    reversed = false;
    if (node < 0 || node >= nodeCount || static_cast<size_t>(node) + 1 >= connectorStart.size()) return -1;
    for (int32_t i = connectorStart[static_cast<size_t>(node)]; i < connectorStart[static_cast<size_t>(node) + 1]; ++i) {
        const RoadConnector& c = connectors[static_cast<size_t>(i)];
        if (c.from == a && c.to == b) return i;
        if (c.from == b && c.to == a) {
            reversed = true;
            return i;
        }
    }
    return -1;
}
