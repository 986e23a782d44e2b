// Loading a race on a worker thread while the main thread keeps drawing the loading screen, and
// tearing it down again. The thread and the main loop hand over through the flags below: each is
// written once, after the data it announces (release), and read with acquire.
#pragma once

#include <atomic>
#include <cstdint>

struct RaceInfo;

extern std::atomic<uint8_t> gLoadingBusy;    // a loading thread runs
extern std::atomic<uint8_t> gLoadingFailed;  // the last load failed
extern std::atomic<uint8_t> gRaceUnloaded;   // nothing is loaded that would need unloading
// gRaceReady (render/Renderer.h): a race is loaded and frames may run.

// True while a loading thread has ended but its handle has not been closed by the frame driver.
bool LoadingThreadOpen();
// Joins the ended loading thread and forgets it. Only called once gLoadingBusy is clear.
void CloseLoadingThread();

// Starts the quick reload (same scenario) or the full load on the loading thread; waits for a
// running load first.
void StartLoadingThread(bool quick);
// Waits for a running loading thread, then unloads the race unless it is already unloaded.
// keepScriptState keeps the level's Lua state for the next race.
void WaitAndUnloadRace(bool keepScriptState);

// Standard model handles (-1 not loaded).
extern int32_t gCheckpointModels[7];
extern int32_t gWaypointModels[7];
extern int32_t gStdModels[9];  // the last is the debris part model
extern int32_t gCollectableModels[4];
extern int32_t gStartLightModels[4];
extern int32_t gTargetMarkerModel;
constexpr int32_t kMarkerModelFirst = 5;  // gStdModels[5..7]: the three marker models

extern uint8_t gEnvMapActive;  // environment mapping is on for this race

class AutoStruct;
// Calls the level script's "OnDroneAction" with the car's script object Cars[index], protected; an
// error is logged and dropped. Nothing happens without a script state or such a function.
void FireDroneActionEvent(AutoStruct* car);
