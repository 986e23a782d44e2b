// The controllers as the race reads them once per frame: the menu action with the mission's cancel
// handler, the few debug keys, the dialog that holds the race, the map view's panning and the restart
// of the loaded race in place.
#include "shell/RaceInput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "ai/RailObjects.h"
#include "ai/AiStep.h"
#include "ai/TrafficLoading.h"
#include "ai/Trains.h"
#include "cars/AutoStruct.h"
#include "cars/CarLoading.h"
#include "cars/CarReset.h"
#include "cars/CarSetup.h"
#include "core/ViewState.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "gui/GuiManager.h"
#include "hud/HudCountdown.h"
#include "hud/HudFrame.h"
#include "hud/HudMapView.h"
#include "hud/HudMessages.h"
#include "hud/HudState.h"
#include "input/InputDevices.h"
#include "race/MissionObjective.h"
#include "race/ProfileData.h"
#include "core/RaceInfo.h"
#include "race/RaceSetup.h"
#include "core/RaceState.h"
#include "race/RaceScriptEvents.h"
#include "script/LevelScriptEvents.h"
#include "core/ReplayState.h"
#include "render/Camera.h"
#include "physics/PhysicsWorld.h"
#include "render/Particles.h"
#include "scene/PlayerCamera.h"
#include "scene/RaceViews.h"
#include "render/SkidMarks.h"
#include "cars/visuals/SceneEmitters.h"
#include "cars/visuals/WheelEffects.h"
#include "render/RenderTargets.h"
#include "render/Screenshot.h"
#include "render/Sparks.h"
#include "script/LevelScript.h"
#include "world/scenario/NamedObject.h"
#include "script/ScriptStep.h"
#include "shell/ConfigIni.h"
#include "shell/FrameDriver.h"
#include "shell/FrontEndInterface.h"
#include "shell/LoadingThreads.h"
#include "Platform/win/Time.h"
#include "world/ModelStore.h"
#include "world/StdModels.h"
#include "shell/GameStartup.h"
#include "shell/Notifications.h"
#include "shell/WinMain.h"
#include "sound/SoundSys.h"
#include "world/scenario/LoadedScenario.h"
#include "world/scenario/ScenarioLoader.h"

uint8_t gIdleCameraCycling = 0;
float gIdleCameraTimer = 0.0f;
int32_t gIdleCameraCar = -1;
float gIdleDialogTime = 0.0f;

namespace {

constexpr float kIdleCyclingAfter = 5.0f;
constexpr int32_t kDialogContinue = 1;
constexpr int32_t kDialogRestart = 2;
constexpr int32_t kDialogMapView = 3;
constexpr int32_t kVkF5 = 0x74;
constexpr int kRaceOptController = 8;  // the profile's race option: the first player's controller
constexpr int32_t kVkF11 = 0x7A;
constexpr float kMapGlideSeconds = 3.0f;
constexpr uint32_t kNavArrows = kNavUp | kNavDown | kNavLeft | kNavRight;
constexpr uint32_t kRestartFrameIntervalMs = 20;
uint32_t PressedActions(int32_t slot) {
    const ControllerSlot& s = gControllerSlots[slot];
    return s.actionBits & s.actionChanges;
}

uint32_t PressedNav(int32_t slot) {
    const ControllerSlot& s = gControllerSlots[slot];
    return s.navBits & s.navChanges;
}

bool ValidSlot(int32_t slot) { return slot >= 0 && slot < kControllerSlots; }

void PlayClick() {
    if (GuiManager* gui = GetGameGui()) gui->PlaySoundFile(gui->menuSounds[0], gui->uiVolume);
}

// The pause menu for the player of this slot; the click sounds first.
void OpenPauseMenu(int32_t slot) {
    PlayClick();
    PostEngineMenu(slot);
}

// The device after the active one, wrapping after the fourth; the keyboard when that one is missing.
int32_t NextController() {
    int32_t next = gActiveController + 1;
    if (next > kMaxInputDevices - 1) next = 0;
    if (next < 0 || !gInputDevices[next].device) next = 0;
    return next;
}

void CycleActiveController() {
    if (gActiveController >= 0 && gActiveController < kMaxInputDevices) {
        gInputDevices[gActiveController].steerForce = 0.0f;
        gInputDevices[gActiveController].rumble = 0.0f;
    }
    const int32_t next = NextController();
    SelectController(next);
    // The profile keeps the device for the next race, and the followed car shows its name.
    if (gFrontEnd && gFrontEnd->profile) gFrontEnd->profile->raceOptions[kRaceOptController] = gActiveController;
    if (gViewCar >= 0 && gViewCar < RaceCarCount() && gActiveController >= 0 && gActiveController < kMaxInputDevices)
        SetCarDisplayName(&gCars[gViewCar], gInputDevices[gActiveController].instance.productName);
    // The player's car takes the new device's steering set-up.
    if (gPlayerCar >= 0 && gPlayerCar < RaceCarCount()) ApplyCarSetup(&gCars[gPlayerCar], true);
}

}  // namespace

