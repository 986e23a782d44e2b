// Stand-in until the HUD configuration names its sounds: nothing is loaded, the volume is kept.
#include "hud/HudSounds.h"

int32_t gHudSoundVolume = kHudSoundInitialVolume;

void LoadCombiSounds() {}
void LoadInfoBottomSounds() {}
void LoadEventSounds() {}
void FreeCombiSounds() {}
void FreeInfoBottomSounds() {}
void FreeEventSounds() {}
void SetHudSoundVolume(int32_t volume) { gHudSoundVolume = volume; }
