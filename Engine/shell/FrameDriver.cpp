#include "shell/FrameDriver.h"

#include <algorithm>
#include <cstdlib>

#include "Platform/gfx/Gfx.h"
#include "Platform/win/Time.h"
#include "gui/dataset/GuiDataSet.h"
#include "race/RaceRules.h"
#include "core/GameLoop.h"
#include "core/Log.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "render/Camera.h"
#include "scene/RaceViews.h"
#include "script/ScriptStep.h"
#include "render/Renderer.h"
#include "shell/FrontEndInterface.h"
#include "shell/GameStartup.h"
#include "shell/LoadingThreads.h"
#include "shell/Notifications.h"
#include "shell/RaceFrame.h"
#include "shell/RaceFrameRate.h"
#include "shell/RaceInput.h"
#include "core/Random.h"
#include "sound/SoundSys.h"
#include "render/SceneServices.h"
#include "world/DrawQueue.h"
#include "world/WorldFrame.h"
#include "world/scenario/LoadedScenario.h"

uint32_t gLastFrameMs = 0;
uint32_t gPrevIntervalMs = 20;
int32_t gFramesSinceLoad = 0;
int32_t gLastFrameWasReplay = 0;
float gPortCheckDelay = 0.0f;
uint32_t gFogColourOverride = 0;
float gFogDensity[2] = {};
uint8_t gModeFlagA = 0;
float gRaceClockUnscaled = 0.0f;
float gRaceSoundTimer = 0.0f;

