// Shared by the track-line and track-object fuzz targets: the input as a file of a scenario's Tracks
// folder below the fuzzer's private folder, which becomes the working folder.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "core/Log.h"

namespace trackfuzz {

constexpr const char* kScenario = "Fuzz";

// Writes the input as Scenarios/Fuzz/V1/Tracks/Fuzz_01.<ext>; false when that fails.
inline bool WriteTrackInput(const char* ext, const uint8_t* data, size_t size) {
    static const bool ready = [] {
        LogSetStderrLevel(LogLevel::Off);
        const std::string root = fuzzsupport::TempFolder();
        if (root.empty() || chdir(root.c_str()) != 0) return false;
        std::error_code ec;
        std::filesystem::create_directories("Scenarios/Fuzz/V1/Tracks", ec);
        return !ec;
    }();
    if (!ready) return false;
    const std::string path = std::string("Scenarios/Fuzz/V1/Tracks/Fuzz_01.") + ext;
    return fuzzsupport::WriteAll(path, data, size);
}

}  // namespace trackfuzz
