#include "ai/DynRaceLine.h"

#include <algorithm>
#include <cmath>

#include "world/roads/RoadNet.h"

namespace {

constexpr float kSampleSpacing = 360.0f;  // dm between coarse samples on a road piece
constexpr float kMinLookAhead = 1500.0f;

Vec3 Unit(Vec3 v) {
    const float l = Length(v);
    return l > 1e-8f ? v * (1.0f / l) : Vec3{0, 0, 1};
}

}  // namespace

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
    refineRatio = 0.5f;
    lookAhead = 2000.0f;
    margin = 10.0f;
}

void DynRaceLine::Build(const DynBuildParams& params) {
    last = params;
    resultCount = 0;
    for (int r = 0; r < 4; ++r) {
        rowCount[r] = rowStart[r] = 0;
        rowNextStart[r] = -1;
    }
    if (!net || !rows[3] || !result || !pieces) return;
    routeLinkCount = std::clamp(params.links ? params.linkCount : 0, 0, kMaxLinks);
    std::copy(params.links, params.links + routeLinkCount, routeLinks);
    BuildBaseRow();
    if (rowCount[3] < 2) {
        rowCount[3] = 0;
        return;
    }
    Relax(3, 0.5f);
    // STAND-IN: the finer rows near the car (refinement into rows 2..0) and the obstacles on the road
    // come with the road-network driver; the result is the relaxed coarse row.
    MergeRows();
    SmoothCurvature();
    MeasureLengths();
}

void DynRaceLine::BuildBaseRow() {
    const RoadNet& n = *net;
    // Pieces: the route's road curves in route order, reversed where a link runs backwards.
    // STAND-IN: the junction connector pieces between consecutive links come with the road-network
    // driver; consecutive road curves are joined end to end.
    pieceCount = 0;
    float total = 0.0f;
    const float reach = std::max(lookAhead, kMinLookAhead);
    for (int32_t i = 0; i < routeLinkCount && pieceCount < kPieceCapacity && total < reach; ++i) {
        const int32_t l = routeLinks[i];
        if (l < 0 || l >= n.linkCount) break;
        const RoadLink& link = n.links[l];
        if (!n.ValidSegment(link.segment)) break;
        const RoadSegment& seg = n.segments[link.segment];
        DynCurvePiece& p = pieces[pieceCount++];
        p = DynCurvePiece{};
        p.curve = seg.curve;
        p.reversed = link.reversed != 0;
        p.t0 = p.reversed ? 1.0f : 0.0f;
        p.t1 = p.reversed ? 0.0f : 1.0f;
        p.length = std::fabs(p.t1 - p.t0) * std::max(seg.length, 0.0f);
        p.link = i;
        p.startLength = total;
        total += p.length;
    }
    // Samples: one per 36 m of a piece (one more on the last), skipping those behind the car.
    DynLinePoint* row = rows[3];
    int32_t count = 0;
    bool placing = false;
    Vec3 forward = params_forward();
    float sampled = 0.0f;
    piecesSampled = 0;
    for (int32_t k = 0; k < pieceCount && count < kRowCapacity; ++k) {
        const DynCurvePiece& p = pieces[k];
        const int32_t steps = std::max(1, static_cast<int32_t>(std::ceil(p.length / kSampleSpacing)));
        const int32_t samples = steps + (k == pieceCount - 1 ? 1 : 0);
        const RoadSegment& seg = n.segments[n.links[routeLinks[p.link]].segment];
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
            q.serial = count;
            float prof[4];
            RoadProfileAt(seg, t, prof);
            float lo = std::min(prof[0], prof[3]) + margin, hi = std::max(prof[0], prof[3]) - margin;
            if (p.reversed) {
                const float a = -hi, b = -lo;
                lo = a;
                hi = b;
            }
            if (lo > hi) lo = hi = (lo + hi) * 0.5f;
            q.boundMin = q.workMin = lo;
            q.boundMax = q.workMax = hi;
            if (count > 0) sampled += Length(q.P - row[count - 1].P);
            ++count;
            if (sampled >= reach) break;
        }
        piecesSampled = k + 1;
        if (sampled >= reach) break;
    }
    rowCount[3] = count;
    rowStart[3] = 0;
    if (count < 2) return;
    // The first point sits where the car's forward line crosses its lateral line; it and the last are
    // pinned.
    DynLinePoint& first = row[0];
    float offset = Dot(last.carPosition - first.P, first.R);
    if (std::fabs(Dot(forward, first.T)) > 1e-4f) {
        const float s = Dot(first.P - last.carPosition, first.T) / Dot(forward, first.T);
        offset = Dot(last.carPosition + forward * s - first.P, first.R);
    }
    first.offset = std::clamp(offset, first.boundMin, first.boundMax);
    first.workMin = first.workMax = first.offset;
    first.Q = first.P + first.R * first.offset;
    DynLinePoint& end = row[count - 1];
    end.workMin = end.workMax = end.offset;
}

