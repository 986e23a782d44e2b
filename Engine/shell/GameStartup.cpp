/*
 * Carries one run of the game from start-up through the main loop to shutdown, and turns the
 * profile's option numbers into the switches and volumes declared for other units. RunGame and
 * ShutdownGame reach most subsystems through the function table gStartupSteps, so replacing an
 * entry changes what a run does. ApplyGameOptions and ApplySoundVolumes read the profile through
 * gFrontEnd and return without effect until both exist. MuteAllSounds and ApplySoundVolumes share
 * gVolumeDirty, which holds a mute in place until a restore. The start's clock collects marks as
 * steps end and logs them at the first presented frame, which also sets off the media loading.
 */
#include "shell/GameStartup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Platform/audio/Audio.h"
#include "Platform/media/Media.h"
#include "Platform/win/MessageBox.h"
#include "Platform/win/Time.h"
#include "Platform/win/Window.h"
#include "core/Log.h"
#include "race/ProfileData.h"
#include "gui/GuiManager.h"
#include "hud/HudGadgets.h"
#include "hud/HudServices.h"
#include "hud/HudSounds.h"
#include "race/RaceData.h"
#include "core/RaceInfo.h"
#include "race/RaceRules.h"
#include "race/RaceSetup.h"
#include "core/RaceState.h"
#include "render/OverlayFonts.h"
#include "scene/Grass.h"
#include "render/Overlay2D.h"
#include "render/OverlayFonts.h"
#include "render/Particles.h"
#include "render/ShaderTables.h"
#include "render/SkidMarks.h"
#include "render/Sparks.h"
#include "render/Renderer.h"
#include "core/FileLayer.h"
#include "shell/FrameDriver.h"
#include "shell/FrontEndInterface.h"
#include "input/InputDevices.h"
#include "shell/LoadingThreads.h"
#include "core/Random.h"
#include "shell/ConfigIni.h"
#include "shell/WinMain.h"
#include "sound/Music.h"
#include "sound/ScriptSounds.h"
#include "sound/SoundSettings.h"
#include "sound/SoundSys.h"
#include "world/SceneryObjects.h"

float gSoundVolumes[3] = {};
// Set while a group is muted: [1] for the music, [0] for effects, ambient and master volume.
// ApplySoundVolumes skips a muted group unless it is called with a negative scale.
uint8_t gVolumeDirty[2] = {};
uint8_t gSplitScreenLayout = 0;
// The first kAutoReverseOptions entries come from the input devices, entries 4 to 6 from the game
// options.
uint8_t gOptionFlags[7] = {};
int32_t gPlayerCameraKind[kPlayerCameraKinds] = {1, 1, 1, 1, 1};
uint8_t gControlOptionA = 0;
uint8_t gSpeedUnitMph = 0;
uint8_t gSpeedMarkerOption = 0;
uint8_t gControlOptionB = 0;
int32_t gControlOptionBValue = 0;
uint8_t gDamageEnabled = 1;
int32_t gHudMode = 0;
uint8_t gWorldOptionFlag = 0;
uint8_t gCarOptionFlag = 0;
uint8_t gGameOption9Set = 0;
uint8_t gCarShadowsOption = 0;

