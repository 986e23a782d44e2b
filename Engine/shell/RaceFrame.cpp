/*
 * Runs one frame of a race: input or dialog handling, the simulation step, the scene updates, the
 * drawing of one or more views, then sound, full-screen overlays and replay recording. Views are
 * handled in two rounds, first all scenes and then all overlays, and each round selects the view's
 * camera record and car through the globals gCurrentCamera and gViewCar. Engine work is reached
 * through the function table gRaceFrameCalls. While a dialog freezes a single view, the finished
 * scene is kept and shown again until the camera differs. The map view has a shorter frame of its
 * own, without a simulation step.
 */
#include "shell/RaceFrame.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Platform/gfx/Gfx.h"
#include "Platform/win/Paths.h"
#include "Platform/win/Time.h"
#include "ai/AiStep.h"
#include "ai/RailObjects.h"
#include "ai/Trains.h"
#include "ai/Traffic.h"
#include "cars/AutoStruct.h"
#include "cars/explosions/Explosions.h"
#include "cars/CarStep.h"
#include "cars/trailers/TrailerUpdate.h"
#include "hud/HudFrame.h"
#include "hud/HudServices.h"
#include "hud/HudState.h"
#include "physics/PhysicsStep.h"
#include "physics/PhysicsWorld.h"
#include "race/MissionObjective.h"
#include "core/GameLoop.h"
#include "core/ViewState.h"
#include "core/RaceInfo.h"
#include "race/RaceRules.h"
#include "race/RaceRules.h"
#include "race/RaceSetup.h"
#include "core/RaceState.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "render/Camera.h"
#include "render/Overlay2D.h"
#include "render/OverlayFonts.h"
#include "render/Particles.h"
#include "scene/RaceViews.h"
#include "scene/VehiclePass.h"
#include "render/RenderTargets.h"
#include "render/Renderer.h"
#include "render/Screenshot.h"
#include "render/ShaderTables.h"
#include "render/Sparks.h"
#include "script/LevelScript.h"
#include "script/ScriptStep.h"
#include "shell/FrameDriver.h"
#include "shell/FrontEndInterface.h"
#include "shell/GameStartup.h"
#include "input/InputDevices.h"
#include "shell/LoadingThreads.h"
#include "shell/Notifications.h"
#include "shell/RaceInput.h"
#include "core/Random.h"
#include "shell/ConfigIni.h"
#include "shell/SimulationStep.h"
#include "shell/WinMain.h"
#include "scene/RaceSounds.h"
#include "sound/SoundSys.h"
#include "world/AnimMaterials.h"
#include "world/DrawQueue.h"
#include "world/ScenarioSounds.h"
#include "render/SceneServices.h"
#include "world/WorldFrame.h"

uint32_t gMirrorFrameCounter = 0;

