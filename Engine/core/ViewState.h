// The state of the race's views that every floor reads: which car the current view follows, whether the
// frame draws a single view, and whether and how long the start flyover runs. The race drawing (scene/RaceViews) writes it.
#pragma once

#include <cstdint>

extern int32_t gViewCar;             // the car the current view follows
extern uint8_t gCameraFrozen;        // the free-camera pause holds the race
extern uint8_t gRenderPassFlags[4];  // [0]: the frame draws a single view
extern int32_t gLastRenderedView;    // -1 at the start of every frame
extern uint8_t gFlyoverActive;       // the start flyover runs
extern float gFlyoverTime;           // seconds into the start flyover
