// Arbitrary bytes as the shadow height map (".smp") or the shadow mesh (".shg"), chosen by the first
// byte; a loaded height map is queried across and far outside its area.
#include <stdlib.h>

#include <cstdint>

#include "core/Log.h"
#include "world/scenario/ShadowMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (LogSetStderrLevel(LogLevel::Off), true);
    (void)quiet;
    if (size < 1) return 0;
    if (data[0] & 1) {
        if (DecodeShadowHeightMap(data + 1, size - 1, "fuzz.smp"))
            for (float x : {-1e30f, -5000.0f, 0.0f, 3.5f, 5000.0f, 1e30f})
                for (float z : {-1e9f, 0.0f, 77.7f, 1e9f}) IsPointInShadow(x, 10.0f, z);
        FreeShadowHeightMap();
    } else {
        DecodeShadowMesh(data + 1, size - 1, "fuzz.shg");
        if (gShadowMesh.cellCount > 0 && !gShadowMesh.cells) abort();
        FreeShadowMesh();
    }
    return 0;
}
