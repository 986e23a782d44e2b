// The world drawing's per-view lists: the scenario cells a view sees (nearest first, the grid's border
// cells repeated outwards), and the draw list that gathers the cells' objects, the waypoints, the
// location markers and the frame's queued models, sorted by distance and drawn from the far end.
// Every list is a fixed array with a hard cap: what does not fit is the farthest and is dropped.
#pragma once

#include <cstdint>

#include "core/MathLib.h"
#include "core/Random.h"

struct CameraRecord;

constexpr float kWorldCellSize = 1024.0f;
constexpr int32_t kMaxVisibleCells = 961;  // 31 x 31
constexpr int32_t kMapViewRadius = 15;
constexpr int32_t kReflectionRadius = 3;

struct VisibleCell {
    int32_t distanceSq;  // squared cell offset
    int32_t cell;
    float shiftX, shiftZ;  // 1024 units per clamped step outwards; 0 inside the grid
};
extern VisibleCell gVisibleCells[kMaxVisibleCells];
extern int32_t gNumVisibleCells;

// What decides a view's radius in cells.
struct ViewRadiusInputs {
    int32_t viewDistanceLevel;  // 0 farthest .. 2
    bool reflectionPass, mirrorPass, mapView;
    bool splitScreen;
    int32_t viewCount;
    bool stadt;           // the scenario "Stadt"
    bool fogShortRange;
};
// The draw range in cells of a view-distance level: 15, 11 or 8.
int32_t DrawRangeCells(int32_t viewDistanceLevel);
int32_t WorldViewRadius(const ViewRadiusInputs& in);

// A cell's bounding sphere (file units); false for a cell without one.
using CellSphereFn = bool (*)(int32_t cell, Vec3& centre, float& radius);
// Collects the cells around `eye` within radius r that pass the camera's planes (seen from
// `drawEye`), nearest first, into out (at most kMaxVisibleCells); returns the count.
int32_t CollectVisibleCells(const CameraRecord& camera, const Vec3& eye, const Vec3& drawEye, int32_t r,
                            int32_t gridWidth, int32_t gridHeight, CellSphereFn sphere, VisibleCell* out);

// ---- the draw list ----
constexpr int32_t kDrawListCapacity = 4096;
enum DrawListKind : int32_t {
    kDrawPlaced = 1,
    kDrawTrackObject = 2,
    kDrawQueued = 3,
    kDrawWaypoint = 4,
    kDrawCheckpoint = 6,
    kDrawDynamic = 7,
    kDrawLocation = 8,
};
constexpr int32_t kDrawIndexMask = 0xFFFF;

// How many entries the cells' objects may fill: 3000, 1500 in "Stadt" or at level 1, 1000 at level
// 2, 400 in the reflection pass.
int32_t DrawListObjectCap(bool stadt, int32_t viewDistanceLevel, bool reflectionPass);

struct DrawList {
    SortPairInt entries[kDrawListCapacity];
    int32_t count = 0;

    void Clear() { count = 0; }
    // False (nothing written) when the list is full or the index does not fit the tag.
    bool Add(float distance, int32_t kind, int32_t index);
    // Nearest first; the distances become the done marks (0 = still to draw).
    void SortAndClearMarks();
    static int32_t KindOf(const SortPairInt& e) { return static_cast<int32_t>(static_cast<uint32_t>(e.value) >> 16); }
    static int32_t IndexOf(const SortPairInt& e) { return e.value & kDrawIndexMask; }
};
extern DrawList gWorldDrawList;

// ---- the track window around the followed car ----
// Moves the window's ends towards (point - 20) and (point + 60): new = target + (old - target) x
// 0.01^frameTime, the shorter way round on a loop; the result stays within 0..N.
void UpdateTrackWindow(float window[2], int32_t carPoint, int32_t pointCount, bool loop, float frameTime);
// Whether track point p lies in the window (floored lower end, rounded-up upper end).
bool TrackWindowContains(const float window[2], int32_t p);
// The opacity of a track object at point p: clamp(0.1 x distance to the nearer end, 0, 1).
float TrackWindowFade(const float window[2], int32_t p);

// 1 up to the fade start, falling to 0 at the fade end.
float DistanceFade(float distance, float fadeStart, float fadeEnd);
// The floating arrow over a location marker d units away; 0 when it is not drawn.
float LocationArrowOpacity(float d, float entryOpacity);
// The sort key that groups the collected .trx instances by (level, slot), near to far.
int32_t TrxSortKey(int32_t level, int32_t slot, float distance);
