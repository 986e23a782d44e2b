/*
 * Wraps SDL2 windows in a message queue and window procedures. A class is registered first, then a
 * window is created from it, hidden until shown. Each peek drains SDL's events, turns those it
 * knows into messages on one shared queue and hands back the front one; the caller then translates
 * and dispatches it to the procedure stored in its window. Handles are plain pointers checked
 * against the list of live windows before use. SDL's video subsystem starts on first need, and
 * shutting it down does nothing until the last window is gone.
 */
#include "Platform/win/Window.h"

#include <SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "Platform/win/SingleInstance.h"
#include "Platform/win/WindowSdl.h"

namespace Platform {

// Allocated by CreateAppWindow and deleted by DestroyAppWindow; its address is the handle callers
// hold. The strings are its own copies, so the pointers GetWindowTitle and GetWindowClassName
// return last as long as the window.
struct WindowState {
    SDL_Window* sdl = nullptr;
    // SDL events name their window by this id, so it is kept here for FindBySdlId to match.
    uint32_t sdlId = 0;
    std::string className;
    std::string title;
    WindowProc procedure = nullptr;
    // Set when the window's class has no cursor. One such window is enough to hide the pointer
    // everywhere.
    bool hidePointer = false;
    // While true, PaintWindowBlack leaves the window alone, so a default paint cannot cover the
    // device's picture.
    bool presentedByDevice = false;
};

namespace {

// The name is copied, but cursor and icon are borrowed handles: nothing here frees them, and they
// must still be valid whenever a window of the class is created.
struct ClassRecord {
    std::string name;
    WindowProc procedure;
    CursorHandle cursor;
    IconHandle icon;
};

// Everything here belongs to the main thread, like the window system it wraps.
std::vector<ClassRecord> gClasses;
// The list of live windows. A handle counts as live exactly while its address is in here.
std::vector<WindowState*> gWindows;
// The front is the next message out. New ones go to the back, except the characters
// TranslateWindowMessage puts in front.
std::deque<Message> gQueue;
bool gVideoReady = false;
// Moved only by ShowPointer; it starts at 0, which counts as visible.
int32_t gPointerCounter = 0;

// Compares the text, case included; the name must not be null. The result points into gClasses, so
// the next registration may leave it dangling: use it at once and don't store it.
const ClassRecord* FindClass(const char* name) {
    for (const ClassRecord& record : gClasses) {
        if (record.name == name) return &record;
    }
    return nullptr;
}

// Gives null for an id with no live window, for instance an event still waiting in SDL when its
// window was destroyed. The translators drop such events.
WindowState* FindBySdlId(uint32_t id) {
    for (WindowState* window : gWindows) {
        if (window->sdlId == id) return window;
    }
    return nullptr;
}

// Each half is cut to 16 bits before joining, so a negative x cannot spill into y: (-1, 2) packs
// to 0x0002FFFF. A reader has to sign-extend each half to get negative coordinates back.
intptr_t PackPoint(int32_t x, int32_t y) {
    return static_cast<intptr_t>(static_cast<uint32_t>(static_cast<uint16_t>(x)) |
                                 (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16));
}

bool IsQueued(WindowState* window, uint32_t message) {
    return std::any_of(gQueue.begin(), gQueue.end(),
                       [&](const Message& m) { return m.window == window && m.message == message; });
}

void Enqueue(WindowState* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    gQueue.push_back(Message{window, message, wParam, lParam});
}

// The buttons come from the caller, but Shift and Ctrl are read from SDL's state at translation
// time.
uintptr_t MouseKeys(uint32_t buttons) {
    uintptr_t keys = 0;
    if (buttons & SDL_BUTTON_LMASK) keys |= kMouseKeyLeft;
    if (buttons & SDL_BUTTON_RMASK) keys |= kMouseKeyRight;
    if (buttons & SDL_BUTTON_MMASK) keys |= kMouseKeyMiddle;
    const SDL_Keymod mods = SDL_GetModState();
    if (mods & KMOD_SHIFT) keys |= kMouseKeyShift;
    if (mods & KMOD_CTRL) keys |= kMouseKeyControl;
    return keys;
}

void TranslateWindowEvent(const SDL_WindowEvent& event) {
    WindowState* window = FindBySdlId(event.windowID);
    if (window == nullptr) return;
    switch (event.event) {
        // Several exposures need only one repaint, so a second paint message is not queued while
        // one is waiting.
        case SDL_WINDOWEVENT_EXPOSED:
            if (!IsQueued(window, kMsgPaint)) Enqueue(window, kMsgPaint, 0, 0);
            break;
        // Repeated clicks on the close box while the program is busy fold into one close message.
        case SDL_WINDOWEVENT_CLOSE:
            if (!IsQueued(window, kMsgClose)) Enqueue(window, kMsgClose, 0, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: Enqueue(window, kMsgActivate, 1, 0); break;
        case SDL_WINDOWEVENT_FOCUS_LOST: Enqueue(window, kMsgActivate, 0, 0); break;
        case SDL_WINDOWEVENT_MINIMIZED: Enqueue(window, kMsgSize, kSizeMinimized, 0); break;
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            int w = 0, h = 0;
            // Asked of the window because the maximise and restore events carry no size. A size of
            // 800 x 600 is sent as 0x02580320, with the height in the upper half.
            SDL_GetWindowSize(window->sdl, &w, &h);
            const uintptr_t kind = event.event == SDL_WINDOWEVENT_MAXIMIZED ? kSizeMaximized : kSizeRestored;
            Enqueue(window, kMsgSize, kind, PackPoint(w, h));
            break;
        }
        default: break;
    }
}

void TranslateMouseButton(const SDL_MouseButtonEvent& event) {
    WindowState* window = FindBySdlId(event.windowID);
    if (window == nullptr) return;
    const bool down = event.type == SDL_MOUSEBUTTONDOWN;
    uint32_t message;
    switch (event.button) {
        case SDL_BUTTON_LEFT: message = down ? kMsgLButtonDown : kMsgLButtonUp; break;
        case SDL_BUTTON_RIGHT: message = down ? kMsgRButtonDown : kMsgRButtonUp; break;
        case SDL_BUTTON_MIDDLE: message = down ? kMsgMButtonDown : kMsgMButtonUp; break;
        // Other buttons, such as the side buttons, have no message here and are dropped.
        default: return;
    }
    // A button event names only the button that changed, so the full set of held buttons is read
    // from SDL's current state.
    Enqueue(window, message, MouseKeys(SDL_GetMouseState(nullptr, nullptr)), PackPoint(event.x, event.y));
}

// For the A key, SDL scancode 4, the first press carries lParam 0x00040001, an auto-repeat
// 0x40040001 and the release 0xC0040001.
void TranslateKey(const SDL_KeyboardEvent& event) {
    WindowState* window = FindBySdlId(event.windowID);
    if (window == nullptr) return;
    const uint8_t vk = SdlScancodeToVirtualKey(event.keysym.scancode);
    // Keys without a virtual-key code produce no message at all.
    if (vk == 0) return;
    // lParam as the classic key messages pack it: repeat count, scan code, previous and transition state.
    uint32_t lParam = 1u | (static_cast<uint32_t>(event.keysym.scancode & 0xFF) << 16);
    if (event.type == SDL_KEYDOWN) {
        if (event.repeat) lParam |= 1u << 30;
        Enqueue(window, kMsgKeyDown, vk, static_cast<intptr_t>(lParam));
    } else {
        // A key being released was down before, so bit 30 is set along with bit 31, the transition
        // bit.
        lParam |= (1u << 30) | (1u << 31);
        Enqueue(window, kMsgKeyUp, vk, static_cast<intptr_t>(lParam));
    }
}

// Typed text arrives apart from the key messages; each converted byte becomes its own character
// message with a repeat count of 1.
void TranslateText(const SDL_TextInputEvent& event) {
    WindowState* window = FindBySdlId(event.windowID);
    if (window == nullptr) return;
    // Large enough for any event, since every output byte uses up at least one byte of the event's
    // text.
    uint8_t bytes[SDL_TEXTINPUTEVENT_TEXT_SIZE];
    const uint32_t count = Utf8ToWindows1252(event.text, bytes, sizeof bytes);
    for (uint32_t i = 0; i < count; ++i) Enqueue(window, kMsgChar, bytes[i], 1);
}

// Restoring comes first, because a hidden or minimised window has to be on screen before it can be
// raised.
void RaiseAll() {
    for (WindowState* window : gWindows) {
        ShowAppWindow(window, ShowCommand::Restore);
        BringWindowToFront(window);
    }
}

// Empties SDL's queue into gQueue without calling any window procedure; that happens only in
// DispatchWindowMessage. Before video is up the loop is skipped, but a raise request is still
// looked for.
void CollectEvents() {
    SDL_Event event;
    while (gVideoReady && SDL_PollEvent(&event) != 0) {
        switch (event.type) {
            case SDL_QUIT:
                // A termination request (signal, session end) closes every window like its close box.
                for (WindowState* window : gWindows) {
                    if (!IsQueued(window, kMsgClose)) Enqueue(window, kMsgClose, 0, 0);
                }
                break;
            case SDL_WINDOWEVENT: TranslateWindowEvent(event.window); break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: TranslateKey(event.key); break;
            case SDL_TEXTINPUT: TranslateText(event.text); break;
            case SDL_MOUSEMOTION: {
                WindowState* window = FindBySdlId(event.motion.windowID);
                if (window != nullptr) {
                    // A motion event brings its own button state, so the buttons match the moment
                    // of the move.
                    Enqueue(window, kMsgMouseMove, MouseKeys(event.motion.state),
                            PackPoint(event.motion.x, event.motion.y));
                }
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: TranslateMouseButton(event.button); break;
            default: break;
        }
    }
    // After this pass's window events: a window hidden from outside is then known to be hidden, so
    // showing it again is not skipped as a no-op.
    if (TakeProcessRaiseRequest()) RaiseAll();
}

// Works the visibility out afresh from the counter and every live window, so it must run after
// either changes: on ShowPointer, on creation and on destruction.
void ApplyPointerVisibility() {
    if (!gVideoReady) return;
    bool visible = gPointerCounter >= 0;
    for (WindowState* window : gWindows) {
        if (window->hidePointer) visible = false;
    }
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

// A checkered flag, so the window has an icon of its own without a resource file.
SDL_Surface* MakeIconSurface() {
    constexpr int kSize = 32;
    constexpr int kSquare = 8;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kSize, kSize, 32, SDL_PIXELFORMAT_RGBA32);
    if (surface == nullptr) return nullptr;
    for (int y = 0; y < kSize; ++y) {
        // The pitch counts bytes and may exceed the width times 4, so the row is found in bytes
        // before the cast to 32-bit pixels.
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch);
        for (int x = 0; x < kSize; ++x) {
            // Gives four squares of 8 pixels along each side: (0, 0) is dark, (8, 0) light and (8,
            // 8) dark again.
            const bool dark = ((x / kSquare) + (y / kSquare)) % 2 == 0;
            row[x] = dark ? SDL_MapRGBA(surface->format, 16, 16, 16, 255)
                          : SDL_MapRGBA(surface->format, 240, 240, 240, 255);
        }
    }
    return surface;
}

}  // namespace

// Called by each function that needs a display, so no separate start-up call is required. The
// ready flag is set only on success, so a failed start is tried again on the next call.
bool InitWindowing() {
    if (gVideoReady) return true;
    // SDL's accelerated window surface would put a 2D renderer context on the game's window, where
    // only the graphics device may own a context.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    gVideoReady = true;
    // The game never wants the screen saver or monitor power-down while it runs.
    SDL_DisableScreenSaver();
    return true;
}

SDL_Window* GetSdlWindow(WindowHandle window) { return IsLiveWindow(window) ? window->sdl : nullptr; }

void* GetDeviceWindow(WindowHandle window) { return GetSdlWindow(window); }

// Runs of keys that are consecutive in both numberings are shifted by an offset; the rest are
// looked up one by one in the table.
uint8_t SdlScancodeToVirtualKey(int scancode) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        return static_cast<uint8_t>('A' + (scancode - SDL_SCANCODE_A));
    }
    // SDL numbers the 0 key after 9, while the virtual-key codes put it before 1, so 0 is handled
    // in the table.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) {
        return static_cast<uint8_t>('1' + (scancode - SDL_SCANCODE_1));
    }
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) {
        return static_cast<uint8_t>(kVkF1 + (scancode - SDL_SCANCODE_F1));
    }
    // SDL leaves a gap between F12 and F13 but the virtual-key codes run on, so F13 becomes 0x70 +
    // 12 = 0x7C.
    if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) {
        return static_cast<uint8_t>(kVkF1 + 12 + (scancode - SDL_SCANCODE_F13));
    }
    // Keypad 0 follows 9 in SDL's order too, so it also sits in the table.
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) {
        return static_cast<uint8_t>(0x61 + (scancode - SDL_SCANCODE_KP_1));
    }
    struct Pair {
        SDL_Scancode scancode;
        uint8_t vk;
    };
    // Several keys may share a code: both Shift keys, or Return and keypad Enter. A key message
    // therefore cannot tell them apart by wParam.
    static constexpr Pair kTable[] = {
        {SDL_SCANCODE_0, '0'},           {SDL_SCANCODE_RETURN, kVkReturn},  {SDL_SCANCODE_ESCAPE, kVkEscape},
        {SDL_SCANCODE_BACKSPACE, kVkBack}, {SDL_SCANCODE_TAB, kVkTab},      {SDL_SCANCODE_SPACE, kVkSpace},
        {SDL_SCANCODE_MINUS, 0xBD},      {SDL_SCANCODE_EQUALS, 0xBB},       {SDL_SCANCODE_LEFTBRACKET, 0xDB},
        {SDL_SCANCODE_RIGHTBRACKET, 0xDD}, {SDL_SCANCODE_BACKSLASH, 0xDC},  {SDL_SCANCODE_NONUSHASH, 0xDC},
        {SDL_SCANCODE_SEMICOLON, 0xBA},  {SDL_SCANCODE_APOSTROPHE, 0xDE},   {SDL_SCANCODE_GRAVE, 0xC0},
        {SDL_SCANCODE_COMMA, 0xBC},      {SDL_SCANCODE_PERIOD, 0xBE},       {SDL_SCANCODE_SLASH, 0xBF},
        {SDL_SCANCODE_NONUSBACKSLASH, 0xE2}, {SDL_SCANCODE_CAPSLOCK, 0x14}, {SDL_SCANCODE_PRINTSCREEN, 0x2C},
        {SDL_SCANCODE_SCROLLLOCK, 0x91}, {SDL_SCANCODE_PAUSE, 0x13},        {SDL_SCANCODE_INSERT, 0x2D},
        {SDL_SCANCODE_HOME, 0x24},       {SDL_SCANCODE_PAGEUP, 0x21},       {SDL_SCANCODE_DELETE, 0x2E},
        {SDL_SCANCODE_END, 0x23},        {SDL_SCANCODE_PAGEDOWN, 0x22},     {SDL_SCANCODE_RIGHT, kVkRight},
        {SDL_SCANCODE_LEFT, kVkLeft},    {SDL_SCANCODE_DOWN, kVkDown},      {SDL_SCANCODE_UP, kVkUp},
        {SDL_SCANCODE_NUMLOCKCLEAR, 0x90}, {SDL_SCANCODE_KP_DIVIDE, 0x6F},  {SDL_SCANCODE_KP_MULTIPLY, 0x6A},
        {SDL_SCANCODE_KP_MINUS, 0x6D},   {SDL_SCANCODE_KP_PLUS, 0x6B},      {SDL_SCANCODE_KP_ENTER, kVkReturn},
        {SDL_SCANCODE_KP_0, 0x60},       {SDL_SCANCODE_KP_PERIOD, 0x6E},    {SDL_SCANCODE_APPLICATION, 0x5D},
        {SDL_SCANCODE_LCTRL, kVkControl}, {SDL_SCANCODE_RCTRL, kVkControl}, {SDL_SCANCODE_LSHIFT, kVkShift},
        {SDL_SCANCODE_RSHIFT, kVkShift}, {SDL_SCANCODE_LALT, kVkMenu},      {SDL_SCANCODE_RALT, kVkMenu},
        {SDL_SCANCODE_LGUI, 0x5B},       {SDL_SCANCODE_RGUI, 0x5C},
    };
    for (const Pair& pair : kTable) {
        if (pair.scancode == scancode) return pair.vk;
    }
    return 0;
}

