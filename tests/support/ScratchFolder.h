// One private scratch folder per process, removed when the process exits normally: for fuzz targets
// and benchmarks, which write their inputs and demo content somewhere and must not leave it behind.
#pragma once

#include <stdlib.h>

#include <cstdio>

#include <filesystem>
#include <system_error>

namespace scratch {

// The folder's name; empty when it could not be made. The name lives in a plain buffer: the exit
// handler runs after static strings are gone.
inline const char* FolderName(const char* pattern = "/tmp/mirvalo-scratch.XXXXXX") {
    static char name[64];
    static const bool made = [pattern] {
        std::snprintf(name, sizeof name, "%s", pattern);
        if (mkdtemp(name) == nullptr) return false;
        atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(name, ec);
        });
        return true;
    }();
    return made ? name : "";
}

}  // namespace scratch
