/*
 * Defines the table that the readers and writers of "Config.ini" work from, the function that
 * holds a value to its key's range, and the starting values of the display and volume globals.
 * Each table row joins one key to its two defaults, its range and its flags, and sits at the
 * position its SettingId gives it, so a lookup is a plain array index. A reader passes a stored
 * number with its id through ClampSetting and uses what comes back. Nothing here opens a file or
 * changes a global: the data are constant initialisers, in place before run-time initialisers of
 * other files.
 */
#include "core/Settings.h"


// These starting values agree with the game defaults in the table below: Xres 800, Yres 600,
// WinXres 800, FullScreen 1 (so windowed mode 0), WideWindow 0, DoCenterWindow 1 and KeyEnabled 0.
// Nothing ties the two places together, so a default changed in one has to be changed in the
// other.
int32_t gScreenWidth = 800;
int32_t gScreenHeight = 600;
int32_t gWindowWidth = 800;
int32_t gWindowHeight = 600;
uint8_t gWindowedMode = 0;
uint8_t gWideWindow = 0;
uint8_t gCenterWindow = 1;
uint8_t gConfigLoaded = 0;
uint8_t gDebugKeysEnabled = 0;
// The numbers meet their fields by position alone, so a field inserted in the middle of
// SampleVolumes shifts the later ones. They are factors, not percent: 0.4 for fahrGeraeusch equals
// 40 percent, 1.5 for lastGerApVol 150 percent.
SampleVolumes gSampleVolumes = {1.0f, 0.4f, 0.5f, 0.75f, 0.3f, 0.2f, 1.0f, 1.0f, 1.0f,
                                1.0f, 0.3f, 0.3f, 1.5f, 0.5f, 2.0f, 1.0f, 0.5f};

namespace {
// Short names for the readers column. The values are bits, so GS is 1 | 2 = 3 and a test for
// either reader succeeds on it.
constexpr uint8_t G = kSettingGame;
constexpr uint8_t S = kSettingSetup;
constexpr uint8_t GS = kSettingGame | kSettingSetup;
using K = SettingKind;
// The largest int32, used as the open end of a range. The open lower end is written -kAny, which
// is -2147483647 and still fits. The rows that use it are not clamped.
constexpr int32_t kAny = 0x7FFFFFFF;
}  // namespace

