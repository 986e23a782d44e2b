/*
 * Turns a LaneGraphInput into linked nodes, sections and lanes in the shared traffic pool, and
 * offers the curve projection and length helpers that work on them. BuildLaneGraph empties the
 * pool, adds the nodes, then the road lanes, then the turns of each junction, and ends with a
 * finalising pass over everything. Records refer to each other by raw pointer or by slot, a
 * record's index in its pool vector, so the vectors only grow during a build. The Add functions
 * collect raw offsets and links; the finalising pass derives neighbours, conflicts, dead ends and
 * the next and prev shortcuts from them, and its order matters.
 */
#include "ai/LaneGraph.h"

#include <algorithm>
#include <cmath>

#include "ai/TrafficDrive.h"
#include "world/roads/Rails.h"
#include "world/roads/RoadNet.h"

namespace {

Vec3 At(const HermiteSegment& s, float t) {
    Vec3 p;
    HermitePosition(s, t, p);
    return p;
}
Vec3 TangentAt(const HermiteSegment& s, float t) {
    Vec3 d;
    HermiteTangent(s, t, d);
    return d;
}
// (x, z) normalised; a length below 1e-8 counts as 1.
Vec3 FlatUnit(Vec3 v) {
    v.y = 0;
    float l = std::sqrt(v.x * v.x + v.z * v.z);
    // A vertical or zero vector thus gives a near-zero direction instead of a division by zero,
    // and its dot product or Side() with another direction comes out near 0.
    if (l < 1e-8f) l = 1.0f;
    return {v.x / l, 0, v.z / l};
}
// For two unit vectors this is the sine of the angle between them, which is what the turn
// threshold in BuildLaneGraph compares.
float Side(Vec3 t, Vec3 d) { return t.x * d.z - d.x * t.z; }  // > 0: d points left of t

}  // namespace

float LaneCurveLength(const HermiteSegment& seg) { return RailSegmentLength(seg, 64); }

// Each record sits in its own heap allocation, so pointers to it stay valid while the pool vector
// grows. The slot has to equal the index in that vector, since the maps and links store slots.
int32_t LaneGraph::AddTrafficNode() {
    TrafficPool& pool = GetTrafficPool();
    auto n = std::make_unique<TrafficNode>();
    n->slot = static_cast<int32_t>(pool.nodes.size());
    pool.nodes.push_back(std::move(n));
    return pool.nodes.back()->slot;
}

// Both node indices must already exist in the pool; they are not checked. The two nodes list the
// section in the order it was added, and a section that starts and ends at one node is listed
// there twice.
int32_t LaneGraph::AddTrafficEdge(int32_t startNode, const HermiteSegment& curve, int32_t endNode, uint8_t noSpawn,
                           uint8_t classByte) {
    TrafficPool& pool = GetTrafficPool();
    auto e = std::make_unique<TrafficEdge>();
    e->curve = std::make_unique<LaneCurve>();
    e->curve->seg = curve;
    e->curve->arcLength = LaneCurveLength(curve);
    e->start = pool.nodes[static_cast<size_t>(startNode)].get();
    e->end = pool.nodes[static_cast<size_t>(endNode)].get();
    e->noSpawn = noSpawn;
    e->classByte = classByte;
    e->slot = static_cast<int32_t>(pool.sections.size());
    e->start->sections.push_back(e.get());
    e->end->sections.push_back(e.get());
    pool.sections.push_back(std::move(e));
    return pool.sections.back()->slot;
}

namespace {

// Both sections have the node as their start, or both as their end.
bool HeadToHead(const TrafficNode& n) {
    if (n.sections.size() != 2) return false;
    const TrafficEdge* a = n.sections[0];
    const TrafficEdge* b = n.sections[1];
    return (a->start == &n && b->start == &n) || (a->end == &n && b->end == &n);
}

}  // namespace

// The key is the lane's offset, negated on a head-to-head node when that offset is already taken.
// It only orders the multimap; LinkPlainNode compares the lanes' own offsets.
void LaneGraph::RegisterStart(TrafficNode& n, int32_t lane, float key) {
    if (HeadToHead(n) && n.departures.count(key) != 0) key = -key;
    n.departures.emplace(key, lane);
}

void LaneGraph::RegisterEnd(TrafficNode& n, int32_t lane, float key) {
    if (HeadToHead(n) && n.departures.count(key) != 0) key = -key;
    n.arrivals.emplace(key, lane);
}

