// Animated materials, the blink channels of the light sections and the rotor image's turn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/RaceState.h"
#include "render/RenderFixture.h"
#include "world/ModelStore.h"
#include "shell/FrameDriver.h"
#include "shell/GameStartup.h"
#include "world/AnimMaterials.h"
#include "world/RaceTrack.h"
#include "world/RotorTexture.h"
#include "world/WorldFrame.h"

namespace {

// Feeds fixed time steps to animated materials, blink channels and the rotor, then checks the
// state each update leaves behind. The material tests work on local records built by the helper
// here, which starts from the defaults and overrides what a test needs. The blink tests instead
// drive globals that their fixture sets before each test and resets after it. The rotor tests go
// from the bare phase and texture corners up to swapping the target into models placed in the
// global tables, which have to be emptied again before the local records go.
AnimMaterial Material(int32_t mode, int32_t period, int32_t interval, int32_t steps) {
    AnimMaterial m;
    InitAnimMaterial(m);
    m.mode = mode;
    m.periodMs = period;
    m.stepIntervalMs = interval;
    m.stepCount = steps;
    m.flags = kAnimWritesMatrixA;
    return m;
}

// Reads the global table, which no other test here writes to directly; they change local records
// instead.
TEST(AnimMaterial, EveryRecordStartsWithTheDefaults) {
    for (const AnimMaterial& m : gAnimMaterials) {
        EXPECT_EQ(m.mode, kAnimRotate);
        EXPECT_EQ(m.periodMs, 5000);
        EXPECT_EQ(m.stepCount, 8);
        EXPECT_EQ(m.gridColumns, 4);
        EXPECT_EQ(m.flags, 0);
        EXPECT_FLOAT_EQ(m.matrixB[1][1], 1.0f);
    }
}

TEST(AnimMaterial, FlipBookPicksTheFrameOfThePhase) {
    AnimMaterial m = Material(kAnimFlipBook, 0, 0, 0);
    m.gridColumns = 4;
    m.gridRows = 2;
    // 0.7 of 4 * 2 frames is 5.6, cut down to frame 5. Column 5 % 4 = 1 gives the offset 1/4 and
    // row 5 / 4 = 1 gives 1/2.
    m.phase = 0.7f;
    UpdateAnimMaterial(m, 0.0f);
    // Frame 5 of 8: column 1, row 1.
    EXPECT_FLOAT_EQ(m.matrixA[0][2], 0.25f);
    EXPECT_FLOAT_EQ(m.matrixA[1][2], 0.5f);
    EXPECT_FLOAT_EQ(m.matrixB[0][2], 0.0f) << "only matrix A is written";
}

TEST(AnimMaterial, ScrollAndRotateFollowThePhase) {
    AnimMaterial u = Material(kAnimScrollU, 1000, 0, 0);
    UpdateAnimMaterial(u, 0.25f);
    EXPECT_FLOAT_EQ(u.phase, 0.25f);
    EXPECT_FLOAT_EQ(u.matrixA[0][2], 0.25f);
    // 0.25 + 0.9 = 1.15 turns, of which only the fraction 0.15 is kept.
    UpdateAnimMaterial(u, 0.9f);
    EXPECT_NEAR(u.phase, 0.15f, 1e-6f) << "the phase wraps";

    AnimMaterial r = Material(kAnimRotate, 4000, 0, 0);
    UpdateAnimMaterial(r, 1.0f);  // a quarter turn
    EXPECT_NEAR(r.matrixA[0][0], 0.0f, 1e-6f);
    EXPECT_NEAR(r.matrixA[0][1], 1.0f, 1e-6f);
    // The image turns about its centre: (0.5, 0.5) stays.
    const float cu = r.matrixA[0][0] * 0.5f + r.matrixA[0][1] * 0.5f + r.matrixA[0][2];
    const float cv = r.matrixA[1][0] * 0.5f + r.matrixA[1][1] * 0.5f + r.matrixA[1][2];
    EXPECT_NEAR(cu, 0.5f, 1e-6f);
    EXPECT_NEAR(cv, 0.5f, 1e-6f);
}

TEST(AnimMaterial, NoPeriodAndNoStepsKeepThePhase) {
    // Period and interval are both 0, so time passing must not move the phase, yet the matrix
    // still has to receive it as the V offset.
    AnimMaterial m = Material(kAnimScrollV, 0, 0, 8);
    m.phase = 0.4f;
    for (int i = 0; i < 10; ++i) UpdateAnimMaterial(m, 0.1f);
    EXPECT_FLOAT_EQ(m.phase, 0.4f);
    EXPECT_FLOAT_EQ(m.matrixA[1][2], 0.4f);
}

TEST(AnimMaterial, StepsAdvanceAtMostOneStepAndWait) {
    // Eight steps make one step 1/8 = 0.125 of the phase, the most a single frame may add.
    AnimMaterial m = Material(kAnimScrollU, 1000, 100, 8);
    float previous = 0.0f;
    for (int frame = 0; frame < 60; ++frame) {
        UpdateAnimMaterial(m, 0.02f);
        float moved = m.phase - previous;
        // A wrap from just below 1 to just above 0 looks like a move backwards; adding 1 gives the
        // true distance.
        if (moved < 0.0f) moved += 1.0f;
        EXPECT_LE(moved, 0.125f + 1e-5f) << frame;
        previous = m.phase;
    }
    // Twice as fast, a step is used up after 62.5 ms and the phase holds until the next one.
    AnimMaterial fast = Material(kAnimScrollU, 500, 100, 8);
    std::vector<float> phases;
    for (int frame = 0; frame < 50; ++frame) {
        UpdateAnimMaterial(fast, 0.01f);
        phases.push_back(fast.phase);
    }
    for (int interval = 1; interval < 4; ++interval) {
        const int start = interval * 10;
        // Ten frames of 10 ms make one interval. For interval 1, index 16 is 170 ms in, after the
        // second step finished at 162.5 ms, and index 18 is 190 ms, before the third begins at 200
        // ms. Both must read 0.25.
        EXPECT_FLOAT_EQ(phases[start + 8], phases[start + 6]) << interval;
        EXPECT_NEAR(phases[start + 8], 0.125f * static_cast<float>(interval + 1), 1e-5f) << "the first step starts at once";
    }
}

// Gives each test one light section with all channels idle, in the mode and with the option that
// let a requested channel start.
class Blink : public ::testing::Test {
protected:
    void SetUp() override {
        gHudMode = 2;
        gRaceOptionFlag = 1;
        gFrameTime = 0.04f;
        std::memset(&section_, 0, sizeof section_);
        // An idle channel rests at phase -1, so the zeroes left by memset are not a valid start.
        for (float& p : section_.phases) p = -1.0f;
        gRaceTrack.sections = &section_;
        gRaceTrack.sectionCount = 1;
    }
    void TearDown() override {
        // The track points into this fixture, so the pointer has to go before the section does.
        gRaceTrack = RaceTrack{};
        gHudMode = 0;
        gRaceOptionFlag = 0;
        gFrameTime = 0.0f;
    }
    // Each channel owns four bits of the word: channel 2 sits in bits 8 to 11, channel 7 in bits
    // 28 to 31.
    uint32_t Bits(int c) const { return (section_.channelWord >> (4 * c)) & 0xF; }
    TrackLightSection section_;
};

TEST_F(Blink, AChannelClearsInItsFiftiethFrame) {
    section_.channelWord = kBlinkStart << 8;  // channel 2
    UpdateBlinkChannels();
    EXPECT_FLOAT_EQ(section_.phases[2], -1.0f);
    // The first update only turns the request into a running channel and leaves the phase at -1;
    // the phase first moves in the second update, by 0.09.
    EXPECT_EQ(Bits(2), kBlinkRunning | kBlinkResync);
    UpdateBlinkChannels();
    EXPECT_FLOAT_EQ(section_.timers[2], 0.08f);
    EXPECT_NEAR(section_.phases[2], -0.91f, 1e-5f);
    // The two updates above already count. Frame 50 then means 50 * 0.04 = 2 seconds of running.
    int frame = 2;
    while (Bits(2) & kBlinkRunning) {
        // Each update uses up the on request, so it is set again every frame; otherwise the level
        // would sink.
        section_.channelWord |= kBlinkOn << 8;  // kept lit while it runs
        UpdateBlinkChannels();
        ++frame;
        // Ends the test if the channel never stops, instead of looping for ever.
        ASSERT_LT(frame, 100);
        if (Bits(2) & kBlinkRunning) EXPECT_GT(section_.levels[2], 0.0f);
    }
    EXPECT_EQ(frame, 50);
    EXPECT_FLOAT_EQ(section_.levels[2], 0.0f);
    EXPECT_FLOAT_EQ(section_.timers[2], 0.0f);
    EXPECT_FLOAT_EQ(section_.phases[2], -1.0f);
    EXPECT_EQ(Bits(0), 0u);
}

TEST_F(Blink, TheLevelRisesFastAndFallsSlowly) {
    section_.channelWord = (kBlinkStart | kBlinkOn) << 4;
    section_.channelWord |= kBlinkRunning;  // channel 0 runs unlit
    section_.levels[0] = 0.5f;
    UpdateBlinkChannels();
    // In one 0.04 s frame a lit channel gains 0.08, or 2 a second, while an unlit one loses 0.02,
    // or 0.5 a second.
    EXPECT_FLOAT_EQ(section_.levels[1], 0.08f);
    EXPECT_FLOAT_EQ(section_.levels[0], 0.48f);
    EXPECT_EQ(Bits(1) & kBlinkOn, 0u) << "the on request is used up";
}

TEST_F(Blink, LeavingHudModeTwoClearsEveryRunningChannelAtOnce) {
    // Channels 1 and 7; the latter holds the top four bits of the word.
    section_.channelWord = (kBlinkRunning << 4) | (kBlinkRunning << 28);
    section_.levels[1] = 0.7f;
    section_.timers[7] = 1.2f;
    section_.phases[7] = 0.3f;
    gHudMode = 0;
    UpdateBlinkChannels();
    EXPECT_EQ(section_.channelWord, 0u);
    EXPECT_FLOAT_EQ(section_.levels[1], 0.0f);
    EXPECT_FLOAT_EQ(section_.timers[7], 0.0f);
    EXPECT_FLOAT_EQ(section_.phases[7], -1.0f);
    // A channel only asked to start does not run without the option.
    section_.channelWord = kBlinkStart;
    gHudMode = 2;
    // With the mode back at 2, only the missing option holds the channel back. The request is
    // neither started nor dropped.
    gRaceOptionFlag = 0;
    UpdateBlinkChannels();
    EXPECT_EQ(section_.channelWord, kBlinkStart);
}

TEST(Rotor, TurnsTenRadiansASecond) {
    float phase = 0.0f;
    phase = AdvanceRotorPhase(phase, 0.04f);  // 25 frames per second
    EXPECT_NEAR(phase, 0.4f, 1e-6f);
    for (int i = 0; i < 20; ++i) phase = AdvanceRotorPhase(phase, 0.04f);
    // 21 steps of 0.4 make 8.4 radians, which wraps to about 2.117.
    EXPECT_NEAR(phase, std::fmod(8.4f, 6.2831855f), 1e-4f) << "wrapped below 2 pi";
    EXPECT_GE(phase, 0.0f);
}

TEST(Rotor, TheQuadTurnsTheImageAboutItsCentre) {
    float still[4][2], turned[4][2];
    RotorTexCoords(0.0f, still);
    // At phase 0 the image stands: the corners are the texture's corners.
    const float corners[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(still[i][0], corners[i][0], 1e-6f) << i;
        EXPECT_NEAR(still[i][1], corners[i][1], 1e-6f) << i;
    }
    RotorTexCoords(0.4f, turned);
    for (int i = 0; i < 4; ++i) {
        const float du = turned[i][0] - 0.5f, dv = turned[i][1] - 0.5f;
        // A corner lies 0.5 from the centre on both axes, so its squared distance is 0.25 + 0.25 =
        // 0.5, whatever the turn.
        EXPECT_NEAR(du * du + dv * dv, 0.5f, 1e-5f) << "corners stay on the circle round the centre";
        const float a0 = std::atan2(still[i][1] - 0.5f, still[i][0] - 0.5f);
        float turn = std::atan2(dv, du) - a0;
        // atan2 jumps between pi and -pi, so the difference can be off by a full turn; remainder
        // brings it back to the short way round. The sign is then ignored, leaving the direction
        // open.
        turn = std::remainder(turn, 6.2831855f);
        EXPECT_NEAR(std::fabs(turn), 0.4f, 1e-5f) << i;
    }
}

TEST(Rotor, NoTargetStaysWithoutRotorMaterials) {
    CreateRotorTarget();
    EXPECT_EQ(gRotorTarget, nullptr);
    // Without a target the update must also leave the phase alone, not just skip the drawing.
    UpdateRotorTarget();
    EXPECT_FLOAT_EQ(gRotorPhase, 0.0f);
    RestoreRotorTextures();
    EXPECT_EQ(gRotorSource, nullptr);
}

// The rotor target takes the place of the rotor image in a model and in its knocked-loose variant
// alike, and both get the image back when the target goes.
class RotorSwap : public rendertest::NullDeviceFixture {};

TEST_F(RotorSwap, TheKnockedLooseVariantTurnsToo) {
    Gfx::Texture* image = nullptr;
    ASSERT_EQ(gRenderDevice->CreateTexture(16, 16, 1, 0, Gfx::kFmtA8R8G8B8, Gfx::kPoolManaged, &image), Gfx::kOk);
    ModelMaterial materials[2] = {};
    ModelRecord model, loose;
    for (ModelMaterial& m : materials) {
        std::strcpy(m.textureNames[0], "Rotor.TGA");
        m.textures[0] = image;
        // Each material holds its own reference besides the one from creation, matching the three
        // releases at the end.
        image->AddRef();
        m.shaderByte = 1;
    }
    model.materials = &materials[0];
    loose.materials = &materials[1];
    model.materialCount = loose.materialCount = 1;
    gModels[3] = &model;
    // The shared index 3 is what ties the variant to its model.
    gModelExtras[3] = &loose;
    CreateRotorTarget();
    ASSERT_NE(gRotorTarget, nullptr);
    EXPECT_EQ(materials[0].textures[0], gRotorTarget);
    EXPECT_EQ(materials[1].textures[0], gRotorTarget) << "the variant kept its still image";
    RestoreRotorTextures();
    EXPECT_EQ(materials[0].textures[0], image);
    EXPECT_EQ(materials[1].textures[0], image);
    // Both records are locals, so their slots are emptied before they go out of scope; later walks
    // over the tables would otherwise follow dangling pointers.
    gModels[3] = nullptr;
    gModelExtras[3] = nullptr;
    for (ModelMaterial& m : materials) m.textures[0]->Release();
    model.materials = loose.materials = nullptr;
    image->Release();
}

}  // namespace