// Decodes one character at a time and writes one byte for it. The euro sign, E2 82 AC, decodes to
// 0x20AC, found at index 0 of kHigh, and is written as 0x80. No terminating zero is added, so
// callers must use the returned count.
uint32_t Utf8ToWindows1252(const char* utf8, uint8_t* out, uint32_t outSize) {
    // The code points Windows-1252 places in 0x80-0x9F, where Latin-1 has control characters.
    static constexpr uint16_t kHigh[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
    };
    if (utf8 == nullptr || out == nullptr) return 0;
    uint32_t written = 0;
    const auto* p = reinterpret_cast<const uint8_t*>(utf8);
    while (*p != 0 && written < outSize) {
        uint32_t code;
        int extra;
        // The lead byte's high bits tell how many continuation bytes follow, and its low bits
        // start the code point.
        if (*p < 0x80) {
            code = *p;
            extra = 0;
        } else if ((*p & 0xE0) == 0xC0) {
            code = *p & 0x1F;
            extra = 1;
        } else if ((*p & 0xF0) == 0xE0) {
            code = *p & 0x0F;
            extra = 2;
        } else if ((*p & 0xF8) == 0xF0) {
            code = *p & 0x07;
            extra = 3;
        } else {
            // A stray continuation byte or an impossible lead byte: step over it alone and pick up
            // again at the next one.
            ++p;
            continue;
        }
        ++p;
        bool ok = true;
        for (int i = 0; i < extra; ++i) {
            // The offending byte is not consumed, so it is read next as a lead byte. A terminating
            // zero fails this test as well, so a sequence cut short never reads past the end of
            // the text.
            if ((*p & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            // Each continuation byte adds six bits: for C3 A9, 0x03 becomes 0x03 << 6 | 0x29 =
            // 0xE9.
            code = (code << 6) | (*p & 0x3F);
            ++p;
        }
        // Overlong forms (one could smuggle in a NUL), surrogates and values past Unicode are malformed.
        static constexpr uint32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
        // For example C0 80 decodes to 0, below the 0x80 that a two-byte form must reach, and is
        // skipped.
        if (!ok || code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) continue;
        // Stays when the character has no place in the code page, which includes the control
        // characters U+0080 to U+009F.
        uint8_t byte = '?';
        if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
            byte = static_cast<uint8_t>(code);
        } else {
            for (int i = 0; i < 32; ++i) {
                // Zero entries mark bytes without a character.
                if (kHigh[i] != 0 && kHigh[i] == code) byte = static_cast<uint8_t>(0x80 + i);
            }
        }
        out[written++] = byte;
    }
    return written;
}

// A second registration of a name is refused and the first stays in force. The instance field is
// not kept.
bool RegisterWindowClass(const WindowClass& windowClass) {
    if (windowClass.name == nullptr || windowClass.procedure == nullptr) return false;
    if (FindClass(windowClass.name) != nullptr) return false;
    gClasses.push_back(ClassRecord{windowClass.name, windowClass.procedure, windowClass.cursor, windowClass.icon});
    return true;
}

namespace {

// Whether the first display offers a mode of exactly this size.
bool DisplayHasMode(int32_t width, int32_t height) {
    // SDL returns a negative count on failure; the loop is then skipped and the answer is false.
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) == 0 && mode.w == width && mode.h == height) return true;
    }
    return false;
}

}  // namespace

