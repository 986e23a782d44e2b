#include "scene/VehiclePass.h"

#include "Platform/win/Time.h"
#include "ai/AiStep.h"
#include "ai/SpeedPlanner.h"
#include "ai/Traffic.h"

#include <algorithm>
#include <cmath>

#include "ai/RailObjects.h"
#include "ai/Trains.h"
#include "cars/AutoStruct.h"
#include "cars/loosebodies/SinglePylons.h"
#include "cars/trailers/TrailerUpdate.h"
#include "cars/visuals/CarLights.h"
#include "cars/visuals/Cockpit.h"
#include "cars/CarDestruction.h"
#include "cars/CarStep.h"
#include "cars/visuals/CarDraw.h"
#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "core/ViewState.h"
#include "hud/HudFrame.h"
#include "hud/HudMirror.h"
#include "hud/HudState.h"
#include "physics/PhysicsWorld.h"
#include "race/MissionObjective.h"
#include "core/RaceInfo.h"
#include "core/RaceState.h"
#include "core/ReplayState.h"
#include "render/Camera.h"
#include "render/Particles.h"
#include "scene/RaceViews.h"
#include "render/RenderTargets.h"
#include "render/RenderSettings.h"
#include "render/Renderer.h"
#include "render/ShaderTables.h"
#include "render/Sparks.h"
#include "script/ScriptStep.h"
#include "world/ModelDraw.h"
#include "world/AnimMaterials.h"
#include "world/RaceTrack.h"
#include "world/StdModels.h"
#include "world/WorldFrame.h"

RaceViewState gRaceViewState = {};

namespace {

constexpr int32_t kCameraKindCockpit = 3;
constexpr int32_t kCameraKindHood = 4;
constexpr int32_t kCameraKindRear = 5;
constexpr float kMirrorNear = 2.5f;
constexpr int32_t kObjectiveMarkerModelFirst = 5;  // gStdModels[5..7]
constexpr float kMirrorViewRange = 16384.0f;

// The first section that starts beyond track point p; past the last one the count wraps to section 0.
int32_t NextTrackSection(const RaceTrack& t, int32_t p) {
    for (int32_t s = 0; s < t.sectionCount; ++s)
        if (static_cast<int32_t>(t.sections[s].firstPoint) > p) return s;
    return 0;
}

// Whether the road runs on from section a into section b: the track direction at a's last light and at
// b's first light differ by at most 60 degrees. Sections whose light range lies outside the lights run on
// nowhere.
bool SectionsRunOn(const RaceTrack& t, const TrackLightSection& a, const TrackLightSection& b) {
    const int32_t last = static_cast<int32_t>(a.firstLight) + static_cast<int32_t>(a.lightCount) - 1;
    const int32_t first = b.firstLight;
    if (!t.lights || a.lightCount == 0 || b.lightCount == 0 || last >= t.lightCount || first >= t.lightCount)
        return false;
    const float* fa = t.lights[last].orientation;
    const float* fb = t.lights[first].orientation;
    return fa[2] * fb[2] + fa[5] * fb[5] + fa[8] * fb[8] >= 0.5f;
}

// A hidden car leaves no queued body behind for the glows and shadows of this pass.
void QueueVehicleModels(int32_t car, bool drawn) {
    AutoStruct& c = gCars[car];
    if (drawn) {
        QueueCarDraw(&c);
        return;
    }
    c.drawState = -1;
    c.bodyQueued = 0;
}

// Loose bodies, traffic cars and trailers queue themselves here. A trailer is queued only when the car
// or traffic car pulling it marked it drawn in this pass (then culled by its own draw distance); traffic
// cars and their lamps go into every pass (a pass that draws no glows drops the lamps' glows unseen).
void QueueOtherVehicles() {
    QueueTrainModels();
    QueueAniXModels();
    DrawPylons();
    if (gCurrentCamera) DrawTrafficCars(gCurrentCamera->eye);
    for (Haenger& t : gTrailers) {
        if (!t.inUse) continue;
        t.inView = 1;
        if (t.drawnThisFrame) DrawTrailer(t);
    }
    if (gCurrentCamera && gTrafficCars)
        for (int32_t i = 0; i < gNumTrafficCars; ++i) DrawTrafficLights(gTrafficCars[i], gCurrentCamera->eye);
}

int32_t PlayerViewSlot(int32_t car) { return RaceCarControllerSlot(car); }

int32_t CameraKindOfSlot(int32_t slot) {
    return slot >= 0 && slot < kPlayerCameraKinds ? gPlayerCameraKind[slot] : -1;
}

bool ViewCarValid() { return gViewCar >= 0 && gViewCar < kMaxCars; }

// The cockpit passes run only for a car still racing, seen from its cockpit by a steady camera.
bool CockpitPassDue(const CameraRecord& c) {
    if (!ViewCarValid() || c.reversed || c.shadowPass) return false;
    if (gRaceViewState.idleCameraCycling || gRaceViewState.cameraFrozen) return false;
    const AutoStruct& car = gCars[gViewCar];
    if (car.body.carFlags & kCarFlagFinished) return false;
    return CameraKindOfSlot(PlayerViewSlot(gViewCar)) == kCameraKindCockpit;
}

}  // namespace

