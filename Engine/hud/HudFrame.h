// The HUD's per-frame work outside the gadget layers: the cars' HUD state, the player's overlays,
// the full-screen fades, the countdown beeps and the race information text.
#pragma once

class AutoStruct;

void UpdateCarHudTarget(AutoStruct* car);
// Adds driven distance and airborne time to the player statistics.
void DrawPlayerHudOverlays();
void DrawIntroFade();
void DrawPlayerFlash();
void DrawPlayerFade();
void UpdateStartCountdownBeeps();
void DrawRaceInfoOverlay();
