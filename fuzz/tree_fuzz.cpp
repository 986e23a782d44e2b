// Arbitrary bytes as a ".tree" file; a tree that decodes has its bounds computed, like the loader does.
#include <stdlib.h>

#include <cstdint>

#include "core/Log.h"
#include "world/scenario/Trees.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (LogSetStderrLevel(LogLevel::Off), true);
    (void)quiet;
    TreeFileData t;
    if (!DecodeTreeFile(data, size, t, "fuzz.tree")) return 0;
    TreeRecord r;
    r.vertexCount = static_cast<int32_t>(t.vertices.size());
    r.cornerCount = static_cast<int32_t>(t.corners.size());
    r.indexCount = static_cast<int32_t>(t.indices.size());
    for (int k = 0; k < kTreeLevels; ++k) {
        r.trunk[k] = t.trunk[k];
        r.leaves[k] = t.leaves[k];
    }
    r.vertices = t.vertices;
    r.corners = t.corners;
    ComputeTreeBounds(r);
    return 0;
}
