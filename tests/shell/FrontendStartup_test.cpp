// Start-up and shutdown order of a run, the renderer failure, shutdown after a partial start, and
// the option-to-volume routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Platform/gfx/Gfx.h"
#include "Platform/win/MessageBox.h"
#include "Platform/win/Time.h"
#include "race/ProfileData.h"
#include "gui/GuiManager.h"
#include "hud/HudSounds.h"
#include "race/RaceData.h"
#include "render/Renderer.h"
#include "shell/FrontEndInterface.h"
#include "shell/GameStartup.h"
#include "input/InputDevices.h"
#include "shell/ConfigIni.h"
#include "shell/LoadingThreads.h"
#include "shell/WinMain.h"
#include "sound/Music.h"
#include "sound/ScriptSounds.h"
#include "sound/SoundSys.h"
#include "world/SceneryObjects.h"

namespace {

// Swaps the game's start and shutdown steps for recorders that append a name to gCalls, so that
// RunGame and ShutdownGame can be checked by comparing lists. The real steps are then run against
// subsystems that were not started or only partly started. A second group writes options into the
// profile of a temporary front end, calls the volume and option routines, and reads the globals
// they set. The last test drives a deferred call with presented frames. Since gStartupSteps,
// gFrontEnd and the volume flags are shared by the whole test program, the fixtures reset them
// around each test.
std::vector<std::string> gCalls;
// Result of the recorded InitRenderer. A test sets it to false before RunGame to play a failed
// graphics device; SetUp puts it back to true.
bool gRendererStarts = true;

// The lambda needs no capture because gCalls has static storage. It only records, so steps that
// take an argument, return a result or change state are written out in RecordingSteps.
#define REC(name) [] { gCalls.push_back(name); }

StartupSteps RecordingSteps() {
    StartupSteps s{};
    s.seedRandom = REC("SeedRandom");
    s.logMemoryStatus = REC("LogMemoryStatus");
    s.setBaseDirectory = REC("SetBaseDirectory");
    s.initRenderer = [] {
        gCalls.push_back("InitRenderer");
        return gRendererStarts;
    };
    s.initSound = [] {
        gCalls.push_back("SoundInit");
        return false;  // a silent run goes on
    };
    s.initInput = REC("InitInput");
    s.loadOverlayFonts = REC("LoadOverlayFonts");
    s.loadCombiSounds = REC("LoadCombiSounds");
    s.loadInfoBottomSounds = REC("LoadInfoBottomSounds");
    s.loadEventSounds = REC("LoadEventSounds");
    s.createHudDeviceObjects = REC("CreateHudDeviceObjects");
    s.applyObjViewDists = REC("ApplyObjViewDists");
    // Sets the loaded flag as well as recording, because RunGame skips this step when the flag is
    // already set.
    s.loadObjValues = [] {
        gCalls.push_back("LoadObjValues");
        gObjValues.loaded = true;
    };
    s.createFrontEnd = REC("CreateFrontEnd");
    s.loadMapButtonTexture = [](int32_t) { gCalls.push_back("LoadMapButtonTexture"); };
    s.runFrontEnd = REC("Run");
    s.waitAndUnloadRace = [](bool) { gCalls.push_back("WaitAndUnloadRace"); };
    s.releaseHudDeviceObjects = REC("ReleaseHudDeviceObjects");
    s.freeOverlayFonts = REC("FreeOverlayFonts");
    s.freeCombiSounds = REC("FreeCombiSounds");
    s.freeInfoBottomSounds = REC("FreeInfoBottomSounds");
    s.freeEventSounds = REC("FreeEventSounds");
    s.releaseInput = REC("ReleaseInput");
    s.stopMusic = REC("StopMusic");
    s.destroyFrontEnd = REC("DestroyFrontEnd");
    // Clears the flag again, which is what lets a second RunGame in the same test record
    // LoadObjValues once more.
    s.freeObjValues = [] {
        gCalls.push_back("FreeObjValues");
        gObjValues.loaded = false;
    };
    s.freeObjViewDists = REC("FreeObjViewDists");
    s.shutdownSound = REC("SoundShutdown");
    s.shutdownRenderer = REC("ShutdownRenderer");
    s.openSoundAhead = REC("OpenSoundAhead");
    return s;
}

// Installs the recorders for each test and puts the default steps back afterwards, so that tests
// running later in the same process do not call recorders. With gRaceUnloaded at 1, ShutdownGame
// finds no race to unload and WaitAndUnloadRace stays out of the lists.
class StartupOrder : public ::testing::Test {
protected:
    void SetUp() override {
        gCalls.clear();
        gRendererStarts = true;
        gStartupSteps = RecordingSteps();
        gWindowedMode = 1;
        gObjValues.loaded = false;
        gRaceUnloaded = 1;
    }
    void TearDown() override {
        gStartupSteps = DefaultStartupSteps();
        gRaceUnloaded = 1;
        gObjValues.loaded = false;
    }
};

// OpenSoundAhead comes before InitRenderer, so it also shows up in the list of a run whose
// renderer fails.
const std::vector<std::string> kStartOrder = {
    "SeedRandom", "LogMemoryStatus", "SetBaseDirectory", "OpenSoundAhead", "InitRenderer", "SoundInit", "InitInput",
    "LoadOverlayFonts", "LoadCombiSounds", "LoadInfoBottomSounds", "LoadEventSounds", "CreateHudDeviceObjects",
    "ApplyObjViewDists", "LoadObjValues", "CreateFrontEnd", "LoadMapButtonTexture", "Run"};
// Not an exact mirror of kStartOrder: the overlay fonts and the three sound sets are freed in the
// order they were loaded. The renderer, started before sound and input, goes last.
const std::vector<std::string> kShutdownOrder = {
    "ReleaseHudDeviceObjects", "FreeOverlayFonts", "FreeCombiSounds", "FreeInfoBottomSounds", "FreeEventSounds",
    "ReleaseInput", "StopMusic", "DestroyFrontEnd", "FreeObjValues", "FreeObjViewDists", "SoundShutdown",
    "ShutdownRenderer"};

// The first list is taken by value, so appending to it leaves the constant order lists unchanged.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(StartupOrder, StartsInOrderAndShutsDownInReverse) {
    EXPECT_TRUE(RunGame());
    // RunGame shuts down by itself when the front end returns; the test makes no ShutdownGame call
    // of its own.
    EXPECT_EQ(gCalls, Concat(kStartOrder, kShutdownOrder));
}

