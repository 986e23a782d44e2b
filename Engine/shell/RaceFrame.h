// The body of one game frame while a race runs, and while the full-screen map is shown: input, the
// simulation step, the world updates, every split-screen view's passes, the HUD, sound, replay
// recording, frame capture and the check for controllers that went away.
#pragma once

#include <cstdint>

#include "core/MathLib.h"

struct CameraRecord;
struct HudLayer;
struct MarkerTrigger;

void RunRaceFrame();
void RunMapViewFrame();

// False on a device whose frames nobody sees (a headless run): the race and replay frames then leave
// out the drawing and keep everything else.
bool RaceSceneShown();

// Timing counters of the frame phases for the statistics overlay (gFrameTimeMs: core/GameLoop.h).
extern uint32_t gMirrorFrameCounter;

// Idle camera cycling: the next car to watch and the seconds until the switch after it, drawn from
// the shared generator; the candidate always differs from `current` (numCars > 1).
int32_t DrawIdleCameraCar(int32_t numCars, int32_t current, float& nextInterval);
// The record's camera motion for motion blur; `advancing` is false while the race stands still.
void UpdateCameraMotion(CameraRecord& record, bool advancing, bool frozenByDialog, float frameTime);
// The frame's visual updates that the race frame and the replay frame share, in their order: path
// scenery, car shade, traffic, trailer, train and rail-object shadows, brake lights and part states.
void UpdateSceneVisuals();
// The four water texture phases move on by the frame's time (a phase below 0 comes back by 1).
void AdvanceWaterPhases(float frameTime);
// The lights and indicators of every active traffic car.
void UpdateActiveTrafficLights();
// The environment cube's phase, and its faces when a single view is drawn with environment mapping.
void UpdateFrameEnvCube(bool drawn, int32_t views);
// One view's fade step of a marker trigger: up by 2/s while its trigger is loaded and active, else
// down by 5/s.
void StepMarkerFade(MarkerTrigger& marker, float frameTime);

// What the race frame and the map-view frame call, in their order. Tests put recorders here.
struct RaceFrameCalls {
    void (*handleRaceInput)();
    void (*resumeAfterDialog)();
    void (*stepSimulation)(float stepTime);
    void (*updateCameraControl)();
    void (*updatePathScenery)();
    void (*updateCarVisibilityFade)();
    void (*updateTrafficShadows)();
    void (*updateTrailerVisibilityFade)();
    void (*updateTrainShadows)();
    void (*updateAniXShadows)();
    void (*updateBrakeLightFade)();
    void (*updateCarPartStates)();
    void (*updateBlinkChannels)();
    void (*updateCarFlickerState)();
    void (*updateAnimatedMaterials)();
    void (*beginSceneOnce)();
    void (*fadeInOverlay)();
    void (*finishStuntCamera)();
    void (*updateCarParticleEmitters)();
    void (*updateTrafficCarLights)(int32_t trafficCar);
    void (*updateEnvCubeMap)();
    void (*renderEnvCubeMap)();
    void (*setShadowsEnabled)(bool on);
    void (*renderShadowMaps)();
    void (*renderCockpitMirror)();
    void (*setSceneRenderTarget)();
    void (*updateCarCamera)();
    void (*updateCameraFrustum)();
    void (*drawVehicles)();
    void (*markVisibleTrackSections)();
    void (*drawWorld)(bool firstView, float* viewDistance);
    void (*updateCockpitView)();
    void (*drawDebugBodies)();
    void (*drawExhaustFlames)(float viewDistance);
    void (*drawCarLightGlows)(float viewDistance);
    void (*renderParticles)(float viewDistance);
    bool (*sparksAlive)();
    void (*renderSparks)();
    void (*updateCarShadows)();
    void (*drawCarMarkers)();
    void (*beginModelPass)();
    void (*drawModelAt)(int32_t model, const Mat3& rotation, const Vec3& position, float scale, float opacity);
    void (*endModelPass)();
    void (*drawGameTypeMarkers)();
    void (*hudDraw3D)(HudLayer& layer);
    void (*resolveAndPostProcess)(int32_t view);
    void (*hudUpdate)(HudLayer& layer);
    void (*hudDraw2D)(HudLayer& layer);
    // The layer's gadgets render their own targets ahead of the scenes (PrepareHudTargets).
    void (*hudPrepareTargets)(HudLayer& layer);
    void (*drawPlayerHudOverlays)();
    void (*drawCancelIcon)(const HudLayer& layer);
    void (*fillEmptyQuarter)();
    void (*updateCarSounds)();
    void (*drawIntroFade)();
    void (*drawPlayerFlash)();
    void (*drawPlayerFade)();
    void (*updateStartCountdownBeeps)();
    void (*drawRaceInfoOverlay)();
    void (*recordReplayFrame)();
    void (*saveScreenshot)(char* path);
    void (*postLostPort)(int32_t slot);
    void (*postLostDefaultPort)();
    // Map view.
    void (*handleMapViewInput)();
    void (*updateMapViewCamera)();
    // The picture held while a dialog holds the race.
    bool (*holdRacePicture)();
    bool (*showHeldRacePicture)();
    void (*dropHeldRacePicture)();
};
RaceFrameCalls DefaultRaceFrameCalls();
// Lets go of the picture held while a dialog holds the race (the race is unloaded).
void ForgetHeldRacePicture();
extern RaceFrameCalls gRaceFrameCalls;
