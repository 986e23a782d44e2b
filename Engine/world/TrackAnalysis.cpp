/*
 * Turns the loaded track line into driving data, stored in its points and, for direction arrows,
 * in the track objects. Line radii are computed from positions, and both radius fields can be
 * smoothed. Corner analysis then marks apexes on the line radii, spreads their indices backwards
 * and grades the bends, so it needs finished radii. The speed profile uses the stored radius
 * instead, with line distances and the car's values. A radius of 0 means straight, and its sign
 * gives the bend's side.
 */
#include "world/TrackAnalysis.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "physics/PhysicsWorld.h"
#include "core/ViewState.h"
#include "world/RaceTrack.h"
#include "world/scenario/LoadedScenario.h"
#include "world/scenario/ScenarioLoader.h"

namespace {

constexpr float kFileToEngine = 0.1f;
constexpr float kMaxSmoothedRadius = 10000.0f;
constexpr float kArrowReach = 200.0f;
constexpr float kArrowReachSq = 40000.0f;
constexpr float kRatioEps = 0.000001f;
constexpr float kRatioLimit = 1.3f;

struct CornerRule {
    float maxRadius;      // candidate apexes
    int32_t neighbours;   // curvature must grow towards the apex over this many points each side
    float walkRadius;     // the corner extends over points up to this radius
    float turnDot;        // ends of the corner must turn further than this
    bool wrapWalk;        // the walks wrap at the ends also on an open line
    bool lookBack;        // an earlier close mark is kept or cleared
};
// The dot limits are cosines: 0.866 asks for more than about 30 degrees of turn between the
// corner's ends, 0.98 for about 11.5.
constexpr CornerRule kBigCorner{250.0f, 4, 300.0f, 0.866f, false, true};
constexpr CornerRule kTightCorner{100.0f, 2, 500.0f, 0.98f, true, false};

// Usable points only: one fewer than stored on a loop, two fewer on an open line, so Pt(N()) is
// still a stored point.
int32_t N() { return gRaceTrack.count; }
TrackPoint& Pt(int32_t i) { return gRaceTrack.points[i]; }
Vec3 Forward(const TrackPoint& p) { return Mat3Column(p.orientation, 2); }
Vec3 Up(const TrackPoint& p) { return Mat3Column(p.orientation, 1); }

// A neighbour index of the usable range: wrapped on a loop, held at the ends of an open line.
int32_t Neighbour(int32_t i, bool wrap) {
    const int32_t n = N();
    if (wrap) return ((i % n) + n) % n;
    return std::clamp(i, 0, n - 1);
}

float Curvature(float r) { return r != 0.0f ? 1.0f / r : 0.0f; }

Vec3 ProjectOntoPlane(const Vec3& x, const Vec3& origin, const Vec3& normal) {
    return x - normal * Dot(x - origin, normal);
}

// Averages curvature, not radius, so a straight's 0 counts as no bend. The weights times scale
// must add up to 1: with 4, 8, 4 and 0.0625, radii 0, 100, 0 give 0.005, so the middle becomes
// 200.
template <typename Field>
void SmoothRadii(Field field, float wPrev, float wSelf, float wNext, float scale) {
    const int32_t n = N();
    if (n <= 0) return;
    std::vector<float> k(n);
    const bool loop = gTrackIsLoop != 0;
    for (int32_t i = 0; i < n; ++i) {
        k[i] = (wPrev * Curvature(field(Pt(Neighbour(i - 1, loop)))) + wSelf * Curvature(field(Pt(i))) +
                wNext * Curvature(field(Pt(Neighbour(i + 1, loop))))) *
               scale;
    }
    // Written back only after all means are taken, or a point would average its already smoothed
    // predecessor.
    for (int32_t i = 0; i < n; ++i) {
        float r = k[i] != 0.0f ? 1.0f / k[i] : 0.0f;
        if (r > kMaxSmoothedRadius || r < -kMaxSmoothedRadius) r = 0.0f;
        field(Pt(i)) = r;
    }
}

// Gives each direction arrow its best-fitting track point, testing only objects in grid cells near
// the point. The cell table must match the scenario grid, because row and column are taken from
// the cell index.
void AssignArrows() {
    if (gDirectionArrowType < 0 || !gTrackObjectCells || gNumTrackObjects <= 0) return;
    const int32_t w = gScenarioGridWidth, h = gScenarioGridHeight;
    if (int64_t(w) * h != gNumTrackObjectCells) return;
    for (int32_t j = 0; j < N(); ++j) {
        const TrackPoint& p = Pt(j);
        const int32_t c0 = TrackCellOf(p.position.x - kArrowReach, p.position.z - kArrowReach);
        const int32_t c1 = TrackCellOf(p.position.x + kArrowReach, p.position.z + kArrowReach);
        if (c0 < 0 || c1 < 0) continue;
        for (int32_t cz = c0 / w; cz <= c1 / w; ++cz) {
            for (int32_t cx = c0 % w; cx <= c1 % w; ++cx) {
                const TrackObjectCell& cell = gTrackObjectCells[cz * w + cx];
                for (int32_t k = cell.first; k < cell.first + cell.count && k < gNumTrackObjects; ++k) {
                    TrackObject& o = gTrackObjects[k];
                    if (o.typeIndex < 0 || o.typeIndex >= gNumObjectTypes) continue;
                    if (gObjectTypes[o.typeIndex].model != gDirectionArrowType) continue;
                    const Vec3 forward{o.orientation[2], o.orientation[5], o.orientation[8]};
                    const float d = LengthSq(o.position - p.position);
                    const float f = Dot(Forward(p), forward);
                    if (d > kArrowReachSq || f < 0.0f) continue;
                    if (o.trackPoint >= 0 && o.trackPoint < gRaceTrack.storedCount) {
                        const TrackPoint& q = Pt(o.trackPoint);
                        const float d0 = LengthSq(o.position - q.position);
                        const float f0 = Dot(Forward(q), forward);
                        // A later point wins only if distance and heading together are no worse
                        // and neither alone is over 1.3 times worse. Squared distances 100 against
                        // 400 give 0.25, headings 0.8 against 0.9 give 1.125; the product 0.28
                        // wins.
                        const float rd = (d + kRatioEps) / (d0 + kRatioEps);
                        const float rf = (f0 + kRatioEps) / (f + kRatioEps);
                        if (rd > kRatioLimit || rf > kRatioLimit || rd * rf > 1.0f) continue;
                    }
                    o.trackPoint = j;
                }
            }
        }
    }
}

int16_t& ApexField(TrackPoint& p, bool big) { return big ? p.nextBigApex : p.nextTightApex; }

// Walks from j over at most n points while the corner goes on: same sign, no wider than the limit
// and not opening up. Returns the last point of the corner in that direction.
int32_t WalkCorner(int32_t j, int32_t step, int32_t n, float sign, const CornerRule& rule) {
    const bool wrap = gTrackIsLoop || rule.wrapWalk;
    int32_t cur = j;
    for (int32_t s = 0; s < n; ++s) {
        int32_t next = cur + step;
        if (wrap)
            next = Neighbour(next, true);
        else if (next < 0 || next >= N())
            break;
        const float r = Pt(next).lineRadius, prev = std::fabs(Pt(cur).lineRadius);
        // Going outwards the radius may only stay or grow; a tighter next point belongs to another
        // bend. From 80 over 90 and 120 to 110 the walk ends at 120.
        if (r == 0.0f || std::fabs(r) > rule.walkRadius || r * sign <= 0.0f || std::fabs(r) < prev) break;
        cur = next;
    }
    return cur;
}

void MarkCorners(bool big) {
    const CornerRule& rule = big ? kBigCorner : kTightCorner;
    const bool loop = gTrackIsLoop != 0;
    const int32_t n = N();
    const int32_t first = loop ? 0 : 3, end = loop ? n : n - 4;
    int32_t firstMark = -1;
    for (int32_t j = first; j < end; ++j) {
        const float r = Pt(j).lineRadius;
        if (r == 0.0f || std::fabs(r) > rule.maxRadius) continue;
        const float k = 1.0f / r;
        float back = k, fwd = k;
        bool ok = true;
        for (int32_t l = 1; l <= rule.neighbours && ok; ++l) {
            const float kb = Curvature(Pt(Neighbour(j - l, loop)).lineRadius);
            const float kf = Curvature(Pt(Neighbour(j + l, loop)).lineRadius);
            // Curvature must fall or stay level with each step away from j, mirrored for negative
            // radii. Equal neighbours pass, so a stretch of constant radius can yield several
            // marks.
            ok = k < 0.0f ? (kb >= back && kf >= fwd) : (kb <= back && kf <= fwd);
            back = kb;
            fwd = kf;
        }
        if (!ok) continue;
        // Wider bends may extend over more points: radius 100 allows 5 + 31 = 36 each way.
        const int32_t reach = 5 + static_cast<int32_t>(std::floor(std::fabs(r) * 0.3125f));
        const int32_t ahead = WalkCorner(j, 1, reach, r, rule);
        const int32_t behind = WalkCorner(j, -1, reach, r, rule);
        if (Dot(Forward(Pt(ahead)), Forward(Pt(behind))) > rule.turnDot) continue;
        if (rule.lookBack) {
            bool rejected = false;
            for (int32_t l = 1; l <= 7; ++l) {
                const int32_t kIdx = j - l;
                if (kIdx < 0 && !loop) break;
                TrackPoint& p = Pt(Neighbour(kIdx, loop));
                if (p.nextBigApex == 0) continue;
                // An opposite bend less than half as wide outranks this one: at r = -200 an
                // earlier 80 rejects it, while an earlier 120 is cleared. Only the nearest earlier
                // mark is judged.
                if (p.lineRadius * r < 0.0f && std::fabs(r) * 0.5f > std::fabs(p.lineRadius))
                    rejected = true;
                else
                    p.nextBigApex = 0;
                break;
            }
            if (rejected) continue;
            // For the first points the look-back finds the loop's end still unmarked, so the end
            // is checked against the first mark here: with 500 points and that mark at 2,
            // candidates from 494 on are dropped.
            if (loop && firstMark >= 0 && j - 1 + 9 - n >= firstMark) continue;
        }
        ApexField(Pt(j), big) = -1;
        if (firstMark < 0) firstMark = j;
    }
}

// Every point gets the index of the next apex ahead of it; an apex holds its own index.
void PropagateApexes(bool big) {
    const int32_t n = N();
    std::vector<uint8_t> apex(n, 0);
    for (int32_t j = 0; j < n; ++j) apex[j] = ApexField(Pt(j), big) == -1;
    for (int32_t j = 0; j < n; ++j) {
        if (!apex[j]) continue;
        ApexField(Pt(j), big) = static_cast<int16_t>(j);
        int32_t k = j - 1;
        // Bounded by n: with point 0 an apex, "0" is both a mark and the empty value.
        for (int32_t steps = 0; steps < n - 1; ++steps, --k) {
            if (k < 0) {
                if (!gTrackIsLoop) break;
                k = n - 1;
            }
            if (apex[k] || ApexField(Pt(k), big) != 0) break;
            ApexField(Pt(k), big) = static_cast<int16_t>(j);
        }
    }
}

// Grades each point by its next big apex: 1 to 3 from wide to tight, 5 for two opposite bends in
// quick succession. Needs the indices from PropagateApexes(true).
void SignCorners() {
    const int32_t n = N();
    const bool loop = gTrackIsLoop != 0;
    for (int32_t j = 0; j < n; ++j) {
        TrackPoint& p = Pt(j);
        const int32_t a = std::clamp<int32_t>(p.nextBigApex, 0, n - 1);
        float r = Pt(a).lineRadius;
        if (r == 0.0f) {
            p.cornerSign = 0;
            continue;
        }
        const int32_t b = std::clamp<int32_t>(Pt(Neighbour(a + 1, loop)).nextBigApex, 0, n - 1);
        const float r2 = Pt(b).lineRadius;
        const float gap = (Pt(b).distance - Pt(a).distance) * kFileToEngine;
        // The allowed gap grows with the first bend up to 40: radii 20 and -30 allow 30, so a gap
        // of 25 counts as a double bend. Across a loop's start the gap is negative and an ordinary
        // grade follows.
        if (r * r2 < 0.0f && std::fabs(r) < 100.0f && std::fabs(r2) < 100.0f && gap > 0.0f &&
            gap < std::min(std::fabs(r) * 1.5f, 40.0f)) {
            p.cornerSign = r > 0.0f ? 5 : -5;
            continue;
        }
        const float rs = Pt(a).radius;
        // The grade uses the mean curvature of line radius and stored radius: 100 and 50 give 1 /
        // 0.015 = 66.7, grade 2.
        if (rs != 0.0f) {
            const float sum = 1.0f / r + 1.0f / rs;
            // Opposite radii of one size cancel: the mean curve is straight, the widest grade.
            r = sum != 0.0f ? 1.0f / (sum * 0.5f) : kMaxSmoothedRadius;
        }
        const int16_t grade = std::fabs(r) > 80.0f ? 1 : std::fabs(r) > 25.0f ? 2 : 3;
        p.cornerSign = rs > 0.0f ? grade : static_cast<int16_t>(-grade);
    }
}

// The speed reachable at a point of stored radius rs after d (engine units) from speed v. Backward
// passes brake (f > 1 with drag), forward passes accelerate.
float StepSpeed(float v, float d, float rs, float a, float f) {
    d = std::max(d, 0.0f);
    float v2;
    if (rs == 0.0f) {
        v2 = (2.0f * a * d + v * v) * f;
    } else {
        // c is the squared speed at which cornering alone uses up a. Below it, the last formula
        // solves v2 = v * v + 2d(a - v2 / |rs|): v, d and a of 10 with radius 50 give 214, a speed
        // of 14.6 against 17.3 on a straight.
        const float c = std::fabs(rs) * a;
        if (c <= v * v)
            v2 = c;
        else if (d <= 0.0f)
            v2 = std::min(c, f * v * v);  // the limit of the formula below for d -> 0
        else
            v2 = std::min(c, f * (v * v / (2.0f * d) + a) / (1.0f / (2.0f * d) + 1.0f / std::fabs(rs)));
    }
    if (!(v2 > 0.0f)) return 0.0f;
    return std::min(std::sqrt(v2), kTrackNoSpeedLimit);
}

}  // namespace

