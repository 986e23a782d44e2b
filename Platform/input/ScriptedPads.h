// Game pads without hardware for scripted runs of the real game. When MIRVALO_SCRIPTED_PADS is set
// to "N" or "N:PATH" (N from 1 to kMaxScriptedPads), the SDL back-end attaches N virtual game pads
// before the game lists its devices, so they are found, opened and read like any plugged-in pad.
// PATH names a FIFO that a driving program writes lines to, one change a line:
//     <pad> <control> <value>
// pad 1 .. N; control a pad button ("a", "b", "x", "y", "back", "start", "dpup", "dpdown", "dpleft",
// "dpright", "leftshoulder", ...) with value 0 or 1, or a pad axis ("leftx", "lefty", "rightx",
// "righty", "lefttrigger", "righttrigger") with value -32768 .. 32767. Nothing else is understood:
// a line can do no more than move a control of one of these pads, and a malformed line is dropped.
// A change to a control that already changed since its pad was last read waits until the pad has been
// read, so a press written together with its release is still seen by one read of the game.
// Without the variable nothing is attached and nothing is opened.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Platform {

constexpr int kMaxScriptedPads = 4;
constexpr const char* kScriptedPadsVariable = "MIRVALO_SCRIPTED_PADS";

// One parsed line of the control channel.
struct PadCommand {
    int pad = 0;       // 0-based
    bool axis = false;
    int control = 0;   // SDL's game-controller button or axis number
    int32_t value = 0;
};

// The variable's value as a pad count and a FIFO path (empty: no channel); false when it is malformed.
bool ParseScriptedPadsSetting(std::string_view text, int& count, std::string& path);
// One line without its end; false when it is not a command for one of `pads` pads.
bool ParsePadCommand(std::string_view line, int pads, PadCommand& command);

class ScriptedPads {
public:
    // Null when the variable is unset or malformed, or SDL cannot attach virtual pads. The game
    // controller subsystem must be initialised.
    static std::unique_ptr<ScriptedPads> FromEnvironment();
    // count pads, driven through the FIFO at path (empty: none); null when they cannot be attached.
    static std::unique_ptr<ScriptedPads> Attach(int count, const std::string& path);
    ~ScriptedPads();
    ScriptedPads(const ScriptedPads&) = delete;
    ScriptedPads& operator=(const ScriptedPads&) = delete;

    int Count() const { return count_; }
    // Applies the waiting lines of the channel to the pads; call before SDL_JoystickUpdate.
    void Pump();
    // The game has read the joystick with this SDL instance id.
    void MarkRead(int32_t instanceId);
    // Applies one command as the channel would (false when it has to wait for a read).
    bool Apply(const PadCommand& command);

private:
    ScriptedPads() = default;
    struct Pad;
    int count_ = 0;
    std::unique_ptr<Pad[]> pads_;
    int fd_ = -1;
    std::string pending_;
    bool skippingLine_ = false;  // a line too long for the buffer is dropped up to its end
};

}  // namespace Platform