namespace {

// One day; in milliseconds that is 86,400,000, which still fits the 32-bit limit.
constexpr long kMaxRunSeconds = 86400;
// Keeps log10 away from zero: this factor gives 1000 x log10(1e-12) = -12000 before the clamp.
constexpr float kMinVolumeFactor = 0.000001f;
// The percent factor 0.01 times 0.7, so an option value of 100 gives the HUD sounds a factor of
// 0.7, about -309 hundredths of a decibel.
constexpr float kHudVolumeScale = 0.007f;

// Race and game options read here.
constexpr int kRaceOptDamage = 1;
constexpr int kRaceOptSplitLayout = 9;
constexpr int kGameOptAssistOff = 0;
constexpr int kGameOptControlBValue = 1;
constexpr int kGameOptControlB = 2;
constexpr int kGameOptCameraKind = 3;
constexpr int kGameOptHud = 4;
constexpr int kGameOptCarShadows = 5;
constexpr int kGameOptDisplayFlag = 6;
constexpr int kGameOptSpeedUnit = 7;
constexpr int kGameOptControlA = 8;
constexpr int kGameOpt9 = 9;

uint32_t gRunLimitMs = 0;
uint32_t gRunStartMs = 0;

// MIRVALO_RUN_SECONDS bounds a run (headless demo runs and CI); 0 when unset or not a count.
uint32_t RunLimitMs() {
    const char* text = std::getenv("MIRVALO_RUN_SECONDS");
    if (text == nullptr || text[0] == 0) return 0;
    char* end = nullptr;
    const long seconds = std::strtol(text, &end, 10);
    // The whole text must be a number: "60" gives 60000 ms, while "60s" leaves end on the "s" and
    // gives no limit. A count too large for long comes back from strtol as the largest long and
    // fails the upper bound.
    if (end == text || *end != 0 || seconds <= 0 || seconds > kMaxRunSeconds) return 0;
    return static_cast<uint32_t>(seconds) * 1000u;
}

bool InitSound() { return SoundSys::Init(); }

// Opening the sound device can take a tenth of a second: it runs on a thread of its own while the
// renderer starts, and SoundSys::Init takes the device.
void OpenSoundAhead() {
    if (gSoundEnabled)
        Platform::Audio::OpenDeviceAhead(static_cast<uint32_t>(std::max(gSampleRate, 0)), gQuadroOut ? 4 : 2);
}

void CreateFrontEnd() { gFrontEnd = new FE_Interface(); }

void RunFrontEnd() {
    if (gFrontEnd) gFrontEnd->Run();
}

void DestroyFrontEnd() {
    // The pointer is cleared only after the delete, so gFrontEnd still points at the object while
    // its destructor runs. A second call deletes null, which does nothing.
    delete gFrontEnd;
    gFrontEnd = nullptr;
}

const int32_t* GameOptions() {
    return gFrontEnd && gFrontEnd->profile ? gFrontEnd->profile->gameOptions : nullptr;
}

}  // namespace

StartupSteps DefaultStartupSteps() {
    // Every entry starts null, and only openSoundAhead is tested before its call, so a table put
    // in gStartupSteps needs all the others filled.
    StartupSteps s{};
    s.seedRandom = SeedRandom;
    s.logMemoryStatus = LogMemoryStatus;
    s.setBaseDirectory = SetBaseDirectory;
    // The window and display mode are read when the step runs, not when the table is built:
    // gStartupSteps is initialised before the window exists.
    s.initRenderer = [] { return InitRenderer(gMainWindow, CurrentDisplayMode()); };
    s.initSound = InitSound;
    s.initInput = InitInput;
    s.loadOverlayFonts = LoadOverlayFonts;
    s.loadCombiSounds = LoadCombiSounds;
    s.loadInfoBottomSounds = LoadInfoBottomSounds;
    s.loadEventSounds = LoadEventSounds;
    s.createHudDeviceObjects = CreateHudDeviceObjects;
    s.applyObjViewDists = ApplyObjViewDists;
    s.loadObjValues = LoadObjValues;
    s.createFrontEnd = CreateFrontEnd;
    s.loadMapButtonTexture = LoadMapButtonTexture;
    s.runFrontEnd = RunFrontEnd;
    s.waitAndUnloadRace = WaitAndUnloadRace;
    s.releaseHudDeviceObjects = ReleaseHudDeviceObjects;
    s.freeOverlayFonts = FreeOverlayFonts;
    s.freeCombiSounds = FreeCombiSounds;
    s.freeInfoBottomSounds = FreeInfoBottomSounds;
    s.freeEventSounds = FreeEventSounds;
    s.releaseInput = ReleaseInput;
    s.stopMusic = StopMusic;
    s.destroyFrontEnd = DestroyFrontEnd;
    s.freeObjValues = FreeObjValues;
    s.freeObjViewDists = FreeObjViewDists;
    s.shutdownSound = SoundSys::Shutdown;
    s.shutdownRenderer = ShutdownRenderer;
    s.openSoundAhead = OpenSoundAhead;
    return s;
}

StartupSteps gStartupSteps = DefaultStartupSteps();

namespace {

// Counter readings at the end of each step; zero for a step not reached.
uint64_t gStartMarks[static_cast<int>(StartStep::Count)] = {};
bool gFirstFrameNoted = false;
void (*gAfterMediaLoaded)() = nullptr;

}  // namespace

void MarkStartStep(StartStep step) {
    const int index = static_cast<int>(step);
    // Count itself is rejected too, since it is the array's length and not a step. Marking a step
    // again overwrites its earlier reading.
    if (index >= 0 && index < static_cast<int>(StartStep::Count)) gStartMarks[index] = Platform::QueryCounter();
}

