/*
 * Plans the driving line of an AI car along its route through the road net and answers questions
 * about it. Build lays road and junction pieces end to end, samples them into the coarse row 3 and
 * relaxes that row within the road bounds, then refines and relaxes rows 2, 1 and 0, which reach
 * no farther than the row before and bend round obstacles. The rows are merged into one result,
 * which ProjectPoint, FindPointByKey and PlanSpeed read. Allocate must run before Build, and Build
 * before the queries. Positions, offsets and row lengths are decimetres; speeds are m/s and radii
 * metres.
 */
#include "ai/DynRaceLine.h"

#include <algorithm>
#include <cmath>

#include "core/Random.h"
#include "physics/PhysicsWorld.h"
#include "world/TrackPosition.h"
#include "world/roads/RoadNet.h"

// Two callbacks, a count and an accessor by index, through which SearchStrip reaches the world's
// obstacles. While either is unset, a line knows no obstacle but its target.
DynObstacleSource gDynObstacleSource;

namespace {

constexpr float kSampleSpacing = 360.0f;  // dm between coarse samples on a road piece
// Floor for the look-ahead, so that a small lookAhead still yields a line of at least 150 m where
// the route is that long.
constexpr float kMinLookAhead = 1500.0f;
// Both marker keys are negative while real keys are distances from 0 up, so the single test key <
// 0 skips excluded and lost obstacles alike.
constexpr float kExcludedKey = -1072.0f;
constexpr float kLostKey = -1000.0f;
constexpr float kFinestSpacing = 32.0f;     // dm between the points of row 0
constexpr float kCrestFromDistance = 5.0f;  // m: crests nearer than this do not cut the grip
constexpr float kTargetWindow = 10.0f;      // m: points this near set the target directly

// A vector too short to have a direction becomes +z, so callers get a unit vector without a
// division by zero.
Vec3 Unit(Vec3 v) {
    const float l = Length(v);
    return l > 1e-8f ? v * (1.0f / l) : Vec3{0, 0, 1};
}

}  // namespace

// Sets the pointers to null without freeing them, so it belongs before the first Allocate; on a
// line that holds buffers it would leak them. Reset is the call that keeps the buffers.
void DynRaceLine::Init() {
    for (int r = 0; r < 4; ++r) {
        rowCount[r] = rowStart[r] = 0;
        rowNextStart[r] = -1;
        rows[r] = nullptr;
    }
    capacity = 0;
    refineRatio = 0.5f;
    lookAhead = 2000.0f;
    margin = 10.0f;
    result = nullptr;
    pieces = nullptr;
    pieceCount = piecesSampled = resultCount = 0;
    routeLinkCount = 0;
}

// Leaves null pointers and zero counts behind, so it can be called repeatedly, and Build returns
// early until Allocate has run again. The road net is borrowed and is not deleted here.
void DynRaceLine::FreeBuffers() {
    for (auto& row : rows) {
        delete[] row;
        row = nullptr;
    }
    delete[] result;
    result = nullptr;
    delete[] pieces;
    pieces = nullptr;
    capacity = 0;
    resultCount = pieceCount = 0;
    for (int r = 0; r < 4; ++r) rowCount[r] = 0;
}

// Frees earlier buffers first, so a line can be moved to another road net. The net must outlive
// the line's use of it, since both Build and the queries read through the pointer.
void DynRaceLine::Allocate(const RoadNet* roadNet) {
    FreeBuffers();
    net = roadNet;
    capacity = kRowCapacity;
    for (auto& row : rows) row = new DynLinePoint[kRowCapacity];
    result = new DynLinePoint[kResultCapacity];
    pieces = new DynCurvePiece[kPieceCapacity];
}

void DynRaceLine::Reset() {
    for (int r = 0; r < 4; ++r) {
        rowCount[r] = rowStart[r] = 0;
        rowNextStart[r] = -1;
    }
    pieceCount = piecesSampled = resultCount = 0;
    routeLinkCount = 0;
    obstacleCount = 0;
    refineRatio = 0.5f;
    lookAhead = 2000.0f;
    margin = 10.0f;
}

// Rebuilds the line from scratch. On any early return resultCount stays 0, which makes
// ProjectPoint and FindPointByKey fail and PlanSpeed ask for a crawl of 1 m/s.
void DynRaceLine::Build(const DynBuildParams& params) {
    last = params;
    resultCount = 0;
    obstacleCount = 0;
    for (int r = 0; r < 4; ++r) {
        rowCount[r] = rowStart[r] = 0;
        rowNextStart[r] = -1;
    }
    if (!net || !rows[3] || !result || !pieces) return;
    // The route is copied and cut to kMaxLinks, because pieces refer to it by index and the
    // queries still use it after Build has returned.
    routeLinkCount = std::clamp(params.links ? params.linkCount : 0, 0, kMaxLinks);
    if (routeLinkCount > 0) std::copy(params.links, params.links + routeLinkCount, routeLinks);
    BuildBaseRow();
    if (rowCount[3] < 2) {
        rowCount[3] = 0;
        return;
    }
    SortObstacles();
    // The tolerance is quartered from row to row, from 0.5 to 0.0078 dm, as the points move closer
    // together. Row 3 is relaxed against the road bounds alone; obstacles first narrow the band
    // when Refine fills row 2.
    Relax(3, 0.5f);
    Refine(3);
    Relax(2, 0.125f);
    Refine(2);
    Relax(1, 0.03125f);
    Refine(1);
    Relax(0, 0.0078125f);
    // Merging comes first so that the radii are also taken across the joints between rows. The
    // lengths come last because each row counted its own from before its relaxation.
    MergeRows();
    SmoothCurvature();
    MeasureLengths();
}

void DynRaceLine::RoadBounds(const DynCurvePiece& p, float t, float& lo, float& hi) const {
    // A junction piece must be caught before its link is used: there the field holds a connector
    // index, not an index into the route.
    if (p.junction || p.link < 0 || p.link >= routeLinkCount) {
        lo = p.junctionMin + margin;
        hi = p.junctionMax - margin;
    } else {
        const RoadLink& link = net->links[routeLinks[p.link]];
        // The profile as driven: t is the segment's own parameter, the profile's runs along the route.
        float prof[4];
        InterpolateRoadSegmentProfile(net->segments[link.segment], p.reversed != 0, prof, p.reversed ? 1.0f - t : t);
        lo = std::min(prof[0], prof[3]) + margin;
        hi = std::max(prof[0], prof[3]) - margin;
    }
    // A road narrower than two margins leaves its middle as the only place. With edges at -8 and 8
    // and a margin of 10 the limits come out as 2 and -2, and both become 0. The later clamps need
    // lo <= hi.
    if (lo > hi) lo = hi = (lo + hi) * 0.5f;
}

