// The program entry, the game window and its window procedure, and a few small helpers of the shell
// (a millisecond stopwatch, the memory log lines, and the two shared do-nothing functions).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform/win/Window.h"
#include "core/FileLayer.h"  // GetUserDataFolder
#include "core/GameLoop.h"  // gQuitRequested
#include "core/ViewState.h"  // gCameraFrozen
#include "core/Strings.h"

constexpr const char* kWindowClassName = "QrnTalWndClass_Vx7";
constexpr const char* kWindowTitle = "Mirvalo";
constexpr const char* kSetupProgramName = "Mirvalo_Setup";

extern Platform::InstanceHandle gInstance;
extern const char* gCommandLine;
extern Platform::WindowHandle gMainWindow;
extern Platform::IconHandle gAppIcon;
extern Platform::CursorHandle gAppCursor;   // only when the game runs windowed
extern uint8_t gWindowClassPending;
extern uint8_t gRestartRequested;           // run the game (again)
extern int32_t gLastChar;                   // character of the last WM_CHAR of this pump pass, 0 none
extern int32_t gLastKey;                    // virtual key of the last key down of this pump pass, 0 none
extern int32_t gMouseX;                     // remembered pointer position, client pixels
extern int32_t gMouseY;
extern uint64_t gMemoryBaseline;            // available physical memory at the last memory log line

// The free-camera pause of the race frame; while set the pointer is held in place.

// Typed characters go to the GUI controller's text-input ring through this hook; it returns false
// when the ring is full and the character was dropped. Null while no front end exists.
using TypedCharSink = bool (*)(char character);
extern TypedCharSink gTypedCharSink;

int WinMain(Platform::InstanceHandle instance, Platform::InstanceHandle previousInstance, const char* commandLine,
            int showCommand);

// True when another game is already running; it has been asked to bring its window to the front.
bool FindRunningInstance();
// Starts the setup program from the game's own folder; true when it has started.
bool StartSetupProgram();

intptr_t MainWndProc(Platform::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// PumpOneMessage (core/GameLoop.h) handles at most one pending message.

// Where the window goes: its client area, since the window system adds any frame outside it.
struct WindowPlacement {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};
WindowPlacement ComputeWindowPlacement(bool windowed, bool centerWindow, int32_t windowWidth, int32_t windowHeight,
                                       int32_t fullScreenWidth, int32_t fullScreenHeight, int32_t primaryWidth,
                                       int32_t primaryHeight);

// The sizes of the settings brought down to what the display can show, each with a log line: a
// full-screen size to the largest the display offers (its largest mode or its desktop), a window (and
// the picture, which is the window's size) to the desktop, its 4:3 or 16:9 shape kept. A display that
// reports no size (0 x 0) leaves them as they are. Returns true when a size was brought down.
bool HoldScreenSizesToDisplay(int32_t desktopWidth, int32_t desktopHeight, int32_t largestWidth,
                              int32_t largestHeight);

// The command-line text of the arguments after the program name: blank-separated, an argument
// with blanks (or an empty one) in double quotes.
std::string BuildCommandLine(int argc, const char* const* argv);

void LogMemoryStatus();
void LogMemoryCheckpoint();


// Debug and log texts are formatted and handed here, so the game writes no log.
void DoNothing(const char* text = nullptr);
