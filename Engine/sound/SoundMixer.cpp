// The software mixer. MixVoice3D turns a voice's parameters into per-channel gains, propagation delays
// and a pitch step; MixFrame, once per race frame on the main thread, mixes the frames the device has
// played since the last mix and writes them into the looping output buffer a little ahead of where the
// device reads. How far ahead grows when blocks come late (slow frames), so that a game running slowly
// still writes before the device gets there. Integer fixed point throughout.
#include "sound/SoundMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "sound/SoundSettings.h"
#include "sound/SoundSys.h"

extern int64_t* gMixBuffer;

int32_t gSoundMixLanes = 0;

namespace {

constexpr int32_t kSilentGain = 12;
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

// --- one block of a voice: a copy of it with the glide from its current values to its targets ---

// The glide of a voice from its current values to its targets: `left` frames still to go, each adding
// the deltas. Looping positioned voices glide with finer steps (gains 16.16, delays 32.32, the step
// 24.12); the others in whole units. At the end every value lands exactly on its target.
struct Glide {
    int32_t left;
    bool fine;
    bool whole;  // a looping panned voice at a step of exactly 1.0 reads whole frames
    int64_t gain[4], dGain[4];
    int64_t delay[4], dDelay[4];
    int64_t step, dStep;
};

struct PlayingVoice {
    SoundVoice v;
    Glide g;
};

void HoldAtTargets(PlayingVoice& pv) {
    SoundVoice& v = pv.v;
    Glide& g = pv.g;
    SnapVoice(v);
    g.left = 0;
    for (int c = 0; c < 4; ++c) {
        g.gain[c] = v.gains[c][0];
        g.delay[c] = v.delays[c][0];
        g.dGain[c] = g.dDelay[c] = 0;
    }
    g.step = v.currentStep;
    g.dStep = 0;
    g.whole = v.mode == 1 && v.loop && v.currentStep == 4096;
}

// A block of n frames: every value moves by (target - current) / n per frame.
void StartGlide(PlayingVoice& pv, int32_t n) {
    SoundVoice& v = pv.v;
    Glide& g = pv.g;
    bool moving = v.targetStep != v.currentStep;
    for (int c = 0; c < 4; ++c) moving = moving || v.gains[c][0] != v.gains[c][1] || v.delays[c][0] != v.delays[c][1];
    const bool whole = v.mode == 1 && v.loop && v.currentStep == 4096;
    if (!moving) {
        HoldAtTargets(pv);
        return;
    }
    g.left = n;
    g.whole = whole;
    g.fine = v.mode == 2 && v.loop;
    for (int c = 0; c < 4; ++c) {
        const int64_t gc = v.gains[c][1], gt = v.gains[c][0];
        const int64_t dc = v.delays[c][1], dt = v.delays[c][0];
        if (g.fine) {
            g.gain[c] = gc * 65536 + 32768;
            g.dGain[c] = ((gt - gc) * 65536) / n;
            g.delay[c] = dc * 4294967296LL + 2147483648LL;
            g.dDelay[c] = ((dt - dc) * 4294967296LL) / n;
        } else {
            g.gain[c] = gc;
            g.dGain[c] = (gt - gc) / n;
            g.delay[c] = dc;
            g.dDelay[c] = (dt - dc) / n;
        }
    }
    const int64_t sc = v.currentStep, st = v.targetStep;
    g.step = g.fine ? sc * 4096 + 2048 : sc;
    g.dStep = g.fine ? ((st - sc) * 4096) / n : (st - sc) / n;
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

// How many values the looping voices take at a time on this processor.
int32_t MixLanes() {
    if (gSoundMixLanes == 1 || gSoundMixLanes == 4) return gSoundMixLanes;
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) return 8;
#endif
    return 4;
}

#if defined(__x86_64__)
template <int C, bool Is8, bool Ramp, bool GlideDelay>
__attribute__((target("avx2"))) int32_t PositionedRunWide(const void* data, int64_t* sums, int32_t m, int64_t& p,
                                                          int64_t (&pc)[C], int64_t (&gain)[C],
                                                          const int64_t (&dGain)[C], int64_t (&delay)[C],
                                                          const int64_t (&dDelay)[C], int64_t (&before)[C],
                                                          int64_t& step, int64_t dStep);
#endif

// --- mode 1: panned. Each frame value is fetched once and added to every channel. ---

template <int C, bool Is8, bool Loop, bool Whole, bool Ramp>
void MixPanned(PlayingVoice& pv, int64_t* __restrict sums, int32_t n) {
    SoundVoice& v = pv.v;
    Glide& g = pv.g;
    const void* const data = v.data;
    const int64_t length = static_cast<int64_t>(v.frameCount) * 4096;
    int64_t p = v.position;
    int64_t gain[C], dGain[C];
    for (int c = 0; c < C; ++c) {
        gain[c] = Ramp ? g.gain[c] : v.gains[c][1];
        dGain[c] = Ramp ? g.dGain[c] : 0;
    }
    int64_t step = Ramp ? g.step : v.currentStep;
    const int64_t dStep = Ramp ? g.dStep : 0;
    bool ended = false;
    int32_t i = 0;
    if constexpr (Loop && !Ramp) {
        p = WrapLoop(p, length);
#if defined(__x86_64__)
        bool wide = MixLanes() >= 8 && length <= INT32_MAX;
        for (int c = 0; c < C; ++c) wide = wide && std::abs(gain[c]) <= 32767;
#endif
        // Whole runs between two wraps of the read position, without a test per frame.
        while (i < n) {
            int32_t m = n - i;
            if (step > 0) m = static_cast<int32_t>(std::min<int64_t>(m, (length - 1 - p) / step));
            else if (step < 0) m = static_cast<int32_t>(std::min<int64_t>(m, p / -step));
            int64_t* out = sums + static_cast<size_t>(i) * C;
            int32_t j = 0;
#if defined(__x86_64__)
            // Between two interpolated frames a panned voice is a positioned one whose channels all read
            // at one point: eight values at a time.
            if (!Whole && wide && m >= 8 / C) {
                int64_t at[C], none[C] = {}, delay[C] = {}, before[C] = {};
                for (int c = 0; c < C; ++c) at[c] = p;
                int64_t runStep = step;
                j = PositionedRunWide<C, Is8, false, false>(data, out, m, p, at, gain, none, delay, none, before,
                                                            runStep, 0);
            }
#endif
            for (; j < m; ++j) {
                p += step;
                const int32_t s = Whole ? FetchWhole<Is8>(data, p) : FetchInterpolated<Is8>(data, p);
                for (int c = 0; c < C; ++c) out[j * C + c] += gain[c] * s;
            }
            i += m;
            if (i < n) {
                p = WrapLoop(p + step, length);
                const int32_t s = Whole ? FetchWhole<Is8>(data, p) : FetchInterpolated<Is8>(data, p);
                for (int c = 0; c < C; ++c) sums[static_cast<size_t>(i) * C + c] += gain[c] * s;
                ++i;
            }
        }
    } else {
        for (; i < n; ++i) {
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
            const int32_t s = Whole ? FetchWhole<Is8>(data, p) : FetchInterpolated<Is8>(data, p);
            int64_t* out = sums + static_cast<size_t>(i) * C;
            for (int c = 0; c < C; ++c) {
                out[c] += gain[c] * s;
                if constexpr (Ramp) gain[c] += dGain[c];
            }
            if constexpr (Ramp) step += dStep;
        }
    }
    v.position = Clamp32(p);
    if constexpr (Ramp) {
        for (int c = 0; c < C; ++c) g.gain[c] = gain[c];
        g.step = step;
    }
    if (ended) v.active = 0;
}

// --- mode 2, one-shot: each channel reads behind the position by its delay, held inside the sample ---

template <int C, bool Is8, bool Ramp>
void MixPositionedOnce(PlayingVoice& pv, int64_t* __restrict sums, int32_t n) {
    SoundVoice& v = pv.v;
    Glide& g = pv.g;
    const void* const data = v.data;
    const int64_t last = static_cast<int64_t>(v.frameCount) * 4096 - 1;
    int64_t gain[C], dGain[C], delay[C], dDelay[C];
    for (int c = 0; c < C; ++c) {
        gain[c] = Ramp ? g.gain[c] : v.gains[c][1];
        dGain[c] = Ramp ? g.dGain[c] : 0;
        delay[c] = Ramp ? g.delay[c] : v.delays[c][1];
        dDelay[c] = Ramp ? g.dDelay[c] : 0;
    }
    bool passed[C] = {};
    int64_t step = Ramp ? g.step : v.currentStep;
    const int64_t dStep = Ramp ? g.dStep : 0;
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
            out[c] += gain[c] * FetchInterpolated<Is8>(data, pc);
            if constexpr (Ramp) {
                gain[c] += dGain[c];
                delay[c] += dDelay[c];
            }
        }
        if constexpr (Ramp) step += dStep;
    }
    int ended = 0;
    for (int c = 0; c < C; ++c) ended += passed[c] ? 1 : 0;
    v.position = Clamp32(p);
    if constexpr (Ramp) {
        for (int c = 0; c < C; ++c) {
            g.gain[c] = gain[c];
            g.delay[c] = delay[c];
        }
        g.step = step;
    }
    if (ended == C) v.active = 0;
}

