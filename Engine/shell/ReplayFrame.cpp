// The replay frame body: runs instead of the race frame while a replay plays. The simulation stands
// still; the recorded objects are rebuilt at the replay clock, drawn from a replay camera with the
// normal passes, the logged sounds are played and the film bars and the control panel are drawn (their
// quads through the renderer's screen-vertex stream, their labels with the overlay font).
#include <algorithm>
#include <cmath>
#include <string>

#include "cars/AutoStruct.h"
#include "cars/CarStep.h"
#include "cars/explosions/Explosions.h"
#include "cars/visuals/CarMarkers.h"
#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "core/ViewState.h"
#include "shell/FrameDriver.h"
#include "hud/HudFrame.h"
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

constexpr uint32_t kTextColour = 0xFFFFFFFFu;

// The film texture's tiles across a bar, and the panel atlas: 6 columns by 3 rows of square icons.
constexpr float kFilmTiles = 10.0f;
constexpr float kAtlasColumns = 6.0f, kAtlasRows = 3.0f;
constexpr int32_t kAtlasButtonRow = 0, kAtlasHighlightRow = 1;
constexpr int32_t kButtonColumns[5] = {0, 1, 2, 4, 5};
constexpr int32_t kPauseColumn = 3;

// The panel's slide position (0 hidden .. 1 in place).
float gPanelSlide = 0.0f;

// Two film strips across the view, scrolling with the replay clock; they withdraw during the outro.
void DrawReplayBars(const CameraRecord& view) {
    float d = 1.0f;
    if (gRewindOutro) d = std::min(1.0f, (gReplayEnd - gReplayTime) * 1.3333334f);
    if (d <= 0.0f) return;
    Gfx::BaseTexture* film = gStdTextures[kTexFilmstreifen];
    float tw = 1.0f, th = 1.0f;
    if (film) {
        const Gfx::SurfaceDesc desc = film->GetLevelDesc(0);
        tw = static_cast<float>(desc.width);
        th = static_cast<float>(desc.height);
    }
    const float scroll = 10.0f * gReplayTime - std::floor(10.0f * gReplayTime);
    const float u0 = scroll * tw, u1 = (scroll + kFilmTiles) * tw;
    // The texture's last row is the bar's inner edge; the bottom bar is the top one mirrored.
    const float inner = th, outer = (1.0f - d) * th;
    const uint32_t colour = FadeMultiply(film ? 0xFFFFFFFFu : 0xFF000000u);
    const float h = view.screenHeight * 0.1f * d;
    const float x0 = view.screenX, x1 = view.screenX + view.screenWidth;
    const float top = view.screenY, bottom = view.screenY + view.screenHeight;
    ScreenVertex bars[8];
    ScreenQuadVertices(x0, top, x1, top + h, u0 / tw, outer / th, u1 / tw, inner / th, colour, bars);
    ScreenQuadVertices(x0, bottom - h, x1, bottom, u0 / tw, inner / th, u1 / tw, outer / th, colour, bars + 4);
    DrawScreenQuads(bars, 2, film);
    if (!gRewindOutro) {
        Overlay2D::SetPixelProjection();
        const char* label = gReplayPaused ? "REPLAY  PAUSED" : "REPLAY";
        Overlay2D::DrawText(gHudFont, label, view.screenX + 0.04f * view.screenWidth, view.screenY + 0.075f * view.screenHeight,
                            0.045f * view.screenHeight, kTextColour, 0.5f, 0, false);
        char speed[32];
        std::snprintf(speed, sizeof speed, "x%.1f", static_cast<double>(gReplaySpeedFactor));
        Overlay2D::DrawText(gHudFont, speed, view.screenX + 0.85f * view.screenWidth, view.screenY + 0.075f * view.screenHeight,
                            0.045f * view.screenHeight, kTextColour, 0.5f, 0, false);
    }
}

