// The software mixer: per-voice gains, propagation delays and pitch from the voice parameters, and the
// per-frame mix of all voices into the looping output buffer, in integer fixed point throughout.
// Beyond each block the voices are mixed on unchanged for a quarter of a second (or a quarter more
// than the longest recent frame): a slow frame then finds the sound going on instead of a gap, and
// the next block, mixed whole however long the frame was, takes over where the device reads.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sound/SoundSettings.h"
#include "sound/SoundSys.h"

extern int64_t* gMixBuffer;

namespace {

constexpr int32_t kSilentGain = 12;
constexpr int32_t kMaxMixAhead = 8192;
constexpr int32_t kMaxDelay = 903168000;  // 220,500 frames in 20.12
constexpr float kDelayPerUnit = 11.906977f;  // 4096 / 344, the speed of sound
constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;
constexpr int32_t kHallMask = kSoundHallFrames - 1;
constexpr int32_t kHallTapA = 3192;  // written 5,000 frames ago
constexpr int32_t kHallTapB = 1192;  // written 7,000 frames ago

// Float to integer with truncation, holding NaN and out-of-range values inside int32.
inline int32_t Trunc(float value) {
    if (!(value == value)) return 0;
    if (value >= 2147483520.0f) return 2147483647;
    if (value <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int32_t>(value);
}

inline int32_t Clamp32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

inline int64_t WrapLoop(int64_t p, int64_t length) {
    if (p >= length || p < 0) {
        p %= length;
        if (p < 0) p += length;
    }
    return p;
}

const SoundListener& VoiceListener(const SoundVoice& v) {
    if (v.listenerSlot >= 1 && v.listenerSlot <= kSoundListenerSlots) return gSoundListenerSlots[v.listenerSlot - 1];
    return gSoundListener;
}

inline int OutputChannels() { return gQuadroOut ? 4 : 2; }

void SnapVoice(SoundVoice& v) {
    v.currentStep = v.targetStep;
    for (int c = 0; c < 4; ++c) {
        v.gains[c][1] = v.gains[c][0];
        v.delays[c][1] = v.delays[c][0];
    }
}

bool AllBelowSilence(const SoundVoice& v, int channels) {
    for (int c = 0; c < channels; ++c)
        if (v.gains[c][0] >= kSilentGain || v.gains[c][1] >= kSilentGain) return false;
    return true;
}

// --- fetching one frame value at a 20.12 read position (16-bit scale, 12 fraction bits dropped) ---

template <bool Is8>
inline int32_t FetchInterpolated(const void* data, int64_t p) {
    const int64_t i = p >> 12;
    const int32_t f = static_cast<int32_t>(p & 4095);
    if constexpr (Is8) {
        const int8_t* x = static_cast<const int8_t*>(data);
        return (x[i] * 4096 + (x[i + 1] - x[i]) * f) >> 4;
    } else {
        const int16_t* x = static_cast<const int16_t*>(data);
        return (x[i] * 4096 + (x[i + 1] - x[i]) * f) >> 12;
    }
}

template <bool Is8>
inline int32_t FetchWhole(const void* data, int64_t p) {
    const int64_t i = p >> 12;
    if constexpr (Is8) return static_cast<const int8_t*>(data)[i] * 256;
    return static_cast<const int16_t*>(data)[i];
}

// --- mode 1: panned ---

template <int C, bool Is8, bool Loop, bool Whole>
void MixPanned(SoundVoice& v, int64_t* sums, int32_t n) {
    const int64_t length = static_cast<int64_t>(v.frameCount) * 4096;
    int64_t p = v.position;
    int64_t gain[C], dGain[C];
    for (int c = 0; c < C; ++c) {
        gain[c] = v.gains[c][1];
        dGain[c] = (static_cast<int64_t>(v.gains[c][0]) - v.gains[c][1]) / n;
    }
    int64_t step = v.currentStep;
    const int64_t dStep = (static_cast<int64_t>(v.targetStep) - v.currentStep) / n;
    bool ended = false;
    for (int32_t i = 0; i < n; ++i) {
        p += step;
        if constexpr (Loop) {
            p = WrapLoop(p, length);
        } else {
            if (p < 0) {
                p = 0;
                ended = true;
            } else if (p >= length) {
                p = length - 1;
                ended = true;
            }
        }
        const int32_t s = Whole ? FetchWhole<Is8>(v.data, p) : FetchInterpolated<Is8>(v.data, p);
        int64_t* out = sums + static_cast<size_t>(i) * C;
        for (int c = 0; c < C; ++c) {
            out[c] += gain[c] * s;
            gain[c] += dGain[c];
        }
        step += dStep;
    }
    v.position = static_cast<int32_t>(p);
    if (ended) v.active = 0;
}

// --- mode 2: positioned, each channel reading behind the position by its delay ---
// All channels are mixed in one walk over the block: the step ramp and the position are followed once,
// and each frame's sums are touched together.

template <int C, bool Is8>
void MixPositionedOnce(SoundVoice& v, int64_t* sums, int32_t n) {
    const int64_t last = static_cast<int64_t>(v.frameCount) * 4096 - 1;
    const int64_t dStep = (static_cast<int64_t>(v.targetStep) - v.currentStep) / n;
    int64_t gain[C], dGain[C], delay[C], dDelay[C];
    for (int c = 0; c < C; ++c) {
        gain[c] = v.gains[c][1];
        dGain[c] = (static_cast<int64_t>(v.gains[c][0]) - v.gains[c][1]) / n;
        delay[c] = v.delays[c][1];
        dDelay[c] = (static_cast<int64_t>(v.delays[c][0]) - v.delays[c][1]) / n;
    }
    bool passed[C] = {};
    int64_t step = v.currentStep;
    int64_t p = v.position;
    for (int32_t i = 0; i < n; ++i) {
        p += step;
        int64_t* out = sums + static_cast<size_t>(i) * C;
        for (int c = 0; c < C; ++c) {
            int64_t pc = p - delay[c];
            if (pc < 0) {
                pc = 0;
            } else if (pc > last) {
                pc = last;
                passed[c] = true;
            }
            out[c] += gain[c] * FetchInterpolated<Is8>(v.data, pc);
            gain[c] += dGain[c];
            delay[c] += dDelay[c];
        }
        step += dStep;
    }
    int ended = 0;
    for (int c = 0; c < C; ++c) ended += passed[c] ? 1 : 0;
    v.position = Clamp32(p);
    if (ended == C) v.active = 0;
}

inline int64_t WrapNear(int64_t p, int64_t length) {
    if (p >= length) {
        p -= length;
        if (p >= length) p %= length;
    } else if (p < 0) {
        p += length;
        if (p < 0) p = WrapLoop(p, length);
    }
    return p;
}

// Looping positioned voices glide with finer steps: gains 16.16, delays 32.32, the step 24.12.
// Without a delay glide (the usual case between changes) every read point simply follows the step.
template <int C, bool Is8, bool GlideDelay>
void MixPositionedLoop(SoundVoice& v, int64_t* sums, int32_t n) {
    const int64_t length = static_cast<int64_t>(v.frameCount) * 4096;
    const int64_t p0 = WrapLoop(v.position, length);
    const int64_t dStep = ((static_cast<int64_t>(v.targetStep) - v.currentStep) * 4096) / n;
    int64_t gain[C], dGain[C], delay[C], dDelay[C], before[C], pc[C];
    for (int c = 0; c < C; ++c) {
        const int64_t g = v.gains[c][1];
        gain[c] = g * 65536 + 32768;
        dGain[c] = ((v.gains[c][0] - g) * 65536) / n;
        const int64_t d = v.delays[c][1];
        delay[c] = d * 4294967296LL + 2147483648LL;
        dDelay[c] = ((v.delays[c][0] - d) * 4294967296LL) / n;
        // The read point is followed incrementally within one pass of the sample.
        before[c] = delay[c] >> 32;
        pc[c] = WrapLoop(p0 - before[c], length);
    }
    int64_t step = static_cast<int64_t>(v.currentStep) * 4096 + 2048;
    int64_t p = p0;
    for (int32_t i = 0; i < n; ++i) {
        const int64_t advance = step >> 12;
        int64_t* out = sums + static_cast<size_t>(i) * C;
        for (int c = 0; c < C; ++c) {
            if constexpr (GlideDelay) {
                const int64_t now = delay[c] >> 32;
                pc[c] = WrapNear(pc[c] + advance - (now - before[c]), length);
                before[c] = now;
                delay[c] += dDelay[c];
            } else {
                pc[c] = WrapNear(pc[c] + advance, length);
            }
            out[c] += (gain[c] >> 16) * FetchInterpolated<Is8>(v.data, pc[c]);
            gain[c] += dGain[c];
        }
        p = WrapNear(p + advance, length);
        step += dStep;
    }
    v.position = static_cast<int32_t>(p);
}

template <int C>
void MixVoiceBlock(SoundVoice& v, int64_t* sums, int32_t n) {
    const bool is8 = v.is8Bit != 0;
    if (v.mode == 1) {
        if (v.loop) {
            if (v.currentStep == 4096) {
                is8 ? MixPanned<C, true, true, true>(v, sums, n) : MixPanned<C, false, true, true>(v, sums, n);
            } else {
                is8 ? MixPanned<C, true, true, false>(v, sums, n) : MixPanned<C, false, true, false>(v, sums, n);
            }
        } else {
            is8 ? MixPanned<C, true, false, false>(v, sums, n) : MixPanned<C, false, false, false>(v, sums, n);
        }
    } else if (v.mode == 2) {
        if (v.loop) {
            bool glide = false;
            for (int c = 0; c < C; ++c) glide = glide || v.delays[c][0] != v.delays[c][1];
            if (glide) {
                is8 ? MixPositionedLoop<C, true, true>(v, sums, n) : MixPositionedLoop<C, false, true>(v, sums, n);
            } else {
                is8 ? MixPositionedLoop<C, true, false>(v, sums, n) : MixPositionedLoop<C, false, false>(v, sums, n);
            }
        } else {
            is8 ? MixPositionedOnce<C, true>(v, sums, n) : MixPositionedOnce<C, false>(v, sums, n);
        }
    }
}

// --- output: hall taps, clamp, 16-bit interleaved ---

template <int C>
void WriteOutput(const int64_t* sums, int16_t* out, int32_t frames, bool hall) {
    static constexpr int64_t kTapA[4] = {C == 2 ? 6 : 6, C == 2 ? 4 : 5, 8, 9};
    static constexpr int64_t kTapB[4] = {C == 2 ? 7 : 8, C == 2 ? 8 : 7, 5, 6};
    constexpr int kMeanShift = C == 2 ? 1 : 2;
    for (int32_t i = 0; i < frames; ++i) {
        int64_t s[C];
        for (int c = 0; c < C; ++c) s[c] = sums[static_cast<size_t>(i) * C + c];
        if (hall && gHallLevel > 0) {
            const int64_t a = gHallRing[(gHallIndex + kHallTapA) & kHallMask] >> 4;
            const int64_t b = gHallRing[(gHallIndex + kHallTapB) & kHallMask] >> 4;
            int64_t total = 0;
            for (int c = 0; c < C; ++c) {
                s[c] -= kTapA[c] * a + kTapB[c] * b;
                total += s[c];
            }
            gHallRing[gHallIndex] =
                gHallEffect ? static_cast<int32_t>(std::clamp<int64_t>(total >> kMeanShift, -134217728, 134213632)) : 0;
            gHallIndex = (gHallIndex + 1) & kHallMask;
        }
        for (int c = 0; c < C; ++c) out[static_cast<size_t>(i) * C + c] = static_cast<int16_t>(std::clamp<int64_t>(s[c] >> 12, -32768, 32767));
    }
}

void WriteRegion(const int64_t* sums, void* region, int32_t frames, int channels, bool hall) {
    if (frames <= 0) return;
    int16_t* out = static_cast<int16_t*>(region);
    if (channels == 4) {
        WriteOutput<4>(sums, out, frames, hall);
    } else {
        WriteOutput<2>(sums, out, frames, hall);
    }
}

// Frames a block may cover at most; a longer gap between two mixes skips the rest.
constexpr int32_t kMaxBlock = kSoundOutputFrames / 2;
// Frames played between the last mixes, the longest of them fading away (1/16 per mix).
int32_t gLongestBlock = 0;

// The sound beyond the last block: the voices played on unchanged, so that a frame that comes late
// finds sound there rather than what the output held a lap before. The next block overwrites it.
struct MixTail {
    SoundVoice voices[kSoundVoiceCount];
    int32_t end;   // output frames from the play cursor of the last mix
    int32_t age;   // frames since the voices were taken
    int32_t lead;  // where blocks started from their play cursor when they were taken
    bool valid;
};
MixTail gTail{};

// Zeroes `frames` sums of the mix buffer and mixes every audible voice of `voices` into them.
void MixBlock(SoundVoice* voices, int32_t frames, int channels) {
    std::memset(gMixBuffer, 0, sizeof(int64_t) * static_cast<size_t>(frames) * channels);
    for (int i = 0; i < kSoundVoiceCount; ++i) {
        SoundVoice& v = voices[i];
        if (!v.active || v.silent || !v.data || v.frameCount <= 0) continue;
        if (channels == 4) {
            MixVoiceBlock<4>(v, gMixBuffer, frames);
        } else {
            MixVoiceBlock<2>(v, gMixBuffer, frames);
        }
    }
}

// Writes `frames` frames of sums at a byte offset of the output (any multiple of its size).
bool WriteBlock(const int64_t* sums, int64_t startBytes, int32_t frames, int channels, bool hall) {
    const int32_t frameSize = channels * 2;
    const int64_t bufferBytes = static_cast<int64_t>(kSoundOutputFrames) * frameSize;
    startBytes %= bufferBytes;
    if (startBytes < 0) startBytes += bufferBytes;
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    if (!gSoundOutput->Lock(static_cast<uint32_t>(startBytes), static_cast<uint32_t>(frames * frameSize), &p1, &n1,
                            &p2, &n2, 0))
        return false;
    const int32_t frames1 = std::min(static_cast<int32_t>(n1) / frameSize, frames);
    WriteRegion(sums, p1, frames1, channels, hall);
    if (p2)
        WriteRegion(sums + static_cast<size_t>(frames1) * channels, p2,
                    std::min(static_cast<int32_t>(n2) / frameSize, frames - frames1), channels, hall);
    gSoundOutput->Unlock(p1, n1, p2, n2);
    return true;
}

// The tail's voices still play what the game's voices play (a stopped voice's sample may be gone).
bool TailVoicesLive() {
    for (int i = 0; i < kSoundVoiceCount; ++i) {
        const SoundVoice& t = gTail.voices[i];
        const SoundVoice& v = gSoundVoices[i];
        if (t.active && (!v.active || v.data != t.data || v.frameCount != t.frameCount)) return false;
        if (v.active && v.loop && !t.active) return false;  // a loop started since
    }
    return true;
}

// Mixes the tail on until it reaches past the longest frame the game counts (a fifth of a second) or
// the longest recent one, whichever is longer, with a quarter to spare.
void ExtendTail(int channels) {
    const int32_t frameSize = channels * 2;
    const int32_t cover = std::max(gSampleRate / 4, gLongestBlock + gLongestBlock / 4);
    const int32_t reach = std::min(gTail.lead + cover, kSoundOutputFrames - 2048);
    while (gTail.end < reach) {
        const int32_t k = std::min(reach - gTail.end, kSoundMixFrames);
        MixBlock(gTail.voices, k, channels);
        if (!WriteBlock(gMixBuffer, (static_cast<int64_t>(gLastPlayFrame) + gTail.end) * frameSize, k, channels,
                        false)) {
            gTail.valid = false;
            return;
        }
        for (SoundVoice& v : gTail.voices)
            if (v.active) SnapVoice(v);
        gTail.end += k;
    }
}

}  // namespace

namespace SoundSys {

void MixVoice3D(int32_t index) {
    if (index < 0 || index >= kSoundVoiceCount) return;
    SoundVoice& v = gSoundVoices[index];
    const int channels = OutputChannels();

    if (v.mode == 1) {
        v.targetStep = Trunc(v.pitchStep * 4096.0f);
        const float vol = std::min(v.volume, 1.0f) * 4096.0f;
        const float left = std::min(1.0f - v.panX, 1.0f);
        const float right = std::min(1.0f + v.panX, 1.0f);
        float front = 1.0f, rear = 1.0f;
        if (gQuadroOut) {
            front = std::min(1.0f + v.panY, 1.0f);
            rear = std::min(1.0f - v.panY, 1.0f);
        }
        v.gains[0][0] = Trunc(front * left * vol);
        v.gains[1][0] = Trunc(front * right * vol);
        v.gains[2][0] = Trunc(rear * left * vol);
        v.gains[3][0] = Trunc(rear * right * vol);
        if (AllBelowSilence(v, 4)) {
            v.silent = 1;
            if (!v.loop) v.active = 0;
            return;
        }
        v.silent = 0;
    } else if (v.mode == 2) {
        const SoundListener& l = VoiceListener(v);
        float dx = v.x - l.x, dy = v.y - l.y, dz = v.z - l.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (d > 0.001f) {
            dx /= d;
            dy /= d;
            dz /= d;
        }
        const float ratio = v.range / (d + v.range);
        const float u = std::min(v.volume * ratio * ratio, 1.0f) * 4096.0f;

        const float right[3] = {l.m[0], l.m[3], l.m[6]};
        const float up[3] = {l.m[1], l.m[4], l.m[7]};
        const float forward[3] = {l.m[2], l.m[5], l.m[8]};
        float fw = forward[0] * dx + forward[1] * dy + forward[2] * dz;
        float rt = right[0] * dx + right[1] * dy + right[2] * dz;
        const float upDot = up[0] * dx + up[1] * dy + up[2] * dz;
        const float h = std::sqrt(fw * fw + rt * rt);
        float vertical = 0.0f;
        if (h > 0.01f) {
            vertical = std::acos(std::min(std::fabs(upDot), 1.0f)) / kHalfPi;
            fw /= h;
            rt /= h;
        }
        float azimuth = std::acos(std::clamp(fw, -1.0f, 1.0f)) / kPi;
        if (rt < 0.0f) azimuth = 2.0f - azimuth;

        static constexpr float kStereo[2] = {1.5f, 0.5f};
        static constexpr float kQuad[4] = {1.75f, 0.25f, 1.25f, 0.75f};
        const float* speakers = channels == 4 ? kQuad : kStereo;
        for (int s = 0; s < channels; ++s) {
            float delta = speakers[s] - azimuth;
            if (delta > 1.0f) delta -= 2.0f;
            if (delta < -1.0f) delta += 2.0f;
            const float w = std::clamp(1.0f - std::fabs(delta), 0.0f, 1.0f);
            v.gains[s][0] = Trunc(std::sqrt(w * vertical + (1.0f - vertical) * 0.33f) * u);
        }
        if (AllBelowSilence(v, channels)) {
            v.silent = 1;
            if (!v.loop) v.active = 0;
            return;
        }
        if (v.silent) v.dirty = 2;
        v.silent = 0;

        float ears[4][3];
        for (int c = 0; c < channels; ++c) {
            const float side = (c & 1) ? 0.5f : -0.5f;
            const float ahead = channels == 4 ? ((c < 2) ? 0.5f : -0.5f) : 0.0f;
            ears[c][0] = l.x + right[0] * side + forward[0] * ahead;
            ears[c][1] = l.y + right[1] * side + forward[1] * ahead;
            ears[c][2] = l.z + right[2] * side + forward[2] * ahead;
        }
        const float k = static_cast<float>(v.sampleRate) * v.pitchStep * kDelayPerUnit;
        const int shift = channels == 4 ? 2 : 1;
        int64_t rebase = 0;
        float distances[4];
        for (int c = 0; c < channels; ++c) {
            const float ex = v.x - ears[c][0], ey = v.y - ears[c][1], ez = v.z - ears[c][2];
            distances[c] = std::sqrt(ex * ex + ey * ey + ez * ez);
            v.delays[c][0] = Trunc(std::min(distances[c] * k, static_cast<float>(kMaxDelay)));
            const int64_t old = Trunc(std::min(v.lastDistance[c] * k, static_cast<float>(kMaxDelay)));
            rebase += (old - v.delays[c][1]) >> shift;
        }
        // A changed pitch changes the scale of the delays: re-express them without moving the read point.
        for (int c = 0; c < channels; ++c) {
            v.delays[c][1] = Clamp32(v.delays[c][1] + rebase);
            v.lastDistance[c] = distances[c];
        }
        int64_t position = static_cast<int64_t>(v.position) + rebase;
        if (v.loop && v.frameCount > 0) position = WrapLoop(position, static_cast<int64_t>(v.frameCount) * 4096);
        v.position = Clamp32(position);
        v.targetStep = Trunc(v.pitchStep * 4096.0f);
    } else {
        v.dirty = 0;
        return;
    }

    if (v.dirty == 2) SnapVoice(v);
    v.dirty = 0;
}

void MixFrame() {
    gActiveVoiceCount = 0;
    if (!gSoundEnabled || !gSoundOutput || !gMixBuffer) return;

    // A restarted output was cleared: what lay ahead of the block is gone.
    if (gLastMixTick == 0) gTail.valid = false;
    if (gLateScore > 2000) {
        gMixAhead = std::min(gMixAhead + 1024, kMaxMixAhead);
        gLateScore = 1000;
    }
    const uint32_t now = SoundClockNow();
    const int64_t elapsed = gLastMixTick != 0 ? static_cast<uint32_t>(now - gLastMixTick) : 0;
    gLastMixTick = now;
    gLateScore = static_cast<int32_t>(std::max<int64_t>(gLateScore - elapsed, 0));
    if (gHallEffect) {
        gHallLevel = static_cast<int32_t>(std::min<int64_t>(gHallLevel + 8 * elapsed, kSoundUnity));
    } else {
        gHallLevel = static_cast<int32_t>(std::max<int64_t>(gHallLevel - 8 * elapsed, 0));
    }

    for (int32_t i = 0; i < kSoundVoiceCount; ++i) {
        SoundVoice& v = gSoundVoices[i];
        if (!v.active) continue;
        ++gActiveVoiceCount;
        if (v.dirty != 0 || v.trackEveryFrame != 0) MixVoice3D(i);
    }
    if (gSoundSnap) {
        gSoundSnap = 0;
        for (SoundVoice& v : gSoundVoices)
            if (v.active)
                for (int c = 0; c < 4; ++c) v.delays[c][1] = v.delays[c][0];
    }

    const int channels = OutputChannels();
    const int32_t frameSize = channels * 2;
    const int64_t bufferBytes = static_cast<int64_t>(kSoundOutputFrames) * frameSize;
    gMixedVoiceCount = 0;
    uint32_t play = 0, write = 0;
    if (!gSoundOutput->GetCurrentPosition(&play, &write)) return;
    int32_t gap = (static_cast<int32_t>(write) - static_cast<int32_t>(play)) / frameSize;
    if (gap < 0) gap += kSoundOutputFrames;
    if (gap > gWriteLead) gWriteLead = std::min(gap + 32, kSoundMixFrames);

    const int32_t playFrame = static_cast<int32_t>(play) / frameSize;
    if (gLastPlayFrame < 0) {
        gLastPlayFrame = playFrame;
        for (SoundVoice& v : gSoundVoices)
            if (v.active) SnapVoice(v);
        gTail.valid = false;
        return;
    }
    int32_t played = playFrame - gLastPlayFrame;
    if (played < 0) played += kSoundOutputFrames;
    if (played <= 0) {
        gLastPlayFrame = playFrame;
        return;
    }
    // A frame of any length up to half the output buffer is mixed whole (in pieces of the mix buffer),
    // so a slow frame neither skips sound nor leaves a hole; beyond that the rest is skipped.
    // Everything below counts in output frames from gLastPlayFrame, unwrapped.
    const int32_t lead = gMixAhead + gWriteLead;
    const int32_t n = std::min({played, kMaxBlock, kSoundOutputFrames - 2048 - lead});
    gLongestBlock = std::max(played, gLongestBlock - gLongestBlock / 16);
    for (SoundVoice& v : gSoundVoices)
        if (v.active && !v.silent && v.data && v.frameCount > 0) ++gMixedVoiceCount;
    bool failed = false;
    int64_t limitBytes = -1;
    for (int32_t done = 0; done < n;) {
        const int32_t k = std::min(n - done, kSoundMixFrames);
        MixBlock(gSoundVoices, k, channels);
        if (done == 0) {
            // The first piece of the block has been mixed: see where the device reads now.
            if (gSoundOutput->GetCurrentPosition(&play, &write)) {
                int64_t writeRel = static_cast<int64_t>(write) - static_cast<int64_t>(gLastPlayFrame) * frameSize;
                if (writeRel < 0) writeRel += bufferBytes;
                limitBytes = writeRel + gSampleRate / 200;
            }
        }
        int64_t start = static_cast<int64_t>(lead + done) * frameSize;
        int32_t skipped = 0;
        if (start < limitBytes) {
            // Late: the start of the piece is where the device already reads; only the rest is written.
            skipped = static_cast<int32_t>(std::min<int64_t>((limitBytes - start) / frameSize, k));
            start += static_cast<int64_t>(skipped) * frameSize;
        }
        if (k > skipped && !failed) {
            failed = !WriteBlock(gMixBuffer + static_cast<size_t>(skipped) * channels,
                                 start + static_cast<int64_t>(gLastPlayFrame) * frameSize, k - skipped, channels, true);
        }
        done += k;
        if (done < n)
            for (SoundVoice& v : gSoundVoices)
                if (v.active) SnapVoice(v);
    }
    // A block that starts behind the device is late, unless the sound mixed ahead of the last block
    // still reached past the read point: then nothing was missed.
    const bool covered = gTail.valid && static_cast<int64_t>(gTail.end) * frameSize >= limitBytes;
    if (limitBytes > static_cast<int64_t>(lead) * frameSize && !covered) gLateScore += 2000;

    const int32_t blockEnd = lead + n - played;  // from the new play cursor
    const bool tailFollows = !failed && gTail.valid && n == played && gTail.lead == lead &&
                             gTail.end - played > blockEnd && TailVoicesLive();
    gLastPlayFrame = playFrame;
    for (SoundVoice& v : gSoundVoices)
        if (v.active) SnapVoice(v);
    if (failed) {
        gTail.valid = false;
        return;
    }
    if (tailFollows) {
        gTail.end -= played;
        gTail.age += played;
    } else {
        // The sound beyond the block continues from the voices as they stand now.
        std::memcpy(gTail.voices, gSoundVoices, sizeof(gSoundVoices));
        gTail.end = blockEnd;
        gTail.age = 0;
        gTail.lead = lead;
        gTail.valid = true;
    }
    ExtendTail(channels);
}
}  // namespace SoundSys