// --- mode 2, looping: the read points wrap round the pass; while they glide, the finer units ---
// The frames are walked in runs in which no read point can cross either end of the pass, so the inner
// loop holds no wrap test; only the frame at a crossing takes the slow way.

#if defined(__SSE2__)
// Frames of a looping positioned voice inside a run (no read point crosses an end of the pass; read
// points and gains fit 32 and 16 bits), four values at a time: a lane is one channel of one frame. The
// read points are followed frame by frame as in the plain loop. Both neighbouring sample values come in one load and are interpolated by one
// multiply-add, the gain is a second one; the results equal the frame-by-frame loop's to the bit.
// Returns the frames done; the caller does the rest (less than a vector's worth).
template <int C, bool Is8, bool Ramp, bool GlideDelay>
int32_t PositionedRunSimd(const void* data, int64_t* sums, int32_t m, int64_t& p, int64_t (&pc)[C],
                          int64_t (&gain)[C], const int64_t (&dGain)[C], int64_t (&delay)[C],
                          const int64_t (&dDelay)[C], int64_t (&before)[C], int64_t& step, int64_t dStep) {
    constexpr int kFrames = 4 / C;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    alignas(16) int32_t lanes[4];
    int32_t q[C];
    for (int c = 0; c < C; ++c) q[c] = static_cast<int32_t>(pc[c]);
    for (int l = 0; l < 4; ++l) lanes[l] = static_cast<int32_t>(gain[l % C] + (Ramp ? (l / C) * dGain[l % C] : 0));
    __m128i g = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
    for (int l = 0; l < 4; ++l) lanes[l] = static_cast<int32_t>(Ramp ? kFrames * dGain[l % C] : 0);
    const __m128i dg = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
    const __m128i low16 = _mm_set1_epi32(0xFFFF);
    const __m128i fraction = _mm_set1_epi32(4095);
    const __m128i unit = _mm_set1_epi32(4096);
    int32_t j = 0;
    for (; j + kFrames <= m; j += kFrames, sums += 4) {
        for (int k = 0; k < kFrames; ++k) {
            int32_t advance;
            if constexpr (Ramp) {
                advance = static_cast<int32_t>(step >> 12);
                step += dStep;
            } else {
                advance = static_cast<int32_t>(step);
            }
            p += advance;
            for (int c = 0; c < C; ++c) {
                if constexpr (GlideDelay) {
                    const int64_t now = delay[c] >> 32;
                    q[c] += advance - static_cast<int32_t>(now - before[c]);
                    before[c] = now;
                    delay[c] += dDelay[c];
                } else {
                    q[c] += advance;
                }
                lanes[k * C + c] = q[c];
            }
        }
        const __m128i at = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
        int32_t pair[4];
        for (int l = 0; l < 4; ++l) {
            const int32_t i = lanes[l] >> 12;
            if constexpr (Is8) {
                uint16_t w;
                std::memcpy(&w, bytes + i, 2);
                pair[l] = w;
            } else {
                std::memcpy(&pair[l], bytes + static_cast<size_t>(i) * 2, 4);
            }
        }
        __m128i x = _mm_set_epi32(pair[3], pair[2], pair[1], pair[0]);
        if constexpr (Is8) {
            // Two signed bytes become two signed 16-bit halves.
            const __m128i x0 = _mm_srai_epi32(_mm_slli_epi32(x, 24), 24);
            const __m128i x1 = _mm_srai_epi32(_mm_slli_epi32(x, 16), 24);
            x = _mm_or_si128(_mm_and_si128(x0, low16), _mm_slli_epi32(x1, 16));
        }
        const __m128i f = _mm_and_si128(at, fraction);
        const __m128i weights = _mm_or_si128(_mm_slli_epi32(f, 16), _mm_sub_epi32(unit, f));
        const __m128i value = _mm_srai_epi32(_mm_madd_epi16(x, weights), Is8 ? 4 : 12);
        const __m128i used = _mm_and_si128(Ramp ? _mm_srai_epi32(g, 16) : g, low16);
        const __m128i product = _mm_madd_epi16(value, used);
        if constexpr (Ramp) g = _mm_add_epi32(g, dg);
        const __m128i sign = _mm_srai_epi32(product, 31);
        __m128i* out = reinterpret_cast<__m128i*>(sums);
        _mm_storeu_si128(out, _mm_add_epi64(_mm_loadu_si128(out), _mm_unpacklo_epi32(product, sign)));
        _mm_storeu_si128(out + 1, _mm_add_epi64(_mm_loadu_si128(out + 1), _mm_unpackhi_epi32(product, sign)));
    }
    for (int c = 0; c < C; ++c) pc[c] = q[c];
    if constexpr (Ramp) {
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), g);
        for (int c = 0; c < C; ++c) gain[c] = lanes[c];
    }
    return j;
}
#endif

