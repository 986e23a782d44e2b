/*
 * Loads the named samples of path scenery, object types and ambient emitters, and plays the
 * ambient emitters according to their distance from the camera. The loaders leave -1 where no
 * sample is available, and UpdateAmbientSounds skips such emitters, so loading must come first. A
 * looped emitter holds on to its voice while it can be heard; a one-shot emitter keeps only a
 * delay timer and lets each voice run out.
 */
#include "world/ScenarioSounds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/FileLayer.h"
#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "core/Random.h"
#include "render/Camera.h"
#include "sound/SoundSettings.h"
#include "sound/SoundSys.h"
#include "world/scenario/PathScenery.h"
#include "world/scenario/QuadFile.h"

namespace {

constexpr int32_t kOneShot = 0, kLooped = 1;
constexpr float kFileToEngine = 0.1f;
constexpr float kAmbientRangeScale = 2.66f;
constexpr float kVoiceRangeScale = 4.0f;
// The stop level lies just below the start level, so a level between them neither starts nor stops
// a loop.
constexpr float kStartLevel = 0.05f, kStopLevel = 0.0499f;

// A sample of "Sounds\<name>.wav"; -1 when the name is empty or refused by the path gate, or the file fails.
int32_t LoadNamedSample(const char* name, int32_t kind) {
    if (!name || !name[0]) return -1;
    char path[260];
    std::snprintf(path, sizeof path, "Sounds\\%s.wav", name);
    if (!GameFileReadable(path)) return -1;
    return SoundSys::LoadSample(path, kind);
}

int32_t FreeVoiceCount() {
    int32_t n = 0;
    for (const SoundVoice& v : gSoundVoices) n += v.active ? 0 : 1;
    return n;
}

}  // namespace

void LoadPathScenerySounds() {
    for (int32_t i = 0; i < gNumPathScenery; ++i) gPathScenery[i].sample = LoadNamedSample(gPathScenery[i].soundName, kLooped);
}

void LoadObjectTypeSounds() {
    for (int32_t i = 0; i < gNumObjectTypes; ++i) {
        ObjectType& t = gObjectTypes[i];
        // Both are reset first, so types skipped by the next test hold no old sample numbers.
        t.sample1 = t.sample2 = -1;
        if (t.kickMode <= 1) continue;
        t.sample1 = static_cast<int16_t>(LoadNamedSample(t.soundName1, kOneShot));
        t.sample2 = static_cast<int16_t>(LoadNamedSample(t.soundName2, kOneShot));
    }
}

void LoadAmbientSounds() {
    for (int32_t i = 0; i < gNumAmbientEmitters; ++i) {
        AmbientSoundEmitter& e = gAmbientEmitters[i];
        e.sample = static_cast<int16_t>(LoadNamedSample(e.soundName, (e.flags & kEmitterOneShot) ? kOneShot : kLooped));
    }
}

void UpdateAmbientSounds() {
    if (!gCurrentCamera) return;
    const float ambient = gSoundVolumes[kVolumeAmbient];
    for (int32_t i = 0; i < gNumAmbientEmitters; ++i) {
        AmbientSoundEmitter& e = gAmbientEmitters[i];
        if (e.sample < 0) continue;
        // The level falls with distance: at volume 100 and range 100, r is 266, so a distance of
        // 266 gives q = 0.5 and level 0.25. The test on d + r avoids 0 / 0 for a zero range at the
        // camera.
        const float d = Length(e.position - gCurrentCamera->eye) * kFileToEngine;
        const float r = e.range * kAmbientRangeScale;
        const float q = d + r > 0.0f ? r / (d + r) : 0.0f;
        const float level = std::min(1.0f, q * q * e.volume * 0.01f);
        if (!(e.flags & kEmitterOneShot)) {
            if (e.voice < 0) {
                // Asking for two free voices leaves one for other sounds after this loop starts.
                if (level > kStartLevel && FreeVoiceCount() >= 2) {
                    const int32_t v = SoundSys::PlaySample(e.sample, 3, 2);
                    if (v < 0) continue;
                    e.voice = static_cast<int16_t>(v);
                    SoundSys::SetVoiceRange(v, e.range * kVoiceRangeScale);
                    SoundSys::SetVoicePitch(v, e.pitch * 0.01f);
                    if (gSoundEnabled)
                        SoundSys::SetVoicePosition(v, e.position.x * kFileToEngine, e.position.y * kFileToEngine,
                                                   e.position.z * kFileToEngine);
                }
            } else if (level < kStopLevel) {
                if (gSoundEnabled && e.voice < kSoundVoiceCount) gSoundVoices[e.voice].active = 0;
                e.voice = -1;
            } else if (gSoundEnabled) {
                // The loop fades in just above the start level: 0.055 gives half volume, 0.06 and
                // more the full volume.
                const float fade = std::clamp((level - kStartLevel) * 100.0f, 0.0f, 1.0f);
                SoundSys::SetVoiceVolume(e.voice, e.volume * ambient * fade * 0.01f);
            }
            continue;
        }
        // The timer runs only while the emitter is loud enough, so it pauses out of range. A
        // minDelay of 0 keeps the emitter silent.
        if (!(level > kStartLevel) || e.minDelay == 0) continue;
        e.delayTimer -= gFrameTime;
        if (e.delayTimer > 0.0f) continue;
        const int32_t v = SoundSys::PlaySampleKeepOneFree(e.sample, 2, 2);
        if (v >= 0) {
            SoundSys::SetVoiceRange(v, e.range * kVoiceRangeScale);
            float pitch = e.pitch * 0.01f;
            if (e.flags & kEmitterRandomPitch)
                pitch = e.pitch * static_cast<float>(950 + SoundSys::NextEffectRandom() % 100) * 0.001f;
            SoundSys::SetVoicePitch(v, pitch);
            if (gSoundEnabled) {
                Vec3 p = e.position;
                // For non-negative random numbers, each axis moves by -1 to 0.999 times the range,
                // in file units, before conversion.
                p.x += static_cast<float>((SoundSys::NextEffectRandom() % 2000) - 1000) * e.range * 0.001f;
                p.y += static_cast<float>((SoundSys::NextEffectRandom() % 2000) - 1000) * e.range * 0.001f;
                p.z += static_cast<float>((SoundSys::NextEffectRandom() % 2000) - 1000) * e.range * 0.001f;
                SoundSys::SetVoicePosition(v, p.x * kFileToEngine, p.y * kFileToEngine, p.z * kFileToEngine);
            }
            SoundSys::SetVoiceVolume(v, e.volume * ambient * 0.01f);
        }
        const int32_t lo = e.minDelay, hi = e.maxDelay;
        // Delays are in tenths of a second: 20 and 50 give 2.0 to 5.0 seconds, both ends included.
        // The timer is also reset when no voice was available, so the next try waits a full delay.
        e.delayTimer = hi <= lo ? hi * 0.1f : static_cast<float>(lo + NextRandom() % (hi - lo + 1)) * 0.1f;
    }
}
