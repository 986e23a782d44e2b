// The game's own sound engine: one looping output buffer, which the mixer fills from 48 voices a little
// ahead of where the device reads it, and a bank of 256 reference-counted samples loaded from WAV files.
// Race code starts a voice with SoundSys::PlaySample, keeps the index and then uses the setters or writes
// the voice's fields directly (setting dirty = 1 so that the mixer notices); each race frame's MixFrame
// mixes what the device played since the frame before and writes it ahead. Main thread only; the loading
// thread may load samples while no race frame runs.
#pragma once

#include <cstdint>

#include "Platform/audio/Audio.h"

constexpr int kSoundVoiceCount = 48;
constexpr int kSoundBankSize = 256;
constexpr int kSoundListenerSlots = 4;
constexpr int kSoundOutputFrames = 32768;  // frames of the looping output buffer
constexpr int kSoundMixFrames = 8192;      // longest block mixed at once
constexpr int kSoundHallFrames = 8192;
constexpr int kSoundMinSampleRate = 22050;
constexpr int kSoundNameSize = 64;
constexpr int32_t kSoundUnity = 4096;      // gain of 1.0

struct SoundSample {
    void* data;            // one pass (copied for looped samples), a guard frame and 2 spare bytes; owned here
    int32_t frameCount;    // frames of one pass
    int32_t sampleRate;
    int32_t is8Bit;
    int32_t kind;          // 0 one-shot, 1 looped
    char name[kSoundNameSize];
    uint8_t used;
    int32_t refCount;
};

struct SoundVoice {
    int32_t active;
    int32_t silent;
    int32_t dirty;         // 1 recompute and glide; 2 (inside the mixer) jump to the new values
    int32_t mode;          // 1 panned, 2 positioned
    int32_t loop;
    int32_t trackEveryFrame;
    int32_t is8Bit;
    const void* data;
    int32_t sampleIndex;
    int32_t frameCount;
    int32_t sampleRate;
    int32_t position;      // frames, 20.12
    int32_t targetStep;    // 20.12
    int32_t currentStep;
    int32_t gains[4][2];   // per output channel: target, current (4096 = unity)
    int32_t delays[4][2];  // per output channel: target, current (source frames, 20.12)
    float x, y, z;
    float volume;
    float pitchStep;
    float panX, panY;
    float range;
    float lastDistance[4];
    int32_t listenerSlot;  // 0 the default listener, 1..4 a slot
};

// Position and a row-major 3x3 orientation whose columns are right, up and forward.
struct SoundListener {
    float x, y, z;
    float m[9];
};

// Replay record of one positioned one-shot; filled while a race is recorded.
struct ReplaySoundEvent {
    float time;
    int32_t changeMask;    // 1 range, 2 volume, 4 pitch, 8 position
    int32_t sampleIndex;
    int32_t flags;
    int32_t mode;
    float range;
    float volume;
    float pitch;
    float x, y, z;
};
static_assert(sizeof(ReplaySoundEvent) == 44);

constexpr int kSoundEventLogSize = 2048;

struct SoundEventLog {
    ReplaySoundEvent events[kSoundEventLogSize];
    int32_t start;
    int32_t count;
};

struct SoundLastPlayed {
    int32_t event;
    int32_t voice;
};

extern Platform::Audio::SoundDevice* gDirectSound;
extern Platform::Audio::SoundBuffer* gSoundOutput;
extern SoundVoice gSoundVoices[kSoundVoiceCount];
extern SoundSample gSoundBank[kSoundBankSize];
extern int32_t gSoundBankCount;    // high-water mark of used entries
extern SoundListener gSoundListener;
extern SoundListener gSoundListenerSlots[kSoundListenerSlots];

// Mixer state: how far ahead of the device the mix is written (gMixAhead, gWriteLead, frames), how
// late the recent blocks came (gLateScore, ms), and where the device read at the last mix.
extern int32_t gMixAhead;
extern int32_t gLateScore;
extern uint32_t gLastMixTick;
extern int32_t gWriteLead;
extern int32_t gLastPlayFrame;
extern uint8_t gSoundSnap;
extern uint8_t gHallEffect;
extern int32_t gHallLevel;
extern int32_t gHallRing[kSoundHallFrames];
extern int32_t gHallIndex;
extern int32_t gActiveVoiceCount;
extern int32_t gMixedVoiceCount;

extern SoundEventLog gSoundEventLog;
extern SoundLastPlayed gSoundLastPlayed;

// Millisecond clock of the mixer (the multimedia timer); tests put their own in its place.
using SoundClock = uint32_t (*)();
void SetSoundClock(SoundClock clock);  // null restores the system clock
uint32_t SoundClockNow();

namespace SoundSys {

bool Init();
void Shutdown();
bool RestartOutput();
bool Reset();
int32_t LoadSample(const char* name, int32_t kind);
void ReleaseSample(int32_t index);
int32_t PlaySample(int32_t sample, int32_t flags, int32_t mode);
int32_t PlaySampleKeepOneFree(int32_t sample, int32_t flags, int32_t mode);
// Replay playback: starts the logged one-shots from `from` up to the replay clock; the count started.
int32_t ReplaySoundEvents(float from);
int32_t PlaySampleWithVolume(int32_t sample, int32_t flags, int32_t mode, float volume);
int32_t PlayWaypointSound();
void SetVoiceRange(int32_t voice, float range);
void SetVoiceVolume(int32_t voice, float volume);
void SetVoicePitch(int32_t voice, float factor);
void SetVoicePosition(int32_t voice, float x, float y, float z);
void SetVoiceListener(int32_t voice, int32_t slot);
void SetVoiceCornerPan(int32_t voice, int32_t corner);
void SetVoiceSidePan(int32_t voice, int32_t side);
void SetListener(float x, float y, float z, const float orientation[9]);
void SetListenerSlot(int32_t slot, float x, float y, float z, const float orientation[9]);

void MixFrame();
void MixVoice3D(int32_t voice);

// Draws that only shape how a started one-shot sounds (its pitch, where it stands): a generator of their
// own. Whether a voice was free depends on how far the device has played, so these draws must never
// move the race's shared generator. 0 .. 16777215.
int32_t NextEffectRandom();

}  // namespace SoundSys
