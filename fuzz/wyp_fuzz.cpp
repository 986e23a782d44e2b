// Arbitrary bytes as a ".wyp" waypoint file, read against a small road network; every route that
// loads is then expanded in both modes.
#include <stdlib.h>

#include <cstdint>

#include "RoadsFuzzSupport.h"
#include "world/roads/Waypoints.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (gRoadNet.nodeCount == 0) roadsfuzz::BuildTriangleNetwork();
    const char* path = roadsfuzz::WriteInput("route.wyp", data, size);
    if (path != nullptr && LoadWaypointRoutes(path)) {
        for (int32_t r = -1; r <= gWaypointRoutes.routeCount && r < 64; ++r) {
            for (int mode : {0, 5}) {
                if (!SelectWaypointRoute(r, mode)) continue;
                for (int32_t k = 0; k < gWaypointCount; ++k) {
                    const RouteWaypoint& w = gWaypoints[k];
                    if (w.model < -1 || w.model >= kWaypointModelSlots) abort();
                }
            }
        }
        for (int32_t i = 0; i < gWaypointRoutes.pointCount; ++i) {
            const int16_t s = gWaypointRoutes.points[i].segment;
            if (s != -1 && !gRoadNet.ValidSegment(s)) abort();
        }
    }
    FreeSelectedWaypoints();
    FreeWaypointArrays();
    return 0;
}