// Returns the index of the connector that leads from one link's road to the next at the node where
// the first ends, or -1. The output reversed tells whether the route drives it against its own
// direction.
int32_t DynRaceLine::JunctionConnector(int32_t fromLink, int32_t toLink, bool& reversed) const {
    reversed = false;
    const RoadNet& n = *net;
    if (fromLink < 0 || fromLink >= n.linkCount || toLink < 0 || toLink >= n.linkCount) return -1;
    const RoadLink& a = n.links[fromLink];
    const RoadLink& b = n.links[toLink];
    // Two successive links on the same segment have no connector between them.
    if (a.segment == b.segment) return -1;
    return n.FindConnector(a.toNode, a.segment, b.segment, reversed);
}

namespace {

// Where a connector meets a segment: its end parameter on it.
float ConnectorParamOn(const RoadConnector& c, int32_t segment, float otherwise) {
    // If the connector touches the segment at neither end, the caller's own end parameter stands.
    if (c.from == segment) return c.fromParam;
    if (c.to == segment) return c.toParam;
    return otherwise;
}

constexpr float kMinRoadPiece = 0.5f;  // dm: a road cut to less than this between two connectors is left out

}  // namespace

// Turns the route into a chain of curve pieces, connector then road for each link, until the chain
// is long enough, the pieces run out or a link is invalid. Each startLength is the sum of the
// lengths before it, and Refine and ProjectPoint rely on that to find a piece by distance.
void DynRaceLine::BuildPieces() {
    const RoadNet& n = *net;
    pieceCount = 0;
    float total = 0.0f;
    const float reach = std::max(lookAhead, kMinLookAhead);
    // The usable links, and the connector that joins each to the one before it.
    int32_t usable = 0;
    // The route is cut at the first bad link instead of skipping it, since the links after it
    // would not join on.
    while (usable < routeLinkCount) {
        const int32_t l = routeLinks[usable];
        if (l < 0 || l >= n.linkCount || !n.ValidSegment(n.links[l].segment)) break;
        ++usable;
    }
    int32_t joins[kMaxLinks];
    bool joinReversed[kMaxLinks];
    for (int32_t i = 0; i < usable; ++i) {
        bool r = false;
        joins[i] = i > 0 ? JunctionConnector(routeLinks[i - 1], routeLinks[i], r) : -1;
        if (joins[i] >= static_cast<int32_t>(n.connectors.size())) joins[i] = -1;
        joinReversed[i] = r;
    }
    for (int32_t i = 0; i < usable && pieceCount < kPieceCapacity && total < reach; ++i) {
        const RoadLink& link = n.links[routeLinks[i]];
        // A connector is added only if a slot remains for the road behind it, so that it does not
        // take the last one.
        if (joins[i] >= 0 && pieceCount + 1 < kPieceCapacity) {
            const RoadConnector& j = n.connectors[static_cast<size_t>(joins[i])];
            const bool rev = joinReversed[i];
            DynCurvePiece& c = pieces[pieceCount++];
            c = DynCurvePiece{};
            c.curve = j.curve;
            c.reversed = rev ? 1 : 0;
            c.t0 = rev ? 1.0f : 0.0f;
            c.t1 = rev ? 0.0f : 1.0f;
            c.length = j.length;
            // On a junction piece link is the connector's index; on a road piece it is the
            // position in routeLinks. Check the junction flag before using it.
            c.link = joins[i];
            c.junction = 1;
            // The bounds run across the connector's own direction; driven backwards they mirror.
            c.junctionMin = rev ? -j.boundMax : j.boundMin;
            c.junctionMax = rev ? -j.boundMin : j.boundMax;
            c.startLength = total;
            total += c.length;
        }
        const RoadSegment& seg = n.segments[link.segment];
        const bool reversed = link.reversed != 0;
        // The parameters t0 and t1 are in driving order, so a reversed road runs from 1 down to 0.
        // Connectors then cut the ends: a road of 2000 dm driven from 0.1 to 0.95 becomes a piece
        // of 1700 dm.
        float t0 = reversed ? 1.0f : 0.0f, t1 = reversed ? 0.0f : 1.0f;
        if (joins[i] >= 0) t0 = ConnectorParamOn(n.connectors[static_cast<size_t>(joins[i])], link.segment, t0);
        if (i + 1 < usable && joins[i + 1] >= 0)
            t1 = ConnectorParamOn(n.connectors[static_cast<size_t>(joins[i + 1])], link.segment, t1);
        if (reversed ? t1 > t0 : t1 < t0) t1 = t0;  // the two connectors overlap on a short road
        const float length = std::fabs(t1 - t0) * std::max(seg.length, 0.0f);
        // A road all but used up by its connectors is dropped, so two junction pieces follow each
        // other directly. The first link is exempt from this.
        if (i > 0 && length < kMinRoadPiece && pieceCount > 0 && pieces[pieceCount - 1].junction) continue;
        if (pieceCount >= kPieceCapacity) break;
        DynCurvePiece& p = pieces[pieceCount++];
        p = DynCurvePiece{};
        p.curve = seg.curve;
        p.reversed = reversed ? 1 : 0;
        p.t0 = t0;
        p.t1 = t1;
        p.length = length;
        p.link = i;
        p.startLength = total;
        total += p.length;
    }
}

namespace {

// The rows are right, up and forward, the order in which the users of the blended frame read them
// back with Mat3Row.
Mat3 FrameOf(const DynLinePoint& p) {
    return Mat3{{p.R.x, p.R.y, p.R.z, p.up.x, p.up.y, p.up.z, p.T.x, p.T.y, p.T.z}};
}

// Where x lies across the strip between the lateral lines of a and b: 0 on a's, 1 on b's.
float StripParam(const DynLinePoint& a, const DynLinePoint& b, Vec3 x) {
    // With x 30 ahead of a's line and 70 short of b's, da is 30 and db is -70, which gives 30 /
    // 100 = 0.3. Values below 0 lie behind the strip and values above 1 beyond it, even on a bend
    // where the two lines are not parallel.
    const float da = Dot(x - a.P, a.T);
    const float db = Dot(x - b.P, b.T);
    const float span = da - db;
    // When both distances agree there is no strip to divide: x counts as on b's line if it is
    // ahead of a, else as behind.
    if (std::fabs(span) < 1e-6f) return da >= 0.0f ? 1.0f : -1.0f;
    return da / span;
}

}  // namespace