namespace {

constexpr float kMaxFrameTime = 0.2f;
constexpr float kFirstFramesMaxTime = 0.03f;
constexpr uint32_t kFirstFramesMaxIntervalMs = 30;
constexpr int32_t kCappedFramesAfterLoad = 2;
constexpr float kCaptureFrameTime = 0.04f;
constexpr float kPortCheckGrace = 0.5f;
constexpr float kFogDensityScale = 0.00025f;
// A race frame longer than this is logged (debug level): the player feels it as a stutter.
constexpr double kSlowFrameMs = 100.0;

// The data-set cell the loading screen reads to learn how the load ended.
constexpr int32_t kLoadResultTable = 3;
constexpr int32_t kLoadResultRow = 2;
constexpr int32_t kLoadResultColumn = 1;

// The end of the last load has been acted on. The loading thread's handle alone does not say so:
// a failed load leaves gLoadingFailed set until the next load starts, and must not be unloaded and
// reported again on every frame when no handle was open. A load that could not even start a thread
// ends without ever being seen busy: the count of started loads tells the driver that there is a new
// end to act on.
bool gLoadEndHandled = false;
uint32_t gHandledLoad = 0;

// True once for every load end: closes the ended thread and remembers the end as handled.
bool TakeLoadEnd() {
    const bool open = gFrameDriverCalls.loadingThreadOpen();
    const uint32_t started = gLoadsStarted.load(std::memory_order_acquire);
    if (!open && gLoadEndHandled && gHandledLoad == started) return false;
    if (open) gFrameDriverCalls.closeLoadingThread();
    gLoadEndHandled = true;
    gHandledLoad = started;
    return true;
}

void SetLoadResultCell(const char* text) {
    if (gFrontEnd && gFrontEnd->dataSet)
        gFrontEnd->dataSet->GetCellAt(kLoadResultTable, kLoadResultRow, kLoadResultColumn).SetString(text);
}

void HandleFailedLoad() {
    if (!TakeLoadEnd()) return;
    gPortCheckDelay = kPortCheckGrace;
    if (gRaceMode == 0) gFrameDriverCalls.waitAndUnloadRace(false);
    else gFrameDriverCalls.unloadReplay();
    gFrameDriverCalls.postBadDisc();
}

constexpr long kMaxAutopilotRaces = 1000;

int32_t AutopilotRacesFromEnvironment() {
    const char* text = std::getenv("MIRVALO_AUTOPILOT_RACES");
    if (text == nullptr || text[0] == 0) return 0;
    char* end = nullptr;
    const long races = std::strtol(text, &end, 10);
    return end == text || *end != 0 || races <= 0 ? 0 : static_cast<int32_t>(std::min(races, kMaxAutopilotRaces));
}

int32_t gAutopilotRacesLeft = AutopilotRacesFromEnvironment();

// True when this pass took a race's load end: its frame is drawn under the loading screen, which the
// notification closes at the next pass (see RunFrameBody).
bool StartLoadedRace() {
    if (!TakeLoadEnd()) return false;
    if (gRenderDevice) gRenderDevice->EvictManagedResources();
    gFrameDriverCalls.preloadScene();
    gFrameDriverCalls.restartSoundOutput();
    gFramesSinceLoad = 0;
    gPortCheckDelay = kPortCheckGrace;
    EndIdleCameraCycling();
    gAutopilotRace = gAutopilotRacesLeft > 0 ? 1 : 0;
    if (gAutopilotRace) --gAutopilotRacesLeft;
    if (gRaceMode == 0) {
        SetLoadResultCell("LoadReadyRace");
        gFrameDriverCalls.postNotification("LoadReadyRace", 0);
        return true;
    }
    SetLoadResultCell("LoadReadyReplay");
    return false;
}

void SetViewportOf(const CameraRecord& record) {
    if (gRenderDevice) gRenderDevice->SetViewport(record.viewport);
}

void RestoreGuiState(Gfx::Surface* target, Gfx::Surface* depth) {
    if (!gRenderDevice) return;
    Gfx::Device& d = *gRenderDevice;
    if (target) {
        d.SetRenderTarget(0, target);
        target->Release();
    }
    if (depth) {
        d.SetDepthStencilSurface(depth);
        depth->Release();
    }
    d.SetRenderState(Gfx::kRsSrgbWriteEnable, 0);
    SetViewportOf(gCameraRecords[0]);
    gCurrentCamera = &gCameraRecords[0];
    SetSrgbSamplerMask(0);
    d.SetRenderState(Gfx::kRsCullMode, Gfx::kCullNone);
    d.SetRenderState(Gfx::kRsZEnable, 0);
    d.SetSamplerState(0, Gfx::kSampMagFilter, Gfx::kFilterLinear);
    d.SetSamplerState(0, Gfx::kSampMinFilter, Gfx::kFilterLinear);
    d.SetSamplerState(0, Gfx::kSampMipFilter, Gfx::kFilterNone);
    d.SetRenderState(Gfx::kRsZWriteEnable, 0);
    d.SetRenderState(Gfx::kRsAlphaBlendEnable, 0);
    d.SetRenderState(Gfx::kRsAlphaTestEnable, 0);
    d.SetRenderState(Gfx::kRsSrcBlend, Gfx::kBlendSrcAlpha);
    d.SetRenderState(Gfx::kRsDestBlend, Gfx::kBlendInvSrcAlpha);
    d.SetPixelShader(nullptr);
}

double CounterMs() {
    const uint64_t frequency = Platform::QueryCounterFrequency();
    return frequency ? static_cast<double>(Platform::QueryCounter()) * 1000.0 / static_cast<double>(frequency) : 0.0;
}

// underLoadingScreen: the race's first frame, whose picture the loading screen still covers. It is
// drawn all the same: the renderer builds what the scene needs the first time it draws it, which then
// costs the load, not a frame the player sees. It is not counted as a race frame.
void RunFrameBody(bool underLoadingScreen) {
    if (MapViewShown()) {
        gRaceFrameRate.Break();
        gFrameDriverCalls.runMapViewFrame();
        if (!gLastFrameWasReplay && gRaceMode == 1) gFrameDriverCalls.emptyObstacleGrid();
    } else if (gRaceMode == 0) {
        gRaceFrameRate.NoteFrame(CounterMs(), !RaceFrozenByDialog() && !underLoadingScreen);
        if (gRaceFrameRate.LastLengthMs() > kSlowFrameMs)
            LogDebug("race", "slow frame %d: %.0f ms", gRaceFrameRate.Frames(), gRaceFrameRate.LastLengthMs());
        gFrameDriverCalls.runRaceFrame();
        gLastFrameWasReplay = 0;
        // Replay or rewind playback started during the frame: nothing of the live race stays in a cell.
        if (gRaceMode == 1) gFrameDriverCalls.emptyObstacleGrid();
    } else if (gRaceMode == 1) {
        gRaceFrameRate.Break();
        gFrameDriverCalls.runReplayFrame();
        gLastFrameWasReplay = 1;
    }
}

}  // namespace

uint8_t gAutopilotRace = 0;

