// Per-race values of the race frame, the cameras, the HUD and the race sounds that every race load
// puts back to their start.
#pragma once

#include <cstdint>


extern uint8_t gMirrorEnabled;       // the rear-view mirror is shown
// gFreeCamDistance: render/PlayerCamera.h
extern int32_t gPylonSoundState;     // the loose-body sound's state
extern int32_t gEnvCubePhase;        // the next environment-cube face to draw; -1 all six
extern uint8_t gModeFlagB;
