// Per-race values of the race frame, the cameras, the HUD and the race sounds that every race load
// puts back to their start.
#pragma once

#include "hud/HudGadgets.h"  // gMirrorEnabled

#include <cstdint>

#include "render/EnvCube.h"  // gEnvCubePhase

// gFreeCamDistance: render/PlayerCamera.h
extern int32_t gPylonSoundState;     // the loose-body sound's state
extern uint8_t gModeFlagB;
