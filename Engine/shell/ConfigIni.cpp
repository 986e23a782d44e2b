/*
 * Loads the game's settings from Config.ini and SampleVolumes.ini into globals that the rest of
 * the program reads. The display settings are taken from the file only when its stored adapter ID
 * matches the present graphics adapter; otherwise fallback values apply, while the remaining
 * settings are read in either case. Window sizes are worked out last from what was read. A byte
 * copy of the same globals, taken during static initialisation, lets a caller put the built-in
 * values back, and CurrentDisplayMode gathers the display globals into one record.
 */
#include "shell/ConfigIni.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/win/Display.h"
#include "Platform/win/Paths.h"
#include "Platform/win/Profile.h"
#include "cars/CarSettings.h"
#include "core/Log.h"
#include "core/RaceSettings.h"
#include "render/RenderSettings.h"
#include "sound/SoundSettings.h"
#include "world/WorldSettings.h"

namespace {

constexpr float kKmhToMs = 0.2777778f;
constexpr float kDegToRad = 0.017453292f;
constexpr uint32_t kLowVideoMemory = 268435456u;

std::string ConfigPath() {
    std::string folder = Platform::GetDataFolder();
    if (folder.empty()) folder = Platform::GetCurrentFolder();
    return folder + "\\Config.ini";
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Compares the adapter ID stored in the file with the present one, ignoring case. When the adapter
// can't be identified the answer is false, so the caller falls back to its default display
// settings.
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

void FormatDeviceId(uint32_t vendorId, uint32_t deviceId, char* out, int size) {
    Platform::FormatDeviceId(vendorId, deviceId, out, size);
}

void ReadSampleVolumes() {
    std::string path = Platform::GetCurrentFolder() + "\\SampleVolumes.ini";
    const char* p = path.c_str();
    // Turns a whole percentage into a factor: the default 40 becomes 0.4. Nothing caps it at 1,
    // and the default of 150 for ApVol gives 1.5.
    auto pct = [p](const char* section, const char* key, int def) {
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

namespace {

// Borrowed from a local string of ReadConfigIni and set only while that function reads the file.
// The Read helpers below depend on it and must not be called at any other time.
const char* gConfigPath = nullptr;

// A number the table holds to a range is brought into it here, before anything computes with it: a
// hand-edited size at the end of int32 overflowed the window's height.
int32_t ReadInt(SettingId id, int32_t def) {
    const SettingDef& d = Setting(id);
    const int32_t stored = Platform::ProfileGetInt(d.section, d.key, def, gConfigPath);
    // The default passes through the clamp as well, so a caller's own default, such as the screen
    // width used for the window width, is also brought into the table's range.
    const int32_t value = ClampSetting(id, stored);
    if (value != stored)
        LogWarning("settings", "%s: [%s] %s=%d is outside %d..%d; %d is used", gConfigPath, d.section, d.key, stored,
                   d.minValue, d.maxValue, value);
    return value;
}
int32_t ReadInt(SettingId id) { return ReadInt(id, Setting(id).gameDefault); }
uint8_t ReadFlag(SettingId id) { return ReadInt(id) != 0 ? 1 : 0; }

// A sample rate below what the mixer plays leaves the game without sound (the sound system refuses
// it); the log says why, so that the silence is not without a word.
int32_t ReadSampleRate() {
    const SettingDef& d = Setting(kSetSampleRate);
    const int32_t stored = ReadInt(kSetSampleRate);
    if (stored < d.minValue)
        LogWarning("settings", "%s: [%s] %s=%d is below %d: the game runs without sound", gConfigPath, d.section,
                   d.key, stored, d.minValue);
    return stored;
}

// A [Projection] value: replaced only by a text that is present and does not start with "?". A text
// that reads as no finite number ("nan", "inf", 1e999) keeps the value too: the camera would turn it
// into a projection with no picture.
void ReadProjection(SettingId id, float& value, float scale) {
    const SettingDef& d = Setting(id);
    char text[80];
    Platform::ProfileGetString(d.section, d.key, "?", text, sizeof text, gConfigPath);
    if (text[0] == 0 || text[0] == '?') return;
    // The finite test below sees the value after narrowing to float and scaling, so a text like
    // 1e39, which fits a double but not a float, is rejected too.
    const float read = static_cast<float>(std::atof(text)) * scale;
    if (!std::isfinite(read)) {
        // Dividing by the scale shows the kept value in the file's own unit: 27.78 m/s is logged
        // as about 100 km/h.
        LogWarning("settings", "%s: [%s] %s=%s is not a finite number; %g is kept", gConfigPath, d.section, d.key, text,
                   static_cast<double>(value / scale));
        return;
    }
    value = read;
}

}  // namespace

// Returns whether the stored adapter matched. False does not mean that the file went unread: only
// the display block is replaced by fallbacks.
bool ReadConfigIni() {
    const std::string pathText = ConfigPath();
    gConfigPath = pathText.c_str();
    // A save cut short by a kill leaves its temporary file; the next start clears them away.
    Platform::RemoveStaleTemporaries(pathText);

    // Comes before the branches because the fallback one compares gVideoMemory to choose the
    // texture resolution.
    ProbeVideoMemory();
    const bool match = AdapterMatches(gConfigPath);
    if (match) {
        gScreenWidth = ReadInt(kSetXres);
        gScreenHeight = ReadInt(kSetYres);
        gColorMode = ReadInt(kSetColorMode);
        gTextureResolution = ReadInt(kSetTexRes);
        gEnvMapMode = ReadInt(kSetEnvMode);
        // The file counts view distance upwards and the globals count it downwards: 3 gives level
        // 0 and 1 gives level 2. A stored 0 gives level 3, which is held at 2 with the very low
        // flag set to tell it apart from 1.
        const int32_t level = 3 - ReadInt(kSetViewDist);
        gViewDistance = Clamp(level, 0, 2);
        gVeryLowViewDistance = level > 2 ? 1 : 0;
        gGrassDetail = ReadInt(kSetGrassDetail);
        gCarShadowMode = ReadInt(kSetCarShadow3D);
        // Needs gScreenWidth read first, as a file without a window width takes the screen width
        // instead.
        gWindowWidth = ReadInt(kSetWinXres, gScreenWidth);
        gWindowedMode = ReadInt(kSetFullScreen) == 0 ? 1 : 0;
        // Depends on gWindowedMode from the line above: in full screen the wide flag stays 0
        // whatever the file says.
        gWideWindow = gWindowedMode ? ReadFlag(kSetWideWindow) : 0;
        // Set in this branch only and not cleared in the other. CurrentDisplayMode passes it on as
        // fromConfig.
        gConfigLoaded = 1;
        gAntiAlias = ReadInt(kSetAntiAlias);
        gMotionBlur = ReadFlag(kSetMotionBlur);
        gAnisotropicFilter = ReadInt(kSetAnisotropicFilter);
        gSwapSettings[0] = ReadInt(kSetUseSwapMode);
        gUseBackBuffers = ReadInt(kSetUseBackBuffers);
        gSwapSettings[1] = ReadInt(kSetUseInterval);
        gStartLowEnd = ReadFlag(kSetStartLowEnd);
    } else {
        // Fallbacks for an unknown or changed adapter; the display values stored in the file are
        // ignored here. Full screen is chosen, so the window size worked out at the end does not
        // replace 1024 by 768.
        gScreenWidth = 1024;
        gScreenHeight = 768;
        gColorMode = Setting(kSetColorMode).gameDefault;
        // The comparison is strict: exactly 268435456 already gets resolution 2.
        gTextureResolution = gVideoMemory < kLowVideoMemory ? 1 : 2;
        gEnvMapMode = Setting(kSetEnvMode).gameDefault;
        gViewDistance = 1;
        gVeryLowViewDistance = 0;
        gGrassDetail = 4;
        gCarShadowMode = Setting(kSetCarShadow3D).gameDefault;
        gWindowWidth = Setting(kSetWinXres).gameDefault;
        gWindowedMode = 0;
        gWideWindow = 0;
        gAntiAlias = Setting(kSetAntiAlias).gameDefault;
        gMotionBlur = 0;
        gAnisotropicFilter = Setting(kSetAnisotropicFilter).gameDefault;
        gSwapSettings[0] = Setting(kSetUseSwapMode).gameDefault;
        gUseBackBuffers = Setting(kSetUseBackBuffers).gameDefault;
        gSwapSettings[1] = Setting(kSetUseInterval).gameDefault;
        gStartLowEnd = 0;
    }

    // Placed after both branches so that the renderer's copy agrees with gMotionBlur whichever one
    // ran.
    gRendererFlags.motionBlur = gMotionBlur;
    gCenterWindow = ReadFlag(kSetDoCenterWindow);
    // The default is the value the global holds now, so a missing entry leaves the size as it was,
    // apart from the clamp. The cube map size works the same way.
    gShadowMapSize = ReadInt(kSetShadowMapSize, gShadowMapSize);
    gCubeMapSize = ReadInt(kSetCubeMapSize, gCubeMapSize);
    gDisableInstancing = ReadFlag(kSetDisableGInst);
    gQuadroOut = ReadFlag(kSetQuadroOut);
    gSampleRate = ReadSampleRate();
    gSoundEnabled = ReadFlag(kSetSoundEnable);
    gMusicEnabled = ReadFlag(kSetMusicEnable);
    gPlayVideos = ReadFlag(kSetPlayVideos);
    gDebugKeysEnabled = ReadFlag(kSetKeyEnabled);
    gNoSteerAid = ReadFlag(kSetNoSteerAid);
    gNoVarProj = ReadFlag(kSetNoVarProj);
    ReadProjection(kSetStartProj, gCameraProjection.startProj, 1.0f);
    // Speeds stand in the file in km/h and are kept in m/s, so 180 becomes about 50. The camera's
    // down angle is likewise turned from degrees into radians.
    ReadProjection(kSetStartSpeed, gCameraStartSpeed[0], kKmhToMs);
    ReadProjection(kSetEndProj, gCameraProjection.endProj, 1.0f);
    ReadProjection(kSetEndSpeed, gCameraProjection.endSpeed, kKmhToMs);
    ReadProjection(kSetStartProjH, gCameraProjection.startProjH, 1.0f);
    ReadProjection(kSetStartSpeedH, gCameraStartSpeed[1], kKmhToMs);
    ReadProjection(kSetEndProjH, gCameraProjection.endProjH, 1.0f);
    ReadProjection(kSetEndSpeedH, gCameraProjection.endSpeedH, kKmhToMs);
    ReadProjection(kSetCamDown, gCameraDownAngle, kDegToRad);
    gCheatMode = ReadFlag(kSetOneMoreLapAtMidnight) ? 2 : 0;
    // The string behind the pointer dies when this function returns, so the pointer is cleared
    // once the last setting is read.
    gConfigPath = nullptr;

    ReadSampleVolumes();

    // Multiplying before dividing keeps the ratio in whole numbers: a width of 1280 gives 720 when
    // wide and 960 otherwise. The remainder is dropped, so 1366 wide gives 768.
    gWindowHeight = gWideWindow ? gWindowWidth * 9 / 16 : gWindowWidth * 3 / 4;
    // In a window the picture takes the window's size, which overrides the screen size read from
    // the file.
    if (gWindowedMode) {
        gScreenWidth = gWindowWidth;
        gScreenHeight = gWindowHeight;
    }
    return match;
}

// A snapshot of the globals at the time of the call; it does not follow later changes.
DisplayMode CurrentDisplayMode() {
    DisplayMode m;
    m.width = gScreenWidth;
    m.height = gScreenHeight;
    m.colorFormat = gColorMode;
    m.windowed = gWindowedMode != 0;
    m.wide = gWideWindow != 0;
    m.centered = gCenterWindow != 0;
    m.fromConfig = gConfigLoaded != 0;
    return m;
}

namespace {

// Every global the settings reader writes. The values they hold before main runs (constant
// initialisation) are the built-in ones; a copy taken during static initialisation restores them.
struct SettingBlock {
    void* address;
    size_t size;
};

#define SETTING(g) SettingBlock{&(g), sizeof(g)}
// The order fixes where each value lies in the saved bytes, and both copying loops walk this same
// list. A setting that ReadConfigIni newly writes must be added here, or a restore leaves its last
// value standing. Values are copied as raw bytes, so only trivially copyable types belong here.
const SettingBlock kSettingBlocks[] = {
    SETTING(gScreenWidth),     SETTING(gScreenHeight),      SETTING(gWindowWidth),       SETTING(gWindowHeight),
    SETTING(gWindowedMode),    SETTING(gWideWindow),        SETTING(gCenterWindow),      SETTING(gConfigLoaded),
    SETTING(gDebugKeysEnabled), SETTING(gSampleVolumes),    SETTING(gColorMode),         SETTING(gTextureResolution),
    SETTING(gEnvMapMode),      SETTING(gGrassDetail),       SETTING(gAntiAlias),         SETTING(gMotionBlur),
    SETTING(gAnisotropicFilter), SETTING(gSwapSettings),    SETTING(gUseBackBuffers),    SETTING(gShadowMapSize),
    SETTING(gCubeMapSize),     SETTING(gDisableInstancing),     SETTING(gPlayVideos),        SETTING(gNoVarProj),         SETTING(gVideoMemory),     SETTING(gStartLowEnd),
    SETTING(gRendererFlags),   SETTING(gCameraProjection),  SETTING(gCameraStartSpeed),  SETTING(gCameraDownAngle),
    SETTING(gViewDistance),    SETTING(gVeryLowViewDistance), SETTING(gCarShadowMode),   SETTING(gNoSteerAid),
    SETTING(gSoundEnabled),    SETTING(gQuadroOut),         SETTING(gSampleRate),        SETTING(gMusicEnabled),
    SETTING(gCheatMode),
};
#undef SETTING

std::vector<unsigned char> CaptureSettings() {
    std::vector<unsigned char> bytes;
    for (const auto& b : kSettingBlocks) {
        const auto* p = static_cast<const unsigned char*>(b.address);
        bytes.insert(bytes.end(), p, p + b.size);
    }
    return bytes;
}

// Must stay below kSettingBlocks, since objects of one source file are initialised in the order
// they are defined.
const std::vector<unsigned char> gBuiltInSettings = CaptureSettings();

}  // namespace

// Undoes both readers, as the sample volumes are in the list too. The running offset repeats the
// capture's layout: after a first block of 4 bytes, the second is taken from offset 4.
void RestoreBuiltInSettings() {
    size_t at = 0;
    for (const auto& b : kSettingBlocks) {
        std::memcpy(b.address, gBuiltInSettings.data() + at, b.size);
        at += b.size;
    }
}