TEST_F(StartupOrder, UnloadsALoadedRaceFirst) {
    RunGame();  // a race cannot load without a front end; pretend the run left one in memory
    gCalls.clear();
    // 0 means a race is still in memory. The recorded unload step does not touch this flag, so
    // TearDown sets it back to 1.
    gRaceUnloaded = 0;
    ShutdownGame();
    EXPECT_EQ(gCalls, Concat({"WaitAndUnloadRace"}, kShutdownOrder));
}

TEST_F(StartupOrder, AFailedRendererEndsTheRunWithNothingElseStartedOrReleased) {
    gRendererStarts = false;
    std::vector<Platform::MessageBoxRecord> boxes;
    // The recorder keeps a pointer to this local vector, so it must be taken out again before the
    // test ends.
    Platform::SetMessageBoxRecorder(&boxes);
    EXPECT_FALSE(RunGame());
    Platform::SetMessageBoxRecorder(nullptr);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"SeedRandom", "LogMemoryStatus", "SetBaseDirectory", "OpenSoundAhead",
                                                "InitRenderer"}));
    // The player learns which device failed and which settings it was started with.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error");
    // rfind with start position 0 can only match at index 0, so a result of 0 means that the text
    // begins with this sentence. The word "windowed" follows from gWindowedMode being 1 in SetUp.
    EXPECT_EQ(boxes[0].text.rfind("Could not initialize application!\n\nThe graphics device could not be started for a "
                                  "windowed display of ",
                                  0),
              0u)
        << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("/Config.ini (FullScreen, Xres, Yres"), std::string::npos) << boxes[0].text;
}

TEST_F(StartupOrder, ASecondRunLoadsTheObjectValuesAgain) {
    RunGame();
    gCalls.clear();
    RunGame();
    EXPECT_EQ(gCalls, Concat(kStartOrder, kShutdownOrder));
    // Already loaded (kept by some earlier code path): not loaded twice.
    gCalls.clear();
    gObjValues.loaded = true;
    // This replacement records without clearing the flag, unlike the step in RecordingSteps, so
    // the values count as loaded throughout the run.
    gStartupSteps.freeObjValues = REC("FreeObjValues");
    RunGame();
    EXPECT_EQ(std::count(gCalls.begin(), gCalls.end(), "LoadObjValues"), 0);
}

// The real shutdown steps must cope with subsystems that never started.
TEST(Shutdown, IsSafeWhenNothingStarted) {
    gStartupSteps = DefaultStartupSteps();
    gRaceUnloaded = 1;
    gWindowedMode = 1;
    ShutdownGame();
    // The second call meets the state the first one left behind, so each step must also cope with
    // being repeated.
    ShutdownGame();
    EXPECT_EQ(gFrontEnd, nullptr);
    EXPECT_EQ(gRenderDevice, nullptr);
}