// A lane covers tStart to tEnd of its section's curve in driving order, so tStart is the larger
// one on a reversed lane. Ends that make no sense for the direction snap to the full curve: a
// reversed lane given 0 and 1 becomes 1 and 0.
int32_t LaneGraph::AddTrafficLane(int32_t section, int32_t kind, uint8_t noSpawn, float offset, int32_t reversed,
                           float speedLimit, float tStart, float tEnd) {
    TrafficPool& pool = GetTrafficPool();
    auto l = std::make_unique<TrafficLane>();
    TrafficEdge& e = *pool.sections[static_cast<size_t>(section)];
    l->section = &e;
    l->slot = static_cast<int32_t>(pool.lanes.size());
    l->reversed = reversed ? 1 : 0;
    l->offset = offset;
    l->speedLimit = speedLimit;
    if (!l->reversed) {
        if (tEnd <= 0.0f) tEnd = 1.0f;
        if (tStart >= 1.0f) tStart = 0.0f;
    } else {
        if (tEnd >= 1.0f) tEnd = 0.0f;
        if (tStart <= 0.0f) tStart = 1.0f;
    }
    l->tStart = tStart;
    l->tEnd = tEnd;
    l->kind = kind;
    l->noSpawn = noSpawn;
    // Driving against the curve swaps the nodes: a reversed lane enters at the section's end.
    l->entryNode = l->reversed ? e.end : e.start;
    l->exitNode = l->reversed ? e.start : e.end;
    const int32_t idx = l->slot;
    // Only lanes that reach an end of the curve are offered for automatic linking. One that stops
    // at a split of 0.4 or is trimmed to 0.9 is not registered there and depends on explicit
    // links.
    if (tStart == 0.0f || tStart == 1.0f) RegisterStart(*l->entryNode, idx, offset);
    if (tEnd == 0.0f || tEnd == 1.0f) RegisterEnd(*l->exitNode, idx, offset);
    // FinalizeEdge later sorts these slots into the section's lane list and then drops them.
    e.slots.push_back({idx, l->reversed, offset});
    pool.lanes.push_back(std::move(l));
    return idx;
}

// The link is stored twice at the node, under the lane it leaves and under the lane it enters; in
// the predecessor copy, target names the lane come from. BuildConflicts fills only the successor
// copy. The node stops being plain once three sections meet there or two lanes feed the same
// target.
void LaneGraph::AddLaneLink(int32_t node, int32_t fromLane, int32_t toLane, int32_t kind) {
    TrafficPool& pool = GetTrafficPool();
    TrafficNode& n = *pool.nodes[static_cast<size_t>(node)];
    n.successors[fromLane].push_back({toLane, kind, {}});
    std::vector<LaneLink>& preds = n.predecessors[toLane];
    preds.push_back({fromLane, kind, {}});
    if (n.sections.size() >= 3 || preds.size() > 1) n.plain = 0;
}

// The movement becomes a lane of its own between two links at the same node: fromLane to the new
// lane, and the new lane to toLane. A tStart above 0 is used when a lead lane already covers the
// first part of the curve.
int32_t LaneGraph::AddJunctionLane(const HermiteSegment& curve, int32_t node, int32_t fromLane, int32_t toLane,
                                   int32_t kind, float speedLimit, float tStart) {
    TrafficPool& pool = GetTrafficPool();
    const int32_t s = AddTrafficEdge(node, curve, node, 0, 3);
    // A junction section starts and ends at its node, so it counts twice there: a dead end with a
    // U-turn already has right-of-way handling.
    const int32_t lane = AddTrafficLane(s, kind, 0, 0.0f, 0, speedLimit, tStart, 1.0f);
    pool.lanes[static_cast<size_t>(lane)]->junctionLane = 1;
    AddLaneLink(node, fromLane, lane, kind);
    AddLaneLink(node, lane, toLane, kind);
    return lane;
}

// A reference packs the segment index in the upper 16 bits and the lane entry in the lower 16:
// 0x00050001 is entry 1 of segment 5. The result is -1 for an entry above 2, an unknown segment or
// a lane that was not built, and callers drop such turns.
int32_t LaneGraph::RoadLaneIndex(const LaneGraphInput& in, uint32_t ref) const {
    const int32_t seg = static_cast<int32_t>(ref >> 16);
    const int32_t slot = static_cast<int32_t>(ref & 0xffff);
    if (seg < 0 || seg >= static_cast<int32_t>(in.segments.size()) || slot > 2) return -1;
    const auto it = laneById.find(in.segments[static_cast<size_t>(seg)].lanes[slot].laneId);
    return it == laneById.end() ? -1 : it->second;
}