// Fills row 3 with points on the centre curve and collects obstacles on the way. It then moves the
// first point up to the car and pins both ends. With fewer than two points it returns early and
// Build gives up.
void DynRaceLine::BuildBaseRow() {
    BuildPieces();
    const float reach = std::max(lookAhead, kMinLookAhead);
    // Samples: one per 36 m of a road piece, two on a junction piece, one more on the last piece,
    // skipping those behind the car.
    DynLinePoint* row = rows[3];
    int32_t count = 0;
    bool placing = false;
    Vec3 forward = params_forward();
    float sampled = 0.0f;
    piecesSampled = 0;
    for (int32_t k = 0; k < pieceCount && count < kRowCapacity; ++k) {
        const DynCurvePiece& p = pieces[k];
        // A road of 1000 dm takes ceil(1000 / 360) = 3 steps, with samples at 0, 1/3 and 2/3. The
        // end is left out because the next piece starts there; only the last piece adds it.
        const int32_t steps =
            p.junction ? (placing ? 2 : 1) : std::max(1, static_cast<int32_t>(std::ceil(p.length / kSampleSpacing)));
        const int32_t samples = steps + (k == pieceCount - 1 ? 1 : 0);
        for (int32_t j = 0; j < samples && count < kRowCapacity; ++j) {
            const float f = static_cast<float>(j) / static_cast<float>(steps);
            const float t = p.t0 + (p.t1 - p.t0) * f;
            Vec3 P, T;
            HermitePosition(p.curve, t, P);
            HermiteTangent(p.curve, t, T);
            T = Unit(p.reversed ? T * -1.0f : T);
            if (!placing) {
                // The first sample placed is the last one the car has not yet passed.
                if (count == 0 && k == 0 && j == 0 && Dot(forward, T) < 0.0f) forward = forward * -1.0f;
                Vec3 Pn;
                const float fn = static_cast<float>(j + 1) / static_cast<float>(steps);
                // The very last sample has no successor to test, so it is placed even if the car
                // is already past it.
                const bool lastSample = j + 1 >= samples && k + 1 >= pieceCount;
                if (!lastSample && fn <= 1.0f) {
                    HermitePosition(p.curve, p.t0 + (p.t1 - p.t0) * fn, Pn);
                    if (Dot(Pn - last.carPosition, T) <= 0.0f) continue;  // the next sample is behind the car too
                }
                placing = true;
            }
            DynLinePoint& q = row[count];
            q = DynLinePoint{};
            q.P = q.Q = P;
            q.T = T;
            q.up = {0, 1, 0};
            q.R = Unit(Cross(T, q.up));
            q.piece = k;
            q.curveParam = t;
            q.junction = p.junction;
            q.serial = count;
            q.pieceDistance = f * p.length;
            RoadBounds(p, t, q.boundMin, q.boundMax);
            q.workMin = q.boundMin;
            q.workMax = q.boundMax;
            // Lengths on this row are chords between centre points. P and Q still coincide here,
            // so both lengths are the same.
            if (count > 0) sampled += Length(q.P - row[count - 1].P);
            q.lengthP = q.lengthQ = sampled;
            ++count;
            // Each strip is searched as soon as its second point exists, so that obstacle keys are
            // distances along this row.
            if (count >= 2) SearchStrip(row[count - 2], row[count - 1], count - 2, row[count - 2].lengthP);
            if (sampled >= reach) break;
        }
        piecesSampled = k + 1;
        if (sampled >= reach) break;
    }
    rowCount[3] = count;
    rowStart[3] = 0;
    if (count < 2) return;
    // The first point is moved up to the car along its piece, so that the line (and what the planner
    // and the steering read of it) starts where the car is, not up to a sample spacing behind it.
    DynLinePoint& first = row[0];
    {
        // If the second point lies on another piece, the first can only move toward the end of its
        // own piece, and the factor 0.95 keeps it short of that end.
        const DynCurvePiece& p = pieces[first.piece];
        const bool samePiece = row[1].piece == first.piece;
        const float endParam = samePiece ? row[1].curveParam : p.t1;
        const float endDistance = samePiece ? row[1].pieceDistance : p.length;
        const float u = std::clamp(StripParam(first, row[1], last.carPosition), 0.0f, 1.0f);
        const float shift = u * (row[1].lengthP - first.lengthP) * (samePiece ? 1.0f : 0.95f);
        // The move is made only if more than 1 dm of the strip remains, so the first two points do
        // not fall together. With a strip of 360 dm and the car a quarter of the way along, shift
        // is 90 and the first point moves 90 dm forward.
        if (u > 0.0f && shift < row[1].lengthP - first.lengthP - 1.0f) {
            first.curveParam += (endParam - first.curveParam) * u * (samePiece ? 1.0f : 0.95f);
            first.pieceDistance += (endDistance - first.pieceDistance) * u * (samePiece ? 1.0f : 0.95f);
            Vec3 T;
            HermitePosition(p.curve, first.curveParam, first.P);
            HermiteTangent(p.curve, first.curveParam, T);
            first.T = Unit(p.reversed ? T * -1.0f : T);
            first.R = Unit(Cross(first.T, first.up));
            first.Q = first.P;
            RoadBounds(p, first.curveParam, first.boundMin, first.boundMax);
            // The first point stays at length 0, so the rest of the row moves back by the shift.
            // The obstacle keys must follow, and an obstacle now behind the start is marked lost.
            for (int32_t i = 1; i < count; ++i) row[i].lengthP = row[i].lengthQ = row[i].lengthP - shift;
            for (int32_t k = 0; k < obstacleCount; ++k)
                if (obstacles[k].key >= 0.0f) obstacles[k].key = obstacles[k].key >= shift ? obstacles[k].key - shift : kLostKey;
        }
    }
    // The first point sits where the car's forward line crosses its lateral line; it and the last are
    // pinned.
    float offset = Dot(last.carPosition - first.P, first.R);
    // If the car stands almost across the road its forward line does not meet the lateral line
    // usefully, so the plain sideways distance is kept.
    if (std::fabs(Dot(forward, first.T)) > 1e-4f) {
        const float s = Dot(first.P - last.carPosition, first.T) / Dot(forward, first.T);
        offset = Dot(last.carPosition + forward * s - first.P, first.R);
    }
    // A car 60 dm from the centre where the bound is 40 starts the line at 40 and sets the clamped
    // flag.
    first.offset = std::clamp(offset, first.boundMin, first.boundMax);
    // A car beside the road: the line starts on the road instead, and the driver steers the car back.
    first.clamped = first.offset != offset;
    // Equal work limits are what pins a point: Relax clamps to them, so no force can move it.
    first.workMin = first.workMax = first.offset;
    first.Q = first.P + first.R * first.offset;
    DynLinePoint& end = row[count - 1];
    end.workMin = end.workMax = end.offset;
}


