// The race's render passes and cameras as the race frame calls them: shadow maps, cockpit mirror,
// the cars' cameras, vehicles, the environment cube and the map view's top-down camera.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/gfx/Gfx.h"
#include "core/MathLib.h"
#include "core/ViewState.h"  // the view state every floor reads

extern Gfx::Texture* gRaceTexture;   // the empty quarter's picture of a three-player race, null none

void RenderShadowMaps();
void RenderCockpitMirror();
// What a rear-view mirror shows, drawn for the current camera record (set up looking backwards) into
// the bound target: the vehicles, the world up to viewRange, glows, particles, sparks and the markers.
void DrawMirrorScene(float viewRange);
void UpdateCarCamera();
// The free camera of the pause, steered by hand.
void UpdateCameraControl();
void DrawVehicles();
void MarkVisibleTrackSections();
void UpdateCockpitView();
void RenderEnvCubeMap();
// The race-start flyover: a camera flight along the track towards the player's car, played as a
// camera-key flight; the countdown waits for it.
constexpr int32_t kFlyoverPoints = 20;
constexpr float kFlyoverSpeed = 200.0f;  // units per second along the flight
struct FlyoverPoint {
    Vec3 position;
    Vec3 segment;     // to the next point
    uint8_t flagged;  // the track sample carries a marker
    float length;
    float bank;
    float pitch;
};
extern std::vector<FlyoverPoint> gFlyoverPath;
void BuildFlyoverPath();
void BuildFlyoverCameraKeys();
void EndFlyover();
// Ends a running camera-key flight at once; the race clocks move on by the rest of the flight.
void SkipScriptCamera();
// Moves the map view's top-down camera (glide, limits, projection).
void UpdateMapViewCamera();
// The map view's glide: while the timer (seconds) runs, the camera glides over car gMapGlideCar. The
// map-view input sets both; opening the map view clears them.
extern float gMapGlideTimer;
extern int32_t gMapGlideCar;
// Returns every light glow queued in the last frame to the free list.
void ReleaseQueuedLightGlows();
// Drops the glows that one pass queued (lamps of the world, the vehicle pass), so that they do not
// reach the other passes of the frame.
void ReleaseFrameGlows();