#if defined(__x86_64__)
// The same run eight values at a time, on processors with AVX2: two frames of four channels or four of
// two. The sample pairs of a 16-bit voice come in one gather. While nothing glides, every read point
// moves by the same step each frame, so the read points are kept in a vector too.
template <int C, bool Is8, bool Ramp, bool GlideDelay>
__attribute__((target("avx2"))) int32_t PositionedRunWide(const void* data, int64_t* sums, int32_t m, int64_t& p,
                                                          int64_t (&pc)[C], int64_t (&gain)[C],
                                                          const int64_t (&dGain)[C], int64_t (&delay)[C],
                                                          const int64_t (&dDelay)[C], int64_t (&before)[C],
                                                          int64_t& step, int64_t dStep) {
    constexpr int kFrames = 8 / C;
    constexpr bool kSteady = !Ramp && !GlideDelay;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    alignas(32) int32_t lanes[8];
    int32_t q[C];
    for (int c = 0; c < C; ++c) q[c] = static_cast<int32_t>(pc[c]);
    for (int l = 0; l < 8; ++l) lanes[l] = static_cast<int32_t>(gain[l % C] + (Ramp ? (l / C) * dGain[l % C] : 0));
    __m256i g = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
    for (int l = 0; l < 8; ++l) lanes[l] = static_cast<int32_t>(Ramp ? kFrames * dGain[l % C] : 0);
    const __m256i dg = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
    // Steady: lane l reads at its channel's point after l / C + 1 more steps.
    const int32_t advance = static_cast<int32_t>(step);
    for (int l = 0; l < 8; ++l) lanes[l] = static_cast<int32_t>(q[l % C] + int64_t{l / C + 1} * advance);
    __m256i steadyAt = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
    const __m256i steadyStep = _mm256_set1_epi32(static_cast<int32_t>(int64_t{kFrames} * advance));
    // Locals, so that the compiler keeps them in registers.
    int64_t rampStep = step, d[C], b[C];
    for (int c = 0; c < C; ++c) {
        d[c] = delay[c];
        b[c] = before[c];
    }
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    const __m256i fraction = _mm256_set1_epi32(4095);
    const __m256i unit = _mm256_set1_epi32(4096);
    int32_t j = 0;
    for (; j + kFrames <= m; j += kFrames, sums += 8) {
        __m256i at;
        if constexpr (kSteady) {
            at = steadyAt;
            steadyAt = _mm256_add_epi32(steadyAt, steadyStep);
        } else {
            // Built in registers: a vector loaded from values just stored waits for the stores.
            int32_t r[8];
            for (int k = 0; k < kFrames; ++k) {
                int32_t moved;
                if constexpr (Ramp) {
                    moved = static_cast<int32_t>(rampStep >> 12);
                    rampStep += dStep;
                } else {
                    moved = advance;
                }
                p += moved;
                for (int c = 0; c < C; ++c) {
                    if constexpr (GlideDelay) {
                        const int64_t now = d[c] >> 32;
                        q[c] += moved - static_cast<int32_t>(now - b[c]);
                        b[c] = now;
                        d[c] += dDelay[c];
                    } else {
                        q[c] += moved;
                    }
                    r[k * C + c] = q[c];
                }
            }
            at = _mm256_setr_epi32(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]);
        }
        const __m256i index = _mm256_srai_epi32(at, 12);
        __m256i x;
        if constexpr (Is8) {
            // 4 bytes from sample `index` (the loader leaves room after the last frame); the first two
            // signed bytes become two signed 16-bit halves.
            x = _mm256_i32gather_epi32(reinterpret_cast<const int*>(bytes), index, 1);
            const __m256i x0 = _mm256_srai_epi32(_mm256_slli_epi32(x, 24), 24);
            const __m256i x1 = _mm256_srai_epi32(_mm256_slli_epi32(x, 16), 24);
            x = _mm256_or_si256(_mm256_and_si256(x0, low16), _mm256_slli_epi32(x1, 16));
        } else {
            // Both neighbours of each read point: 4 bytes from sample `index`.
            x = _mm256_i32gather_epi32(reinterpret_cast<const int*>(bytes), index, 2);
        }
        const __m256i f = _mm256_and_si256(at, fraction);
        const __m256i weights = _mm256_or_si256(_mm256_slli_epi32(f, 16), _mm256_sub_epi32(unit, f));
        const __m256i value = _mm256_srai_epi32(_mm256_madd_epi16(x, weights), Is8 ? 4 : 12);
        const __m256i used = _mm256_and_si256(Ramp ? _mm256_srai_epi32(g, 16) : g, low16);
        const __m256i product = _mm256_madd_epi16(value, used);
        if constexpr (Ramp) g = _mm256_add_epi32(g, dg);
        __m256i* out = reinterpret_cast<__m256i*>(sums);
        const __m256i lo = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(product));
        const __m256i hi = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(product, 1));
        _mm256_storeu_si256(out, _mm256_add_epi64(_mm256_loadu_si256(out), lo));
        _mm256_storeu_si256(out + 1, _mm256_add_epi64(_mm256_loadu_si256(out + 1), hi));
    }
    if constexpr (kSteady) {
        p += int64_t{j} * advance;
        for (int c = 0; c < C; ++c) q[c] = static_cast<int32_t>(q[c] + int64_t{j} * advance);
    }
    for (int c = 0; c < C; ++c) {
        pc[c] = q[c];
        delay[c] = d[c];
        before[c] = b[c];
    }
    step = rampStep;
    if constexpr (Ramp) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), g);
        for (int c = 0; c < C; ++c) gain[c] = lanes[c];
    }
    return j;
}
#endif

