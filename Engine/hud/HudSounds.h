// The heads-up display's own sounds (gauge blends, the timer, the race events): each a WAV file in
// a buffer of its own, outside the software mixer, kept in one list so that one call sets the
// volume of all of them (to silence while a dialog holds the race).
#pragma once

#include <cstdint>

namespace Platform::Audio {
class SoundBuffer;
}

constexpr int32_t kHudSoundInitialVolume = 0;
constexpr int32_t kHudSoundSilent = -10000;
constexpr int32_t kHudSoundNameSize = 256;

struct HudSound {
    Platform::Audio::SoundBuffer* buffer = nullptr;  // null: the sound is silent
};

// The volume every HUD sound plays at, kept for sounds made later.
extern int32_t gHudSoundVolume;

// Fills sound with the WAV file name (a game path); an empty or null name, a missing file or sound
// output switched off leaves it silent and unlisted. Returns sound.
HudSound* LoadHudSound(const char* name, HudSound* sound);
// Plays it once from the start; a silent sound does nothing.
void PlayHudSound(const HudSound* sound);
void SetHudSoundVolume(int32_t volume);
// Removes the object from the list (it stays as it is).
void UnloadHudSound(const HudSound* sound);
// Unlists, stops and releases a loaded sound, deletes the object and clears the pointer.
void FreeHudSound(HudSound*& sound);
void ClearHudSoundList();
// The number of listed sounds (tests).
int32_t HudSoundListCount();

void LoadCombiSounds();
void LoadInfoBottomSounds();
void LoadEventSounds();
void FreeCombiSounds();
void FreeInfoBottomSounds();
void FreeEventSounds();