void LaneGraph::BuildLaneGraph(const LaneGraphInput& in) {
    TrafficPool& pool = GetTrafficPool();
    Destroy(pool);
    // The pool was just emptied, so road node i gets pool slot i. The code below passes road node
    // indices straight to the Add functions and relies on this, so no other node may be added
    // before this loop.
    for (int32_t i = 0; i < in.nodeCount; ++i) nodeByRoadNode[i] = AddTrafficNode();
    auto validNode = [&](int32_t n) { return n >= 0 && n < in.nodeCount; };
    for (size_t si = 0; si < in.segments.size(); ++si) {
        const RoadLaneSegment& s = in.segments[si];
        const bool any = s.lanes[0].present || s.lanes[1].present || s.lanes[2].present;
        // Skipped segments leave no entry in laneById, so turns from or to their lanes resolve to
        // -1 and disappear as well.
        if (!any || s.noTraffic != 0 || !validNode(s.startNode) || !validNode(s.endNode)) continue;
        const int32_t e = AddTrafficEdge(s.startNode, s.curve, s.endNode, s.noSpawn != 0, s.classByte);
        sectionBySegment[static_cast<int32_t>(si)] = e;
        for (const RoadLaneEntry& le : s.lanes) {
            if (!le.present) continue;
            // The driven range is swapped for a reversed lane: a segment trimmed to 0.1 to 0.9
            // gives it a start of 0.9 and an end of 0.1.
            const float a = le.reversed ? s.tEnd : s.tStart;
            const float b = le.reversed ? s.tStart : s.tEnd;
            const int32_t lane = AddTrafficLane(e, le.priority, s.noSpawn != 0, le.offset, le.reversed, le.speedLimit, a, b);
            laneById[le.laneId] = lane;
            idByLane[lane] = le.laneId;
        }
    }
    // Junctions: the turns of each node, in order.
    for (size_t i = 0; i < in.turns.size();) {
        // The group is the run of consecutive turns with the same node, so the input has to keep a
        // node's turns together; a second run would be handled as a separate junction.
        size_t j = i;
        while (j < in.turns.size() && in.turns[j].node == in.turns[i].node) ++j;
        const int32_t node = in.turns[i].node;
        if (!validNode(node)) {
            i = j;
            continue;
        }
        // A parallel junction: lanes that run side by side through the node (no split, some turn
        // flagged parallel).
        bool anySplit = false, anyParallel = false;
        for (size_t k = i; k < j; ++k) {
            anySplit = anySplit || (in.turns[k].split > 0.0f && in.turns[k].split < 1.0f);
            anyParallel = anyParallel || in.turns[k].parallel != 0;
        }
        if (!anySplit && anyParallel) {
            BuildParallelJunction(in, node, i, j);
            i = j;
            continue;
        }
        for (size_t k = i; k < j; ++k) {
            const RoadTurn& t = in.turns[k];
            const int32_t from = RoadLaneIndex(in, t.fromLane);
            const int32_t to = RoadLaneIndex(in, t.toLane);
            if (from < 0 || to < 0) continue;
            // The kind of the lane come from selects the priority or the ordinary set of turn
            // kinds, and both sets are ordered straight, right, left.
            const int32_t base =
                pool.lanes[static_cast<size_t>(from)]->kind != 0 ? kTurnStraightPriority : kTurnStraight;
            const Vec3 tan = FlatUnit(t.curve.t0);
            const Vec3 chord = FlatUnit(t.curve.p1 - t.curve.p0);
            const float s = Side(tan, chord);
            int32_t kind = base;
            // The side is judged by where the chord points relative to the start tangent, with a
            // dead zone of about 0.6 degrees. From a lane of kind 0, a side of 0.3 gives 4 + 2,
            // kTurnLeft; from any other kind, -0.3 gives 1 + 1, kTurnRightPriority.
            if (std::fabs(s) > 0.01f && t.forceStraight == 0) kind = s > 0 ? base + 2 : base + 1;
            int32_t lane;
            if (!(t.split > 0.0f && t.split < 1.0f)) {
                lane = AddJunctionLane(t.curve, node, from, to, kind, t.speedLimit, 0.0f);
            } else {
                // A split turn is driven as two lanes on two sections with the same curve. With a
                // split of 0.3, the lead lane runs from 0 to 0.3 between a new node and the
                // junction, and the junction lane continues from 0.3 to 1.
                const int32_t n = AddTrafficNode();
                const int32_t e = AddTrafficEdge(n, t.curve, node, 0, 3);
                const int32_t lead = AddTrafficLane(e, kTurnPlain, 0, 0.0f, 0, t.speedLimit, 0.0f, t.split);
                AddLaneLink(n, from, lead, 1);
                TrafficLane& fl = *pool.lanes[static_cast<size_t>(from)];
                TrafficNode& nn = *pool.nodes[static_cast<size_t>(n)];
                // Successors looks a lane up at its exit node, so the incoming lane has to leave
                // through the new node or its link to the lead lane would not be found.
                fl.exitNode = &nn;
                nn.sections.push_back(fl.section);
                RegisterEnd(nn, from, fl.offset);
                lane = AddJunctionLane(t.curve, node, lead, to, kind, t.speedLimit, t.split);
            }
            turnByLane[lane] = static_cast<int16_t>(k);
        }
        i = j;
    }
    FinalizeLaneGraph();
}

