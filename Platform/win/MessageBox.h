// Message boxes. Tests record them instead of showing them: in-process through a recorder, and across
// processes when MIRVALO_MESSAGEBOX_LOG names a file, which gets one line "caption|text" per box.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/win/Window.h"

namespace Platform {

constexpr uint32_t kMessageBoxOk = 0x00;
constexpr uint32_t kMessageBoxIconError = 0x10;
constexpr uint32_t kMessageBoxIconWarning = 0x30;
constexpr uint32_t kMessageBoxIconInformation = 0x40;

// Shows a modal box with an OK button; owner may be null. True when the box was shown (or recorded).
bool ShowMessageBox(WindowHandle owner, const char* text, const char* caption, uint32_t flags);

struct MessageBoxRecord {
    std::string text;
    std::string caption;
    uint32_t flags = 0;
};
// While set, boxes are appended here and not shown; null shows them again.
void SetMessageBoxRecorder(std::vector<MessageBoxRecord>* recorder);

}  // namespace Platform
