// Arbitrary bytes as a rail file over a small road network; a rail that loads is then driven along
// in both directions from parameters inside and outside its range.
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "world/roads/Rails.h"
#include "world/roads/RoadNet.h"

namespace {

std::string gFile;

bool WriteAll(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    std::fclose(f);
    return ok;
}

// A triangle 0 -> 1 -> 2 -> 0 with the way back on the same segments.
void BuildNetwork() {
    const Vec3 pos[3] = {{0, 0, 0}, {1000, 0, 0}, {500, 0, 800}};
    RoadNetData d;
    for (const Vec3& p : pos) {
        RoadNode n{};
        n.pos = p;
        d.nodes.push_back(n);
    }
    for (int i = 0; i < 3; ++i) {
        RoadSegment s;
        std::memset(&s, 0, sizeof s);
        s.startNode = static_cast<int16_t>(i);
        s.endNode = static_cast<int16_t>((i + 1) % 3);
        const Vec3 c = pos[(i + 1) % 3] - pos[i];
        s.curve = {pos[i], pos[(i + 1) % 3], c, c};
        s.length = Length(c);
        d.segments.push_back(s);
    }
    for (int i = 0; i < 3; ++i) {
        d.nodes[i].firstLink = static_cast<int16_t>(d.links.size());
        d.nodes[i].linkCount = 2;
        RoadLink l;
        std::memset(&l, 0, sizeof l);
        l.fromNode = static_cast<int16_t>(i);
        l.toNode = static_cast<int16_t>((i + 1) % 3);
        l.segment = static_cast<int16_t>(i);
        d.links.push_back(l);
        l.toNode = static_cast<int16_t>((i + 2) % 3);
        l.segment = static_cast<int16_t>((i + 2) % 3);
        l.reversed = 1;
        d.links.push_back(l);
    }
    gRoadNet.Assign(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (gFile.empty()) {
        char tmpl[] = "/tmp/mirvalo-rail.XXXXXX";
        if (mkdtemp(tmpl) == nullptr) return 0;
        gFile = std::string(tmpl) + "/track.rail";
        BuildNetwork();
    }
    if (!WriteAll(gFile, data, size)) return 0;
    Rail* rail = new Rail{};
    if (LoadRail(gFile.c_str(), rail)) {
        const float starts[] = {0.0f, 0.5f, rail->paramRange, -3.0f, 1e6f, std::numeric_limits<float>::quiet_NaN()};
        for (float u : starts) {
            float v = u;
            for (float d : {10.0f, -25.0f, 3000.0f, -1e5f}) {
                v = AdvanceOnRail(rail, v, d);
                // The next move clamps what it is given; a NaN would slip through comparisons.
                if (!std::isfinite(v) || v < 0.0f) abort();
            }
        }
    }
    delete[] rail->segments;
    delete rail;
    return 0;
}
