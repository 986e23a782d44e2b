// The settings of "Config.ini", declared once: every key with its section, the value the game assumes
// when the key is missing, the value a reset to defaults writes, the range a reader holds it to, and
// what it sets. The game's reader, the setup program's reader and writer, and the demo-content writer
// all take section and key names, defaults and ranges from this table, so one added line is read,
// written and reset everywhere. Also the shell's own setting globals and the display mode that travels
// from the settings to the window, the device and the render targets.
#pragma once

#include <cstdint>

enum SettingId : int32_t {
    kSetDeviceId,
    kSetXres,
    kSetYres,
    kSetColorMode,
    kSetTexRes,
    kSetEnvMode,
    kSetViewDist,
    kSetGrassDetail,
    kSetCarShadow3D,
    kSetShadowMapSize,
    kSetCubeMapSize,
    kSetWinXres,
    kSetFullScreen,
    kSetWideWindow,
    kSetStartLowEnd,
    kSetDoCenterWindow,
    kSetAntiAlias,
    kSetMotionBlur,
    kSetAnisotropicFilter,
    kSetUseSwapMode,
    kSetUseBackBuffers,
    kSetUseInterval,
    kSetAmbientLight,
    kSetDisableGInst,
    kSetPlayVideos,
    kSetLogging,
    kSetKeyEnabled,
    kSetNoSteerAid,
    kSetNoVarProj,
    kSetSoundEnable,
    kSetMusicEnable,
    kSetQuadroOut,
    kSetSampleRate,
    kSetStartProj,
    kSetStartSpeed,
    kSetEndProj,
    kSetEndSpeed,
    kSetStartProjH,
    kSetStartSpeedH,
    kSetEndProjH,
    kSetEndSpeedH,
    kSetCamDown,
    kSetOneMoreLapAtMidnight,
    kSettingCount
};

// The widest or tallest screen and window the settings may ask for: far beyond any display, and small
// enough that the sizes derived from it (a window's height, its centred position) stay in range.
constexpr int32_t kMaxScreenSide = 16384;

// Who reads a key.
constexpr uint8_t kSettingGame = 1;
constexpr uint8_t kSettingSetup = 2;

// How a key is stored.
enum class SettingKind : uint8_t {
    Int,    // a decimal integer
    Flag,   // 0 or not 0
    Text,   // free text ("DeviceID")
    Real,   // a decimal number; "?" or missing keeps the built-in value
};

struct SettingDef {
    SettingId id;
    const char* section;
    const char* key;
    SettingKind kind;
    int32_t gameDefault;   // what the game assumes when the key is missing
    int32_t resetValue;    // what a reset to defaults writes (the setup program probes a few instead)
    int32_t minValue;      // the range of values that are safe to use
    int32_t maxValue;
    bool clamped;          // outside the range the value is unsafe (it indexes a list or table, or a size
                           // derived from it would overflow): readers clamp
    bool adapterBound;     // counts only while "DeviceID" names this machine's display adapter
    uint8_t readers;       // kSettingGame | kSettingSetup
    const char* sets;      // what the value sets
};

extern const SettingDef kSettings[kSettingCount];

inline const SettingDef& Setting(SettingId id) { return kSettings[id]; }
// value held to the key's range when the key is clamped, else value as stored.
int32_t ClampSetting(SettingId id, int32_t value);

// The display mode as the settings chose it, handed to the window, the device and the render targets.
struct DisplayMode {
    int32_t width = 800;          // back-buffer size: the full-screen mode, or the window's client size
    int32_t height = 600;
    int32_t colorFormat = 22;     // device format of the full-screen back buffer
    bool windowed = false;
    bool wide = false;            // windowed in 16:9 instead of 4:3
    bool centered = true;         // a window is centred on the desktop
    bool fromConfig = false;      // the sizes come from a "Config.ini" of this adapter
};

// The shell's settings.
extern int32_t gScreenWidth;   // full-screen (or, windowed, back-buffer) size
extern int32_t gScreenHeight;
extern int32_t gWindowWidth;   // client size of the windowed game
extern int32_t gWindowHeight;
extern uint8_t gWindowedMode;
extern uint8_t gWideWindow;
extern uint8_t gCenterWindow;
extern uint8_t gConfigLoaded;
extern uint8_t gDebugKeysEnabled;

// Volume factors of the race sounds (percent x 0.01) from "SampleVolumes.ini", in this memory order.
struct SampleVolumes {
    float kollAutoLandschaft;
    float fahrGeraeusch;
    float lastGeraeusch;
    float reifenQuietschen;
    float spielerMotor;
    float gegnerMotor;
    float pyloneKicksound;
    float pyloneBouncing;
    float kollAutoAuto;
    float explosion;
    float lastGerThreshold;
    float lastGerCurve;
    float lastGerApVol;
    float saugThreshold;
    float saugCurve;
    float saugVol;
    float sirene;
};
extern SampleVolumes gSampleVolumes;
