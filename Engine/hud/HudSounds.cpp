// Stand-in until the HUD configuration names its sounds: nothing is loaded, the volume is kept.
#include "hud/HudSounds.h"

int32_t gHudSoundVolume = kHudSoundInitialVolume;

// STAND-IN: the HUD sounds named by the HUD configuration
void LoadCombiSounds() {}
// STAND-IN: the HUD sounds named by the HUD configuration
void LoadInfoBottomSounds() {}
// STAND-IN: the HUD sounds named by the HUD configuration
void LoadEventSounds() {}
// STAND-IN: the HUD sounds named by the HUD configuration
void FreeCombiSounds() {}
// STAND-IN: the HUD sounds named by the HUD configuration
void FreeInfoBottomSounds() {}
// STAND-IN: the HUD sounds named by the HUD configuration
void FreeEventSounds() {}
void SetHudSoundVolume(int32_t volume) { gHudSoundVolume = volume; }
