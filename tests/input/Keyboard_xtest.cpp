// Real key presses on an X server: the game window gets the focus, xdotool presses keys through the
// X test extension, and the poll sees them both as window messages and as keyboard state.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>

#include "Platform/input/KeyCodes.h"
#include "Platform/input/VirtualInput.h"
#include "Platform/win/Time.h"
#include "Platform/win/WindowSdl.h"
#include "shell/FrameDriver.h"
#include "input/InputDevices.h"
#include "shell/WinMain.h"

namespace {

using namespace Platform;

// Polls until the condition holds; false when it has not after a minute (a loaded machine's X server
// can take seconds to hand on the focus or a key).
template <typename Fn>
bool PollUntil(Fn done) {
    const uint32_t start = GetMilliseconds();
    while (GetMilliseconds() - start < 60000) {
        PollInput(false);
        if (done()) return true;
        SleepMs(10);
    }
    return false;
}

TEST(RealKeyboard, XdotoolKeysReachTheWindowProcedureAndTheKeyboardDevice) {
    unsetenv("SDL_VIDEODRIVER");
    VirtualInput::Use(false);
    gFrameTime = 1.0f / 60.0f;
    ASSERT_TRUE(InitWindowing()) << SDL_GetError();
    WindowClass windowClass;
    windowClass.name = kWindowClassName;
    windowClass.procedure = MainWndProc;
    ASSERT_TRUE(RegisterWindowClass(windowClass));
    WindowHandle window = CreateAppWindow(kWindowClassName, kWindowTitle, 0, 0, 320, 200, 0);
    ASSERT_NE(window, nullptr);
    ShowAppWindow(window, ShowCommand::Normal);
    BringWindowToFront(window);
    InitInput();
    SDL_Window* sdl = GetSdlWindow(window);
    ASSERT_TRUE(PollUntil([&] {
        SDL_SetWindowInputFocus(sdl);
        return SDL_GetKeyboardFocus() == sdl;
    }));

    ASSERT_EQ(std::system("xdotool keydown Left"), 0);
    bool sawMessage = false;
    EXPECT_TRUE(PollUntil([&] {
        sawMessage = sawMessage || (gPollKey.keyEvent && gPollKey.lastKey == kVkLeft);
        return sawMessage && (gKeyStates[kKeyLeft] & kHeld) != 0;
    }));
    EXPECT_TRUE(sawMessage);
    PollInput(false);
    EXPECT_GT(gControllerSlots[1].steering, -1.0f);  // ramping, not jumping
    EXPECT_LT(gControllerSlots[1].steering, 0.0f);
    ASSERT_EQ(std::system("xdotool keyup Left"), 0);
    EXPECT_TRUE(PollUntil([] { return gKeyStates[kKeyLeft] == 0; }));

    ReleaseInput();
    DestroyAppWindow(window);
    ShutdownWindowing();
}

}  // namespace
