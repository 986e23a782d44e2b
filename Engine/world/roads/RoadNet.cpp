/*
 * Holds the road network, reads and writes its binary file, and finds and follows the segment
 * nearest to a moving point. Loading and assigning both check that indices stay inside their lists
 * before the counts are set and the lookup data is built, which lets the queries follow links and
 * nodes without checking again. A nearest search scores whole segments roughly and refines only
 * the winner. UpdateRoadPosition ties the queries together from call to call: it refines the last
 * position, tries neighbours at the nearer end, and only then searches the whole network, at a
 * limited rate.
 */
#include "world/roads/RoadNet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "core/FileLayer.h"
#include "core/GameLoop.h"
#include "core/Log.h"


namespace {

// ScoreSegment cuts a curve into this many equal steps of its parameter, 0.125 each.
constexpr int kNearestParts = 8;
constexpr float kPartStep = 1.0f / kNearestParts;
constexpr int kRefineSteps = 10;
// Bounds of the step factor in RefineParameter: a step is never damped below a fifth nor stretched
// beyond double.
constexpr float kMinFactor = 0.2f;
constexpr float kMaxFactor = 2.0f;
// A point may be this far from the curve before its segment is given up, even where the road is
// narrow.
constexpr float kMinAllowedDistance = 80.0f;
constexpr float kEdgeMargin = 20.0f;
constexpr float kHoldSeconds = 1.0f;

// Returns null both for an empty list and when memory runs out, so the caller has to look at the
// list to tell the two apart. The raw byte copy requires T to be a plain record without owned
// memory.
template <typename T>
T* CopyArray(const std::vector<T>& v) {
    if (v.empty()) return nullptr;
    T* p = new (std::nothrow) T[v.size()];
    if (p) std::memcpy(p, v.data(), v.size() * sizeof(T));
    return p;
}

Vec3 NormalizedOr(Vec3 v, float floor) {
    // Vectors shorter than the floor are divided by the floor, so a zero vector stays zero instead
    // of becoming NaN.
    float len = Length(v);
    if (len < floor) len = floor;
    return v * (1.0f / len);
}

// Newton-like steps towards the foot of p on the curve; the factor damps or speeds the steps
// depending on how the last two compared, so a wildly curved segment does not oscillate.
float RefineParameter(const HermiteSegment& curve, float segLength, const Vec3& p, float t, float& factor) {
    float prevStep = 0.0f;
    for (int k = 0; k < kRefineSteps; ++k) {
        Vec3 c, d;
        HermitePosition(curve, t, c);
        HermiteTangent(curve, t, d);
        const float dd = LengthSq(d);
        // Written as a negated comparison so that a NaN tangent also ends the loop.
        if (!(dd > 0.0f)) break;  // degenerate segment: no direction to move in
        // The distance from the curve point to p along the tangent, expressed as a change of t.
        const float step = Dot(p - c, d) / dd;
        if (k > 0) {
            // Compares the last step with the change between the two. From a factor of 1, a step
            // of 0.1 followed by 0.05 gives about 2, since progress is too slow, while 0.1
            // followed by -0.05 gives about 0.67, since the last step overshot. The small constant
            // avoids dividing by zero when both steps are equal.
            factor = factor * std::fabs(prevStep) / (std::fabs(step - prevStep) + 1e-8f);
            factor = std::clamp(factor, kMinFactor, kMaxFactor);
        }
        t += step * factor;
        // Tested after the move: the search ends once the undamped step is worth less than a
        // thousandth of a unit along the segment.
        if (std::fabs(step * segLength) < 0.001f) break;
        prevStep = step;
    }
    // The result is not limited to 0..1. A value outside tells UpdateRoadPosition that the point
    // has run past an end, so clamping here would hide that.
    return t;
}

// Foot of p on the horizontal normal line through the curve at t.
Vec3 NormalFoot(const HermiteSegment& curve, float t, const Vec3& p) {
    Vec3 c, d;
    HermitePosition(curve, t, c);
    HermiteTangent(curve, t, d);
    // The normal has no height, so the foot keeps the height of the curve point and only the
    // sideways distance of p moves it.
    const Vec3 n = NormalizedOr(Vec3{d.z, 0.0f, -d.x}, 1e-8f);
    return c + n * Dot(p - c, n);
}

// Best parameter of p within the segment's parts and its weighted score; false when p lies beside
// no part of the segment.
bool ScoreSegment(const HermiteSegment& curve, const Vec3& p, float& bestScore, float& bestT) {
    bool any = false;
    for (int part = 0; part < kNearestParts; ++part) {
        const float t0 = part * kPartStep;
        // Each part is bounded by the normals at its two ends. Projecting p on both and seeing
        // where it falls between the two feet shows whether it lies beside this part, and how far
        // along.
        const Vec3 a = NormalFoot(curve, t0, p);
        const Vec3 b = NormalFoot(curve, t0 + kPartStep, p);
        const Vec3 ab = b - a;
        const float abLen = LengthSq(ab);
        if (!(abLen > 0.0f)) continue;
        const float s = Dot(p - a, ab) / abLen;
        // Outside 0..1 the point is before or behind this part. The negated form rejects NaN as
        // well.
        if (!(s >= 0.0f && s <= 1.0f)) continue;
        // In the fourth part, from 0.375 to 0.5, a point halfway between the feet gives t =
        // 0.4375.
        const float t = t0 + kPartStep * s;
        Vec3 c;
        HermitePosition(curve, t, c);
        const Vec3 d = c - p;
        // Squared distance with the height counted three times: 10 units above the road scores
        // 900, as much as 30 units to the side. A road at the right level therefore beats one
        // passing above or below it.
        const float score = d.x * d.x + d.z * d.z + (3.0f * d.y) * (3.0f * d.y);
        if (!any || score < bestScore) {
            bestScore = score;
            bestT = t;
            any = true;
        }
    }
    return any;
}

// A single read takes a 32-bit size, so larger arrays are fetched in pieces of at most 1 GiB. Any
// short read fails the whole call and leaves the destination partly filled.
bool ReadExact(FileReader* r, void* dst, int64_t bytes) {
    uint8_t* out = static_cast<uint8_t*>(dst);
    while (bytes > 0) {
        const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(bytes, 1 << 30));
        if (FileReader::Read(out, r, chunk) != chunk) return false;
        out += chunk;
        bytes -= chunk;
    }
    return true;
}

