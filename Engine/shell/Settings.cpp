/*
 * Reads the game's settings from two ini files into globals used by rendering, camera, sound and
 * shell, and can put them back to their built-in values. ReadConfigIni takes the main display
 * settings from Config.ini only if its stored DeviceID matches the present adapter, and otherwise
 * sets fixed ones; the other settings are read either way. It then loads the sample volumes and
 * derives the window height from its width. RestoreBuiltInSettings copies back a snapshot taken
 * before main, so a new setting also needs an entry in kSettingBlocks.
 */
#include "shell/Settings.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/win/Display.h"
#include "Platform/win/Paths.h"
#include "Platform/win/Profile.h"
#include "cars/CarSettings.h"
#include "race/RaceSettings.h"
#include "render/RenderSettings.h"
#include "sound/SoundSettings.h"
#include "world/WorldSettings.h"

int32_t gScreenWidth = 800;
int32_t gScreenHeight = 600;
int32_t gWindowWidth = 800;
int32_t gWindowHeight = 600;
uint8_t gWindowedMode = 0;
uint8_t gWideWindow = 0;
uint8_t gCenterWindow = 1;
uint8_t gConfigLoaded = 0;
uint8_t gDebugKeysEnabled = 0;
SampleVolumes gSampleVolumes = {1.0f, 0.4f, 0.5f, 0.75f, 0.3f, 0.2f, 1.0f, 1.0f, 1.0f,
                                1.0f, 0.3f, 0.3f, 1.5f, 0.5f, 2.0f, 1.0f, 0.5f};

