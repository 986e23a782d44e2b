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

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

std::string ExpectedDeviceId() {
    char text[24];
    Platform::FormatDeviceId(gAdapterIdentifier.vendorId, gAdapterIdentifier.deviceId, text, sizeof text);
    return text;
}

void ApplyDefaults() {
    gGrassDetail = 4;
    gWinXres = 800;
    int32_t minWidth;
    if (gVideoMemory >= kLowVideoMemory) {
        minWidth = 1024;
        gTexRes = 2;
    } else {
        minWidth = 800;
        gTexRes = 1;
    }
    gEnvMode = 1;
    gViewDist = 2;

    gXres = 1024;
    gYres = 768;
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
    gCarShadow3D = 1;
    gShadowMapSize = 2048;
    gWideWindow = 0;
    gStartLowEnd = 1;
    gWindowed = 0;
    gDoCenterWindow = 1;
    gAntiAlias = 0;
    gMotionBlur = 1;
    gAnisotropicFilter = (gAdapterIdentifier.vendorId == 0x1002 || gAdapterIdentifier.vendorId == 0x10de) ? 1 : 0;
    gUseSwapMode = 0;
    gUseBackBuffers = 1;
    gUseInterval = 1;
    gAmbientLight = 24;
    gPlayVideos = 1;
    gLogging = 0;
    gNoSteerAid = 0;
    gNoVarProj = 0;
    gSoundEnable = 1;
    gMusicEnable = 1;
    gQuadroOut = 0;
    gSampleRate = 48000;
}