// These attributes are global to SDL and are read when a window is created, so they must be set
// before SDL_CreateWindow and stay in force until set again.
void RequestGlWindowFormat(bool plain) {
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, plain ? 0 : 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, plain ? 16 : 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, plain ? 0 : 8);
}

// Checks its arguments, picks the SDL flags, creates the SDL window and only then allocates the
// WindowState. A null return therefore leaves no window behind, and WindowSystemError can give the
// reason.
WindowHandle CreateAppWindow(const char* className, const char* title, int32_t x, int32_t y, int32_t width,
                             int32_t height, uint32_t flags) {
    const ClassRecord* record = className != nullptr ? FindClass(className) : nullptr;
    if (record == nullptr) {
        // Stored as SDL's own error, so WindowSystemError reports these refusals the same way as
        // those from SDL.
        SDL_SetError("the window class %s is not registered", className != nullptr ? className : "(none)");
        return nullptr;
    }
    if (width <= 0 || height <= 0) {
        SDL_SetError("a window of %d x %d pixels cannot be made", width, height);
        return nullptr;
    }
    if (!InitWindowing()) return nullptr;
    Uint32 sdlFlags = SDL_WINDOW_HIDDEN;
    if (flags & kWindowFullScreen) {
        if (DisplayHasMode(width, height)) {
            sdlFlags |= SDL_WINDOW_FULLSCREEN;
        } else {
            // A size the display has no mode of (a setting held to what the display shows): SDL would
            // switch to the closest larger mode and report its size for a window that keeps the size
            // asked for, so the picture, scaled to the reported size, ran past the window's edge. A
            // borderless window of exactly the size, in the display's corner, shows it whole.
            sdlFlags |= SDL_WINDOW_BORDERLESS;
            SDL_Rect bounds;
            // If the bounds cannot be read, the caller's position stands.
            if (SDL_GetDisplayBounds(0, &bounds) == 0) {
                x = bounds.x;
                y = bounds.y;
            }
        }
    }
    if (flags & kWindowOpenGL) sdlFlags |= SDL_WINDOW_OPENGL;
    const char* text = title != nullptr ? title : "";
    if (flags & kWindowOpenGL) RequestGlWindowFormat();
    SDL_Window* sdl = SDL_CreateWindow(text, x, y, width, height, sdlFlags);
    // Only OpenGL windows get a second try, now with the plain format; without OpenGL the same
    // request would just be repeated.
    if (sdl == nullptr && (flags & kWindowOpenGL)) {
        RequestGlWindowFormat(true);
        sdl = SDL_CreateWindow(text, x, y, width, height, sdlFlags);
    }
    if (sdl == nullptr) return nullptr;
    auto* window = new WindowState;
    window->sdl = sdl;
    window->sdlId = SDL_GetWindowID(sdl);
    window->className = record->name;
    window->title = text;
    window->procedure = record->procedure;
    window->hidePointer = record->cursor == nullptr;
    if (record->icon != nullptr) SDL_SetWindowIcon(sdl, static_cast<SDL_Surface*>(record->icon));
    // SDL has one current cursor for the whole program, so the newest window with a cursor decides
    // which one shows.
    if (record->cursor != nullptr) SDL_SetCursor(static_cast<SDL_Cursor*>(record->cursor));
    // Has to come before ApplyPointerVisibility, which sees only windows in this list.
    gWindows.push_back(window);
    ApplyPointerVisibility();
    return window;
}

