// Arbitrary bytes as a ".trx" file; an object that decodes gets its detail levels as the loader sets them.
#include <stdlib.h>

#include <cstdint>

#include "core/Log.h"
#include "world/scenario/TrxObjects.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (LogSetStderrLevel(LogLevel::Off), true);
    (void)quiet;
    TrxFileData t;
    if (!DecodeTrxFile(data, size, t, "fuzz.trx")) return 0;
    TrxRecord r;
    r.solidLevels = t.solidLevels;
    r.leafLevels = t.leafLevels;
    ComputeTrxLevels(r);
    for (int k = 0; k < kTrxLevels; ++k) {
        if (r.solidLevelStart[k] >= static_cast<int32_t>(r.solidLevels.size())) abort();
        if (r.effectiveLevel[k] < -1 || r.effectiveLevel[k] > 2) abort();
    }
    for (float d : {0.0f, 3e6f, 2e7f, 3e8f}) TrxLevelForDistanceSq(r, d);
    return 0;
}
