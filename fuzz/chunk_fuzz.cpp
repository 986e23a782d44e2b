// Chunk files and the profile reader: any bytes are walked chunk by chunk and loaded as a profile
// without reading outside the file or the profile's tables.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "core/Log.h"
#include "frontend/ChunkFile.h"
#include "race/ProfileData.h"
#include "frontend/Profiles.h"
#include "race/MissionsCasesData.h"
#include "shell/FrontEndInterface.h"

namespace {

FE_Interface* FrontEnd() {
    static FE_Interface* fe = [] {
        LogSetStderrLevel(LogLevel::Off);
        gFrontEnd = new FE_Interface();
        // Two case records, so that the case progress finds something to fill.
        gFrontEnd->missionsCasesData->cases.resize(2);
        gFrontEnd->missionsCasesData->cases[0].id = 1;
        gFrontEnd->missionsCasesData->cases[1].id = 28;
        return gFrontEnd;
    }();
    return fe;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FE_Interface* fe = FrontEnd();
    ChunkFileReader r;
    if (r.OpenMemory(data, size)) {
        while (r.NextChunk()) {
            int guard = 0;
            while (r.HasData() && ++guard < 100000) {
                r.ReadInt(nullptr);
                r.ReadInt64(nullptr);
            }
        }
    }
    const std::string path = fuzzsupport::WriteInput("profile.sav", data, size);
    if (path.empty()) return 0;
    LoadProfileFile(path);
    for (const CaseRecord& c : fe->missionsCasesData->cases)
        if (c.difficulty < 1) std::abort();
    for (int32_t v : fe->profile->collectables)
        if (v != 0 && v != 1) std::abort();
    return 0;
}
