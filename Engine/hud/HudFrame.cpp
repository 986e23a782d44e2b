// The player's overlays, fades, statistics and the race information text are not written yet.
#include "hud/HudFrame.h"

// STAND-IN: the player overlays
void DrawPlayerHudOverlays() {}
// STAND-IN: the player overlays
void DrawIntroFade() {}
// STAND-IN: the player overlays
void DrawPlayerFlash() {}
// STAND-IN: the player overlays
void DrawPlayerFade() {}
// STAND-IN: the race clock and developer overlay
void DrawRaceInfoOverlay() {}