// The caller guarantees at least one turn flagged parallel, so reference ends up inside the range.
// Turns without the flag become ordinary junction lanes first; the flagged ones follow once a
// guide curve is known, because their offsets are measured from it.
void LaneGraph::BuildParallelJunction(const LaneGraphInput& in, int32_t node, size_t first, size_t end) {
    TrafficPool& pool = GetTrafficPool();
    pool.nodes[static_cast<size_t>(node)]->parallelJunction = 1;
    std::map<size_t, int32_t> laneOfTurn;
    size_t reference = end;
    for (size_t k = first; k < end; ++k) {
        const RoadTurn& t = in.turns[k];
        if (t.parallel) {
            reference = k;
            continue;
        }
        const int32_t from = RoadLaneIndex(in, t.fromLane);
        const int32_t to = RoadLaneIndex(in, t.toLane);
        if (from < 0 || to < 0) continue;
        const bool priority =
            pool.lanes[static_cast<size_t>(from)]->kind != 0 && pool.lanes[static_cast<size_t>(to)]->kind != 0;
        laneOfTurn[k] = AddJunctionLane(t.curve, node, from, to, priority ? kTurnStraightPriority : kTurnPlain, t.speedLimit, 0.0f);
    }
    // The guide: the turn (other than the reference, the last parallel one) that starts nearest the
    // reference's curve.
    LaneCurve refCurve{in.turns[reference].curve, LaneCurveLength(in.turns[reference].curve)};
    SplineCursor cursor;
    cursor.curve = &refCurve;
    size_t guide = end;
    float best = 1000000.0f;
    for (size_t k = first; k < end; ++k) {
        if (k == reference) continue;
        float t = 0.0f;
        const float d = std::fabs(ProjectOntoLaneSpline(in.turns[k].curve.p0, t, cursor));
        if (d < best) {
            best = d;
            guide = k;
        }
    }
    // No other turn was found, for example when the junction has a single one, so the reference
    // guides itself.
    if (guide == end) guide = reference;
    const HermiteSegment& g = in.turns[guide].curve;
    const LaneCurve guideCurve{g, LaneCurveLength(g)};
    // The distance of a turn from the guide: of its two ends the one farther across (first or
    // second on a tie as the caller says).
    auto across = [&](const RoadTurn& t, bool endOnTie) {
        SplineCursor c;
        c.curve = &guideCurve;
        float u0 = 0.0f, u1 = 0.0f;
        const float a = ProjectOntoLaneSpline(t.curve.p0, u0, c);
        // The first search leaves its adapted step factor in the cursor; the second end starts
        // afresh.
        c.stepFactor = 1.0f;
        const float b = ProjectOntoLaneSpline(t.curve.p1, u1, c);
        if (std::fabs(a) == std::fabs(b)) return endOnTie ? b : a;
        return std::fabs(a) > std::fabs(b) ? a : b;
    };
    for (size_t k = first; k < end; ++k) {
        const RoadTurn& t = in.turns[k];
        if (!t.parallel) continue;
        const int32_t from = RoadLaneIndex(in, t.fromLane);
        if (from < 0) continue;
        float offset = across(t, false);
        // The distance is signed by the guide's direction. A turn that runs the other way has its
        // right on the guide's left, so 30 becomes -30.
        if (Dot(TangentAt(t.curve, 0.5f), TangentAt(g, 0.5f)) < 0.0f) offset = -offset;
        const int32_t e = AddTrafficEdge(node, t.curve, node, 0, 3);
        const int32_t lane = AddTrafficLane(e, kTurnPlain, 0, offset, 0, 0.8f * t.speedLimit, 0.0f, 1.0f);
        pool.lanes[static_cast<size_t>(lane)]->junctionLane = 1;
        AddLaneLink(node, from, lane, 1);
        laneOfTurn[k] = lane;
    }
    // Side by side by their distance from the guide: neighbours for lane changes.
    std::map<float, int32_t> bySide;
    for (size_t k = first; k < end; ++k) {
        const auto it = laneOfTurn.find(k);
        if (it == laneOfTurn.end()) continue;
        // The guide is put at exactly 0, so that the others sort to its left with negative keys
        // and to its right with positive ones.
        bySide[k == guide ? 0.0f : across(in.turns[k], true)] = it->second;  // equal keys: the later turn
    }
    TrafficLane* previous = nullptr;
    // Ascending keys run from left to right across the guide, so each lane becomes the right
    // neighbour of the one before it.
    for (const auto& [key, index] : bySide) {
        TrafficLane* l = pool.lanes[static_cast<size_t>(index)].get();
        if (previous != nullptr) {
            (previous->reversed ? previous->left : previous->right) = l;
            (l->reversed ? l->right : l->left) = previous;
        }
        previous = l;
    }
    for (const auto& [k, lane] : laneOfTurn) turnByLane[lane] = static_cast<int16_t>(k);
}

