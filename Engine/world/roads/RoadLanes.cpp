/*
 * Converts between a road network's stored lane and turn records and the checked lists a lane
 * graph reads, and can generate such records from a lane count per direction. Reading goes
 * segments first, then turns, because a turn is accepted only if both lanes it names survived the
 * segment pass. Deriving goes lanes, junction nodes, cut ranges, then turns, each step using what
 * the one before left in the data. Both sides share one lane reference, the segment index in the
 * high 16 bits and the lane slot in the low 16, so segment order and slot numbers must never
 * shift.
 */
#include "world/roads/RoadLanes.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/Log.h"
#include "world/roads/Rails.h"

namespace {

// Derived turns get this speed when the heading changes by less than about 26 degrees (cosine
// above 0.9), otherwise the lower one.
constexpr float kStraightTurnSpeed = 11.0f;  // m/s through a junction straight on
constexpr float kTurnSpeed = 7.0f;           // ... turning
constexpr float kCutFactor = 1.3f;           // lanes stop this many half widths short of a junction node
constexpr float kMaxCut = 0.3f;              // ... but keep at least 40 % of their segment
constexpr float kSideOfTurn = 0.35f;         // sine of the angle beyond which a movement is a turn
// More turns at one node than any junction of three-lane roads can have: the rest are left out (the
// right-of-way lists of a node grow with the square of its movements).
constexpr int32_t kMaxTurnsPerNode = 256;

using roadcheck::Finite;

// Drops the height so that headings and side offsets stay horizontal on slopes. A vector with next
// to no horizontal length is divided by 1 instead, which gives a near zero result rather than a
// division by zero.
Vec3 FlatUnit(Vec3 v) {
    v.y = 0;
    float l = std::sqrt(v.x * v.x + v.z * v.z);
    if (l < 1e-8f) l = 1.0f;
    return {v.x / l, 0, v.z / l};
}

// The point of a lane at t with its offset, and its heading along the curve.
Vec3 LanePoint(const HermiteSegment& c, float t, float offset, Vec3& dir) {
    Vec3 p, d;
    HermitePosition(c, t, p);
    HermiteTangent(c, t, d);
    dir = FlatUnit(d);
    // For a heading of +z the side vector is +x, so an offset of 3 moves the point 3 units towards
    // +x, the right-hand side; a negative offset moves it left.
    return p + Vec3{dir.z, 0, -dir.x} * offset;
}

struct LaneAtNode {
    int32_t slot;
    float offset;
};

// The lanes of segment s that arrive at (or depart from) node n, the rightmost in driving direction
// first.
std::vector<LaneAtNode> LanesAt(const RoadSegment& s, int32_t n, bool arriving) {
    // A lane that is not reversed runs from startNode to endNode, so it arrives at endNode and
    // departs from startNode; a reversed lane does the opposite. One segment can therefore supply
    // both arriving and departing lanes at the same node.
    std::vector<LaneAtNode> out;
    for (int32_t k = 0; k < 3; ++k) {
        const RoadConnection& c = s.connections[k];
        if (!c.present) continue;
        const bool forward = c.reversed == 0;
        const bool match = arriving ? (forward ? s.endNode == n : s.startNode == n) : (forward ? s.startNode == n : s.endNode == n);
        if (match) out.push_back({k, c.offset});
    }
    // The outermost lane is the rightmost for its own driver in either direction, because reversed
    // lanes lie at negative offsets. Offsets 1.5 and 4.5 give 4.5 first, and -1.5 and -4.5 give
    // -4.5 first.
    std::stable_sort(out.begin(), out.end(), [](const LaneAtNode& a, const LaneAtNode& b) {
        return std::fabs(a.offset) > std::fabs(b.offset);
    });
    return out;
}

}  // namespace

bool RoadNetHasLanes(const RoadNet& net) {
    // Turn records alone are enough for a yes, whether or not any segment carries a lane.
    if (net.junctionCount > 0) return true;
    for (int32_t s = 0; s < net.segmentCount; ++s) {
        const RoadSegment& seg = net.segments[s];
        if (seg.kind != 0) continue;
        for (const RoadConnection& c : seg.connections)
            if (c.present) return true;
    }
    return false;
}