TEST(Shutdown, IsSafeAfterEachPartialStart) {
    // The default backend is process-wide, so the GL one is restored at the end of the test.
    Gfx::SetDefaultBackend(Gfx::Backend::Null);
    gStartupSteps = DefaultStartupSteps();
    gWindowedMode = 1;
    // Start only the first n subsystems of the list, then shut everything down.
    for (int n = 0; n <= 3; ++n) {
        // The starts add up: n = 0 starts nothing, n = 2 starts input and sound, n = 3 adds the
        // front end. Each pass begins after a full shutdown.
        if (n >= 1) InitInput();
        if (n >= 2) SoundSys::Init();
        // Ownership passes to ShutdownGame, which must delete the object and leave the pointer
        // null; there is no delete here.
        if (n >= 3) gFrontEnd = new FE_Interface();
        ShutdownGame();
        EXPECT_EQ(gFrontEnd, nullptr);
    }
    Gfx::SetDefaultBackend(Gfx::Backend::GL);
}

// Options set to the profile defaults, inside a front end of their own.
class Volumes : public ::testing::Test {
protected:
    void SetUp() override {
        gFrontEnd = new FE_Interface();
        gVolumeDirty[0] = gVolumeDirty[1] = 0;
    }
    void TearDown() override {
        delete gFrontEnd;
        // Cleared after the delete because later tests and ShutdownGame look at this global.
        gFrontEnd = nullptr;
        gVolumeDirty[0] = gVolumeDirty[1] = 0;
    }
    int32_t* game() { return gFrontEnd->profile->gameOptions; }
};

TEST_F(Volumes, MasterVolumeInHundredthsOfADecibel) {
    const struct {
        int32_t percent;
        int32_t expected;
    } cases[] = {{0, -10000}, {50, -602}, {100, 0}, {10, -2000}, {1, -4000}, {-5, -10000}, {200, 0}};
    // The expected values are 2000 x log10(percent / 100): 50 gives -602.06, cut to -602, and 10
    // gives -2000. Zero has no logarithm and takes the floor of -10000; -5 is treated like 0 and
    // 200 like 100.
    for (const auto& c : cases) {
        game()[kGameOptMasterVolume] = c.percent;
        ApplySoundVolumes(-1.0f);
        EXPECT_EQ(gMasterVolume, c.expected) << c.percent;
        EXPECT_EQ(gScriptSoundVolume, c.expected) << c.percent;
    }
}

TEST_F(Volumes, ScaleSquaresTheFactorsButNotTheMaster) {
    // The factor 0.5 is squared to 0.25, so effects drop from 0.8 to 0.2 and music from 0.2 to
    // 0.05.
    ApplySoundVolumes(0.5f);
    EXPECT_FLOAT_EQ(gSoundVolumes[kVolumeEffects], 0.8f * 0.25f);
    EXPECT_FLOAT_EQ(gSoundVolumes[kVolumeMusic], 0.2f * 0.25f);
    EXPECT_FLOAT_EQ(gSoundVolumes[kVolumeAmbient], 0.8f * 0.25f);
    EXPECT_EQ(gMasterVolume, 0);
    // HUD: 100 x 0.25 x 0.007 = 0.175 -> 1000 log10(0.030625) = -1513.9
    EXPECT_EQ(gHudSoundVolume, -1513);
    // The interface volume keeps its 0.8; the scale does not reach it.
    EXPECT_FLOAT_EQ(gFrontEnd->gui->uiVolume, 0.8f);
}

TEST_F(Volumes, MutingIsStickyUntilARestore) {
    ApplySoundVolumes(-1.0f);
    MuteAllSounds(false);
    // A positive scale does not lift a mute. Only the negative argument further down brings back
    // the option volumes and clears both flags.
    ApplySoundVolumes(0.5f);
    EXPECT_EQ(gSoundVolumes[kVolumeEffects], 0.0f);
    EXPECT_EQ(gSoundVolumes[kVolumeMusic], 0.0f);
    EXPECT_EQ(gSoundVolumes[kVolumeAmbient], 0.0f);
    EXPECT_EQ(gMasterVolume, kVolumeSilent);
    EXPECT_EQ(gHudSoundVolume, kVolumeSilent);
    ApplySoundVolumes(-1.0f);
    EXPECT_FLOAT_EQ(gSoundVolumes[kVolumeEffects], 0.8f);
    EXPECT_FLOAT_EQ(gSoundVolumes[kVolumeMusic], 0.2f);
    EXPECT_EQ(gMasterVolume, 0);
    EXPECT_EQ(gVolumeDirty[0], 0);
    EXPECT_EQ(gVolumeDirty[1], 0);
}