Vec3 DynRaceLine::params_forward() const { return Unit(last.carForward); }

int32_t DynRaceLine::Relax(int32_t r, float tolerance) {
    DynLinePoint* row = rows[r];
    const int32_t n = rowCount[r];
    const int32_t s0 = rowStart[r];
    if (!row || n - s0 < 3) return 0;
    for (int32_t i = s0; i < n; ++i) row[i].force = 0.0f;
    int32_t it = 0;
    for (; it < kMaxRelaxIterations; ++it) {
        for (int32_t i = s0 + 1; i + 1 < n; ++i) {
            DynLinePoint& p = row[i];
            const Vec3 a = row[i - 1].Q, b = row[i + 1].Q;
            const Vec3 ab = b - a;
            const float len2 = Dot(ab, ab);
            const Vec3 proj = len2 > 1e-8f ? a + ab * (Dot(p.Q - a, ab) / len2) : a;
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
                if (side == 0) side = next > (p.exclMin + p.exclMax) * 0.5f ? 1 : -1;
                if (next > p.exclMin && next < p.exclMax) next = side > 0 ? p.exclMax : p.exclMin;
            } else {
                side = 0;
            }
            next = std::clamp(next, p.workMin, p.workMax);
            const float correction = next - p.offset;
            p.offsetVelocity = push + 2.0f * (correction - push);
            largest = std::max(largest, std::fabs(correction));
            p.offset = next;
            p.Q = p.P + p.R * next;
        }
        if (it + 1 >= 6 && largest < tolerance) {
            ++it;
            break;
        }
    }
    for (int32_t i = s0; i < n; ++i) {
        DynLinePoint& p = row[i];
        const float clamped = std::clamp(p.offset, p.workMin, p.workMax);
        p.clamped = clamped != p.offset;
        p.offset = clamped;
        p.Q = p.P + p.R * clamped;
    }
    return it;
}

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
                if (d < 0.5f * spacing) continue;
                spacing = d;
            } else if (resultCount == 1) {
                spacing = Length(row[i].Q - result[0].Q);
            }
            result[resultCount] = row[i];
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
        if (std::fabs(cross) > 1e-6f) R = (la * lb * lc / std::fabs(cross)) * 0.05f * (cross > 0 ? 1.0f : -1.0f);
        result[i].radius = R;
        result[i].curvature = std::fabs(R) < 0.0001f ? 0.0f : 1.0f / R;
    }
    result[0].radius = result[1].radius;
    result[0].curvature = result[1].curvature;
    result[n - 1].radius = result[n - 2].radius;
    result[n - 1].curvature = result[n - 2].curvature;
    for (int32_t i = 1; i + 1 < n; ++i) {
        const float mean = (result[i - 1].curvature + result[i].curvature + result[i + 1].curvature) / 3.0f;
        if (std::fabs(mean) > 1e-8f) result[i].radius = 1.1f / mean;
    }
}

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