namespace {

constexpr float kKmhToMs = 0.2777778f;
constexpr float kDegToRad = 0.017453292f;
constexpr uint32_t kLowVideoMemory = 268435456u;

// Falls back to the current folder when the platform reports no data folder. SampleVolumes.ini, in
// contrast, is looked up in the current folder alone.
std::string ConfigPath() {
    std::string folder = Platform::GetDataFolder();
    if (folder.empty()) folder = Platform::GetCurrentFolder();
    return folder + "\\Config.ini";
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A [Projection] value: replaced only by a text that is present and does not start with "?".
void ReadProjection(const char* key, float& value, float scale, const char* path) {
    char text[80];
    Platform::ProfileGetString("Projection", key, "?", text, sizeof text, path);
    // A missing key comes back as "?" and an empty one as "", and both keep the old value. Text
    // that is not a number still replaces it, with 0, because atof returns 0 for it.
    if (text[0] != 0 && text[0] != '?') value = static_cast<float>(std::atof(text)) * scale;
}

bool AdapterMatches(const char* path) {
    Platform::AdapterIdentity id;
    if (!Platform::GetAdapterIdentity(id)) return false;
    char expected[24];
    FormatDeviceId(id.vendorId, id.deviceId, expected, sizeof expected);
    char stored[48];
    Platform::ProfileGetString("Resolution", "DeviceID", "???", stored, sizeof stored, path);
    return strcasecmp(stored, expected) == 0;
}

}  // namespace

// AdapterMatches compares the stored DeviceID with this text, so a change of format makes existing
// config files mismatch and lose their display settings to the fixed ones.
void FormatDeviceId(uint32_t vendorId, uint32_t deviceId, char* out, int size) {
    Platform::FormatDeviceId(vendorId, deviceId, out, size);
}

void ReadSampleVolumes() {
    std::string path = Platform::GetCurrentFolder() + "\\SampleVolumes.ini";
    const char* p = path.c_str();
    auto pct = [p](const char* section, const char* key, int def) {
        // The file holds whole percentages and the globals hold factors: the default 40 for
        // FahrGeraeusch becomes 0.4, and 150 for ApVol becomes 1.5.
        return static_cast<float>(static_cast<uint32_t>(Platform::ProfileGetInt(section, key, def, p))) * 0.01f;
    };
    SampleVolumes& v = gSampleVolumes;
    v.kollAutoLandschaft = pct("Volumes", "KollAutoLandschaft", 100);
    v.fahrGeraeusch = pct("Volumes", "FahrGeraeusch", 40);
    v.lastGeraeusch = pct("Volumes", "LastGeraeusch", 50);
    v.reifenQuietschen = pct("Volumes", "ReifenQuietschen", 75);
    v.spielerMotor = pct("Volumes", "SpielerMotor", 30);
    v.gegnerMotor = pct("Volumes", "GegnerMotor", 20);
    v.pyloneKicksound = pct("Volumes", "PyloneKicksound", 100);
    v.pyloneBouncing = pct("Volumes", "PyloneBouncing", 100);
    v.kollAutoAuto = pct("Volumes", "KollAutoAuto", 100);
    v.explosion = pct("Volumes", "Explosion", 100);
    v.sirene = pct("Volumes", "Sirene", 50);
    v.lastGerThreshold = pct("LastGer", "Threshold", 30);
    v.lastGerCurve = pct("LastGer", "Curve", 30);
    v.lastGerApVol = pct("LastGer", "ApVol", 150);
    v.saugThreshold = pct("Saug", "Threshold", 50);
    v.saugCurve = pct("Saug", "Curve", 200);
    v.saugVol = pct("Saug", "Vol", 100);
}

bool ReadConfigIni() {
    const std::string pathText = ConfigPath();
    const char* path = pathText.c_str();
    auto readInt = [path](const char* section, const char* key, int32_t def) {
        return Platform::ProfileGetInt(section, key, def, path);
    };

    // Must run before the fallback branch, which picks the texture resolution by comparing
    // gVideoMemory with 256 MB.
    ProbeVideoMemory();
    const bool match = AdapterMatches(path);
    if (match) {
        gScreenWidth = readInt("Resolution", "Xres", 800);
        gScreenHeight = readInt("Resolution", "Yres", 600);
        gColorMode = readInt("Resolution", "ColorMode", 22);
        gTextureResolution = readInt("Resolution", "TexRes", 2);
        gEnvMapMode = Clamp(readInt("Resolution", "EnvMode", 1), 0, 3);
        // The file counts upwards where gViewDistance counts down: ViewDist 3 gives 0, 2 gives 1
        // and 1 gives 2. ViewDist 0, also the default, gives level 3, which is clamped to 2 and
        // marked by gVeryLowViewDistance.
        const int32_t level = 3 - readInt("Resolution", "ViewDist", 0);
        gViewDistance = Clamp(level, 0, 2);
        gVeryLowViewDistance = level > 2 ? 1 : 0;
        gGrassDetail = Clamp(readInt("Resolution", "GrassDetail", 2), 0, 5);
        gCarShadowMode = Clamp(readInt("Resolution", "CarShadow3D", 1), 0, 2);
        // Without WinXres the window takes the full-screen width, so Xres has to be read first.
        gWindowWidth = readInt("Resolution", "WinXres", gScreenWidth);
        gWindowedMode = readInt("Resolution", "FullScreen", 1) == 0 ? 1 : 0;
        gWideWindow = gWindowedMode ? (readInt("Resolution", "WideWindow", 0) != 0 ? 1 : 0) : 0;
        gConfigLoaded = 1;
        gAntiAlias = readInt("Resolution", "AntiAlias", 0);
        gMotionBlur = readInt("Resolution", "MotionBlur", 0) != 0 ? 1 : 0;
        gAnisotropicFilter = readInt("Resolution", "AnisotropicFilter", -1);
        gSwapSettings[0] = readInt("Resolution", "UseSwapMode", 0);
        gUseBackBuffers = readInt("Resolution", "UseBackBuffers", 1);
        gSwapSettings[1] = readInt("Resolution", "UseInterval", 1);
    } else {
        // These values also apply when there is no config file yet. gConfigLoaded is left as it
        // was here; only the matching branch sets it.
        gScreenWidth = 1024;
        gScreenHeight = 768;
        gColorMode = 22;
        gTextureResolution = gVideoMemory < kLowVideoMemory ? 1 : 2;
        gEnvMapMode = 1;
        gViewDistance = 1;
        gVeryLowViewDistance = 0;
        gGrassDetail = 4;
        gCarShadowMode = 1;
        gWindowWidth = 800;
        gWindowedMode = 0;
        gWideWindow = 0;
        gAntiAlias = 0;
        gMotionBlur = 0;
        gAnisotropicFilter = -1;
        gSwapSettings[0] = 0;
        gUseBackBuffers = 1;
        gSwapSettings[1] = 1;
    }

    gRendererFlags.motionBlur = gMotionBlur;
    gCenterWindow = readInt("Resolution", "DoCenterWindow", 1) != 0 ? 1 : 0;
    // The default is the current value, so a missing key keeps what the global holds. On a
    // repeated read that is the earlier result, unless RestoreBuiltInSettings ran in between.
    gShadowMapSize = readInt("Resolution", "ShadowMapSize", gShadowMapSize);
    gCubeMapSize = readInt("Resolution", "CubeMapSize", gCubeMapSize);
    gQuadroOut = readInt("Sound", "QuadroOut", 0) != 0 ? 1 : 0;
    gSampleRate = readInt("Sound", "SampleRate", 48000);
    gSoundEnabled = readInt("Sound", "SoundEnable", 1) != 0 ? 1 : 0;
    gMusicEnabled = readInt("Sound", "MusicEnable", 1) != 0 ? 1 : 0;
    gPlayVideos = readInt("Videos", "PlayVideos", 1) != 0 ? 1 : 0;
    gDebugKeysEnabled = readInt("Debug", "KeyEnabled", 0) != 0 ? 1 : 0;
    gNoSteerAid = readInt("Debug", "NoSteerAid", 0) != 0 ? 1 : 0;
    gNoVarProj = readInt("Debug", "NoVarProj", 0) != 0 ? 1 : 0;
    ReadProjection("StartProj", gCameraProjection.startProj, 1.0f, path);
    // Speeds are written in km/h and kept in m/s, so 90 becomes 25; CamDown below is turned from
    // degrees into radians.
    ReadProjection("StartSpeed", gCameraStartSpeed[0], kKmhToMs, path);
    ReadProjection("EndProj", gCameraProjection.endProj, 1.0f, path);
    ReadProjection("EndSpeed", gCameraProjection.endSpeed, kKmhToMs, path);
    ReadProjection("StartProjH", gCameraProjection.startProjH, 1.0f, path);
    ReadProjection("StartSpeedH", gCameraStartSpeed[1], kKmhToMs, path);
    ReadProjection("EndProjH", gCameraProjection.endProjH, 1.0f, path);
    ReadProjection("EndSpeedH", gCameraProjection.endSpeedH, kKmhToMs, path);
    ReadProjection("CamDown", gCameraDownAngle, kDegToRad, path);
    gCheatMode = readInt("Cheat", "OneMoreLapAtMidnight", 0) != 0 ? 2 : 0;

    ReadSampleVolumes();

    // Multiplying before dividing keeps the integer arithmetic from collapsing to 0, as 9 / 16
    // alone would. A width of 800 gives 600, or 450 when wide. gWideWindow is 0 in full screen, so
    // the height is then 3/4 of the width.
    gWindowHeight = gWideWindow ? gWindowWidth * 9 / 16 : gWindowWidth * 3 / 4;
    // In a window the picture takes the window's size, which overrides Xres and Yres.
    if (gWindowedMode) {
        gScreenWidth = gWindowWidth;
        gScreenHeight = gWindowHeight;
    }
    // False means only that the adapter-bound display values are the fixed ones; the remaining
    // sections have still been read.
    return match;
}

namespace {

// Every global the settings reader writes. The values they hold before main runs (constant
// initialisation) are the built-in ones; a copy taken during static initialisation restores them.
struct SettingBlock {
    void* address;
    size_t size;
};

#define SETTING(g) SettingBlock{&(g), sizeof(g)}
const SettingBlock kSettingBlocks[] = {
    SETTING(gScreenWidth),     SETTING(gScreenHeight),      SETTING(gWindowWidth),       SETTING(gWindowHeight),
    SETTING(gWindowedMode),    SETTING(gWideWindow),        SETTING(gCenterWindow),      SETTING(gConfigLoaded),
    SETTING(gDebugKeysEnabled), SETTING(gSampleVolumes),    SETTING(gColorMode),         SETTING(gTextureResolution),
    SETTING(gEnvMapMode),      SETTING(gGrassDetail),       SETTING(gAntiAlias),         SETTING(gMotionBlur),
    SETTING(gAnisotropicFilter), SETTING(gSwapSettings),    SETTING(gUseBackBuffers),    SETTING(gShadowMapSize),
    SETTING(gCubeMapSize),     SETTING(gPlayVideos),        SETTING(gNoVarProj),         SETTING(gVideoMemory),
    SETTING(gRendererFlags),   SETTING(gCameraProjection),  SETTING(gCameraStartSpeed),  SETTING(gCameraDownAngle),
    SETTING(gViewDistance),    SETTING(gVeryLowViewDistance), SETTING(gCarShadowMode),   SETTING(gNoSteerAid),
    SETTING(gSoundEnabled),    SETTING(gQuadroOut),         SETTING(gSampleRate),        SETTING(gMusicEnabled),
    SETTING(gCheatMode),
};
#undef SETTING

// Packs the raw bytes of each block back to back in table order, with no sizes or markers between
// them. Listed globals must therefore be plain data that can be copied bytewise.
std::vector<unsigned char> CaptureSettings() {
    std::vector<unsigned char> bytes;
    for (const auto& b : kSettingBlocks) {
        const auto* p = static_cast<const unsigned char*>(b.address);
        bytes.insert(bytes.end(), p, p + b.size);
    }
    return bytes;
}

// Has to stand below kSettingBlocks and be filled before any settings are read, or the snapshot
// would hold file values instead of built-in ones.
const std::vector<unsigned char> gBuiltInSettings = CaptureSettings();

}  // namespace

// Walks the same table in the same order as CaptureSettings, since the running offset is all that
// ties bytes to globals. It also resets gConfigLoaded and the sample volumes.
void RestoreBuiltInSettings() {
    size_t at = 0;
    for (const auto& b : kSettingBlocks) {
        std::memcpy(b.address, gBuiltInSettings.data() + at, b.size);
        at += b.size;
    }
}