float CircleRadiusThroughPoints(Vec3 a, const Vec3& b, Vec3 c, const Mat3& frame) {
    const Vec3 up = Mat3Column(frame, 1);
    a = ProjectOntoPlane(a, b, up);
    c = ProjectOntoPlane(c, b, up);
    const float da = Length(a - b), dc = Length(c - b);
    // Duplicate points carry no bend.
    if (!(da > 0.0f) || !(dc > 0.0f)) return 0.0f;
    // Scaling both arms to their mean length makes b the top of a symmetric arc.
    const float m = (da + dc) * 0.5f;
    a = b + (a - b) * (m / da);
    c = b + (c - b) * (m / dc);
    const Vec3 mid = (a + c) * 0.5f - b;
    const float s = Length(mid) * 0.5f;
    if (s <= 0.001f) return 0.0f;
    const float h = Length(c - a) * 0.25f;
    // s and h are half the arc's height and half its half-chord. Height 10 and half-chord 30 give
    // 15 * 15 / 5 + 5 = 50, returned as 5 engine units.
    float r = h * h / s + s;
    if (r < 0.00001f) r = 0.0f;
    // mid points from b towards the centre, so bends towards the side axis are positive.
    if (Dot(mid, Mat3Column(frame, 0)) < 0.0f) r = -r;
    return r * kFileToEngine;
}

