/*
 * Wraps single sound buffers and keeps a shared list of the loaded ones, through which a volume
 * change reaches them all. Loading enters a sound in the list and freeing takes it out before the
 * object is deleted, so the list holds no dangling pointer.
 */
#include "hud/HudSounds.h"

#include <algorithm>
#include <vector>

#include "hud/HudInfoBottom.h"
#include "Platform/audio/Audio.h"
#include "sound/WavLoader.h"

int32_t gHudSoundVolume = kHudSoundInitialVolume;

namespace {
// The loaded sounds, in load order; the list does not own them.
std::vector<const HudSound*>& SoundList() {
    // Built on first use, so it is ready however early a sound is loaded.
    static std::vector<const HudSound*> list;
    return list;
}
}  // namespace

HudSound* LoadHudSound(const char* name, HudSound* sound) {
    if (!sound) return sound;
    // The old pointer is overwritten without a release, so the sound passed in must not hold a
    // buffer.
    sound->buffer = nullptr;
    if (!name || !*name) return sound;
    sound->buffer = LoadWavToSoundBuffer(name);
    if (sound->buffer) {
        // A sound loaded while the others are silenced starts out silent too.
        sound->buffer->SetVolume(gHudSoundVolume);
        SoundList().push_back(sound);
    }
    return sound;
}

void PlayHudSound(const HudSound* sound) {
    if (!sound || !sound->buffer) return;
    // Rewinds first, so a sound that is still playing starts again.
    sound->buffer->SetCurrentPosition(0);
    sound->buffer->Play(0);
}

void SetHudSoundVolume(int32_t volume) {
    gHudSoundVolume = volume;
    for (const HudSound* s : SoundList())
        if (s->buffer) s->buffer->SetVolume(volume);
}

void UnloadHudSound(const HudSound* sound) {
    auto& list = SoundList();
    // Removes every entry of this sound, should it be listed twice.
    list.erase(std::remove(list.begin(), list.end(), sound), list.end());
}

void FreeHudSound(HudSound*& sound) {
    if (!sound) return;
    if (sound->buffer) {
        UnloadHudSound(sound);
        sound->buffer->Stop();
        sound->buffer->Release();
        sound->buffer = nullptr;
    }
    delete sound;
    sound = nullptr;
}

void ClearHudSoundList() {
    auto& list = SoundList();
    list.clear();
    list.shrink_to_fit();
}

int32_t HudSoundListCount() { return static_cast<int32_t>(SoundList().size()); }

void LoadInfoBottomSounds() {
    // Releases the earlier sound first, so loading can be repeated.
    FreeInfoBottomSounds();
    gInfoBottomTimerSound = LoadHudSound(InfoBottomConfig.timerSound, new HudSound());
}

void FreeInfoBottomSounds() { FreeHudSound(gInfoBottomTimerSound); }
