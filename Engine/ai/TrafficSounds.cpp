// The sounds of the road traffic: engine, horn and siren of the nearest traffic cars, positioned at
// the cars and pitched with the engine speed.
#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "ai/AiStep.h"
#include "ai/RailMovers.h"
#include "ai/Traffic.h"
#include "ai/TrafficFiles.h"
#include "core/GameOptions.h"
#include "core/Random.h"
#include "render/Camera.h"
#include "sound/SoundSettings.h"
#include "sound/SoundSys.h"

namespace {

constexpr int32_t kAudibleTrafficCars = 8;
// At this distance the square-law falloff in UpdateTrafficSounds leaves a quarter of the loudness:
// 37.5 / (37.5 + 37.5) is 0.5, squared 0.25. The engine voice gets the same figure as its range.
constexpr float kEngineRange = 37.5f;

int32_t LoadOne(const char* name, int32_t kind) {
    if (name == nullptr || name[0] == 0) return -1;
    char path[160];
    std::snprintf(path, sizeof path, "Traffic\\TRmotoren\\%s.wav", name);
    return SoundSys::LoadSample(path, kind);
}

int32_t FreeVoices() {
    int32_t n = 0;
    for (const SoundVoice& v : gSoundVoices) n += v.active ? 0 : 1;
    return n;
}

// Starts the looped sample on the voice when it is silent and a voice is to spare; stops it when it
// is not wanted.
void KeepVoice(int32_t& voice, int32_t sample, bool wanted) {
    if (!wanted || sample < 0) {
        ReleaseRailVoice(voice);
        return;
    }
    // Asking for two free voices leaves one unused after the start. A car that finds too few keeps
    // its negative voice and tries again at the next update while it is still wanted.
    if (voice < 0 && FreeVoices() >= 2) voice = SoundSys::PlaySample(sample, 3, 2);
}

}  // namespace

void LoadTrafficTypeSounds(TrafficVehicleType& t) {
    t.engineSample = LoadOne(t.engineSoundName, 1);
    t.hornSample = LoadOne(t.hornSoundName, 1);
    t.sirenSample = t.sirenFlag >= 0 ? LoadOne(t.sirenSoundName, 1) : -1;
}

// Each handle becomes -1 after its release, so a second call releases nothing and
// UpdateTrafficSounds finds no sample to start.
void ReleaseTrafficTypeSounds(TrafficVehicleType& t) {
    for (int32_t* s : {&t.engineSample, &t.hornSample, &t.sirenSample}) {
        if (*s >= 0) SoundSys::ReleaseSample(*s);
        *s = -1;
    }
}

void StopTrafficCarVoices(TrafficCar& c) {
    ReleaseRailVoice(c.engineVoice);
    ReleaseRailVoice(c.hornVoice);
    ReleaseRailVoice(c.sirenVoice);
}

void UpdateTrafficSounds() {
    if (gTrafficCars == nullptr || !gCurrentCamera) return;
    const Vec3 listener = gCurrentCamera->eye;
    const float ambient = gSoundVolumes[kVolumeAmbient];
    std::vector<SortPairFloat> heard;
    // One flag per car slot. The count is held at zero or above because a negative one would turn
    // into a huge size.
    std::vector<uint8_t> audible(static_cast<size_t>(std::max(gNumTrafficCars, 0)), 0);
    for (int32_t i = 0; i < gNumTrafficCars; ++i) {
        TrafficCar& c = gTrafficCars[i];
        if (!c.active || c.typeIndex < 0 || c.typeIndex >= gNumTrafficTypes) continue;
        const TrafficVehicleType& t = gTrafficVehicleTypes[static_cast<size_t>(c.typeIndex)];
        if (t.engineSample < 0 && t.hornSample < 0 && t.sirenSample < 0) continue;
        const float d = Length(c.position - listener) * 0.1f;
        const float q = kEngineRange / (d + kEngineRange);
        const float b = ambient * std::min(q * q, 1.0f);
        // v2 is the larger of the two, so it decides the test below. At an ambient volume of 1 a
        // silent car gets in within about 95 units, where 0.75 * q * q passes 0.06, and a sounding
        // one stays in to about 108, where it falls under 0.05.
        const float v = 0.7f * b, v2 = 0.75f * b;
        const bool sounding = c.engineVoice >= 0 || c.hornVoice >= 0 || c.sirenVoice >= 0;
        // A car that sounds already keeps its voices a little longer than a new one gets them.
        if (sounding ? (v >= 0.05f || v2 >= 0.05f) : (v > 0.06f || v2 > 0.06f))
            heard.push_back({sounding ? d * 1.1f : d, i});
    }
    ShellSortByFloat(heard.data(), static_cast<int32_t>(heard.size()));
    for (size_t k = 0; k < heard.size() && k < static_cast<size_t>(kAudibleTrafficCars); ++k)
        audible[static_cast<size_t>(heard[k].value)] = 1;
    for (int32_t i = 0; i < gNumTrafficCars; ++i) {
        TrafficCar& c = gTrafficCars[i];
        // Cars that are inactive, too faint or past the eighth place were not marked in the first
        // pass, so a voice they still hold ends here.
        if (!audible[static_cast<size_t>(i)]) {
            StopTrafficCarVoices(c);
            continue;
        }
        const TrafficVehicleType& t = gTrafficVehicleTypes[static_cast<size_t>(c.typeIndex)];
        KeepVoice(c.engineVoice, t.engineSample, true);
        KeepVoice(c.hornVoice, t.hornSample, c.controlFlags[4] != 0);
        KeepVoice(c.sirenVoice, t.sirenSample, c.controlFlags[5] != 0);
        if (!gSoundEnabled) continue;
        const Vec3 at = c.position * 0.1f;
        if (c.engineVoice >= 0) {
            SoundSys::SetVoiceRange(c.engineVoice, kEngineRange);
            SoundSys::SetVoiceVolume(c.engineVoice, ambient * 0.4f);
            // (The voice scales by the sample's own rate against the output rate itself.)
            const float ref = t.engineRefRpm > 0.0f ? t.engineRefRpm : 3000.0f;
            // The floor of 1500 keeps slow engines from sounding too deep: at 800 rpm with a
            // reference of 3000 the pitch is 1500 / 3000, or 0.5.
            SoundSys::SetVoicePitch(c.engineVoice, std::max(c.engineRpm, 1500.0f) / ref);
            SoundSys::SetVoicePosition(c.engineVoice, at.x, at.y, at.z);
        }
        for (int32_t voice : {c.hornVoice, c.sirenVoice}) {
            if (voice < 0) continue;
            SoundSys::SetVoiceVolume(voice, ambient * 0.6f);
            SoundSys::SetVoicePosition(voice, at.x, at.y, at.z);
        }
    }
}
