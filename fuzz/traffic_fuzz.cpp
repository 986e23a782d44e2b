// Arbitrary bytes as a street list and as a traffic vehicle file. The first byte chooses the reader.
#include <stdlib.h>

#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "ai/TrafficFiles.h"

// Writes everything after the first byte to a file, parses it with one of two readers, and aborts
// if counts, percentages or name endings break their limits.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string path = fuzzsupport::WriteInput("input.txt", data + 1, size - 1);
    if (path.empty()) return 0;
    if (data[0] & 1) {
        // Bit 0 chose this reader and bit 1 sets its flag: a first byte of 3 passes true, 1 passes
        // false.
        const int32_t n = ReadStreetListFile(path.c_str(), (data[0] & 2) != 0);
        if (n < 0 || n != static_cast<int32_t>(gStreetList.size()) || gTrafficCapacity < 0) abort();
        if (gTrafficDensityPercent < 0 || gTrafficDensityPercent > 100) abort();
        for (const StreetListEntry& e : gStreetList)
            if (e.typeName[sizeof e.typeName - 1] != 0 || e.sirenName[sizeof e.sirenName - 1] != 0) abort();
    } else {
        TrafficVehicleType t;
        if (ReadTrafficVehicleFileAt(path.c_str(), "van", t)) {
            // The gear limit itself is allowed.
            if (t.gearCount < 0 || t.gearCount > kTrafficMaxGears) abort();
            if (t.typeName[sizeof t.typeName - 1] != 0 || t.trailerName[sizeof t.trailerName - 1] != 0) abort();
        }
    }
    return 0;
}