bool IsCarDrawnInPass(const CarPassInputs& in) {
    int32_t mode;
    if (in.mirrorOrReflection && in.own) {
        mode = 0;
    } else {
        if (in.mirrorOrReflection || !in.own) {
            mode = 1;
        } else if (in.finished || in.idleCameraCycling) {
            mode = 1;
        } else if (in.viewSlot < 0) {
            mode = in.cameraFrozen ? 1 : 0;
        } else {
            mode = (in.cameraKind == kCameraKindHood && in.lookBack) ? 0 : in.cameraKind;
        }
        if (in.viewSlot >= 0 && in.cameraKind == kCameraKindRear) mode = 0;
        else if (mode == 1) return true;
        if (in.countdownRunning || in.raceFinished) mode = 2;
        if (in.setBackOrExploding || mode == 2 || mode == 4) return true;
    }
    if (in.stuntFlight || in.cameraFrozen || in.replayPlaying) return true;
    return in.shadowPass && mode != kCameraKindCockpit;
}

void CarSwayValues(const float in[5], float out[3]) {
    out[0] = std::clamp(0.6f * in[0] + 0.2f * in[1], -0.5f, 0.5f) * 2.0f;
    out[1] = std::clamp(0.3f * in[2], -0.6f, 0.6f) * 1.6666666f;
    out[2] = std::clamp(0.6f * in[3] + 0.2f * in[4], -0.4f, 0.4f) * 2.5f;
}

void DrawVehicles() {
    if (!gCurrentCamera) return;
    const CameraRecord& c = *gCurrentCamera;
    for (Haenger& t : gTrailers)
        if (t.inUse) t.drawnThisFrame = 0;
    const int32_t n = RaceCarCount();
    for (int32_t i = 0; i < n; ++i) {
        AutoStruct& car = gCars[i];
        if (!car.drawEnabled) continue;
        CarPassInputs in{};
        in.mirrorOrReflection = c.reversed || c.reflectionPass;
        in.shadowPass = c.shadowPass != 0;
        in.own = i == gViewCar;
        in.finished = (car.body.carFlags & kCarFlagFinished) != 0;
        in.idleCameraCycling = gRaceViewState.idleCameraCycling != 0;
        in.cameraFrozen = gRaceViewState.cameraFrozen != 0;
        in.viewSlot = PlayerViewSlot(i);
        in.cameraKind = CameraKindOfSlot(in.viewSlot);
        in.lookBack = car.lookBack != 0;
        // The start and reset countdowns, a set-back and an explosion show the car from outside.
        in.countdownRunning = car.StartCountdown > 0.0f || car.resetTimer > 0.0f;
        in.raceFinished = gRaceFinished != 0;
        in.setBackOrExploding = car.setBackTimer > 0.0f || car.destructionStage != kDestructionIdle;
        in.stuntFlight = gCameraKeysActive != 0;
        in.replayPlaying = gRaceViewState.replayPlaying != 0 || gRaceMode == 1;
        // A replay shows the recorded sway; the car's own inputs stand still while it plays.
        if (!in.replayPlaying) CarSwayValues(car.body.swayInputs, car.bodySway);
        QueueVehicleModels(i, IsCarDrawnInPass(in));
    }
    QueueOtherVehicles();
}

