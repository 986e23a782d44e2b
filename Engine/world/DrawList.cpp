/*
 * Works out how far a view sees in grid cells, which cells pass its planes, and in what order and
 * strength things are drawn. WorldViewRadius gives the radius that CollectVisibleCells takes, and
 * the cells come out nearest first. A DrawList is filled with Add and then sorted once, since
 * sorting overwrites the distances. The track window is two floats owned by the caller:
 * UpdateTrackWindow moves them, and the other two window functions read them with the same
 * rounding. The fades and keys at the end are plain arithmetic without state.
 */
#include "world/DrawList.h"

#include <algorithm>
#include <cmath>

#include "render/Camera.h"

VisibleCell gVisibleCells[kMaxVisibleCells] = {};
int32_t gNumVisibleCells = 0;
DrawList gWorldDrawList;

int32_t DrawRangeCells(int32_t level) {
    if (level >= 2) return 8;
    return level == 1 ? 11 : 15;
}

// The cuts build on each other in integer arithmetic, so their order matters. Level 0 with four
// split-screen views gives (6 - 4) * 15 / 6 = 5, "Stadt" then makes it 10 / 3 = 3, and the floor
// of 2 comes before the fog cap of 5. The map view skips all of this.
int32_t WorldViewRadius(const ViewRadiusInputs& in) {
    if (in.mapView) return kMapViewRadius;
    int32_t r;
    if (in.reflectionPass) {
        r = kReflectionRadius;
    } else {
        r = DrawRangeCells(in.viewDistanceLevel);
        if (in.splitScreen) r = (6 - std::clamp(in.viewCount, 1, 4)) * r / 6;
    }
    if (in.stadt) r = 2 * r / 3;
    if (in.mirrorPass) r = (r + 2) / 4;
    r = std::max(r, 2);
    if (in.fogShortRange) r = std::min(r, 5);
    return r;
}

namespace {

bool SphereInView(const CameraRecord& c, const Vec3& d, float radius) {
    if (c.shadowPass) {
        // A shadow view is a box, not a pyramid: its side planes are moved outwards by half the
        // view's size, and nothing is rejected for lying behind the eye.
        const float mx = 0.5f * c.viewWidth, my = 0.5f * c.viewHeight;
        return Dot(c.leftPlane, d) >= -radius - mx && Dot(c.rightPlane, d) >= -radius - mx &&
               Dot(c.topPlane, d) >= -radius - my && Dot(c.bottomPlane, d) >= -radius - my;
    }
    return Dot(c.forward, d) >= -radius && Dot(c.leftPlane, d) >= -radius && Dot(c.rightPlane, d) >= -radius &&
           Dot(c.topPlane, d) >= -radius && Dot(c.bottomPlane, d) >= -radius;
}

}  // namespace

int32_t CollectVisibleCells(const CameraRecord& c, const Vec3& eye, const Vec3& drawEye, int32_t r, int32_t w,
                            int32_t h, CellSphereFn sphere, VisibleCell* out) {
    if (w <= 0 || h <= 0 || r <= 0) return 0;
    r = std::min(r, kMapViewRadius);
    const int32_t cx = static_cast<int32_t>(std::floor(eye.x / kWorldCellSize)) + w / 2;
    const int32_t cz = static_cast<int32_t>(std::floor(eye.z / kWorldCellSize)) + h / 2;
    // A normal view takes a disc: r = 2 accepts squared offsets below 4, which is the 3 x 3 block.
    // The map view's doubled limit takes the whole square but its four corner cells.
    const int32_t limit = c.mapView ? 2 * r * r : r * r;
    int32_t n = 0;
    for (int32_t dz = -r; dz <= r && n < kMaxVisibleCells; ++dz)
        for (int32_t dx = -r; dx <= r && n < kMaxVisibleCells; ++dx) {
            const int32_t d2 = dx * dx + dz * dz;
            if (d2 >= limit) continue;
            // Far from the grid the cell numbers are far from int range; clamping needs them sane.
            const int64_t x = static_cast<int64_t>(cx) + dx, z = static_cast<int64_t>(cz) + dz;
            // Outside the grid the nearest border cell stands in, moved by whole cells. With w =
            // 64, column 66 becomes cell column 63 with a shift of 3 * 1024 = 3072.
            const int64_t xc = std::clamp<int64_t>(x, 0, w - 1), zc = std::clamp<int64_t>(z, 0, h - 1);
            const int32_t cell = static_cast<int32_t>(zc * w + xc);
            const float sx = static_cast<float>(x - xc) * kWorldCellSize;
            const float sz = static_cast<float>(z - zc) * kWorldCellSize;
            Vec3 centre;
            float radius;
            if (!sphere || !sphere(cell, centre, radius)) continue;
            const Vec3 d = Vec3{centre.x + sx, centre.y, centre.z + sz} - drawEye;
            if (!SphereInView(c, d, radius)) continue;
            out[n++] = VisibleCell{d2, cell, sx, sz};
        }
    // Stable, so cells at equal distance keep their scan order and do not swap places between
    // equal views.
    std::stable_sort(out, out + n, [](const VisibleCell& a, const VisibleCell& b) { return a.distanceSq < b.distanceSq; });
    return n;
}