void EndRaceFrameRate() {
    if (gRaceFrameRate.Frames() > 0) LogInfo("race", "%s", gRaceFrameRate.Summary().c_str());
    gRaceFrameRate.Clear();
}

FrameDriverCalls DefaultFrameDriverCalls() {
    FrameDriverCalls c{};
    c.clock = Platform::GetMilliseconds;
    c.loadingThreadOpen = LoadingThreadOpen;
    c.closeLoadingThread = CloseLoadingThread;
    c.waitAndUnloadRace = WaitAndUnloadRace;
    c.unloadReplay = UnloadRace;
    c.postBadDisc = PostBadDisc;
    c.preloadScene = PreloadSceneResources;
    // The profile's volumes are set here, on the main thread, when a load ends: the loading thread
    // leaves what the mixer and the menus read alone.
    c.restartSoundOutput = [] {
        ApplySoundVolumes(-1.0f);
        SoundSys::RestartOutput();
    };
    c.postNotification = FE_Interface::PostNotification;
    c.runMapViewFrame = RunMapViewFrame;
    c.runRaceFrame = RunRaceFrame;
    c.runReplayFrame = RunReplayFrame;
    c.emptyObstacleGrid = EmptyObstacleGrid;
    return c;
}
FrameDriverCalls gFrameDriverCalls = DefaultFrameDriverCalls();

void AdvanceFrameTime(uint32_t now) {
    gPrevFrameTime = gFrameTime;
    const uint32_t interval = now - gLastFrameMs;
    gLastFrameMs = now;
    // Summed wide: a clock that stepped back gives a long interval (capped below), not a wrapped short one.
    gFrameTime = static_cast<float>(static_cast<uint64_t>(gPrevIntervalMs) + interval) * 0.0005f;
    gPrevIntervalMs = interval;
    // A camera flight's time factor slows or speeds the race in the frames it flies, captured frames
    // included.
    const float scale = gTimeScaleOnce;
    gFrameTime *= scale;
    if (gFrameTime > kMaxFrameTime) gFrameTime = kMaxFrameTime;
    if (gFramesSinceLoad < kCappedFramesAfterLoad) {
        ++gFramesSinceLoad;
        if (gFrameTime > kFirstFramesMaxTime) gFrameTime = kFirstFramesMaxTime;
        // A long first interval (the loading screen's last frame) must not enter the next mean.
        if (interval > kFirstFramesMaxIntervalMs) gPrevIntervalMs = kFirstFramesMaxIntervalMs;
    }
    if (gAutopilotRace && gRaceMode == 0 && gFrameTime > kAutopilotMaxFrameTime) gFrameTime = kAutopilotMaxFrameTime;
    if (gCaptureMode) gFrameTime = gPrevFrameTime = scale * kCaptureFrameTime;
    gTimeScaleOnce = 1.0f;
}

void RunGameFrame() {
    if (gLoadingBusy.load(std::memory_order_acquire) || !gRaceReady.load(std::memory_order_acquire)) EndRaceFrameRate();
    if (gLoadingBusy.load(std::memory_order_acquire)) {
        gLoadEndHandled = false;
        return;
    }
    if (gLoadingFailed.load(std::memory_order_acquire)) {
        HandleFailedLoad();
        return;
    }
    if (!gRaceReady.load(std::memory_order_acquire)) return;
    const bool underLoadingScreen = StartLoadedRace();

    if (gRenderDevice) gRenderDevice->SetRenderState(Gfx::kRsLighting, 0);
    gCurrentCamera = &gCameraRecords[0];

    AdvanceFrameTime(gFrameDriverCalls.clock());

    for (uint32_t& counter : gFrameStats.drawCounters) counter = 0;
    ReleaseQueuedLightGlows();
    const float fogColour[3] = {gFogParams.red, gFogParams.green, gFogParams.blue};
    gFogColourOverride = PackColorGamma(fogColour);
    gFogDensity[0] = gFogParams.density * kFogDensityScale;
    gModeFlagA = 1;

    Gfx::Surface* target = nullptr;
    Gfx::Surface* depth = nullptr;
    if (gRenderDevice) {
        gRenderDevice->GetRenderTarget(0, &target);
        gRenderDevice->GetDepthStencilSurface(&depth);
    }
    RunFrameBody(underLoadingScreen);
    RestoreGuiState(target, depth);
}
