// Script sounds: the sounds level scripts create (speaker sounds among them), loaded on their own
// threads and played through the mixer at the master volume of the game options.
#pragma once

#include <cstdint>

// Master volume of script and speaker sounds, hundredths of a decibel (-10000 silent .. 0 full).
extern int32_t gMasterVolume;
// The master volume last applied to the script sounds (hundredths of a decibel).
extern int32_t gScriptSoundVolume;

// Starts speaker sounds that finished loading and deletes those that stopped.
void UpdateSpeakerSounds();
// Deletes every speaker sound.
void DestroySpeakerSounds();
// Applies gMasterVolume to every script and speaker sound.
void ApplyVolumeToScriptSounds();
