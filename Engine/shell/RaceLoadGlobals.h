// Per-race values of the race frame, the cameras, the HUD and the race sounds that every race load
// puts back to their start.
#pragma once

#include <cstdint>

#include "hud/HudGadgets.h"   // gMirrorEnabled
#include "scene/EnvCube.h"  // gEnvCubePhase

// gFreeCamDistance: scene/PlayerCamera.h
extern int32_t gPylonSoundState;     // the loose-body sound's state
extern uint8_t gModeFlagB;
