#include "Platform/win/Window.h"
#include "core/ViewState.h"
#include "input/Input.h"
#include "shell/GameStartup.h"
#include "shell/WinMain.h"

namespace {

int32_t SignExtendedByte(uintptr_t value) { return static_cast<int8_t>(static_cast<uint8_t>(value & 0xFF)); }

}  // namespace

intptr_t MainWndProc(Platform::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
        case Platform::kMsgPaint:
            Platform::PaintWindowBlack(window);
            return 0;

        case Platform::kMsgClose:
            // The window stays until the game has shut down; WinMain destroys it.
            gQuitRequested = 1;
            gQuitFromOutside = 1;
            return 0;

        case Platform::kMsgKeyDown:
            gLastKey = SignExtendedByte(wParam);
            gPollKey.lastKey = gLastKey;
            gPollKey.keyEvent = 1;
            return 0;

        case Platform::kMsgKeyUp:
            gPollKey.keyReleased = 1;
            return 0;

        case Platform::kMsgChar: {
            const char character = static_cast<char>(wParam & 0xFF);
            // A full ring drops the character; the poll below still sees it.
            if (gTypedCharSink != nullptr) gTypedCharSink(character);
            gLastChar = SignExtendedByte(wParam);
            gPollKey.typedChar = character;
            gPollKey.keyEvent = 1;
            return 0;
        }

        case Platform::kMsgSysCommand:
            switch (wParam & 0xFFF0) {
                case Platform::kSysCmdKeyMenu: return 0;  // Alt opens no menu
                case Platform::kSysCmdScreenSave:
                case Platform::kSysCmdMonitorPower: return 1;  // refused while the game runs
                default: return Platform::DefaultWindowProc(window, message, wParam, lParam);
            }

        case Platform::kMsgMouseMove: {
            const int32_t x = static_cast<int16_t>(static_cast<uint32_t>(lParam) & 0xFFFF);
            const int32_t y = static_cast<int16_t>((static_cast<uint32_t>(lParam) >> 16) & 0xFFFF);
            if (gCameraFrozen) {
                // The free camera is steered by the mouse: hold the pointer where it was.
                if (x != gMouseX || y != gMouseY) {
                    int32_t screenX = gMouseX;
                    int32_t screenY = gMouseY;
                    Platform::ClientToScreenPoint(window, screenX, screenY);
                    Platform::WarpPointer(screenX, screenY);
                }
            } else {
                gMouseX = x;
                gMouseY = y;
            }
            return 0;
        }

        case Platform::kMsgLButtonDown:
        case Platform::kMsgLButtonUp:
            return 0;  // the buttons are read with the input devices

        default:
            return Platform::DefaultWindowProc(window, message, wParam, lParam);
    }
}

bool PumpOneMessage() {
    gLastChar = 0;
    gLastKey = 0;
    Platform::Message message;
    if (!Platform::PeekWindowMessage(message, false)) return false;
    Platform::GetWindowMessage(message);
    Platform::TranslateWindowMessage(message);
    Platform::DispatchWindowMessage(message);
    return true;
}
