// Shared by the fuzz targets whose loaders read files: the input written to a private folder.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/ScratchFolder.h"

namespace fuzzsupport {

// One private temporary folder per fuzzing process, removed at exit; empty when it could not be made.
inline const char* TempFolderName() { return scratch::FolderName("/tmp/mirvalo-fuzz.XXXXXX"); }
inline std::string TempFolder() { return TempFolderName(); }

// Writes bytes to path; false when that fails.
inline bool WriteAll(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    std::fclose(f);
    return ok;
}

// Writes the input to name in the private folder; the path, or empty when that fails.
inline std::string WriteInput(const char* name, const uint8_t* data, size_t size) {
    if (TempFolder().empty()) return std::string();
    std::string path = TempFolder() + "/" + name;
    return WriteAll(path, data, size) ? path : std::string();
}

}  // namespace fuzzsupport
