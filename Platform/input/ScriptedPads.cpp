/*
 * Creates virtual SDL game controllers and moves their buttons and axes as text lines from a FIFO
 * ask. The environment setting is parsed into a pad count and a path, Attach checks and opens the
 * FIFO and registers the pads, and after that each Pump reads what is waiting, parses it line by
 * line and applies it. Each pad keeps bit masks of the controls changed since its last read; a
 * second change to the same control stops Pump at that line until MarkRead clears the masks. The
 * game controller subsystem has to run from Attach until the destructor has finished.
 */
#include "Platform/input/ScriptedPads.h"

#include "Platform/win/Paths.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Platform {
namespace {

constexpr size_t kMaxLine = 128;       // longer lines are no command
constexpr size_t kMaxPending = 4096;   // what waits here; the FIFO holds the rest
constexpr const char* kPadName = "Mirvalo Scripted Pad";

bool IsTrigger(int axis) { return axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT; }

// The words of a line, separated by blanks; false when there are not exactly `n`.
bool SplitWords(std::string_view line, std::string_view* words, int n) {
    int found = 0;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        if (at == line.size()) break;
        size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
        // A word after the nth makes the line invalid; the check also keeps the write below inside
        // the caller's array.
        if (found == n) return false;
        words[found++] = line.substr(at, end - at);
        at = end;
    }
    return found == n;
}

bool ParseInt(std::string_view word, int32_t& value) {
    const char* first = word.data();
    const char* last = word.data() + word.size();
    // from_chars takes no leading blank or plus sign and reports overflow as an error; comparing
    // end with last rejects trailing text, so "12x" fails.
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last;
}

}  // namespace

bool ParseScriptedPadsSetting(std::string_view text, int& count, std::string& path) {
    const size_t colon = text.find(':');
    int32_t n = 0;
    // Without a colon, substr(0, npos) is the whole text. "2:pads" gives count 2 and path "pads",
    // while "2:", "0" and "5" fail.
    if (!ParseInt(text.substr(0, colon), n) || n < 1 || n > kMaxScriptedPads) return false;
    count = n;
    path.clear();
    if (colon != std::string_view::npos) {
        path = std::string(text.substr(colon + 1));
        // A NUL inside the path would cut it short once it is passed on as a C string.
        if (path.empty() || path.find('\0') != std::string::npos) return false;
    }
    return true;
}

bool ParsePadCommand(std::string_view line, int pads, PadCommand& command) {
    if (line.size() > kMaxLine) return false;
    std::string_view words[3];
    if (!SplitWords(line, words, 3)) return false;
    int32_t pad = 0, value = 0;
    if (!ParseInt(words[0], pad) || pad < 1 || pad > pads) return false;
    if (!ParseInt(words[2], value)) return false;
    char name[32];
    // SDL looks names up as C strings, so the word is copied and terminated; 31 characters are the
    // most that fit.
    if (words[1].size() >= sizeof name) return false;
    std::memcpy(name, words[1].data(), words[1].size());
    name[words[1].size()] = 0;
    PadCommand c;
    c.pad = pad - 1;
    c.value = value;
    const SDL_GameControllerButton button = SDL_GameControllerGetButtonFromString(name);
    if (button != SDL_CONTROLLER_BUTTON_INVALID) {
        if (value != 0 && value != 1) return false;
        c.control = button;
    } else {
        const SDL_GameControllerAxis axis = SDL_GameControllerGetAxisFromString(name);
        if (axis == SDL_CONTROLLER_AXIS_INVALID) return false;
        // Triggers have no negative side here: "1 lefttrigger -1" is refused, "1 leftx -1" is
        // accepted.
        const int32_t low = IsTrigger(axis) ? 0 : -32768;
        if (value < low || value > 32767) return false;
        c.axis = true;
        c.control = axis;
    }
    // Written only after the checks have passed, so a rejected line leaves the caller's command as
    // it was.
    command = c;
    return true;
}

struct ScriptedPads::Pad {
    SDL_Joystick* joystick = nullptr;
    int32_t instanceId = -1;
    uint32_t changedButtons = 0;  // changed since the game last read the pad
    uint32_t changedAxes = 0;
};

std::unique_ptr<ScriptedPads> ScriptedPads::FromEnvironment() {
    const char* text = std::getenv(kScriptedPadsVariable);
    if (text == nullptr || text[0] == 0) return nullptr;
    int count = 0;
    std::string path;
    if (!ParseScriptedPadsSetting(text, count, path)) {
        Platform::ReportDiagnostic("%s: expected N or N:FIFO with N from 1 to %d", kScriptedPadsVariable,
                                   kMaxScriptedPads);
        return nullptr;
    }
    return Attach(count, path);
}

