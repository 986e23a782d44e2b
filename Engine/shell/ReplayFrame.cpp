// The replay frame body: runs instead of the race frame while a replay plays. The simulation stands
// still; the recorded objects are rebuilt at the replay clock, drawn from a replay camera with the
// normal passes, the logged sounds are played and the film bars and the control panel are drawn.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/GameLoop.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "core/ViewState.h"
#include "shell/FrameDriver.h"
#include "input/Input.h"
#include "race/RaceRules.h"
#include "race/replay/Replay.h"
#include "render/Camera.h"
#include "render/Overlay2D.h"
#include "render/OverlayFonts.h"
#include "render/Renderer.h"
#include "render/Screenshot.h"
#include "script/LevelScript.h"
#include "shell/RaceFrame.h"
#include "shell/WinMain.h"
#include "sound/SoundSys.h"
#include "world/DrawQueue.h"

namespace {

constexpr uint32_t kBarColour = 0xFF000000u;
constexpr uint32_t kPanelColour = 0xB0202020u;
constexpr uint32_t kPanelLit = 0xE0E0A030u;
constexpr uint32_t kTextColour = 0xFFFFFFFFu;

// Two black bars across the view, the film's edges; they withdraw during the outro.
void DrawReplayBars(const CameraRecord& view) {
    float d = 1.0f;
    if (gRewindOutro) d = std::min(1.0f, (gReplayEnd - gReplayTime) * 1.3333334f);
    if (d <= 0.0f) return;
    const float h = view.screenHeight * 0.1f * d;
    DrawScreenQuad(kBarColour, view.screenX, view.screenY, view.screenWidth, h, 0, 0, 1, 1, false, nullptr);
    DrawScreenQuad(kBarColour, view.screenX, view.screenY + view.screenHeight - h, view.screenWidth, h, 0, 0, 1, 1,
                   false, nullptr);
    if (!gRewindOutro) {
        const char* label = gReplayPaused ? "REPLAY  PAUSED" : "REPLAY";
        Overlay2D::DrawText(gHudFont, label, view.screenX + 0.04f * view.screenWidth, view.screenY + 0.075f * view.screenHeight,
                            0.045f * view.screenHeight, kTextColour, 0.5f, 0, false);
        char speed[32];
        std::snprintf(speed, sizeof speed, "x%.1f", static_cast<double>(gReplaySpeedFactor));
        Overlay2D::DrawText(gHudFont, speed, view.screenX + 0.85f * view.screenWidth, view.screenY + 0.075f * view.screenHeight,
                            0.045f * view.screenHeight, kTextColour, 0.5f, 0, false);
    }
}

// Five buttons at the bottom: to the start, back, pause, forward, to the end.
void DrawReplayPanel(const CameraRecord& view) {
    if (!gReplayPanelShown || gRewindOutro) return;
    static const char* kIcons[5] = {"|<", "<", "||", ">", ">|"};
    const float unit = view.screenHeight / 600.0f;
    const float size = 50.0f * unit;
    const float gap = 10.0f * unit;
    const float total = 5.0f * size + 4.0f * gap;
    const float x0 = view.screenX + (view.screenWidth - total) * 0.5f;
    const float y0 = view.screenY + view.screenHeight - size - 70.0f * unit;
    const int32_t selected = gReplayPanelButton < 0 ? 2 : gReplayPanelButton;
    for (int32_t i = 0; i < 5; ++i) {
        const float x = x0 + static_cast<float>(i) * (size + gap);
        Overlay2D::DrawRoundRect(x, y0, x + size, y0 + size, 0xF, 6.0f * unit, 1.0f, 4, i == selected ? kPanelLit : kPanelColour,
                                 false);
        const char* icon = i == 2 && gReplayPaused ? ">" : kIcons[i];
        Overlay2D::DrawText(gHudFont, icon, x + size * 0.3f, y0 + size * 0.7f, size * 0.5f, kTextColour, 0.6f, 0, false);
    }
}

void SaveCapturedFrame() {
    const std::string shots = ScreenshotFolder();
    char path[kScreenshotPathSize];
    const int n = std::snprintf(path, sizeof(path), "%s\\Cut%02d_%04d.tga", shots.c_str(), gCaptureCutNumber,
                                gCaptureFrameNumber);
    if (n > 0 && n < static_cast<int>(sizeof(path))) gRaceFrameCalls.saveScreenshot(path);
    ++gCaptureFrameNumber;
}

// The rewind asks the level script through this hand-off whether a cancel handler is set.
const bool kCancelHandOff = (gLevelScriptHasCancelHandler = [] { return gLevelScript.cancelHandlerPending != 0; }, true);

}  // namespace

void RunReplayFrame() {
    const RaceFrameCalls& c = gRaceFrameCalls;
    if (gCaptureMode) {
        gFrameTime = gTimeScaleOnce * kReplayFrameTime;
        // Capture switched on resumes a paused replay.
        gReplayPaused = 0;
    }
    gTimeScaleOnce = 1.0f;
    CameraRecord& view = gCameraRecords[0];
    gCurrentCamera = &view;

    if (gPollKey.keyEvent) {
        HandleReplayKeys(gPollKey.typedChar, gPollKey.lastKey & 0xFF);
        gPollKey.keyEvent = 0;
        gPollKey.typedChar = 0;
    }

    FetchReplayStreams();
    c.updatePathScenery();
    c.updateCarVisibilityFade();
    c.updateBrakeLightFade();
    c.updateCarPartStates();
    c.beginSceneOnce();
    c.updateEnvCubeMap();

    UpdateReplayCamera(view, gFrameTime);
    view.prevEye = view.eye;
    gViewCar = view.followedCar;
    const bool shown = RaceSceneShown();
    if (shown) {
        c.setShadowsEnabled(false);
        c.renderShadowMaps();
        c.setShadowsEnabled(true);
        c.setSceneRenderTarget();
    }
    c.updateCameraFrustum();
    if (shown) {
        c.drawVehicles();
        c.markVisibleTrackSections();
        float viewDistance = kFarPlane;
        c.drawWorld(true, &viewDistance);
        c.drawExhaustFlames(viewDistance);
        c.drawCarLightGlows(viewDistance);
        c.renderParticles(viewDistance);
        if (c.sparksAlive()) c.renderSparks();
    } else {
        gDrawQueueCount = 0;  // the world pass empties the queue of models when it draws
    }

    if (gReplaySpeedFactor > 0.0f && !gReplayPaused)
        SoundSys::ReplaySoundEvents(gReplayTime - gReplaySpeedFactor * gFrameTime);
    c.updateCarSounds();

    if (shown) c.resolveAndPostProcess(0);
    if (gRenderDevice && shown) {
        DrawReplayBars(view);
        DrawReplayPanel(view);
        const float fade = ReplayOutroLevel();
        if (fade > 0.0f) {
            const uint32_t alpha = static_cast<uint32_t>(std::lround((1.0f - fade) * 255.0f));
            if (alpha > 0) DrawScreenQuad(alpha << 24, view.screenX, view.screenY, view.screenWidth, view.screenHeight, 0, 0, 1, 1,
                                          false, nullptr);
        }
        Overlay2D::Flush();
    }
    c.drawRaceInfoOverlay();
    if (gCaptureMode) SaveCapturedFrame();
    AdvanceReplayClock(gFrameTime);
}
