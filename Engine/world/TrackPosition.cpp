#include "world/TrackPosition.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/RaceState.h"
#include "world/DrawQueue.h"
#include "world/StdModels.h"
#include "world/RaceTrack.h"
#include "world/WorldFrame.h"
#include "world/roads/RoadNet.h"

namespace {

constexpr int32_t kWindowBefore = 32;
constexpr int32_t kWindowAfter = 31;
constexpr float kEdgeScale = 0.1f;
constexpr float kRoadEdgeSlack = 25.0f;
constexpr float kRoadBelow = -20.0f;
constexpr float kRoadAbove = 40.0f;
constexpr float kGateHeight = 45.0f;
constexpr float kBeamModelWidth = 0.0125f;  // the cross beam model is 80 units wide
constexpr int32_t kGameTypeNoGate = 6;
enum { kGateLeft, kGateRight, kGateBeam, kGateLights };

Vec3 SideOf(const TrackPoint& p) { return Mat3Column(p.orientation, 0); }
Vec3 ForwardOf(const TrackPoint& p) { return Mat3Column(p.orientation, 2); }

Vec3 NormalizedOrZero(Vec3 v) {
    const float len = Length(v);
    return len > 0.0f ? v * (1.0f / len) : v;
}

// The point nearest to the position among those around the previous index: for a car that left the
// line sideways, the walk alone could settle on a segment across a hairpin. The window is the points
// from kWindowBefore behind e to kWindowAfter ahead of it, taken in order (the first nearest wins).
int32_t WindowSearch(int32_t e, const Vec3& pos) {
    const int32_t n = gRaceTrack.count;
    int32_t first = e - kWindowBefore, last = e + kWindowAfter;
    int32_t i = first;
    if (gTrackIsLoop) {
        i = ((i % n) + n) % n;
    } else {
        first = std::max(first, 0);
        last = std::min(last, n - 1);
        i = first;
    }
    int32_t best = e;
    float bestSq = INFINITY;
    // The window in runs that end at the line's end, so that the inner loop has no wrap test.
    for (int32_t left = last - first + 1; left > 0; i = 0) {
        const int32_t end = i + std::min(left, n - i);
        left -= end - i;
        for (; i < end; ++i) {
            const float d = LengthSq(gRaceTrack.points[i].position - pos);
            if (d < bestSq) {
                bestSq = d;
                best = i;
            }
        }
    }
    return best;
}

// settled: the walk stopped where the position lies (a walk that starts there stops there again), not
// on the step bound.
int32_t WalkToSegment(int32_t e, const Vec3& pos, bool& settled) {
    const int32_t n = gRaceTrack.count;
    const bool loop = gTrackIsLoop != 0;
    float previous = 0.0f;
    settled = true;
    // A closed line always has a segment behind and one ahead; the bound only guards forged data.
    for (int32_t steps = 0; steps <= n + 1; ++steps) {
        const TrackPoint& p = gRaceTrack.points[e];
        const float g = Dot(pos - p.position, ForwardOf(p));
        if (g < 0.0f) {
            if (e == 0 && !loop) return e;
            e = e == 0 ? n - 1 : e - 1;
        } else {
            if (previous < 0.0f) return e;
            if (e + 1 >= n) {
                if (!loop) return e;
                e = 0;
            } else {
                ++e;
            }
        }
        previous = g;
    }
    settled = false;
    return e;
}

// The records found last, by the record's address, so that a record asked for again at the same place
// is left as it is. What a search makes of a record depends only on the record's segment and lateral
// offset, the position and the line; so a record that holds what the last search at this place made
// of it is found again unchanged when the walk from its segment stops on it again (always, for a walk
// that settled without a window search), or when a search of that very record at that place has
// already given the record back unchanged (a car standing beside the line, searched each step). The
// car's own record is also found after the physics step and again by the race progress of the step.
struct FoundRecord {
    const TrackPosition* record = nullptr;
    const TrackPoint* points = nullptr;
    int32_t count = 0;
    bool loop = false;
    bool settled = false;  // the walk stopped on the segment, not on its step bound
    bool unchanged = false;  // a search of the result at this place gave it back
    float length = 0.0f, lineLength = 0.0f;
    Vec3 ends[2]{};  // the segment's points: a line loaded anew in the same memory differs there
    Vec3 position{};
    TrackPosition result{};
};
constexpr int32_t kFoundRecordBits = 6;
thread_local FoundRecord tFound[1 << kFoundRecordBits];

FoundRecord& FoundSlot(const TrackPosition& record) {
    const uint64_t a = reinterpret_cast<uintptr_t>(&record) >> 3;
    return tFound[(a * 0x9E3779B97F4A7C15ull) >> (64 - kFoundRecordBits)];
}

bool SameBits(const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SameLine(const FoundRecord& f) {
    const RaceTrack& t = gRaceTrack;
    const int32_t e = f.result.pointIndex;
    return f.points == t.points && f.count == t.count && f.loop == (gTrackIsLoop != 0) && e >= 0 && e < t.count &&
           SameBits(f.ends[0], t.points[e].position) && SameBits(f.ends[1], t.points[e + 1].position) &&
           std::memcmp(&f.length, &t.length, sizeof f.length) == 0 &&
           std::memcmp(&f.lineLength, &t.lineLength, sizeof f.lineLength) == 0;
}

// The slot that holds what the last search made of this record at this place, or null.
FoundRecord* FoundBefore(const TrackPosition& record, const Vec3& pos) {
    FoundRecord& f = FoundSlot(record);
    if (f.record != &record || !SameBits(f.position, pos) || std::memcmp(&f.result, &record, sizeof record) != 0 ||
        !SameLine(f))
        return nullptr;
    return &f;
}

bool LeftAsItIs(const FoundRecord& f, const TrackPosition& record) {
    return f.unchanged || (f.settled && std::fabs(record.lateral) <= kTrackSearchLateral);
}

// before: the slot that matched the record before this search, if any.
void RememberFound(const TrackPosition& record, const Vec3& pos, bool settled, const FoundRecord* before) {
    FoundRecord& slot = FoundSlot(record);
    slot.unchanged = before == &slot && std::memcmp(&slot.result, &record, sizeof record) == 0;
    slot.settled = settled;
    slot.record = &record;
    slot.points = gRaceTrack.points;
    slot.count = gRaceTrack.count;
    slot.loop = gTrackIsLoop != 0;
    slot.length = gRaceTrack.length;
    slot.lineLength = gRaceTrack.lineLength;
    slot.ends[0] = gRaceTrack.points[record.pointIndex].position;
    slot.ends[1] = gRaceTrack.points[record.pointIndex + 1].position;
    slot.position = pos;
    std::memcpy(&slot.result, &record, sizeof record);
}

// Racing-line neighbour: wrapped on a loop; on an open line held within 0..N.
int32_t LineIndex(int32_t i) {
    const int32_t n = gRaceTrack.count;
    if (gTrackIsLoop) {
        // The callers ask for the neighbours of a point of the line, e - 1 to e + 2: one lap at most.
        if (n > 2) return i < 0 ? i + n : (i >= n ? i - n : i);
        return ((i % n) + n) % n;
    }
    return std::clamp(i, 0, n);
}

Vec3 RacingLinePoint(int32_t i) {
    const TrackPoint& p = gRaceTrack.points[LineIndex(i)];
    return p.position + SideOf(p) * p.lineOffset;
}

constexpr int16_t kQueueKindGate = 2;
constexpr int32_t kGateGlowList = 3;  // the glow list of the queued models

// The gate's models go into the frame's draw queue; the world drawing draws them far to near.
void QueueGateModel(int32_t model, const Mat3& rotation, const Vec3& at) {
    if (model >= 0) QueueModelDraw(rotation, model, nullptr, at.x, at.y, at.z, 1.0f, 0.0f, nullptr, -1, kQueueKindGate, 0);
}

// The segment that holds pos, searched from the record's segment (settled as WalkToSegment says).
int32_t LocateSegment(const TrackPosition& record, const Vec3& pos, bool& settled) {
    const int32_t n = gRaceTrack.count;
    // A record from another track or a fresh one may hold any index.
    int32_t e = std::clamp(record.pointIndex, 0, n - 1);
    if (std::fabs(record.lateral) > kTrackSearchLateral) e = WindowSearch(e, pos);
    return WalkToSegment(e, pos, settled);
}

// Where pos lies along segment e, between the feet of pos on the two points' side axes (not clamped).
float SegmentFraction(int32_t e, const Vec3& pos) {
    const TrackPoint& p0 = gRaceTrack.points[e];
    const TrackPoint& p1 = gRaceTrack.points[e + 1];
    const Vec3 side0 = SideOf(p0), side1 = SideOf(p1);
    const Vec3 l0 = p0.position + side0 * Dot(pos - p0.position, side0);
    const Vec3 l1 = p1.position + side1 * Dot(pos - p1.position, side1);
    const Vec3 d = l1 - l0;
    return Length(d) > 0.01f ? Dot(pos - l0, d) / LengthSq(d) : 0.0f;
}

// The point on the line at t of segment e, the line's frame there and the lateral offset of pos.
void SetLineFrame(TrackPosition& record, int32_t e, float t, const Vec3& pos) {
    const TrackPoint& p0 = gRaceTrack.points[e];
    const TrackPoint& p1 = gRaceTrack.points[e + 1];
    const float u = 1.0f - t;
    record.position = p0.position * u + p1.position * t;
    for (int k = 0; k < 9; ++k) record.orientation.m[k] = p0.orientation.m[k] * u + p1.orientation.m[k] * t;
    OrthonormalizeBasis(record.orientation);
    record.lateral = Dot(pos - record.position, Mat3Column(record.orientation, 0));
}

}  // namespace

void FindTrackFrame(TrackPosition& record, float x, float y, float z) {
    if (!RaceTrackLoaded()) return;
    const Vec3 pos{x, y, z};
    bool settled = false;
    const int32_t e = LocateSegment(record, pos, settled);
    record.pointIndex = e;
    record.fraction = SegmentFraction(e, pos);
    SetLineFrame(record, e, record.fraction, pos);
}

void FindTrackPosition(TrackPosition& record, float x, float y, float z) {
    if (!RaceTrackLoaded()) return;
    const Vec3 pos{x, y, z};
    const FoundRecord* before = FoundBefore(record, pos);
    if (before && LeftAsItIs(*before, record)) return;
    bool settled = false;
    const int32_t e = LocateSegment(record, pos, settled);
    record.pointIndex = e;

    const TrackPoint& p0 = gRaceTrack.points[e];
    const TrackPoint& p1 = gRaceTrack.points[e + 1];
    const float t = SegmentFraction(e, pos);
    const float u = 1.0f - t;

    record.fraction = t;
    record.distance = p0.distance * u + p1.distance * t;
    record.lineDistance = p0.lineDistance * u + p1.lineDistance * t;
    record.lineOffset = p0.lineOffset * u + p1.lineOffset * t;
    record.lowerEdge = (static_cast<float>(p0.lowerEdge) * u + static_cast<float>(p1.lowerEdge) * t) * kEdgeScale;
    record.upperEdge = (static_cast<float>(p0.upperEdge) * u + static_cast<float>(p1.upperEdge) * t) * kEdgeScale;
    record.aiLimit = (static_cast<float>(p0.aiLimit) * u + static_cast<float>(p1.aiLimit) * t) * kEdgeScale;
    // A divider runs between the points that have one: beside it only where both ends of the segment do.
    record.divider = p0.divider > 0 && p1.divider > 0
                         ? static_cast<int16_t>(std::lround(static_cast<float>(p0.divider) * u + static_cast<float>(p1.divider) * t))
                         : int16_t{0};
    SetLineFrame(record, e, t, pos);

    const Vec3 up = Mat3Column(record.orientation, 1);
    record.lineLateral = record.lateral - record.lineOffset;
    const float h = y - record.position.y;

    const Vec3 ahead = NormalizedOrZero(RacingLinePoint(e + 2) - RacingLinePoint(e));
    const Vec3 behind = NormalizedOrZero(RacingLinePoint(e + 1) - RacingLinePoint(e - 1));
    Vec3 f = ahead * t + behind * u;
    f = NormalizedOrZero(f - up * Dot(f, up));
    const Vec3 lineSide = Cross(up, f);
    for (int r = 0; r < 3; ++r) {
        const float sv[3] = {lineSide.x, lineSide.y, lineSide.z};
        const float uv[3] = {up.x, up.y, up.z};
        const float fv[3] = {f.x, f.y, f.z};
        record.lineFrame(r, 0) = sv[r];
        record.lineFrame(r, 1) = uv[r];
        record.lineFrame(r, 2) = fv[r];
    }

    record.onRoad = p0.roadFlag != 0 && record.lateral >= record.lowerEdge - kRoadEdgeSlack &&
                    record.lateral <= record.upperEdge + kRoadEdgeSlack && h >= kRoadBelow && h <= kRoadAbove;
    RememberFound(record, pos, settled, before);
}

void DrawStartGate(int32_t i, bool blink) {
    if (gGameType == kGameTypeNoGate || !RaceTrackLoaded() || i < 0 || i >= gRaceTrack.storedCount) return;
    const TrackPoint& p = gRaceTrack.points[i];
    const Vec3 side = SideOf(p);
    const float lo = static_cast<float>(p.lowerEdge), hi = static_cast<float>(p.upperEdge);
    const Vec3 lift{0.0f, kGateHeight, 0.0f};
    Vec3 level = ForwardOf(p);
    level.y = 0.0f;
    Mat3 gate;
    Mat3FromDirection(level, gate);
    Mat3 beam = p.orientation;
    const float width = (hi - lo) * 0.1f * kBeamModelWidth;
    for (int r = 0; r < 3; ++r) beam(r, 0) *= width;

    QueueGateModel(gStartLightModels[kGateLeft], gate, p.position + side * (lo * 0.1f));
    QueueGateModel(gStartLightModels[kGateRight], gate, p.position + side * (hi * 0.1f));
    const Vec3 lightLeft = p.position + side * (lo * 0.05f) + lift;
    const Vec3 lightRight = p.position + side * (hi * 0.05f) + lift;
    QueueGateModel(gStartLightModels[kGateLights], p.orientation, lightLeft);
    QueueGateModel(gStartLightModels[kGateLights], p.orientation, lightRight);
    if (blink && gStartLightModels[kGateLights] >= 0) {
        // The lights' lamps glow and blink.
        DrawModelBlinking(gStartLightModels[kGateLights], p.orientation, lightLeft, 1.0f, kGateGlowList);
        DrawModelBlinking(gStartLightModels[kGateLights], p.orientation, lightRight, 1.0f, kGateGlowList);
    }
    QueueGateModel(gStartLightModels[kGateBeam], beam, p.position + side * ((lo + hi) * 0.05f) + lift);
}

void InterpolateRoadSegmentProfile(const RoadSegment& segment, bool reversed, float out[4], float t) {
    float a = (reversed ? 1.0f - t : t) * 7.0f;
    // NaN lands on the first station like a parameter below the road.
    a = a >= 0.0f ? std::min(a, 6.9999f) : 0.0f;
    const int32_t i = static_cast<int32_t>(std::floor(a));
    const float f = a - static_cast<float>(i);
    float w[4];
    for (int k = 0; k < 4; ++k) {
        const float s0 = segment.profile[i * RoadSegment::kStationStride + k];
        const float s1 = segment.profile[(i + 1) * RoadSegment::kStationStride + k];
        w[k] = s0 * (1.0f - f) + s1 * f;
    }
    if (!reversed) {
        for (int k = 0; k < 4; ++k) out[k] = w[k];
    } else {
        for (int k = 0; k < 4; ++k) out[k] = -w[3 - k];
    }
}
