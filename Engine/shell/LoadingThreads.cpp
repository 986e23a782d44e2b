/*
 * Loads and unloads a race on a background thread, so the main loop can go on while the loading
 * screen is up. StartLoadingThread spawns one thread that runs either LoadScenarioThread, which
 * builds scenario, cars, sounds and scripts from nothing, or QuickReloadThread, which keeps the
 * world and replaces only the cars that changed. The threads share their state through atomic
 * flags: a load is running while gLoadingBusy is set, its failure shows in gLoadingFailed, and a
 * full load ends by setting gRaceReady. Teardown waits for the busy flag to drop before it frees
 * what a load created. A finished thread must still be joined before the next one starts.
 */
#include "shell/LoadingThreads.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <thread>

#include "Platform/win/Thread.h"
#include "Platform/win/Time.h"
#include "ai/Traffic.h"
#include "ai/TrafficLoading.h"
#include "cars/AutoStruct.h"
#include "cars/CarLoading.h"
#include "hud/HudCountdown.h"
#include "hud/HudState.h"
#include "physics/PhysicsWorld.h"
#include "race/MissionObjective.h"
#include "core/ViewState.h"
#include "core/RaceInfo.h"
#include "race/RaceSetup.h"
#include "race/RaceRules.h"
#include "race/RaceSetup.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "render/Camera.h"
#include "render/Particles.h"
#include "scene/PlayerCamera.h"
#include "scene/RaceViews.h"
#include "script/ScriptStep.h"
#include "cars/visuals/SceneEmitters.h"
#include "cars/visuals/WheelEffects.h"
#include "render/RenderSettings.h"
#include "render/RenderTargets.h"
#include "render/Renderer.h"
#include "render/SkidMarks.h"
#include "render/Sparks.h"
#include "render/Texture.h"
#include "scene/WaypointMarkers.h"
#include "script/LevelScript.h"
#include "script/LevelScriptEvents.h"
#include "world/scenario/NamedObject.h"
#include "script/ObstacleRegistry.h"
#include "core/CellGrid.h"
#include "core/Log.h"
#include "script/ScriptCall.h"
#include "shell/FrameDriver.h"
#include "shell/FrontEndInterface.h"
#include "shell/GameStartup.h"
#include "shell/Notifications.h"
#include "shell/RaceFrame.h"
#include "shell/RaceInput.h"
#include "shell/RaceLoadGlobals.h"
#include "shell/WinMain.h"
#include "sound/SoundSettings.h"
#include "sound/SoundSys.h"
#include "world/ModelStore.h"
#include "world/RotorTexture.h"
#include "world/ScenarioSounds.h"
#include "render/SceneServices.h"
#include "cars/CarSetup.h"
#include "world/TrackAnalysis.h"
#include "world/roads/RoadNet.h"
#include "world/scenario/LoadedScenario.h"
#include "world/scenario/ScenarioLoader.h"

// These flags are read and written by the loading thread and by the threads that wait for it, so
// they are atomic. StartLoadingThread raises the busy flag and EndLoad lowers it. gRaceUnloaded
// starts at 1, so an unload before the first load returns at once.
std::atomic<uint8_t> gLoadingBusy{0};
std::atomic<uint8_t> gLoadingFailed{0};
std::atomic<uint8_t> gRaceUnloaded{1};
std::atomic<uint32_t> gLoadsStarted{0};

uint8_t gEnvMapActive = 0;