// Defaults the game computes at read time (from another key or a probe) are noted in `sets`; the
// number beside them is what stands when nothing else applies.
const SettingDef kSettings[kSettingCount] = {
    // id, section, key, kind, game default, reset value, min, max, clamped, adapter-bound, readers, sets
    {kSetDeviceId, "Resolution", "DeviceID", K::Text, 0, 0, 0, 0, false, false, GS,
     "\"0x%04x%04x\" of the display adapter the file was written for"},
    {kSetXres, "Resolution", "Xres", K::Int, 800, 1024, 1, kMaxScreenSide, true, true, GS, "full-screen width"},
    {kSetYres, "Resolution", "Yres", K::Int, 600, 768, 1, kMaxScreenSide, true, true, GS, "full-screen height"},
    {kSetColorMode, "Resolution", "ColorMode", K::Int, 22, 22, -kAny, kAny, false, true, GS,
     "back-buffer format of the full screen"},
    {kSetTexRes, "Resolution", "TexRes", K::Int, 2, 2, 0, 2, true, true, GS,
     "texture size limit (0 512, 1 1024, 2 8192 texels)"},
    {kSetEnvMode, "Resolution", "EnvMode", K::Int, 1, 1, 0, 3, true, true, GS, "environment mapping"},
    {kSetViewDist, "Resolution", "ViewDist", K::Int, 0, 2, 0, 3, true, true, GS, "view distance (3 far .. 0 near)"},
    {kSetGrassDetail, "Resolution", "GrassDetail", K::Int, 2, 4, 0, 5, true, true, GS, "grass density"},
    {kSetCarShadow3D, "Resolution", "CarShadow3D", K::Int, 1, 1, 0, 2, true, true, GS, "car shadow mode"},
    {kSetShadowMapSize, "Resolution", "ShadowMapSize", K::Int, 2048, 2048, 0, kAny, false, true, GS,
     "shadow map size in texels (the game reads it for any adapter and keeps its own value when missing)"},
    {kSetCubeMapSize, "Resolution", "CubeMapSize", K::Int, 256, 256, 0, kAny, false, false, G,
     "environment cube size (the game keeps its own value when missing)"},
    {kSetWinXres, "Resolution", "WinXres", K::Int, 800, 800, 1, kMaxScreenSide, true, true, GS,
     "window width (the game takes Xres when missing)"},
    {kSetFullScreen, "Resolution", "FullScreen", K::Flag, 1, 1, 0, 1, false, true, GS, "full screen, else windowed"},
    {kSetWideWindow, "Resolution", "WideWindow", K::Flag, 0, 0, 0, 1, false, true, GS, "windowed in 16:9"},
    {kSetStartLowEnd, "Resolution", "StartLowEnd", K::Flag, 0, 1, 0, 1, false, true, GS,
     "the low-end renderer: no post-processing chain and no shadow maps (the game keeps the full one when missing)"},
    {kSetDoCenterWindow, "Resolution", "DoCenterWindow", K::Flag, 1, 1, 0, 1, false, false, GS,
     "a window is centred on the desktop"},
    {kSetAntiAlias, "Resolution", "AntiAlias", K::Int, 0, 0, 0, 16, true, true, GS, "multisample level"},
    {kSetMotionBlur, "Resolution", "MotionBlur", K::Flag, 0, 1, 0, 1, false, true, GS, "motion blur"},
    {kSetAnisotropicFilter, "Resolution", "AnisotropicFilter", K::Int, -1, -1, -1, 2, true, true, GS,
     "anisotropic filtering (-1: on for the adapter vendors that do it well)"},
    {kSetUseSwapMode, "Resolution", "UseSwapMode", K::Int, 0, 0, 0, 3, true, true, GS, "swap effect table row"},
    {kSetUseBackBuffers, "Resolution", "UseBackBuffers", K::Int, 1, 1, 1, 3, true, true, GS, "back-buffer count"},
    {kSetUseInterval, "Resolution", "UseInterval", K::Int, 1, 1, 0, 2, true, true, GS, "present interval table row"},
    {kSetAmbientLight, "Resolution", "AmbientLight", K::Int, 24, 24, 0, 100, true, false, S, "ambient light level"},
    {kSetDisableGInst, "Resolution", "DisableGInst", K::Flag, 0, 0, 0, 1, false, false, G,
     "geometry instancing off even where the device has it"},
    {kSetPlayVideos, "Videos", "PlayVideos", K::Flag, 1, 1, 0, 1, false, false, GS, "full-screen videos"},
    {kSetLogging, "Debug", "Logging", K::Flag, 0, 0, 0, 1, false, false, S, "the setup program's log"},
    {kSetKeyEnabled, "Debug", "KeyEnabled", K::Flag, 0, 0, 0, 1, false, false, GS, "debug keys"},
    {kSetNoSteerAid, "Debug", "NoSteerAid", K::Flag, 0, 0, 0, 1, false, false, GS, "steering aid off"},
    {kSetNoVarProj, "Debug", "NoVarProj", K::Flag, 0, 0, 0, 1, false, false, GS, "speed-dependent projection off"},
    {kSetSoundEnable, "Sound", "SoundEnable", K::Flag, 1, 1, 0, 1, false, false, GS, "sound output"},
    {kSetMusicEnable, "Sound", "MusicEnable", K::Flag, 1, 1, 0, 1, false, false, GS, "music"},
    {kSetQuadroOut, "Sound", "QuadroOut", K::Flag, 0, 0, 0, 1, false, false, GS, "four-channel output"},
    // The mixer plays no rate below 22050; the sound device brings one above its own maximum down.
    {kSetSampleRate, "Sound", "SampleRate", K::Int, 48000, 48000, 22050, kAny, false, false, GS, "mixer sample rate"},
    {kSetStartProj, "Projection", "StartProj", K::Real, 0, 0, 0, 0, false, false, G, "camera projection at rest"},
    {kSetStartSpeed, "Projection", "StartSpeed", K::Real, 0, 0, 0, 0, false, false, G,
     "speed (km/h) where the projection starts to widen"},
    {kSetEndProj, "Projection", "EndProj", K::Real, 0, 0, 0, 0, false, false, G, "camera projection at speed"},
    {kSetEndSpeed, "Projection", "EndSpeed", K::Real, 0, 0, 0, 0, false, false, G,
     "speed (km/h) of the widest projection"},
    {kSetStartProjH, "Projection", "StartProjH", K::Real, 0, 0, 0, 0, false, false, G,
     "the same for the hood camera"},
    {kSetStartSpeedH, "Projection", "StartSpeedH", K::Real, 0, 0, 0, 0, false, false, G, "the same for the hood camera"},
    {kSetEndProjH, "Projection", "EndProjH", K::Real, 0, 0, 0, 0, false, false, G, "the same for the hood camera"},
    {kSetEndSpeedH, "Projection", "EndSpeedH", K::Real, 0, 0, 0, 0, false, false, G, "the same for the hood camera"},
    {kSetCamDown, "Projection", "CamDown", K::Real, 0, 0, 0, 0, false, false, G, "camera down angle in degrees"},
    {kSetOneMoreLapAtMidnight, "Cheat", "OneMoreLapAtMidnight", K::Flag, 0, 0, 0, 1, false, false, G, "cheat mode"},
};

// The id is used as the row number and is not compared with the row's own id field, so the rows
// have to keep the order of SettingId. A row left out still compiles and leaves a zeroed row with
// null names at the end. The id must be below kSettingCount.
int32_t ClampSetting(SettingId id, int32_t value) {
    const SettingDef& d = kSettings[id];
    // Without the clamped flag the range is not applied at all. The Real rows depend on this:
    // their range is 0 to 0, and clamping would turn every value into 0. A Flag stored as 5 also
    // comes back as 5.
    if (!d.clamped) return value;
    // Both ends are allowed values. Xres, with the range 1 to 16384, turns 0 into 1 and 20000 into
    // 16384, and keeps 1024.
    return value < d.minValue ? d.minValue : (value > d.maxValue ? d.maxValue : value);
}