bool HandleDebugKeys() {
    if (!gPollKey.keyEvent) return true;
    const int32_t key = gPollKey.lastKey & 0xFF;
    if (key == kVkF5 && !gRaceInfo.SplitScreen) CycleActiveController();
    if (key == kVkF11) TakeScreenshot();
    HandleDeveloperKey(key);  // the developer pages and the mirror
    return true;
}

void HandleRaceInput() {
    gIdleDialogTime = 0.0f;
    HandleDebugKeys();
    const int32_t n = RaceCarCount();
    for (int32_t i = 0; i < n; ++i) {
        const int32_t slot = RaceCarControllerSlot(i);
        if (!ValidSlot(slot) || !(PressedActions(slot) & kActMenu)) continue;
        if (!gRaceInfo.Mission) {
            if (gRaceStateExtra == 1) {
                // Escape skips the script's camera flight.
                SkipScriptCamera();
                return;
            }
            if (gRaceStateExtra == 0) {
                OpenPauseMenu(slot);
                return;
            }
            continue;
        }
        // In a mission Escape belongs to the script when it waits for it.
        if (!RunCancelHandler() && gRaceStateExtra == 0) {
            OpenPauseMenu(slot);
            return;
        }
        return;
    }
}

void EndIdleCameraCycling() {
    gIdleCameraCycling = 0;
    gIdleCameraTimer = 0.0f;
    gIdleCameraCar = -1;
    gIdleDialogTime = 0.0f;
}

void ResumeAfterDialog() {
    if (!RaceFrozenByDialog()) return;
    for (InputDevice& d : gInputDevices) {
        d.steerForce = 0.0f;
        d.rumble = 0.0f;
    }
    gCameraFrozen = 0;
    const int32_t result = gFrontEnd->dialogResult;
    if (result == kDialogContinue || result == kDialogRestart) {
        gFrontEnd->frozenByDialog = 0;
        if (result == kDialogRestart) ReloadScenarioSync();
    } else if (result == kDialogMapView) {
        gFrontEnd->mapViewMode = 1;
        gMapViewMode = 1;
        SetupTopDownCamera();
        LogInfo("shell", "map view opened");
    }
    if (gFrontEnd->frozenByDialog) {
        if (gFrontEnd->mapViewMode) {
            gIdleCameraCycling = 0;
            gIdleDialogTime = 0.0f;
        } else if (!gIdleCameraCycling) {
            gIdleDialogTime += gFrameTime;
            if (gIdleDialogTime > kIdleCyclingAfter) {
                gIdleCameraCycling = 1;
                gIdleCameraTimer = 0.0f;
                gIdleCameraCar = -1;
                LogInfo("shell", "the idle camera starts cycling");
            }
        }
        return;
    }
    // A controller picked in the menus of the dialog drives the race from here on; anything but one of
    // the four devices gives the race to the first.
    const int32_t controller = StoreMenuController(*gFrontEnd);
    SelectController(controller >= 0 && controller < kMaxInputDevices ? controller : 0);
    EndIdleCameraCycling();
    ApplyGameOptions(false);
    ReadSampleVolumes();
    // Options changed in the menu: the view distance's fog, and each car's set-up with its wheels as
    // they are.
    ApplyFogSettings();
    for (int32_t i = 0; i < RaceCarCount(); ++i) ApplyCarSetup(&gCars[i], true);
    // A key still held from the dialog must not count as pressed in the race.
    for (ControllerSlot& s : gControllerSlots) {
        s.actionChanges = 0;
        s.navChanges = 0;
    }
}