// Works once per section and build: the slots are released at the end, and a second call would
// leave the lane list empty.
void LaneGraph::FinalizeEdge(TrafficEdge& e) {
    TrafficPool& pool = GetTrafficPool();
    e.polyline.clear();
    // The step of 0.125 is exact in binary, so this gives nine points with t = 1 as the last; the
    // limit of 1.1 only makes sure that point is included.
    for (float t = 0.0f; t < 1.1f; t += 0.125f) e.polyline.push_back(At(e.curve->seg, t));
    std::stable_sort(e.slots.begin(), e.slots.end(), [](const LaneSlot& a, const LaneSlot& b) { return a.offset < b.offset; });
    // Equal offsets keep the later slot.
    std::vector<LaneSlot> sorted;
    // The stable sort keeps lanes of equal offset in the order they were added. A lane replaced
    // here stays in the pool but is missing from the section's list and gets no neighbours from
    // this pass.
    for (const LaneSlot& s : e.slots) {
        if (!sorted.empty() && sorted.back().offset == s.offset) sorted.back() = s;
        else sorted.push_back(s);
    }
    // Offsets grow to the right of the curve, but left and right are meant in each lane's own
    // driving direction. With a reversed lane at -20 and a forward lane at 20, each becomes the
    // other's left neighbour.
    for (size_t k = 0; k + 1 < sorted.size(); ++k) {
        TrafficLane* a = pool.lanes[static_cast<size_t>(sorted[k].index)].get();
        TrafficLane* b = pool.lanes[static_cast<size_t>(sorted[k + 1].index)].get();
        (a->reversed ? a->left : a->right) = b;
        (b->reversed ? b->right : b->left) = a;
    }
    e.lanes.clear();
    for (const LaneSlot& s : sorted) e.lanes.push_back(pool.lanes[static_cast<size_t>(s.index)].get());
    e.slots.clear();
    e.slots.shrink_to_fit();
    e.nearRange = 300.0f;
    e.farRange = 600.0f;
    bool same = true;
    for (const TrafficLane* l : e.lanes) same = same && l->reversed == e.lanes[0]->reversed;
    // A section with one lane counts as neither one-way nor three-lane; one without lanes counts
    // as one-way.
    e.oneWay = (e.lanes.empty() || (e.lanes.size() > 1 && same)) ? 1 : 0;
    e.threeLane = (e.lanes.size() == 3 && same) ? 1 : 0;
}

