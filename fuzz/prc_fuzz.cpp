// Arbitrary bytes as a light-parameter file (".prc"): every row must stay within its range.
#include <stdlib.h>

#include <cstdint>
#include <cstring>

#include "core/Log.h"
#include "world/scenario/LightParams.h"

// Applies the input to the global light parameter table, then checks each row against its own
// limits, reading the value as integer or float by the row's type.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (LogSetStderrLevel(LogLevel::Off), true);
    (void)quiet;
    if (!gLightDefaultsSaved) {
        for (LightParamRow& r : gLightParams) std::memcpy(&r.savedDefault, r.value, 4);
        gLightDefaultsSaved = 1;
    }
    ApplyLightParamRecords(data, size);
    for (const LightParamRow& r : gLightParams) {
        const float v = r.type == kLightParamInt ? static_cast<float>(*static_cast<const int32_t*>(r.value))
                                                 : *static_cast<const float*>(r.value);
        // Negating the whole test also catches NaN, for which both comparisons are false.
        if (!(v >= r.minimum && v <= r.maximum)) abort();
    }
    return 0;
}