namespace {

constexpr float kMarkerFadeIn = 2.0f;    // per second: fully shown after 0.5 s
constexpr float kMarkerFadeOut = 5.0f;   // per second: gone after 0.2 s
constexpr float kMotionScale = 0.1f;
constexpr float kMinMotionFrameTime = 1e-6f;
constexpr uint32_t kEmptyQuarterColour = 0x303030;
constexpr uint32_t kCancelIconColour = 0x80FFFFFF;
constexpr int32_t kMaxIdleCameraDraws = 64;

bool StuntFlight() { return gCameraKeysActive != 0; }
// A dialog or a stunt flight hides the HUD, but the map view shows it in either case.
bool HudShown() { return (!RaceFrozenByDialog() && !StuntFlight()) || MapViewShown(); }

// Limited to 1 up to kMaxSplitViews, which is also the size of the per-view array in RunRaceFrame;
// a larger count would write past its end.
int32_t ViewCount() {
    if (gViewCount < 1) return 1;
    return gViewCount > kMaxSplitViews ? kMaxSplitViews : gViewCount;
}

// View v uses record v alone, and record v + 1 in split screen (record 0 is then the full screen).
CameraRecord& ViewRecord(int32_t views, int32_t v) { return gCameraRecords[views > 1 ? v + 1 : v]; }

void SelectRecord(CameraRecord& record) {
    gCurrentCamera = &record;
    if (gRenderDevice) gRenderDevice->SetViewport(record.viewport);
}

AutoStruct* CarOrNull(int32_t index) {
    return index >= 0 && index < RaceCarCount() ? &gCars[index] : nullptr;
}

// Counts the timer down and, once it is below zero, switches to another car and takes a new
// interval. With one car or a frozen camera the timer stands still.
void RunIdleCameraCycling() {
    if (!gIdleCameraCycling || RaceCarCount() <= 1 || gCameraFrozen) return;
    gIdleCameraTimer -= gFrameTime;
    if (gIdleCameraTimer >= 0.0f) return;
    // The views set gViewCar back to their own cars before drawing, so the drawn car is kept apart for
    // the camera: the next draw starts from the car circled last.
    const int32_t from = gIdleCameraCar >= 0 ? gIdleCameraCar : gViewCar;
    // The timer is passed by reference, so this call also sets the time until the next switch.
    gViewCar = gIdleCameraCar = DrawIdleCameraCar(RaceCarCount(), from, gIdleCameraTimer);
    gSoundSnap = 1;
}

// Runs only on frames where neither a dialog nor the frozen camera holds the race, so
// gRaceClockUnscaled stands still during those too.
void RunWorldUpdates() {
    const RaceFrameCalls& c = gRaceFrameCalls;
    UpdateSceneVisuals();
    c.updateBlinkChannels();
    c.updateCarFlickerState();
    c.updateAnimatedMaterials();
    gRaceClockUnscaled += gFrameTime;
}

// In race mode 1 the markers turn and bob by the replay's time, so they follow the replay and not
// the race clock.
float MarkerClock() { return gRaceMode == 1 ? gReplayTime : gRaceTime; }

// The objective's marker and the level's trigger markers, inside one model pass per view.
void DrawMarkers() {
    const RaceFrameCalls& c = gRaceFrameCalls;
    const float t = MarkerClock();
    bool passOpen = false;
    // Opens the model pass at the first model really drawn, so a view without markers has no pass
    // at all. A negative model handle is skipped.
    auto draw = [&](int32_t model, const Mat3& rotation, const Vec3& position, float scale, float opacity) {
        if (model < 0) return;
        if (!passOpen) {
            c.beginModelPass();
            passOpen = true;
        }
        c.drawModelAt(model, rotation, position, scale, opacity);
    };
    // The height swings between 25 and 75 above the given point: 50 plus or minus 25.
    auto drawBobbing = [&](int32_t model, const Vec3& at) {
        Mat3 rotation;
        Mat3RotationY(2.0f * t, rotation);
        draw(model, rotation, Vec3{at.x, at.y + 50.0f + 25.0f * std::sin(4.0f * t), at.z}, 5.0f, 1.0f);
    };

    Vec3 target{};
    int32_t kind = 0;
    if (gCurrentObjective && gCurrentObjective->GetTargetPos(target, kind)) {
        // Any kind outside 0 to 2 is pulled to the nearest end, since only three marker models
        // follow kMarkerModelFirst.
        kind = kind < 0 ? 0 : (kind > 2 ? 2 : kind);
        drawBobbing(gStdModels[kMarkerModelFirst + kind], target);
    }

    for (MarkerTrigger& marker : gMarkerTriggers) {
        // The first entry without a trigger ends the list, so entries in use must stand together
        // at the front.
        if (!marker.trigger) break;
        StepMarkerFade(marker, gFrameTime);
        if (marker.fade <= 0.0f || marker.kind < 0) continue;
        // Kinds above 2 reuse the three models and bob: kind 4 gives remainder 1, the second
        // marker model. Kinds 0 to 2 turn at a fixed height and take the fade as their opacity.
        // Negative kinds were skipped above, as their remainder could index before the first
        // marker model.
        const int32_t model = gStdModels[kMarkerModelFirst + marker.kind % 3];
        const Vec3& at = marker.trigger->centre;
        if (marker.kind <= 2) {
            Mat3 rotation;
            Mat3RotationY(5.0f * t, rotation);
            draw(model, rotation, Vec3{at.x, at.y + 24.0f, at.z}, 10.0f, marker.fade);
        } else {
            drawBobbing(model, at);
        }
    }
    if (passOpen) c.endModelPass();
}

// Looking back, a reversed record, a stunt flight, a frozen camera or a dialog each turn the car
// shadows off, whatever the option says.
bool CarShadowsDrawn(const CameraRecord& record) {
    if (!gCarShadowsOption || gCameraFrozen || StuntFlight() || RaceFrozenByDialog() || record.reversed) return false;
    const AutoStruct* car = CarOrNull(gViewCar);
    return !(car && car->lookBack);
}

bool GameTypeHasCarMarkers() {
    switch (gGameType) {
    case 8: case 13: case 14: case 15: case 16: case 18: return true;
    default: return false;
    }
}

// What the mirror and cockpit calls left in the global HUD flags for one view. The next view's
// scene overwrites those globals, so DrawViewOverlays puts each view's own values back.
struct ViewHudBytes {
    uint8_t mirror;
    uint8_t cockpit;
};

// While a dialog holds the race nothing in the scene moves: its picture is drawn once and put back in
// the following frames for as long as the camera stands where it stood (a smoke cloud in front of the
// camera can take a software renderer a quarter of a second to draw, every frame of the results).
struct HeldView {
    bool held = false;
    Vec3 eye{};
    Mat3 basis{};
    float projDistance = 0.0f, zoom = 0.0f;
    Gfx::Viewport viewport{};
};
HeldView gHeldView;

// Compares exactly and without a tolerance: any difference, even one in the bytes of the basis,
// only costs a fresh drawing, while a tolerance could show a picture from a slightly different
// place.
bool SameView(const CameraRecord& r, const HeldView& h) {
    const Gfx::Viewport& a = r.viewport;
    const Gfx::Viewport& b = h.viewport;
    return r.eye.x == h.eye.x && r.eye.y == h.eye.y && r.eye.z == h.eye.z &&
           std::memcmp(&r.basis, &h.basis, sizeof(Mat3)) == 0 && r.projDistance == h.projDistance &&
           r.zoom == h.zoom && a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// held takes the result of the store call, so a picture that could not be stored is drawn again on
// the next frame.
void HoldView(const CameraRecord& r) {
    gHeldView.held = gRaceFrameCalls.holdRacePicture();
    gHeldView.eye = r.eye;
    gHeldView.basis = r.basis;
    gHeldView.projDistance = r.projDistance;
    gHeldView.zoom = r.zoom;
    gHeldView.viewport = r.viewport;
}

// Does nothing when no picture is held, so RunRaceFrame can call it on every frame that does not
// hold one.
void DropHeldView() {
    if (!gHeldView.held) return;
    gHeldView.held = false;
    gRaceFrameCalls.dropHeldRacePicture();
}

// Draws one view's 3D scene, or with shown false only moves its camera and frustum, so that camera
// motion goes on in a headless run and while the held picture is shown.
void DrawViewScene(int32_t views, int32_t v, ViewHudBytes& kept, bool shown) {
    const RaceFrameCalls& c = gRaceFrameCalls;
    CameraRecord& record = ViewRecord(views, v);
    SelectRecord(record);
    gViewCar = record.followedCar;

    if (!shown) {
        kept = ViewHudBytes{};
        record.blurMaskKind = 0;
        // A frozen camera is steered by updateCameraControl in RunRaceFrame, so the car camera
        // must not move it here.
        if (!gCameraFrozen) c.updateCarCamera();
        UpdateCameraMotion(record, !RaceFrozenByDialog() && !gCameraFrozen, RaceFrozenByDialog(), gFrameTime);
        c.updateCameraFrustum();
        return;
    }

    // Shadow maps are rendered for a single view only; split screen goes without them. Shadows are
    // switched off while the maps are rendered, and the camera is selected again afterwards,
    // whatever that pass left in gCurrentCamera.
    if (views == 1) {
        c.setShadowsEnabled(false);
        c.renderShadowMaps();
        gCurrentCamera = &record;
        c.setShadowsEnabled(true);
    } else {
        c.setShadowsEnabled(false);
    }

    const uint32_t mirrorStart = Platform::GetMilliseconds();
    // Cleared first, so that the value read after the call comes from this view's mirror and not
    // from the view before.
    gHudFlags[1] = 0;
    c.renderCockpitMirror();
    kept.mirror = gHudFlags[1];
    // Adds up the mirror time of all views in milliseconds; ResetHudScaleAndCounters sets it back
    // to zero at the end of the frame.
    gMirrorFrameCounter += Platform::GetMilliseconds() - mirrorStart;
    c.setSceneRenderTarget();

    record.blurMaskKind = 0;
    if (!gCameraFrozen) c.updateCarCamera();
    const bool advancing = !RaceFrozenByDialog() && !gCameraFrozen;
    UpdateCameraMotion(record, advancing, RaceFrozenByDialog(), gFrameTime);

    // Comes after the camera has moved and before the first scene draw call, so that what is drawn
    // is measured against this frame's camera.
    c.updateCameraFrustum();
    c.drawVehicles();
    c.markVisibleTrackSections();

    // Starts at the far plane and is handed to the world pass by pointer; the flames, glows and
    // particles then use whatever distance that pass left in it, so they have to be drawn after
    // it.
    float viewDistance = kFarPlane;
    c.drawWorld(v == 0, &viewDistance);
    gHudFlags2[1] = 0;
    c.updateCockpitView();
    kept.cockpit = gHudFlags2[1];
    c.drawDebugBodies();
    c.drawExhaustFlames(viewDistance);
    c.drawCarLightGlows(viewDistance);
    c.renderParticles(viewDistance);
    if (c.sparksAlive()) c.renderSparks();

    if (!record.reversed) DrawRearCarArrow();
    if (GameTypeHasCarMarkers()) c.drawCarMarkers();
    DrawMarkers();
    c.drawGameTypeMarkers();
    if (gHudVisible && HudShown()) c.hudDraw3D(record.hud);

    SetSrgbSamplerMask(0);
    if (gRenderDevice) gRenderDevice->SetSamplerState(0, Gfx::kSampMipFilter, Gfx::kFilterLinear);
}

// Selects each view's camera and car in turn for its HUD pictures, then restores the previous
// selection. The viewport is set again as well, since the pictures may have been rendered with
// another one.
void PrepareViewHudTargets(int32_t views) {
    CameraRecord* const camera = gCurrentCamera;
    const int32_t viewCar = gViewCar;
    for (int32_t v = 0; v < views; ++v) {
        CameraRecord& record = ViewRecord(views, v);
        gCurrentCamera = &record;
        gViewCar = record.followedCar;
        if (gRaceFrameCalls.hudPrepareTargets) gRaceFrameCalls.hudPrepareTargets(record.hud);
    }
    gCurrentCamera = camera;
    gViewCar = viewCar;
    if (camera && gRenderDevice) gRenderDevice->SetViewport(camera->viewport);
}

// A layer comes back invisible after a replay and fades in through its update.
void UpdateAndDrawHud(HudLayer& layer, bool shown) {
    const RaceFrameCalls& c = gRaceFrameCalls;
    if (gLastFrameWasReplay) {
        layer.visible = 0;
        layer.alpha = 0.0f;
    }
    // The update runs even when nothing is drawn, so the layer's state and timers keep up with the
    // race.
    c.hudUpdate(layer);
    if (shown && gHudVisible && HudShown()) c.hudDraw2D(layer);
}

// Second round for a view: post-processing, an optional copy of the finished scene, then the HUD
// on top. With shown false the layers are still updated, but the scene is neither processed nor
// stored.
void DrawViewOverlays(int32_t views, int32_t v, const ViewHudBytes& kept, bool shown, bool hold) {
    const RaceFrameCalls& c = gRaceFrameCalls;
    CameraRecord& record = ViewRecord(views, v);
    // The position in gCameraRecords, not the view number: in split screen view 0 has index 1.
    const int32_t recordIndex = static_cast<int32_t>(&record - gCameraRecords);
    gHudFlags[1] = kept.mirror;
    gHudFlags2[1] = kept.cockpit;
    SelectRecord(record);
    gViewCar = record.followedCar;

    if (shown) c.resolveAndPostProcess(recordIndex);
    // The finished scene, before anything 2D is drawn over it.
    if (shown && hold) HoldView(record);
    SetSrgbSamplerMask(0);
    if (gRenderDevice) gRenderDevice->SetRenderState(Gfx::kRsSrgbWriteEnable, 0);
    // The flag's value is handed on before it is cleared, so the HUD update below starts with
    // gHudFlags[0] at 0 and can still find the earlier value in gHudFlags2[0].
    gHudFlags2[0] = gHudFlags[0];
    gHudFlags[0] = 0;

    UpdateAndDrawHud(record.hud, shown);
    if (record.reversed) return;
    if (gHudVisible && !RaceFrozenByDialog() && !StuntFlight()) c.drawPlayerHudOverlays();
    if (gStartCameraSkippable || gLevelScript.cancelHandlerPending) c.drawCancelIcon(record.hud);
}

// A square of 32 units, 8 units away from the right and bottom edges. With a right edge at 1280
// and a scale of 2 it spans x from 1200 to 1264. Only the left half of the texture is used.
void DrawCancelIcon(const HudLayer& layer) {
    const float right = layer.clipPixels[2], bottom = layer.clipPixels[3];
    const float sx = layer.unitScaleX, sy = layer.unitScaleY;
    Overlay2D::SetPixelProjection();
    Overlay2D::DrawQuad(kCancelIconColour, gStdTextures[kTexEscape], right - 40.0f * sx, bottom - 40.0f * sy,
                        right - 8.0f * sx, bottom - 8.0f * sy, 0.0f, 0.0f, 0.5f, 1.0f, false);
}

// The fourth quarter of a three-player screen.
void FillEmptyQuarter() {
    // Record 4 is the one a fourth view would use, because split-screen view v has record v + 1.
    CameraRecord& record = gCameraRecords[4];
    SelectRecord(record);
    if (!gRaceTexture) {
        if (gRenderDevice)
            gRenderDevice->Clear(0, nullptr, Gfx::kClearTarget | Gfx::kClearZBuffer | Gfx::kClearStencil,
                                 kEmptyQuarterColour, 1.0f, 0);
        return;
    }
    // The picture is 4:3 inside a wide sheet: a wide window shows all of it.
    const float left = gWideWindow ? 0.0f : 53.0f;
    // Without the wide window the cut is 373 - 53 = 320 wide and 240 high, which is the 4:3 part.
    const float right = gWideWindow ? 426.0f : 373.0f;
    DrawScreenQuad(0xFFFFFFFF, record.screenX, record.screenY, record.screenWidth, record.screenHeight, left, 0.0f, right,
                   240.0f, false, gRaceTexture);
}

// Leaves record 0 and its car selected for the sounds and overlays that follow, whichever view was
// drawn last.
void SelectFullScreenRecord() {
    CameraRecord& record = gCameraRecords[0];
    SelectRecord(record);
    gViewCar = record.followedCar;
}

// Called at the end of both kinds of frame, after the last overlay, because the step and mirror
// times are summed up during the frame and would otherwise run on into the next.
void ResetHudScaleAndCounters() {
    gHudViewportSet = 0;
    gHudScale[0] = gHudScale[1] = 1.0f;
    gFrameTimeMs = 0;
    gMirrorFrameCounter = 0;
}

void CaptureFrame() {
    const std::string shots = ScreenshotFolder();
    char path[kScreenshotPathSize];
    const int n = std::snprintf(path, sizeof(path), "%s\\Cut%02d_%04d.tga", shots.c_str(), gCaptureCutNumber,
                                gCaptureFrameNumber);
    // A path that does not fit is not saved, but the number still advances, so file numbers stay
    // in step with the frames. Cut 3, frame 12 becomes Cut03_0012.tga.
    if (n > 0 && n < static_cast<int>(sizeof(path))) gRaceFrameCalls.saveScreenshot(path);
    ++gCaptureFrameNumber;
}

// A controller that drives a car and has gone away opens the lost-controller dialog.
void CheckControllerPorts() {
    // No controller is checked while a dialog is up or until gPortCheckDelay has run below zero;
    // the delay itself also counts down during a dialog.
    if (!RaceFrozenByDialog()) {
        gRaceSoundTimer += gFrameTime;
        if (gPortCheckDelay < 0.0f) {
            int32_t lost = -1;
            const int32_t n = RaceCarCount();
            for (int32_t i = 0; i < n; ++i) {
                const int32_t slot = RaceCarControllerSlot(i);
                if (ControllerSlotLost(slot)) lost = slot;
            }
            if (lost >= 0) {
                // The last lost slot found is the one reported. Only split screen with a slot
                // other than 0 names the slot; everything else asks for the default dialog.
                if (gRaceInfo.SplitScreen && lost != 0) gRaceFrameCalls.postLostPort(lost);
                else gRaceFrameCalls.postLostDefaultPort();
            }
        }
    }
    if (gPortCheckDelay >= 0.0f) gPortCheckDelay -= gFrameTime;
}

}  // namespace

// Draws a random car other than the current one and the seconds until the next switch. With one
// car or none, the current index comes back and neither the interval nor the seed is touched. The
// seed is shared through gRandomSeed, so each draw also moves on the sequence for its other users.
int32_t DrawIdleCameraCar(int32_t numCars, int32_t current, float& nextInterval) {
    if (numCars <= 1) return current;
    uint32_t seed = static_cast<uint32_t>(gRandomSeed);
    int32_t candidate = current;
    // A seed of 0 (or a run of equal draws) would repeat forever; after enough draws take the next car.
    for (int32_t tries = 0; candidate == current; ++tries) {
        if (tries == kMaxIdleCameraDraws) {
            // Wraps from the last car to the first. The remainder of a negative number is negative
            // in C++, so a current index of -3 among 8 cars would give -2 and is lifted to 0.
            candidate = (current + 1) % numCars;
            if (candidate < 0) candidate = 0;
            break;
        }
        seed = static_cast<uint32_t>(AdvanceRandomSeed(static_cast<int32_t>(seed)));
        // Uses 20 bits from the upper part of the seed, and the remainder keeps the result between
        // 0 and numCars - 1.
        candidate = static_cast<int32_t>(((seed >> 12) & 0xFFFFFu) % static_cast<uint32_t>(numCars));
    }
    seed = static_cast<uint32_t>(AdvanceRandomSeed(static_cast<int32_t>(seed)));
    // A remainder of 0 to 9 plus 5 gives whole intervals from 5 to 14 seconds.
    nextInterval = static_cast<float>(((seed >> 8) & 0xFFFFFFu) % 10u + 5u);
    gRandomSeed = static_cast<int32_t>(seed);
    return candidate;
}

// Keeps the scaled camera velocity of the last three frames and their average. A move of 5 units
// in 0.02 s gives 5 * 0.1 / 0.02 = 25; right after a cut the other two entries are zero, so the
// average starts at about 8.3 and reaches 25 on the third such frame.
void UpdateCameraMotion(CameraRecord& record, bool advancing, bool frozenByDialog, float frameTime) {
    record.motionAverage = Vec3{};
    if (advancing && !record.cutFlag && frameTime > kMinMotionFrameTime) {
        record.motionHistory[2] = record.motionHistory[1];
        record.motionHistory[1] = record.motionHistory[0];
        record.motionHistory[0] = (record.eye - record.prevEye) * (kMotionScale / frameTime);
        record.motionAverage =
            (record.motionHistory[0] + record.motionHistory[1] + record.motionHistory[2]) * (1.0f / 3.0f);
    } else {
        // A cut, a halted race or a frame time near zero fills the history with zero, so a camera
        // jump does not count as motion and nothing is divided by a tiny time.
        for (Vec3& h : record.motionHistory) h = record.motionAverage;
        record.cutFlag = 0;
    }
    // Stored on halted frames too; otherwise the first moving frame would measure the whole
    // distance since the halt.
    record.prevEye = record.eye;
    // Marks a cut for the frame after the dialog, so its motion starts from zero again.
    if (frozenByDialog) record.cutFlag = 1;
}

void UpdateSceneVisuals() {
    const RaceFrameCalls& c = gRaceFrameCalls;
    c.updatePathScenery();
    c.updateCarVisibilityFade();
    c.updateTrafficShadows();
    c.updateTrailerVisibilityFade();
    c.updateTrainShadows();
    c.updateAniXShadows();
    c.updateBrakeLightFade();
    c.updateCarPartStates();
}

void AdvanceWaterPhases(float frameTime) {
    const struct {
        float* value;
        float rate;
    } phases[] = {{&gWaterPhaseA, 0.0573f}, {&gWaterPhaseB, 0.053f}, {&gWaterPhaseC, 0.1f}, {&gWaterPhaseD, 0.117f}};
    for (const auto& p : phases) {
        *p.value += frameTime * p.rate;
        if (*p.value < 0.0f) *p.value += 1.0f;
    }
}

// The call takes the index and not the car, and the default table entry turns it back into a
// pointer. Without a traffic table there is nothing to do.
void UpdateActiveTrafficLights() {
    if (!gTrafficCars) return;
    for (int32_t i = 0; i < gNumTrafficCars; ++i)
        if (gTrafficCars[i].active) gRaceFrameCalls.updateTrafficCarLights(i);
}

// The update runs even when no scene is drawn; rendering the cube is left to drawn single views
// with environment mapping on.
void UpdateFrameEnvCube(bool drawn, int32_t views) {
    const RaceFrameCalls& c = gRaceFrameCalls;
    c.updateEnvCubeMap();
    if (drawn && views == 1 && gEnvMapActive) c.renderEnvCubeMap();
}

// Fades in only while the trigger is both loaded and active; a missing trigger fades out as well.
// At 0.1 s per frame the fade rises by 0.2, so it is full after five frames, and it falls by 0.5,
// so it is gone after two.
void StepMarkerFade(MarkerTrigger& marker, float frameTime) {
    const uint32_t shown = kTriggerLoaded | kTriggerActive;
    if (marker.trigger && (marker.trigger->flags & shown) == shown) {
        marker.fade += kMarkerFadeIn * frameTime;
        if (marker.fade > 1.0f) marker.fade = 1.0f;
    } else {
        marker.fade -= kMarkerFadeOut * frameTime;
        if (marker.fade < 0.0f) marker.fade = 0.0f;
    }
}

// A headless run (a device that shows nothing) leaves out the drawing: the shadow maps, the environment
// cube, the mirror, the vehicles, the world, the effects, the markers, the post-processing and the HUD
// layers' pictures. The cameras, the HUD layers' state and timers, the screen fades, sound and the
// replay recording follow the race as ever.
bool RaceSceneShown() { return !gRenderDevice || gRenderDevice->showsFrames(); }

// Fills the table through which the frame code reaches the engine. A new entry must be set here
// too: the table starts out empty, and of its entries only hudPrepareTargets is tested before it
// is called.
RaceFrameCalls DefaultRaceFrameCalls() {
    RaceFrameCalls c{};
    c.handleRaceInput = HandleRaceInput;
    c.resumeAfterDialog = ResumeAfterDialog;
    c.stepSimulation = StepSimulation;
    c.updateCameraControl = UpdateCameraControl;
    c.updatePathScenery = UpdatePathScenery;
    c.updateCarVisibilityFade = UpdateCarVisibilityFade;
    c.updateTrafficShadows = UpdateTrafficShadows;
    c.updateTrailerVisibilityFade = UpdateTrailerVisibilityFade;
    c.updateTrainShadows = UpdateTrainShadows;
    c.updateAniXShadows = UpdateAniXShadows;
    c.updateBrakeLightFade = UpdateBrakeLightFade;
    c.updateCarPartStates = UpdateCarPartStates;
    c.updateBlinkChannels = UpdateBlinkChannels;
    c.updateCarFlickerState = UpdateCarFlickerState;
    c.updateAnimatedMaterials = UpdateAnimatedMaterials;
    c.beginSceneOnce = BeginSceneOnce;
    c.fadeInOverlay = FadeInOverlay;
    c.finishStuntCamera = StuntCameraTimerRanOut;
    c.updateCarParticleEmitters = UpdateCarParticleEmitters;
    c.updateTrafficCarLights = [](int32_t i) { UpdateTrafficCarLights(&gTrafficCars[i]); };
    c.updateEnvCubeMap = UpdateEnvCubeMap;
    c.renderEnvCubeMap = RenderEnvCubeMap;
    c.setShadowsEnabled = SetShadowsEnabled;
    c.renderShadowMaps = RenderShadowMaps;
    c.renderCockpitMirror = RenderCockpitMirror;
    c.setSceneRenderTarget = SetSceneRenderTarget;
    c.updateCarCamera = UpdateCarCamera;
    c.updateCameraFrustum = UpdateCameraFrustum;
    c.drawVehicles = DrawVehicles;
    c.markVisibleTrackSections = MarkVisibleTrackSections;
    c.drawWorld = DrawWorld;
    c.updateCockpitView = UpdateCockpitView;
    c.drawDebugBodies = DrawDebugBodies;
    c.drawExhaustFlames = DrawExhaustFlames;
    c.drawCarLightGlows = DrawCarLightGlows;
    c.renderParticles = RenderParticles;
    c.sparksAlive = SparksAlive;
    c.renderSparks = RenderSparks;
    c.updateCarShadows = UpdateCarShadows;
    c.drawCarMarkers = DrawCarMarkers;
    c.beginModelPass = BeginModelPass;
    c.drawModelAt = DrawModelAt;
    c.endModelPass = EndModelPass;
    c.drawGameTypeMarkers = DrawGameTypeMarkers;
    c.hudDraw3D = [](HudLayer& layer) { layer.Draw3D(); };
    c.resolveAndPostProcess = ResolveAndPostProcess;
    c.hudUpdate = [](HudLayer& layer) { layer.Update(); };
    c.hudDraw2D = [](HudLayer& layer) { layer.Draw2D(); };
    c.hudPrepareTargets = PrepareHudTargets;
    c.drawPlayerHudOverlays = DrawPlayerHudOverlays;
    c.drawCancelIcon = DrawCancelIcon;
    c.fillEmptyQuarter = FillEmptyQuarter;
    c.updateCarSounds = UpdateCarSounds;
    c.drawIntroFade = DrawIntroFade;
    c.drawPlayerFlash = DrawPlayerFlash;
    c.drawPlayerFade = DrawPlayerFade;
    c.updateStartCountdownBeeps = UpdateStartCountdownBeeps;
    c.drawRaceInfoOverlay = DrawRaceInfoOverlay;
    c.recordReplayFrame = RecordReplayFrame;
    c.saveScreenshot = SaveScreenshot;
    c.postLostPort = PostLostPort;
    c.postLostDefaultPort = PostLostDefaultPort;
    c.handleMapViewInput = HandleMapViewInput;
    c.updateMapViewCamera = UpdateMapViewCamera;
    c.holdRacePicture = HoldRacePicture;
    c.showHeldRacePicture = ShowHeldRacePicture;
    c.dropHeldRacePicture = DropHeldRacePicture;
    return c;
}
RaceFrameCalls gRaceFrameCalls = DefaultRaceFrameCalls();

// Lets other code discard the stored picture, so the next frame under a dialog draws the scene
// afresh.
void ForgetHeldRacePicture() { DropHeldView(); }

namespace {
// The ground shadows of the cars and of the near traffic lie under the world's skid marks: the world
// drawing draws them after those, in the views where a race or a replay shows car shadows.
bool CarShadowsShownInView() {
    if (!gCurrentCamera) return false;
    // A replay goes by the option alone; the camera and dialog conditions of CarShadowsDrawn apply
    // to the other race modes.
    return gRaceMode == 1 ? gCarShadowsOption != 0 : CarShadowsDrawn(*gCurrentCamera);
}
// The constructor hooks three shadow drawers into the world pass. Each asks at the moment it is
// called whether the current view shows car shadows, so the answer can differ from view to view
// within one frame.
struct WorldShadowPasses {
    WorldShadowPasses() {
        gWorldScenePasses.carShadows = [] {
            if (CarShadowsShownInView()) gRaceFrameCalls.updateCarShadows();
        };
        gWorldScenePasses.nearTraffic = [] {
            // The camera pointer can be used here because CarShadowsShownInView is false when
            // there is none.
            if (CarShadowsShownInView()) DrawNearTrafficCars(gCurrentCamera->eye);
        };
        gWorldScenePasses.trailerShadows = [] {
            if (CarShadowsShownInView()) DrawTrailerShadows();
        };
    }
};
// Exists only for its constructor, which registers the passes during static initialisation.
[[maybe_unused]] const WorldShadowPasses kWorldShadowPasses;
}  // namespace

// The order matters: input and simulation come first, then the updates that depend on them, then
// cameras and drawing, and sound once the cameras have their final place.
void RunRaceFrame() {
    const RaceFrameCalls& c = gRaceFrameCalls;
    SelectRecord(gCameraRecords[0]);

    RunIdleCameraCycling();

    if (RaceFrozenByDialog()) c.resumeAfterDialog();
    else c.handleRaceInput();

    if (!gCameraFrozen) {
        // Asked again, since the input or the resume call just above may have started or ended a
        // dialog's freeze.
        if (!RaceFrozenByDialog()) {
            const uint32_t start = Platform::GetMilliseconds();
            c.stepSimulation(gFrameTime);
            gFrameTimeMs += Platform::GetMilliseconds() - start;
        }
    } else {
        c.updateCameraControl();
    }
    // Read after the step, so a dialog that opened during it already stops this frame's world
    // updates, and a single value decides for the traffic lights below as well.
    const bool frozen = RaceFrozenByDialog() || gCameraFrozen;
    if (!frozen) RunWorldUpdates();

    c.beginSceneOnce();
    c.fadeInOverlay();

    // A timer already below zero is left alone; otherwise it counts down and ends the stunt camera
    // on the frame where it runs out.
    if (gCameraKeysActive && gCameraKeyCount > 0 && gStuntCameraTimer >= 0.0f) {
        gStuntCameraTimer -= gFrameTime;
        if (gStuntCameraTimer <= 0.0f) c.finishStuntCamera();
    }
    c.updateCarParticleEmitters();
    if (!frozen) UpdateActiveTrafficLights();
    AdvanceWaterPhases(gFrameTime);

    const int32_t views = ViewCount();
    const bool shown = RaceSceneShown();
    // The picture is kept only for a single shown view under a dialog, and not while the idle
    // camera cycles through the cars, as that changes the view.
    const bool hold = shown && views == 1 && RaceFrozenByDialog() && !gIdleCameraCycling;
    // Every other frame gives the picture up, so the next dialog cannot bring back an old scene.
    if (!hold) DropHeldView();
    // The held picture stands for this frame's scene: the views only move their cameras.
    const bool reused = hold && gHeldView.held && SameView(ViewRecord(views, 0), gHeldView) && c.showHeldRacePicture();
    // False both in a headless run and when the held picture was reused. If the camera has moved
    // under the dialog, the scene is drawn again and DrawViewOverlays stores the new picture.
    const bool drawn = shown && !reused;
    UpdateFrameEnvCube(drawn, views);
    // The HUD's own pictures (the minimap) are rendered before the scenes: finished by the time the
    // HUD shows them, instead of being drawn between the world and the HUD that shows them.
    if (drawn && HudShown()) PrepareViewHudTargets(views);

    gRenderPassFlags[0] = views == 1 ? 1 : 0;
    c.setShadowsEnabled(false);
    gLastRenderedView = -1;
    gRaceViewState = RaceViewState{gCameraFrozen, gIdleCameraCycling, 0};
    gRaceViewState.idleCameraCar = gIdleCameraCycling ? gIdleCameraCar : -1;

    ViewHudBytes kept[kMaxSplitViews] = {};
    for (int32_t v = 0; v < views; ++v) DrawViewScene(views, v, kept[v], drawn);
    for (int32_t v = 0; v < views; ++v) DrawViewOverlays(views, v, kept[v], drawn, hold);
    // Models queued during the step are drawn by the world pass, which empties the queue.
    if (!drawn) gDrawQueueCount = 0;

    if (views == 3) c.fillEmptyQuarter();
    if (views > 1) {
        // Sound and the full-screen overlays follow the first player.
        gCameraRecords[0].eye = gCameraRecords[1].eye;
        // Record 0 is not among the views drawn in split screen, so its position and direction are
        // taken from the first player's record before it is selected below.
        gCameraRecords[0].basis = gCameraRecords[1].basis;
    }
    SelectFullScreenRecord();
    if (gRenderDevice) gRenderDevice->SetRenderState(Gfx::kRsCullMode, Gfx::kCullCCW);
    // In a single view record 0 was that view and its HUD layer has already been updated; a second
    // update would run its timers twice in one frame.
    if (views > 1) UpdateAndDrawHud(gCameraRecords[0].hud, shown);

    c.updateCarSounds();
    if (!gRaceInfo.SplitScreen) {
        c.drawIntroFade();
        c.drawPlayerFlash();
        c.drawPlayerFade();
    }
    c.updateStartCountdownBeeps();
    c.drawRaceInfoOverlay();
    ResetHudScaleAndCounters();

    // Frames that stand still under a dialog or a frozen camera are left out of the replay.
    if (!gCameraFrozen && !RaceFrozenByDialog()) c.recordReplayFrame();
    // Taken after the overlays, so the saved picture is requested only when the frame's drawing is
    // complete.
    if (gCaptureMode) CaptureFrame();
    // Stands last because a lost controller freezes the race: this frame is finished as it began,
    // and the next one starts under the dialog.
    CheckControllerPorts();
}

// Draws the town through the separate map camera record, with car shadows off and no simulation
// step or replay recording.
void RunMapViewFrame() {
    const RaceFrameCalls& c = gRaceFrameCalls;
    SelectRecord(gMapCameraRecord);
    c.handleMapViewInput();
    c.beginSceneOnce();
    c.fadeInOverlay();

    c.setShadowsEnabled(false);
    gLastRenderedView = -1;
    gRenderPassFlags[0] = 0;

    c.setSceneRenderTarget();
    c.updateMapViewCamera();
    c.updateCameraFrustum();
    // The town from above without the car models: the map layer marks the cars.
    c.drawWorld(true, nullptr);
    if (gHudVisible) c.hudDraw3D(gMapCameraRecord.hud);

    SetSrgbSamplerMask(0);
    if (gRenderDevice) gRenderDevice->SetSamplerState(0, Gfx::kSampMipFilter, Gfx::kFilterLinear);
    c.resolveAndPostProcess(0);
    SetSrgbSamplerMask(0);
    if (gRenderDevice) gRenderDevice->SetRenderState(Gfx::kRsSrgbWriteEnable, 0);

    // The same reset that UpdateAndDrawHud makes after a replay; the map layer is then drawn by
    // gHudVisible alone, without asking HudShown.
    if (gLastFrameWasReplay) {
        gMapCameraRecord.hud.visible = 0;
        gMapCameraRecord.hud.alpha = 0.0f;
    }
    c.hudUpdate(gMapCameraRecord.hud);
    if (gHudVisible) c.hudDraw2D(gMapCameraRecord.hud);

    // The race's own camera and car are selected again before the sounds, so those do not follow
    // the map camera.
    SelectFullScreenRecord();
    c.updateCarSounds();
    c.drawRaceInfoOverlay();
    ResetHudScaleAndCounters();
    // Keeps the delay running while the map is open, though the controllers themselves are checked
    // only in RunRaceFrame.
    if (gPortCheckDelay >= 0.0f) gPortCheckDelay -= gFrameTime;
}