// Where two sections simply meet and no turn was given, each arriving lane is joined to the first
// departing lane of the other section at the same offset, mirrored on a head-to-head node. The
// comparison is exact. A lane without a match gets no successor here, and FinalizeLane then makes
// it a dead end.
void LaneGraph::LinkPlainNode(TrafficNode& n) {
    TrafficPool& pool = GetTrafficPool();
    if (n.successors.empty() && !n.departures.empty() && !n.arrivals.empty() && n.sections.size() == 2) {
        const bool negate = HeadToHead(n);
        for (const auto& [key, lane] : n.arrivals) {
            const TrafficEdge* own = pool.lanes[static_cast<size_t>(lane)]->section;
            const float want =
                negate ? -pool.lanes[static_cast<size_t>(lane)]->offset : pool.lanes[static_cast<size_t>(lane)]->offset;
            for (const auto& [dkey, dlane] : n.departures) {
                const TrafficLane& d = *pool.lanes[static_cast<size_t>(dlane)];
                if (d.section == own || d.offset != want) continue;
                n.successors[lane].push_back({dlane, kTurnPlain, {}});
                n.predecessors[dlane].push_back({lane, kTurnPlain, {}});
                break;
            }
        }
    }
    n.departures.clear();
    n.arrivals.clear();
    if (!n.plain) BuildConflicts(n);
}

// Tests the curves as chains of four straight pieces seen from above. Height is ignored, so a
// curve passing over another counts as crossing, and so do pieces that just touch at an end. The
// full curves are compared, whatever part a lane uses.
bool CurvesIntersect(const HermiteSegment& a, const HermiteSegment& b) {
    Vec3 pa[5], pb[5];
    for (int i = 0; i < 5; ++i) {
        pa[i] = At(a, i * 0.25f);
        pb[i] = At(b, i * 0.25f);
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const float ax = pa[i + 1].x - pa[i].x, az = pa[i + 1].z - pa[i].z;
            const float bx = pb[j + 1].x - pb[j].x, bz = pb[j + 1].z - pb[j].z;
            const float den = ax * bz - az * bx;
            // Near-parallel pieces have no usable intersection point and would divide by almost 0.
            if (std::fabs(den) <= 1e-4f) continue;
            const float cx = pb[j].x - pa[i].x, cz = pb[j].z - pa[i].z;
            const float u = (cx * bz - cz * bx) / den;
            const float v = (cx * az - cz * ax) / den;
            if (u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f) return true;
        }
    return false;
}

// Compares each ordered pair of links at the node, so a conflict is entered from both sides. The
// collected pointers stay valid because only the conflict lists inside the links grow.
void LaneGraph::BuildConflicts(TrafficNode& n) {
    TrafficPool& pool = GetTrafficPool();
    std::vector<LaneLink*> links;
    for (auto& [from, list] : n.successors)
        for (LaneLink& l : list) links.push_back(&l);
    for (LaneLink* l1 : links)
        for (LaneLink* l2 : links) {
            if (l1 == l2 || l1->target < 0 || l2->target < 0) continue;
            const TrafficLane& a = *pool.lanes[static_cast<size_t>(l1->target)];
            const TrafficLane& b = *pool.lanes[static_cast<size_t>(l2->target)];
            if (&a == &b) continue;
            const HermiteSegment& ca = a.section->curve->seg;
            const HermiteSegment& cb = b.section->curve->seg;
            const float s = LengthSq(At(ca, 0.0f) - At(cb, 0.0f));
            const float e = LengthSq(At(ca, a.tEnd) - At(cb, b.tEnd));
            // Distances are squared, so 0.5 means about 0.7 units apart. Movements with a common
            // start never conflict, whether they stay together or fan out. Movements from
            // different starts conflict when they merge at the same end, and otherwise only when
            // their curves cross.
            if (!(s < 0.5f && e < 0.5f) && (s >= 0.5f || e <= 0.5f) && ((s > 0.5f && e < 0.5f) || CurvesIntersect(ca, cb)))
                l2->conflicts.push_back(l1->target);
        }
}

// Null means that no link leaves the lane at its exit node; the lookup does not create an empty
// entry.
const std::vector<LaneLink>* LaneGraph::Successors(const TrafficLane& lane) const {
    if (lane.exitNode == nullptr) return nullptr;
    const auto it = lane.exitNode->successors.find(lane.slot);
    return it == lane.exitNode->successors.end() ? nullptr : &it->second;
}