// Read and written as raw bytes, so the order and size of the fields are the file format itself
// and must not change without a new file version.
struct RoadNetHeader {
    int32_t magic;
    int32_t version;
    int32_t nodeCount;
    int32_t segmentCount;
    int32_t linkCount;
    int32_t junctionCount;
    int32_t extraCount;
    uint8_t unused[20];
};
static_assert(sizeof(RoadNetHeader) == RoadNet::kHeaderSize);

// Appends the records exactly as they lie in memory, padding included, which is the form
// LoadRoadNet reads back. T must be a plain record; a count of 0 adds nothing.
template <typename T>
void Append(std::vector<uint8_t>& out, const T* items, size_t count) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(items);
    out.insert(out.end(), p, p + count * sizeof(T));
}

}  // namespace

// ---- network object ------------------------------------------------------------------------------

RoadNet::~RoadNet() { RoadNet::Clear(0); }

// With forget 0 the arrays are freed. Any other value only drops the pointers and leaves the
// arrays allocated, so someone else must own them by then. Either way the network ends up empty
// and can be filled again or cleared twice.
void RoadNet::Clear(int forget) {
    if (forget == 0) {
        delete[] links;
        delete[] segments;
        delete[] nodes;
        delete[] junctions;
        delete[] extras;
    }
    links = nullptr;
    segments = nullptr;
    nodes = nullptr;
    junctions = nullptr;
    extras = nullptr;
    nodeCount = linkCount = segmentCount = junctionCount = extraCount = 0;
    widthLimit = kDefaultWidthLimit;
    connectors.clear();
    connectorStart.clear();
    segmentBoxes.clear();
}