void HandleMapViewInput() {
    gIdleDialogTime = 0.0f;
    CameraRecord& c = gMapCameraRecord;
    float h = c.eye.y;
    if (gMapGlideCar >= 0 && gMapGlideCar < RaceCarCount()) h -= gCars[gMapGlideCar].body.worldPosition.y;
    h = std::max(h, 0.0f);
    float a = 0.0f, b = 0.0f, z = 0.0f;
    const int32_t n = RaceCarCount();
    for (int32_t i = 0; i < n; ++i) {
        const int32_t slot = RaceCarControllerSlot(i);
        if (!ValidSlot(slot)) continue;
        if (PressedActions(slot) & kActMenu) {
            OpenPauseMenu(slot);
            return;
        }
        const uint32_t pressed = PressedNav(slot);
        const uint32_t held = gControllerSlots[slot].navBits;
        if (pressed & kNavArrows) {
            gMapGlideTimer = 0.0f;
            gMapGlideCar = i;
        }
        if (held & kNavUp) b += 1.0f;
        if (held & kNavDown) b -= 1.0f;
        if (held & kNavLeft) a -= 1.0f;
        if (held & kNavRight) a += 1.0f;
        if (held & kNavPageUp) z -= 1.0f;
        if (held & kNavPageDown) z += 1.0f;
        if (pressed & kNavHome) {
            gMapGlideTimer = kMapGlideSeconds;
            gMapGlideCar = i;
        }
        if (pressed & kNavTab) MapViewLegendAction(MapOverlayHud());
        if (pressed & kNavInsert) MapViewInfoAction(MapOverlayHud());
    }
    a = std::clamp(a, -1.0f, 1.0f);
    b = std::clamp(b, -1.0f, 1.0f);
    z = std::clamp(z, -1.0f, 1.0f);
    const Mat3& M = c.basis;
    const float dt = gFrameTime;
    // Panning and zoom scale with the height: a full deflection for a second moves by the height.
    c.eye.x += (M(0, 0) * a + M(0, 1) * b) * dt * h;
    c.eye.z += (M(2, 0) * a + M(2, 1) * b) * dt * h;
    c.eye.y -= M(1, 2) * z * dt * h;
}

void ReloadScenarioSync() {
    gQuitRacePosted = 0;
    ClearCurrentObjective();
    ClearMissionCarState();
    SetupRace();
    ReassignTrafficCars();
    gResetExposure = 1;
    FreeRewindBuffer();
    gRewindBufferSize = 0;
    gRewindAvailable = 0;
    StartReplayRecording();
    // A restarted race has undamaged cars: their meshes, broken parts and trailers as loaded.
    for (int32_t i = 0; i < RaceCarCount(); ++i) ResetupCarAfterLoad(&gCars[i], true);
    ResetPylons();
    // The trains, rail objects and traffic cars start with empty trigger states; the trains and rail
    // objects go back to their places.
    if (gTrafficCars)
        for (int32_t i = 0; i < gNumTrafficCars; ++i) gTrafficCars[i].triggerCount = 0;
    for (TrainBody& t : gTrains) t.triggerCount = 0;
    for (AniXBody& a : gAniXBodies) a.triggerCount = 0;
    ResetTrains();
    ResetAniXObjects();
    gEffectsGravity = gPhysicsGravity;
    InstallCarEffectHooks();
    InitSparks();
    // The particles start afresh; the skid marks stay and show from the replay's start.
    for (Particle& p : gParticles) p.kind = kParticleFree;
    gNumParticles = 0;
    ResetSkidMarkTimes();
    InitEffectTemplates();
    gSoundLastPlayed = {-1, -1};
    gSoundEventLog.start = gSoundEventLog.count = 0;
    // The frame clock starts again: the restart's own time does not count as the first frame's.
    gLastFrameMs = Platform::GetMilliseconds();
    gPrevIntervalMs = kRestartFrameIntervalMs;
    gRaceSoundTimer = 0.0f;
    // The start light's lamps go dark until the countdown lights them again.
    SwitchStartLightsOff();
    gSoundSnap = 1;
    ClearDynamicObjects();
    // The script's show and hide calls count; the level script that runs again below starts them afresh.
    std::fill(std::begin(gGroupVisible), std::end(gGroupVisible), 1);
    std::fill(std::begin(gMarkerVisible), std::end(gMarkerVisible), 1);

    // The scripted objects go back to where the scenario placed them.
    ResetNamedObjects();
    for (int32_t i = 0; i < gNumNamedObjects; ++i) NamedObj::Init(i);

    // The level script runs again from its trigger files, the mission's with the town's, keeping its Lua
    // state: the mission comes back with its objective, its clock and its checkpoints.
    LoadLevelScripts();
    CollectSceneEmitters();
    BuildHud();
}
