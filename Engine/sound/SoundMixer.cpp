// The software mixer: per-voice gains, propagation delays and pitch from the voice parameters, and the
// per-frame mix of all voices into the looping output buffer, in integer fixed point throughout.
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
// Channels are mixed one after the other (each repeats the shared step ramp) so that one channel's
// state stays in registers; the result equals a frame-by-frame walk.

template <int C, bool Is8>
void MixPositionedOnce(SoundVoice& v, int64_t* sums, int32_t n) {
    const int64_t last = static_cast<int64_t>(v.frameCount) * 4096 - 1;
    const int64_t dStep = (static_cast<int64_t>(v.targetStep) - v.currentStep) / n;
    int64_t finalPosition = v.position;
    int ended = 0;
    for (int c = 0; c < C; ++c) {
        int64_t gain = v.gains[c][1];
        const int64_t dGain = (static_cast<int64_t>(v.gains[c][0]) - v.gains[c][1]) / n;
        int64_t delay = v.delays[c][1];
        const int64_t dDelay = (static_cast<int64_t>(v.delays[c][0]) - v.delays[c][1]) / n;
        int64_t step = v.currentStep;
        int64_t p = v.position;
        bool passed = false;
        int64_t* out = sums + c;
        for (int32_t i = 0; i < n; ++i) {
            p += step;
            int64_t pc = p - delay;
            if (pc < 0) {
                pc = 0;
            } else if (pc > last) {
                pc = last;
                passed = true;
            }
            out[static_cast<size_t>(i) * C] += gain * FetchInterpolated<Is8>(v.data, pc);
            gain += dGain;
            delay += dDelay;
            step += dStep;
        }
        ended += passed ? 1 : 0;
        finalPosition = p;
    }
    v.position = Clamp32(finalPosition);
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
    const int64_t step0 = static_cast<int64_t>(v.currentStep) * 4096 + 2048;
    const int64_t dStep = ((static_cast<int64_t>(v.targetStep) - v.currentStep) * 4096) / n;
    for (int c = 0; c < C; ++c) {
        const int64_t g = v.gains[c][1];
        int64_t gain = g * 65536 + 32768;
        const int64_t dGain = ((v.gains[c][0] - g) * 65536) / n;
        const int64_t d = v.delays[c][1];
        int64_t delay = d * 4294967296LL + 2147483648LL;
        const int64_t dDelay = ((v.delays[c][0] - d) * 4294967296LL) / n;
        int64_t step = step0;
        // The read point is followed incrementally within one pass of the sample.
        int64_t before = delay >> 32;
        int64_t pc = WrapLoop(p0 - before, length);
        int64_t* out = sums + c;
        for (int32_t i = 0; i < n; ++i) {
            if constexpr (GlideDelay) {
                const int64_t now = delay >> 32;
                pc = WrapNear(pc + (step >> 12) - (now - before), length);
                before = now;
            } else {
                pc = WrapNear(pc + (step >> 12), length);
            }
            out[static_cast<size_t>(i) * C] += (gain >> 16) * FetchInterpolated<Is8>(v.data, pc);
            gain += dGain;
            if constexpr (GlideDelay) delay += dDelay;
            step += dStep;
        }
    }
    int64_t p = p0;
    int64_t step = step0;
    for (int32_t i = 0; i < n; ++i) {
        p = WrapNear(p + (step >> 12), length);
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
void WriteOutput(const int64_t* sums, int16_t* out, int32_t frames) {
    static constexpr int64_t kTapA[4] = {C == 2 ? 6 : 6, C == 2 ? 4 : 5, 8, 9};
    static constexpr int64_t kTapB[4] = {C == 2 ? 7 : 8, C == 2 ? 8 : 7, 5, 6};
    constexpr int kMeanShift = C == 2 ? 1 : 2;
    for (int32_t i = 0; i < frames; ++i) {
        int64_t s[C];
        for (int c = 0; c < C; ++c) s[c] = sums[static_cast<size_t>(i) * C + c];
        if (gHallLevel > 0) {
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

void WriteRegion(const int64_t* sums, void* region, int32_t frames, int channels) {
    if (frames <= 0) return;
    int16_t* out = static_cast<int16_t*>(region);
    if (channels == 4) {
        WriteOutput<4>(sums, out, frames);
    } else {
        WriteOutput<2>(sums, out, frames);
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
        return;
    }
    int32_t n = playFrame - gLastPlayFrame;
    if (n < 0) n += kSoundOutputFrames;
    n = std::min(n, kSoundMixFrames);
    if (n <= 0) {
        gLastPlayFrame = playFrame;
        return;
    }

    std::memset(gMixBuffer, 0, sizeof(int64_t) * static_cast<size_t>(n) * channels);
    for (SoundVoice& v : gSoundVoices) {
        if (!v.active || v.silent || !v.data || v.frameCount <= 0) continue;
        ++gMixedVoiceCount;
        if (channels == 4) {
            MixVoiceBlock<4>(v, gMixBuffer, n);
        } else {
            MixVoiceBlock<2>(v, gMixBuffer, n);
        }
    }

    int64_t start = (static_cast<int64_t>(gMixAhead) + gLastPlayFrame + gWriteLead) * frameSize;
    int32_t skipped = 0;
    if (gSoundOutput->GetCurrentPosition(&play, &write)) {
        const int64_t limit = static_cast<int64_t>(write) + (write < play ? bufferBytes : 0) + gSampleRate / 200;
        if (start < limit) {
            // Late: the start of the block is where the device already reads; only the rest is written.
            gLateScore += 2000;
            skipped = static_cast<int32_t>(std::min<int64_t>((limit - start) / frameSize, n));
            n -= skipped;
            start += static_cast<int64_t>(skipped) * frameSize;
        }
    }
    start %= bufferBytes;
    if (n > 0) {
        void* p1 = nullptr;
        void* p2 = nullptr;
        uint32_t n1 = 0, n2 = 0;
        if (!gSoundOutput->Lock(static_cast<uint32_t>(start), static_cast<uint32_t>(n * frameSize), &p1, &n1, &p2, &n2,
                                0)) {
            gLastPlayFrame = playFrame;
            return;
        }
        const int64_t* sums = gMixBuffer + static_cast<size_t>(skipped) * channels;
        const int32_t frames1 = static_cast<int32_t>(n1) / frameSize;
        WriteRegion(sums, p1, frames1, channels);
        if (p2) WriteRegion(sums + static_cast<size_t>(frames1) * channels, p2, static_cast<int32_t>(n2) / frameSize, channels);
        gSoundOutput->Unlock(p1, n1, p2, n2);
    }
    gLastPlayFrame = playFrame;
    for (SoundVoice& v : gSoundVoices)
        if (v.active) SnapVoice(v);
}

}  // namespace SoundSys
