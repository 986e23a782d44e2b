// Feeds arbitrary bytes to the damage tuning reader as the file "damage", and checks that whatever it
// reads, the tyre wear stays a finite number and the text parser agrees with the file loader.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "core/Log.h"
#include "race/Damage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (LogSetStderrLevel(LogLevel::Off), true);
    (void)quiet;
    const std::string path = fuzzsupport::WriteInput("damage", data, size);
    if (path.empty()) return 0;

    DamageTuning fromFile{};
    const bool loaded = LoadDamageTuningFile(path.c_str(), fromFile);
    DamageTuning fromText = DefaultDamageTuning();
    ParseDamageTuning(reinterpret_cast<const char*>(data), size, fromText);
    if (!std::isfinite(fromFile.TireDist) || fromFile.TireDist <= 0.0f) std::abort();
    if (loaded && size > 0 && std::memchr(data, 0, size) == nullptr &&
        std::memcmp(&fromFile, &fromText, sizeof fromFile) != 0)
        std::abort();
    const float* values = reinterpret_cast<const float*>(&fromText);
    for (int i = 0; i < kDamageTuningKeys; ++i)
        if (!std::isfinite(values[i])) std::abort();
    return 0;
}