LaneGraphInput ReadRoadLanes(const RoadNet& net) {
    LaneGraphInput in;
    in.nodeCount = std::max(net.nodeCount, 0);
    int32_t badLanes = 0, repeatedIds = 0, badSegments = 0, badTurns = 0, extraTurns = 0;
    // Lane ids seen so far across the whole network, not per segment; the first accepted record in
    // segment order keeps the id.
    std::set<int32_t> ids;
    in.segments.reserve(static_cast<size_t>(std::max(net.segmentCount, 0)));
    for (int32_t i = 0; i < net.segmentCount; ++i) {
        const RoadSegment& rs = net.segments[i];
        RoadLaneSegment ls;
        ls.startNode = rs.startNode;
        ls.endNode = rs.endNode;
        ls.curve = rs.curve;
        ls.noTraffic = rs.kind != 0 ? 1 : 0;
        ls.classByte = static_cast<uint8_t>(rs.segClass & 0xff);
        ls.noSpawn = rs.flag;
        // The range is copied as stored and then tested in a negated form, so NaN fails it as well
        // and reads as the whole segment. A range of 0.2 to 0.8 is kept, 0.8 to 0.2 is reset to 0
        // and 0.
        ls.tStart = rs.laneStart;
        ls.tEnd = rs.laneEnd;
        // A range outside the curve or running backwards means the whole segment.
        if (!(ls.tStart >= 0.0f && ls.tStart <= 1.0f && ls.tEnd >= 0.0f && ls.tEnd <= 1.0f) ||
            (ls.tEnd > 0.0f && ls.tStart >= ls.tEnd))
            ls.tStart = ls.tEnd = 0.0f;
        // Marking the segment as without traffic skips its lane loop below and makes laneOf refuse
        // turns that name it. It is counted for the log only if it would otherwise have carried
        // traffic.
        if (!Finite(rs.curve)) {
            if (ls.noTraffic == 0) ++badSegments;
            ls.noTraffic = 1;
        }
        for (int32_t k = 0; k < 3 && ls.noTraffic == 0; ++k) {
            const RoadConnection& c = rs.connections[k];
            if (!c.present) continue;
            if (!Finite(c.offset) || std::fabs(c.offset) > 10000.0f || !Finite(c.speedLimit)) {
                ++badLanes;
                continue;
            }
            // This comes after the value check, so a record left out for bad numbers does not use
            // up its id.
            if (!ids.insert(c.laneId).second) {
                ++repeatedIds;
                continue;
            }
            // The lane keeps its original slot even when an earlier slot was left out, because
            // turns name lanes by slot.
            RoadLaneEntry& e = ls.lanes[k];
            e.offset = c.offset;
            e.present = 1;
            e.reversed = c.reversed ? 1 : 0;
            e.priority = c.priority ? 1 : 0;
            e.laneId = c.laneId;
            e.speedLimit = c.speedLimit > 0.0f ? c.speedLimit : kDefaultLaneSpeed;
        }
        // Segments without traffic are added too, so that an index in this list equals the index
        // in the network that turn references use.
        in.segments.push_back(ls);
    }
    // Splits a reference and tells whether it names a lane that was kept: 0x00050002 means segment
    // 5, slot 2. It can only be asked once the segment loop is done, since a turn may name any
    // segment.
    auto laneOf = [&](uint32_t ref) {
        const uint32_t seg = ref >> 16, slot = ref & 0xffff;
        if (seg >= in.segments.size() || slot > 2) return false;
        const RoadLaneSegment& s = in.segments[seg];
        return s.noTraffic == 0 && s.lanes[slot].present != 0;
    };
    for (int32_t n = 0; n < in.nodeCount; ++n) {
        int32_t count = 0;
        // A node whose junction range is bad yields a count of 0, so the loop below does not run
        // for it. Visiting the nodes in ascending order is what keeps the turns ordered by node.
        const RoadJunction* js = net.NodeJunctions(n, count);
        if (count > kMaxTurnsPerNode) {
            // The first 256 turns are kept: with 300 at a node, 44 are counted here and never
            // looked at.
            extraTurns += count - kMaxTurnsPerNode;
            count = kMaxTurnsPerNode;
        }
        for (int32_t k = 0; k < count; ++k) {
            const RoadJunction& j = js[k];
            if (!laneOf(j.reference) || !laneOf(j.toLane) || !Finite(j.curve) || !Finite(j.speedLimit)) {
                ++badTurns;
                continue;
            }
            RoadTurn t;
            t.node = n;
            t.fromLane = j.reference;
            t.toLane = j.toLane;
            t.curve = j.curve;
            // A turn without a usable limit falls back to the turning speed, not to the default
            // speed of a lane.
            t.speedLimit = j.speedLimit > 0.0f ? j.speedLimit : kTurnSpeed;
            t.forceStraight = j.forceStraight;
            t.parallel = j.parallel;
            // Only a value strictly between 0 and 1 is a split; 0, 1, NaN and anything outside
            // become 0, which means none.
            t.split = Finite(j.split) && j.split > 0.0f && j.split < 1.0f ? j.split : 0.0f;
            in.turns.push_back(t);
        }
    }
    if (badSegments) LogWarning("world", "Roads.net: %d segments have a curve that is not finite; they get no lanes", badSegments);
    if (badLanes) LogWarning("world", "Roads.net: %d lane records hold values that are not finite; left out", badLanes);
    if (repeatedIds) LogWarning("world", "Roads.net: %d lane records repeat a lane id; left out", repeatedIds);
    if (extraTurns) LogWarning("world", "Roads.net: %d turns beyond %d at one node; left out", extraTurns, kMaxTurnsPerNode);
    if (badTurns) LogWarning("world", "Roads.net: %d turns name no lane or are not finite; left out", badTurns);
    return in;
}