// Records the obstacles whose position lies in the strip between two neighbouring base points,
// with their distance along the row, sideways offset and box in road axes. The target goes first,
// so a full table cannot crowd it out and the world's list cannot add it twice.
void DynRaceLine::SearchStrip(const DynLinePoint& a, const DynLinePoint& b, int32_t index, float startLength) {
    const float stripLength = Length(b.P - a.P);
    auto consider = [&](IObstacleBase* o, bool isTarget) {
        if (!o || obstacleCount >= kMaxObstacles) return;
        for (int32_t e = 0; e < obstacleCount; ++e)
            if (obstacles[e].obstacle == o) return;  // already found in an earlier strip
        Vec3 pos;
        o->GetPosition(&pos);
        const float u = StripParam(a, b, pos);
        // Outside this strip; another strip may still take it.
        if (u < 0.0f || u > 1.0f) return;
        const Vec3 base = a.P + (b.P - a.P) * u;
        Mat3 frame;
        Mat3Blend(FrameOf(a), FrameOf(b), u, frame);
        const Vec3 R = Mat3Row(frame, 0), up = Mat3Row(frame, 1), T = Mat3Row(frame, 2);
        const float height = Dot(pos - base, up);
        // More than 25 m above or below the strip is taken as another road level and not recorded
        // at all.
        if (std::fabs(height) >= 250.0f) return;
        DynObstacleEntry& e = obstacles[obstacleCount++];
        e = DynObstacleEntry{};
        e.obstacle = o;
        e.stripParam = u;
        e.lateral = Dot(pos - base, R);
        e.height = height;
        e.kind = o->GetKind();
        e.key = startLength + u * stripLength;
        e.point = index;
        e.frame = frame;
        e.target = isTarget ? 1 : 0;
        // The box's corners in the strip's frame, around the obstacle's position.
        ObstacleBox box;
        o->GetBounds(&box);
        const Mat3* rot = o->GetRotation();
        const Vec3 lo{std::min(box.a.x, box.b.x), std::min(box.a.y, box.b.y), std::min(box.a.z, box.b.z)};
        const Vec3 hi{std::max(box.a.x, box.b.x), std::max(box.a.y, box.b.y), std::max(box.a.z, box.b.z)};
        // The three bits of c pick low or high on each axis, which covers the eight corners. A box
        // reaching 10 sideways and 22 lengthways, turned by a quarter, spans 22 to each side
        // across the road and 10 along it. The extents are relative to the obstacle's position, so
        // lateral and key are added when they are used.
        for (int32_t c = 0; c < 8; ++c) {
            const Vec3 local{(c & 1) ? hi.x : lo.x, (c & 2) ? hi.y : lo.y, (c & 4) ? hi.z : lo.z};
            const Vec3 world = rot ? Mat3Row(*rot, 0) * local.x + Mat3Row(*rot, 1) * local.y + Mat3Row(*rot, 2) * local.z
                                   : local;
            const Vec3 f{Dot(world, R), Dot(world, up), Dot(world, T)};
            e.boxMin = c == 0 ? f : Vec3{std::min(e.boxMin.x, f.x), std::min(e.boxMin.y, f.y), std::min(e.boxMin.z, f.z)};
            e.boxMax = c == 0 ? f : Vec3{std::max(e.boxMax.x, f.x), std::max(e.boxMax.y, f.y), std::max(e.boxMax.z, f.z)};
        }
        // The target is wanted on the line whatever its height or kind, so the exclusions below do
        // not apply to it.
        if (isTarget) return;
        // An excluded obstacle stays in the table with a negative key: the duplicate test then
        // stops a later strip from taking it up, and the steps that bend the line skip it.
        if (std::fabs(height) > 30.0f || o == excludedTrailer || (last.ignoreTriggers && e.kind == kObstacleTrigger))
            e.key = kExcludedKey;
    };
    consider(last.target, true);
    if (!gDynObstacleSource.count || !gDynObstacleSource.at) return;
    const int32_t n = gDynObstacleSource.count();
    for (int32_t i = 0; i < n && obstacleCount < kMaxObstacles; ++i) {
        IObstacleBase* o = gDynObstacleSource.at(i);
        if (o && o != excludedSelf) consider(o, false);
    }
}

// Orders the entries by key. The copy in found is needed because the entries are permuted, and
// writing straight into the table would overwrite some not yet moved. ApplyObstacles takes them in
// this order, and what it leaves free depends on it.
void DynRaceLine::SortObstacles() {
    if (obstacleCount < 2) return;
    SortPairFloat keys[kMaxObstacles];
    DynObstacleEntry found[kMaxObstacles];
    for (int32_t i = 0; i < obstacleCount; ++i) {
        keys[i] = {obstacles[i].key, i};
        found[i] = obstacles[i];
    }
    InsertionSortByFloat(obstacleCount, keys);
    for (int32_t i = 0; i < obstacleCount; ++i) obstacles[i] = found[keys[i].value];
}

Vec3 DynRaceLine::params_forward() const { return Unit(last.carForward); }

// Straightens a row by repeated small pushes, moving points only along their lateral lines and
// within their work limits. Returns the number of passes, 0 when there is no interior point.
int32_t DynRaceLine::Relax(int32_t r, float tolerance) {
    DynLinePoint* row = rows[r];
    const int32_t n = rowCount[r];
    const int32_t s0 = rowStart[r];
    if (!row || n - s0 < 3) return 0;
    for (int32_t i = s0; i < n; ++i) row[i].force = 0.0f;
    int32_t it = 0;
    for (; it < kMaxRelaxIterations; ++it) {
        // The forces are gathered for the whole row before any point moves, so the result does not
        // depend on which point comes first.
        for (int32_t i = s0 + 1; i + 1 < n; ++i) {
            DynLinePoint& p = row[i];
            const Vec3 a = row[i - 1].Q, b = row[i + 1].Q;
            const Vec3 ab = b - a;
            const float len2 = Dot(ab, ab);
            const Vec3 proj = len2 > 1e-8f ? a + ab * (Dot(p.Q - a, ab) / len2) : a;
            // The signed distance from the neighbours' chord. With d = 8 and no velocity the point
            // is pushed by -4 and each neighbour by +2, so the pushes cancel out and the row is
            // straightened without drifting sideways. The velocity terms carry 0.707 of the last
            // movement on, which speeds up settling and damps it.
            const float d = Dot(p.Q - proj, p.R);
            p.force += 0.5f * 0.707f * p.offsetVelocity - 0.5f * d;
            row[i - 1].force += 0.25f * d + 0.25f * 0.707f * p.offsetVelocity;
            row[i + 1].force += 0.25f * d + 0.25f * 0.707f * p.offsetVelocity;
        }
        float largest = 0.0f;
        int32_t side = 0;  // 0 none, -1 low, 1 high: kept along a run of excluded intervals
        for (int32_t i = s0; i < n; ++i) {
            DynLinePoint& p = row[i];
            const float push = p.force;
            float next = p.offset + push;
            p.force = 0.0f;
            if (p.exclMin != 0.0f || p.exclMax != 0.0f) {
                // The first excluded point of a run picks the side by the middle of its interval,
                // and the following ones keep it, so the line does not cross from one side to the
                // other between neighbours. With an interval from 10 to 40 and next at 22, the
                // middle is 25 and the point goes to 10.
                if (side == 0) side = next > (p.exclMin + p.exclMax) * 0.5f ? 1 : -1;
                if (next > p.exclMin && next < p.exclMax) next = side > 0 ? p.exclMax : p.exclMin;
            } else {
                side = 0;
            }
            next = std::clamp(next, p.workMin, p.workMax);
            const float correction = next - p.offset;
            // A free point keeps its push as velocity. One stopped by a limit gets some of it
            // back: a push of 10 cut to 4 leaves 10 + 2 * (4 - 10) = -2, away from the limit.
            p.offsetVelocity = push + 2.0f * (correction - push);
            largest = std::max(largest, std::fabs(correction));
            p.offset = next;
            p.Q = p.P + p.R * next;
        }
        // At least six passes are made, because a small first movement does not yet show that the
        // row has settled.
        if (it + 1 >= 6 && largest < tolerance) {
            ++it;
            break;
        }
    }
    // Each interior point is put where its lateral line crosses its neighbours' chord, which can leave
    // the bounds. The start point keeps the flag the base row gave it (it is pinned at the car).
    Vec3 before = row[s0].Q;
    for (int32_t i = s0 + 1; i + 1 < n; ++i) {
        DynLinePoint& p = row[i];
        const Vec3 a = before, ab = row[i + 1].Q - before;
        // Keeps the point's relaxed place before it is moved below, so the next point measures its
        // chord from relaxed positions and not from a corrected one.
        before = p.Q;
        float crossing = p.offset;
        // Solves in the horizontal plane where P plus R times an offset meets the chord. If the
        // two are parallel there is no crossing, and the relaxed offset stays.
        const float denom = p.R.x * ab.z - p.R.z * ab.x;
        if (std::fabs(denom) > 1e-6f) crossing = ((a.x - p.P.x) * ab.z - (a.z - p.P.z) * ab.x) / denom;
        // Where the band bends round an obstacle the chord cuts into it: the point keeps to the side
        // the relaxation passed it on.
        const bool excluded = p.exclMin != 0.0f || p.exclMax != 0.0f;
        if (excluded && crossing > p.exclMin && crossing < p.exclMax)
            crossing = p.offset >= p.exclMax ? p.exclMax : (p.offset <= p.exclMin ? p.exclMin : crossing);
        const float clamped = std::clamp(crossing, p.workMin, p.workMax);
        // The flag marks a point where the straight course would leave the work limits, so the
        // line there is held by an edge.
        p.clamped = clamped != crossing;
        p.offset = clamped;
        p.Q = p.P + p.R * clamped;
    }
    return it;
}

