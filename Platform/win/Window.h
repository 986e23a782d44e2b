// The game's window and its message queue on SDL2. Events arrive as window messages with the
// numbers, wParam and lParam packing that the game's window procedure understands; key messages carry
// Windows virtual-key codes and typed characters arrive as Windows-1252 bytes.
#pragma once

#include <cstdint>
#include <string>

namespace Platform {

struct WindowState;
using WindowHandle = WindowState*;
using InstanceHandle = void*;
using IconHandle = void*;
using CursorHandle = void*;

using WindowProc = intptr_t (*)(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

struct Message {
    WindowHandle window = nullptr;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// Message numbers (the values of the classic window messages, which stored data and tools expect).
constexpr uint32_t kMsgSize = 0x0005;           // wParam kSize*, lParam width | height << 16
constexpr uint32_t kMsgActivate = 0x0006;       // wParam 1 active, 0 inactive
constexpr uint32_t kMsgPaint = 0x000F;
constexpr uint32_t kMsgClose = 0x0010;
constexpr uint32_t kMsgKeyDown = 0x0100;        // wParam virtual-key code, lParam repeat/scan/flags
constexpr uint32_t kMsgKeyUp = 0x0101;
constexpr uint32_t kMsgChar = 0x0102;           // wParam one Windows-1252 byte
constexpr uint32_t kMsgSysCommand = 0x0112;     // wParam kSysCmd*
constexpr uint32_t kMsgMouseMove = 0x0200;      // lParam x | y << 16 (client pixels), wParam kMouseKey*
constexpr uint32_t kMsgLButtonDown = 0x0201;
constexpr uint32_t kMsgLButtonUp = 0x0202;
constexpr uint32_t kMsgRButtonDown = 0x0204;
constexpr uint32_t kMsgRButtonUp = 0x0205;
constexpr uint32_t kMsgMButtonDown = 0x0207;
constexpr uint32_t kMsgMButtonUp = 0x0208;

constexpr uintptr_t kSysCmdMinimize = 0xF020;
constexpr uintptr_t kSysCmdMaximize = 0xF030;
constexpr uintptr_t kSysCmdClose = 0xF060;
constexpr uintptr_t kSysCmdKeyMenu = 0xF100;
constexpr uintptr_t kSysCmdRestore = 0xF120;
constexpr uintptr_t kSysCmdScreenSave = 0xF140;
constexpr uintptr_t kSysCmdMonitorPower = 0xF170;

constexpr uintptr_t kSizeRestored = 0;
constexpr uintptr_t kSizeMinimized = 1;
constexpr uintptr_t kSizeMaximized = 2;

constexpr uintptr_t kMouseKeyLeft = 0x01;
constexpr uintptr_t kMouseKeyRight = 0x02;
constexpr uintptr_t kMouseKeyShift = 0x04;
constexpr uintptr_t kMouseKeyControl = 0x08;
constexpr uintptr_t kMouseKeyMiddle = 0x10;

// Virtual-key codes the platform itself refers to; SdlScancodeToVirtualKey gives the full set.
constexpr uint8_t kVkBack = 0x08;
constexpr uint8_t kVkTab = 0x09;
constexpr uint8_t kVkReturn = 0x0D;
constexpr uint8_t kVkShift = 0x10;
constexpr uint8_t kVkControl = 0x11;
constexpr uint8_t kVkMenu = 0x12;
constexpr uint8_t kVkEscape = 0x1B;
constexpr uint8_t kVkSpace = 0x20;
constexpr uint8_t kVkLeft = 0x25;
constexpr uint8_t kVkUp = 0x26;
constexpr uint8_t kVkRight = 0x27;
constexpr uint8_t kVkDown = 0x28;
constexpr uint8_t kVkF1 = 0x70;

// The Windows virtual-key code of an SDL scancode (as reported in key messages: Shift, Ctrl and Alt
// of either side give the generic codes), 0 for keys the game cannot see.
uint8_t SdlScancodeToVirtualKey(int scancode);

// Appends the Windows-1252 bytes of UTF-8 text to out (at most outSize); characters outside the code
// page become '?', malformed sequences are skipped. Returns the number of bytes written.
uint32_t Utf8ToWindows1252(const char* utf8, uint8_t* out, uint32_t outSize);

struct WindowClass {
    const char* name = nullptr;
    WindowProc procedure = nullptr;
    InstanceHandle instance = nullptr;
    IconHandle icon = nullptr;
    CursorHandle cursor = nullptr;   // null: the pointer is hidden over the class's windows
};
// False when the name is taken or the class is incomplete.
bool RegisterWindowClass(const WindowClass& windowClass);

constexpr uint32_t kWindowFullScreen = 0x1;
constexpr uint32_t kWindowOpenGL = 0x2;   // the window can carry an OpenGL context

// The format an OpenGL window asks for before it is made: what lets the renderer draw the frame in
// the window itself (double-buffered, sRGB-capable colour, 24-bit depth with 8-bit stencil), or with
// `plain` the window system's defaults, for a display that has no such format.
void RequestGlWindowFormat(bool plain = false);

// Creates a hidden window whose client area is width x height at (x, y) of the desktop; ShowAppWindow
// makes it visible (an OpenGL window in the format above, else in the defaults). A full-screen window
// takes the display's mode of its size; where the display has none, it is a borderless window of that
// size in the display's corner, never larger than its picture. Null when the class is unknown or the
// system refuses.
WindowHandle CreateAppWindow(const char* className, const char* title, int32_t x, int32_t y, int32_t width,
                          int32_t height, uint32_t flags);
// Why the window system refused the last request (for a failed CreateAppWindow), as it tells it.
std::string WindowSystemError();
void DestroyAppWindow(WindowHandle window);
bool IsLiveWindow(WindowHandle window);
// What the graphics device is created on for this window (params.deviceWindow of Gfx); null for a
// window that no longer exists. Opaque to the game.
void* GetDeviceWindow(WindowHandle window);

enum class ShowCommand { Hide, Normal, Minimize, Maximize, Restore };
void ShowAppWindow(WindowHandle window, ShowCommand command);
// Foreground, top of the stacking order, active and focused, as far as the window system allows.
void BringWindowToFront(WindowHandle window);
bool GetClientSize(WindowHandle window, int32_t& width, int32_t& height);
const char* GetWindowTitle(WindowHandle window);
const char* GetWindowClassName(WindowHandle window);

// The message queue of the main thread. Peek does not wait; Get waits for the next message.
bool PeekWindowMessage(Message& out, bool remove);
bool GetWindowMessage(Message& out);
// Posts the character messages that keys without text produce (Backspace, Tab, Enter, Escape).
void TranslateWindowMessage(const Message& message);
intptr_t DispatchWindowMessage(const Message& message);
void PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The default handling of messages the window procedure leaves alone.
intptr_t DefaultWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Fills the client area black, unless a rendering device presents into the window.
void PaintWindowBlack(WindowHandle window);
void SetWindowPresentedByDevice(WindowHandle window, bool presented);

void ClientToScreenPoint(WindowHandle window, int32_t& x, int32_t& y);
void WarpPointer(int32_t x, int32_t y);
// Display counter like the classic call: the pointer shows while the counter is >= 0. Returns it.
int32_t ShowPointer(bool show);

CursorHandle LoadArrowCursor();
void DestroyCursor(CursorHandle cursor);
IconHandle LoadAppIcon();
void DestroyIcon(IconHandle icon);

// Size of the primary display's desktop; false (and 0 x 0) when no display can be opened.
bool GetPrimaryScreenSize(int32_t& width, int32_t& height);
// The largest full-screen mode the primary display offers (by area); false (and 0 x 0) when no
// display can be opened or it lists no mode.
bool GetLargestScreenSize(int32_t& width, int32_t& height);

// Shuts the window system down once every window is gone.
void ShutdownWindowing();

// Leak-checked builds only; call before the last GL window is destroyed and before SDL's video
// subsystem is shut down. The GL driver keeps a little memory in its own globals, and SDL unloads it
// with the last GL window or when video ends: the memory then counts as
// leaked, from a module the report can no longer name (so no suppression can match it). Kept loaded
// to the end of the process, the driver still holds what it holds and nothing is reported; every
// leak of ours still counts. Any video driver: GLX, EGL and the DRI drivers behind them.
void KeepGlDriverLoaded();

}  // namespace Platform