TEST_F(Volumes, MutingWithKeepMusicLeavesTheMusicPlaying) {
    ApplySoundVolumes(-1.0f);
    MuteAllSounds(true);
    EXPECT_FLOAT_EQ(gSoundVolumes[kVolumeMusic], 0.2f);
    // Slot 1 of the flags belongs to the music. It stays 0 here, which is why the later scale
    // still applies to the music.
    EXPECT_EQ(gVolumeDirty[1], 0);
    EXPECT_EQ(gSoundVolumes[kVolumeEffects], 0.0f);
    // Ducking still reaches the music, not the muted effects.
    ApplySoundVolumes(0.5f);
    EXPECT_FLOAT_EQ(gSoundVolumes[kVolumeMusic], 0.05f);
    EXPECT_EQ(gSoundVolumes[kVolumeEffects], 0.0f);
}

TEST_F(Volumes, GameOptionsBecomeTheGameSwitches) {
    int32_t* race = gFrontEnd->profile->raceOptions;
    game()[3] = 4;
    game()[4] = 1;
    game()[0] = 0;
    game()[5] = 0;
    // Neither 0 nor 1 on purpose: gControlOptionA must come out as 1, not as a copy of the 7.
    game()[8] = 7;
    race[9] = 1;
    race[1] = 0;
    gFrontEnd->raceData->gameKind = 4;
    // Sets the mute flags first, so that the two ApplyGameOptions calls can be told apart: true
    // leaves them set, false clears them.
    MuteAllSounds(false);
    ApplyGameOptions(true);
    EXPECT_EQ(gPlayerCameraKind[0], 4);
    EXPECT_EQ(gHudMode, 2);
    EXPECT_EQ(gOptionFlags[5], 1);
    EXPECT_EQ(gOptionFlags[6], 1);
    EXPECT_EQ(gCarShadowsOption, 0);
    EXPECT_EQ(gControlOptionA, 1);
    EXPECT_EQ(gSplitScreenLayout, 1);
    EXPECT_EQ(gDamageEnabled, 0);
    EXPECT_EQ(gVolumeDirty[0], 1);  // kept
    // The options stay as they were. The race option that left damage off for game kind 4 no
    // longer decides it for kind 1, where damage is on.
    gFrontEnd->raceData->gameKind = 1;
    ApplyGameOptions(false);
    EXPECT_EQ(gDamageEnabled, 1);
    EXPECT_EQ(gVolumeDirty[0], 0);
}

// The speed unit (game option 7) and the driving aid (game option 1) are two switches: showing speeds in
// mph never hands the player's throttle to the computer's speed plan.
TEST_F(Volumes, TheSpeedUnitAndTheDrivingAidAreSeparateSwitches) {
    const struct {
        int32_t unitOption, aidOption;
        uint8_t mph, aid;
    } cases[] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}, {0, 2, 0, 1}, {1, 2, 1, 1}};
    for (const auto& c : cases) {
        game()[7] = c.unitOption;
        game()[1] = c.aidOption;
        ApplyGameOptions(true);
        EXPECT_EQ(gSpeedUnitMph, c.mph) << c.unitOption << " " << c.aidOption;
        EXPECT_EQ(gSpeedMarkerOption, c.aid) << c.unitOption << " " << c.aidOption;
        // The raw option value is kept here, while gSpeedMarkerOption is reduced to 0 or 1: an aid
        // option of 2 gives 2 and 1.
        EXPECT_EQ(gControlOptionBValue, c.aidOption);
    }
    // The switches are globals that outlive this fixture's profile, so they are applied once more
    // with both options at 0.
    game()[7] = game()[1] = 0;
    ApplyGameOptions(true);
}

}  // namespace

// The first music track waits behind the first picture: the call runs from a presented frame once
// the media libraries have loaded behind it, once; asked again afterwards, it runs at once.
namespace {
int gMediaCalls = 0;
void CountMediaCall() { ++gMediaCalls; }
}  // namespace

TEST(AfterMediaLoaded, RunsOnceFromAPresentedFrameOnceTheMediaLibrariesAreLoaded) {
    gMediaCalls = 0;
    AfterMediaLoaded(CountMediaCall);
    // An earlier test of this program may have presented the first frame already, in which case the
    // call may have run at once; either way it runs exactly once.
    for (int i = 0; i < 2000 && gMediaCalls == 0; ++i) {
        // Repeated because the libraries load in the background and an early frame may come before
        // they are ready. With 5 ms of sleep per pass, the loop gives up after roughly ten
        // seconds.
        NoteFramePresented();
        if (gMediaCalls == 0) Platform::SleepMs(5);
    }
    // Stops the test on failure, since the counts below build on exactly one call.
    ASSERT_EQ(gMediaCalls, 1);
    for (int i = 0; i < 3; ++i) NoteFramePresented();
    EXPECT_EQ(gMediaCalls, 1);
    // Now the call runs inside AfterMediaLoaded itself, so the count is 2 before another frame.
    // The frame after it shows that the call was not queued as well.
    AfterMediaLoaded(CountMediaCall);
    EXPECT_EQ(gMediaCalls, 2);
    NoteFramePresented();
    EXPECT_EQ(gMediaCalls, 2);
}
