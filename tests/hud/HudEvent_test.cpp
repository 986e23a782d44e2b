// Event banners, score points, status messages and the start countdown, run frame by frame in a
// layer on the null device.
#include <lua.h>

#include "HudFixture.h"
#include "TestSupport.h"
#include "hud/HudCountdown.h"
#include "hud/HudFrame.h"
#include "hud/HudMessages.h"
#include "render/OverlayFonts.h"
#include "core/ViewState.h"
#include "script/EngineLibrary.h"
#include "core/ScriptLua.h"

namespace {

using hudtest::HudFixture;

// Fixture for banner tests: a small known banner configuration, a fixed frame time, and helpers
// that run script text and pick the banners out of the first camera's layer.
class HudEventTest : public HudFixture {
protected:
    // The order matters: the base set-up comes first, and the chunk must be written before
    // ReadEventConfig reads it. Tests that need another step change gFrameTime afterwards.
    void SetUp() override {
        HudFixture::SetUp();
        WriteChunk("stdstuff\\event.lua",
                   "ReferenceRect = {0, 0, 400, 100}\nElementWidth = 400\nElementHeight = 100\n"
                   "ElementPosRel = {0.5, 0.25}\nBlendOutStartNext = 0.2\n"
                   "Background = { BgBlendInTime = 0.2, BgBlendOutTime = 0.4 }\n"
                   "TitleAndValue = { UnitSize = 20 }\n"
                   "Sounds = { CountUpMinDiff = 10, CountUpMaxDiff = 1000 }\n");
        ReadEventConfig();
        gFrameTime = kDt;
    }
    // The layer's list mixes gadget types, so param is checked before the cast, which is valid
    // only for banners. The result is a snapshot in list order; call it again after banners are
    // added.
    std::vector<HUDElement_Event*> Banners() {
        std::vector<HUDElement_Event*> out;
        for (HUDElement* e = layer.head; e; e = e->next)
            if (e->param == kHudParamEvent) out.push_back(static_cast<HUDElement_Event*>(e));
        return out;
    }
    // Runs Lua text with the Engine library in a fresh sandboxed state.
    static void RunScript(const char* code) {
        // Returns void because the ASSERT macros need that. A failed ASSERT leaves only this
        // helper, not the calling test.
        lua_State* L = NewScriptState();
        ASSERT_NE(L, nullptr);
        // The library must be open before the chunk runs, since the chunk looks up Engine as a
        // global.
        OpenEngineLibrary(L);
        const std::string text = code;
        ASSERT_TRUE(LoadScriptChunk(L, text.data(), text.size(), "=test"));
        ASSERT_TRUE(ScriptPCall(L, 0, 0, "test"));
        CloseScriptState(L);
    }
    static constexpr float kDt = 0.05f;
    // Refers to the global layer of camera record 0, so whatever the scripts and score calls
    // insert shows up here directly.
    HudLayer& layer = gCameraRecords[0].hud;
};

TEST_F(HudEventTest, TwoTextOutsInOneFrameQueue) {
    RunScript("Engine.TextOut('first') Engine.TextOut(42)");
    auto banners = Banners();
    ASSERT_EQ(banners.size(), 2u);
    HUDElement_Event* first = banners[0];
    HUDElement_Event* second = banners[1];
    EXPECT_STREQ(second->text, "42");
    EXPECT_EQ(first->dying, 1) << "a banner with a successor shortens its hold";
    // The rectangle is left, top, right, bottom; with the configured height of 100, a bottom of
    // 200 puts the top at 100.
    EXPECT_FLOAT_EQ(first->rect[0], 200.0f);
    EXPECT_FLOAT_EQ(first->rect[3], 200.0f);
    float firstOut = -1, secondIn = -1;
    // At most 60 frames, or 3 s, so a banner that never starts fails the checks below and does not
    // hang. Phase 0 waits, 1 blends in, 2 rests and 3 blends out.
    for (int frame = 1; frame <= 60 && secondIn < 0; ++frame) {
        layer.Update();
        const float t = frame * kDt;
        // Looked at before the second banner, so firstOut is already set if both change in one
        // frame.
        if (firstOut < 0 && first->phase == 3) firstOut = t;
        if (second->phase >= 1) {
            secondIn = t;
            EXPECT_GE(firstOut, 0.0f);
            // This is BlendOutStartNext from the set-up. It is shorter than the 0.4 s blend-out,
            // so the two banners overlap.
            EXPECT_GE(first->phaseTime, 0.2f - 1e-4f) << "the successor starts once its predecessor blended out 0.2 s";
        }
    }
    // Phases are observed only at frame ends, hence one frame of tolerance. The expected times are
    // 0.2 + 0.5 = 0.7 s, then 0.9 s for the successor.
    EXPECT_NEAR(firstOut, 0.7f, kDt + 1e-4f) << "0.2 s blend-in and at most 0.5 s hold";
    EXPECT_NEAR(secondIn, firstOut + 0.2f, kDt + 1e-4f);
}

// The demo's banner file lists four icon frames; each is read with its rectangle, and the banner
// draws the frame its age points at (the cycle is 0.8 s, so 0.2 s per frame).
TEST_F(HudEventTest, TheBannerDrawsItsIconFramesFromTheDemoFile) {
    ASSERT_TRUE(testsupport::WriteDemoContent(dir->path()));
    // Clears the values read in the set-up; otherwise they could remain for keys the demo file
    // does not set.
    EventConfig = EventConfigData{};
    ReadEventConfig();
    const EventConfigData& c = EventConfig;
    const float frames[4][4] = {
        {0, 0.5f, 0.125f, 0.75f}, {0.125f, 0.5f, 0.25f, 0.75f}, {0.25f, 0.5f, 0.375f, 0.75f}, {0.375f, 0.5f, 0.5f, 0.75f}};
    ASSERT_EQ(c.iconFrameCount, 4);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(c.iconFrames[i][j], frames[i][j]) << "frame " << i << " value " << j;
    RunScript("Engine.TextOut('icon')");
    auto banners = Banners();
    ASSERT_EQ(banners.size(), 1u);
    HUDElement_Event* b = banners[0];
    for (int i = 0; i < 40 && b->phase != 2; ++i) layer.Update();
    ASSERT_EQ(b->phase, 2) << "the banner reaches its rest";
    for (int n = 0; n < 4; ++n) {
        // The extra 0.1 lands in the middle of a frame, away from rounding at its edges. For n = 1
        // the age is 2.7 s, which is 0.3 s into the cycle and so frame 1.
        b->age = 0.8f * 3.0f + 0.2f * static_cast<float>(n) + 0.1f;  // looping: the fourth cycle
        BeginCapture();
        b->Draw2D();
        bool drawn = false;
        // The banner may draw other quads too, so one match among them is enough.
        for (const hudtest::Quad& q : CapturedQuads()) drawn = drawn || q.Uses(frames[n]);
        EXPECT_TRUE(drawn) << "icon frame " << n << " is drawn";
    }
}

TEST_F(HudEventTest, DelayedTextStartsWithTheRestOfItsFrame) {
    RunScript("Engine.TextOut('later', 2) Engine.TextOut() Engine.TextOut(1, 2, 3)");
    auto banners = Banners();
    ASSERT_EQ(banners.size(), 1u) << "no or more than two arguments do nothing";
    HUDElement_Event* b = banners[0];
    // 0.3 does not divide the 2 s delay evenly. Six frames give 1.8 s, still waiting; the seventh
    // passes the end, and the surplus must count towards the blend-in and not be lost.
    gFrameTime = 0.3f;
    for (int i = 0; i < 6; ++i) layer.Update();
    EXPECT_EQ(b->phase, 0);
    layer.Update();  // 2.1 s: the delay ran out 0.1 s into this frame
    EXPECT_EQ(b->phase, 1);
    EXPECT_NEAR(b->phaseTime, 0.1f, 1e-4f);
}

TEST_F(HudEventTest, ScorePointsCountUpInOneBannerAndSaturate) {
    AutoStruct& car = gCars[0];
    // Zero and negative points change neither the score nor the layer.
    PostScorePoints(&car, 0);
    PostScorePoints(&car, -5);
    EXPECT_TRUE(Banners().empty());
    EXPECT_EQ(car.score, 0u);
    PostScorePoints(&car, 100);
    layer.Update();
    // The first banner is still up, so these points join it: one banner showing 150, not a second
    // one showing 50.
    PostScorePoints(&car, 50);
    auto banners = Banners();
    ASSERT_EQ(banners.size(), 1u);
    EXPECT_EQ(banners[0]->kind, 1);
    EXPECT_EQ(banners[0]->value, 150);
    EXPECT_EQ(car.score, 150u);
    EXPECT_EQ(car.scoreBannerFlag, 1);
    layer.Update();
    EXPECT_LT(banners[0]->countDiff, 0.0f) << "the shown number counts up to the new value";

    // Only 7 below the largest signed 32-bit value, so adding 100 must stop at 2147483647, and a
    // further post must stay there.
    car.score = 2147483640u;
    PostScorePoints(&car, 100);
    EXPECT_EQ(car.score, 2147483647u);
    PostScorePoints(&car, 100);
    EXPECT_EQ(car.score, 2147483647u);

    AutoStruct& partner = gCars[1];
    car.score = 10;
    // droneCar names the partner by its index, here gCars[1], and points posted to one car go to
    // both.
    car.droneCar = 1;
    partner.score = 2147483600u;
    PostScorePoints(&car, 1000);
    EXPECT_EQ(partner.score, 2147483647u);
    // The partner has room for 2147483647 - 2147483600 = 47 points, so only 47 of the 1000 are
    // granted and this car goes from 10 to 57.
    EXPECT_EQ(car.score, 57u) << "the partner's higher score caps the points for both";
}

TEST_F(HudEventTest, CountingBannerWaitsForItsResult) {
    AutoStruct& car = gCars[0];
    PostScorePoints(&car, 20);
    HUDElement_Event* b = Banners().at(0);
    // FinishScoreBanner is tried after every update, because the result is set only once the
    // banner is ready for it. The limit is 200 frames, or 10 s.
    for (int i = 0; i < 200; ++i) {
        layer.Update();
        FinishScoreBanner(&car);
        if (b->result != 0) break;
    }
    EXPECT_EQ(b->result, 1);
    EXPECT_EQ(b->value, 20);
    EXPECT_EQ(car.scoreBannerFlag, 0);
    layer.Update();
    EXPECT_EQ(b->phase, 2);
    // The hold starts afresh from onChangeHoldTime when the result arrives; the update above may
    // already have used up one frame of it.
    EXPECT_GE(b->holdTime, EventConfig.onChangeHoldTime - kDt - 1e-4f);
}

TEST_F(HudEventTest, StatusMessageShowsOnceAndEndsTheRace) {
    AutoStruct& car = gCars[0];
    car.statusActive = 1;
    car.statusIndex = 2;
    gViewCar = 0;
    gFrameTime = 0.5f;
    // The function keeps its own time from gFrameTime, without layer updates. Seven calls make 3.5
    // s and must add just one banner; the eighth reaches 4 s.
    for (int i = 0; i < 7; ++i) ShowCarStatusMessage();
    EXPECT_EQ(Banners().size(), 1u);
    EXPECT_EQ(gRaceState, 0);
    ShowCarStatusMessage();
    EXPECT_EQ(gRaceState, 2) << "after four seconds the race enters its end phase";
}

TEST_F(HudEventTest, EndPhaseWaitsForAVisibleBanner) {
    RunScript("Engine.TextOut('bye')");
    layer.Update();
    gRaceState = 2;
    gCountdownStartTime = 3.0f;
    gEngineExitTime = -1.0f;
    // Drawing is what moves the exit time, since the only update ran before the race state
    // changed. The result is the countdown start time plus half a second: 3.0 + 0.5.
    Banners().at(0)->Draw2D();
    EXPECT_FLOAT_EQ(gEngineExitTime, 3.5f);
}

// Uses the plain fixture, since the countdown tests need no banner configuration.
class HudCountdownTest : public HudFixture {};

TEST_F(HudCountdownTest, CountdownHidesTheLayerUntilThreeSecondsAndPulses) {
    HudLayer& layer = gCameraRecords[0].hud;
    AutoStruct& car = gCars[0];
    car.StartCountdown = 5.0f;
    auto* cd = new HUDElement_Countdown();
    cd->param = kHudParamCountdown;
    cd->rect[0] = 325;
    cd->rect[1] = 100;
    cd->rect[2] = 475;
    cd->rect[3] = 250;
    cd->car = &car;
    ASSERT_TRUE(layer.Insert(cd, nullptr));
    // Inserting the gadget is enough to hide the layer; no update has run yet.
    EXPECT_EQ(layer.suppressed, 1);
    const float dt = 0.1f;
    gFrameTime = dt;
    bool released = false;
    int frames = 0;
    while (layer.head && frames < 100) {
        // The update comes before the clock is lowered, so the gadget sees the full 5.0 first. The
        // test lowers StartCountdown itself, and the loop ends when the gadget has left the list.
        layer.Update();
        if (!released && !layer.suppressed) {
            released = true;
            // The layer returns in the first frame at or below 3 s, so the value lies within one
            // step under 3.
            EXPECT_LE(car.StartCountdown, 3.0f + 1e-4f);
            EXPECT_GT(car.StartCountdown, 3.0f - dt - 1e-4f);
        }
        car.StartCountdown -= dt;
        ++frames;
    }
    EXPECT_TRUE(released);
    EXPECT_EQ(layer.head, nullptr) << "the gadget removes itself a second after the start";
    EXPECT_NEAR(frames * dt, 5.0f + 1.0f, 3 * dt);
}

TEST_F(HudCountdownTest, DigitFadesFromFullAtEachNewNumber) {
    ASSERT_TRUE(testsupport::WriteDemoContent(dir->path()));
    LoadOverlayFonts();
    HudLayer& layer = gCameraRecords[0].hud;
    AutoStruct& car = gCars[0];
    auto* cd = new HUDElement_Countdown();
    cd->rect[1] = 100;
    cd->rect[3] = 250;
    cd->car = &car;
    ASSERT_TRUE(layer.Insert(cd, nullptr));
    car.StartCountdown = 3.0f;
    // Set by hand, because Draw2D is called here without an update that would set it.
    cd->remaining = 3.0f;
    BeginCapture();
    cd->Draw2D();
    // Nothing is emitted at opacity 0, so vertex 0 below belongs to the second draw.
    EXPECT_EQ(gOverlay.vertexEnd, 0u) << "opacity 0 right when a number comes up";
    cd->remaining = 2.96f;  // f = 0.04: opacity 0.4, alpha byte 102
    cd->Draw2D();
    ASSERT_GT(gOverlay.vertexEnd, 0u);
    const auto* v = reinterpret_cast<const OverlayVertex*>(gOverlay.vertexBuffer->data());
    EXPECT_EQ(v[0].colour, 0x66000000u) << "the shadow first";
    bool white = false;
    // The shadow's vertices come first in an unknown number, so the whole filled range is searched
    // for white with the same alpha, 0x66.
    for (uint32_t i = 0; i < gOverlay.vertexEnd; ++i) white = white || v[i].colour == 0x66FFFFFFu;
    EXPECT_TRUE(white);
    FreeOverlayFonts();
}

TEST_F(HudCountdownTest, StartLightStatesFollowTheCountdownAndTheRace) {
    AutoStruct& car = gCars[0];
    gViewCar = 0;
    gGameType = 0;
    car.RaceTime = 0;
    struct Step {
        float countdown;
        int32_t state;
    };
    // From 3 down to 0 the state is the countdown rounded up, so 2.5 gives 3 and 0.2 gives 1.
    // Above 3 and below 0 it is -1.
    for (const Step& s : {Step{3.5f, -1}, Step{2.5f, 3}, Step{1.5f, 2}, Step{0.5f, 1}, Step{0.2f, 1}, Step{-0.1f, -1},
                          Step{-0.2f, -1}}) {
        car.StartCountdown = s.countdown;
        UpdateStartCountdownBeeps();
        EXPECT_EQ(car.startLightState, s.state) << "countdown " << s.countdown;
    }
    // The countdown is still -0.2 from the last step, so only the race time accounts for the
    // change from -1 to -2.
    car.RaceTime = 5.0f;
    UpdateStartCountdownBeeps();
    EXPECT_EQ(car.startLightState, -2) << "the running light starts after five seconds of racing";
}

}  // namespace
