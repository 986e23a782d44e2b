/*
 * Delivers a message to one of three places, tried in order: the in-process recorder, the log file
 * named by an environment variable, and a modal SDL box. When SDL cannot show the box, the text
 * goes to stderr and the call returns false. The recorder pointer is shared state under a mutex.
 */
#include "Platform/win/MessageBox.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "Platform/win/WindowSdl.h"

namespace Platform {
namespace {

std::mutex gRecorderLock;
// Not owned: the vector must outlive its registration.
std::vector<MessageBoxRecord>* gRecorder = nullptr;

// One line per box: line breaks inside the text are written as "\n".
bool AppendToLog(const char* logPath, const char* text, const char* caption) {
    std::FILE* file = std::fopen(logPath, "a");
    if (file == nullptr) return false;
    std::string line = caption;
    line += '|';
    for (const char* p = text; *p != 0; ++p) {
        if (*p == '\n') {
            line += "\\n";
        } else if (*p != '\r') {
            line += *p;
        }
    }
    line += '\n';
    const bool ok = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    // fclose stands first so that the file is closed even after a short write; it also reports
    // errors that appear only when the buffer is flushed.
    return std::fclose(file) == 0 && ok;
}

}  // namespace

bool ShowMessageBox(WindowHandle owner, const char* text, const char* caption, uint32_t flags) {
    if (text == nullptr) text = "";
    if (caption == nullptr) caption = "";
    {
        // The inner scope releases the lock before a modal box can block this thread.
        std::lock_guard<std::mutex> guard(gRecorderLock);
        if (gRecorder != nullptr) {
            gRecorder->push_back(MessageBoxRecord{text, caption, flags});
            return true;
        }
    }
    const char* logPath = std::getenv("MIRVALO_MESSAGEBOX_LOG");
    if (logPath != nullptr && logPath[0] != 0) return AppendToLog(logPath, text, caption);

    Uint32 kind = SDL_MESSAGEBOX_INFORMATION;
    // The icon sits in bits 4 to 7. Information (0x40) and no icon both keep the default kind.
    switch (flags & 0xF0) {
        case kMessageBoxIconError: kind = SDL_MESSAGEBOX_ERROR; break;
        case kMessageBoxIconWarning: kind = SDL_MESSAGEBOX_WARNING; break;
        default: break;
    }
    if (SDL_ShowSimpleMessageBox(kind, caption, text, GetSdlWindow(owner)) == 0) return true;
    // Without a display the text still reaches whoever started the program from a terminal.
    std::fprintf(stderr, "%s: %s\n", caption, text);
    return false;
}

void SetMessageBoxRecorder(std::vector<MessageBoxRecord>* recorder) {
    std::lock_guard<std::mutex> guard(gRecorderLock);
    gRecorder = recorder;
}

}  // namespace Platform
