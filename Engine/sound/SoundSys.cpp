/*
 * Owns the output device, the sample bank and the voice table, and turns play requests into voice
 * state for the mixer. Init opens the device and its looping buffer; LoadSample then fills the
 * bank, PlaySample claims a free voice that points at a sample's data, and the setters change that
 * voice and mark it dirty. Positioned one-shots started while rewinding is available are also
 * logged, and setters for volume, range, pitch and position copy their values into the newest
 * record, from which ReplaySoundEvents starts the sound again. With gSoundEnabled at 0, loading
 * and playing return -1.
 */
#include "sound/SoundSys.h"

#include "sound/Music.h"
#include "sound/ScriptSounds.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "Platform/win/Time.h"
#include "core/Log.h"
#include "core/RaceState.h"
#include "core/Random.h"
#include "core/ReplayState.h"
#include "sound/SoundSettings.h"
#include "sound/WavLoader.h"

namespace Audio = Platform::Audio;

Audio::SoundDevice* gDirectSound = nullptr;
Audio::SoundBuffer* gSoundOutput = nullptr;
SoundVoice gSoundVoices[kSoundVoiceCount];
SoundSample gSoundBank[kSoundBankSize];
int32_t gSoundBankCount = 0;
SoundListener gSoundListener;
SoundListener gSoundListenerSlots[kSoundListenerSlots];

// In frames: 2048 at 48000 Hz is about 43 ms.
int32_t gMixAhead = 2048;
int32_t gLateScore = 0;
uint32_t gLastMixTick = 0;
int32_t gWriteLead = 0;
int32_t gLastPlayFrame = -1;
uint8_t gSoundSnap = 0;
uint8_t gHallEffect = 0;
int32_t gHallLevel = 0;
int32_t gHallRing[kSoundHallFrames];
int32_t gHallIndex = 0;
int32_t gActiveVoiceCount = 0;
int32_t gMixedVoiceCount = 0;

SoundEventLog gSoundEventLog;
// An event of -1 means the last start was not logged, so setters leave the log alone.
SoundLastPlayed gSoundLastPlayed = {-1, -1};
int32_t gEffectRandomSeed = 7;

// The mix buffer: kSoundMixFrames frames of one sum per output channel. Sums are held in 64 bits:
// 48 loud voices add up past 32 bits, and a wrapped sum would come out as a loud crack, not clamped.
int64_t* gMixBuffer = nullptr;

namespace {

constexpr const char* kWaypointSample = "Sounds\\waypoint.wav";

uint32_t SystemClock() { return Platform::GetMilliseconds(); }

SoundClock gSoundClock = &SystemClock;

// Also turns away the -1 of a failed PlaySample, so callers may pass its result straight to a
// setter.
bool ValidVoice(int32_t voice) { return voice >= 0 && voice < kSoundVoiceCount; }

// The data is released with std::free, so it has to come from the malloc family. The null left
// behind is what makes PlaySample refuse the entry.
void FreeSampleData(SoundSample& entry) {
    std::free(entry.data);
    entry.data = nullptr;
}

// The log record that a setter of the voice last started may still take changes.
ReplaySoundEvent* LoggedEvent(int32_t voice) {
    if (gSoundLastPlayed.event < 0 || gSoundLastPlayed.voice != voice) return nullptr;
    return &gSoundEventLog.events[gSoundLastPlayed.event];
}

// Stops counting at wanted, so a caller that needs two free voices does not scan the whole table
// when the first two are free.
int32_t CountFreeVoicesUpTo(int32_t wanted) {
    int32_t free = 0;
    for (int32_t i = 0; i < kSoundVoiceCount && free < wanted; ++i)
        if (!gSoundVoices[i].active) ++free;
    return free;
}

}  // namespace

void SetSoundClock(SoundClock clock) { gSoundClock = clock ? clock : &SystemClock; }
uint32_t SoundClockNow() { return gSoundClock(); }