// The highlight levels: the selected button's moves towards 1, the others fall to 0.
void StepButtonHighlights(int32_t selected, float dt) {
    for (int32_t i = 0; i < 5; ++i) {
        float& level = gReplayPanelHighlight[i];
        if (i != selected) level = std::max(0.0f, level - 2.0f * dt);
        else if (level > 1.0f) level = std::max(1.0f, level - 2.0f * dt);
        else level = std::min(1.0f, level + 5.0f * dt);
    }
}

// Five buttons at the bottom: to the start, back, pause (play while paused), forward, to the end. The
// row slides up and fades in when the panel opens; the selected button lights up.
void DrawReplayPanel(const CameraRecord& view) {
    if (!gReplayPanelShown || gRewindOutro) {
        gPanelSlide = 0.0f;
        return;
    }
    // A panel opened without a selection starts on the middle button, unlit.
    if (gReplayPanelButton < 0 || gReplayPanelButton > 4) {
        for (float& level : gReplayPanelHighlight) level = 0.0f;
        gReplayPanelButton = 2;
    } else {
        StepButtonHighlights(gReplayPanelButton, gFrameTime);
    }
    gPanelSlide = std::min(1.0f, gPanelSlide + gFrameTime);
    const float s = gPanelSlide;
    const float unit = view.screenHeight / 600.0f;
    const float size = 50.0f * unit;
    const float gap = 10.0f * unit;
    const float total = 5.0f * size + 4.0f * gap;
    const float x0 = view.screenX + (view.screenWidth - total) * 0.5f;
    const float y0 = view.screenY + view.screenHeight - size - 70.0f * unit + 50.0f * unit * (1.0f - s) * (1.0f - s);
    const uint32_t alpha = static_cast<uint32_t>(std::clamp(s, 0.0f, 1.0f) * 255.0f) << 24;
    Gfx::BaseTexture* atlas = gStdTextures[kTexReplayUI];
    ScreenVertex quads[4 * 10];
    int32_t n = 0;
    for (int32_t i = 0; i < 5; ++i) {
        const float x = x0 + static_cast<float>(i) * (size + gap);
        const int32_t column = i == 2 && !gReplayPaused ? kPauseColumn : kButtonColumns[i];
        const float u0 = static_cast<float>(column) / kAtlasColumns, u1 = static_cast<float>(column + 1) / kAtlasColumns;
        auto row = [](int32_t r, float& v0, float& v1) {
            v0 = static_cast<float>(r) / kAtlasRows;
            v1 = static_cast<float>(r + 1) / kAtlasRows;
        };
        float v0, v1;
        row(kAtlasButtonRow, v0, v1);
        ScreenQuadVertices(x, y0, x + size, y0 + size, u0, v0, u1, v1, FadeMultiply(alpha | 0xFFFFFFu), quads + 4 * n++);
        const float lit = std::clamp(gReplayPanelHighlight[i], 0.0f, 1.0f) * s;
        if (lit > 0.0f) {
            row(kAtlasHighlightRow, v0, v1);
            ScreenQuadVertices(x, y0, x + size, y0 + size, u0, v0, u1, v1,
                               FadeMultiply((static_cast<uint32_t>(lit * 255.0f) << 24) | 0xFFFFFFu), quads + 4 * n++);
        }
    }
    DrawScreenQuads(quads, n, atlas);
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
    if (gCaptureMode) gFrameTime = gTimeScaleOnce * kReplayFrameTime;
    gTimeScaleOnce = 1.0f;
    // The overlays stand at full strength, and fade out with the outro; the frame's end sets the fade
    // back to nothing, so that the race's overlays fade in again once the replay is over.
    const float outro = ReplayOutroLevel();
    gScreenFade = gRewindOutro ? ScreenFade{outro, static_cast<uint32_t>(std::lround(outro * 255.0f)) << 24}
                               : ScreenFade{1.0f, 0xFF000000u};
    CameraRecord& view = gCameraRecords[0];
    gCurrentCamera = &view;

    const bool skip = HandleReplayControllers();
    // The replay's bars and panel stay on screen when the race's HUD was hidden (Scroll Lock); only a
    // developer page takes them away. The race gets its own choice back when the frame ends.
    const uint8_t raceHud = gHudVisible;
    if (!DeveloperPageOpen()) gHudVisible = 1;
    if (gPollKey.keyEvent) {
        HandleReplayKeys(gPollKey.typedChar, gPollKey.lastKey & 0xFF, gHudVisible && gStdTextures[kTexReplayUI]);
        gPollKey.keyEvent = 0;
        gPollKey.typedChar = 0;
    }

    FetchReplayStreams();
    UpdateSceneVisuals();
    // The scenery's own clock runs with the replay, backwards too.
    if (gReplayMoving) gRaceClockUnscaled += gReplaySpeedFactor * gFrameTime;
    c.beginSceneOnce();
    c.updateCarParticleEmitters();
    AdvanceWaterPhases(gFrameTime);
    const bool shown = RaceSceneShown();
    // Paint and water reflect the replayed place, not the one where the race stood.
    UpdateFrameEnvCube(shown, 1);
    UpdateActiveTrafficLights();

    UpdateReplayCamera(view, gFrameTime);
    gTimeScaleOnce = gReplayFlightTimeScale;
    // The motion blur follows the replay camera at the replay's own speed; a cut, a pause or a clock
    // running backwards or standing still leaves the picture sharp.
    const float motionTime = gReplaySpeedFactor * gFrameTime;
    UpdateCameraMotion(view, !gReplayPaused && motionTime > 1e-6f, false, motionTime);
    gViewCar = view.followedCar;
    if (shown) {
        c.setShadowsEnabled(false);
        c.renderShadowMaps();
        c.setShadowsEnabled(true);
        c.setSceneRenderTarget();
    }
    c.updateCameraFrustum();
    if (shown) {
        // The suspension arms follow the recorded wheels before the cars are drawn.
        for (int32_t i = 0; i < gNumCars && i < kMaxCars; ++i) AnimateAxleParts(&gCars[i]);
        // The recorded camera from inside its car leaves that car out.
        AutoStruct* hidden = nullptr;
        if (gReplayCameraMode == 0 && !gReplayFreeCamera && RestoredReplaySnapshot().camera.inside &&
            view.followedCar >= 0 && view.followedCar < gNumCars && gCars[view.followedCar].drawEnabled)
            hidden = &gCars[view.followedCar];
        if (hidden) hidden->drawEnabled = 0;
        c.drawVehicles();
        if (hidden) hidden->drawEnabled = 1;
        c.markVisibleTrackSections();
        float viewDistance = kFarPlane;
        StartLampState lamps;
        LightReplayStartLamps(gReplayTime, lamps);
        c.drawWorld(true, &viewDistance);
        RestoreStartLamps(lamps);
        c.drawExhaustFlames(viewDistance);
        c.drawCarLightGlows(viewDistance);
        c.renderParticles(viewDistance);
        if (c.sparksAlive()) c.renderSparks();
        // What the race view draws over the world: the warning arrow (the world drawing lays the shadows).
        DrawRearCarArrow();
    } else {
        gDrawQueueCount = 0;  // the world pass empties the queue of models when it draws
    }

    if (gReplaySpeedFactor > 0.0f && !gReplayPaused)
        SoundSys::ReplaySoundEvents(gReplayTime - gReplaySpeedFactor * gFrameTime);
    c.updateCarSounds();

    if (shown) c.resolveAndPostProcess(0);
    if (gRenderDevice && shown) {
        if (gHudVisible) {
            DrawReplayBars(view);
            DrawReplayPanel(view);
        }
        Overlay2D::Flush();
    }
    c.drawRaceInfoOverlay();
    if (gCaptureMode) {
        // Capture switched on resumes a paused replay once the frame it paused on is saved.
        gReplayPaused = 0;
        SaveCapturedFrame();
    }
    gHudVisible = raceHud;
    AdvanceReplayClock(gFrameTime);
    if (skip && gRaceMode == 1) FinishReplayPlayback();
    gScreenFade = ScreenFade{0.0f, 0u};
}