// Joins the rows from fine to coarse: all of row 0, then from each coarser row the points beyond
// the end of the finer one, as rowNextStart gives them. An empty finer row makes the next start at
// its own beginning.
void DynRaceLine::MergeRows() {
    resultCount = 0;
    int32_t from = rowStart[0];
    for (int32_t r = 0; r < 4; ++r) {
        const DynLinePoint* row = rows[r];
        if (r > 0) from = rowNextStart[r - 1] >= 0 ? rowNextStart[r - 1] : rowStart[r];
        if (r > 0 && rowCount[r - 1] > 0 && rowNextStart[r - 1] < 0) break;  // the finer row reached the end
        float spacing = 0.0f;
        for (int32_t i = from; i < rowCount[r] && resultCount < kResultCapacity; ++i) {
            if (resultCount >= 2) {
                const float d = Length(row[i].Q - result[resultCount - 1].Q);
                // Drops a point closer than half the previous gap: after a gap of 32 dm one only
                // 12 dm on is left out, since tiny steps would give wild radii. The gap is reset
                // for each row, so a coarser row's first point is taken.
                if (d < 0.5f * spacing) continue;
                spacing = d;
            } else if (resultCount == 1) {
                spacing = Length(row[i].Q - result[0].Q);
            }
            result[resultCount] = row[i];
            // Stands for no limit; PlanSpeed takes the lower of this and the curve speed.
            result[resultCount].maxSpeed = 1000.0f;
            ++resultCount;
        }
    }
}

void DynRaceLine::SmoothCurvature() {
    const int32_t n = resultCount;
    if (n < 3) return;
    for (int32_t i = 1; i + 1 < n; ++i) {
        const Vec3 a = result[i - 1].Q, b = result[i].Q, c = result[i + 1].Q;
        // Horizontal circle through the three points.
        const float ax = b.x - a.x, az = b.z - a.z, bx = c.x - b.x, bz = c.z - b.z;
        const float cross = ax * bz - az * bx;
        const float la = std::sqrt(ax * ax + az * az), lb = std::sqrt(bx * bx + bz * bz);
        const float lc = std::sqrt((c.x - a.x) * (c.x - a.x) + (c.z - a.z) * (c.z - a.z));
        float R = 0.0f;
        // The radius of the circle through three points is the product of the sides over twice the
        // cross product. The factor 0.05 is that half times 0.1 for metres. Legs of 100 dm at a
        // right angle give 100 * 100 * 141.4 / 10000 * 0.05 = 7.07 m. The sign tells the direction
        // of the bend, and 0 stands for straight.
        if (std::fabs(cross) > 1e-6f) R = (la * lb * lc / std::fabs(cross)) * 0.05f * (cross > 0 ? 1.0f : -1.0f);
        result[i].radius = R;
        result[i].curvature = std::fabs(R) < 0.0001f ? 0.0f : 1.0f / R;
    }
    result[0].radius = result[1].radius;
    result[0].curvature = result[1].curvature;
    result[n - 1].radius = result[n - 2].radius;
    result[n - 1].curvature = result[n - 2].curvature;
    for (int32_t i = 1; i + 1 < n; ++i) {
        // Averages the raw curvatures, which this loop does not change, so the order of points
        // does not matter. Curvatures of 0.01, 0.02 and 0.03 give 1.1 / 0.02 = 55 m in place of
        // 50: the line is taken as slightly wider than measured.
        const float mean = (result[i - 1].curvature + result[i].curvature + result[i + 1].curvature) / 3.0f;
        if (std::fabs(mean) > 1e-8f) result[i].radius = 1.1f / mean;
    }
}

// Replaces the lengths the points brought from their rows with running sums over the merged line.
// Both start at 0 at the car.
void DynRaceLine::MeasureLengths() {
    float q = 0.0f, p = 0.0f;
    for (int32_t i = 0; i < resultCount; ++i) {
        if (i > 0) {
            q += Length(result[i].Q - result[i - 1].Q);
            p += Length(result[i].P - result[i - 1].P);
            result[i - 1].segmentLength = Length(result[i].Q - result[i - 1].Q);
        }
        result[i].lengthQ = q;
        result[i].lengthP = p;
    }
}

// ---- finer rows near the car --------------------------------------------------------------------

namespace {

// The curve passes through p1 at t = 0 and p2 at t = 1, so a finer row keeps to the coarse points;
// p0 and p3 only shape the slope.
Vec3 CatmullRom(Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3, float t) {
    const float t2 = t * t, t3 = t2 * t;
    return (p1 * 2.0f + (p2 - p0) * t + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * t2 +
            (p1 * 3.0f - p0 - p2 * 3.0f + p3) * t3) *
           0.5f;
}

}  // namespace