namespace SoundSys {

bool Init() {
    if (!gSoundEnabled) return true;
    // Stays 0 until the last step has succeeded, so each failing return below leaves the game
    // running with sound off.
    gSoundEnabled = 0;

    gDirectSound = Audio::CreateSoundDevice();
    if (!gDirectSound) return false;
    Audio::DeviceCaps caps;
    if (!gDirectSound->GetCaps(&caps) || (caps.flags & Audio::kCapsEmulatedDriver)) {
        Shutdown();
        return false;
    }
    // A negative rate from the settings is below every device's maximum, not above it.
    if (gSampleRate > 0 && caps.maxSecondarySampleRate < static_cast<uint32_t>(gSampleRate))
        gSampleRate = static_cast<int32_t>(caps.maxSecondarySampleRate);
    if (gSampleRate < kSoundMinSampleRate) {
        LogWarning("sound", "an output rate of %d Hz (the device plays at most %u Hz) is below the %d Hz the mixer "
                   "needs: the game runs without sound", gSampleRate, caps.maxSecondarySampleRate, kSoundMinSampleRate);
        Shutdown();
        return false;
    }
    // Taken after the device limit was applied: with 48000 configured and a device maximum of
    // 44100, both rates become 44100.
    gSampleRateAtInit = gSampleRate;

    const uint16_t channels = gQuadroOut ? 4 : 2;
    Audio::BufferDesc desc;
    Audio::WaveFormat& f = desc.format;
    // Four channels need the extensible format, which names the speaker of each channel; plain PCM
    // is enough for two.
    if (gQuadroOut) {
        f.formatTag = Audio::kFormatExtensible;
        f.validBitsPerSample = 16;
        f.channelMask = Audio::kSpeakerFrontLeft | Audio::kSpeakerFrontRight | Audio::kSpeakerBackLeft |
                        Audio::kSpeakerBackRight;
        f.subFormatPcm = 1;
        f.extraSize = 22;
    } else {
        f.formatTag = Audio::kFormatPcm;
    }
    f.channels = channels;
    f.bitsPerSample = 16;
    f.samplesPerSec = static_cast<uint32_t>(gSampleRate);
    // Two bytes per 16-bit value: 4 bytes a frame in stereo, 8 with four channels. At 48000 Hz
    // stereo that gives 192000 bytes a second and an output buffer of 4 * 32768 = 131072 bytes.
    f.blockAlign = static_cast<uint16_t>(channels * 2);
    f.avgBytesPerSec = f.samplesPerSec * f.blockAlign;
    desc.flags = Audio::kBufferGetCurrentPosition2 | Audio::kBufferCtrlVolume | Audio::kBufferCtrlFrequency;
    desc.bufferBytes = f.blockAlign * static_cast<uint32_t>(kSoundOutputFrames);

    gDirectSound->SetOutputFormat(f.samplesPerSec, channels);
    uint32_t failure = 0;
    gSoundOutput = gDirectSound->CreateSoundBuffer(desc, &failure);
    if (!gSoundOutput) {
        LogError("sound", "CreateSoundBuffer() failed, hr: 0x%08x\n", failure);
        Shutdown();
        return false;
    }

    std::memset(&gSoundListener, 0, sizeof(gSoundListener));
    std::memset(gSoundVoices, 0, sizeof(gSoundVoices));
    for (SoundSample& entry : gSoundBank) entry.data = nullptr;
    for (SoundListener& slot : gSoundListenerSlots) {
        std::memset(&slot, 0, sizeof(slot));
        // Ones on the diagonal make an identity orientation, so a slot is usable before
        // SetListenerSlot first fills it.
        slot.m[0] = slot.m[4] = slot.m[8] = 1.0f;
    }
    gLastPlayFrame = -1;
    gMixAhead = 2048;
    gWriteLead = 0;
    gSoundBankCount = 0;
    gSoundSnap = 0;

    gMixBuffer = static_cast<int64_t*>(std::calloc(static_cast<size_t>(kSoundMixFrames) * channels, sizeof(int64_t)));
    if (!gMixBuffer) {
        Shutdown();
        return false;
    }
    gSoundEnabled = 1;
    return true;
}

// Init also calls this from its failure paths, when only some of the objects exist; hence the null
// checks. Each pointer is cleared after its release, so a second call does not release it again.
// The output buffer goes before the device that created it.
void Shutdown() {
    // The music thread and the speaker sounds play on buffers of the device: they end before it goes.
    StopMusic();
    if (gMusicStream) gMusicStream->WaitForThreads();
    DestroySpeakerSounds();
    if (gSoundOutput) gSoundOutput->Release();
    gSoundOutput = nullptr;
    std::free(gMixBuffer);
    gMixBuffer = nullptr;
    if (gDirectSound) gDirectSound->Release();
    gDirectSound = nullptr;
}

// Brings the output back to a silent, known state: the buffer is stopped and zeroed, then played
// in a loop at the start-up rate and full volume. Returns false when there is no output buffer.
// Voices and samples are left as they are.
bool RestartOutput() {
    if (!gSoundOutput) return false;
    gSoundOutput->Stop();
    gSampleRate = gSampleRateAtInit;
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // Locking the entire buffer may hand it back as two areas, the second one null when the first
    // covers it all. If the lock fails, playback still restarts, with the old contents.
    if (gSoundOutput->Lock(0, 0, &p1, &n1, &p2, &n2, Audio::kLockEntireBuffer)) {
        std::memset(p1, 0, n1);
        if (p2) std::memset(p2, 0, n2);
        gSoundOutput->Unlock(p1, n1, p2, n2);
    }
    gSoundOutput->Play(Audio::kPlayLooping);
    gSoundOutput->SetFrequency(static_cast<uint32_t>(gSampleRate));
    gSoundOutput->SetVolume(Audio::kVolumeMax);
    // Clears what the hall effect has stored, so that sound from before the restart does not echo
    // into the new output.
    std::memset(gHallRing, 0, sizeof(gHallRing));
    gHallIndex = 0;
    gLateScore = 0;
    gLastMixTick = 0;
    gHallEffect = 0;
    gHallLevel = 0;
    gSoundSnap = 1;
    return true;
}

// Empties the log and the bank and stops the voices, but keeps the device and the buffers.
// Reference counts are ignored, so sample indices handed out earlier become invalid and may later
// name other samples. The log is cleared even with sound off.
bool Reset() {
    gSoundEventLog.start = 0;
    gSoundEventLog.count = 0;
    gSoundLastPlayed = {-1, -1};
    if (!gSoundEnabled) return true;
    // The output stops before the sample data that voices point at is freed.
    if (gSoundOutput) gSoundOutput->Stop();
    for (int32_t i = gSoundBankCount - 1; i >= 0; --i) {
        FreeSampleData(gSoundBank[i]);
        gSoundBank[i].used = 0;
        gSoundBank[i].refCount = 0;
    }
    gSoundBankCount = 0;
    for (SoundVoice& v : gSoundVoices) v.active = 0;
    gSoundSnap = 0;
    return true;
}

// Returns the index of a bank entry, sharing one that has the same kind and the same name, upper
// and lower case alike. Each successful call adds a reference that needs its own ReleaseSample.
// Returns -1 with sound off, on a null name, a full bank or a failed load.
int32_t LoadSample(const char* name, int32_t kind) {
    if (!gSoundEnabled || !name) return -1;
    for (int32_t i = 0; i < gSoundBankCount; ++i) {
        SoundSample& entry = gSoundBank[i];
        if (entry.used && entry.kind == kind && strcasecmp(entry.name, name) == 0) {
            ++entry.refCount;
            return i;
        }
    }
    // Holes left by released samples are filled before the bank grows: with entries 0 to 4 and
    // entry 2 unused, the new sample goes to 2 and the count stays 5.
    int32_t index = -1;
    for (int32_t i = 0; i < gSoundBankCount; ++i) {
        if (!gSoundBank[i].used) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        if (gSoundBankCount >= kSoundBankSize) return -1;
        index = gSoundBankCount;
    }
    SoundSample& entry = gSoundBank[index];
    std::memset(entry.name, 0, sizeof(entry.name));
    if (!WavLoader(name, &entry, kind)) return -1;
    // Raised only after the load succeeded, so a failed load neither grows the bank nor marks the
    // entry used.
    if (index == gSoundBankCount) ++gSoundBankCount;
    entry.used = 1;
    entry.refCount = 1;
    return index;
}

void ReleaseSample(int32_t index) {
    if (!gSoundEnabled || index < 0 || index >= gSoundBankCount) return;
    SoundSample& entry = gSoundBank[index];
    if (!entry.used) return;
    // A sample loaded twice survives the first release (2 to 1) and is freed by the second (1 to
    // 0).
    if (--entry.refCount > 0) return;
    FreeSampleData(entry);
    entry.used = 0;
    // Voices hold a bare pointer into the sample, so those still playing it must end here or the
    // mixer would read freed memory.
    for (SoundVoice& v : gSoundVoices) {
        if (v.active && v.sampleIndex == index) {
            v.data = nullptr;
            v.active = 0;
        }
    }
}

// Claims the first inactive voice and returns its index, or -1 if sound is off, the sample has no
// data or all voices are busy. Bit 0 of flags loops the sample, bit 1 sets trackEveryFrame. The
// voice starts at volume 0, so the caller has to set a volume before it can be heard.
int32_t PlaySample(int32_t sample, int32_t flags, int32_t mode) {
    if (!gSoundEnabled || sample < 0 || sample >= kSoundBankSize || !gSoundBank[sample].data) return -1;
    int32_t voice = -1;
    for (int32_t i = 0; i < kSoundVoiceCount; ++i) {
        if (!gSoundVoices[i].active) {
            voice = i;
            break;
        }
    }
    if (voice < 0) return -1;

    const SoundSample& entry = gSoundBank[sample];
    SoundVoice& v = gSoundVoices[voice];
    std::memset(&v, 0, sizeof(v));
    v.mode = mode;
    v.data = entry.data;
    v.sampleIndex = sample;
    v.frameCount = entry.frameCount;
    v.is8Bit = entry.is8Bit;
    v.sampleRate = entry.sampleRate;
    v.loop = flags & 1;
    v.trackEveryFrame = (flags >> 1) & 1;
    // Source frames per output frame: a 24000 Hz sample on a 48000 Hz output advances 0.5 frames
    // at a time.
    v.pitchStep = static_cast<float>(entry.sampleRate) / static_cast<float>(gSampleRate);
    v.position = 0;
    v.volume = 0.0f;
    v.panX = v.panY = 0.0f;
    v.range = 2.0f;
    v.listenerSlot = 0;
    v.silent = 0;
    v.dirty = 1;
    v.active = 1;

    // Only plain positioned one-shots are logged. Once the log holds 2048 records, further sounds
    // still play but are not recorded.
    if (gRaceMode != 1 && gRewindAvailable && gSoundEventLog.count < kSoundEventLogSize && flags == 0 &&
        mode == 2) {
        const int32_t index = (gSoundEventLog.start + gSoundEventLog.count) % kSoundEventLogSize;
        ++gSoundEventLog.count;
        ReplaySoundEvent& e = gSoundEventLog.events[index];
        std::memset(&e, 0, sizeof(e));
        e.time = gGameTime;
        e.sampleIndex = sample;
        e.mode = 2;
        gSoundLastPlayed = {index, voice};
    } else {
        // Without this, a setter for a reused voice index would overwrite the record of the sound
        // that voice played before.
        gSoundLastPlayed = {-1, -1};
    }
    return voice;
}

// Asks for two free voices so that one remains after the start: with 47 of 48 active it returns
// -1, where PlaySample would take the last.
int32_t PlaySampleKeepOneFree(int32_t sample, int32_t flags, int32_t mode) {
    if (!gSoundEnabled || CountFreeVoicesUpTo(2) < 2) return -1;
    return PlaySample(sample, flags, mode);
}

int32_t PlaySampleWithVolume(int32_t sample, int32_t flags, int32_t mode, float volume) {
    const int32_t voice = PlaySampleKeepOneFree(sample, flags, mode);
    if (voice >= 0) SetVoiceVolume(voice, volume);
    return voice;
}

// Goes through PlaySample directly, so it may take the last free voice. It does not load the
// sample: if the bank has no one-shot of that name, the result is -1. The caller sets the volume.
int32_t PlayWaypointSound() {
    if (!gSoundEnabled) return -1;
    for (int32_t i = 0; i < gSoundBankCount; ++i) {
        const SoundSample& entry = gSoundBank[i];
        if (entry.used && entry.kind == 0 && strcasecmp(entry.name, kWaypointSample) == 0) return PlaySample(i, 0, 2);
    }
    return -1;
}

// Replay playback: starts the logged one-shots whose time lies in [from, gReplayTime), in log order,
// each only while two voices are free; returns how many were started.
int32_t ReplaySoundEvents(float from) {
    const SoundEventLog& log = gSoundEventLog;
    // Maps a place in log order to its slot in the ring: with start at 2040, i = 10 reads slot 2.
    auto at = [](int32_t i) -> const ReplaySoundEvent& {
        return gSoundEventLog.events[(gSoundEventLog.start + i) % kSoundEventLogSize];
    };
    int32_t lo = 0, hi = log.count;  // the first record at or after from
    // Relies on record times that do not decrease. With times 1.0, 2.0, 2.0, 3.5 and from = 2.0,
    // the search ends at index 1, the first of the equal ones.
    while (lo < hi) {
        const int32_t mid = (lo + hi) / 2;
        if (at(mid).time < from) lo = mid + 1;
        else hi = mid;
    }
    int32_t started = 0;
    for (int32_t i = lo; i < log.count; ++i) {
        const ReplaySoundEvent& e = at(i);
        // The end is exclusive, so a record exactly at gReplayTime is left to a following call
        // that starts from there and is not played twice.
        if (e.time >= gReplayTime) break;
        // A record that finds too few free voices is dropped, not delayed; later ones still get
        // their chance.
        if (!gSoundEnabled || CountFreeVoicesUpTo(2) < 2) continue;
        const int32_t voice = PlaySample(e.sampleIndex, e.flags, e.mode);
        if (!ValidVoice(voice)) continue;
        ++started;
        SoundVoice& v = gSoundVoices[voice];
        // Only values that were set during recording are applied; the rest keep the defaults of
        // PlaySample. Range and pitch were logged as the caller gave them, so they are converted
        // here just as in the setters.
        if (e.changeMask & 1) v.range = e.range * 2.5f;
        if (e.changeMask & 2) v.volume = e.volume;
        if (e.changeMask & 4) v.pitchStep = static_cast<float>(v.sampleRate) * e.pitch / static_cast<float>(gSampleRate);
        if (e.changeMask & 8) v.x = e.x, v.y = e.y, v.z = e.z;
        v.dirty = 1;
    }
    return started;
}

// The voice holds 2.5 times the given range (10 becomes 25), while the log keeps the 10, because
// ReplaySoundEvents scales it again.
void SetVoiceRange(int32_t voice, float range) {
    if (!gSoundEnabled || !ValidVoice(voice)) return;
    gSoundVoices[voice].range = range * 2.5f;
    gSoundVoices[voice].dirty = 1;
    if (ReplaySoundEvent* e = LoggedEvent(voice)) {
        e->range = range;
        e->changeMask |= 1;
    }
}

void SetVoiceVolume(int32_t voice, float volume) {
    if (!gSoundEnabled || !ValidVoice(voice)) return;
    gSoundVoices[voice].volume = volume;
    gSoundVoices[voice].dirty = 1;
    if (ReplaySoundEvent* e = LoggedEvent(voice)) {
        e->volume = volume;
        e->changeMask |= 2;
    }
}

void SetVoicePitch(int32_t voice, float factor) {
    if (!gSoundEnabled || !ValidVoice(voice)) return;
    SoundVoice& v = gSoundVoices[voice];
    // Computed from the sample's own rate, so repeated calls do not build up: a factor of 1.5 on a
    // 24000 Hz sample at 48000 Hz output gives 0.75 each time.
    v.pitchStep = static_cast<float>(v.sampleRate) * factor / static_cast<float>(gSampleRate);
    v.dirty = 1;
    if (ReplaySoundEvent* e = LoggedEvent(voice)) {
        e->pitch = factor;
        e->changeMask |= 4;
    }
}

void SetVoicePosition(int32_t voice, float x, float y, float z) {
    if (!ValidVoice(voice)) return;
    SoundVoice& v = gSoundVoices[voice];
    v.x = x;
    v.y = y;
    v.z = z;
    v.dirty = 1;
    if (ReplaySoundEvent* e = LoggedEvent(voice)) {
        e->x = x;
        e->y = y;
        e->z = z;
        e->changeMask |= 8;
    }
}

// Slot 0 is the default listener and 1 to 4 are the extra ones, so a slot equal to
// kSoundListenerSlots is valid. The choice is not logged for replay.
void SetVoiceListener(int32_t voice, int32_t slot) {
    if (!gSoundEnabled || !ValidVoice(voice) || slot < 0 || slot > kSoundListenerSlots) return;
    gSoundVoices[voice].listenerSlot = slot;
    gSoundVoices[voice].dirty = 1;
}

void SetVoiceCornerPan(int32_t voice, int32_t corner) {
    // Bit 0 of the corner makes panX positive and bit 1 makes panY negative: corner 3 is (0.66,
    // -0.66).
    static constexpr float kPans[4][2] = {{-0.66f, 0.66f}, {0.66f, 0.66f}, {-0.66f, -0.66f}, {0.66f, -0.66f}};
    if (!gSoundEnabled || !ValidVoice(voice) || corner < 0 || corner > 3) return;
    SoundVoice& v = gSoundVoices[voice];
    v.dirty = 1;
    v.panX = kPans[corner][0];
    v.panY = kPans[corner][1];
}

void SetVoiceSidePan(int32_t voice, int32_t side) {
    if (!gSoundEnabled || !ValidVoice(voice) || side < 0 || side > 1) return;
    SoundVoice& v = gSoundVoices[voice];
    v.dirty = 1;
    v.panX = side == 0 ? -0.66f : 0.66f;
    v.panY = 0.0f;
}

int32_t NextEffectRandom() { return NextRandomFrom(gEffectRandomSeed); }

// Copies the orientation, so the caller's array need not outlive the call. A null orientation
// leaves the listener unchanged, position included.
void SetListener(float x, float y, float z, const float orientation[9]) {
    if (!gSoundEnabled || !orientation) return;
    gSoundListener.x = x;
    gSoundListener.y = y;
    gSoundListener.z = z;
    std::memcpy(gSoundListener.m, orientation, sizeof(gSoundListener.m));
}

void SetListenerSlot(int32_t slot, float x, float y, float z, const float orientation[9]) {
    // Slots count from 1 here, since 0 means the default listener in a voice: slot 4 is stored in
    // entry 3.
    if (!gSoundEnabled || !orientation || slot < 1 || slot > kSoundListenerSlots) return;
    SoundListener& l = gSoundListenerSlots[slot - 1];
    l.x = x;
    l.y = y;
    l.z = z;
    std::memcpy(l.m, orientation, sizeof(l.m));
}

}  // namespace SoundSys
