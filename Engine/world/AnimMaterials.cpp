/*
 * Advances two sets of looping animations by the frame time. For a material, a phase in [0, 1)
 * moves on, smoothly or in steps, and one texture matrix built from it for the current mode is
 * copied to whichever of the two targets the flags select. For the track lights, each channel is a
 * four-bit state in its section's word, backed by a timer, a phase and a level; setting the start
 * bit begins a run that ends by itself.
 */
#include "world/AnimMaterials.h"

#include <cmath>

#include "core/RaceState.h"
#include "core/GameLoop.h"
#include "core/GameOptions.h"
#include "world/RaceTrack.h"
#include "world/WorldFrame.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
// From dark to full takes 0.5 s at this rate; the fall takes 2 s.
constexpr float kLevelRise = 2.0f;   // per second
constexpr float kLevelFall = 0.5f;
// The running bit of each of the eight nibbles in a channel word; the next mask adds the start
// bit.
constexpr uint32_t kAnyRunning = 0x88888888u;
constexpr uint32_t kAnyStartOrRunning = 0xCCCCCCCCu;

// Floor, not truncation, so negative input wraps upward too: -0.25 gives 0.75.
float Frac(float x) { return x - std::floor(x); }

void SetMatrix(float m[2][4], float m00, float m01, float m02, float m10, float m11, float m12) {
    m[0][0] = m00;
    m[0][1] = m01;
    m[0][2] = m02;
    m[0][3] = 0.0f;
    m[1][0] = m10;
    m[1][1] = m11;
    m[1][2] = m12;
    m[1][3] = 0.0f;
}

struct AnimMaterialArray {
    AnimMaterialArray() {
        for (AnimMaterial& m : gAnimMaterials) InitAnimMaterial(m);
    }
};

void ClearSection(TrackLightSection& s) {
    s.channelWord = 0;
    for (int c = 0; c < kBlinkChannels; ++c) {
        s.timers[c] = 0.0f;
        s.phases[c] = -1.0f;
        s.levels[c] = 0.0f;
    }
}

// A run takes three stages: the start frame sets the phase to -1, the next frame aligns it to the
// timer, and later frames add dt until the phase reaches 1.
void StepChannel(TrackLightSection& s, int c, float dt) {
    const uint32_t shift = 4u * static_cast<uint32_t>(c);
    auto has = [&](uint32_t bit) { return (s.channelWord & (bit << shift)) != 0; };
    auto set = [&](uint32_t bit) { s.channelWord |= bit << shift; };
    auto clear = [&](uint32_t bit) { s.channelWord &= ~(bit << shift); };

    if (has(kBlinkStart)) {
        set(kBlinkRunning);
        s.phases[c] = -1.0f;
    }
    if (!has(kBlinkRunning)) return;
    s.timers[c] += dt;
    if (has(kBlinkStart)) {
        clear(kBlinkStart);
        set(kBlinkResync);
    } else if (has(kBlinkResync)) {
        // Channels started in different frames fall into step on the same whole-second beat.
        clear(kBlinkResync);
        // This is the fraction of timer + 0.01, less 1, so it lies in [-1, 0): a timer of 0.03
        // gives -0.96 and one of 1.005 gives -0.985.
        s.phases[c] = s.timers[c] - 0.99f - std::floor(s.timers[c] + 0.01f);
    } else {
        s.phases[c] += dt;
    }
    // The on bit goes too, so the level stays at 0 and does not start rising again below.
    if (s.phases[c] >= 1.0f) {
        clear(kBlinkOn);
        clear(kBlinkRunning);
        s.levels[c] = 0.0f;
        s.timers[c] = 0.0f;
        s.phases[c] = -1.0f;
    }
    // The on bit is used up by each step. It has to be set again every frame for the level to keep
    // rising; without it the level fades.
    if (has(kBlinkOn)) {
        clear(kBlinkOn);
        if (s.levels[c] < 1.0f) s.levels[c] = std::fmin(s.levels[c] + kLevelRise * dt, 1.0f);
    } else if (s.levels[c] > 0.0f) {
        s.levels[c] = std::fmax(s.levels[c] - kLevelFall * dt, 0.0f);
    }
}

}  // namespace

AnimMaterial gAnimMaterials[kAnimMaterialCount];
// Defined after the array so that the defaults are in place before the program starts.
static AnimMaterialArray gInitAnimMaterialArray;

void InitAnimMaterial(AnimMaterial& m) {
    m.mode = kAnimRotate;
    m.periodMs = 5000;
    m.stepIntervalMs = 0;
    m.stepCount = 8;
    m.gridColumns = 4;
    m.gridRows = 4;
    m.phase = 0.0f;
    m.stepCountdown = 0.0f;
    m.stepTarget = 0.0f;
    m.stepRemaining = 0.0f;
    m.flags = 0;
    SetMatrix(m.matrixA, 1, 0, 0, 0, 1, 0);
    SetMatrix(m.matrixB, 1, 0, 0, 0, 1, 0);
}