void ComputeTrackPointRadii() {
    if (!RaceTrackLoaded()) return;
    const int32_t n = N();
    const bool loop = gTrackIsLoop != 0;
    for (int32_t i = loop ? 0 : 2; i < n; ++i) {
        const TrackPoint& p = Pt(i);
        const int32_t ia = loop ? Neighbour(i - 2, true) : i - 2;
        // Index n is valid on an open line, which stores two points beyond the usable range.
        const int32_t ic = loop ? Neighbour(i + 2, true) : std::min(i + 2, n);
        const Vec3 up = Up(p);
        const Vec3 a = ProjectOntoPlane(Pt(ia).position, p.position, up);
        const Vec3 c = ProjectOntoPlane(Pt(ic).position, p.position, up);
        Mat3 frame;
        Mat3FromDirection(c - a, frame);
        Pt(i).lineRadius = CircleRadiusThroughPoints(a, p.position, c, frame);
    }
    if (!loop) {
        Pt(0).lineRadius = Pt(1).lineRadius;
        Pt(n).lineRadius = Pt(n - 1).lineRadius;
    }
}

void SmoothTrackFileRadii() {
    if (!RaceTrackLoaded()) return;
    SmoothRadii([](TrackPoint& p) -> float& { return p.radius; }, 4.0f, 8.0f, 4.0f, 0.0625f);
}