namespace {

void LogStartTimes() {
    const uint64_t now = Platform::QueryCounter();
    const uint64_t start = gStartMarks[static_cast<int>(StartStep::Program)];
    const double perMs = static_cast<double>(Platform::QueryCounterFrequency()) / 1000.0;
    // Without a Program mark there is no origin to measure from, so no line is written.
    if (start == 0 || perMs <= 0.0) return;
    // Each step's own length: from the end of the last step reached before it.
    double lengths[static_cast<int>(StartStep::Count)] = {};
    uint64_t last = start;
    for (int i = 1; i < static_cast<int>(StartStep::Count); ++i) {
        // A step not reached still reads zero and is skipped with length 0; its time goes to the
        // next step reached. With marks 100, 150, 0, 210 the lengths are 50, 0 and 60 ticks.
        if (gStartMarks[i] < last) continue;
        lengths[i] = static_cast<double>(gStartMarks[i] - last) / perMs;
        last = gStartMarks[i];
    }
    // The last figure runs from the last step reached to now, so the six parts add up to the
    // total.
    LogInfo("shell",
            "start: first frame %.1f ms after the program began (window %.1f, renderer %.1f, sound %.1f, fonts and "
            "sounds %.1f, front end %.1f, first frame %.1f)",
            static_cast<double>(now - start) / perMs, lengths[1], lengths[2], lengths[3], lengths[4], lengths[5],
            static_cast<double>(now - last) / perMs);
}

}  // namespace

void NoteFramePresented() {
    if (gFirstFrameNoted) {
        // Later frames poll here for a waiting call, so it runs on the thread that presents and
        // not on a loading thread.
        if (gAfterMediaLoaded && Platform::Media::LoadedAhead()) {
            void (*fn)() = gAfterMediaLoaded;
            // Cleared before the call, so that fn runs once even if it presents a frame and comes
            // back here.
            gAfterMediaLoaded = nullptr;
            fn();
        }
        return;
    }
    gFirstFrameNoted = true;
    LogStartTimes();
    // The first picture is up: what music and videos need loads meanwhile.
    Platform::Media::LoadAhead();
}

void AfterMediaLoaded(void (*fn)()) {
    if (gFirstFrameNoted && Platform::Media::LoadedAhead()) {
        // A call still waiting is dropped without being run, as when a later one replaces it
        // below. Passing null therefore cancels the waiting call.
        gAfterMediaLoaded = nullptr;
        if (fn) fn();
        return;
    }
    gAfterMediaLoaded = fn;
}

bool RunTimeLimitReached() {
    // A limit of 0 means unlimited; otherwise the time counts from the start of RunGame, not from
    // the program's start.
    return gRunLimitMs != 0 && Platform::GetMilliseconds() - gRunStartMs >= gRunLimitMs;
}

void ReportStartupFailure(const std::string& text) {
    LogError("shell", "%s", text.c_str());
    Platform::ShowMessageBox(nullptr, text.c_str(), "Error", Platform::kMessageBoxIconWarning);
}

bool RunGame() {
    const StartupSteps& s = gStartupSteps;
    gRunLimitMs = RunLimitMs();
    gRunStartMs = Platform::GetMilliseconds();

    s.seedRandom();
    s.logMemoryStatus();
    s.setBaseDirectory();
    if (!gWindowedMode) Platform::ShowPointer(false);

    int32_t width = 0;
    int32_t height = 0;
    if (gMainWindow) Platform::GetClientSize(gMainWindow, width, height);
    std::fprintf(stderr, "Mirvalo: window open %dx%d\n", width, height);
    MarkStartStep(StartStep::Window);
    if (s.openSoundAhead) s.openSoundAhead();

    // Nothing has started yet, so nothing needs releasing; the process ends after this.
    if (!s.initRenderer()) {
        char folder[kUserDataFolderSize];
        GetUserDataFolder(sizeof folder, folder);
        char text[1024];
        std::snprintf(text, sizeof text,
                      "Could not initialize application!\n\nThe graphics device could not be started for a %s "
                      "display of %d x %d. These come from the settings in %s/Config.ini (FullScreen, Xres, Yres, "
                      "WinXres, ColorMode, AntiAlias); the setup program can choose others.",
                      gWindowedMode ? "windowed" : "full-screen", gScreenWidth, gScreenHeight, folder);
        ReportStartupFailure(text);
        return false;
    }
    MarkStartStep(StartStep::Renderer);
    // The result is not looked at: unlike a renderer failure, a false here does not end the run.
    s.initSound();
    MarkStartStep(StartStep::Sound);
    LogMemoryCheckpoint();
    s.initInput();
    s.loadOverlayFonts();
    s.loadCombiSounds();
    s.loadInfoBottomSounds();
    s.loadEventSounds();
    s.createHudDeviceObjects();
    s.applyObjViewDists();
    if (!gObjValues.loaded) s.loadObjValues();
    LogMemoryCheckpoint();
    MarkStartStep(StartStep::Loads);
    s.createFrontEnd();
    // Must follow createFrontEnd, which supplies the language; -1 is passed when that step made no
    // front end.
    s.loadMapButtonTexture(gFrontEnd ? gFrontEnd->language : -1);
    // Blocks for the whole game: the main loop returns only once a quit is requested.
    s.runFrontEnd();

    ShutdownGame();
    std::fprintf(stderr, "Mirvalo: shut down\n");
    return true;
}

