// Loading a race on a worker thread while the main thread keeps drawing the loading screen, and
// tearing it down again. The thread and the main loop hand over through the flags below: each is
// written once, after the data it announces (release), and read with acquire.
#pragma once

#include <atomic>
#include <cstdint>

#include "scene/RaceSounds.h"  // gTickVoice and the race samples the race sounds play
#include "cars/explosions/Explosions.h"  // gExplosionSamples the race sound loader fills
#include "world/StdModels.h"  // the standard model handles the race load fills

struct RaceInfo;
// Empties the obstacle cell grid and reports every object that was in it as having left.
void EmptyObstacleGrid();

class AutoStruct;
struct NamedObj;

extern std::atomic<uint8_t> gLoadingBusy;    // a loading thread runs
extern std::atomic<uint8_t> gLoadingFailed;  // the last load failed
extern std::atomic<uint8_t> gRaceUnloaded;   // nothing is loaded that would need unloading
extern std::atomic<uint32_t> gLoadsStarted;  // counts StartLoadingThread calls, threads started or not
// gRaceReady (render/Renderer.h): a race is loaded and frames may run.

// True while a loading thread has ended but its handle has not been closed by the frame driver.
bool LoadingThreadOpen();
// Joins the ended loading thread and forgets it. Only called once gLoadingBusy is clear.
void CloseLoadingThread();

// The shutdown's end of a load: a running load is told to leave out the loading screen's minimum
// time and waited for, and its thread is joined (a thread left running or unjoined at exit aborts
// the program). The race it loaded stays for WaitAndUnloadRace.
void StopLoadingThread();

// Starts the quick reload (same scenario) or the full load on the loading thread; waits for a
// running load first. A thread that cannot be started leaves no busy flag: the load counts as
// failed and the front end is told through "BadDisc".
void StartLoadingThread(bool quick);
// Waits for a running loading thread, then unloads the race unless it is already unloaded.
// keepScriptState keeps the level's Lua state for the next race.
void WaitAndUnloadRace(bool keepScriptState);
// The race's level scripts from the start: the trigger tables cleared (the Lua state stays), the
// scenario's objects registered, "OnLoadingDone" and "InitDialogFunctions" sent, then the town's
// trigger file and, in a mission, the mission's own (Mission<id>.trg) loaded and run. The full load
// and the restart in place both start a race's script this way.
void LoadLevelScripts();

// The loading thread's clock: the minimum durations (a full load stays on screen for 4 s, a quick
// reload for 1 s) are padded with sleep after the work. Tests put their own clock here; padMinimum
// off (benchmarks) loads as fast as the work allows. spawn starts the thread; false when it could
// not be started.
struct LoadingClock {
    uint32_t (*now)();
    void (*sleep)(uint32_t milliseconds);
    bool padMinimum;
    bool (*spawn)(void (*body)(bool quick), bool quick);
};
extern LoadingClock gLoadingClock;
LoadingClock DefaultLoadingClock();
constexpr uint32_t kFullLoadMinMs = 4000;
constexpr uint32_t kQuickReloadMinMs = 1000;
constexpr uint32_t kStartPollMs = 100;   // StartLoadingThread waiting for a running load
constexpr uint32_t kUnloadPollMs = 50;   // WaitAndUnloadRace waiting for a running load

// The thread procedures, on the race record gRaceInfo.
uint32_t LoadScenarioThread(RaceInfo* race);
uint32_t QuickReloadThread(RaceInfo* race);

// The steps of a load and an unload. Every unload step may run again on what it already emptied.
bool LoadCheckpointModels(RaceInfo* race);
bool LoadAllCars(RaceInfo* race);
void LoadRaceSounds();
void LoadCarEngineSounds(AutoStruct* car);
void StartCarEngineSounds(AutoStruct* car);
void ReleaseCarSounds(AutoStruct* car);
void UnloadCar(AutoStruct* car);
void UnloadAllCars();
void UnloadWorld(bool keepScriptState);
void UnloadRaceSoundsAndPylons();

// The texture size of the loaders for a "TexRes" level: 0 -> 512, 1 -> 1024, 2 -> 8192 texels.
// The settings reader does not clamp the key, so a level below 0 takes the smallest size and a
// level above 2 the full size.
int32_t TextureSizeLimitFor(int32_t level);

constexpr int32_t kMarkerModelFirst = 5;  // gStdModels[5..7]: the three marker models

extern uint8_t gEnvMapActive;  // environment mapping is on for this race

// Race sample handles (sound bank indices, -1 missing), loaded by LoadRaceSounds from "Sounds".
constexpr int kSurfaceSoundCount = 11;
constexpr int kSurfaceSoundWind = 6;  // "fa_wind.wav"
constexpr int kCountdownSampleCount = 5;
constexpr int kRaceSampleCount = 27;
extern int32_t gSurfaceSounds[kSurfaceSoundCount];
extern int32_t gCountdownSamples[kCountdownSampleCount];
extern int32_t gRaceSamples[kRaceSampleCount];
// gExplosionSamples: cars/explosions/Explosions.h.
// Calls the level script's "OnDroneAction" with the car's script object Cars[index], protected; an
// error is logged and dropped. Nothing happens without a script state or such a function.
void FireDroneActionEvent(AutoStruct* car);