std::string WindowSystemError() {
    const char* text = SDL_GetError();
    return text != nullptr && text[0] != 0 ? text : "no reason given by the window system";
}

// Compares addresses without reading through the handle, so a handle whose window has been deleted
// can still be asked about.
bool IsLiveWindow(WindowHandle window) {
    return window != nullptr && std::find(gWindows.begin(), gWindows.end(), window) != gWindows.end();
}

// A handle that is not live is ignored. Otherwise the window leaves the list before SDL's window
// and the state are freed.
void DestroyAppWindow(WindowHandle window) {
    if (!IsLiveWindow(window)) return;
    gWindows.erase(std::find(gWindows.begin(), gWindows.end(), window));
    // Removes what is still queued for this window, so that no later peek hands out a message with
    // the deleted handle.
    gQueue.erase(std::remove_if(gQueue.begin(), gQueue.end(), [&](const Message& m) { return m.window == window; }),
                 gQueue.end());
    // SDL unloads the GL driver with the last GL window.
    if (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_OPENGL) KeepGlDriverLoaded();
    SDL_DestroyWindow(window->sdl);
    delete window;
    // If this window was the one hiding the pointer, the pointer can come back now.
    ApplyPointerVisibility();
}

void ShowAppWindow(WindowHandle window, ShowCommand command) {
    if (!IsLiveWindow(window)) return;
    SDL_Window* sdl = window->sdl;
    switch (command) {
        case ShowCommand::Hide: SDL_HideWindow(sdl); break;
        case ShowCommand::Normal:
            // Shown first in each of these cases, since the window may still be hidden, as it is
            // after creation.
            SDL_ShowWindow(sdl);
            SDL_RestoreWindow(sdl);
            break;
        case ShowCommand::Minimize:
            SDL_ShowWindow(sdl);
            SDL_MinimizeWindow(sdl);
            break;
        case ShowCommand::Maximize:
            SDL_ShowWindow(sdl);
            // A window of a fixed size is as large as its picture: a window manager that maximised it
            // would stretch the picture over the work area.
            if (SDL_GetWindowFlags(sdl) & SDL_WINDOW_RESIZABLE) SDL_MaximizeWindow(sdl);
            break;
        case ShowCommand::Restore:
            if ((SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN) == 0) SDL_ShowWindow(sdl);
            SDL_RestoreWindow(sdl);
            break;
    }
}

