// The replay's keys on a real race of the demo content, headless, with the keyboard as the input polls
// it: each key of the replay's table does what the table says, and no more. F1 is also the keyboard's
// "next camera" control, whose action the replay's controller table reads as "play backwards": in a
// replay the key only changes the camera. Before the player has taken the replay in hand, F1 does
// nothing at all.
#include <gtest/gtest.h>

#include <string>

#include "Platform/input/KeyCodes.h"
#include "Platform/input/VirtualInput.h"
#include "RaceFixture.h"
#include "core/ReplayState.h"
#include "input/Input.h"
#include "input/InputDevices.h"
#include "race/RaceRules.h"
#include "race/replay/Replay.h"
#include "render/OverlayFonts.h"
#include "shell/RaceFrame.h"

namespace {

constexpr uint8_t kKeyF2 = Platform::kKeyF1 + 1, kKeyF3 = Platform::kKeyF1 + 2;

class ReplayKeys : public testsupport::RaceFixture {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        StartVirtualKeyboard();
    }
    void TearDown() override {
        gPollKey = PollKey{};
        gReplayKeysMode = 0;
        StopVirtualKeyboard();
        RaceFixture::TearDown();
    }

    // One replay frame with the key held as the keyboard reports it (its mapped actions) and, when it
    // makes one, the key event of the window (its virtual key and typed character); then let go.
    static void PressInReplay(uint8_t key, char typed, int32_t virtualKey) {
        Platform::VirtualInput::SetKey(key, true);
        PollInput(false);
        gPollKey = PollKey{};
        gPollKey.typedChar = typed;
        gPollKey.lastKey = virtualKey;
        gPollKey.keyEvent = 1;
        gFrameTime = kStep;
        RunReplayFrame();
        Platform::VirtualInput::SetKey(key, false);
        PollInput(false);
    }

    // Eight seconds of a race of one car, recorded.
    void RaceEightSeconds() {
        LoadRace(1, 1);
        ASSERT_FALSE(HasFatalFailure());
        for (float t = 0.0f; t < 8.0f; t += kStep) {
            gFrameTime = kStep;
            StepSimulation(kStep);
            RecordReplayFrame();
        }
    }

    // A replay of the last five seconds.
    static void StartReplay() {
        gRewindFromTime = gGameTime - 5.0f;
        ASSERT_TRUE(StartRewindPlayback());
    }
};