template <int C, bool Is8, bool Ramp, bool GlideDelay>
void MixPositionedLoop(PlayingVoice& pv, int64_t* __restrict sums, int32_t n) {
    SoundVoice& v = pv.v;
    Glide& g = pv.g;
    const void* const data = v.data;
    const int64_t length = static_cast<int64_t>(v.frameCount) * 4096;
    int64_t p = WrapLoop(v.position, length);
    int64_t gain[C], dGain[C], delay[C], dDelay[C], before[C], pc[C];
    // The most a read point moves up or down in one frame through its delay glide.
    int64_t delayUp = 0, delayDown = 0;
    for (int c = 0; c < C; ++c) {
        gain[c] = Ramp ? g.gain[c] : v.gains[c][1];
        dGain[c] = Ramp ? g.dGain[c] : 0;
        delay[c] = Ramp ? g.delay[c] : 0;
        dDelay[c] = GlideDelay ? g.dDelay[c] : 0;
        before[c] = Ramp ? g.delay[c] >> 32 : v.delays[c][1];
        pc[c] = WrapLoop(p - before[c], length);
        if (dDelay[c] > 0) delayDown = std::max(delayDown, (dDelay[c] >> 32) + 1);
        if (dDelay[c] < 0) delayUp = std::max(delayUp, (-dDelay[c] >> 32) + 1);
    }
    int64_t step = Ramp ? g.step : v.currentStep;
    const int64_t dStep = Ramp ? g.dStep : 0;
    // One output frame; `wrap` brings the read points back into the pass.
    auto frame = [&](int64_t* out, auto wrap) {
        constexpr bool kWrap = decltype(wrap)::value;
        int64_t advance;
        if constexpr (Ramp) {
            advance = step >> 12;
            step += dStep;
        } else {
            advance = step;
        }
        p += advance;
        if constexpr (kWrap) p = WrapNear(p, length);
        for (int c = 0; c < C; ++c) {
            if constexpr (GlideDelay) {
                const int64_t now = delay[c] >> 32;
                pc[c] += advance - (now - before[c]);
                before[c] = now;
                delay[c] += dDelay[c];
            } else {
                pc[c] += advance;
            }
            if constexpr (kWrap) pc[c] = WrapNear(pc[c], length);
            if constexpr (Ramp) {
                out[c] += (gain[c] >> 16) * FetchInterpolated<Is8>(data, pc[c]);
                gain[c] += dGain[c];
            } else {
                out[c] += gain[c] * FetchInterpolated<Is8>(data, pc[c]);
            }
        }
    };
    // Read points within 32 bits and gains within 16 (14 while they glide in 16.16) allow four at a time.
    [[maybe_unused]] const int32_t lanes = MixLanes();
    bool narrow = length <= INT32_MAX;
    for (int c = 0; c < C; ++c) {
        const int64_t limit = Ramp ? 16383 : 32767;
        narrow = narrow && std::abs(int64_t{v.gains[c][0]}) <= limit && std::abs(int64_t{v.gains[c][1]}) <= limit;
    }
    int32_t i = 0;
    while (i < n) {
        int64_t lo = p, hi = p;
        for (int c = 0; c < C; ++c) {
            lo = std::min(lo, pc[c]);
            hi = std::max(hi, pc[c]);
        }
        int64_t fast, slow;  // the step's largest and smallest advance over the rest of the call
        if constexpr (Ramp) {
            const int64_t end = step + dStep * (n - i);
            fast = (std::max(step, end) >> 12) + 1;
            slow = std::min(step, end) >> 12;
        } else {
            fast = slow = step;
        }
        const int64_t up = std::max<int64_t>(fast, 0) + delayUp;
        const int64_t down = std::max<int64_t>(-slow, 0) + delayDown;
        int64_t m = n - i;
        if (up > 0) m = std::min(m, (length - 1 - hi) / up);
        if (down > 0) m = std::min(m, lo / down);
        int64_t* out = sums + static_cast<size_t>(i) * C;
        int64_t j = 0;
#if defined(__SSE2__)
        if (narrow && m > 0) {
#if defined(__x86_64__)
            if (lanes >= 8)
                j = PositionedRunWide<C, Is8, Ramp, GlideDelay>(data, out, static_cast<int32_t>(m), p, pc, gain, dGain,
                                                                delay, dDelay, before, step, dStep);
#endif
            if (lanes >= 4 && m - j >= 4 / C)
                j += PositionedRunSimd<C, Is8, Ramp, GlideDelay>(data, out + j * C, static_cast<int32_t>(m - j), p, pc,
                                                                 gain, dGain, delay, dDelay, before, step, dStep);
            out += j * C;
        }
#endif
        for (; j < m; ++j, out += C) frame(out, std::false_type{});
        i += static_cast<int32_t>(m);
        if (i >= n) break;
        frame(out, std::true_type{});  // one frame across an end of the pass
        ++i;
    }
    v.position = Clamp32(p);
    if constexpr (Ramp) {
        for (int c = 0; c < C; ++c) {
            g.gain[c] = gain[c];
            if constexpr (GlideDelay) g.delay[c] = delay[c];
        }
        g.step = step;
    }
}