// The base destructor clears once more afterwards, which does nothing because the pointers are
// already null.
RoadNetEng::~RoadNetEng() { RoadNetEng::Clear(0); }

void RoadNetEng::Clear(int forget) { RoadNet::Clear(forget); }

// Confirms that links, nodes and segments refer only to entries that exist. It takes bare arrays
// and counts so that it can run before a network's own counts are set. A node with first link 5
// and 3 links needs a list of at least 8.
bool CheckRoadNetIndices(const RoadNode* nodes, int32_t nodeCount, const RoadSegment* segments,
                         int32_t segmentCount, const RoadLink* links, int32_t linkCount) {
    auto inRange = [](int32_t i, int32_t n) { return i >= 0 && i < n; };
    for (int32_t i = 0; i < nodeCount; ++i) {
        const RoadNode& n = nodes[i];
        if (n.linkCount < 0) return false;
        // A node without links may carry any first index; it is never followed.
        if (n.linkCount > 0 && (n.firstLink < 0 || n.firstLink + n.linkCount > linkCount)) return false;
        // The junction range is left to its one reader, the traffic lane graph (NodeJunctions): a bad
        // range there costs a junction's turns, not the whole network.
    }
    for (int32_t i = 0; i < linkCount; ++i) {
        const RoadLink& l = links[i];
        if (!inRange(l.fromNode, nodeCount) || !inRange(l.toNode, nodeCount) || !inRange(l.segment, segmentCount))
            return false;
    }
    for (int32_t i = 0; i < segmentCount; ++i) {
        if (!inRange(segments[i].startNode, nodeCount) || !inRange(segments[i].endNode, nodeCount)) return false;
    }
    return true;
}

bool RoadNet::Assign(const RoadNetData& d) {
    // The old network goes first, so a refused assignment leaves an empty network, not the
    // previous one.
    Clear(0);
    if (d.nodes.empty() || d.segments.empty() || d.links.empty()) return false;
    if (!CheckRoadNetIndices(d.nodes.data(), static_cast<int32_t>(d.nodes.size()), d.segments.data(),
                             static_cast<int32_t>(d.segments.size()), d.links.data(),
                             static_cast<int32_t>(d.links.size())))
        return false;
    nodes = CopyArray(d.nodes);
    segments = CopyArray(d.segments);
    links = CopyArray(d.links);
    junctions = CopyArray(d.junctions);
    extras = CopyArray(d.extras);
    // Junctions and extras may be missing, so their null pointers count as a failure only when the
    // source list had entries. Clearing frees whichever copies did succeed.
    if (!nodes || !segments || !links || (!d.junctions.empty() && !junctions) || (!d.extras.empty() && !extras)) {
        Clear(0);
        return false;
    }
    // The counts have to be in place before the build steps below; BuildSegmentBoxes sizes its
    // list and runs its loop by segmentCount.
    nodeCount = static_cast<int32_t>(d.nodes.size());
    segmentCount = static_cast<int32_t>(d.segments.size());
    linkCount = static_cast<int32_t>(d.links.size());
    junctionCount = static_cast<int32_t>(d.junctions.size());
    extraCount = static_cast<int32_t>(d.extras.size());
    BuildConnectors();
    BuildSegmentBoxes();
    return true;
}

// ---- file -------------------------------------------------------------------------------------------