// Fills row k - 1 with 8 to 16 closer points along the start of row k, brings the obstacles onto
// it and narrows its limits. The caller relaxes it afterwards.
void DynRaceLine::Refine(int32_t k) {
    const int32_t f = k - 1;
    DynLinePoint* C = rows[k];
    DynLinePoint* F = rows[f];
    rowCount[f] = 0;
    rowStart[f] = 0;
    rowNextStart[f] = -1;
    const int32_t s0 = rowStart[k], nC = rowCount[k];
    if (nC - s0 < 2) return;
    float L[kRowCapacity];
    L[s0] = 0.0f;
    for (int32_t i = s0 + 1; i < nC; ++i) L[i] = L[i - 1] + Length(C[i].Q - C[i - 1].Q);
    const float total = L[nC - 1];
    if (!(total > 1e-3f)) return;
    const int32_t n = std::clamp(nC, 8, 16);
    const float mean = total / static_cast<float>(nC - 1 - s0);
    // The k-th root spreads the step down to 32 dm evenly over the rows still to come. From a mean
    // of 360 dm at k = 3 the ratio is (32 / 360)^(1/3) = 0.446, so the spacings go to about 161,
    // 72 and 32.
    const float ratio = std::pow(kFinestSpacing / mean, 1.0f / static_cast<float>(k));
    refineRatio = ratio;
    float spacing = ratio * mean;
    auto nextAnchor = [&](int32_t from) {
        for (int32_t j = from + 1; j < nC - 1; ++j)
            if (C[j].junction) return j;
        return nC - 1;
    };
    float x = 0.0f;
    int32_t anchor = nextAnchor(s0);
    // The finer points land on each junction sample (and on the row's end), so the line passes the
    // junction where the coarse row does.
    auto refit = [&]() {
        const float remaining = L[anchor] - x;
        // Stretches or shrinks the spacing so that a whole number of steps ends on the anchor:
        // 1000 dm at a spacing of 160 is 6.25 steps, rounded to 6 of about 167. The factor 0.9999
        // keeps rounding from overshooting it.
        const float steps = std::max(1.0f, std::round(remaining / std::max(spacing, 1e-3f)));
        spacing = std::max(remaining / steps * 0.9999f, 1e-3f);
        if (anchor > s0) C[anchor - 1].clamped = 1;
    };
    F[0] = C[s0];
    F[0].lengthP = F[0].lengthQ = 0.0f;
    F[0].serial = 0;
    refit();
    int32_t count = 1;
    int32_t i = s0;
    bool reachedEnd = false;
    auto globalPos = [&](const DynLinePoint& p) { return pieces[p.piece].startLength + p.pieceDistance; };
    while (count < n) {
        // Once the anchor is reached, within half a decimetre, the spacing is fitted anew to the
        // next one.
        if (anchor < nC - 1 && x >= L[anchor] - 0.5f) {
            anchor = nextAnchor(anchor);
            refit();
        }
        x += spacing;
        if (x >= total - 0.5f) {
            x = total;
            reachedEnd = true;
        }
        while (i + 2 < nC && L[i + 1] <= x) ++i;
        const DynLinePoint& a = C[i];
        const DynLinePoint& b = C[i + 1];
        const float span = L[i + 1] - L[i];
        const float t = span > 1e-6f ? std::clamp((x - L[i]) / span, 0.0f, 1.0f) : 1.0f;
        DynLinePoint& q = F[count];
        q = DynLinePoint{};
        // At the row's ends the missing outer neighbour is replaced by the end point itself.
        const Vec3 Q = CatmullRom(C[std::max(i - 1, s0)].Q, a.Q, b.Q, C[std::min(i + 2, nC - 1)].Q, t);
        // The curve piece under the new point, from the distance along the pieces.
        const float g = globalPos(a) + (globalPos(b) - globalPos(a)) * t;
        int32_t pk = a.piece;
        while (pk < b.piece && g > pieces[pk].startLength + pieces[pk].length) ++pk;
        const DynCurvePiece& piece = pieces[pk];
        const float along = piece.length > 1e-6f ? std::clamp((g - piece.startLength) / piece.length, 0.0f, 1.0f) : 0.0f;
        const float param = piece.t0 + (piece.t1 - piece.t0) * along;
        Vec3 P, T;
        HermitePosition(piece.curve, param, P);
        HermiteTangent(piece.curve, param, T);
        q.P = P;
        q.T = Unit(piece.reversed ? T * -1.0f : T);
        q.up = {0, 1, 0};
        q.R = Unit(Cross(q.T, q.up));
        q.piece = pk;
        q.curveParam = param;
        q.junction = piece.junction;
        q.pieceDistance = along * piece.length;
        // The curve gives the wanted place, but a point may only lie on its lateral line, so just
        // the sideways part of it is kept as the offset.
        q.offset = Dot(Q - P, q.R);
        q.Q = P + q.R * q.offset;
        // Takes the coarse row's velocity along, so the relaxation carries on from there instead
        // of starting at rest.
        q.offsetVelocity = a.offsetVelocity + (b.offsetVelocity - a.offsetVelocity) * t;
        RoadBounds(piece, param, q.boundMin, q.boundMax);
        q.workMin = q.boundMin;
        q.workMax = q.boundMax;
        q.serial = count;
        q.lengthQ = x;
        q.lengthP = F[count - 1].lengthP + Length(q.P - F[count - 1].P);
        ++count;
        if (reachedEnd) break;
    }
    rowCount[f] = count;
    // The first coarse point beyond the last fine one, where MergeRows carries on; -1 says that
    // the fine row covers everything.
    rowNextStart[f] = reachedEnd ? -1 : i + 1;
    // The last point joins the coarser row where it is.
    DynLinePoint& end = F[count - 1];
    end.workMin = end.workMax = std::clamp(end.offset, end.boundMin, end.boundMax);
    // The obstacles must be measured on the new row before they are applied, because
    // ApplyObstacles compares their keys with this row's lengthQ.
    ReprojectObstacles(f);
    ApplyObstacles(f);
}

