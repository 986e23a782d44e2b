// Starting and shutting down the game's subsystems around the main loop, and turning the player's
// options into the game's switches and volumes.
#pragma once

#include <cstdint>
#include <string>

#include "core/GameOptions.h"  // the switches and volumes the options set

// Runs the game once in the window of gMainWindow; returns when the run has shut down. False when
// the graphics device could not start (the player has been told; nothing else was started).
bool RunGame();
// A start-up failure the player must see: a box (caption "Error"), and the same text on stderr and in
// the log.
void ReportStartupFailure(const std::string& text);
// The shutdown half of a run; safe whatever part of the start-up ran.
void ShutdownGame();
// A quit that came from outside the menus (the window's close box, or a termination signal, which the
// window system hands on as a close): set by the window procedure, taken once by ShutdownGame.
extern uint8_t gQuitFromOutside;
// What ShutdownGame saves for such a quit, set by the front end: what leaving through its menus saves.
extern void (*gSaveForOutsideQuit)();
// True once the run limit of MIRVALO_RUN_SECONDS (headless runs and CI) has passed.
bool RunTimeLimitReached();

// The start's own clock: where the time from the program's start to its first picture went. Steps are
// marked as they end; the first presented frame writes one info line ("start: first frame ...").
enum class StartStep { Program, Window, Renderer, Sound, Loads, FrontEnd, Count };
void MarkStartStep(StartStep step);
void NoteFramePresented();
// Calls fn once the first frame is up and the media libraries have loaded behind it (at once when both
// have happened): work a stream needs, such as the first music track, waits behind the first picture
// instead of holding it back. One call waits at a time; a later one takes its place.
void AfterMediaLoaded(void (*fn)());

void ApplyGameOptions(bool keepVolumes);
void ApplySoundVolumes(float scale);
void MuteAllSounds(bool keepMusic);
// 1000 x log10(v^2) truncated and clamped to silent..full, with v raised to at least 0.000001.
int32_t FactorToHundredthsDb(float v);

// The steps of a run, in the order RunGame takes them. Tests put recorders here.
struct StartupSteps {
    void (*seedRandom)();
    void (*logMemoryStatus)();
    void (*setBaseDirectory)();
    bool (*initRenderer)();
    bool (*initSound)();
    void (*initInput)();
    void (*loadOverlayFonts)();
    void (*loadCombiSounds)();
    void (*loadInfoBottomSounds)();
    void (*loadEventSounds)();
    void (*createHudDeviceObjects)();
    void (*applyObjViewDists)();
    void (*loadObjValues)();
    void (*createFrontEnd)();
    void (*loadMapButtonTexture)(int32_t language);
    void (*runFrontEnd)();
    void (*waitAndUnloadRace)(bool keepScriptState);
    void (*releaseHudDeviceObjects)();
    void (*freeOverlayFonts)();
    void (*freeCombiSounds)();
    void (*freeInfoBottomSounds)();
    void (*freeEventSounds)();
    void (*releaseInput)();
    void (*stopMusic)();
    void (*destroyFrontEnd)();
    void (*freeObjValues)();
    void (*freeObjViewDists)();
    void (*shutdownSound)();
    void (*shutdownRenderer)();
    // Before the renderer: the sound device starts opening on a thread of its own (initSound takes it).
    void (*openSoundAhead)();
};
StartupSteps DefaultStartupSteps();
extern StartupSteps gStartupSteps;