bool LoadRoadNet(const char* path) {
    // Loads straight into the global network, which is emptied before the file is even opened.
    // After a failure there is no road network at all.
    RoadNet& net = gRoadNet;
    net.Clear(0);
    FileReader* r = FileReader::Open(path);
    if (!r) {
        LogError("world", "%s: cannot be opened", path);
        return false;
    }

    bool ok = false;
    const char* why = "shorter than its header";
    RoadNetHeader h{};
    // The loop body runs once; a break from any check leads to the shared ending that closes the
    // file, logs the reason and clears the network. The reason is set before the check it belongs
    // to, so a new check needs its own text ahead of it.
    do {
        if (FileReader::Read(&h, r, sizeof h) != static_cast<int32_t>(sizeof h)) break;
        why = "not a road network of this version";
        if (h.magic != RoadNet::kFileMagic || h.version != RoadNet::kFileVersion) break;
        why = "no nodes, segments or links";
        if (h.nodeCount <= 0 || h.segmentCount <= 0 || h.linkCount <= 0) break;
        // Negative record counts mean "none", as the old reader treated them.
        const int32_t junctions = std::max(h.junctionCount, 0);
        const int32_t extras = std::max(h.extraCount, 0);
        // The counts must fit the file, so a forged header cannot ask for gigabytes.
        const int64_t need = int64_t(sizeof h) + int64_t(h.nodeCount) * sizeof(RoadNode) +
                             int64_t(h.segmentCount) * sizeof(RoadSegment) + int64_t(h.linkCount) * sizeof(RoadLink) +
                             int64_t(junctions) * sizeof(RoadJunction) + int64_t(extras) * sizeof(RoadExtra);
        why = "its counts need more bytes than the file holds";
        if (need > int64_t(r->fileSize)) break;

        // The allocations return null instead of throwing, so a lack of memory takes the same exit
        // as a bad file.
        why = "out of memory";
        net.nodes = new (std::nothrow) RoadNode[h.nodeCount];
        net.segments = new (std::nothrow) RoadSegment[h.segmentCount];
        net.links = new (std::nothrow) RoadLink[h.linkCount];
        if (junctions > 0) net.junctions = new (std::nothrow) RoadJunction[junctions];
        if (extras > 0) net.extras = new (std::nothrow) RoadExtra[extras];
        if (!net.nodes || !net.segments || !net.links || (junctions > 0 && !net.junctions) ||
            (extras > 0 && !net.extras))
            break;
        why = "cannot be read to its end";
        // The order of the arrays is fixed by the file: nodes, segments, links, junctions, extras,
        // as EncodeRoadNet writes them.
        if (!ReadExact(r, net.nodes, int64_t(h.nodeCount) * sizeof(RoadNode))) break;
        if (!ReadExact(r, net.segments, int64_t(h.segmentCount) * sizeof(RoadSegment))) break;
        if (!ReadExact(r, net.links, int64_t(h.linkCount) * sizeof(RoadLink))) break;
        if (junctions > 0 && !ReadExact(r, net.junctions, int64_t(junctions) * sizeof(RoadJunction))) break;
        if (extras > 0 && !ReadExact(r, net.extras, int64_t(extras) * sizeof(RoadExtra))) break;
        why = "a node, link or segment names an index outside its list";
        // The counts come from the header because those of the network are still 0 at this point.
        // They are set only after the check passes, so the build steps never see unchecked
        // indices.
        if (!CheckRoadNetIndices(net.nodes, h.nodeCount, net.segments, h.segmentCount, net.links, h.linkCount))
            break;
        net.nodeCount = h.nodeCount;
        net.segmentCount = h.segmentCount;
        net.linkCount = h.linkCount;
        net.junctionCount = junctions;
        net.extraCount = extras;
        net.BuildConnectors();
        net.BuildSegmentBoxes();
        ok = true;
    } while (false);

    FileReader::Close(r);
    if (!ok) {
        LogError("world", "%s: %s", path, why);
        net.Clear(0);
    }
    return ok;
}