// Needs the finished links and conflicts of all nodes. needsCheck ends up as 1 where the lane
// ends, where several successors are possible, or where a road lane's only movement has conflicts.
void LaneGraph::FinalizeLane(TrafficLane& l) {
    TrafficPool& pool = GetTrafficPool();
    const HermiteSegment& c = l.section->curve->seg;
    const float dir = l.reversed ? -1.0f : 1.0f;
    const Vec3 t0 = FlatUnit(TangentAt(c, l.tStart) * dir);
    const Vec3 t1 = FlatUnit(TangentAt(c, l.tEnd) * dir);
    const Vec3 chord = FlatUnit(At(c, l.tEnd) - At(c, l.tStart));
    // Straight needs a chord within about 8 degrees of the start direction and exactly equal
    // horizontal directions at both ends, so even a slight bend fails.
    l.straight = (Dot(chord, t0) >= 0.99f && t0.x == t1.x && t0.z == t1.z) ? 1 : 0;
    if (l.junctionLane) l.needsCheck = 0;
    const std::vector<LaneLink>* succ = Successors(l);
    if (succ == nullptr || succ->empty()) {
        l.deadEnd = 1;
        l.needsCheck = 1;
        // A dead end is cut to 60 percent of its range in driving direction: 0 to 1 becomes 0 to
        // 0.6, and a reversed 1 to 0 becomes 1 to 0.4.
        l.tEnd = l.tStart + 0.6f * (l.tEnd - l.tStart);
    } else if (succ->size() == 1) {
        // Only a unique successor is stored in next; with several it stays null and the choice has
        // to come from the link list.
        l.next = pool.lanes[static_cast<size_t>((*succ)[0].target)].get();
        if (!l.junctionLane) l.needsCheck = (*succ)[0].conflicts.empty() ? 0 : 1;
    } else {
        l.needsCheck = 1;
    }
    const auto pit = l.entryNode->predecessors.find(l.slot);
    if (pit != l.entryNode->predecessors.end() && pit->second.size() == 1) {
        TrafficLane* p = pool.lanes[static_cast<size_t>(pit->second[0].target)].get();
        l.prev = p;
        // A turn that nobody else crosses and that is the only way on from its predecessor is
        // treated as an ordinary lane from here on, as are the uniquely entered turns of a
        // parallel junction.
        if (l.junctionLane && l.entryNode == l.exitNode) {
            const std::vector<LaneLink>* ps = Successors(*p);
            if (l.entryNode->parallelJunction ||
                (ps != nullptr && ps->size() == 1 && (*ps)[0].target == l.slot && (*ps)[0].conflicts.empty()))
                l.junctionLane = 0;
        }
    }
}

// Links have to exist before the lanes read them, and conflicts have to be found before
// FinalizeLane shortens dead ends, because BuildConflicts measures at tEnd. The point index needs
// the polylines made by FinalizeEdge.
void LaneGraph::FinalizeLaneGraph() {
    TrafficPool& pool = GetTrafficPool();
    for (auto& e : pool.sections) FinalizeEdge(*e);
    for (auto& n : pool.nodes) LinkPlainNode(*n);
    for (auto& l : pool.lanes) FinalizeLane(*l);
    IndexEdgePoints(pool);
    // A new graph is scanned for spawn lanes from its first section.
    pool.scanCursor = 0;
}

void LaneGraph::IndexEdgePoints(TrafficPool& pool) {
    for (const auto& e : pool.sections)
        if (!e->noSpawn)
            for (const Vec3& p : e->polyline) pool.points.Insert(p, e.get());
}

// Taking the last id appends a new free one, which keeps the list from running out: the first
// insertion returns 0 and leaves 1 as the head. Otherwise the head moves to the id stored negated
// in the slot, so -7 leads to 7.
int32_t TrafficPointIndex::Insert(Vec3 position, TrafficEdge* section) {
    const int32_t id = freeHead;
    if (static_cast<size_t>(id) + 1 == ids.size()) {
        ids.push_back(0);
        freeHead = id + 1;
    } else {
        freeHead = -ids[static_cast<size_t>(id)];
    }
    ids[static_cast<size_t>(id)] = static_cast<int32_t>(entries.size());
    entries.push_back({position, section, id});
    dirty = 1;
    return id;
}

void TrafficPointIndex::Clear() {
    entries.clear();
    // Back to a single free id, the state a new index starts in, so ids are handed out from 0
    // again.
    ids.assign(1, 0);
    freeHead = 0;
    dirty = 0;
}