void BringWindowToFront(WindowHandle window) {
    if (!IsLiveWindow(window)) return;
    SDL_RaiseWindow(window->sdl);
}

// On false, width and height keep what the caller had in them.
bool GetClientSize(WindowHandle window, int32_t& width, int32_t& height) {
    if (!IsLiveWindow(window)) return false;
    int w = 0, h = 0;
    SDL_GetWindowSize(window->sdl, &w, &h);
    width = w;
    height = h;
    return true;
}

const char* GetWindowTitle(WindowHandle window) { return IsLiveWindow(window) ? window->title.c_str() : nullptr; }
const char* GetWindowClassName(WindowHandle window) {
    return IsLiveWindow(window) ? window->className.c_str() : nullptr;
}

// With remove false the message stays at the front, and the next call can return the same one
// again.
bool PeekWindowMessage(Message& out, bool remove) {
    CollectEvents();
    if (gQueue.empty()) return false;
    out = gQueue.front();
    if (remove) gQueue.pop_front();
    return true;
}

// Returns only with a message, and always true: there is no quit message here, so the caller's
// loop needs its own way to end.
bool GetWindowMessage(Message& out) {
    constexpr int kWaitSliceMs = 10;  // short, so raise requests are seen while the queue is quiet
    for (;;) {
        if (PeekWindowMessage(out, true)) return true;
        if (gVideoReady) {
            // With a null event SDL waits but leaves the event in its queue, where the next
            // CollectEvents picks it up.
            SDL_WaitEventTimeout(nullptr, kWaitSliceMs);
        } else {
            // Without video there is nothing to wait on; the sleep keeps the loop from spinning.
            SDL_Delay(kWaitSliceMs);
        }
    }
}