// Groups the links by their start node, so that a node can name its links by a first index and a
// count. Start nodes 2, 0, 2 become 0, 2, 2: node 0 gets first 0 and count 1, node 2 gets first 1
// and count 2. The stable sort keeps the order within a node. Link indices taken before the call
// no longer hold afterwards.
void IndexLinksByNode(RoadNetData& d) {
    std::stable_sort(d.links.begin(), d.links.end(),
                     [](const RoadLink& a, const RoadLink& b) { return a.fromNode < b.fromNode; });
    for (RoadNode& n : d.nodes) n.firstLink = n.linkCount = 0;
    for (size_t i = 0; i < d.links.size(); ++i) {
        const int32_t from = d.links[i].fromNode;
        // A link whose start node does not exist stays in the list but belongs to no node.
        if (from < 0 || from >= static_cast<int32_t>(d.nodes.size())) continue;
        RoadNode& n = d.nodes[from];
        if (n.linkCount == 0) n.firstLink = static_cast<int16_t>(i);
        ++n.linkCount;
    }
}

void EncodeRoadNet(const RoadNetData& d, std::vector<uint8_t>& out) {
    // Zeroing the header first makes its unused bytes the same in every file written.
    RoadNetHeader h{};
    h.magic = RoadNet::kFileMagic;
    h.version = RoadNet::kFileVersion;
    h.nodeCount = static_cast<int32_t>(d.nodes.size());
    h.segmentCount = static_cast<int32_t>(d.segments.size());
    h.linkCount = static_cast<int32_t>(d.links.size());
    h.junctionCount = static_cast<int32_t>(d.junctions.size());
    h.extraCount = static_cast<int32_t>(d.extras.size());
    out.clear();
    Append(out, &h, 1);
    Append(out, d.nodes.data(), d.nodes.size());
    Append(out, d.segments.data(), d.segments.size());
    Append(out, d.links.data(), d.links.size());
    Append(out, d.junctions.data(), d.junctions.size());
    Append(out, d.extras.data(), d.extras.size());
}

// ---- queries ----------------------------------------------------------------------------------------

const RoadJunction* RoadNet::NodeJunctions(int32_t node, int32_t& count) const {
    // Set before the checks, so a null result always comes with a count of 0 and callers can loop
    // without testing the pointer.
    count = 0;
    if (node < 0 || node >= nodeCount) return nullptr;
    const RoadNode& n = nodes[node];
    if (n.junctionCount <= 0) return nullptr;
    // This range is not covered by CheckRoadNetIndices, so it is tested on each call. First 10
    // with 4 records needs at least 14 in the list.
    if (n.firstJunction < 0 || int32_t(n.firstJunction) + n.junctionCount > junctionCount) {
        LogWarning("world", "Roads.net: node %d names junction records %d..%d of %d; its turns are left out", node,
                   n.firstJunction, int32_t(n.firstJunction) + n.junctionCount - 1, junctionCount);
        return nullptr;
    }
    count = n.junctionCount;
    return junctions + n.firstJunction;
}

int32_t RoadNet::FindLink(int32_t fromNode, int32_t toNode) const {
    if (fromNode < 0 || fromNode >= nodeCount) return -1;
    const RoadNode& n = nodes[fromNode];
    // The node's range was checked when the network was filled, so it is followed directly. If
    // several links lead to the same node the first one is returned.
    for (int32_t k = 0; k < n.linkCount; ++k) {
        const int32_t l = n.firstLink + k;
        if (links[l].toNode == toNode) return l;
    }
    return -1;
}