// After this, any pointer to a section, node or lane taken earlier is dangling. The maps have to
// go too, since their slots would name different records after the next build.
void LaneGraph::Destroy(TrafficPool& pool) {
    pool.sections.clear();
    pool.nodes.clear();
    pool.lanes.clear();
    // Its entries point at the sections just freed.
    pool.points.Clear();
    sectionBySegment.clear();
    nodeByRoadNode.clear();
    laneById.clear();
    idByLane.clear();
    turnByLane.clear();
}

// t is both the starting guess and the result. It is not clamped, so a point beyond an end of the
// curve can give a value outside 0 to 1. Without a curve the result is 0 and t stays as it was.
float ProjectOntoLaneSpline(Vec3 p, float& t, SplineCursor& cursor) {
    if (cursor.curve == nullptr) return 0.0f;
    // The coefficients once for the whole search, not at every step.
    const HermiteCubic cubic(cursor.curve->seg);
    const float arcLength = cursor.curve->arcLength;
    float factor = cursor.stepFactor;
    float wPrev = 0.0f;
    for (int step = 0; step < 9; ++step) {
        const Vec3 pos = cubic.Position(t), d = cubic.Tangent(t);
        float dd = d.x * d.x + d.y * d.y + d.z * d.z;
        if (dd < 1e-12f) dd = 1e-12f;
        // The offset to p projected on the tangent and divided by its squared length is the step
        // in t that would reach the foot point if the curve were straight.
        const float w = ((p.x - pos.x) * d.x + (p.y - pos.y) * d.y + (p.z - pos.z) * d.z) / dd;
        if (step > 0) {
            // The step is scaled by how the last one worked out: if w fell from 0.10 to 0.05 the
            // factor doubles, and if it overshot to -0.10 the factor halves. The clamp to 0.2 to 2
            // keeps one odd step from stalling or throwing the search.
            factor = std::fabs(wPrev) / (std::fabs(w - wPrev) + 1e-8f) * factor;
            factor = factor < 0.2f ? 0.2f : (factor > 2.0f ? 2.0f : factor);
        }
        t += factor * w;
        wPrev = w;
        if (std::fabs(arcLength * w) < 0.001f) break;
    }
    // Kept for the next search with this cursor, which then starts with the adapted step.
    cursor.stepFactor = factor;
    const Vec3 pos = cubic.Position(t);
    const Vec3 tan = FlatUnit(cubic.Tangent(t));
    const Vec3 off = {p.x - pos.x, 0, p.z - pos.z};
    const float dist = std::sqrt(off.x * off.x + off.z * off.z);
    // Right of the tangent is where Side() is negative.
    return (Side(tan, off) > 0.0f ? -dist : dist) - cursor.lateralBias;
}

float LaneRemainingLength(const TrafficLane* lane, float t, int32_t depth) {
    if (lane == nullptr) return 0.0f;
    if (t == -1.0f) t = lane->tStart;
    const float span = std::fabs(lane->tEnd - lane->tStart) * lane->section->curve->arcLength;
    // Follows next only while nothing has to be decided or checked, so the sum ends with the first
    // lane that has needsCheck set or no unique successor. The depth limit stops the recursion on
    // a closed ring of lanes.
    if (!lane->needsCheck && lane->next != nullptr && depth <= 32)
        return LaneRemainingLength(lane->next, -1.0f, depth + 1) + span * std::fabs(lane->tEnd - t);
    return std::fabs(lane->tEnd - t) * span;
}

// ---- the road network's lanes ----

LaneGraphInput LaneGraphInputFromRoadNet(const RoadNet& net, float laneOffset) {
    if (RoadNetHasLanes(net)) return ReadRoadLanes(net);
    // Older networks carry no lane records: their lanes are derived from the roads as the demo
    // writer derives them, one lane each way.
    RoadNetData copy = RoadNetToData(net);
    DeriveRoadLanes(copy, {}, laneOffset * 2.0f);
    RoadNet derived;
    // If the derived network is rejected, the input keeps the node count but has no segments or
    // turns, and BuildLaneGraph makes bare nodes without lanes.
    if (!derived.Assign(copy)) {
        LaneGraphInput none;
        none.nodeCount = std::max(net.nodeCount, 0);
        return none;
    }
    return ReadRoadLanes(derived);
}