uint8_t gQuitFromOutside = 0;
void (*gSaveForOutsideQuit)() = nullptr;

void ShutdownGame() {
    const StartupSteps& s = gStartupSteps;
    EndRaceFrameRate();
    // A quit (a closed window, a termination signal) can come while a race loads.
    StopLoadingThread();
    if (!gRaceUnloaded) s.waitAndUnloadRace(false);
    // Here, on the main thread with the race gone, never in a signal handler: the signal only asked
    // for the quit. The menus save on the way to their quit; a close or a signal skips that way.
    if (gQuitFromOutside) {
        // Cleared before the hook runs, so one outside quit saves once. The save has to come
        // before destroyFrontEnd below, while the front end's records still exist.
        gQuitFromOutside = 0;
        if (gSaveForOutsideQuit) gSaveForOutsideQuit();
    }
    LogMemoryCheckpoint();
    // These were created after the sound and renderer steps, so they are released before the two
    // are shut down at the end.
    s.releaseHudDeviceObjects();
    s.freeOverlayFonts();
    s.freeCombiSounds();
    s.freeInfoBottomSounds();
    s.freeEventSounds();
    s.releaseInput();
    s.stopMusic();
    s.destroyFrontEnd();
    s.freeObjValues();
    s.freeObjViewDists();
    s.shutdownSound();
    s.shutdownRenderer();
    LogMemoryCheckpoint();
    if (!gWindowedMode) Platform::ShowPointer(true);
}

int32_t FactorToHundredthsDb(float v) {
    // Written as a negated comparison so that a NaN, which fails every comparison, is raised to
    // the minimum as well.
    if (!(v >= kMinVolumeFactor)) v = kMinVolumeFactor;
    const double db = 1000.0 * std::log10(static_cast<double>(v) * static_cast<double>(v));
    if (db <= kVolumeSilent) return kVolumeSilent;
    if (db >= kVolumeFull) return kVolumeFull;
    return static_cast<int32_t>(db);
}

