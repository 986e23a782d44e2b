/*
 * Keeps light glows in a fixed pool and turns the queued ones into camera-facing quads. The
 * entries are chained by index into four lists: list 0 is free, lists 1 to 3 are queued by
 * priority. Entries join at the tail, so the head is the oldest. QueueLightGlow moves an entry
 * into a queue, WriteGlowQuads reads the queues without changing them, and the release functions
 * hand entries back to the free list.
 */
#include "render/LightGlows.h"

#include <algorithm>
#include <cmath>

#include "render/Camera.h"
#include "render/ParticleVertex.h"

LightGlow gLightGlows[kMaxLightGlows];
GlowList gGlowLists[4] = {{0, kMaxLightGlows - 1}, {-1, -1}, {-1, -1}, {-1, -1}};
bool (*gGlowCarDrawn)(int32_t carIndex) = nullptr;
uint32_t gGlowFrame = 0;

namespace {

// Links the pool before first use; with the next fields still zero, entry 0 would point to itself
// and a walk of the free list would not end.
struct GlowPoolInit {
    GlowPoolInit() { ResetLightGlows(); }
} gGlowPoolInit;

// Returns -1 for an empty list. Taking the last entry also clears the tail, which PushTail tests
// to see whether the list is empty.
int16_t PopHead(GlowList& l) {
    const int16_t i = l.head;
    if (i < 0) return -1;
    l.head = gLightGlows[i].next;
    if (l.head < 0) l.tail = -1;
    gLightGlows[i].next = -1;
    return i;
}

void PushTail(GlowList& l, int16_t i) {
    gLightGlows[i].next = -1;
    if (l.tail < 0) l.head = i;
    else gLightGlows[l.tail].next = i;
    l.tail = i;
}

// Appends the whole of list `from` to the free list.
void AppendListToFree(GlowList& from) {
    if (from.head < 0) return;
    GlowList& freeList = gGlowLists[0];
    if (freeList.tail < 0) freeList.head = from.head;
    else gLightGlows[freeList.tail].next = from.head;
    freeList.tail = from.tail;
    from = GlowList{-1, -1};
}

}  // namespace

void ResetLightGlows() {
    for (int32_t i = 0; i < kMaxLightGlows; ++i) gLightGlows[i].next = static_cast<int16_t>(i + 1);
    gLightGlows[kMaxLightGlows - 1].next = -1;
    gGlowLists[0] = GlowList{0, kMaxLightGlows - 1};
    for (int32_t l = 1; l < 4; ++l) gGlowLists[l] = GlowList{-1, -1};
}

void QueueLightGlow(int16_t kind, int32_t list, float x, float y, float z, float nx, float ny, float nz, float size,
                    uint32_t colour) {
    if (list < 1 || list > 3) return;
    // The source: a free entry, else the oldest of a lower-priority list than the target.
    int32_t source = -1;
    if (gGlowLists[0].head >= 0) {
        source = 0;
    } else {
        // With no free entry the search runs from list 3 down to just below the target: a list 1
        // glow tries 3, then 2, while a list 3 glow finds nothing and is dropped.
        for (int32_t l = 3; l > list; --l)
            if (gGlowLists[l].head >= 0) {
                source = l;
                break;
            }
    }
    if (source < 0) return;
    // A one-pass glow facing away from this camera is refused before PopHead, so it costs no
    // entry. Other kinds outlive the pass, so their facing is left to WriteGlowQuads.
    if (kind == kGlowOnePass && gCurrentCamera) {
        const Vec3 e = gCurrentCamera->eye;
        if ((e.x - x) * nx + (e.y - y) * ny + (e.z - z) * nz <= 0.0f) return;
    }
    const int16_t i = PopHead(gGlowLists[source]);
    LightGlow& g = gLightGlows[i];
    g.position = Vec3{x, y, z};
    g.facing = Vec3{nx, ny, nz};
    g.size = size;
    g.colour = colour;
    g.kind = kind;
    PushTail(gGlowLists[list], i);
}