// Moves each live obstacle to where it should be when the car gets there, and finds its place on
// the row anew. One that falls outside the row is marked lost, and finer rows then skip it too.
void DynRaceLine::ReprojectObstacles(int32_t r) {
    const DynLinePoint* F = rows[r];
    const int32_t n = rowCount[r];
    if (n < 2) return;
    // Only the speed along the road counts, and at least 1 m/s, so a standing or reversing car
    // does not divide by zero or by a negative value.
    const float carSpeed = std::max(1.0f, Dot(last.carVelocity, F[0].T));
    for (int32_t k = 0; k < obstacleCount; ++k) {
        DynObstacleEntry& e = obstacles[k];
        if (e.key < 0.0f || !e.obstacle) continue;
        Vec3 pos, vel;
        e.obstacle->GetPosition(&pos);
        e.obstacle->GetVelocity(&vel);
        if (e.kind == kObstacleTrigger) {
            // A trigger the car is already inside holds it no longer.
            ObstacleBox box;
            e.obstacle->GetBounds(&box);
            const Mat3* rot = e.obstacle->GetRotation();
            const Vec3 d = last.carPosition - pos;
            const Vec3 local = rot ? Vec3{Dot(d, Mat3Row(*rot, 0)), Dot(d, Mat3Row(*rot, 1)), Dot(d, Mat3Row(*rot, 2))} : d;
            const Vec3 lo{std::min(box.a.x, box.b.x), std::min(box.a.y, box.b.y), std::min(box.a.z, box.b.z)};
            const Vec3 hi{std::max(box.a.x, box.b.x), std::max(box.a.y, box.b.y), std::max(box.a.z, box.b.z)};
            if (local.x >= lo.x && local.x <= hi.x && local.y >= lo.y && local.y <= hi.y && local.z >= lo.z &&
                local.z <= hi.z) {
                e.key = kLostKey;
                continue;
            }
        }
        int32_t j = 0;
        while (j + 2 < n && F[j + 1].lengthQ < e.key) ++j;
        // Seconds until the car is 5 m short of the obstacle's near end, at most 2. With the point
        // at 350 dm, boxMin.z at -20 and 20 m/s, (350 - 20 - 50) * 0.1 / 20 = 1.4 s, and an
        // obstacle doing 10 m/s is moved on by 140 dm.
        const float t = std::clamp((F[j].lengthQ + e.boxMin.z - 50.0f) / carSpeed * 0.1f, 0.0f, 2.0f);
        const Vec3 predicted = pos + vel * (t * 10.0f);
        // The search starts in the strip of the old key and walks back or forward until the
        // predicted position lies between two points or the row ends.
        float u = StripParam(F[j], F[j + 1], predicted);
        if (u < 0.0f) {
            while (u < 0.0f && j > 0) u = StripParam(F[j - 1], F[j], predicted), --j;
        } else if (u > 1.0f) {
            while (u > 1.0f && j + 2 < n) u = StripParam(F[j + 1], F[j + 2], predicted), ++j;
        }
        if (u < 0.0f || u > 1.0f) {
            e.key = kLostKey;
            continue;
        }
        Mat3 frame;
        Mat3Blend(FrameOf(F[j]), FrameOf(F[j + 1]), u, frame);
        const Vec3 base = F[j].P + (F[j + 1].P - F[j].P) * u;
        e.key = F[j].lengthQ + (F[j + 1].lengthQ - F[j].lengthQ) * u;
        e.point = j;
        e.frame = frame;
        e.stripParam = u;
        e.lateral = Dot(predicted - base, Mat3Row(frame, 0));
    }
}

// Narrows the lateral limits of the points beside each obstacle, leaving one band with at most one
// forbidden interval in it. Points between obstacles keep their road bounds, and the pinned first
// point is left out.
void DynRaceLine::ApplyObstacles(int32_t r) {
    DynLinePoint* F = rows[r];
    const int32_t n = rowCount[r];
    for (int32_t k = 0; k < obstacleCount; ++k) {
        const DynObstacleEntry& e = obstacles[k];
        if (e.key < 0.0f) continue;
        const float from = e.key + e.boxMin.z, to = e.key + e.boxMax.z;
        const float a = e.boxMin.x + e.lateral - margin, b = e.boxMax.x + e.lateral + margin;
        for (int32_t i = rowStart[r] + 1; i < n; ++i) {
            DynLinePoint& p = F[i];
            if (p.lengthQ < from || p.lengthQ > to) continue;
            if (e.kind == kObstacleTrigger) {
                // Only a trigger that reaches across the drivable road stops the car; one beside the road
                // (a garage, a gate off the carriageway) does not.
                if (b > p.boundMin && a < p.boundMax) p.stop = 1;
                continue;
            }
            // Both ends at 0 stand for no interval, the same test Relax uses.
            const bool hasExcl = p.exclMin != 0.0f || p.exclMax != 0.0f;
            if (e.target) {
                // For the target the logic is turned round: the band shrinks to its width so that
                // the line leads to it, and an interval that would steer the line past it is
                // cleared.
                p.boundMin = std::max(p.boundMin, a);
                p.boundMax = std::min(p.boundMax, b);
                p.exclMin = p.exclMax = 0.0f;
            } else if (b <= p.boundMin || a >= p.boundMax) {
                continue;
            } else if (!hasExcl) {
                // An obstacle across an edge cuts the band from that side; one inside it becomes
                // the forbidden interval. In a band from -40 to 40, one from -60 to -5 moves the
                // lower bound to -5, while one from -10 to 15 leaves a way past on either side.
                if (a <= p.boundMin)
                    p.boundMin = b;
                else if (b >= p.boundMax)
                    p.boundMax = a;
                else
                    p.exclMin = a, p.exclMax = b;
            } else {
                // The free gaps of the bounds outside both intervals.
                float lo1 = p.exclMin, hi1 = p.exclMax, lo2 = a, hi2 = b;
                if (lo2 < lo1) std::swap(lo1, lo2), std::swap(hi1, hi2);
                float gs[3], ge[3];
                int32_t gaps = 0;
                auto gap = [&](float s0, float s1) {
                    if (s1 - s0 > 0.1f && gaps < 3) gs[gaps] = s0, ge[gaps] = s1, ++gaps;
                };
                gap(p.boundMin, std::min(lo1, p.boundMax));
                gap(std::max(hi1, p.boundMin), std::min(lo2, p.boundMax));
                gap(std::max(std::max(hi1, hi2), p.boundMin), p.boundMax);
                // A point can hold only one interval, so of three gaps the narrowest is given up.
                // With -40 to 40, an interval of -30 to -20 and a new one of 0 to 10, the gaps are
                // 10, 20 and 30 wide. The first goes, leaving a band of -20 to 40 with 0 to 10
                // forbidden.
                if (gaps == 3) {
                    const float w0 = ge[0] - gs[0], w1 = ge[1] - gs[1], w2 = ge[2] - gs[2];
                    const int32_t drop = (w0 < w1 && w0 < w2) ? 0 : (w1 < w0 && w1 < w2) ? 1 : 2;
                    for (int32_t g = drop; g + 1 < 3; ++g) gs[g] = gs[g + 1], ge[g] = ge[g + 1];
                    gaps = 2;
                }
                if (gaps == 0) {
                    // No way past is left, so the point is held on the centre curve.
                    p.boundMin = p.boundMax = 0.0f;
                    p.exclMin = p.exclMax = 0.0f;
                } else if (gaps == 1) {
                    p.boundMin = gs[0], p.boundMax = ge[0];
                    p.exclMin = p.exclMax = 0.0f;
                } else {
                    p.boundMin = gs[0], p.boundMax = ge[1];
                    p.exclMin = ge[0], p.exclMax = gs[1];
                }
            }
            // The bounds can cross when an obstacle covers the whole band. They are brought
            // together because std::clamp requires low <= high.
            if (p.boundMin > p.boundMax) p.boundMin = p.boundMax = 0.5f * (p.boundMin + p.boundMax);
            if (i + 1 < n) {
                p.workMin = p.boundMin;
                p.workMax = p.boundMax;
            } else {
                // The last point stays pinned, at the nearest offset the new bounds allow.
                p.workMin = p.workMax = std::clamp(p.offset, p.boundMin, p.boundMax);
            }
        }
    }
}

