// Script sounds: the sounds level scripts create (speaker sounds among them). Each one reads its whole
// WAV file on a loader thread of its own, gets an output buffer of its own at the first play (not the
// software mixer) and plays at the script-sound volume.
//
// Threads: the loader thread writes only its sound's data and then clears `busy` (release); the main
// thread reads the data only after it has seen busy clear (acquire). Lists, buffers and counters
// belong to the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <thread>
#include <vector>

namespace Platform::Audio {
class SoundBuffer;
}

// Master volume of script and speaker sounds, hundredths of a decibel (-10000 silent .. 0 full).
extern int32_t gMasterVolume;
// The master volume last applied to the script sounds (hundredths of a decibel).
extern int32_t gScriptSoundVolume;
// Script sounds alive (made and not yet released); the front end lowers the music while any is.
extern int32_t gLiveScriptSounds;

constexpr size_t kScriptSoundNameSize = 261;
constexpr int32_t kScriptSoundMaxBytes = 64 * 1024 * 1024;

class Sound {
public:
    Sound() = default;
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;
    ~Sound();

    static void Init(Sound* sound, const char* name);
    // Starts reading the file on a loader thread (nothing with sound switched off); false, since no
    // buffer exists afterwards.
    static bool StartLoading(Sound* sound, const char* name);
    static void Play(Sound* sound, bool loop);
    static void WaitLoaded(Sound* sound);
    static void Release(Sound* sound);
    // The script's own volume factor times the effects volume, on the buffer (no buffer: nothing).
    static void SetVolume(Sound* sound, float factor);
    static bool IsPlaying(const Sound* sound);
    static void Stop(Sound* sound);

    Platform::Audio::SoundBuffer* buffer = nullptr;
    std::vector<uint8_t> data;
    std::thread thread;
    bool loop = false;
    std::atomic<bool> busy{false};
    bool pending = false;
    bool counted = false;
    std::string name;

private:
    friend void SoundLoaderThread(Sound* sound);
    static void ReadFile(Sound* sound);
    static void JoinLoader(Sound* sound);
};

// The loader thread of a script sound: reads its whole file at the highest thread priority.
void SoundLoaderThread(Sound* sound);

// Sounds made by Engine.Sound.Load (their owner is the script's userdata) and by
// Engine.Sound.PlaySpeaker (owned by the list).
extern std::list<Sound*> gLiveScriptSoundList;
extern std::list<Sound*> gSpeakerSounds;

// Starts speaker sounds that finished loading and deletes those that stopped. Once per front-end pass.
void UpdateSpeakerSounds();
// Deletes every speaker sound.
void DestroySpeakerSounds();
// Applies gMasterVolume to every script and speaker sound.
void ApplyVolumeToScriptSounds();
// Removes the sound from the live-sound list.
void UnlinkScriptSound(Sound* sound);
// The speaker sound of the file: loads it and plays it once as soon as it is read.
void PlaySpeakerSound(const char* path);