void ReadFile(const std::string& pathText) {
    const char* path = pathText.c_str();
    auto readInt = [path](const char* section, const char* key, int32_t current) {
        return Platform::ProfileGetInt(section, key, current, path);
    };
    auto readBool = [&readInt](const char* section, const char* key, uint8_t current) -> uint8_t {
        return readInt(section, key, current) != 0 ? 1 : 0;
    };

    char stored[kDeviceIdLength + 1];
    Platform::ProfileGetString("Resolution", "DeviceID", "???", stored, sizeof stored, path);
    if (strcasecmp(stored, ExpectedDeviceId().c_str()) == 0) {
        // Values that pick a list entry or a table row are held to their lists, so a hand-edited
        // file cannot point the dialogs or the multisample tables past their ends.
        gXres = readInt("Resolution", "Xres", gXres);
        gYres = readInt("Resolution", "Yres", gYres);
        gColorMode = readInt("Resolution", "ColorMode", gColorMode);
        gTexRes = Clamp(readInt("Resolution", "TexRes", gTexRes), 0, 2);
        gEnvMode = Clamp(readInt("Resolution", "EnvMode", gEnvMode), 0, 3);
        gViewDist = Clamp(readInt("Resolution", "ViewDist", gViewDist), 0, 3);
        gGrassDetail = Clamp(readInt("Resolution", "GrassDetail", gGrassDetail), 0, 5);
        gCarShadow3D = Clamp(readInt("Resolution", "CarShadow3D", gCarShadow3D), 0, 2);
        gShadowMapSize = readInt("Resolution", "ShadowMapSize", gShadowMapSize);
        if (gShadowMapSize == 0) gShadowMapSize = kShadowMapZeroSize;
        gWinXres = readInt("Resolution", "WinXres", gWinXres);
        gWideWindow = readBool("Resolution", "WideWindow", gWideWindow);
        gStartLowEnd = readBool("Resolution", "StartLowEnd", gStartLowEnd);
        gWindowed = readInt("Resolution", "FullScreen", 1 - gWindowed) == 0 ? 1 : 0;
        gAntiAlias = Clamp(readInt("Resolution", "AntiAlias", gAntiAlias), 0, kMaxAntiAlias);
        gMotionBlur = readBool("Resolution", "MotionBlur", gMotionBlur);
        gAnisotropicFilter = Clamp(readInt("Resolution", "AnisotropicFilter", gAnisotropicFilter), 0, 2);
        gUseSwapMode = Clamp(readInt("Resolution", "UseSwapMode", gUseSwapMode), 0, 3);
        gUseBackBuffers = Clamp(readInt("Resolution", "UseBackBuffers", gUseBackBuffers), 1, 3);
        gUseInterval = Clamp(readInt("Resolution", "UseInterval", gUseInterval), 0, 2);
    }
    gAmbientLight = Clamp(readInt("Resolution", "AmbientLight", gAmbientLight), 0, 100);
    gDoCenterWindow = readBool("Resolution", "DoCenterWindow", gDoCenterWindow);
    gPlayVideos = readBool("Videos", "PlayVideos", gPlayVideos);
    gLogging = readBool("Debug", "Logging", gLogging);
    gKeyEnabled = readBool("Debug", "KeyEnabled", gKeyEnabled);
    gNoSteerAid = readBool("Debug", "NoSteerAid", gNoSteerAid);
    gNoVarProj = readBool("Debug", "NoVarProj", gNoVarProj);
    gSoundEnable = readBool("Sound", "SoundEnable", gSoundEnable);
    gMusicEnable = readBool("Sound", "MusicEnable", gMusicEnable);
    gQuadroOut = readBool("Sound", "QuadroOut", gQuadroOut);
    gSampleRate = readInt("Sound", "SampleRate", gSampleRate);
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
    if (!defaultsOnly) ReadFile(ConfigPath());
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
    const std::vector<Key> keys = {
        {"Resolution", "DeviceID", ExpectedDeviceId()},
        {"Resolution", "Xres", std::to_string(gXres)},
        {"Resolution", "Yres", std::to_string(gYres)},
        {"Resolution", "ColorMode", std::to_string(gColorMode)},
        {"Resolution", "TexRes", std::to_string(gTexRes)},
        {"Resolution", "EnvMode", std::to_string(gEnvMode)},
        {"Resolution", "ViewDist", std::to_string(gViewDist)},
        {"Resolution", "GrassDetail", std::to_string(gGrassDetail)},
        {"Resolution", "CarShadow3D", std::to_string(gCarShadow3D)},
        {"Resolution", "ShadowMapSize", std::to_string(gShadowMapSize)},
        {"Resolution", "WinXres", std::to_string(gWinXres)},
        {"Resolution", "FullScreen", std::to_string(1 - gWindowed)},
        {"Resolution", "WideWindow", std::to_string(gWideWindow)},
        {"Resolution", "StartLowEnd", std::to_string(gStartLowEnd)},
        {"Resolution", "DoCenterWindow", std::to_string(gDoCenterWindow)},
        {"Resolution", "AntiAlias", std::to_string(gAntiAlias)},
        {"Resolution", "MotionBlur", std::to_string(gMotionBlur)},
        {"Resolution", "AnisotropicFilter", std::to_string(gAnisotropicFilter)},
        {"Resolution", "UseSwapMode", std::to_string(gUseSwapMode)},
        {"Resolution", "UseBackBuffers", std::to_string(gUseBackBuffers)},
        {"Resolution", "UseInterval", std::to_string(gUseInterval)},
        {"Resolution", "AmbientLight", std::to_string(gAmbientLight)},
        {"Videos", "PlayVideos", std::to_string(gPlayVideos)},
        {"Debug", "Logging", std::to_string(gLogging)},
        {"Debug", "KeyEnabled", std::to_string(gKeyEnabled)},
        {"Debug", "NoSteerAid", std::to_string(gNoSteerAid)},
        {"Debug", "NoVarProj", std::to_string(gNoVarProj)},
        {"Sound", "SoundEnable", std::to_string(gSoundEnable)},
        {"Sound", "MusicEnable", std::to_string(gMusicEnable)},
        {"Sound", "QuadroOut", std::to_string(gQuadroOut)},
        {"Sound", "SampleRate", std::to_string(gSampleRate)},
    };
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