// Call it after taking the key message off the queue and before fetching the next. Keys that type
// text are left out because TranslateText already delivers their characters.
void TranslateWindowMessage(const Message& message) {
    if (message.message != kMsgKeyDown) return;
    const uintptr_t vk = message.wParam;
    if (vk == kVkBack || vk == kVkTab || vk == kVkReturn || vk == kVkEscape) {
        // Comes right after its key, before anything queued later.
        gQueue.push_front(Message{message.window, kMsgChar, vk, message.lParam});
    }
}

// The check matters because the caller holds a copy of the message, and its window may have been
// destroyed since it was fetched. The procedure may destroy the window too, so nothing touches it
// after the call.
intptr_t DispatchWindowMessage(const Message& message) {
    if (!IsLiveWindow(message.window)) return 0;
    return message.window->procedure(message.window, message.message, message.wParam, message.lParam);
}

void PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    Enqueue(window, message, wParam, lParam);
}

intptr_t DefaultWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
        case kMsgClose: DestroyAppWindow(window); return 0;
        case kMsgPaint: PaintWindowBlack(window); return 0;
        case kMsgSysCommand:
            // The low four bits of a system command are reserved for the system and masked off:
            // 0xF063 is handled as 0xF060, close.
            switch (wParam & 0xFFF0) {
                // Posted rather than destroying at once, so the window procedure sees the close
                // message and can refuse or clean up first.
                case kSysCmdClose: PostWindowMessage(window, kMsgClose, 0, 0); break;
                case kSysCmdMinimize: ShowAppWindow(window, ShowCommand::Minimize); break;
                case kSysCmdMaximize: ShowAppWindow(window, ShowCommand::Maximize); break;
                case kSysCmdRestore: ShowAppWindow(window, ShowCommand::Restore); break;
                default: break;
            }
            return 0;
        default: return 0;
    }
}

