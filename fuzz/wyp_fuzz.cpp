// Arbitrary bytes as a ".wyp" waypoint file, read against a small road network; every route that
// loads is then expanded in both modes.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "world/roads/Rails.h"
#include "world/roads/RoadNet.h"
#include "world/roads/Waypoints.h"

namespace {

std::string gFile;

bool WriteAll(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    std::fclose(f);
    return ok;
}

void BuildNetwork() {
    RoadNetData d;
    RoadNode n{};
    d.nodes.assign(2, n);
    d.nodes[1].pos = {1000, 0, 0};
    d.nodes[0].linkCount = 1;
    RoadSegment s;
    std::memset(&s, 0, sizeof s);
    s.endNode = 1;
    s.curve = {{0, 0, 0}, {1000, 0, 0}, {1000, 0, 300}, {1000, 0, -300}};
    s.length = RailSegmentLength(s.curve, 64);
    d.segments.push_back(s);
    RoadLink l;
    std::memset(&l, 0, sizeof l);
    l.toNode = 1;
    d.links.push_back(l);
    gRoadNet.Assign(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (gFile.empty()) {
        char tmpl[] = "/tmp/mirvalo-wyp.XXXXXX";
        if (mkdtemp(tmpl) == nullptr) return 0;
        gFile = std::string(tmpl) + "/route.wyp";
        BuildNetwork();
    }
    if (!WriteAll(gFile, data, size)) return 0;
    if (LoadWaypointRoutes(gFile.c_str())) {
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