// ---- queries ------------------------------------------------------------------------------------

bool DynRaceLine::ProjectPoint(DynProjection& rec) const {
    if (resultCount < 3 || !net) return false;
    for (int32_t i = 0; i + 1 < resultCount; ++i) {
        const DynLinePoint& a = result[i];
        const DynLinePoint& b = result[i + 1];
        const float u = StripParam(a, b, rec.position);
        // Behind the start of the line; a later strip on a winding road might otherwise claim the
        // point wrongly.
        if (i == 0 && u < 0.0f) return false;
        if (u < 0.0f || u > 1.0f) continue;
        Mat3Blend(FrameOf(a), FrameOf(b), u, rec.frame);
        const Vec3 base = a.P + (b.P - a.P) * u;
        rec.lateral = Dot(rec.position - base, Mat3Row(rec.frame, 0));
        // The road position of the matching point of the road piece underneath, by the distance along
        // the pieces (two points may lie on different pieces with a piece end between them).
        const float ga = pieces[a.piece].startLength + a.pieceDistance;
        const float gb = pieces[b.piece].startLength + b.pieceDistance;
        const float g = ga + (gb - ga) * u;
        int32_t pk = a.piece;
        while (pk < b.piece && (g > pieces[pk].startLength + pieces[pk].length || pieces[pk].junction)) ++pk;
        const DynCurvePiece& piece = pieces[pk];
        const float along =
            piece.length > 1e-6f ? std::clamp((g - piece.startLength) / piece.length, 0.0f, 1.0f) : 0.0f;
        const float param = piece.t0 + (piece.t1 - piece.t0) * along;
        if (piece.junction || piece.link < 0 || piece.link >= routeLinkCount) return false;
        const int32_t l = routeLinks[piece.link];
        if (l < 0 || l >= net->linkCount) return false;
        rec.segment = net->links[l].segment;
        rec.t = std::clamp(param, 0.0f, 1.0f);
        return true;
    }
    return false;
}

int32_t DynRaceLine::FindPointByKey(int32_t segment, float t) const {
    if (!net) return -1;
    int32_t lastMatch = -1;
    for (int32_t i = 0; i < resultCount; ++i) {
        const DynLinePoint& p = result[i];
        if (p.piece < 0 || p.piece >= pieceCount) continue;
        const DynCurvePiece& piece = pieces[p.piece];
        if (piece.junction || piece.link < 0 || piece.link >= routeLinkCount) continue;
        const int32_t l = routeLinks[piece.link];
        if (l < 0 || l >= net->linkCount || net->links[l].segment != segment) continue;
        const bool beyond = piece.reversed ? (1.0f - p.curveParam) > (1.0f - t) : p.curveParam > t;
        if (beyond) return i;
        lastMatch = i;
    }
    return lastMatch;
}

// Walks along the line as if braking fully from now on, and compares the speed left at each point
// with the speed that point allows. The result is the target speed and how much of the braking is
// needed, from 0 to 1.
void DynRaceLine::PlanSpeed(DynSpeedRequest& q) const {
    q.brakeNeed = 0.0f;
    q.target = 1000.0f;
    q.boostAllowed = 1;
    q.distance = 0.0f;
    if (resultCount < 3) {
        // Without a usable line the car is to creep, not to stop or run free.
        q.target = 1.0f;
        return;
    }
    const float g = gPhysicsGravity;
    const float gDiv = g > 0.1f ? g : 0.1f;
    const float v = q.speed;
    float vs = v, vy = q.verticalSpeed, D = 0.0f;
    for (int32_t i = 1; i < resultCount; ++i) {
        const DynLinePoint& p = result[i];
        const float ds = (p.lengthQ - result[i - 1].lengthQ) * 0.1f;
        if (ds > 0.0f) D += ds;
        float a = q.grip;
        const float slope = std::clamp(p.T.y, -1.0f, 1.0f);
        if (vs > 1.0f && ds > 0.0f) {
            const float dt = std::sqrt(std::max(0.0f, 1.0f - slope * slope)) * ds / vs;
            if (dt > 0.0f) {
                // Gravity pulls the car down for the time of the step, and need is the upward
                // acceleration the road must give for the car to follow its slope. On a flat road
                // need equals g and the grip stays whole; over a crest it is less.
                vy -= g * dt;
                const float need = (slope * vs - vy) / dt;
                if (need <= 0.0f) {
                    // The road falls away faster than gravity pulls the car down: it flies.
                    a = std::min(a, 0.1f);
                } else {
                    vy += need * dt;
                    float crest = std::clamp(need / gDiv, 0.2f, 2.0f);
                    // Halves the loss: a crest factor of 0.6 becomes 0.8.
                    if (q.crest) crest = 1.0f - 0.5f * (1.0f - crest);
                    if (D > kCrestFromDistance && crest < 1.0f) a *= crest;
                }
            }
        }
        float vmax, ac = 0.0f;
        if (p.radius == 0.0f) {
            vmax = a <= 0.0f ? 1.0f : 1000.0f;
        } else {
            const float R = std::fabs(p.radius);
            // In a curve of 50 m with a grip of 10 the car may do sqrt(500) = 22.4 m/s. At 20 m/s
            // the curve takes 400 / 50 = 8 of the grip, which leaves 2 for braking, raised to the
            // floor of a quarter, 2.5.
            ac = vs * vs / R;
            vmax = std::sqrt(std::max(0.0f, R * a));
            if (R < 40.0f) q.boostAllowed = 0;
        }
        vmax = std::min(vmax, p.maxSpeed);
        if (p.stop) vmax = 0.0f;
        if (D < kTargetWindow) q.target = std::min(q.target, vmax);
        const float along = std::max(a - ac, 0.25f * a);
        if (along < 0.66f * a) q.boostAllowed = 0;
        // The speed left after braking over this step, from v squared less twice the deceleration
        // times the distance; the max stops the root at a standstill.
        if (ds > 0.0f) vs = std::sqrt(std::max(0.0f, vs * vs - 2.0f * along * ds));
        if (vmax < v) {
            // The share of the possible speed loss that is needed by this point. From 30 m/s, with
            // 20 allowed and 10 reachable, it is 10 / 20 = 0.5, and its square gives a brake need
            // of 0.25. The greatest need along the line wins.
            float ratio = (v - vmax) / std::max(0.01f, v - vs);
            if (ratio > 0.5f) q.boostAllowed = 0;
            ratio = std::min(ratio, 1.0f);
            const float need = ratio * ratio;
            if (need > q.brakeNeed) {
                q.brakeNeed = need;
                q.target = std::min(q.target, vmax);
            }
        }
        // Fully braked, the car would be standing here, so points farther on cannot demand more.
        if (vs <= 0.0f) break;
    }
    q.distance = D;
}