void SmoothTrackLineRadii() {
    if (!RaceTrackLoaded()) return;
    SmoothRadii([](TrackPoint& p) -> float& { return p.lineRadius; }, 1.0f, 1.0f, 1.0f, 0.33333334f);
}

void AnalyseTrackCorners() {
    if (!RaceTrackLoaded()) return;
    AssignArrows();
    // MarkCorners and PropagateApexes treat 0 as unmarked, so old indices must go first.
    // SignCorners runs last because it reads the spread big apexes.
    for (int32_t i = 0; i < gRaceTrack.storedCount; ++i) Pt(i).nextBigApex = Pt(i).nextTightApex = 0;
    MarkCorners(true);
    MarkCorners(false);
    PropagateApexes(true);
    PropagateApexes(false);
    SignCorners();
}

// The backward pass limits each point to a speed from which the car can still slow for the next;
// the forward pass lowers it to what is reachable from the point before. Old values are
// overwritten, so the profile can be rebuilt for another car.
void ComputeTrackSpeedProfileFor(float grip, float airDrag, float mass) {
    if (!RaceTrackLoaded()) return;
    const int32_t n = N();
    const bool loop = gTrackIsLoop != 0;
    const float a = grip * gPhysicsGravity * 0.98f;
    const float b = mass > 0.0f ? airDrag / mass * 0.6f : 0.0f;
    const float total = gRaceTrack.lineLength;

    float v = kTrackNoSpeedLimit, following = total;
    for (int32_t i = n - 1; i >= 0; --i) {
        const float d = (following - Pt(i).lineDistance) * kFileToEngine;
        v = StepSpeed(v, d, Pt(i).radius, a, 1.0f + 2.0f * b * d);
        Pt(i).maxSpeed = v;
        following = Pt(i).lineDistance;
    }
    // The first pass took the line's end as unlimited. On a loop point 0 follows it, so that speed
    // is carried back until it no longer lowers a point.
    if (loop) {
        v = Pt(0).maxSpeed;
        following = total;
        for (int32_t i = n - 1; i >= 0; --i) {
            const float d = (following - Pt(i).lineDistance) * kFileToEngine;
            const float next = StepSpeed(v, d, Pt(i).radius, a, 1.0f + 2.0f * b * d);
            if (next + 0.001f >= Pt(i).maxSpeed) break;
            Pt(i).maxSpeed = v = next;
            following = Pt(i).lineDistance;
        }
    }
    v = Pt(0).maxSpeed;
    float previous = 0.0f;
    for (int32_t i = 1; i < n; ++i) {
        const float d = (Pt(i).lineDistance - previous) * kFileToEngine;
        Pt(i).maxSpeed = std::min(Pt(i).maxSpeed, StepSpeed(v, d, Pt(i).radius, a, 1.0f));
        v = Pt(i).maxSpeed;
        previous = Pt(i).lineDistance;
    }
    if (loop) {
        v = Pt(n - 1).maxSpeed;
        // Places the last point before the start: with a total of 5000 and the last point at 4950
        // it becomes -50, so a point 0 at distance 0 lies 50 ahead.
        previous = Pt(n - 1).lineDistance - total;
        for (int32_t i = 0; i < n; ++i) {
            const float d = (Pt(i).lineDistance - previous) * kFileToEngine;
            const float next = StepSpeed(v, d, Pt(i).radius, a, 1.0f);
            if (next + 0.001f >= Pt(i).maxSpeed) break;
            Pt(i).maxSpeed = v = next;
            previous = Pt(i).lineDistance;
        }
    }
}