// In the sample tables -1 means no sample. The initial values matter because the tables can be
// read before the first load has filled them.
int32_t gSurfaceSounds[kSurfaceSoundCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
int32_t gCountdownSamples[kCountdownSampleCount] = {-1, -1, -1, -1, -1};
int32_t gRaceSamples[kRaceSampleCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                          -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

namespace {

constexpr int kDebrisModelSlot = 8;  // gStdModels: the debris part model comes last
// Longest single sleep while padding, so a stop request is noticed after about 50 ms instead of
// after the whole remaining time.
constexpr uint32_t kPadStepMs = 50;
// Cell-grid entries besides the traffic: 16 cars, 64 trailers, 128 loose bodies, 64 rail objects,
// 64 trains and 32 trigger obstacles.
constexpr int32_t kCellGridFixedEntries = 368;
// Factor from scenario file units to physics units: a file position of 250 becomes 25.
constexpr float kPhysicsUnitsPerFileUnit = 0.1f;
// Half a scenario cell in file units. Multiplied by the cell count it gives the distance from the
// centre to the edge, as the world is laid out around the origin.
constexpr float kScenarioCellHalf = 512.0f;
constexpr int32_t kLoopSample = 1;
constexpr int32_t kOneShotSample = 0;
constexpr int32_t kVoiceLoop = 1;
constexpr int32_t kVoicePanned = 1;
constexpr int32_t kVoicePositioned = 2;
constexpr float kVoiceRange = 30.0f;

// The handle stays joinable after the body has returned. It must be joined before it is assigned
// again, because assigning to a joinable std::thread ends the program.
std::thread gLoadingThread;
// Set when the game shuts down during a load: the load ends without padding the loading screen to
// its minimum time.
std::atomic<bool> gLoadingStopRequested{false};

uint32_t ClockNow() { return Platform::GetMilliseconds(); }
void ClockSleep(uint32_t ms) { Platform::SleepMs(ms); }

// Body of the loading thread. Both loads work on the global gRaceInfo itself, not on a copy, so
// the record must stay unchanged while the busy flag is set.
void ThreadBody(bool quick) {
    Platform::SetCurrentThreadPriority(Platform::ThreadPriority::AboveNormal);
    if (quick)
        QuickReloadThread(&gRaceInfo);
    else
        LoadScenarioThread(&gRaceInfo);
}

// Turns the std::system_error that std::thread throws when no thread can be created into a false
// result, so that StartLoadingThread can end the load as failed.
bool SpawnLoadingThread(void (*body)(bool), bool quick) {
    try {
        gLoadingThread = std::thread(body, quick);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// The loading screen stays up for at least the minimum; the padding comes after the work.
void PadToMinimum(uint32_t start, uint32_t minimumMs) {
    if (!gLoadingClock.padMinimum) return;
    for (;;) {
        if (gLoadingStopRequested.load(std::memory_order_acquire)) return;
        // Unsigned subtraction keeps the elapsed time right even when the millisecond counter
        // wraps between start and now.
        const uint32_t elapsed = gLoadingClock.now() - start;
        if (elapsed >= minimumMs) return;
        // Sleeps the rest of the time in slices of at most kPadStepMs: with 120 ms left it sleeps
        // 50, 50 and then about 20 ms, looking at the stop flag before each slice.
        gLoadingClock.sleep(std::min(minimumMs - elapsed, kPadStepMs));
    }
}

// The limit is a global that stays in force until FullTextureSize puts the default back. The
// loaders therefore set it before the scenario and car textures and reset it afterwards.
void LimitTexturesByResolution() { gTextureSizeLimit = TextureSizeLimitFor(gTextureResolution); }
void FullTextureSize() { gTextureSizeLimit = kDefaultTextureSizeLimit; }


// Fills table[i] from names[i], so the order of the file lists fixes which index stands for which
// model. Reordering a list changes what users of the table get.
void LoadModelTable(int32_t* table, const char* const* names, int count, const char* folder, const char* textures) {
    for (int i = 0; i < count; ++i) {
        char path[260];
        std::snprintf(path, sizeof path, "%s\\%s", folder, names[i]);
        table[i] = LoadModel(path, textures);
    }
}

// Takes the slot by reference and sets it to -1 after the free, so the table no longer holds a
// handle to a model that is gone.
void ReleaseModel(int32_t& model) {
    FreeModel(model);
    model = -1;
}

void FreeModelTable(int32_t* table, int count) {
    for (int i = 0; i < count; ++i) ReleaseModel(table[i]);
}

constexpr const char* kCheckpointFiles[7] = {"checkpoint_start.mox", "checkpoint_finish.mox", "checkpoint1.mox",
                                             "checkpoint_box.mox",   "waypoint1.mox",         "boxobject.mox",
                                             "bomkoff.mox"};
constexpr const char* kWaypointFiles[7] = {"waypoint1.mox",      "waypoint1_pf.mox", "waypoint2.mox", "WP_Collectable.mox",
                                           "WP_Location.mox",    "WP_Repair.mox",    "WP_Wexel.mox"};
constexpr const char* kStdFiles[8] = {"Pfeil1.mox", "Pfeil2.mox",  "Leuchtpfeil.mox", "idealobp.mox",
                                      "flame.mox",  "ident_pf.mox", "ident_pf_02.mox", "ident_pf_03.mox"};
constexpr const char* kCollectableFiles[4] = {"schlussel.mox", "hahn.mox", "nitro.mox", "diamant.mox"};
constexpr const char* kStartLightFiles[4] = {"traeger_l.mox", "traeger_r.mox", "traeger_m.mox", "Ampel.mox"};

// The race samples in the order they are loaded; slot -1 is a second load into gCountdownSamples,
// which takes one shared load for all its entries.
struct RaceSampleFile {
    int32_t* table;
    int slot;
    const char* name;
};

void LoadSampleInto(int32_t& handle, const char* name, int32_t kind) {
    char path[260];
    std::snprintf(path, sizeof path, "Sounds\\%s", name);
    handle = SoundSys::LoadSample(path, kind);
}

// The race sounds play the rolling, slide, wobble, shift, boost, siren and countdown samples.
void HandRaceSamplesToSound() {
    // Copies handles out of the load tables into the places the race sounds read. These are
    // copies, so this must run again whenever the tables change, both after loading and after
    // forgetting.
    RaceSoundSamples& r = gRaceSoundSamples;
    for (int k = 0; k < kGroundKinds; ++k) {
        r.rolling[k] = gSurfaceSounds[k];
        // The slide sounds start three entries after the rolling ones: for k = 1, rolling takes
        // entry 1 (rb_gras.wav) and slide takes entry 4 (ru_gras.wav).
        r.slide[k] = gSurfaceSounds[3 + k];
    }
    r.wobble = gSurfaceSounds[8];
    r.shiftPop = gSurfaceSounds[10];
    r.boost = gRaceSamples[16];
    r.siren = gRaceSamples[17];
    for (int k = 0; k < kCountdownSounds; ++k) r.countdown[k] = gCountdownSamples[k];
    r.crashWorld[0] = gRaceSamples[0];
    r.crashWorld[1] = gRaceSamples[1];
    // The first index picks the group of three: row 0 takes entries 5 to 7, the files ending in
    // _l, and row 1 takes entries 2 to 4, the files ending in _h. So crashCar[0][2] is entry 7,
    // ko_carcar_3_l.wav.
    for (int k = 0; k < 3; ++k) {
        r.crashCar[0][k] = gRaceSamples[5 + k];
        r.crashCar[1][k] = gRaceSamples[2 + k];
    }
    r.waypoint = gRaceSamples[23];
    r.tyreBurst = gSurfaceSounds[7];
    r.wreck = gExplosionSamples[0];
    // Loose bodies knock with the car-against-terrain samples, box-shaped ones with the light car knock.
    gPylonBodyHitSample = gRaceSamples[18];
    gPylonWorldHitSample = gRaceSamples[19];
    gPylonBoxHitSample = gRaceSamples[5];
}

void LoadRaceSamples() {
    static constexpr const char* kSurfaceFiles[kSurfaceSoundCount] = {
        "rb_asph.wav", "rb_gras.wav", "rb_schot.wav", "ru_asph.wav", "ru_gras.wav", "ru_scho.wav",
        "fa_wind.wav", "rd_platz.wav", "rd_eier.wav", "fg_motor.wav", "ge_ausf.wav"};
    for (int i = 0; i < kSurfaceSoundCount; ++i) {
        // Cleared first so that an entry skipped below reads as no sample and does not keep a
        // handle from an earlier race.
        gSurfaceSounds[i] = -1;
        // Snow has no asphalt to roll on.
        if (i == 0 && gSurfaceKind == 3) continue;
        LoadSampleInto(gSurfaceSounds[i], kSurfaceFiles[i], kLoopSample);
    }
    int32_t countdown = -1;
    LoadSampleInto(countdown, "waypoint.wav", kOneShotSample);
    // One load serves the whole table, so its entries share a single handle.
    std::fill(std::begin(gCountdownSamples), std::end(gCountdownSamples), countdown);

    int32_t* r = gRaceSamples;
    int32_t* e = gExplosionSamples;
    // The load order differs from the slot order, so each row names its slot. Slots 20 to 22 of
    // gRaceSamples have no row and keep the value they had.
    const RaceSampleFile files[] = {
        {r, 0, "ko_stein_l.wav"},     {r, 1, "ko_stein_h.wav"},     {r, 12, "ko_metal_l.wav"},
        {r, 13, "ko_metal_h.wav"},    {r, 14, "ko_dirt_l.wav"},     {r, 15, "ko_dirt_h.wav"},
        {r, 2, "ko_carcar_1_h.wav"},  {r, 3, "ko_carcar_2_h.wav"},  {r, 4, "ko_carcar_3_h.wav"},
        {r, 5, "ko_carcar_1_l.wav"},  {r, 6, "ko_carcar_2_l.wav"},  {r, 7, "ko_carcar_3_l.wav"},
        {e, 0, "expl_1.wav"},         {e, 1, "expl_2.wav"},         {e, 2, "expl_3.wav"},
        {e, 3, "expl_w.wav"},         {r, 19, "ko_carterr_1_l.wav"}, {r, 18, "ko_carterr_1_h.wav"},
        {r, 11, "ko_holz.wav"},       {r, 8, "ko_pylon.wav"},       {r, 9, "ko_barke1.wav"},
        {r, 10, "ko_barke2.wav"},     {r, 16, "nb_einse.wav"},      {r, 17, "Sirene.wav"},
        {r, 23, "waypoint.wav"},      {r, 24, "waypoint.wav"},      {r, 25, "ticktick.wav"},
        {r, 26, "pieppiep.wav"},
    };
    for (const RaceSampleFile& f : files) LoadSampleInto(f.table[f.slot], f.name, kOneShotSample);
    gPylonSerial = 0;
    HandRaceSamplesToSound();
}

// Only clears the handles and releases nothing. Both teardown paths call SoundSys::Reset first.
// The second hand-over passes the -1 values on to the copies, which would otherwise keep the old
// handles.
void ForgetRaceSamples() {
    std::fill(std::begin(gSurfaceSounds), std::end(gSurfaceSounds), -1);
    std::fill(std::begin(gCountdownSamples), std::end(gCountdownSamples), -1);
    std::fill(std::begin(gRaceSamples), std::end(gRaceSamples), -1);
    std::fill(std::begin(gExplosionSamples), std::end(gExplosionSamples), -1);
    HandRaceSamplesToSound();
    gTickVoice = -1;
}

// Car sound blocks store 16-bit handles. A value that does not fit becomes -1 instead of wrapping:
// 40000 gives -1, where a plain cast would give -25536. Values below -1 become -1 too.
int16_t AsHandle(int32_t v) { return static_cast<int16_t>(v >= -1 && v < 32768 ? v : -1); }

int16_t LoadCarSample(const char* path, int32_t kind) { return AsHandle(SoundSys::LoadSample(path, kind)); }

void StopVoice(int16_t& voice) {
    // The range check keeps -1 and out-of-range values from indexing the voice array. The caller's
    // variable is set to -1 in either case, so stopping twice does no harm.
    if (voice >= 0 && voice < kSoundVoiceCount) gSoundVoices[voice].active = 0;
    voice = -1;
}

void ReleaseCarSample(int16_t& sample) {
    if (sample >= 0) SoundSys::ReleaseSample(sample);
    sample = -1;
}

// A looping voice only while one more stays free for the one-shots of the race.
int16_t StartLoopVoice(int32_t sample, int32_t mode) {
    // A missing sample gives no voice, so callers can pass a handle without testing whether its
    // file loaded.
    if (sample < 0) return -1;
    return AsHandle(SoundSys::PlaySampleKeepOneFree(sample, kVoiceLoop, mode));
}

void PanToPlayer(int16_t voice, const AutoStruct& car) {
    // Panning matters only in split screen. Controller slots count from 1 and the pan positions
    // from 0, so slot 2 becomes position 1. Cars with a slot below 1 keep their voice unpanned.
    // Fewer than three cars use the two sides, more use the corners.
    if (voice < 0 || !gRaceInfo.SplitScreen) return;
    const int32_t slot = RaceCarControllerSlot(car.carIndex);
    if (slot < 1) return;
    if (gRaceInfo.NumCars < 3)
        SoundSys::SetVoiceSidePan(voice, slot - 1);
    else
        SoundSys::SetVoiceCornerPan(voice, slot - 1);
}

void DropCurrentObjective() {
    ClearCurrentObjective();
    ClearMissionCarState();
}

void InitRaceCameras(const RaceInfo& r) {
    CameraViewSetup setup{};
    setup.splitScreen = r.SplitScreen != 0;
    setup.numCars = r.NumCars;
    for (int i = 0; i < 3; ++i) setup.playerSlots[i] = r.Controller[i];
    setup.playerCar = r.PlayerIndex;
    setup.sideBySide = gSplitScreenLayout != 0;
    InitCameraRecords(setup);
}

// Compares only what decides which model and look must be loaded. Other differences between two
// grid entries do not cause a reload.
bool SameCar(const RaceGridEntry& a, const RaceGridEntry& b) {
    return a.CarModel == b.CarModel && a.PaintIndex == b.PaintIndex && a.RimIndex == b.RimIndex;
}

void DetachTrailer(AutoStruct& car) {
    // The index is taken out and cleared before the trailer is freed, so the car never points at a
    // freed trailer. The range check covers cars without one.
    const int32_t t = car.trailerIndex;
    car.trailerIndex = -1;
    if (t >= 0 && t < kMaxTrailers) FreeTrailer(gTrailers[t]);
}

void EndLoad(bool failed) {
    // The failure is stored before the busy flag drops, so a thread that sees the load finished
    // also sees its result. Passing false leaves the flag alone and does not clear it, and
    // QuickReloadThread relies on that after a car failed.
    if (failed) gLoadingFailed.store(1, std::memory_order_release);
    gLoadingBusy.store(0, std::memory_order_release);
}

}  // namespace

// Time, sleeping, padding and thread creation go through this record, so replacing its members
// changes how loads are timed and started without touching the load code.
LoadingClock DefaultLoadingClock() { return LoadingClock{ClockNow, ClockSleep, true, SpawnLoadingThread}; }
LoadingClock gLoadingClock = DefaultLoadingClock();

int32_t TextureSizeLimitFor(int32_t level) {
    static constexpr int32_t kLimits[3] = {512, 1024, 8192};
    // Levels outside the table are clamped: -1 gives 512, 1 gives 1024 and 5 gives 8192.
    return kLimits[std::clamp(level, 0, 2)];
}

// True from the spawn until the join, so also for a thread whose work is already done. Use
// gLoadingBusy to ask whether a load is still running.
bool LoadingThreadOpen() { return gLoadingThread.joinable(); }

void CloseLoadingThread() {
    if (gLoadingThread.joinable()) gLoadingThread.join();
}

void StopLoadingThread() {
    // Must be set before the wait, because it is what cuts the padding short. The loading work
    // itself is not interrupted, so this can still block until that work is done.
    gLoadingStopRequested.store(true, std::memory_order_release);
    while (gLoadingBusy.load(std::memory_order_acquire)) gLoadingClock.sleep(kUnloadPollMs);
    CloseLoadingThread();
}

void StartLoadingThread(bool quick) {
    // Withdraws an earlier stop request, or the new load would skip its minimum time on the
    // loading screen.
    gLoadingStopRequested.store(false, std::memory_order_release);
    // Marks the race as no longer unloaded and remembers the old value, because a failed spawn has
    // to put it back: nothing was loaded then, and an earlier race may still be in memory.
    const uint8_t wasUnloaded = gRaceUnloaded.exchange(0, std::memory_order_acq_rel);
    while (gLoadingBusy.load(std::memory_order_acquire)) gLoadingClock.sleep(kStartPollMs);
    // The previous thread has finished its work; its handle must be given up before a new one.
    CloseLoadingThread();
    // A new load has not failed (yet): whoever polls the flags must not see the last load's failure.
    gLoadingFailed.store(0, std::memory_order_release);
    // Set here and not in the new thread, so a caller that polls straight after this function
    // returns cannot find the flag still down and take the load for finished.
    gLoadingBusy.store(1, std::memory_order_release);
    gLoadsStarted.fetch_add(1, std::memory_order_acq_rel);
    if (gLoadingClock.spawn(ThreadBody, quick)) return;
    // Without a thread nothing was loaded and nothing will clear the busy flag: the load ends as
    // failed at once, and the next frame reports it like any failed load.
    gRaceUnloaded.store(wasUnloaded, std::memory_order_release);
    EndLoad(true);
}

void LoadLevelScripts() {
    char trigger[260];
    // The name appears twice: scenario "Abc" in variant 2 reads Scenarios\Abc\V2\Abc.trg.
    std::snprintf(trigger, sizeof trigger, "Scenarios\\%s\\V%i\\%s.trg", gScenarioName, gScenarioVariant,
                  gScenarioName);
    gLevelScript.Clear(true);
    // Without a script state the script calls are skipped, but the trigger file is still loaded.
    // The scenario objects are registered before OnLoadingDone runs, so the script can already
    // refer to them.
    if (gLevelScript.L) {
        RegisterScenarioObjects();
        CallScriptFunction(gLevelScript.L, "OnLoadingDone");
        CallScriptFunction(gLevelScript.L, "InitDialogFunctions");
    }
    // A mission's own triggers and script come in through the level script (Engine.AddTrigger).
    LoadTriggerFile(trigger);
}

uint32_t LoadScenarioThread(RaceInfo* race) {
    RaceInfo& r = *race;
    const uint32_t start = gLoadingClock.now();
    gLoadingFailed.store(0, std::memory_order_release);
    gQuitRacePosted = 0;
    gRaceMode = 0;
    // The race being loaded has not started: the cars' clocks are set from its clock, not the last race's.
    gRaceTime = 0.0f;

    // The order matters: LoadCheckpointModels creates the physics world and loads the scenario,
    // and the cars come after it. On failure gRaceReady stays unset and the function still returns
    // 0, so the outcome must be read from the flags. What was loaded so far stays until an unload.
    if (!LoadCheckpointModels(&r) || !LoadAllCars(&r)) {
        LogError("shell", "the race in scenario \"%s\" (variant %d) could not be loaded; see the lines above",
                 r.ScenarioName, gScenarioVariant);
        EndLoad(true);
        return 0;
    }

    // Trains and rail objects are loaded only when the road net has at least two nodes, the fewest
    // that can form a connection.
    if (gRoadNet.nodeCount >= 2) {
        char folder[260];
        std::snprintf(folder, sizeof folder, "Scenarios\\%s\\V%i", gScenarioName, gScenarioVariant);
        LoadTrains(folder);
        LoadAniXObjects(folder);
    }

    // Needs the cars in place, because it walks gNumCars to load and start their sounds and to
    // apply their set-up.
    LoadRaceSounds();
    SetupTrackStart();
    SetupRace();
    ReassignTrafficCars();
    gResetExposure = 1;
    gEffectsGravity = gPhysicsGravity;
    InstallCarEffectHooks();
    InitSparks();
    ComputeTrackSpeedProfile();
    InitEffectTemplates();

    gSoundLastPlayed = {-1, -1};
    gSoundEventLog.start = 0;
    gSoundEventLog.count = 0;

    SetupBloomForRace(r);

    for (int32_t i = 0; i < gNumNamedObjects; ++i) UpdatePlacedObjectBounds(gNamedObjects[i]);
    for (int32_t i = 0; i < gNumDynamicObjects; ++i) {
        DynamicObject& d = gDynamicObjects[i];
        // The scaling is done in place, so this loop must run exactly once for each scenario load;
        // a second pass would shrink the positions again. The bounds below are computed from the
        // scaled position.
        d.position = d.position * kPhysicsUnitsPerFileUnit;
        if (d.typeIndex >= 0 && d.typeIndex < gNumObjectTypes) {
            static constexpr float kIdentity[4] = {0, 0, 0, 1};
            GetPlacedObjectBounds(gObjectTypes[d.typeIndex], d.position, kIdentity, 1.0f, d.boundsMin, d.boundsMax);
        } else {
            // An object without a valid type has no model to measure, so its box shrinks to the
            // single point of its position.
            d.boundsMin = d.boundsMax = d.position;
        }
    }
    ClearDynamicObjects();

    std::fill(std::begin(gGroupVisible), std::end(gGroupVisible), 1);
    std::fill(std::begin(gMarkerVisible), std::end(gMarkerVisible), 1);
    for (int32_t i = 0; i < gNumNamedObjects; ++i) NamedObj::Init(i);

    // Runs after the visibility flags and named objects were reset above, so what OnLoadingDone
    // changes there is not overwritten by the load.
    LoadLevelScripts();

    CollectSceneEmitters();
    BuildHud();

    LogMemoryCheckpoint();
    PadToMinimum(start, kFullLoadMinMs);
    // The frame driver takes the race on the first frame that finds it ready; a frame between the two
    // stores finds the thread idle and no race, and waits.
    EndLoad(false);
    // Set last, once everything above is complete. QuickReloadThread does not set it.
    gRaceReady.store(1, std::memory_order_release);
    return 0;
}

bool LoadCheckpointModels(RaceInfo* race) {
    RaceInfo& r = *race;
    // Applies to the scenario and standard model textures loaded below. Both the failure exit and
    // the normal one restore the default.
    LimitTexturesByResolution();
    gPlayerCar = r.PlayerIndex;
    gFogDensity[0] = 0.01f;
    gScenarioLoaded[1] = 0;
    gModeFlagA = 0;
    gModeSettingsApplied = 0;
    gModeFlagB = 0;
    ApplyFogSettings();
    gGameType = r.RaceMode;

    InitRaceCameras(r);
    CreatePhysicsWorld();
    ResetPhysicsWorld();

    // A failed scenario load undoes the physics world and the partly loaded scenario here, so the
    // caller only has to report the failure.
    if (!LoadScenario(r, r.StartRoute)) {
        DestroyPhysicsWorld();
        UnloadScenario(false);
        FullTextureSize();
        return false;
    }
    InitTraffic(r);
    // The walls are given in physics units: a grid 4 cells wide gives 4 * 512 * 0.1 = 204.8 from
    // the centre to the wall.
    PlaceWorldWalls(static_cast<float>(gScenarioGridWidth) * kScenarioCellHalf * kPhysicsUnitsPerFileUnit,
                    static_cast<float>(gScenarioGridHeight) * kScenarioCellHalf * kPhysicsUnitsPerFileUnit);
    ClearEffects();
    ResetPylons();

    LoadModelTable(gCheckpointModels, kCheckpointFiles, 7, "stdstuff", "stdstuff\\Textures");
    LoadModelTable(gWaypointModels, kWaypointFiles, 7, "stdstuff", "stdstuff\\Textures");
    AssignWaypointMarkerModels(r.WaypointRouteKind);
    LoadModelTable(gStdModels, kStdFiles, 8, "stdstuff", "stdstuff\\Textures");
    // The file list fills slots 0 to 7 and this one goes into slot 8. It is a part model, so the
    // teardown frees it on its own with FreePartModel and not with the rest of the table.
    gStdModels[kDebrisModelSlot] = LoadDebrisModels();
    LoadModelTable(gCollectableModels, kCollectableFiles, 4, "stdstuff", "stdstuff\\Textures");
    LoadModelTable(gStartLightModels, kStartLightFiles, 4, "stdstuff\\Startampel", "stdstuff\\Startampel\\Textures");

    SwitchStartLightsOff();

    FullTextureSize();
    return true;
}

// What the car loading and set-up take from the race record and the front end's paint choice.
void PassRaceToCars(const RaceInfo& r) {
    gArcadeLevel = std::clamp(r.ArcadeLevel, 0, 100);
    // A negative mission level means no override. Zero is a valid level and does switch the
    // override on.
    gArcadeOverrideOn = r.MissionArcadeLevel >= 0;
    gArcadeOverride = r.MissionArcadeLevel;
    // Records the paint the cars are about to be loaded with. QuickReloadThread compares the menu
    // choice with these values, so it must do so before calling this function.
    gCarPaintChoice = gCarChoice[0];
    gCarPaintChoiceStyle = gCarChoiceFlags[0];
    gSplitScreen = r.SplitScreen;
    // Counts the cars not driven by the computer. The result is at least 1, so a race with only
    // computer drivers still counts as one player.
    int32_t players = 0;
    for (int32_t i = 0; i < std::clamp(r.NumCars, 0, kMaxCars); ++i) players += r.Controller[i] != kControllerComputer;
    gSplitScreenPlayers = std::max(players, 1);
}

namespace {

// The cockpit goes to the cars whose driver's view can show it: the player's, and every car in split
// screen. A car that has its cockpit keeps it.
void LoadViewedCockpit(const RaceInfo& r, int32_t i) {
    if (i == gPlayerCar || r.SplitScreen) LoadCockpit(&gCars[i]);
}

// One car of the race from its grid entry, with its cockpit where a view needs it.
bool LoadRaceCar(RaceInfo& r, int32_t i) {
    if (!InitCar(i, &r.Grid[i])) return false;
    LoadViewedCockpit(r, i);
    return true;
}

}  // namespace

bool LoadAllCars(RaceInfo* race) {
    RaceInfo& r = *race;
    PassRaceToCars(r);
    LimitTexturesByResolution();
    // At least one car is loaded even when the race record says zero, and never more than gCars
    // can hold.
    const int32_t n = std::clamp(r.NumCars, 1, kMaxCars);
    gNumCars = gNumCarsAtStart = n;
    for (int32_t i = 0; i < n; ++i) {
        LogMemoryCheckpoint();
        if (!LoadRaceCar(r, i)) return false;
    }
    FullTextureSize();
    return true;
}

uint32_t QuickReloadThread(RaceInfo* race) {
    RaceInfo& r = *race;
    const uint32_t start = gLoadingClock.now();
    gLoadingFailed.store(0, std::memory_order_release);
    gRaceTime = 0.0f;  // as for a full load
    // The cameras are set up again only for split screen; otherwise the records from the earlier
    // load stay in use.
    if (r.SplitScreen) InitRaceCameras(r);
    DropCurrentObjective();
    EmptyObstacleGrid();
    if (gTrafficMain) gTrafficMain->Clear();

    const int32_t oldCount = std::clamp(gNumCars, 0, kMaxCars);
    const int32_t newCount = std::clamp(r.NumCars, 1, kMaxCars);
    // The player's paint comes from the menus, not from the race record: a car that wears it is
    // loaded again when another paint was chosen since it was loaded.
    const bool paintChanged = gCarChoice[0] != gCarPaintChoice || gCarChoiceFlags[0] != gCarPaintChoiceStyle;
    PassRaceToCars(r);
    // Decides the fate of each slot before anything is freed. With 4 old and 6 new cars, slots 0
    // to 3 are kept or reloaded, 4 and 5 are new, and the rest stay marked as keep without being
    // used. With 6 old and 4 new cars, slots 4 and 5 are removed. Kept cars are recognised by
    // comparing with gPreviousRaceInfo, which must still describe the race in memory.
    for (int32_t i = 0; i < kMaxCars; ++i) {
        int32_t action = kReloadKeep;
        if (i < newCount)
            action = i >= oldCount ? kReloadNew
                     : SameCar(r.Grid[i], gPreviousRaceInfo.Grid[i]) && !(paintChanged && ChosenPaintFor(i))
                         ? kReloadKeep
                         : kReloadCar;
        else if (i < oldCount)
            action = kReloadRemove;
        r.Grid[i].ReloadAction = action;
    }

    // All old cars go before a new one is loaded, and the loop uses the old count because removed
    // cars lie beyond the new one. Sounds are released car by car, since a reset of the whole
    // sound system would also silence the cars that stay.
    for (int32_t i = 0; i < oldCount; ++i) {
        const int32_t action = r.Grid[i].ReloadAction;
        if (action != kReloadCar && action != kReloadRemove) continue;
        AutoStruct& car = gCars[i];
        ReleaseCarSounds(&car);
        DetachTrailer(car);
        UnloadCar(&car);
    }

    gNumCars = newCount;
    LimitTexturesByResolution();
    for (int32_t i = 0; i < newCount; ++i) {
        const int32_t action = r.Grid[i].ReloadAction;
        if (action != kReloadNew && action != kReloadCar) {
            // A kept car that is now the player's, or a race now in split screen, needs its cockpit.
            LoadViewedCockpit(r, i);
            continue;
        }
        if (!LoadRaceCar(r, i)) {
            LogError("shell", "quick reload: car %d could not be loaded; see the line above", i);
            // The flag is raised now, while the thread carries on to its normal end. The break
            // leaves the remaining cars unloaded, and the flag keeps the dialog result below from
            // being set.
            gLoadingFailed.store(1, std::memory_order_release);
            break;
        }
        // A full load does this for all cars in LoadRaceSounds, which a quick reload does not run,
        // so each newly loaded car gets its sounds here.
        LoadCarEngineSounds(&gCars[i]);
        StartCarEngineSounds(&gCars[i]);
    }

    FullTextureSize();
    // The start route may differ from the last race even though the scenario is the same. The
    // track is therefore read again before the start and the speed profile are worked out from it.
    LoadRaceTrack(gScenarioName, r.StartRoute);
    SetupTrackStart();
    ComputeTrackSpeedProfile();
    AssignWaypointMarkerModels(r.WaypointRouteKind);
    SetupBloomForRace(r);
    LogMemoryCheckpoint();

    // TrafficLevel is a percentage of the traffic cars in memory, rounded down: 50 percent of 31
    // gives 15. The product is formed in 64 bits so it cannot overflow.
    gNumTrafficCars = static_cast<int32_t>(static_cast<int64_t>(r.TrafficLevel) * gNumTrafficCarsLoaded / 100);
    // The cars are registered again by the synchronous reload that completes the restart.
    if (gTrafficMain) gTrafficMain->Reset();

    if (!gLoadingFailed.load(std::memory_order_acquire) && gFrontEnd) gFrontEnd->dialogResult = 2;
    PadToMinimum(start, kQuickReloadMinMs);
    // Passing false does not hide a car that failed above, because EndLoad leaves a raised failure
    // flag as it is.
    EndLoad(false);
    return 0;
}

void WaitAndUnloadRace(bool keepScriptState) {
    // Makes repeated calls harmless. StartLoadingThread clears this flag as soon as a load begins,
    // so a load that failed halfway is still torn down here.
    if (gRaceUnloaded.load(std::memory_order_acquire)) return;
    while (gLoadingBusy.load(std::memory_order_acquire)) gLoadingClock.sleep(kUnloadPollMs);
    ForgetHeldRacePicture();
    UnloadRaceSoundsAndPylons();
    UnloadAllCars();
    UnloadWorld(keepScriptState);
    // Set only after everything is gone, so a thread that sees the flag can rely on the teardown
    // being complete.
    gRaceUnloaded.store(1, std::memory_order_release);
}

// The teardown after a load failed while the replay body was selected: the race's sounds,
// textures, cars, standard models, trains and rail objects, scenario and traffic go; the frame
// ring, the trailers, the physics world and the level script stay for the next load to replace.
// Safe to call twice.
void UnloadRace() {
    while (gLoadingBusy.load(std::memory_order_acquire)) gLoadingClock.sleep(kUnloadPollMs);
    // Withdrawn before the teardown starts, so the race is not announced as ready while its parts
    // are being freed.
    gRaceReady.store(0, std::memory_order_release);
    SoundSys::Reset();
    ForgetRaceSamples();
    for (AutoStruct& car : gCars) car.sound.Clear();
    Gfx::BaseTexture* water = gWaterBumpTexture;
    ReleaseTexture(water);
    gWaterBumpTexture = nullptr;
    ReleaseEnvCubeMap();
    Gfx::BaseTexture* picture = gRaceTexture;
    ReleaseTexture(picture);
    gRaceTexture = nullptr;
    UnloadAllCars();
    FreeModelTable(gStdModels, kDebrisModelSlot);
    FreePartModel(gStdModels[kDebrisModelSlot]);
    gStdModels[kDebrisModelSlot] = -1;
    FreeModelTable(gStartLightModels, 4);
    FinishStuntCamera(false);
    // The trains and rail objects ride the scenario's rails: they go before them, or the next load
    // would add its own to theirs.
    FreeTrains();
    FreeAniXObjects();
    UnloadScenario(false);
    FreeTrafficTables();
    FreeTrafficTypes();
    gRaceUnloaded.store(1, std::memory_order_release);
}

void UnloadRaceSoundsAndPylons() {
    // Has to come before the ready flag is cleared on the next line, since it runs only for a race
    // that had become ready.
    if (gRaceMode == 1 && gRaceReady.load(std::memory_order_acquire)) UpdatePylonBodies();
    gRaceReady.store(0, std::memory_order_release);
    SoundSys::Reset();
    ForgetRaceSamples();
    // The bank is empty now: a car's handles into it would name other samples later.
    for (AutoStruct& car : gCars) car.sound.Clear();
    FreeRewindBuffer();
    Gfx::BaseTexture* water = gWaterBumpTexture;
    ReleaseTexture(water);
    // Cleared by hand because ReleaseTexture was given a local copy of the pointer. A later
    // teardown would otherwise release the same texture again.
    gWaterBumpTexture = nullptr;
    ReleaseEnvCubeMap();
    // Models that outlive the race get their own picture back in place of the rotor target.
    RestoreRotorTextures();
    Gfx::BaseTexture* picture = gRaceTexture;
    ReleaseTexture(picture);
    gRaceTexture = nullptr;
    ResetPylons();
    ClearKickedObjectHistory();
}

void UnloadAllCars() {
    for (int32_t i = 0; i < gNumCars && i < kMaxCars; ++i) UnloadCar(&gCars[i]);
    // With the count at zero a second call does nothing, and a quick reload afterwards would treat
    // every car as new.
    gNumCars = 0;
}

// Frees the models and texture only. Sounds and trailer are the caller's concern:
// QuickReloadThread releases them per car beforehand, while WaitAndUnloadRace resets the whole
// sound system and frees all trailers.
void UnloadCar(AutoStruct* car) {
    if (!car) return;
    FreeCarModels(car);
    for (int32_t& s : car->modelStates) s = 0;
    Gfx::BaseTexture* texture = static_cast<Gfx::BaseTexture*>(car->texture);
    ReleaseTexture(texture);
    car->texture = nullptr;
    car->ownedObject = nullptr;
    car->inRace = car->active = 0;
}

// Undoes what LoadCheckpointModels set up, along with the trains, rail objects and cell grid that
// later steps of the full load added. WaitAndUnloadRace calls it after the sounds and cars are
// gone.
void UnloadWorld(bool keepScriptState) {
    FinishStuntCamera(false);  // no flight outlives its race
    DestroyPhysicsWorld();
    FreeModelTable(gWaypointModels, 7);
    FreeModelTable(gCheckpointModels, 7);
    FreeModelTable(gStdModels, kDebrisModelSlot);
    FreePartModel(gStdModels[kDebrisModelSlot]);
    gStdModels[kDebrisModelSlot] = -1;
    FreeModelTable(gStartLightModels, 4);
    FreeModelTable(gCollectableModels, 4);
    gTargetMarkerModel = -1;
    ForgetWaypointMarkerModels();
    DropCurrentObjective();
    EmptyObstacleGrid();
    if (gTrafficMain) gTrafficMain->Clear();
    UnloadScenario(keepScriptState);
    FreeTrafficTables();
    FreeTrafficTypes();
    FreeAllTrailers();
    FreeTrains();
    FreeAniXObjects();
    FreeCellGrid();
    LogMemoryCheckpoint();
}

// Does more than load sounds: it also prepares the environment map and replay recording, resets
// the HUD and frame timing, applies the options and car set-up, and builds the cell grid. It reads
// the global gRaceInfo and needs the cars and the scenario grid size to be loaded.
void LoadRaceSounds() {
    if (gRaceInfo.SplitScreen) {
        gRaceTexture = LoadTexture("MultiDummy.tga", "stdstuff", nullptr);
        gEnvMapActive = 0;
    } else {
        // The environment map is used only outside split screen, and then only when its setting is
        // above zero.
        gEnvMapActive = gEnvMapMode > 0 ? 1 : 0;
    }
    gEnvCubeReflected = gEnvMapActive;
    gEnvCubePhase = -1;
    LoadWaterBumpTexture();
    CreateEnvCubeMap();
    StartReplayRecording();
    LogMemoryCheckpoint();

    for (int32_t i = 0; i < gNumCars && i < kMaxCars; ++i) LoadCarEngineSounds(&gCars[i]);
    LoadRaceSamples();
    CreateRotorTarget();
    LoadPathScenerySounds();
    LoadObjectTypeSounds();
    LoadAmbientSounds();
    LogMemoryCheckpoint();
    // The voices start in a second pass because the wind loop plays an entry of gSurfaceSounds,
    // which LoadRaceSamples has only just filled.
    for (int32_t i = 0; i < gNumCars && i < kMaxCars; ++i) StartCarEngineSounds(&gCars[i]);

    if (gFrontEnd) gFrontEnd->frozenByDialog = 0;
    gIdleDialogTime = 0.0f;
    gCameraFrozen = 0;
    std::fill(std::begin(gHudFlags), std::end(gHudFlags), 0);
    std::fill(std::begin(gHudFlags2), std::end(gHudFlags2), 0);
    gMirrorEnabled = 0;
    gFreeCamDistance = 0.0f;
    gHudCounterA = 0;
    std::fill(std::begin(gHudCounters), std::end(gHudCounters), 0);
    gHudCounterC = 0;
    std::fill(std::begin(gHudCounterD), std::end(gHudCounterD), 0);
    // The first race frame measures its interval from here, on the frame driver's own clock: a stamp
    // from any other clock would make the first frame's length (and so the whole race) depend on when
    // this thread happened to finish. The frame driver does not read its clock while a load runs.
    gLastFrameMs = gFrameDriverCalls.clock();
    // Gives the first frame a plausible previous interval of 20 ms, as no earlier frame of this
    // race exists.
    gPrevIntervalMs = 20;
    gRaceSoundTimer = gRaceClockUnscaled = 0.0f;
    gPylonSoundState = 0;

    ApplyGameOptions(true);  // the volumes follow on the main thread when the load ends
    for (int32_t i = 0; i < gNumCars && i < kMaxCars; ++i) ApplyCarSetup(&gCars[i], 0);

    const float w = static_cast<float>(gScenarioGridWidth) * kScenarioCellHalf;
    const float h = static_cast<float>(gScenarioGridHeight) * kScenarioCellHalf;
    // The grid works in file units, unlike the walls: 4 cells wide gives -2048 to 2048. With room
    // for 100 traffic cars it holds 100 + 368 = 468 entries.
    BuildCellGrid(gTrafficCapacity + kCellGridFixedEntries, -w, -h, w, h);
}

void LoadCarEngineSounds(AutoStruct* car) {
    if (!car) return;
    CarSoundBlock& s = car->sound;
    const CarData& d = car->carData;
    char path[260];
    // The full set of engine samples goes to every car in a race of one or two, and otherwise only
    // to the player's car. The others make do with the single engine sample below.
    if (gRaceInfo.NumCars < 3 || car->carIndex == gPlayerCar) {
        for (int k = 0; k < 3; ++k) {
            // The file name is the engine name followed directly by the speed: name "abc" with
            // speed 3000 reads Motoren2\abc3000.wav. Speeds 0 to 2 belong to set A and 3 to 5 to
            // set B.
            std::snprintf(path, sizeof path, "Motoren2\\%s%i.wav", d.engineNameA, d.engineSpeeds[k]);
            s.engineSamplesA[k] = LoadCarSample(path, kLoopSample);
            std::snprintf(path, sizeof path, "Motoren2\\%s%i.wav", d.engineNameB, d.engineSpeeds[3 + k]);
            s.engineSamplesB[k] = LoadCarSample(path, kLoopSample);
        }
        std::snprintf(path, sizeof path, "Motoren2\\m_saug_%i.wav", d.SaugSound);
        s.intakeSample = LoadCarSample(path, kLoopSample);
        std::snprintf(path, sizeof path, "Motoren2\\m_last_%i.wav", d.LastSound);
        s.loadSample = LoadCarSample(path, kLoopSample);
        s.dzbSample = LoadCarSample("Motoren2\\m_dzb.wav", kLoopSample);
        s.gearSamples[0] = LoadCarSample("Motoren2\\ge_scht.wav", kOneShotSample);
        s.gearSamples[1] = LoadCarSample("Motoren2\\ge_schd.wav", kOneShotSample);
        s.gearSamples[2] = LoadCarSample("Motoren2\\ge_schr.wav", kOneShotSample);
    }
    // Falls back to one engine sample when set A did not load or was not wanted. A car that
    // skipped the block above is judged by what the slot held before, so its sound block must be
    // empty on entry; ReleaseCarSounds leaves -1 there.
    if (s.engineSamplesA[0] < 0) {
        std::snprintf(path, sizeof path, "Motoren2\\m_ms_%i_6000.wav", d.MotoSound);
        s.engineSample = LoadCarSample(path, kLoopSample);
    }
    std::snprintf(path, sizeof path, "Autos\\%s\\Hupe.wav", d.folderName);
    s.hornSample = LoadCarSample(path, kLoopSample);
}

void StartCarEngineSounds(AutoStruct* car) {
    if (!car) return;
    CarSoundBlock& s = car->sound;
    const bool split = gRaceInfo.SplitScreen != 0;
    const int32_t mode = split ? kVoicePanned : kVoicePositioned;
    // The single engine sample takes precedence. It exists only when set A has no first sample, so
    // the two kinds of engine sound do not play together.
    if (s.engineSample >= 0) {
        s.engineVoice = StartLoopVoice(s.engineSample, mode);
        PanToPlayer(s.engineVoice, *car);
    } else {
        bool allSix = true;
        // The six loops start together or not at all, because they form one engine sound between
        // them.
        for (int k = 0; k < 3; ++k) allSix = allSix && s.engineSamplesA[k] >= 0 && s.engineSamplesB[k] >= 0;
        if (allSix) {
            for (int k = 0; k < 3; ++k) {
                s.engineVoicesA[k] = StartLoopVoice(s.engineSamplesA[k], mode);
                PanToPlayer(s.engineVoicesA[k], *car);
                s.engineVoicesB[k] = StartLoopVoice(s.engineSamplesB[k], mode);
                PanToPlayer(s.engineVoicesB[k], *car);
            }
        }
    }
    // In split screen both cars of a two-car race get the wind loop, and with more cars none does.
    // Otherwise only the player's car has it.
    const bool hearsWind = split ? gRaceInfo.NumCars < 3 : car->carIndex == gPlayerCar;
    if (hearsWind) {
        s.windVoice = StartLoopVoice(gSurfaceSounds[kSurfaceSoundWind], kVoicePositioned);
        if (s.windVoice >= 0) SoundSys::SetVoiceRange(s.windVoice, kVoiceRange);
    }
    if (s.loadSample >= 0) {
        s.loadVoice = StartLoopVoice(s.loadSample, kVoicePositioned);
        if (s.loadVoice >= 0) SoundSys::SetVoiceRange(s.loadVoice, kVoiceRange);
    }
}

void ReleaseCarSounds(AutoStruct* car) {
    if (!car) return;
    CarSoundBlock& s = car->sound;
    // Voices are stopped before the samples are released, so no voice is left playing a sample
    // that is gone. Rolling, slide, wobble, wind and siren voices play samples shared by all cars,
    // which is why only their voices end here.
    for (int k = 0; k < 3; ++k) {
        StopVoice(s.engineVoicesA[k]);
        StopVoice(s.engineVoicesB[k]);
        StopVoice(s.rollingVoices[k]);
        StopVoice(s.slideVoices[k]);
    }
    StopVoice(s.engineVoice);
    StopVoice(s.wobbleVoice);
    StopVoice(s.intakeVoice);
    StopVoice(s.loadVoice);
    StopVoice(s.windVoice);
    StopVoice(s.hornVoice);
    StopVoice(s.sirenVoice);
    for (int k = 0; k < 3; ++k) {
        ReleaseCarSample(s.engineSamplesA[k]);
        ReleaseCarSample(s.engineSamplesB[k]);
        ReleaseCarSample(s.gearSamples[k]);
    }
    ReleaseCarSample(s.engineSample);
    ReleaseCarSample(s.intakeSample);
    ReleaseCarSample(s.loadSample);
    ReleaseCarSample(s.dzbSample);
    ReleaseCarSample(s.hornSample);
}

// Both callers run this just before they clear gTrafficMain, and UnloadWorld also before it frees
// the scenario and the cell grid, so the notifications go out while those still exist.
void EmptyObstacleGrid() {
    SwapCellGridBuffers();
    ObstacleGrid::DiffAndNotify();
}

void FireDroneActionEvent(AutoStruct* car) {
    // The script gets the car's index and not its address. A null car raises no event.
    if (car) CallScriptEvent(gLevelScript.L, "OnDroneAction", {ScriptArg::Car(car->carIndex)}, true);
}