RoadNetData RoadNetToData(const RoadNet& net) {
    RoadNetData d;
    // The lists are copies, so changing them leaves the network as it was. A null array gives an
    // empty list, and a negative count is read as 0 so that the range never runs backwards.
    if (net.nodes) d.nodes.assign(net.nodes, net.nodes + std::max(net.nodeCount, 0));
    if (net.segments) d.segments.assign(net.segments, net.segments + std::max(net.segmentCount, 0));
    if (net.links) d.links.assign(net.links, net.links + std::max(net.linkCount, 0));
    if (net.junctions) d.junctions.assign(net.junctions, net.junctions + std::max(net.junctionCount, 0));
    if (net.extras) d.extras.assign(net.extras, net.extras + std::max(net.extraCount, 0));
    return d;
}

void DeriveRoadLanes(RoadNetData& d, const std::vector<RoadLaneLayout>& layout, float halfWidth) {
    const int32_t nodeCount = static_cast<int32_t>(d.nodes.size());
    const int32_t segCount = static_cast<int32_t>(d.segments.size());
    // Old turns and the nodes' ranges into them go together; a node that turns out not to be a
    // junction keeps the zero range set here.
    d.junctions.clear();
    for (RoadNode& n : d.nodes) n.junctionCount = n.firstJunction = 0;
    auto validNode = [&](int32_t n) { return n >= 0 && n < nodeCount; };
    std::vector<std::vector<int32_t>> atNode(static_cast<size_t>(nodeCount));
    // One counter runs over the whole network, so the ids are unique and start at 1.
    int32_t nextId = 1;
    for (int32_t s = 0; s < segCount; ++s) {
        RoadSegment& seg = d.segments[static_cast<size_t>(s)];
        // The reset comes before the checks below, so a segment that is skipped loses its old
        // lanes too.
        for (RoadConnection& c : seg.connections) c = RoadConnection{};
        seg.laneStart = seg.laneEnd = 0.0f;
        // A segment that starts and ends at the same node is left out: it would enter that node's
        // list twice, and its arriving and departing ends could not be told apart.
        if (seg.kind != 0 || !validNode(seg.startNode) || !validNode(seg.endNode) || seg.startNode == seg.endNode ||
            !Finite(seg.curve))
            continue;
        RoadLaneLayout l = static_cast<size_t>(s) < layout.size() ? layout[static_cast<size_t>(s)] : RoadLaneLayout{};
        // Forward lanes are served first and backward lanes get what remains of the three slots: a
        // layout of 2 and 2 becomes 2 and 1.
        const int32_t forward = std::clamp<int32_t>(l.forward, 0, 3);
        const int32_t backward = std::clamp<int32_t>(l.backward, 0, 3 - forward);
        const float speed = seg.markerSpeed > 0.0f ? seg.markerSpeed : kDefaultLaneSpeed;
        int32_t slot = 0;
        // Each lane runs along the middle of its share of the half road. With a half width of 6,
        // two forward lanes lie at 1.5 and 4.5, and a single backward lane at -3.
        for (int32_t k = 0; k < forward; ++k)
            seg.connections[slot++] = {halfWidth * (k + 0.5f) / forward, 1, 0, 0, 0, nextId++, speed, {}};
        for (int32_t k = 0; k < backward; ++k)
            seg.connections[slot++] = {-halfWidth * (k + 0.5f) / backward, 1, 1, 0, 0, nextId++, speed, {}};
        // A segment without lanes is not entered at its nodes, so it does not count as a road when
        // junctions are decided.
        if (slot == 0) continue;
        atNode[static_cast<size_t>(seg.startNode)].push_back(s);
        atNode[static_cast<size_t>(seg.endNode)].push_back(s);
    }
    // A node needs turns where three or more roads meet, or two whose lanes do not continue one
    // another at equal offsets (negated where both roads start or both end there).
    auto linesUp = [&](int32_t a, int32_t b, int32_t n) {
        const RoadSegment& sa = d.segments[static_cast<size_t>(a)];
        const RoadSegment& sb = d.segments[static_cast<size_t>(b)];
        // When both curves start or both end at the node they point against each other, so a lane
        // carried on has its offset negated: one arriving at 3 continues at -3.
        const bool headToHead = (sa.startNode == n) == (sb.startNode == n);
        const std::vector<LaneAtNode> in = LanesAt(sa, n, true), out = LanesAt(sb, n, false);
        if (in.size() != out.size()) return false;
        for (const LaneAtNode& l : in) {
            const float want = headToHead ? -l.offset : l.offset;
            bool found = false;
            // Comparing floats exactly works here because both offsets come from the same formula
            // with the same half width, so matching layouts give identical values.
            for (const LaneAtNode& o : out) found = found || o.offset == want;
            if (!found) return false;
        }
        return true;
    };
    std::vector<uint8_t> junction(static_cast<size_t>(nodeCount), 0);
    for (int32_t n = 0; n < nodeCount; ++n) {
        // A node with a single road is a dead end and no junction. With two roads both directions
        // must line up, since traffic can continue one way and still need a turn the other way.
        const std::vector<int32_t>& segs = atNode[static_cast<size_t>(n)];
        if (segs.size() >= 3) junction[static_cast<size_t>(n)] = 1;
        else if (segs.size() == 2)
            junction[static_cast<size_t>(n)] = !(linesUp(segs[0], segs[1], n) && linesUp(segs[1], segs[0], n));
    }
    for (int32_t s = 0; s < segCount; ++s) {
        RoadSegment& seg = d.segments[static_cast<size_t>(s)];
        // Slots are filled from 0 upwards, so an empty slot 0 means the segment has no lanes.
        if (!seg.connections[0].present) continue;
        // The lower bound of 1 keeps the division below from blowing up on a very short curve.
        const float len = std::max(RailSegmentLength(seg.curve, 64), 1.0f);
        // The cut is a share of the curve parameter. With a half width of 6 it is 7.8 units: 0.078
        // on a length of 100, giving lanes from 0.078 to 0.922 between two junctions, while a
        // length of 10 would need 0.78 and is held at 0.3.
        const float cut = std::min(halfWidth * kCutFactor / len, kMaxCut);
        seg.laneStart = junction[static_cast<size_t>(seg.startNode)] ? cut : 0.0f;
        seg.laneEnd = junction[static_cast<size_t>(seg.endNode)] ? 1.0f - cut : 1.0f;
    }
    for (int32_t n = 0; n < nodeCount; ++n) {
        const std::vector<int32_t>& segs = atNode[static_cast<size_t>(n)];
        if (!junction[static_cast<size_t>(n)]) continue;
        // Must be taken before this node's turns are appended; the count at the end of the loop is
        // the list's growth since then.
        d.nodes[static_cast<size_t>(n)].firstJunction = static_cast<int16_t>(d.junctions.size());
        int32_t topClass = 0, atTop = 0;
        for (int32_t s : segs) topClass = std::max<int32_t>(topClass, d.segments[static_cast<size_t>(s)].segClass & 0xff);
        // Priority needs a difference in class. With classes 3, 3 and 1, two of three roads are at
        // the top and their arriving lanes get right of way; with 3, 3 and 3 none does.
        for (int32_t s : segs) atTop += (d.segments[static_cast<size_t>(s)].segClass & 0xff) == topClass ? 1 : 0;
        for (int32_t a : segs) {
            RoadSegment& sa = d.segments[static_cast<size_t>(a)];
            const std::vector<LaneAtNode> arriving = LanesAt(sa, n, true);
            if (arriving.empty()) continue;
            if (atTop < static_cast<int32_t>(segs.size()) && (sa.segClass & 0xff) == topClass)
                for (const LaneAtNode& l : arriving) sa.connections[l.slot].priority = 1;
            // The parameter at which the road's lanes stop before this node, which is where the
            // turn curves begin.
            const float ta = sa.endNode == n ? sa.laneEnd : sa.laneStart;
            for (int32_t b : segs) {
                if (a == b) continue;
                const RoadSegment& sb = d.segments[static_cast<size_t>(b)];
                const std::vector<LaneAtNode> departing = LanesAt(sb, n, false);
                if (departing.empty()) continue;
                const float tb = sb.startNode == n ? sb.laneStart : sb.laneEnd;
                Vec3 da, db;
                LanePoint(sa.curve, ta, 0.0f, da);
                LanePoint(sb.curve, tb, 0.0f, db);
                // Headings follow the curve, so they are flipped where the curve runs away from
                // the node on arrival or into it on departure. Afterwards da points into the
                // junction and db out of it.
                if (sa.startNode == n) da = -da;
                if (sb.endNode == n) db = -db;
                // A cosine below -0.9 means the heading would change by more than about 154
                // degrees.
                if (Dot(da, db) < -0.9f) continue;  // no U-turns
                // Where only two roads meet the lanes carry on side by side; at a junction the
                // movement is a turn when it leaves at an angle.
                const float side = segs.size() == 2 ? 0.0f : da.x * db.z - db.x * da.z;
                // Heading +z and leaving towards +x gives a side of -1, a right turn. The limit of
                // 0.35 corresponds to about 20 degrees.
                const bool left = side > kSideOfTurn, right = side < -kSideOfTurn;
                const int32_t na = static_cast<int32_t>(arriving.size()), nb = static_cast<int32_t>(departing.size());
                for (int32_t i = 0; i < na; ++i) {
                    // With several arriving lanes only the rightmost turns right and only the
                    // leftmost turns left, so the middle one of three can only go straight on.
                    if (na > 1 && ((right && i != 0) || (left && i != na - 1))) continue;
                    // A right turn ends in the rightmost departing lane and a left turn in the
                    // leftmost. Straight on keeps the position: from three lanes into two, 0 goes
                    // to 0, 1 to 1 and 2 also to 1.
                    const int32_t j = right ? 0 : left ? nb - 1 : std::min(i, nb - 1);
                    Vec3 dirA, dirB;
                    const Vec3 pa = LanePoint(sa.curve, ta, arriving[static_cast<size_t>(i)].offset, dirA);
                    const Vec3 pb = LanePoint(sb.curve, tb, departing[static_cast<size_t>(j)].offset, dirB);
                    const float chord = Length(pb - pa);
                    RoadJunction t{};
                    t.reference = (static_cast<uint32_t>(a) << 16) | static_cast<uint32_t>(arriving[static_cast<size_t>(i)].slot);
                    t.toLane = (static_cast<uint32_t>(b) << 16) | static_cast<uint32_t>(departing[static_cast<size_t>(j)].slot);
                    // Tangents as long as the chord suit the size of the junction: when both ends
                    // lie straight ahead of each other the curve becomes an even, straight line.
                    t.curve = {pa, pb, da * chord, db * chord};
                    t.speedLimit = Dot(da, db) > 0.9f ? kStraightTurnSpeed : kTurnSpeed;
                    d.junctions.push_back(t);
                }
            }
        }
        d.nodes[static_cast<size_t>(n)].junctionCount =
            static_cast<int16_t>(static_cast<int32_t>(d.junctions.size()) - d.nodes[static_cast<size_t>(n)].firstJunction);
    }
}
