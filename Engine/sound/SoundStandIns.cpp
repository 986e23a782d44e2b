// Stand-in until the script sounds and the music thread exist: no speaker sound ever plays and
// there is no music stream.
#include "sound/SoundStandIns.h"

#include "shell/GameStartup.h"

int32_t gScriptSoundVolume = 0;
MusicStream* gMusicStream = nullptr;

void UpdateSpeakerSounds() {}
void DestroySpeakerSounds() {}
void ApplyVolumeToScriptSounds() { gScriptSoundVolume = gMasterVolume; }