// The assisted display lights the track sections ahead of the followed car: the next section starts
// channel k (the view's car) of its blink lights, and so does the one after it when the road runs on
// in the same direction. Both take the car's colour of the speed plan: green below the planned speed,
// red above it. Once per car and frame (the first view that follows it).
void MarkVisibleTrackSections() {
    if (gHudMode != kBlinkHudMode || !gCurrentCamera) return;
    const int32_t k = gCurrentCamera->followedCar;
    if (k < 0 || k >= kMaxCars || k >= kBlinkChannels || k == gLastRenderedView) return;
    RaceTrack& t = gRaceTrack;
    if (!t.sections || t.sectionCount <= 0) return;
    gLastRenderedView = k;
    AutoStruct& car = gCars[k];
    const int32_t i = NextTrackSection(t, car.trackPosition.pointIndex);
    const int32_t j = i + 1 < t.sectionCount ? i + 1 : 0;
    const uint32_t startBit = 4u << (4 * k);
    t.sections[i].channelWord |= startBit;
    const bool runsOn = SectionsRunOn(t, t.sections[i], t.sections[j]);
    if (runsOn) t.sections[j].channelWord |= startBit;
    const uint32_t colour = SpeedPlanColour(PlanRaceLineSpeed(&car, 1));
    t.sections[i].channelColours[k] = colour;
    t.sections[j].channelColours[k] = colour;
}

// The cockpit view queues no car body: the cockpit, the arms and the instruments are drawn here.
// Its time counts to the frame's, and the mirror pass after it measures only itself.
void UpdateCockpitView() {
    if (!gCurrentCamera) return;
    const uint32_t start = Platform::GetMilliseconds();
    if (CockpitPassDue(*gCurrentCamera) && gCars[gViewCar].bodyModel >= 0) {
        gHudFlags2[1] = 1;  // the race frame keeps the byte per view
        if (!gCars[gViewCar].lookBack) DrawCockpit(gCars[gViewCar]);
    }
    gFrameTimeMs += Platform::GetMilliseconds() - start;
    GetMsSinceLastCall();
}

void DrawMirrorScene(float viewRange) {
    UpdateCarCamera();
    UpdateCameraFrustum();

    DrawVehicles();
    MarkVisibleTrackSections();
    float range = viewRange;
    DrawWorld(false, &range);
    DrawDebugBodies();
    DrawExhaustFlames(viewRange);
    DrawCarLightGlows(viewRange);
    RenderParticles(viewRange);
    if (SparksAlive()) RenderSparks();
    switch (gGameType) {
        case 8: case 13: case 14: case 15: case 16: case 18: DrawCarMarkers(); break;
        default: break;
    }
    Vec3 markerPos{};
    int32_t markerKind = 0;
    if (gCurrentObjective && gCurrentObjective->GetTargetPos(markerPos, markerKind)) {
        const int32_t model = gStdModels[kObjectiveMarkerModelFirst + std::clamp(markerKind, 0, 2)];
        if (model >= 0) {
            Mat3 turn;
            Mat3RotationY(2.0f * gRaceTime, turn);
            markerPos.y += 50.0f + 25.0f * std::sin(4.0f * gRaceTime);
            BeginModelPass();
            DrawModelAt(model, turn, markerPos, 5.0f, 1.0f);
            EndModelPass();
        }
    }
    DrawGameTypeMarkers();
}

namespace {
// The HUD's rear-view mirror draws what the cockpit mirror draws.
struct MirrorSceneHandOff {
    MirrorSceneHandOff() {
        gHudMirrorScene.draw = DrawMirrorScene;
        gHudMirrorScene.cameraFrozen = [] { return gRaceViewState.cameraFrozen != 0; };
    }
};
[[maybe_unused]] const MirrorSceneHandOff kMirrorSceneHandOff;

// The box markers of game type 20 frame the current objective's target car.
bool ObjectiveTargetCar(int32_t& car, float& scale) {
    int32_t valid = 0;
    if (!gCurrentObjective || !gCurrentObjective->GetTargetCar(car, valid) || valid <= 0) return false;
    scale = static_cast<float>(valid);
    return true;
}
struct MarkerTargetHandOff {
    MarkerTargetHandOff() { gMarkerTargetCar = ObjectiveTargetCar; }
};
[[maybe_unused]] const MarkerTargetHandOff kMarkerTargetHandOff;
}  // namespace

