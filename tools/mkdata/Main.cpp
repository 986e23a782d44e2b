// mirvalo-mkdata DIR: writes the complete demo data folder into DIR.
#include "MkData.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace mkdata {
namespace {
// Collects named content writers in one shared list and runs them from main against a single
// output folder. Each Registrar adds an entry, which must happen before main copies the list. The
// write helpers turn backslash game paths into host paths and report failure as false, which a
// writer can pass on to end the run.
struct Entry {
    const char* name;
    WriterFn fn;
};
std::vector<Entry>& Writers() {
    // Built on first use, so a Registrar constructed during static initialisation finds a live
    // list whichever source file is initialised first.
    static std::vector<Entry> writers;
    return writers;
}
std::string HostPath(const std::string& dir, const std::string& gamePath) {
    std::string p = gamePath;
    // With dir "out", "Autos\Van\Van.mox" becomes "out/Autos/Van/Van.mox".
    std::replace(p.begin(), p.end(), '\\', '/');
    return dir + "/" + p;
}
}  // namespace

// Only the pointer to the name is kept, so the string must outlive the list.
Registrar::Registrar(const char* name, WriterFn fn) { Writers().push_back({name, fn}); }

bool MakeDir(const std::string& dir, const std::string& gamePath) {
    std::error_code ec;
    std::filesystem::create_directories(HostPath(dir, gamePath), ec);
    // An existing folder also counts as success; create_directories itself would return false for
    // it.
    return !ec;
}

bool WriteBytes(const std::string& dir, const std::string& gamePath, const void* data, size_t size) {
    std::string host = HostPath(dir, gamePath);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(host).parent_path(), ec);
    std::ofstream f(host, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(f);
}

bool WriteText(const std::string& dir, const std::string& gamePath, const std::string& text) {
    return WriteBytes(dir, gamePath, text.data(), text.size());
}

}  // namespace mkdata

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mirvalo-mkdata DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "mirvalo-mkdata: cannot create %s\n", dir.c_str());
        return 1;
    }
    auto writers = mkdata::Writers();
    // Sorting by name makes the run independent of registration order; the std::string makes <
    // compare characters, not pointers.
    std::sort(writers.begin(), writers.end(),
              [](const auto& a, const auto& b) { return std::string(a.name) < b.name; });
    for (const auto& w : writers) {
        // The first failure ends the run with 1, leaving files already written in place.
        if (!w.fn(dir)) {
            std::fprintf(stderr, "mirvalo-mkdata: writing %s content failed\n", w.name);
            return 1;
        }
    }
    std::printf("mirvalo-mkdata: wrote %zu content groups into %s\n", writers.size(), dir.c_str());
    return 0;
}
