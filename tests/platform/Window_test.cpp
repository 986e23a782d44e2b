/*
 * Checks the window layer that turns SDL events into Windows-style messages. The first tests cover
 * the pure conversions of scancodes and typed text. The fixture then opens a window, pushes
 * made-up SDL events and pumps the queue the way a message loop does: peek, get, translate,
 * dispatch. Messages are compared both as taken from the queue and as recorded by the window
 * procedure. The window class and the pointer counter outlive a single test, so setup and the last
 * test take care of them.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Platform/win/Window.h"
#include "Platform/win/WindowSdl.h"

using namespace Platform;

TEST(WindowKeys, ScancodesGiveWindowsVirtualKeys) {
    // Letters and digits map to their ASCII codes, and the left and right versions of a modifier
    // share one code. Keys without a mapping give 0, as do 9999 and -1, which lie outside SDL's
    // scancode range and must not be used as an index.
    struct Case {
        int scancode;
        uint8_t vk;
    } cases[] = {
        {SDL_SCANCODE_A, 'A'},           {SDL_SCANCODE_Z, 'Z'},          {SDL_SCANCODE_0, '0'},
        {SDL_SCANCODE_9, '9'},           {SDL_SCANCODE_F1, 0x70},        {SDL_SCANCODE_F12, 0x7B},
        {SDL_SCANCODE_RETURN, 0x0D},     {SDL_SCANCODE_KP_ENTER, 0x0D},  {SDL_SCANCODE_ESCAPE, 0x1B},
        {SDL_SCANCODE_LSHIFT, 0x10},     {SDL_SCANCODE_RSHIFT, 0x10},    {SDL_SCANCODE_RCTRL, 0x11},
        {SDL_SCANCODE_LALT, 0x12},       {SDL_SCANCODE_LEFT, 0x25},      {SDL_SCANCODE_DOWN, 0x28},
        {SDL_SCANCODE_KP_0, 0x60},       {SDL_SCANCODE_KP_9, 0x69},      {SDL_SCANCODE_PAGEUP, 0x21},
        {SDL_SCANCODE_SEMICOLON, 0xBA},  {SDL_SCANCODE_GRAVE, 0xC0},     {SDL_SCANCODE_DELETE, 0x2E},
        {SDL_SCANCODE_UNKNOWN, 0},       {SDL_SCANCODE_AUDIOPLAY, 0},    {9999, 0},           {-1, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(SdlScancodeToVirtualKey(c.scancode), c.vk) << c.scancode;
}

TEST(WindowKeys, TypedTextBecomesWindows1252) {
    // Two kinds of failure differ here: a valid character the code page lacks becomes '?', while
    // malformed bytes vanish without a trace. The literal with \xFF is split because a hex escape
    // takes every hex digit that follows, and 'b' and 'c' would be swallowed.
    struct Case {
        const char* utf8;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"aZ9 ", {'a', 'Z', '9', ' '}},
        {"\xC3\xA4\xC3\x9F", {0xE4, 0xDF}},                 // ä ß
        {"\xE2\x82\xAC\xC5\x92\xE2\x84\xA2", {0x80, 0x8C, 0x99}},  // € Œ ™
        {"\xE4\xB8\xAD", {'?'}},                             // not in the code page
        {"\xC2\x81", {'?'}},                                 // a C1 control, not printable in 1252
        {"a\xFF" "b\x80" "c", {'a', 'b', 'c'}},              // stray bytes skipped
        {"\xC3", {}},                                        // cut-off sequence
        {"x\xC0\x80y\xE0\x80\xAFz", {'x', 'y', 'z'}},        // overlong NUL and '/'
        {"\xED\xA0\x80\xF4\x90\x80\x80", {}},                // surrogate, beyond U+10FFFF
        {"\xF0\x9F\x98\x80", {'?'}},                           // a real 4-byte character
    };
    for (const auto& c : cases) {
        uint8_t out[32];
        const uint32_t n = Utf8ToWindows1252(c.utf8, out, sizeof out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.bytes) << c.utf8;
    }
    uint8_t small[2];
    // A full buffer cuts the text: the count is the bytes written, 2, not the 4 characters
    // offered.
    EXPECT_EQ(Utf8ToWindows1252("abcd", small, sizeof small), 2u);
}

namespace {

// Filled by a plain function that has no access to the fixture, hence a global; SetUp empties it
// for each test.
std::vector<Message> gSeen;

// The unusual result 7 lets a test see that dispatching hands back the procedure's own return
// value.
intptr_t RecordingProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    gSeen.push_back(Message{window, message, wParam, lParam});
    return message == kMsgSysCommand ? 7 : 0;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Registration lasts for the whole process and a second one under the same name is
        // refused, so it runs once for the first test of the fixture.
        static bool registered = false;
        if (!registered) {
            WindowClass windowClass;
            windowClass.name = "TestClass";
            windowClass.procedure = RecordingProc;
            windowClass.cursor = LoadArrowCursor();
            ASSERT_TRUE(RegisterWindowClass(windowClass));
            EXPECT_FALSE(RegisterWindowClass(windowClass));  // taken
            registered = true;
        }
        window_ = CreateAppWindow("TestClass", "Test window", 10, 20, 320, 240, 0);
        ASSERT_NE(window_, nullptr);
        // Throws away whatever creating the window queued or recorded, so a test sees nothing but
        // its own messages.
        Drain();
        gSeen.clear();
    }
    void TearDown() override {
        DestroyAppWindow(window_);
        EXPECT_FALSE(IsLiveWindow(window_));
    }
    // Removes messages without dispatching them, so the window procedure is not called for them.
    void Drain() {
        Message m;
        while (PeekWindowMessage(m, true)) {
        }
    }
    // Peeking leaves the message in place and the get then takes it, which avoids waiting on an
    // empty queue. The copy is stored before translation, and a character made by translation
    // turns up in a later round of the same loop.
    std::vector<Message> Pump() {
        std::vector<Message> out;
        Message m;
        while (PeekWindowMessage(m, false)) {
            EXPECT_TRUE(GetWindowMessage(m));
            out.push_back(m);
            TranslateWindowMessage(m);
            DispatchWindowMessage(m);
        }
        return out;
    }
    void PushKey(SDL_Scancode scancode, bool down, bool repeat = false) {
        SDL_Event e;
        // Zeroes the whole union first, so fields not set below hold no stray values.
        std::memset(&e, 0, sizeof e);
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = SDL_GetWindowID(GetSdlWindow(window_));
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.scancode = scancode;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    WindowHandle window_ = nullptr;
};

}  // namespace

TEST_F(WindowTest, WindowKnowsItsClassTitleAndSize) {
    EXPECT_STREQ(GetWindowClassName(window_), "TestClass");
    EXPECT_STREQ(GetWindowTitle(window_), "Test window");
    int32_t w = 0, h = 0;
    ASSERT_TRUE(GetClientSize(window_, w, h));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(CreateAppWindow("NoSuchClass", "x", 0, 0, 10, 10, 0), nullptr);
    // A width of zero is refused even though the class exists.
    EXPECT_EQ(CreateAppWindow("TestClass", "x", 0, 0, 0, 10, 0), nullptr);
    int32_t sw = 0, sh = 0;
    EXPECT_TRUE(GetPrimaryScreenSize(sw, sh));
    EXPECT_GT(sw, 0);
    EXPECT_GT(sh, 0);
}

TEST_F(WindowTest, KeysAndTextArriveInOrderWithCharactersForEditingKeys) {
    PushKey(SDL_SCANCODE_A, true);
    SDL_Event text;
    std::memset(&text, 0, sizeof text);
    text.type = SDL_TEXTINPUT;
    text.text.windowID = SDL_GetWindowID(GetSdlWindow(window_));
    std::strcpy(text.text.text, "\xC3\xA9");  // é
    ASSERT_EQ(SDL_PushEvent(&text), 1);
    PushKey(SDL_SCANCODE_A, false);
    PushKey(SDL_SCANCODE_BACKSPACE, true, true);
    PushKey(SDL_SCANCODE_F5, true);

    // Five SDL events become six messages. The character for A comes from the text event, so
    // translating its key press must add none; Backspace has no text event and gets its character
    // from translation; F5 yields none.
    const std::vector<Message> got = Pump();
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0].message, kMsgKeyDown);
    EXPECT_EQ(got[0].wParam, uintptr_t{'A'});
    // The low 16 bits hold the repeat count, and bit 30 tells whether the key was already down:
    // clear on a first press, set on a release or an auto-repeat.
    EXPECT_EQ(got[0].lParam & 0xFFFF, 1);
    EXPECT_EQ(got[0].lParam & (1 << 30), 0);
    EXPECT_EQ(got[1].message, kMsgChar);
    // The two UTF-8 bytes C3 A9 arrive as the single Windows-1252 byte E9.
    EXPECT_EQ(got[1].wParam, 0xE9u);
    EXPECT_EQ(got[2].message, kMsgKeyUp);
    EXPECT_NE(got[2].lParam & (1 << 30), 0);
    EXPECT_EQ(got[3].message, kMsgKeyDown);
    EXPECT_EQ(got[3].wParam, uintptr_t{kVkBack});
    EXPECT_NE(got[3].lParam & (1 << 30), 0);  // auto-repeat
    EXPECT_EQ(got[4].message, kMsgChar);      // from translating Backspace, before the next key
    EXPECT_EQ(got[4].wParam, uintptr_t{8});
    EXPECT_EQ(got[5].message, kMsgKeyDown);
    EXPECT_EQ(got[5].wParam, 0x74u);
    EXPECT_EQ(gSeen.size(), 6u);
    for (const Message& m : got) EXPECT_EQ(m.window, window_);
}

TEST_F(WindowTest, CloseRequestsMouseAndPostedMessages) {
    const uint32_t id = SDL_GetWindowID(GetSdlWindow(window_));
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = id;
    e.motion.x = -10;
    e.motion.y = 300;
    SDL_PushEvent(&e);
    std::memset(&e, 0, sizeof e);
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);
    std::memset(&e, 0, sizeof e);
    e.type = SDL_QUIT;  // a termination signal closes the window too, but only once
    SDL_PushEvent(&e);

    const std::vector<Message> got = Pump();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, kMsgMouseMove);
    // x sits in the low half and y in the high half. -10 is stored as 0xFFF6, so the cast to a
    // signed 16-bit value is needed; without it a pointer left of the window would read as 65526.
    EXPECT_EQ(static_cast<int16_t>(got[0].lParam & 0xFFFF), -10);
    EXPECT_EQ(static_cast<int16_t>((got[0].lParam >> 16) & 0xFFFF), 300);
    EXPECT_EQ(got[1].message, kMsgClose);

    PostWindowMessage(window_, kMsgSysCommand, kSysCmdKeyMenu, 0);
    Message m;
    ASSERT_TRUE(GetWindowMessage(m));
    EXPECT_EQ(DispatchWindowMessage(m), 7);
    EXPECT_FALSE(PeekWindowMessage(m, false));
}

TEST_F(WindowTest, DefaultHandlingClosesAndDestroyDropsQueuedMessages) {
    WindowHandle second = CreateAppWindow("TestClass", "Second", 0, 0, 64, 64, 0);
    ASSERT_NE(second, nullptr);
    // The two messages for the second window surround one for the first, so dropping them must
    // pick by window and not just cut the queue at one end.
    PostWindowMessage(second, kMsgPaint, 0, 0);
    PostWindowMessage(window_, kMsgPaint, 0, 0);
    PostWindowMessage(second, kMsgKeyDown, 'Q', 1);
    EXPECT_EQ(DefaultWindowProc(second, kMsgClose, 0, 0), 0);
    EXPECT_FALSE(IsLiveWindow(second));
    Message m;
    ASSERT_TRUE(PeekWindowMessage(m, true));
    EXPECT_EQ(m.window, window_);
    EXPECT_FALSE(PeekWindowMessage(m, true));
    // A message for a destroyed window is not delivered.
    EXPECT_EQ(DispatchWindowMessage(Message{second, kMsgPaint, 0, 0}), 0);
    // The peeks removed messages without dispatching, so an empty record shows that the procedure
    // was not called for the dead window.
    EXPECT_TRUE(gSeen.empty());

    // The system menu's close command turns into a close request for the window procedure.
    EXPECT_EQ(DefaultWindowProc(window_, kMsgSysCommand, kSysCmdClose, 0), 0);
    // The close request waits in the queue, and the window stays alive until something handles it.
    ASSERT_TRUE(PeekWindowMessage(m, true));
    EXPECT_EQ(m.message, kMsgClose);
    EXPECT_TRUE(IsLiveWindow(window_));
}

// Each call returns the counter after its change. It starts at 0, and two hides need two shows to
// bring it back, which also leaves the count as it was found.
TEST(WindowPointer, ShowCounterBehavesLikeTheClassicCall) {
    EXPECT_EQ(ShowPointer(false), -1);
    EXPECT_EQ(ShowPointer(false), -2);
    EXPECT_EQ(ShowPointer(true), -1);
    EXPECT_EQ(ShowPointer(true), 0);
}