template <int C, bool Ramp>
void MixVoiceFrames(PlayingVoice& pv, int64_t* sums, int32_t n) {
    const SoundVoice& v = pv.v;
    const bool is8 = v.is8Bit != 0;
    if (v.mode == 1) {
        if (v.loop) {
            if (pv.g.whole) {
                is8 ? MixPanned<C, true, true, true, Ramp>(pv, sums, n) : MixPanned<C, false, true, true, Ramp>(pv, sums, n);
            } else {
                is8 ? MixPanned<C, true, true, false, Ramp>(pv, sums, n)
                    : MixPanned<C, false, true, false, Ramp>(pv, sums, n);
            }
        } else {
            is8 ? MixPanned<C, true, false, false, Ramp>(pv, sums, n)
                : MixPanned<C, false, false, false, Ramp>(pv, sums, n);
        }
    } else if (v.mode == 2) {
        if (v.loop) {
            bool glide = false;
            if constexpr (Ramp)
                for (int c = 0; c < C; ++c) glide = glide || pv.g.dDelay[c] != 0;
            if (glide) {
                if constexpr (Ramp)
                    is8 ? MixPositionedLoop<C, true, true, true>(pv, sums, n)
                        : MixPositionedLoop<C, false, true, true>(pv, sums, n);
            } else {
                is8 ? MixPositionedLoop<C, true, Ramp, false>(pv, sums, n)
                    : MixPositionedLoop<C, false, Ramp, false>(pv, sums, n);
            }
        } else {
            is8 ? MixPositionedOnce<C, true, Ramp>(pv, sums, n) : MixPositionedOnce<C, false, Ramp>(pv, sums, n);
        }
    }
}