TEST_F(ReplayKeys, EachKeyDoesWhatTheTableSaysAndF1NeverPlaysBackwards) {
    RaceEightSeconds();
    ASSERT_FALSE(HasFatalFailure());

    // Untouched, F1 does nothing: no camera change, no speed change, not taken in hand.
    StartReplay();
    ASSERT_FALSE(HasFatalFailure());
    const int32_t firstMode = gReplayCameraMode;
    PressInReplay(Platform::kKeyF1, 0, 0x70);
    EXPECT_EQ(gReplayCameraMode, firstMode);
    EXPECT_EQ(gReplaySpeedFactor, 1.0f) << "F1 played the replay backwards";
    EXPECT_EQ(gRewindTouched, 0);
    EXPECT_EQ(gReplayPanelShown, 0);
    FinishReplayPlayback();

    const struct {
        const char* key;
        uint8_t code;
        char typed;
        int32_t virtualKey;
        float speed;      // the speed factor after the key
        uint8_t paused;
        int32_t camera;   // steps of the camera mode
        int32_t followed; // steps of the followed car
        int32_t button;   // the panel button the key lights up, -1 none
    } rows[] = {
        {"F1: the next camera", Platform::kKeyF1, 0, 0x70, 1.0f, 0, 1, 0, -1},
        {"F3: the camera before", kKeyF3, 0, 0x72, 1.0f, 0, -1, 0, -1},
        {"F2: the next car", kKeyF2, 0, 0x71, 1.0f, 0, 0, 1, -1},
        {"1: five times backwards", Platform::kKey1, '1', 0x31, -5.0f, 0, 0, 0, -1},
        {"2: backwards", Platform::kKey1 + 1, '2', 0x32, -1.0f, 0, 0, 0, -1},
        {"3: slowly backwards", Platform::kKey1 + 2, '3', 0x33, -0.2f, 0, 0, 0, 1},
        {"4: slowly forwards", Platform::kKey1 + 3, '4', 0x34, 0.2f, 0, 0, 0, 3},
        {"6: five times forwards", Platform::kKey1 + 5, '6', 0x36, 5.0f, 0, 0, 0, -1},
        {"Space: pause", Platform::kKeySpace, ' ', 0x20, 1.0f, 1, 0, 0, 2},
        // The controller's actions come from every device, the keyboard's mapped keys too: C is "next
        // camera", which the replay's controller table reads as "backwards".
        {"C: the controller's backwards", Platform::kKeyC, 'c', 0x43, -1.0f, 0, 0, 0, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        StartReplay();
        ASSERT_FALSE(HasFatalFailure());
        // Taken in hand with a controller action (B: look back, "forwards"), which shows the panel.
        PressInReplay(Platform::kKeyB, 'b', 0x42);
        ASSERT_EQ(gRewindTouched, 1);
        ASSERT_EQ(gReplaySpeedFactor, 1.0f);
        const int32_t mode = gReplayCameraMode;
        const int32_t followed = gReplayFollowedCar;
        PressInReplay(row.code, row.typed, row.virtualKey);
        EXPECT_FLOAT_EQ(gReplaySpeedFactor, row.speed);
        EXPECT_EQ(gReplayPaused, row.paused);
        EXPECT_EQ(gReplayCameraMode, (mode + row.camera + 8) % 8);
        EXPECT_EQ(gReplayFollowedCar, (followed + row.followed) % gNumCars);
        if (row.button >= 0) {
            EXPECT_EQ(gReplayPanelButton, row.button);
            EXPECT_GT(gReplayPanelHighlight[row.button], 1.5f) << "a pressed button flashes brighter than a selection";
        }
        EXPECT_EQ(gRaceMode, 1);
        FinishReplayPlayback();
        EXPECT_EQ(gReplayKeysMode, 0) << "the race's keys are its own again";
    }
}

// The menu button (Escape on the keyboard) skips the replay once the frame it was pressed in is
// drawn; while the replay plays its overlays stand at full strength, and once it is over the race's
// overlays fade in again from nothing.
TEST_F(ReplayKeys, TheMenuButtonSkipsTheReplayAfterItsFrameAndTheOverlaysFadeInAgain) {
    RaceEightSeconds();
    ASSERT_FALSE(HasFatalFailure());
    static int drawn = 0;
    static float fadeSeen = -1.0f;
    const auto saved = gRaceFrameCalls.drawRaceInfoOverlay;
    gRaceFrameCalls.drawRaceInfoOverlay = [] {
        ++drawn;
        fadeSeen = gScreenFade.level;
    };
    StartReplay();
    ASSERT_FALSE(HasFatalFailure());
    gFrameTime = kStep;
    RunReplayFrame();
    EXPECT_EQ(fadeSeen, 1.0f) << "the overlays at full strength during the replay";
    // Taken in hand, with the free camera on: F1 changes the camera mode and leaves the free camera.
    PressInReplay(Platform::kKeyB, 'b', 0x42);
    gReplayFreeCamera = 1;
    const int32_t mode = gReplayCameraMode;
    PressInReplay(Platform::kKeyF1, 0, 0x70);
    EXPECT_EQ(gReplayCameraMode, (mode + 1) % 8);
    EXPECT_EQ(gReplayFreeCamera, 1);
    gReplayFreeCamera = 0;
    drawn = 0;
    PressInReplay(Platform::kKeyEscape, 27, 0x1B);
    EXPECT_EQ(drawn, 1) << "the frame the button was pressed in is drawn";
    EXPECT_EQ(gRaceMode, 0) << "and then the replay is over";
    EXPECT_EQ(gScreenFade.level, 0.0f);
    gFrameTime = 0.25f;
    FadeInOverlay();
    EXPECT_FLOAT_EQ(gScreenFade.level, 0.25f) << "the race's overlays fade in";
    gRaceFrameCalls.drawRaceInfoOverlay = saved;
    gScreenFade = ScreenFade{1.0f, 0xFF000000u};
}

}  // namespace
