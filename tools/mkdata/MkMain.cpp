// mirvalo-mkdata DIR: writes the complete demo data folder into DIR (--help lists the other uses).
#include "MkData.h"
#include "core/Settings.h"

#include "Platform/win/Display.h"
#include "Platform/win/Paths.h"
#include "Platform/win/Profile.h"
#include "shell/ConfigIni.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace mkdata {
namespace {
// One registered writer. The name is both the sort key in main and the label in its failure
// message; only the pointer is kept, so the string must outlive the registry.
struct Entry {
    const char* name;
    WriterFn fn;
};
// The list is a function-local static, so it is built on the first call. A Registrar that runs
// during static initialisation therefore finds it ready, whichever source file is initialised
// first.
std::vector<Entry>& Writers() {
    static std::vector<Entry> writers;
    return writers;
}
// Turns a game path with backslashes into one below dir: "out" and "stdstuff\Pfeile.PTX" give
// "out/stdstuff/Pfeile.PTX". Only gamePath is converted; dir is used as given.
std::string HostPath(const std::string& dir, const std::string& gamePath) {
    std::string p = gamePath;
    std::replace(p.begin(), p.end(), '\\', '/');
    return dir + "/" + p;
}
}  // namespace

Registrar::Registrar(const char* name, WriterFn fn) { Writers().push_back({name, fn}); }

// Success is judged by the error code, because create_directories also returns false when the
// folder already exists.
bool MakeDir(const std::string& dir, const std::string& gamePath) {
    std::error_code ec;
    std::filesystem::create_directories(HostPath(dir, gamePath), ec);
    return !ec;
}

bool WriteBytes(const std::string& dir, const std::string& gamePath, const void* data, size_t size) {
    std::string host = HostPath(dir, gamePath);
    std::error_code ec;
    // The error code is not tested here: if the folder could not be made, opening the file below
    // fails and reports it.
    std::filesystem::create_directories(std::filesystem::path(host).parent_path(), ec);
    // Binary mode keeps line ends as given, which WriteText relies on too; an existing file is
    // replaced.
    std::ofstream f(host, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(f);
}

bool WriteText(const std::string& dir, const std::string& gamePath, const std::string& text) {
    return WriteBytes(dir, gamePath, text.data(), text.size());
}

}  // namespace mkdata

namespace {

// Windowed settings for the adapter of this machine, for developers who have no setup program at hand.
int WriteConfig(const char* path) {
    // The game's settings folder is its owner's alone; so is one made here.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    // A bare file name such as "game.ini" has an empty parent path, so there is no folder to
    // create.
    if (!folder.empty() && !Platform::CreateOwnerFolders(folder)) {
        std::fprintf(stderr, "mirvalo-mkdata: cannot create the folder %s\n", folder.c_str());
        return 1;
    }
    Platform::AdapterIdentity id;
    if (!Platform::GetAdapterIdentity(id)) {
        std::fprintf(stderr, "mirvalo-mkdata: no display adapter found\n");
        return 1;
    }
    // The table below keeps a pointer to this buffer, so it must stay in scope until the loop has
    // written every value.
    char deviceId[24];
    FormatDeviceId(id.vendorId, id.deviceId, deviceId, sizeof deviceId);
    // A window of 1024 x 768 with sound and videos; every other key keeps the game's default.
    struct Value {
        SettingId id;
        const char* text;
    };
    const Value values[] = {
        {kSetDeviceId, deviceId}, {kSetXres, "1024"},       {kSetYres, "768"},           {kSetFullScreen, "0"},
        {kSetWinXres, "1024"},    {kSetDoCenterWindow, "1"}, {kSetSoundEnable, "1"},       {kSetSampleRate, "48000"},
        {kSetPlayVideos, "1"},
    };
    // Keys are written one by one; a failure ends the loop without undoing those already written.
    for (const Value& v : values) {
        const SettingDef& d = Setting(v.id);
        if (!Platform::ProfileWriteString(d.section, d.key, v.text, path)) {
            std::fprintf(stderr, "mirvalo-mkdata: cannot write %s\n", path);
            return 1;
        }
    }
    std::printf("mirvalo-mkdata: wrote settings for adapter %s to %s\n", deviceId, path);
    return 0;
}

}  // namespace

constexpr const char* kUsage =
    "usage: mirvalo-mkdata [--] DIR             write the demo data folder into DIR\n"
    "       mirvalo-mkdata --config CONFIG.INI  write windowed settings for this machine's display adapter\n"
    "       mirvalo-mkdata --help               show this text\n";

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!args.empty() && args[0] == "--config") {
        // Wrong usage exits with 2, work that failed with 1.
        if (args.size() != 2) {
            std::fprintf(stderr, "mirvalo-mkdata: --config takes one settings file\n%s", kUsage);
            return 2;
        }
        return WriteConfig(args[1].c_str());
    }
    // "--" ends the options, for a folder whose name starts with '-'.
    const bool endOfOptions = !args.empty() && args[0] == "--";
    // With "--" removed, "-- -demo" leaves "-demo" as the folder, whereas "-demo" alone is refused
    // as an unknown option.
    if (endOfOptions) args.erase(args.begin());
    if (!endOfOptions) {
        for (const std::string& a : args) {
            // The length test lets a lone "-" through as a folder name.
            if (a.size() > 1 && a[0] == '-') {
                std::fprintf(stderr, "mirvalo-mkdata: unknown option %s\n%s", a.c_str(), kUsage);
                return 2;
            }
        }
    }
    if (args.size() != 1 || args[0].empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string dir = args[0];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "mirvalo-mkdata: cannot create %s\n", dir.c_str());
        return 1;
    }
    // A copy is sorted, so the registry keeps its registration order.
    auto writers = mkdata::Writers();
    // Registration order across source files is not fixed by the language; sorting by name makes
    // each run write in the same order, for example hudicons, input, media. The std::string makes
    // this compare characters, not pointers.
    std::sort(writers.begin(), writers.end(),
              [](const auto& a, const auto& b) { return std::string(a.name) < b.name; });
    for (const auto& w : writers) {
        // The first failure ends the run; what earlier writers produced stays in the folder.
        if (!w.fn(dir)) {
            std::fprintf(stderr, "mirvalo-mkdata: writing %s content failed\n", w.name);
            return 1;
        }
    }
    std::printf("mirvalo-mkdata: wrote %zu content groups into %s\n", writers.size(), dir.c_str());
    return 0;
}
