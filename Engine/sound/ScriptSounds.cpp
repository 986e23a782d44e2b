/*
 * Carries a script sound from file name to output buffer. Init starts a thread that reads the
 * bytes, the first successful Play turns them into a buffer and drops them, and Release waits for
 * the thread before it frees anything. Speaker sounds take the same path but are started and
 * deleted by UpdateSpeakerSounds, so they stay silent until it runs.
 */
#include "sound/ScriptSounds.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Platform/audio/Audio.h"
#include "Platform/win/Paths.h"
#include "Platform/win/Thread.h"
#include "core/FileLayer.h"
#include "core/GameOptions.h"
#include "core/Log.h"
#include "sound/SoundSettings.h"
#include "sound/SoundSys.h"
#include "sound/WavLoader.h"

int32_t gMasterVolume = -600;
int32_t gScriptSoundVolume = 0;
int32_t gLiveScriptSounds = 0;
std::list<Sound*> gLiveScriptSoundList;
std::list<Sound*> gSpeakerSounds;

Sound::~Sound() { Release(this); }

// Expects a new or released sound, since the buffer pointer is overwritten without a release. The
// counted flag keeps a second Init from counting the sound twice.
void Sound::Init(Sound* sound, const char* name) {
    sound->buffer = nullptr;
    sound->data.clear();
    sound->loop = false;
    sound->pending = false;
    sound->busy.store(false, std::memory_order_release);
    StartLoading(sound, name);
    if (!sound->counted) {
        sound->counted = true;
        ++gLiveScriptSounds;
    }
}

void Sound::JoinLoader(Sound* sound) {
    if (sound->thread.joinable()) sound->thread.join();
}

bool Sound::StartLoading(Sound* sound, const char* name) {
    // Assigning to a std::thread that is still joinable would terminate the program.
    JoinLoader(sound);
    if (sound->buffer) {
        sound->buffer->Stop();
        sound->buffer->Release();
        sound->buffer = nullptr;
    }
    sound->busy.store(false, std::memory_order_release);
    sound->pending = false;
    if (!gSoundEnabled || !gDirectSound) return false;
    sound->busy.store(true, std::memory_order_release);
    sound->pending = true;
    sound->name.assign(name ? name : "", 0, kScriptSoundNameSize - 1);
    try {
        sound->thread = std::thread(SoundLoaderThread, sound);
    } catch (...) {
        // No loader will run to clear the flag, and WaitLoaded would wait on it for ever.
        sound->busy.store(false, std::memory_order_release);
    }
    return false;
}

void SoundLoaderThread(Sound* sound) {
    Platform::SetCurrentThreadPriority(Platform::ThreadPriority::Highest);
    Sound::ReadFile(sound);
}

void Sound::ReadFile(Sound* sound) {
    std::vector<uint8_t> bytes;
    std::string host;
    // The path comes from a script: it must stay inside the data folder.
    if (Platform::SafeGamePath(GetBaseDirectory(), sound->name, host)) {
        if (FileReader* r = FileReader::Open(host.c_str())) {
            const int32_t size = r->fileSize;
            if (size > 0 && size <= kScriptSoundMaxBytes) {
                bytes.resize(static_cast<size_t>(size));
                // A short read is dropped whole and ends in the same warning as a missing or
                // oversized file.
                if (FileReader::Read(bytes.data(), r, size) != size) bytes.clear();
            }
            FileReader::Close(r);
        }
    }
    if (bytes.empty()) LogWarning("sound", "%s: the script sound cannot be read", sound->name.c_str());
    sound->data = std::move(bytes);
    sound->busy.store(false, std::memory_order_release);
}

void Sound::WaitLoaded(Sound* sound) {
    while (sound->busy.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Sound::Play(Sound* sound, bool loop) {
    if (!sound->buffer) {
        if (sound->data.empty() || sound->busy.load(std::memory_order_acquire)) return;
        JoinLoader(sound);
        sound->buffer = CreateSoundBufferFromRiff(sound->data.data(), static_cast<uint32_t>(sound->data.size()));
        if (!sound->buffer) LogWarning("sound", "%s: not a playable WAV file", sound->name.c_str());
        // Dropped even when no buffer could be made, so a bad file warns once and later calls
        // return early.
        sound->data.clear();
        sound->data.shrink_to_fit();
        if (!sound->buffer) return;
    }
    sound->buffer->SetCurrentPosition(0);
    // Every start resets the volume, so a factor given to SetVolume has to be set again after
    // Play.
    sound->buffer->SetVolume(gMasterVolume);
    sound->buffer->Play(loop ? Platform::Audio::kPlayLooping : 0);
}

// May run twice, as when a released sound is deleted: the null buffer and the cleared counted flag
// leave the second call nothing to undo.
void Sound::Release(Sound* sound) {
    WaitLoaded(sound);
    JoinLoader(sound);
    if (sound->buffer) {
        sound->buffer->Stop();
        sound->buffer->Release();
        sound->buffer = nullptr;
    }
    sound->data.clear();
    if (sound->counted) {
        sound->counted = false;
        --gLiveScriptSounds;
    }
}

void Sound::SetVolume(Sound* sound, float factor) {
    if (!sound->buffer) return;
    const float v = std::max(factor * gSoundVolumes[kVolumeEffects], 0.000001f);
    if (!std::isfinite(v)) return;
    // Squaring v gives 20 * log10(v) in hundredths of a decibel: 0.5 becomes -602. A product of
    // zero was raised to 0.000001, about -12000, and is clamped to -10000; anything above 1 ends
    // at 0.
    const double db = std::trunc(1000.0 * std::log10(static_cast<double>(v) * v));
    sound->buffer->SetVolume(static_cast<int32_t>(std::clamp(db, -10000.0, 0.0)));
}

bool Sound::IsPlaying(const Sound* sound) {
    uint32_t status = 0;
    return sound->buffer && sound->buffer->GetStatus(&status) && (status & Platform::Audio::kStatusPlaying);
}

void Sound::Stop(Sound* sound) {
    if (sound->buffer) sound->buffer->Stop();
}

void UpdateSpeakerSounds() {
    for (auto it = gSpeakerSounds.begin(); it != gSpeakerSounds.end();) {
        Sound* s = *it;
        const bool busy = s->busy.load(std::memory_order_acquire);
        // A sound started here is not tested for having ended until the next pass. One whose load
        // failed has no buffer, so Play does nothing and that next pass deletes it.
        if (!busy && s->pending) {
            s->pending = false;
            Sound::Play(s, s->loop);
            ++it;
        } else if (!busy && !Sound::IsPlaying(s)) {
            Sound::Release(s);
            delete s;
            it = gSpeakerSounds.erase(it);
        } else {
            ++it;
        }
    }
}

void DestroySpeakerSounds() {
    for (Sound* s : gSpeakerSounds) {
        Sound::Release(s);
        delete s;
    }
    gSpeakerSounds.clear();
}

void ApplyVolumeToScriptSounds() {
    gScriptSoundVolume = gMasterVolume;
    for (Sound* s : gSpeakerSounds)
        if (s->buffer) s->buffer->SetVolume(gMasterVolume);
    for (Sound* s : gLiveScriptSoundList)
        if (s->buffer) s->buffer->SetVolume(gMasterVolume);
}

void UnlinkScriptSound(Sound* sound) { gLiveScriptSoundList.remove(sound); }

void PlaySpeakerSound(const char* path) {
    auto* s = new Sound();
    Sound::Init(s, path);
    // Set after Init, which leaves it false when sound is off.
    s->pending = true;
    gSpeakerSounds.push_back(s);
}