void ApplyGameOptions(bool keepVolumes) {
    if (!gFrontEnd || !gFrontEnd->profile) return;
    const int32_t* race = gFrontEnd->profile->raceOptions;
    const int32_t* game = gFrontEnd->profile->gameOptions;
    const RaceData* data = gFrontEnd->raceData;

    gSplitScreenLayout = race[kRaceOptSplitLayout] != 0 ? 1 : 0;
    // A slot without a device gets 0.
    for (int slot = 0; slot < kAutoReverseOptions; ++slot)
        gOptionFlags[slot] = gSlotDevices[slot] && gSlotDevices[slot]->autoReturn != 0 ? 1 : 0;
    gPlayerCameraKind[0] = game[kGameOptCameraKind];
    gWorldOptionFlag = 0;
    gControlOptionA = game[kGameOptControlA] != 0 ? 1 : 0;
    gOptionFlags[4] = game[kGameOptDisplayFlag] != 0 ? 1 : 0;
    gShowMinimap = gOptionFlags[4];
    gSpeedUnitMph = game[kGameOptSpeedUnit] != 0 ? 1 : 0;
    // The aid's own setting, which also decides whether it brakes: choosing the unit a speed is shown
    // in must not hand the car's throttle to the computer.
    gSpeedMarkerOption = game[kGameOptControlBValue] != 0 ? 1 : 0;
    ApplyRaceOverrides();
    gControlOptionB = game[kGameOptControlB] != 0 ? 1 : 0;
    // The number itself is kept here, while gSpeedMarkerOption above holds only whether it is
    // non-zero.
    gControlOptionBValue = game[kGameOptControlBValue];
    gOptionFlags[5] = game[kGameOptHud] != 0 ? 1 : 0;
    if (data) {
        // Both levels take the same menu value, so applying the options again puts the live level
        // back to the chosen one.
        gRaceInfo.OpponentPerformance = data->opponentPerformance;
        gRaceInfo.OpponentLevelLive = data->opponentPerformance;
        gRaceInfo.TrafficLevel = data->trafficDensity;
        gRaceInfo.ArcadeLevel = data->carSetupValue;
    }
    // Inverted: an option value of 0 sets the flag.
    gOptionFlags[6] = game[kGameOptAssistOff] == 0 ? 1 : 0;
    // The damage option counts only for a gameKind above 1; for lower kinds, or without race data,
    // damage is on whatever the option says.
    if (!data || data->gameKind <= 1) gDamageEnabled = 1;
    else gDamageEnabled = race[kRaceOptDamage] != 0 ? 1 : 0;
    // Only 0 or 2 is set here, from the same option as gOptionFlags[5].
    gHudMode = game[kGameOptHud] != 0 ? 2 : 0;
    gCarOptionFlag = 0;
    gCarShadowsOption = game[kGameOptCarShadows] != 0 ? 1 : 0;
    gGameOption9Set = game[kGameOpt9] != 0 ? 1 : 0;
    // The negative scale asks for a restore, so this also ends a mute; keepVolumes leaves both the
    // volumes and a mute as they are.
    if (!keepVolumes) ApplySoundVolumes(-1.0f);
}

void ApplySoundVolumes(float scale) {
    const int32_t* game = GameOptions();
    if (!game) return;
    const bool restore = scale < 0.0f;
    // The scale is squared: at 0.5 a music option of 80 becomes 80 x 0.25 x 0.01 = 0.2. A restore
    // uses the options unscaled.
    const float f = restore ? 1.0f : scale * scale;
    if (!gVolumeDirty[1] || restore) {
        gSoundVolumes[kVolumeMusic] = static_cast<float>(game[kGameOptMusicVolume]) * f * 0.01f;
        gVolumeDirty[1] = 0;
    }
    if (!gVolumeDirty[0] || restore) {
        gSoundVolumes[kVolumeEffects] = static_cast<float>(game[kGameOptEffectVolume]) * f * 0.01f;
        gSoundVolumes[kVolumeAmbient] = static_cast<float>(game[kGameOptAmbientVolume]) * f * 0.01f;
        gVolumeDirty[0] = 0;
        // The master volume leaves out f while the HUD volume below includes it. With the option
        // at 100 and a scale of 0.5, the master factor stays 1 and the HUD factor is 0.175.
        gMasterVolume = FactorToHundredthsDb(static_cast<float>(game[kGameOptMasterVolume]) * 0.01f);
        ApplyVolumeToScriptSounds();
        SetHudSoundVolume(FactorToHundredthsDb(static_cast<float>(game[kGameOptMasterVolume]) * f * kHudVolumeScale));
        // Undoes the silence MuteAllSounds puts on the output itself; the level wanted is already
        // in the volumes above.
        if (gSoundOutput) gSoundOutput->SetVolume(kVolumeFull);
    }
    // Outside both mute checks and without f, so the menu volume follows the option even during a
    // mute or a fade. gFrontEnd cannot be null here, since GameOptions found a profile through it.
    if (gFrontEnd->gui) gFrontEnd->gui->uiVolume = static_cast<float>(game[kGameOptEffectVolume]) * 0.01f;
}

void MuteAllSounds(bool keepMusic) {
    if (!keepMusic) {
        // With keepMusic the flag stays as it was, so scaled calls of ApplySoundVolumes can still
        // change the music factor.
        gVolumeDirty[1] = 1;
        gSoundVolumes[kVolumeMusic] = 0.0f;
    }
    gVolumeDirty[0] = 1;
    gSoundVolumes[kVolumeEffects] = 0.0f;
    gSoundVolumes[kVolumeAmbient] = 0.0f;
    // Stored before ApplyVolumeToScriptSounds, which is given no value of its own;
    // ApplySoundVolumes keeps the same order.
    gMasterVolume = kVolumeSilent;
    ApplyVolumeToScriptSounds();
    SetHudSoundVolume(kVolumeSilent);
    if (gSoundOutput) gSoundOutput->SetVolume(kVolumeSilent);
}