void RoadNet::BuildSegmentBoxes() {
    // Six floats per segment: the lowest x, y and z, then the highest x, y and z.
    segmentBoxes.assign(static_cast<size_t>(segmentCount) * 6, 0.0f);
    const float inf = std::numeric_limits<float>::infinity();
    for (int32_t s = 0; s < segmentCount; ++s) {
        const HermiteSegment& c = segments[s].curve;
        float* box = &segmentBoxes[static_cast<size_t>(s) * 6];
        // The curve lies in the hull of its Bezier points p0, p0 + t0 / 3, p1 - t1 / 3, p1; the margin
        // covers the rounding of an evaluation (a few units in the last place of the terms' sizes).
        const Vec3 points[4] = {c.p0, c.p0 + c.t0 * (1.0f / 3.0f), c.p1 - c.t1 * (1.0f / 3.0f), c.p1};
        const float size = std::fabs(c.p0.x) + std::fabs(c.p0.y) + std::fabs(c.p0.z) + std::fabs(c.p1.x) +
                           std::fabs(c.p1.y) + std::fabs(c.p1.z) + std::fabs(c.t0.x) + std::fabs(c.t0.y) +
                           std::fabs(c.t0.z) + std::fabs(c.t1.x) + std::fabs(c.t1.y) + std::fabs(c.t1.z);
        // The margin grows with the numbers involved: a size of 1000 gives 1.001. Boxes may be too
        // large, which only costs time, but one that is too small could make the search miss the
        // right segment.
        const float margin = 1.0e-3f * size + 1.0e-3f;
        if (!std::isfinite(margin)) {
            // A curve with unusable numbers gets a box without limits. Its distance to any finite
            // point is 0, so the search never skips it on account of its box.
            for (int k = 0; k < 3; ++k) box[k] = -inf, box[k + 3] = inf;
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            // Indexing from x relies on Vec3 holding x, y and z as consecutive floats.
            float lo = (&points[0].x)[k], hi = lo;
            for (const Vec3& q : points) {
                lo = std::min(lo, (&q.x)[k]);
                hi = std::max(hi, (&q.x)[k]);
            }
            box[k] = lo - margin;
            box[k + 3] = hi + margin;
        }
    }
}

int32_t RoadNet::FindNearestSegment(float* outT, const int16_t* list, int32_t listCount, const Vec3& p,
                                    int32_t hint) const {
    int32_t best = -1;
    float bestScore = 0.0f;
    float bestT = 0.0f;
    // Keeps the best segment so far. Only a strictly lower score replaces it, so the first one
    // considered wins a tie; segments of kind 2 and above never take part.
    auto consider = [&](int32_t s) {
        const RoadSegment& seg = segments[s];
        if (seg.kind >= 2) return;
        float score = 0.0f, t = 0.0f;
        if (!ScoreSegment(seg.curve, p, score, t)) return;
        if (best < 0 || score < bestScore) {
            best = s;
            bestScore = score;
            bestT = t;
        }
    };
    // With a list only the segments of those links compete, and invalid link indices are passed
    // over. If none of them lies beside p the result is -1; there is no fallback to the whole
    // network.
    if (list && listCount > 0) {
        for (int32_t k = 0; k < listCount; ++k) {
            const int32_t l = list[k];
            if (l < 0 || l >= linkCount) continue;
            consider(links[l].segment);
        }
    } else if (segmentBoxes.size() == static_cast<size_t>(segmentCount) * 6) {
        // Every segment in order, as below, but one whose box lies farther than a score already known
        // (the hint's, then the best so far) cannot win and is not scored. The bound is kept a little
        // low, so that rounding never skips a segment that would have won.
        float bound = std::numeric_limits<float>::infinity();
        // The hint only supplies a bound and is not chosen in advance, so it affects speed but not
        // the result. A good hint, such as the last segment, rules out distant segments from the
        // first one on.
        if (ValidSegment(hint) && segments[hint].kind < 2) {
            float score = 0.0f, t = 0.0f;
            // The comparison with itself is false for NaN, which must not become the bound.
            if (ScoreSegment(segments[hint].curve, p, score, t) && score == score) bound = score;
        }
        for (int32_t s = 0; s < segmentCount; ++s) {
            const float* box = &segmentBoxes[static_cast<size_t>(s) * 6];
            // The distance from p to the box along each axis, 0 where p lies within its extent.
            const float dx = std::max({box[0] - p.x, p.x - box[3], 0.0f});
            const float dy = std::max({box[1] - p.y, p.y - box[4], 0.0f});
            const float dz = std::max({box[2] - p.z, p.z - box[5], 0.0f});
            // Weighted like the score in ScoreSegment, or the two could not be compared. A box 50
            // units to the side and 10 below gives 2500 + 900 = 3400, lowered to 3396.6, so it is
            // skipped once a score of 3000 is known. A change to the weights must be made in both
            // places.
            const float least = (dx * dx + dz * dz + (3.0f * dy) * (3.0f * dy)) * 0.999f;
            if (least > bound || (best >= 0 && least > bestScore)) continue;
            consider(s);
        }
    } else {
        // Without boxes matching the segment count, each segment is scored; the result is the
        // same, only slower.
        for (int32_t s = 0; s < segmentCount; ++s) consider(s);
    }
    if (best >= 0 && outT) {
        // Only the winner is refined, starting from its interpolated parameter. Unlike the value a
        // tracker carries, the one handed out is kept within 0..1.
        float factor = 1.0f;
        float t = RefineParameter(segments[best].curve, segments[best].length, p, bestT, factor);
        *outT = t >= 0.0f ? std::fmin(t, 1.0f) : 0.0f;  // NaN from a degenerate curve reads as 0
    }
    return best;
}