int32_t DrawListObjectCap(bool stadt, int32_t level, bool reflectionPass) {
    if (reflectionPass) return 400;
    if (level >= 2) return 1000;
    if (stadt || level == 1) return 1500;
    return 3000;
}

bool DrawList::Add(float distance, int32_t kind, int32_t index) {
    if (count >= kDrawListCapacity || index < 0 || index > kDrawIndexMask) return false;
    // Converting a float beyond int range is undefined, so huge distances, and NaN, which fails
    // the comparison, become INT32_MAX. The tag keeps the kind above the low 16 bits: kind 3,
    // index 5 gives 0x30005.
    const int32_t d = distance < 2.0e9f ? static_cast<int32_t>(distance) : INT32_MAX;
    entries[count++] = SortPairInt{std::max(d, 0), (kind << 16) | index};
    return true;
}

void DrawList::SortAndClearMarks() {
    HeapSortPairs(entries, count);
    for (int32_t i = 0; i < count; ++i) entries[i].key = 0;
}

void UpdateTrackWindow(float window[2], int32_t p, int32_t n, bool loop, float frameTime) {
    if (n <= 0) return;
    const float nf = static_cast<float>(n);
    // The share of the gap that remains: 0.1 after half a second, 0.01 after one, whatever the
    // frame rate.
    const float keep = std::pow(0.01f, frameTime);
    const int32_t offsets[2] = {-20, 60};
    for (int32_t k = 0; k < 2; ++k) {
        int32_t t = p + offsets[k];
        if (loop) t = ((t % n) + n) % n;
        else t = std::clamp(t, 0, n - 1);
        const float target = static_cast<float>(t);
        // On a loop of 100 points with the car at 10, the lower target is -10, wrapped to 90. An
        // end at 5 differs by -85, which becomes +15, so with keep = 0.1 it moves back across the
        // seam to 91.5.
        float diff = window[k] - target;
        if (loop) {
            if (diff > nf * 0.5f) diff -= nf;
            else if (diff < -nf * 0.5f) diff += nf;
        }
        float v = target + diff * keep;
        if (loop) {
            v = std::fmod(v, nf);
            if (v < 0.0f) v += nf;
        }
        window[k] = std::clamp(v, 0.0f, nf);
    }
}

bool TrackWindowContains(const float window[2], int32_t p) {
    const int32_t lo = static_cast<int32_t>(std::floor(window[0]));
    const int32_t hi = static_cast<int32_t>(std::ceil(window[1]));
    if (lo <= hi) return p >= lo && p <= hi;
    // A lower end above the upper one means the window crosses the loop's seam: 90 to 70 holds 95
    // and 3, but not 80.
    return p >= lo || p <= hi;
}

float TrackWindowFade(const float window[2], int32_t p) {
    const int32_t lo = static_cast<int32_t>(std::floor(window[0]));
    const int32_t hi = static_cast<int32_t>(std::ceil(window[1]));
    // Across the seam one difference is negative for a point inside, so the larger one counts: in
    // the window 90 to 70, point 95 gives 5 and opacity 0.5. Outside the window the result is 0.
    const int32_t d = lo <= hi ? std::min(p - lo, hi - p) : std::max(p - lo, hi - p);
    return std::clamp(0.1f * static_cast<float>(d), 0.0f, 1.0f);
}

float DistanceFade(float distance, float fadeStart, float fadeEnd) {
    if (distance <= fadeStart || fadeEnd <= fadeStart) return 1.0f;
    return std::max(0.0f, 1.0f - (distance - fadeStart) / (fadeEnd - fadeStart));
}

float LocationArrowOpacity(float d, float entryOpacity) {
    // Fades in from 500 to 800 units and out from 4000 to 5000: 650 and 4500 each give half of the
    // entry's opacity.
    if (d <= 500.0f || d >= 5000.0f) return 0.0f;
    const float near = (std::min(d, 800.0f) - 500.0f) / 300.0f;
    const float far = 1.0f - (std::max(d, 4000.0f) - 4000.0f) * 0.001f;
    return std::min(1.0f, near * entryOpacity * far);
}

int32_t TrxSortKey(int32_t level, int32_t slot, float distance) {
    // Distances past 65535 share one key, which keeps them out of the group bits. The slot must
    // stay below 512 or it runs into the next level: level 1, slot 3 is group 515.
    const int32_t d = std::clamp(static_cast<int32_t>(distance), 0, 0xFFFF);
    return ((level * 512 + slot) << 16) + d;
}
