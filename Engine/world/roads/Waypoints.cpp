/*
 * Reads a file of routes and points into the two arrays of gWaypointRoutes, then copies one chosen
 * route into gWaypoints for use during play. LoadWaypointRoutes must succeed before
 * SelectWaypointRoute or RouteStartPosition can find anything. The expanded route owns its data,
 * so freeing or reloading the table does not disturb it. A failed load leaves an empty table, and
 * a failed selection leaves no waypoints. EncodeWaypointFile writes the same layout that the
 * loader reads.
 */
#include "world/roads/Waypoints.h"

#include <cstring>
#include <new>

#include "core/FileLayer.h"
#include "world/roads/RoadNet.h"

RouteWaypoint* gWaypoints = nullptr;
int32_t gWaypointCount = 0;
int32_t gWaypointRouteIndex = 0;
int32_t gWaypointNextIndex = 1;

namespace {

// Applying it twice gives back the input: out[1] takes in[3] and out[3] takes in[1]. The two
// arrays must not overlap, since elements are overwritten while others are still to be read.
void Transpose9(const float in[9], float out[9]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[i * 3 + j] = in[j * 3 + i];
}

// Expects the reader to stand just behind the route records and the point array to be allocated
// for pointCount entries.
bool ReadPoints(FileReader* r, int32_t version) {
    const RoadNet& net = gRoadNet;
    for (int32_t i = 0; i < gWaypointRoutes.pointCount; ++i) {
        WaypointFilePoint fp;
        if (FileReader::Read(&fp, r, sizeof fp) != static_cast<int32_t>(sizeof fp)) return false;
        WaypointRecord& w = gWaypointRoutes.points[i];
        w.pos = {fp.pos[0], fp.pos[1], fp.pos[2]};
        Transpose9(fp.orient, w.orient);
        w.value1 = fp.value1;
        w.value2 = fp.value2;
        // Points of this version get their segment and t from the nearest road, so gRoadNet must
        // be filled before such a file is loaded.
        if (version == kWaypointVersionNoRoad) {
            float t = 0.0f;
            w.segment = static_cast<int16_t>(net.FindNearestSegment(&t, nullptr, 0, w.pos));
            w.t = t;
        } else {
            // A stored segment the network does not have would index past its segment array.
            w.segment = net.ValidSegment(fp.segment) ? fp.segment : int16_t(-1);
            w.t = fp.t;
        }
    }
    return true;
}

}  // namespace

// Resetting the table to empty clears the pointers and both counts together, so a second call
// deletes only null.
void FreeWaypointArrays() {
    delete[] gWaypointRoutes.routes;
    delete[] gWaypointRoutes.points;
    gWaypointRoutes = WaypointRouteTable{};
}

// The old table is dropped before the file is opened, so even a missing file leaves no routes.
bool LoadWaypointRoutes(const char* path) {
    FreeWaypointArrays();
    FileReader* r = FileReader::Open(path);
    if (!r) return false;
    WaypointFileHeader h{};
    // With 2 routes and 10 points the size test needs 32 + 2 * 68 + 10 * 84 = 1008 bytes. The
    // 64-bit products cannot overflow for any int32 counts.
    bool ok = FileReader::Read(&h, r, sizeof h) == static_cast<int32_t>(sizeof h) && h.magic == kWaypointFileMagic &&
              h.version <= kWaypointVersionMax;
    // Counts must be non-negative and fit the file; the point records would otherwise be read
    // from nowhere and a forged count could ask for any amount of memory.
    ok = ok && h.routeCount >= 0 && h.pointCount >= 0 &&
         int64_t(sizeof h) + int64_t(h.routeCount) * int64_t(sizeof(WaypointFileRoute)) +
                 int64_t(h.pointCount) * int64_t(sizeof(WaypointFilePoint)) <=
             int64_t(r->fileSize);
    if (ok) {
        gWaypointRoutes.routeCount = h.routeCount;
        gWaypointRoutes.pointCount = h.pointCount;
        // A count of zero still yields a non-null array, so a file without routes or points loads
        // successfully.
        gWaypointRoutes.routes = new (std::nothrow) WaypointRoute[h.routeCount]();
        gWaypointRoutes.points = new (std::nothrow) WaypointRecord[h.pointCount]();
        ok = gWaypointRoutes.routes && gWaypointRoutes.points;
    }
    for (int32_t i = 0; ok && i < h.routeCount; ++i) {
        WaypointFileRoute fr;
        if (FileReader::Read(&fr, r, sizeof fr) != static_cast<int32_t>(sizeof fr)) {
            ok = false;
            break;
        }
        WaypointRoute& route = gWaypointRoutes.routes[i];
        std::memcpy(route.name, fr.name, sizeof route.name);
        route.name[kWaypointNameSize - 1] = 0;
        // A route reaching outside the point array keeps only the points that exist.
        int32_t first = fr.firstPoint, count = fr.pointCount;
        // A bad start becomes the end of the array, which leaves room for no points. With 10
        // points in the file, start 8 and count 5 are cut to count 2.
        if (first < 0 || first > h.pointCount) first = h.pointCount;
        if (count < 0) count = 0;
        if (count > h.pointCount - first) count = h.pointCount - first;
        route.firstPoint = static_cast<int16_t>(count > 0 ? first : 0);
        route.pointCount = static_cast<int16_t>(count);
    }
    ok = ok && ReadPoints(r, h.version);
    FileReader::Close(r);
    // Also releases whichever array was allocated when the other allocation or a later read
    // failed.
    if (!ok) FreeWaypointArrays();
    return ok;
}

