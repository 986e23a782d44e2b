#include "Setup/SetupConfig.h"

#include <strings.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Platform/win/Display.h"
#include "Platform/win/Paths.h"
#include "Platform/win/Profile.h"
#include "Setup/SetupProbe.h"
#include "core/Settings.h"

namespace Setup {

int32_t gXres = 1024;
int32_t gYres = 768;
int32_t gColorMode = kFormatX8R8G8B8;
int32_t gTexRes = 2;
int32_t gEnvMode = 1;
int32_t gViewDist = 2;
int32_t gGrassDetail = 4;
int32_t gCarShadow3D = 1;
int32_t gShadowMapSize = 2048;
int32_t gWinXres = 800;
uint8_t gWideWindow = 0;
uint8_t gStartLowEnd = 1;
uint8_t gWindowed = 0;
uint8_t gDoCenterWindow = 1;
int32_t gAntiAlias = 0;
uint8_t gMotionBlur = 1;
int32_t gAnisotropicFilter = 0;
int32_t gUseSwapMode = 0;
int32_t gUseBackBuffers = 1;
int32_t gUseInterval = 1;
int32_t gAmbientLight = 24;
uint8_t gPlayVideos = 1;
uint8_t gLogging = 0;
uint8_t gKeyEnabled = 0;
uint8_t gNoSteerAid = 0;
uint8_t gNoVarProj = 0;
uint8_t gSoundEnable = 1;
uint8_t gMusicEnable = 1;
uint8_t gQuadroOut = 0;
int32_t gSampleRate = 48000;

namespace {

std::string gDataFolder;
bool gDataFolderKnown = false;

constexpr float kAspectTolerance = 0.01f;
constexpr int32_t kShadowMapZeroSize = 1024;
constexpr size_t kDeviceIdLength = 47;


std::string ExpectedDeviceId() {
    char text[24];
    Platform::FormatDeviceId(gAdapterIdentifier.vendorId, gAdapterIdentifier.deviceId, text, sizeof text);
    return text;
}

// Where each key of the settings table lives in the setup program, in the order the file is written.
struct Binding {
    SettingId id;
    int32_t* value;     // one of the two is set
    uint8_t* flag;
    bool inverted;      // the global holds 1 - the stored flag ("FullScreen" kept as windowed)
};

const Binding kBindings[] = {
    {kSetXres, &gXres, nullptr, false},
    {kSetYres, &gYres, nullptr, false},
    {kSetColorMode, &gColorMode, nullptr, false},
    {kSetTexRes, &gTexRes, nullptr, false},
    {kSetEnvMode, &gEnvMode, nullptr, false},
    {kSetViewDist, &gViewDist, nullptr, false},
    {kSetGrassDetail, &gGrassDetail, nullptr, false},
    {kSetCarShadow3D, &gCarShadow3D, nullptr, false},
    {kSetShadowMapSize, &gShadowMapSize, nullptr, false},
    {kSetWinXres, &gWinXres, nullptr, false},
    {kSetFullScreen, nullptr, &gWindowed, true},
    {kSetWideWindow, nullptr, &gWideWindow, false},
    {kSetStartLowEnd, nullptr, &gStartLowEnd, false},
    {kSetDoCenterWindow, nullptr, &gDoCenterWindow, false},
    {kSetAntiAlias, &gAntiAlias, nullptr, false},
    {kSetMotionBlur, nullptr, &gMotionBlur, false},
    {kSetAnisotropicFilter, &gAnisotropicFilter, nullptr, false},
    {kSetUseSwapMode, &gUseSwapMode, nullptr, false},
    {kSetUseBackBuffers, &gUseBackBuffers, nullptr, false},
    {kSetUseInterval, &gUseInterval, nullptr, false},
    {kSetAmbientLight, &gAmbientLight, nullptr, false},
    {kSetPlayVideos, nullptr, &gPlayVideos, false},
    {kSetLogging, nullptr, &gLogging, false},
    {kSetKeyEnabled, nullptr, &gKeyEnabled, false},
    {kSetNoSteerAid, nullptr, &gNoSteerAid, false},
    {kSetNoVarProj, nullptr, &gNoVarProj, false},
    {kSetSoundEnable, nullptr, &gSoundEnable, false},
    {kSetMusicEnable, nullptr, &gMusicEnable, false},
    {kSetQuadroOut, nullptr, &gQuadroOut, false},
    {kSetSampleRate, &gSampleRate, nullptr, false},
};

int32_t StoredValue(const Binding& b) {
    if (b.value) return *b.value;
    return b.inverted ? 1 - *b.flag : *b.flag;
}

void SetValue(const Binding& b, int32_t stored) {
    if (b.value) {
        *b.value = stored;
        return;
    }
    const uint8_t on = stored != 0 ? 1 : 0;
    *b.flag = b.inverted ? static_cast<uint8_t>(1 - on) : on;
}

void ApplyDefaults() {
    // "KeyEnabled" is not reset: the debug keys stay as the file (or an earlier run) set them.
    for (const Binding& b : kBindings)
        if (b.id != kSetKeyEnabled) SetValue(b, Setting(b.id).resetValue);

    // Probed defaults: the texture size and the smallest width by video memory, the mode of the
    // desktop's shape, and anisotropic filtering for the vendors that do it well.
    int32_t minWidth;
    if (gVideoMemory >= kLowVideoMemory) {
        minWidth = 1024;
        gTexRes = 2;
    } else {
        minWidth = 800;
        gTexRes = 1;
    }
    if (gDesktopMode.height > 0) {
        const float desktopAspect = static_cast<float>(gDesktopMode.width) / static_cast<float>(gDesktopMode.height);
        for (int32_t i = 0; i < gDisplayModeCount; ++i) {
            const DisplayModeRow& m = gDisplayModes[i];
            if (m.height == 0 || m.width < static_cast<uint32_t>(minWidth)) continue;
            const float aspect = static_cast<float>(m.width) / static_cast<float>(m.height);
            if (std::fabs(aspect - desktopAspect) <= kAspectTolerance) {
                gXres = static_cast<int32_t>(m.width);
                gYres = static_cast<int32_t>(m.height);
                break;
            }
        }
    }
    gColorMode = kFormatX8R8G8B8;
    gAnisotropicFilter = (gAdapterIdentifier.vendorId == 0x1002 || gAdapterIdentifier.vendorId == 0x10de) ? 1 : 0;
}

void ReadFile(const std::string& pathText) {
    const char* path = pathText.c_str();
    const SettingDef& device = Setting(kSetDeviceId);
    char stored[kDeviceIdLength + 1];
    Platform::ProfileGetString(device.section, device.key, "???", stored, sizeof stored, path);
    const bool adapterMatches = strcasecmp(stored, ExpectedDeviceId().c_str()) == 0;
    for (const Binding& b : kBindings) {
        const SettingDef& d = Setting(b.id);
        if (d.adapterBound && !adapterMatches) continue;
        // Values that pick a list entry or a table row are held to their lists, so a hand-edited file
        // cannot point the dialogs or the multisample tables past their ends; the rest stays as stored.
        const int32_t stored = Platform::ProfileGetInt(d.section, d.key, StoredValue(b), path);
        const int32_t value = ClampSetting(b.id, stored);
        if (value != stored)
            std::fprintf(stderr, "Mirvalo_Setup: %s: [%s] %s=%d is outside %d..%d; %d is used\n", path, d.section,
                         d.key, stored, d.minValue, d.maxValue, value);
        SetValue(b, value);
    }
    if (adapterMatches && gShadowMapSize == 0) gShadowMapSize = kShadowMapZeroSize;
}

void SelectNearestMode() {
    if (gDisplayModeCount <= 0) return;
    // 64-bit distances: stored sizes of any int32 value cannot overflow them.
    int64_t best = 0;
    int32_t bestIndex = -1;
    for (int32_t i = 0; i < gDisplayModeCount; ++i) {
        const DisplayModeRow& m = gDisplayModes[i];
        const int64_t dy = static_cast<int64_t>(gYres) - m.height;
        const int64_t dx = static_cast<int64_t>(gXres) - m.width;
        const int64_t d = (static_cast<uint32_t>(gColorMode) != m.format ? 1 : 0) + dy * dy + dx * dx;
        if (bestIndex < 0 || d <= best) {
            best = d;
            bestIndex = i;
        }
    }
    const DisplayModeRow& m = gDisplayModes[bestIndex];
    gXres = static_cast<int32_t>(m.width);
    gYres = static_cast<int32_t>(m.height);
    gColorMode = static_cast<int32_t>(m.format);
    gSelectedModeIndex = bestIndex;
}

}  // namespace

std::string GetDataFolderPath() {
    if (!gDataFolderKnown) {
        gDataFolder = Platform::GetDataFolder();
        if (gDataFolder.empty()) gDataFolder = Platform::GetCurrentFolder();
        gDataFolderKnown = true;
    }
    return gDataFolder;
}

std::string ConfigPath() { return GetDataFolderPath() + "/Config.ini"; }

void LoadConfig(bool defaultsOnly) {
    ApplyDefaults();
    if (!defaultsOnly) {
        // Temporary files of a save that was killed half-way go at the next start.
        Platform::RemoveStaleTemporaries(ConfigPath());
        ReadFile(ConfigPath());
    }
    if (gLowEndForced) gStartLowEnd = 1;
    SelectNearestMode();
}

bool SaveConfig() {
    const std::string target = ConfigPath();
    std::string old;
    if (Platform::IsFile(target) && !Platform::ReadWholeFile(target, old)) return false;

    // Every key goes into a private copy first, which then replaces the file in one rename, so the
    // game never sees half the keys of a save and a failed save leaves the old file as it was.
    std::string scratchTemplate = target + ".saveXXXXXX";
    std::vector<char> scratch(scratchTemplate.begin(), scratchTemplate.end());
    scratch.push_back(0);
    const int fd = mkstemp(scratch.data());
    if (fd < 0) return false;
    close(fd);
    const std::string scratchPath = scratch.data();
    const char* path = scratchPath.c_str();

    struct Key {
        const char* section;
        const char* key;
        std::string value;
    };
    std::vector<Key> keys;
    keys.push_back({Setting(kSetDeviceId).section, Setting(kSetDeviceId).key, ExpectedDeviceId()});
    for (const Binding& bind : kBindings)
        keys.push_back({Setting(bind.id).section, Setting(bind.id).key, std::to_string(StoredValue(bind))});
    bool ok = Platform::WriteFileAtomic(scratchPath, old);
    // One batch per run of keys of the same section, in the order above.
    for (size_t i = 0; ok && i < keys.size();) {
        std::vector<Platform::ProfileEntry> batch;
        size_t j = i;
        for (; j < keys.size() && std::strcmp(keys[j].section, keys[i].section) == 0; ++j)
            batch.push_back({keys[j].key, keys[j].value.c_str()});
        ok = Platform::ProfileWriteStrings(keys[i].section, batch.data(), static_cast<uint32_t>(batch.size()), path);
        i = j;
    }

    std::string bytes;
    if (ok) ok = Platform::ReadWholeFile(scratchPath, bytes);
    if (ok) ok = Platform::WriteFileAtomic(target, bytes);
    unlink(scratchPath.c_str());
    return ok;
}

void ResetConfigState() {
    gDataFolder.clear();
    gDataFolderKnown = false;
    gKeyEnabled = 0;
    ApplyDefaults();
}

}  // namespace Setup
