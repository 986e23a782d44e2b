// The race's render passes and cameras as the race frame calls them: shadow maps, cockpit mirror,
// the cars' cameras, vehicles, the environment cube and the map view's top-down camera.
#pragma once

#include <cstdint>

#include "Platform/gfx/Gfx.h"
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