void PaintWindowBlack(WindowHandle window) {
    if (!IsLiveWindow(window) || window->presentedByDevice) return;
    // SDL owns this surface, and a resize makes it invalid, so it is fetched for each paint and
    // never freed here.
    SDL_Surface* surface = SDL_GetWindowSurface(window->sdl);
    if (surface == nullptr) return;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    SDL_UpdateWindowSurface(window->sdl);
}

void SetWindowPresentedByDevice(WindowHandle window, bool presented) {
    if (IsLiveWindow(window)) window->presentedByDevice = presented;
}

// Changes the point in place: with the window at (100, 50), the client point (10, 20) becomes
// (110, 70). For a window that is not live the point stays as it was.
void ClientToScreenPoint(WindowHandle window, int32_t& x, int32_t& y) {
    if (!IsLiveWindow(window)) return;
    int left = 0, top = 0;
    SDL_GetWindowPosition(window->sdl, &left, &top);
    x += left;
    y += top;
}

void WarpPointer(int32_t x, int32_t y) {
    if (gVideoReady) SDL_WarpMouseGlobal(x, y);
}

// Calls add up: after two hides from 0 the counter is -2, and two shows are needed. Even then a
// window that hides the pointer keeps it hidden.
int32_t ShowPointer(bool show) {
    gPointerCounter += show ? 1 : -1;
    ApplyPointerVisibility();
    return gPointerCounter;
}