// n frames of one voice: the rest of its glide first, then on at its targets.
template <int C>
void MixPlaying(PlayingVoice& pv, int64_t* sums, int32_t n) {
    int32_t done = 0;
    if (pv.g.left > 0) {
        done = std::min(pv.g.left, n);
        MixVoiceFrames<C, true>(pv, sums, done);
        pv.g.left -= done;
        if (pv.g.left == 0) HoldAtTargets(pv);
    }
    if (done < n && pv.v.active) MixVoiceFrames<C, false>(pv, sums + static_cast<size_t>(done) * C, n - done);
}

// --- output: hall taps, clamp, 16-bit interleaved ---

// Converts `frames` frames of sums into 16-bit interleaved output, with the hall taps while the hall
// level is up.
template <int C>
void WriteOutput(const int64_t* sums, int16_t* out, int32_t frames) {
    static constexpr int64_t kTapA[4] = {C == 2 ? 6 : 6, C == 2 ? 4 : 5, 8, 9};
    static constexpr int64_t kTapB[4] = {C == 2 ? 7 : 8, C == 2 ? 8 : 7, 5, 6};
    constexpr int kMeanShift = C == 2 ? 1 : 2;
    if (gHallLevel <= 0) {
        const size_t values = static_cast<size_t>(frames) * C;
        for (size_t k = 0; k < values; ++k) out[k] = static_cast<int16_t>(std::clamp<int64_t>(sums[k] >> 12, -32768, 32767));
        return;
    }
    for (int32_t i = 0; i < frames; ++i) {
        int64_t s[C];
        for (int c = 0; c < C; ++c) s[c] = sums[static_cast<size_t>(i) * C + c];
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
        for (int c = 0; c < C; ++c) out[static_cast<size_t>(i) * C + c] = static_cast<int16_t>(std::clamp<int64_t>(s[c] >> 12, -32768, 32767));
    }
}

