// Script sounds and the music stream as the shell's start-up, main loop and notifications use them.
#pragma once

#include <cstdint>

// Starts speaker sounds that finished loading and deletes those that stopped.
void UpdateSpeakerSounds();
// Deletes every speaker sound.
void DestroySpeakerSounds();
// Applies gMasterVolume to every script and speaker sound.
void ApplyVolumeToScriptSounds();
// The master volume last applied to the script sounds (hundredths of a decibel).
extern int32_t gScriptSoundVolume;

class MusicStreamObserver;

class MusicStream {
public:
    void SetObserver(MusicStreamObserver* o) { observer = o; }
    void Stop() { playing = false; }
    void SetVolume(float v) { volume = v; }

    MusicStreamObserver* observer = nullptr;
    bool playing = false;
    float volume = 1.0f;
};

extern MusicStream* gMusicStream;
