// Shared by the benchmarks: a private folder removed at exit, and the demo content written into it.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Platform/win/Paths.h"
#include "tests/support/ScratchFolder.h"

namespace benchsupport {

// The process's private folder (removed at exit); empty when it could not be made.
inline std::string TempFolder() { return scratch::FolderName("/tmp/mirvalo-bench.XXXXXX"); }

// Writes the demo content into the private folder with the mkdata tool beside the bench folder and makes
// it the current folder; false when any step fails.
inline bool EnterDemoFolder() {
    static const bool entered = [] {
        const std::string folder = TempFolder();
        if (folder.empty()) return false;
        const std::string tool = Platform::GetProgramFolder() + "/../bin/mirvalo-mkdata";
        return std::system((tool + " " + folder + " > /dev/null").c_str()) == 0 && chdir(folder.c_str()) == 0;
    }();
    return entered;
}

}  // namespace benchsupport