void RenderCockpitMirror() {
    Gfx::Device* dev = gRenderDevice;
    if (!dev || !gCurrentCamera || !gMirrorSurface || !gMirrorDepthSurface) return;
    CameraRecord* const previous = gCurrentCamera;
    if (!CockpitPassDue(*previous)) return;
    const AutoStruct& viewCar = gCars[gViewCar];
    if (viewCar.lookBack || !viewCar.cockpitHasMirror) return;

    gHudFlags[1] = 1;  // the race frame keeps the byte per view

    CameraRecord rec;
    CopyCamera(gCameraRecords[0], rec);
    rec.projDistance = kMirrorNear;
    rec.screenX = rec.screenY = 0.0f;
    rec.screenWidth = static_cast<float>(gMirrorSize[0]);
    rec.screenHeight = static_cast<float>(gMirrorSize[1]);
    rec.viewport = Gfx::Viewport{0, 0, static_cast<uint32_t>(gMirrorSize[0]), static_cast<uint32_t>(gMirrorSize[1]),
                                 0.0f, 1.0f};
    SetCameraScreenRect(rec, ScreenRect{0, 0, gMirrorSize[0], gMirrorSize[1]});
    rec.reversed = 1;
    rec.followedCar = previous->followedCar;
    rec.motionAverage = gCameraRecords[0].motionAverage;
    gCurrentCamera = &rec;
    const int32_t keptViewCar = gViewCar;
    gViewCar = rec.followedCar;

    Gfx::Surface* keptTarget = nullptr;
    Gfx::Surface* keptDepth = nullptr;
    dev->GetRenderTarget(0, &keptTarget);
    dev->GetDepthStencilSurface(&keptDepth);
    const uint32_t keptSrgb = dev->GetRenderState(Gfx::kRsSrgbWriteEnable);
    const Gfx::Viewport keptViewport = dev->viewport();
    dev->SetRenderTarget(0, gMirrorSurface);
    // The low-end renderer's shaders encode their colour themselves.
    dev->SetRenderState(Gfx::kRsSrgbWriteEnable, gRendererFlags.lowEnd ? 0 : 1);
    dev->SetDepthStencilSurface(gMirrorDepthSurface);
    dev->SetViewport(rec.viewport);
    SetShadowsEnabled(false);
    dev->Clear(0, nullptr, Gfx::kClearTarget | Gfx::kClearZBuffer, 0xFF000000u, 1.0f, 0);
    dev->SetRenderState(Gfx::kRsColorWriteEnable, 7);

    GetMsSinceLastCall();  // starts the pass's watch
    DrawMirrorScene(kMirrorViewRange);

    SetSrgbSamplerMask(0);
    gFrameStats.mirrorPassMs += static_cast<uint32_t>(GetMsSinceLastCall());
    dev->SetRenderState(Gfx::kRsColorWriteEnable, 15);
    gCurrentCamera = previous;
    gViewCar = keptViewCar;
    SetShadowsEnabled(gRenderPassFlags[0] != 0);
    if (keptTarget) {
        dev->SetRenderTarget(0, keptTarget);
        keptTarget->Release();
    }
    dev->SetRenderState(Gfx::kRsSrgbWriteEnable, keptSrgb);
    dev->SetDepthStencilSurface(keptDepth);
    if (keptDepth) keptDepth->Release();
    dev->SetViewport(keptViewport);
    dev->SetSamplerState(0, Gfx::kSampMipFilter, Gfx::kFilterLinear);
    dev->SetRenderState(Gfx::kRsCullMode, previous->reversed ? Gfx::kCullCW : Gfx::kCullCCW);
    if (gMirrorTextureSurface && gMirrorTextureSurface != gMirrorSurface)
        dev->StretchRect(gMirrorSurface, nullptr, gMirrorTextureSurface, nullptr, Gfx::kTexfNone);
    rec.ReleaseObjects();
}