// SDL can make cursors only once video is up. The caller owns the result and releases it with
// DestroyCursor.
CursorHandle LoadArrowCursor() {
    if (!InitWindowing()) return nullptr;
    return SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
}

void DestroyCursor(CursorHandle cursor) {
    if (cursor != nullptr) SDL_FreeCursor(static_cast<SDL_Cursor*>(cursor));
}

// The caller owns the surface and frees it with DestroyIcon; null if SDL could not create it.
IconHandle LoadAppIcon() { return MakeIconSurface(); }

void DestroyIcon(IconHandle icon) {
    if (icon != nullptr) SDL_FreeSurface(static_cast<SDL_Surface*>(icon));
}

bool GetPrimaryScreenSize(int32_t& width, int32_t& height) {
    width = 0;
    height = 0;
    if (!InitWindowing()) return false;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
    width = mode.w;
    height = mode.h;
    return true;
}

bool GetLargestScreenSize(int32_t& width, int32_t& height) {
    width = 0;
    height = 0;
    if (!InitWindowing()) return false;
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        // Modes that cannot be read or have no area are passed over, without ending the search.
        if (SDL_GetDisplayMode(0, i, &mode) != 0 || mode.w <= 0 || mode.h <= 0) continue;
        // Compared in 64 bits so that the product cannot overflow; on equal areas the mode listed
        // first is kept.
        if (int64_t{mode.w} * mode.h > int64_t{width} * height) {
            width = mode.w;
            height = mode.h;
        }
    }
    // Still 0 when no usable mode was found, since the outputs were cleared at the start.
    return width > 0;
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define MIRVALO_LEAK_CHECKED 1
#endif
#endif

// Collects the paths of the loaded driver libraries, then reopens each one with RTLD_NOLOAD, which
// loads nothing new, and RTLD_NODELETE, which keeps it in memory from then on. In other builds the
// body is empty.
void KeepGlDriverLoaded() {
#ifdef MIRVALO_LEAK_CHECKED
    std::vector<std::string> driver;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            const char* name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            const char* base = std::strrchr(name, '/');
            base = base != nullptr ? base + 1 : name;
            // The DRI drivers, Mesa's shared parts, and the GLX and EGL libraries with their vendor
            // libraries (libGLX_mesa, libEGL_mesa): SDL's x11 driver reaches the GL driver through
            // GLX, its offscreen and Wayland drivers through EGL.
            if (std::strstr(name, "/dri/") != nullptr || std::strncmp(base, "libgallium", 10) == 0 ||
                std::strncmp(base, "libLLVM", 7) == 0 || std::strncmp(base, "libGLX_", 7) == 0 ||
                std::strncmp(base, "libEGL", 6) == 0 || std::strncmp(base, "libglapi", 8) == 0)
                static_cast<std::vector<std::string>*>(out)->push_back(name);
            // Zero tells dl_iterate_phdr to go on to the next library.
            return 0;
        },
        &driver);
    // Outside the iteration: it holds the loader's lock, which dlopen takes too.
    for (const std::string& name : driver) dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}

// Does nothing while a window is left, so destroy the windows first.
void ShutdownWindowing() {
    if (!gVideoReady || !gWindows.empty()) return;
    gQueue.clear();
    // Has to precede SDL_QuitSubSystem, which may unload the driver; afterwards it could no longer
    // be found among the loaded libraries.
    KeepGlDriverLoaded();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // Cleared so that a later InitWindowing starts video again.
    gVideoReady = false;
    // The last subsystem out also releases SDL's process-wide helpers (its D-Bus connection).
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

}  // namespace Platform