void RoadNet::ProjectOnSegment(RoadPosition& tracker, const Vec3& p) const {
    if (!ValidSegment(tracker.segment)) return;
    const RoadSegment& seg = segments[tracker.segment];
    // Starts from the tracker's last parameter, so it suits a point that moved a little since the
    // previous call. The step factor is carried over as well. The parameter may leave 0..1, in
    // which case the curve point lies on the curve's extension beyond its end.
    tracker.t = RefineParameter(seg.curve, seg.length, p, tracker.t, tracker.stepFactor);
    HermitePosition(seg.curve, tracker.t, tracker.curvePoint);
    tracker.distance = Length(p - tracker.curvePoint);
}

bool RoadNet::IsAheadOnSegment(const RoadPosition& tracker, const Vec3& direction) const {
    if (!ValidSegment(tracker.segment)) return false;
    Vec3 d;
    HermiteTangent(segments[tracker.segment].curve, tracker.t, d);
    // Only the sign matters, so the direction need not be of unit length; one exactly across the
    // road counts as not ahead.
    return Dot(direction, d) > 0.0f;
}

void RoadProfileAt(const RoadSegment& seg, float t, float out[4]) {
    // A curve parameter from a degenerate segment may be NaN; the station index must not be.
    t = t >= 0.0f ? std::fmin(t, 1.0f) : 0.0f;
    // The profile has eight stations, at t = 0, 1/7 and so on up to 1. t = 0.5 gives 3.5, halfway
    // between stations 3 and 4. Stopping just below 7 keeps the index at 6 or less, so that the
    // following station still exists at t = 1.
    const float s = std::clamp(7.0f * t, 0.0f, 6.9999f);
    const int k = static_cast<int>(s);
    const float f = s - k;
    const float* a = seg.profile + k * RoadSegment::kStationStride;
    const float* b = a + RoadSegment::kStationStride;
    for (int j = 0; j < 4; ++j) out[j] = a[j] + (b[j] - a[j]) * f;
}