// Mixes n frames of every audible voice into the mix buffer; each voice keeps its new read position.
template <int C>
void MixVoices(int32_t n) {
    std::memset(gMixBuffer, 0, sizeof(int64_t) * static_cast<size_t>(n) * C);
    for (SoundVoice& voice : gSoundVoices) {
        if (!voice.active || voice.silent || !voice.data || voice.frameCount <= 0) continue;
        ++gMixedVoiceCount;
        PlayingVoice pv{voice, {}};
        StartGlide(pv, n);
        MixPlaying<C>(pv, gMixBuffer, n);
        voice.position = pv.v.position;
        if (!pv.v.active) voice.active = 0;
    }
}

// The sums from frame `from` on into the locked regions, in order.
template <int C>
void WriteRegions(int32_t from, void* region1, uint32_t bytes1, void* region2, uint32_t bytes2) {
    const int64_t* sums = gMixBuffer + static_cast<size_t>(from) * C;
    const int32_t frames1 = static_cast<int32_t>(bytes1 / (C * 2));
    if (region1 && frames1 > 0) WriteOutput<C>(sums, static_cast<int16_t*>(region1), frames1);
    const int32_t frames2 = static_cast<int32_t>(bytes2 / (C * 2));
    if (region2 && frames2 > 0)
        WriteOutput<C>(sums + static_cast<size_t>(std::max(frames1, 0)) * C, static_cast<int16_t*>(region2), frames2);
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

    // Blocks that came late twice within about two seconds: write further ahead from now on.
    if (gLateScore > 2000) {
        gMixAhead = std::min(gMixAhead + 1024, kSoundMixFrames);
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

    // A device that plays nothing reads nothing: its cursors stand still and nothing is mixed. Of the
    // voices only what the game sees is kept: a one-shot out of hearing still ends (its voice is free
    // for the next sound); a looping voice nobody hears needs nothing.
    const bool heard = !(gDirectSound && gDirectSound->DiscardsOutput());
    for (int32_t i = 0; i < kSoundVoiceCount; ++i) {
        SoundVoice& v = gSoundVoices[i];
        if (!v.active) continue;
        ++gActiveVoiceCount;
        if ((v.dirty != 0 || v.trackEveryFrame != 0) && (heard || !v.loop)) MixVoice3D(i);
    }
    if (gSoundSnap) {
        gSoundSnap = 0;
        for (SoundVoice& v : gSoundVoices)
            if (v.active)
                for (int c = 0; c < 4; ++c) v.delays[c][1] = v.delays[c][0];
    }

    gMixedVoiceCount = 0;
    if (!heard) return;
    const int channels = OutputChannels();
    const int32_t frameSize = channels * 2;
    const int64_t bufferBytes = static_cast<int64_t>(kSoundOutputFrames) * frameSize;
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
    // The block: the frames the device has played since the last mix.
    int32_t n = playFrame - gLastPlayFrame;
    if (n < 0) n += kSoundOutputFrames;
    n = std::min(n, kSoundMixFrames);
    if (n <= 0) {
        gLastPlayFrame = playFrame;
        return;
    }
    channels == 4 ? MixVoices<4>(n) : MixVoices<2>(n);

    // It goes as far ahead of where the device read at the last mix as the device reads ahead of its
    // play cursor plus the margin gMixAhead. Counted on from that play cursor, so that a device that
    // has wrapped round the buffer since still compares right.
    int64_t start = static_cast<int64_t>(gMixAhead + gLastPlayFrame + gWriteLead) * frameSize;
    int32_t from = 0;
    if (gSoundOutput->GetCurrentPosition(&play, &write)) {
        const int64_t lastPlay = static_cast<int64_t>(gLastPlayFrame) * frameSize;
        int64_t limit = write;
        if (limit < lastPlay) limit += bufferBytes;
        limit += gSampleRate / 200;
        if (start < limit) {
            // Late: the device is already reading where the block begins. Its head is dropped; the
            // voices have moved on by the whole block all the same.
            gLateScore += 2000;
            const int64_t drop = std::min<int64_t>((limit - start) / frameSize, n);
            n -= static_cast<int32_t>(drop);
            from = static_cast<int32_t>(drop);
            start += drop * frameSize;
        }
    }
    start %= bufferBytes;
    if (n > 0) {
        void* region1 = nullptr;
        void* region2 = nullptr;
        uint32_t bytes1 = 0, bytes2 = 0;
        if (!gSoundOutput->Lock(static_cast<uint32_t>(start), static_cast<uint32_t>(n * frameSize), &region1, &bytes1,
                                &region2, &bytes2, 0)) {
            gLastPlayFrame = playFrame;
            return;
        }
        if (channels == 4) {
            WriteRegions<4>(from, region1, bytes1, region2, bytes2);
        } else {
            WriteRegions<2>(from, region1, bytes1, region2, bytes2);
        }
        gSoundOutput->Unlock(region1, bytes1, region2, bytes2);
    }
    gLastPlayFrame = playFrame;
    for (SoundVoice& v : gSoundVoices)
        if (v.active) SnapVoice(v);
}

}  // namespace SoundSys