void ReleaseFrameGlows() {
    for (int32_t l = 1; l < 4; ++l) {
        GlowList kept{-1, -1};
        int16_t i = gGlowLists[l].head;
        while (i >= 0) {
            // Read first, because PushTail overwrites the link.
            const int16_t next = gLightGlows[i].next;
            if (gLightGlows[i].kind == kGlowOnePass) PushTail(gGlowLists[0], i);
            else PushTail(kept, i);
            i = next;
        }
        gGlowLists[l] = kept;
    }
}

void ReleaseQueuedLightGlows() {
    ++gGlowFrame;
    for (int32_t l = 1; l < 4; ++l) AppendListToFree(gGlowLists[l]);
}

bool AnyGlowQueued() { return gGlowLists[1].head >= 0 || gGlowLists[2].head >= 0 || gGlowLists[3].head >= 0; }

int32_t CountGlowList(int32_t list) {
    if (list < 0 || list > 3) return 0;
    int32_t n = 0;
    // The bound on n ends the walk even if the links form a loop.
    for (int16_t i = gGlowLists[list].head; i >= 0 && n <= kMaxLightGlows; i = gLightGlows[i].next) ++n;
    return n;
}

int32_t WriteGlowQuads(ParticleVertex* out, int32_t maxQuads) {
    if (!gCurrentCamera) return 0;
    const CameraRecord& cam = *gCurrentCamera;
    Vec3 right = Mat3Column(cam.basis, 0);
    const Vec3 up = Mat3Column(cam.basis, 1), forward = Mat3Column(cam.basis, 2);
    if (cam.reversed) right = -right;
    const float n = cam.projDistance;
    int32_t written = 0;
    const int32_t cap = std::min(maxQuads, kMaxGlowsPerPass);
    // List 1 goes first, so the cap cuts off the lowest priorities.
    for (int32_t l = 1; l < 4 && written < cap; ++l) {
        for (int16_t i = gGlowLists[l].head; i >= 0 && written < cap; i = gLightGlows[i].next) {
            const LightGlow& g = gLightGlows[i];
            if (g.kind >= 0 && g.kind < 16 && gGlowCarDrawn && !gGlowCarDrawn(g.kind)) continue;
            const Vec3 d = g.position - cam.eye;
            const float depth = Dot(d, forward);
            if (depth < n || !(depth > 0.0f)) continue;
            // Pulls the quad towards the eye, by 10 units of depth when far and halfway to the
            // near plane when close. With n = 1, depth 100 gives k = 0.1 and a new depth of 90;
            // depth 11 gives k = 5/11 and depth 6. Both formulas agree at n + 20.
            const float k = depth > n + 20.0f ? 10.0f / depth : 0.5f * (1.0f - n / depth);
            const Vec3 centre = g.position - d * k;
            const float len = Length(d);
            if (!(len > 0.0f)) continue;
            // Cosine between the facing and the direction to the eye: 1 head-on, 0 from the side,
            // negative from behind.
            const float f = -Dot(g.facing, d) / len;
            if (!(f > 0.0f)) continue;
            // Beyond a depth of about 111 n the glow is enlarged by s and dimmed by its root. The
            // factor 1 - k cancels the growth caused by moving the quad nearer.
            const float s = std::max(1.0f, std::sqrt(0.009f * depth / std::max(n, 1e-3f)));
            const float h = (1.0f - k) * g.size * s;
            const float a = static_cast<float>(g.colour >> 24) * f / std::sqrt(s);
            const uint32_t alpha = a >= 255.0f ? 255u : static_cast<uint32_t>(std::max(a, 0.0f));
            const uint32_t colour = (alpha << 24) | (g.colour & 0xFFFFFFu);
            static const float kCorner[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
            static const float kTex[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (int c = 0; c < 4; ++c) {
                const Vec3 off = right * (kCorner[c][0] * h) + up * (kCorner[c][1] * h);
                Vec3 normal = off * (h > 0.0f ? 1.0f / h : 0.0f) - forward * 0.75f;
                const float nl = Length(normal);
                if (nl > 0.0f) normal *= 1.0f / nl;
                const Vec3 p = centre + off;
                out[4 * written + c] = ParticleVertex{p.x, p.y, p.z, colour, 0u, kTex[c][0], kTex[c][1],
                                                      normal.x, normal.y, normal.z};
            }
            ++written;
        }
    }
    return written;
}