std::unique_ptr<ScriptedPads> ScriptedPads::Attach(int count, const std::string& path) {
    if (count < 1 || count > kMaxScriptedPads) return nullptr;
    std::unique_ptr<ScriptedPads> pads(new ScriptedPads());
    if (!path.empty()) {
        // Read without blocking whether or not a writer is there yet; anything but a FIFO is refused,
        // so the variable cannot make the game read a file or a device.
        // The path is looked at before it is opened (opening a device can do something by itself) and
        // the opened file again (the path may have changed in between).
        struct stat st;
        const bool fifo = stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
        const int fd = fifo ? open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
        if (fd < 0 || fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
            Platform::ReportDiagnostic("%s: %s is no FIFO", kScriptedPadsVariable, path.c_str());
            if (fd >= 0) close(fd);
            return nullptr;
        }
        // From here on the destructor closes the descriptor, also when a pad below cannot be
        // attached.
        pads->fd_ = fd;
    }
    pads->pads_ = std::make_unique<Pad[]>(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        SDL_VirtualJoystickDesc desc;
        std::memset(&desc, 0, sizeof desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = kPadName;
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        SDL_Joystick* joystick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
        if (joystick == nullptr) {
            Platform::ReportDiagnostic("%s: no virtual pad: %s", kScriptedPadsVariable, SDL_GetError());
            if (index >= 0) SDL_JoystickDetachVirtual(index);
            return nullptr;  // the destructor takes the pads attached so far away again
        }
        Pad& pad = pads->pads_[i];
        pad.joystick = joystick;
        pad.instanceId = SDL_JoystickInstanceID(joystick);
        // Counted only once joystick and id are stored, since the destructor closes and detaches
        // the first count_ pads.
        pads->count_ = i + 1;
        // A trigger at rest lies at the bottom of the raw range.
        SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    }
    // Values set on a virtual axis reach the joystick state with an update, so the triggers read
    // as released from the start.
    SDL_JoystickUpdate();
    return pads;
}

ScriptedPads::~ScriptedPads() {
    for (int i = 0; i < count_; ++i) {
        const int32_t id = pads_[i].instanceId;
        SDL_JoystickClose(pads_[i].joystick);
        // SDL detaches by device index, and indices shift as devices come and go, so the present
        // index is looked up from the instance id.
        for (int k = 0; k < SDL_NumJoysticks(); ++k) {
            if (SDL_JoystickGetDeviceInstanceID(k) == id) {
                SDL_JoystickDetachVirtual(k);
                break;
            }
        }
    }
    if (fd_ >= 0) close(fd_);
}

bool ScriptedPads::Apply(const PadCommand& c) {
    // A command for a pad that does not exist counts as done; false would make Pump hold its line
    // for ever.
    if (c.pad < 0 || c.pad >= count_) return true;
    Pad& pad = pads_[c.pad];
    const uint32_t bit = 1u << c.control;
    uint32_t& changed = c.axis ? pad.changedAxes : pad.changedButtons;
    // After "1 a 1", the line "1 a 0" finds the bit set and is refused here, before the pad is
    // touched.
    if (changed & bit) return false;
    changed |= bit;
    // Trigger value 0 gives raw -32768, 16384 gives 0 and 32767 gives 32767; the largest product,
    // 32767 * 65535, still fits in 32 bits.
    if (c.axis) {
        // A trigger's 0 .. 32767 spreads over the whole raw range, as a pad's driver reports it.
        const int32_t raw = IsTrigger(c.control) ? -32768 + c.value * 65535 / 32767 : c.value;
        SDL_JoystickSetVirtualAxis(pad.joystick, c.control, static_cast<Sint16>(raw));
    } else {
        SDL_JoystickSetVirtualButton(pad.joystick, c.control, c.value ? SDL_PRESSED : SDL_RELEASED);
    }
    return true;
}

void ScriptedPads::Pump() {
    if (fd_ >= 0) {
        char buffer[512];
        // The limit is checked before a read of up to 512 bytes, so at most 4607 bytes wait here.
        while (pending_.size() < kMaxPending) {
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;  // nothing waiting, or no writer at the moment
            pending_.append(buffer, static_cast<size_t>(n));
        }
    }
    size_t at = 0;
    for (;;) {
        const size_t end = pending_.find('\n', at);
        if (end == std::string::npos) break;
        // This newline ends a line whose beginning was thrown away, so the rest of it goes
        // unparsed.
        if (skippingLine_) {
            skippingLine_ = false;
            at = end + 1;
            continue;
        }
        std::string_view line(pending_.data() + at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        PadCommand command;
        if (!line.empty() && !ParsePadCommand(line, count_, command)) {
            Platform::ReportDiagnostic("%s: line dropped", kScriptedPadsVariable);
        } else if (!line.empty() && !Apply(command)) {
            break;  // waits for the game to read the pad
        }
        at = end + 1;
    }
    // Finished lines go; a line that has to wait, or one still without its end, stays at the front
    // for the next call.
    pending_.erase(0, at);
    // More than 128 bytes without a newline can no longer become a command. Dropping them keeps
    // the buffer from filling up with one endless line.
    if (pending_.size() > kMaxLine && pending_.find('\n') == std::string::npos) {
        pending_.clear();
        skippingLine_ = true;
    }
}

void ScriptedPads::MarkRead(int32_t instanceId) {
    // Clearing both masks lets a held line through at the next Pump; an id that belongs to no
    // scripted pad changes nothing.
    for (int i = 0; i < count_; ++i) {
        if (pads_[i].instanceId == instanceId) pads_[i].changedButtons = pads_[i].changedAxes = 0;
    }
}

}  // namespace Platform