void UpdateAnimMaterial(AnimMaterial& m, float dt) {
    const bool stepped = m.stepIntervalMs != 0 && m.stepCount != 0;
    if (stepped) {
        // The countdown is measured in intervals, from 1 down to 0. It starts at 0 in a fresh
        // record, so the first update with time in it begins a step at once.
        m.stepCountdown -= dt * 1000.0f / static_cast<float>(m.stepIntervalMs);
        if (m.stepCountdown < 0.0f) {
            const float step = 1.0f / static_cast<float>(m.stepCount);
            m.stepRemaining = step;
            // The phase snaps to the target of the step before, which removes rounding drift. With
            // 8 steps the targets are 0, 0.125, 0.25 and so on.
            m.phase = m.stepTarget;
            m.stepTarget = Frac(m.stepTarget + step);
            m.stepCountdown = 1.0f;
        }
    }
    // The share of a cycle in this frame: a period of 5000 ms and dt of 0.02 give 0.004.
    float s = (m.periodMs != 0 ? 1000.0f / static_cast<float>(m.periodMs) : 0.0f) * dt;
    if (stepped) {
        // The movement stops at the end of the step, and the image then rests until the next
        // interval.
        if (s > m.stepRemaining) s = m.stepRemaining;
        m.stepRemaining -= s;
    }
    m.phase = Frac(m.phase + s);
    // A NaN from forged values would stick forever; the image then simply stands still.
    if (!(m.phase >= 0.0f && m.phase < 1.0f)) m.phase = 0.0f;

    float mat[2][4];
    bool write = true;
    switch (m.mode) {
        case kAnimScrollU:
            SetMatrix(mat, 1, 0, m.phase, 0, 1, 0);
            break;
        case kAnimScrollV:
            SetMatrix(mat, 1, 0, 0, 0, 1, m.phase);
            break;
        case kAnimRotate: {
            const float angle = m.phase * kTwoPi;
            const float c = std::cos(angle), sn = std::sin(angle);
            // The offsets turn the image about its centre: u = v = 0.5 maps to itself at any
            // angle.
            SetMatrix(mat, c, sn, 0.5f - 0.5f * c - 0.5f * sn, -sn, c, 0.5f + 0.5f * sn - 0.5f * c);
            break;
        }
        case kAnimFlipBook: {
            if (m.gridColumns == 0 || m.gridRows == 0) {
                write = false;
                break;
            }
            const int64_t frames = int64_t(m.gridColumns) * m.gridRows;
            // On a 4 by 4 grid a phase of 0.4 gives frame 6, which is column 2 and row 1, so
            // offsets of 0.5 and 0.25. The matrix shifts but does not scale.
            const int64_t frame = static_cast<int64_t>(std::floor(static_cast<double>(frames) * m.phase));
            SetMatrix(mat, 1, 0, static_cast<float>(frame % m.gridColumns) / static_cast<float>(m.gridColumns), 0, 1,
                      static_cast<float>(frame / m.gridColumns) / static_cast<float>(m.gridRows));
            break;
        }
        default:
            write = false;
            break;
    }
    if (!write) return;
    if (m.flags & kAnimWritesMatrixA)
        for (int r = 0; r < 2; ++r)
            for (int k = 0; k < 4; ++k) m.matrixA[r][k] = mat[r][k];
    if (m.flags & kAnimWritesMatrixB)
        for (int r = 0; r < 2; ++r)
            for (int k = 0; k < 4; ++k) m.matrixB[r][k] = mat[r][k];
}

void UpdateAnimatedMaterials() {
    for (AnimMaterial& m : gAnimMaterials) UpdateAnimMaterial(m, gFrameTime);
}

void UpdateBlinkChannels() {
    RaceTrack& t = gRaceTrack;
    if (!t.sections) return;
    const float dt = gFrameTime;
    if (gHudMode != kBlinkHudMode || !gRaceOptionFlag) {
        // Only sections with a running channel are reset; the others are left untouched.
        for (int32_t i = 0; i < t.sectionCount; ++i)
            if (t.sections[i].channelWord & kAnyRunning) ClearSection(t.sections[i]);
        return;
    }
    for (int32_t i = 0; i < t.sectionCount; ++i) {
        TrackLightSection& s = t.sections[i];
        if (!(s.channelWord & kAnyStartOrRunning)) continue;
        for (int c = 0; c < kBlinkChannels; ++c) StepChannel(s, c, dt);
    }
}
