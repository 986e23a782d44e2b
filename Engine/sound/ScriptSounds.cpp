#include "sound/ScriptSounds.h"

int32_t gMasterVolume = -600;
int32_t gScriptSoundVolume = 0;

// STAND-IN: script sounds with their loader threads; until then no speaker sound ever plays.
void UpdateSpeakerSounds() {}
// STAND-IN: script sounds with their loader threads; until then there is nothing to delete.
void DestroySpeakerSounds() {}
void ApplyVolumeToScriptSounds() { gScriptSoundVolume = gMasterVolume; }