void FreeSelectedWaypoints() {
    delete[] gWaypoints;
    gWaypoints = nullptr;
    gWaypointCount = 0;
    gWaypointNextIndex = 1;
}

// Works from the loaded table, so no route needs to be selected. On false, out is left untouched.
bool RouteStartPosition(int32_t index, Vec3& out) {
    const WaypointRouteTable& t = gWaypointRoutes;
    if (!t.routes || !t.points || index < 0 || index >= t.routeCount) return false;
    const WaypointRoute& route = t.routes[index];
    if (route.pointCount < 1 || route.firstPoint < 0 || route.firstPoint >= t.pointCount) return false;
    out = t.points[route.firstPoint].pos;
    return true;
}

bool SelectWaypointRoute(int32_t index, int32_t mode) {
    FreeSelectedWaypoints();
    // The index is recorded even when the selection then fails.
    gWaypointRouteIndex = index;
    if (index < 0 || index >= gWaypointRoutes.routeCount) return false;
    const WaypointRoute& route = gWaypointRoutes.routes[index];
    const int32_t n = route.pointCount;
    // Callers index the first waypoint unchecked, so an empty route is no route.
    if (n <= 0) return false;
    gWaypoints = new (std::nothrow) RouteWaypoint[n]();
    if (!gWaypoints) return false;
    gWaypointCount = n;
    for (int32_t k = 0; k < n; ++k) {
        const WaypointRecord& src = gWaypointRoutes.points[route.firstPoint + k];
        RouteWaypoint& w = gWaypoints[k];
        w.pos = src.pos;
        // The second transposition undoes the one made at load and restores file order.
        Transpose9(src.orient, w.orient);
        const bool modelOk = src.value1 >= 0 && src.value1 < kWaypointModelSlots;
        // Only mode 0 shows models; ids outside 0 to 4095 become -1.
        w.model = (mode == 0 && modelOk) ? src.value1 : int16_t(-1);
        w.value2 = src.value2;
        w.value3 = mode == 0 ? int16_t(-1) : int16_t(0);
        w.markerModel = -1;
        w.marked = 0;
        w.display = 0.0f;
        w.timer = -1.0f;
    }
    // Each pass fills in the waypoint before k. A route of one point skips the loop and just gets
    // hasNext 0.
    for (int32_t k = 1; k < n; ++k) {
        gWaypoints[k - 1].nextPos = gWaypoints[k].pos;
        gWaypoints[k - 1].hasNext = 1;
    }
    gWaypoints[n - 1].hasNext = 0;
    return true;
}

// Replaces the contents of out. The records are appended as raw memory, in the order header,
// routes, points that the loader depends on.
void EncodeWaypointFile(int32_t version, const std::vector<WaypointFileRoute>& routes,
                        const std::vector<WaypointFilePoint>& points, std::vector<uint8_t>& out) {
    WaypointFileHeader h{};
    h.magic = kWaypointFileMagic;
    h.version = version;
    h.routeCount = static_cast<int32_t>(routes.size());
    h.pointCount = static_cast<int32_t>(points.size());
    out.clear();
    auto append = [&out](const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    };
    append(&h, sizeof h);
    append(routes.data(), routes.size() * sizeof(WaypointFileRoute));
    append(points.data(), points.size() * sizeof(WaypointFilePoint));
}
