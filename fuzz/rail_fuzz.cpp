// Arbitrary bytes as a rail file over a small road network; a rail that loads is then driven along
// in both directions from parameters inside and outside its range.
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "RoadsFuzzSupport.h"
#include "world/roads/Rails.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (gRoadNet.nodeCount == 0) roadsfuzz::BuildTriangleNetwork();
    const char* path = roadsfuzz::WriteInput("track.rail", data, size);
    if (path == nullptr) return 0;
    Rail* rail = new Rail{};
    if (LoadRail(path, rail)) {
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
