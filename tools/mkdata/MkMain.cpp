// mirvalo-mkdata DIR: writes the complete demo data folder into DIR.
#include "MkData.h"
#include "core/Settings.h"

#include "Platform/win/Display.h"
#include "Platform/win/Profile.h"
#include "shell/ConfigIni.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace mkdata {
namespace {
struct Entry {
    const char* name;
    WriterFn fn;
};
std::vector<Entry>& Writers() {
    static std::vector<Entry> writers;
    return writers;
}
std::string HostPath(const std::string& dir, const std::string& gamePath) {
    std::string p = gamePath;
    std::replace(p.begin(), p.end(), '\\', '/');
    return dir + "/" + p;
}
}  // namespace

Registrar::Registrar(const char* name, WriterFn fn) { Writers().push_back({name, fn}); }

bool MakeDir(const std::string& dir, const std::string& gamePath) {
    std::error_code ec;
    std::filesystem::create_directories(HostPath(dir, gamePath), ec);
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

namespace {

// Windowed settings for the adapter of this machine, for developers who have no setup program at hand.
int WriteConfig(const char* path) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    Platform::AdapterIdentity id;
    if (!Platform::GetAdapterIdentity(id)) {
        std::fprintf(stderr, "mirvalo-mkdata: no display adapter found\n");
        return 1;
    }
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

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--config") return WriteConfig(argv[2]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: mirvalo-mkdata DIR\n       mirvalo-mkdata --config CONFIG.INI\n");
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
    std::sort(writers.begin(), writers.end(),
              [](const auto& a, const auto& b) { return std::string(a.name) < b.name; });
    for (const auto& w : writers) {
        if (!w.fn(dir)) {
            std::fprintf(stderr, "mirvalo-mkdata: writing %s content failed\n", w.name);
            return 1;
        }
    }
    std::printf("mirvalo-mkdata: wrote %zu content groups into %s\n", writers.size(), dir.c_str());
    return 0;
}