void UpdateRoadPosition(RoadPosition& tracker, const Vec3& p, const Vec3& heading) {
    const RoadNet& net = gRoadNet;
    if (net.segmentCount <= 0) return;
    // Both the link list and its length pointer must be set; otherwise the tracker counts as
    // having no route.
    const int32_t routeLen = (tracker.routeLinks && tracker.routeLength) ? *tracker.routeLength : 0;
    if (tracker.segment < 0 || tracker.segment >= net.segmentCount) {
        // A tracker without a valid segment is first placed by a search, limited to the route when
        // there is one. If nothing is found it stays without a segment and the next call tries
        // again.
        tracker.segment = net.FindNearestSegment(&tracker.t, tracker.routeLinks, routeLen, p);
        if (tracker.segment < 0) return;
    }
    net.ProjectOnSegment(tracker, p);

    const RoadSegment& seg = net.segments[tracker.segment];
    float prof[4];
    RoadProfileAt(seg, tracker.t, prof);
    // The allowance widens with the outer profile values: -70 and 50 give max(80, 90, 70) = 90
    // units.
    const float allowed = std::max({kMinAllowedDistance, std::fabs(prof[0]) + kEdgeMargin, std::fabs(prof[3]) + kEdgeMargin});
    const bool inside = tracker.t >= 0.0f && tracker.t <= 1.0f;
    if (inside && tracker.distance <= allowed) {
        // Back on a road, so the next time it is lost the full search runs at once instead of
        // waiting.
        tracker.hold = 0;
        return;
    }

    // Off the segment: the neighbour at the nearer end, preferring the planned route.
    const int32_t node = tracker.t <= 0.5f ? seg.startNode : seg.endNode;
    const RoadNode& n = net.nodes[node];
    int32_t firstCandidate = n.firstLink, candidateCount = n.linkCount;
    if (routeLen >= 2) {
        // With a route of at least two links, its second entry is the only candidate. An index
        // outside the list leaves no candidates, and the code goes on to the full search.
        firstCandidate = tracker.routeLinks[1];
        candidateCount = (firstCandidate >= 0 && firstCandidate < net.linkCount) ? 1 : 0;
    }
    int32_t bestLink = -1;
    float bestAlign = 0.0f;
    for (int32_t k = 0; k < candidateCount; ++k) {
        const RoadLink& l = net.links[firstCandidate + k];
        const int32_t s2 = l.segment;
        // Past an end, a link back onto the segment just left is no way forward. When the point is
        // merely too far to the side, the same segment may still be tried.
        if (s2 == tracker.segment && !inside) continue;
        const RoadSegment& cand = net.segments[s2];
        if (cand.kind >= 2) continue;
        // Where the link enters the candidate and which way it then runs: a reversed link starts
        // at p1 and heads against the curve.
        const Vec3 entry = l.reversed ? cand.curve.p1 : cand.curve.p0;
        const Vec3 u = NormalizedOr(l.reversed ? -cand.curve.t1 : cand.curve.t0, 1e-8f);
        // The point must already have passed the entry, otherwise it is not on this road yet.
        if (Dot(p - entry, u) < 0.0f) continue;
        const float align = Dot(heading, u);
        // Among the remaining roads the one running closest to the heading wins. The heading's
        // length scales each value alike and does not change the choice.
        if (bestLink < 0 || align > bestAlign) {
            bestLink = firstCandidate + k;
            bestAlign = align;
        }
    }
    if (bestLink >= 0) {
        const RoadLink& l = net.links[bestLink];
        // The candidate is tested on a separate position, so the tracker stays unchanged if the
        // point turns out to be too far from that road as well.
        RoadPosition trial;
        trial.segment = l.segment;
        trial.t = l.reversed ? 1.0f : 0.0f;
        trial.stepFactor = 1.0f;
        net.ProjectOnSegment(trial, p);
        if (trial.distance <= allowed) {
            tracker.segment = trial.segment;
            tracker.t = trial.t;
            tracker.stepFactor = trial.stepFactor;
            return;
        }
    }

    // Lost: search everywhere, but at most once a second while the car stays off the roads.
    if (tracker.hold) {
        // Counts the time since the last full search. Once more than a second has passed the hold
        // ends, and the search below runs in this same call.
        tracker.holdTimer += gFrameTime;
        if (tracker.holdTimer > kHoldSeconds) tracker.hold = 0;
        if (tracker.hold) return;
    }
    float t = 0.0f;
    // The current segment serves as the hint: it is often still close, which lets the search skip
    // most distant boxes.
    const int32_t s = net.FindNearestSegment(&t, nullptr, 0, p, tracker.segment);
    // If nothing is found, or the same segment is still the nearest, the tracker keeps what it
    // has.
    if (s >= 0 && s != tracker.segment) {
        tracker.segment = s;
        tracker.t = t;
        tracker.stepFactor = 1.0f;
        net.ProjectOnSegment(tracker, p);
    }
    // Set whatever the search found, so a point far from the roads does not cost a full search on
    // each frame.
    tracker.hold = 1;
    tracker.holdTimer = 0.0f;
}
