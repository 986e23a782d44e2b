// The SDL2 back-end. Keyboard and mouse state is gathered by an event watch, which sees every event
// as it enters SDL's queue (from the video driver or SDL_PushEvent) without taking it away from the
// window's message pump. Game controllers are raw SDL joysticks, read with SDL_JoystickUpdate on
// every Poll, and force feedback goes through SDL_Haptic.
#include "Platform/input/SdlInput.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "Platform/input/KeyCodes.h"
#include "Platform/input/ScriptedPads.h"

namespace Platform {
namespace {

// The caller passes the starting hash, which lets GuidFromHash salt a hash or chain a second one
// to the first. The multiplication wraps modulo 2^64.
uint64_t Fnv1a(const uint8_t* data, size_t size, uint64_t hash) {
    for (size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Spreads two chained 64-bit hashes over the 16 bytes of a GUID. The same bytes and salt give the
// same GUID in each run, so a device can be found again by it; another salt gives unrelated GUIDs
// for the same bytes. Changing a constant here changes the identity of the devices named through
// it.
DeviceGuid GuidFromHash(const uint8_t* data, size_t size, uint64_t salt) {
    const uint64_t a = Fnv1a(data, size, 0xcbf29ce484222325ull ^ salt);
    const uint64_t b = Fnv1a(data, size, a ^ 0x9e3779b97f4a7c15ull);
    DeviceGuid g;
    // The first hash fills data1 to data3 from its top bits down; the second fills data4, lowest
    // byte first.
    g.data1 = static_cast<uint32_t>(a >> 32);
    g.data2 = static_cast<uint16_t>(a >> 16);
    g.data3 = static_cast<uint16_t>(a);
    for (int i = 0; i < 8; ++i) g.data4[i] = static_cast<uint8_t>(b >> (8 * i));
    return g;
}

void CopyName(char* out, const char* name) {
    // A null name becomes an empty string, and a long one is cut to kDeviceNameSize - 1 bytes plus
    // the terminator.
    std::snprintf(out, kDeviceNameSize, "%s", name ? name : "");
}

// Keyboard and mouse state fed by the event watch; the watch may run on whichever thread pushes.
// A key pressed since the last read counts as held for that read even when it was let go before it:
// the game reads the keyboard once a frame, and a tap shorter than a slow frame must not be lost.
struct SharedState {
    // Guards all the fields below; the watch writes them while the devices read and reset them.
    std::mutex lock;
    // Indexed by key code, not by SDL scancode; holds the present state, while the next array
    // remembers presses until they are read.
    uint8_t keys[kKeyboardStateSize] = {};
    uint8_t pressedSinceRead[kKeyboardStateSize] = {};
    // Movement summed up since the last read, not a position on the screen.
    int32_t mouseX = 0, mouseY = 0, mouseZ = 0;
    uint8_t mouseButtons[4] = {};
};

// The slot is the index in the game's button array. SDL numbers the middle button before the right
// one, the game the other way round; further buttons give -1 and are ignored.
int MouseButtonSlot(uint8_t sdlButton) {
    switch (sdlButton) {
        case SDL_BUTTON_LEFT: return 0;
        case SDL_BUTTON_RIGHT: return 1;
        case SDL_BUTTON_MIDDLE: return 2;
        case SDL_BUTTON_X1: return 3;
        default: return -1;
    }
}

// userdata is the SharedState given to SDL_AddEventWatch, so the watch has to be removed before
// that state goes away. The lock is taken only in the branches that change something.
int SDLCALL WatchEvents(void* userdata, SDL_Event* event) {
    auto* s = static_cast<SharedState*>(userdata);
    switch (event->type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const uint8_t code = SdlScancodeToKeyCode(event->key.keysym.scancode);
            // 0 means the key has no code; storing it would make unrelated keys share one entry.
            if (code != 0) {
                std::lock_guard<std::mutex> g(s->lock);
                s->keys[code] = event->type == SDL_KEYDOWN ? kHeld : 0;
                // A tap between two reads sets both arrays, the release clears only keys, and the
                // next read still reports the key once. Auto-repeat is left out: a repeat after a
                // read, followed by the release, would otherwise show the key as held for one read
                // too many.
                if (event->type == SDL_KEYDOWN && !event->key.repeat) s->pressedSinceRead[code] = kHeld;
            }
            break;
        }
        case SDL_MOUSEMOTION: {
            std::lock_guard<std::mutex> g(s->lock);
            // Several motions may arrive between two reads, so they are added up: xrel 3 and then
            // -1 is read as 2.
            s->mouseX += event->motion.xrel;
            s->mouseY += event->motion.yrel;
            break;
        }
        case SDL_MOUSEWHEEL: {
            std::lock_guard<std::mutex> g(s->lock);
            // A flipped wheel reports the opposite sign, which is undone here. Each notch counts
            // 120, so y = -2 on a normal wheel adds -240.
            const int32_t notches = event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event->wheel.y : event->wheel.y;
            s->mouseZ += notches * 120;
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const int slot = MouseButtonSlot(event->button.button);
            if (slot >= 0) {
                std::lock_guard<std::mutex> g(s->lock);
                s->mouseButtons[slot] = event->type == SDL_MOUSEBUTTONDOWN ? kHeld : 0;
            }
            break;
        }
        default: break;
    }
    // SDL ignores what an event watch returns; the event goes on to the queue either way.
    return 0;
}

// Indexed by an axis's byte offset divided by 4, so the order has to follow the axes of JoyState.
const char* const kAxisNames[kJoyAxes] = {"X Axis",     "Y Axis",     "Z Axis", "X Rotation",
                                          "Y Rotation", "Z Rotation", "Slider", "Slider 2"};

class SdlInputSystem;

// Keyboard and mouse: views of the shared state.
class SystemDevice : public IInputDevice {
public:
    // The state is borrowed from the SdlInputSystem, which must outlive this device.
    SystemDevice(SharedState* shared, bool keyboard) : shared_(shared), keyboard_(keyboard) {}
    // Accepted without effect, as the watch gathers input whatever level is asked for.
    InputResult SetCooperativeLevel(uint32_t) override { return InputResult::Ok; }
    InputResult SetDataFormat(DataFormat format) override {
        // Each of the two kinds takes just its own format; Acquire fails until one has been set.
        if (format != (keyboard_ ? DataFormat::Keyboard : DataFormat::Mouse)) return InputResult::Failed;
        format_ = format;
        return InputResult::Ok;
    }
    InputResult SetDeadZone(uint32_t) override { return InputResult::Failed; }
    InputResult SetAutoCenter(bool) override { return InputResult::Failed; }
    InputResult Acquire() override {
        if (format_ == DataFormat::None) return InputResult::Failed;
        // Only the change from unacquired to acquired clears anything, so calling Acquire again
        // loses no movement. keys and mouseButtons stay as they are: a key held down across the
        // acquisition is reported as held.
        if (!acquired_) {
            // Movement and taps from before the acquisition are not the player's input for us.
            std::lock_guard<std::mutex> g(shared_->lock);
            if (keyboard_) std::memset(shared_->pressedSinceRead, 0, kKeyboardStateSize);
            else shared_->mouseX = shared_->mouseY = shared_->mouseZ = 0;
        }
        acquired_ = true;
        return InputResult::Ok;
    }
    InputResult Unacquire() override {
        // The format is kept, so Acquire can follow without another SetDataFormat.
        acquired_ = false;
        return InputResult::Ok;
    }
    // There is nothing to fetch, because the watch has already updated the state; the result only
    // tells whether the device is acquired.
    InputResult Poll() override { return acquired_ ? InputResult::Ok : InputResult::NotAcquired; }
    // A read consumes what it reports: key taps and mouse movement are reset under the same lock
    // that copies them, so an event arriving meanwhile counts for the next read. Two devices of
    // the same kind share one state, and whichever reads first takes the taps or the movement.
    InputResult GetDeviceState(uint32_t size, void* data) override {
        if (!acquired_) return InputResult::NotAcquired;
        if (data == nullptr) return InputResult::Failed;
        std::lock_guard<std::mutex> g(shared_->lock);
        if (keyboard_) {
            // The size has to match exactly and is checked before anything is written or reset, so
            // a failed call loses no input.
            if (size != kKeyboardStateSize) return InputResult::Failed;
            auto* out = static_cast<uint8_t*>(data);
            for (uint32_t i = 0; i < kKeyboardStateSize; ++i) out[i] = shared_->keys[i] | shared_->pressedSinceRead[i];
            std::memset(shared_->pressedSinceRead, 0, kKeyboardStateSize);
        } else {
            if (size != sizeof(MouseState)) return InputResult::Failed;
            MouseState m;
            m.x = shared_->mouseX;
            m.y = shared_->mouseY;
            m.z = shared_->mouseZ;
            std::memcpy(m.buttons, shared_->mouseButtons, sizeof m.buttons);
            // Starts the next sum at zero; the buttons are states rather than sums and stay.
            shared_->mouseX = shared_->mouseY = shared_->mouseZ = 0;
            std::memcpy(data, &m, sizeof m);
        }
        return InputResult::Ok;
    }
    // Needs neither a data format nor an acquisition.
    InputResult GetCapabilities(DeviceCaps& caps) override {
        caps = DeviceCaps{};
        caps.flags = kCapsAttached;
        caps.devType = keyboard_ ? MakeDevType(kDevTypeKeyboard, 4) : MakeDevType(kDevTypeMouse, 2);
        caps.buttons = keyboard_ ? 128 : 4;
        caps.axes = keyboard_ ? 0 : 3;
        return InputResult::Ok;
    }
    InputResult GetObjectInfo(uint32_t offset, ObjectInfo& info) override {
        info = ObjectInfo{};
        info.offset = offset;
        if (keyboard_) {
            // For the keyboard the offset is the key code itself, which has to fit in the uint8_t
            // passed on below.
            if (offset > 255) return InputResult::Failed;
            const int sc = KeyCodeToSdlScancode(static_cast<uint8_t>(offset));
            if (sc == 0) return InputResult::Failed;
            // The key's name in the active layout, as the player reads it on the key cap.
            const char* name = SDL_GetKeyName(SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(sc)));
            // Keys without a name in the layout fall back to SDL's layout-independent scancode
            // name.
            if (name == nullptr || name[0] == 0) name = SDL_GetScancodeName(static_cast<SDL_Scancode>(sc));
            CopyName(info.name, name);
            return InputResult::Ok;
        }
        // The first three entries are the axes at offsets 0, 4 and 8, the null only fills the
        // group, and the buttons start at index 4. Offsets 12 to 15 are one byte per button: 13
        // gives 4 + 13 - 12 = 5, "Button 1".
        static const char* const kMouseObjects[] = {"X Axis", "Y Axis", "Wheel", nullptr,
                                                    "Button 0", "Button 1", "Button 2", "Button 3"};
        if (offset < 12 && offset % 4 == 0) {
            CopyName(info.name, kMouseObjects[offset / 4]);
            return InputResult::Ok;
        }
        if (offset >= 12 && offset < 16) {
            CopyName(info.name, kMouseObjects[4 + offset - 12]);
            return InputResult::Ok;
        }
        return InputResult::Failed;
    }
    IForceEffect* CreateEffect(EffectKind, const EffectParams&) override { return nullptr; }

private:
    SharedState* shared_;
    bool keyboard_;
    DataFormat format_ = DataFormat::None;
    bool acquired_ = false;
};

// A joystick position among the attached ones, with the names the game sees.
struct JoystickEntry {
    // SDL's index holds only until the device list changes, so it is used right after listing; the
    // instance GUID is what lasts.
    int deviceIndex = -1;
    DeviceInstance instance;
};

// axes matters for wheels only. A wheel with 3 axes is given dual pedals; one whose axes could not
// be counted arrives with 0 and becomes the limited type.
uint32_t DevTypeOf(int deviceIndex, int axes) {
    switch (SDL_JoystickGetDeviceType(deviceIndex)) {
        case SDL_JOYSTICK_TYPE_GAMECONTROLLER: return MakeDevType(kDevTypeGamepad, 2);
        case SDL_JOYSTICK_TYPE_WHEEL: {
            const uint32_t subtype = axes >= 4   ? kDrivingThreePedals
                                     : axes == 3 ? kDrivingDualPedals
                                     : axes == 2 ? kDrivingCombinedPedals
                                                 : kDrivingLimited;
            return MakeDevType(kDevTypeDriving, subtype);
        }
        case SDL_JOYSTICK_TYPE_FLIGHT_STICK:
        case SDL_JOYSTICK_TYPE_THROTTLE: return MakeDevType(kDevTypeFlight, 2);
        default:
            // For types not handled above, having a game controller mapping in SDL decides between
            // gamepad and joystick.
            return SDL_IsGameController(deviceIndex) ? MakeDevType(kDevTypeGamepad, 2)
                                                     : MakeDevType(kDevTypeJoystick, 2);
    }
}

// Every attached joystick in SDL's order, with identical devices told apart by their position.
int ListJoysticks(JoystickEntry* out, int capacity) {
    const int count = SDL_NumJoysticks();
    int n = 0;
    SDL_JoystickGUID seen[64];
    // 64 is the size of seen, so the list ends there even when the caller offers more room.
    for (int i = 0; i < count && n < capacity && n < 64; ++i) {
        SDL_JoystickGUID g = SDL_JoystickGetDeviceGUID(i);
        int occurrence = 0;
        // Counts the earlier devices with the same SDL GUID. Two identical pads get 0 and 1, and
        // so different instance GUIDs; the number follows the list order at the time of the call.
        for (int k = 0; k < n; ++k) {
            if (std::memcmp(seen[k].data, g.data, 16) == 0) ++occurrence;
        }
        seen[n] = g;
        JoystickEntry& e = out[n++];
        e.deviceIndex = i;
        e.instance = DeviceInstance{};
        e.instance.instanceGuid = MakeInstanceGuid(g.data, occurrence);
        e.instance.productGuid =
            MakeProductGuid(SDL_JoystickGetDeviceVendor(i), SDL_JoystickGetDeviceProduct(i), g.data);
        // The axis count decides a wheel's pedal layout; it is only known once the device is open.
        int axes = 0;
        if (SDL_JoystickGetDeviceType(i) == SDL_JOYSTICK_TYPE_WHEEL) {
            // SDL counts the opens of a joystick, so closing it here leaves a wheel open that a
            // JoystickDevice is using.
            SDL_Joystick* j = SDL_JoystickOpen(i);
            if (j != nullptr) {
                axes = SDL_JoystickNumAxes(j);
                SDL_JoystickClose(j);
            }
        }
        e.instance.devType = DevTypeOf(i, axes);
        CopyName(e.instance.instanceName, SDL_JoystickNameForIndex(i));
        CopyName(e.instance.productName, SDL_JoystickNameForIndex(i));
    }
    return n;
}

constexpr int kMaxListed = 64;

class JoystickDevice;

class HapticEffect : public IForceEffect {
public:
    // id is SDL's effect number within the haptic device open at that generation. The device is
    // borrowed and must outlive the effect, whose destructor still asks it for its haptic handle.
    HapticEffect(JoystickDevice* device, EffectKind kind, int id, uint32_t generation)
        : device_(device), kind_(kind), id_(id), generation_(generation) {}
    ~HapticEffect() override;
    InputResult SetParameters(const EffectParams& params) override;
    InputResult Start() override;
    InputResult Stop() override;
    InputResult GetStatus(uint32_t& status) override;
    InputResult Unload() override;

private:
    // The haptic device while this effect still exists on it, otherwise null; the other methods go
    // through it before they touch SDL.
    SDL_Haptic* Live();
    JoystickDevice* device_;
    EffectKind kind_;
    // -1 once unloaded, after which Live returns null for good.
    int id_;
    uint32_t generation_;
    // Our own record of Start and Stop, used when the device cannot report its status.
    bool running_ = false;
};

// Builds the SDL effect for both creation and update. Gain and magnitude are limited to 10000 and
// folded into one level, since SDL effects carry no gain of their own.
SDL_HapticEffect ToSdl(EffectKind kind, const EffectParams& p) {
    SDL_HapticEffect e;
    // Fields not set below stay zero, which means no delay and no envelope.
    std::memset(&e, 0, sizeof e);
    const int64_t gain = std::min<uint32_t>(p.gain, 10000);
    // Magnitude 5000 at gain 5000 gives 2500, and that gives level 2500 * 32767 / 10000 = 8191.
    // The extremes are +-32767, so the level fits a Sint16 and so does its absolute value.
    const int64_t magnitude = std::clamp<int64_t>(p.magnitude, -10000, 10000) * gain / 10000;
    const auto level = static_cast<Sint16>(magnitude * 32767 / 10000);
    // SDL counts in milliseconds, so 500000 becomes 500; the infinite value is translated before
    // the division could turn it into an ordinary length.
    const Uint32 length = p.duration == kInfinite ? SDL_HAPTIC_INFINITY : p.duration / 1000;
    if (kind == EffectKind::ConstantForce) {
        e.type = SDL_HAPTIC_CONSTANT;
        e.constant.direction.type = SDL_HAPTIC_CARTESIAN;
        e.constant.direction.dir[0] = 1;
        e.constant.length = length;
        e.constant.level = level;
    } else {
        e.type = SDL_HAPTIC_SINE;
        e.periodic.direction.type = SDL_HAPTIC_CARTESIAN;
        e.periodic.direction.dir[0] = 1;
        e.periodic.length = length;
        // The period field has 16 bits and must not be zero: 20000 becomes 20, and anything below
        // 1000 becomes 1.
        e.periodic.period = static_cast<Uint16>(std::clamp<uint32_t>(p.period / 1000, 1, 65535));
        // The sine takes only the strength; the sign of the magnitude is dropped.
        e.periodic.magnitude = static_cast<Sint16>(std::abs(level));
    }
    return e;
}

class JoystickDevice : public IInputDevice {
public:
    // Only stores the identity; Open has to succeed before the device is used.
    JoystickDevice(const DeviceGuid& instance, ScriptedPads* scripted) : guid_(instance), scripted_(scripted) {}
    ~JoystickDevice() override { Close(); }

    // Finds the device by its instance GUID in a fresh list, because its index may have changed
    // since it was enumerated. CreateDevice calls this first, and Acquire calls it again after a
    // Close when the device was unplugged.
    bool Open() {
        JoystickEntry list[kMaxListed];
        const int n = ListJoysticks(list, kMaxListed);
        for (int i = 0; i < n; ++i) {
            if (list[i].instance.instanceGuid == guid_) {
                joystick_ = SDL_JoystickOpen(list[i].deviceIndex);
                if (joystick_ == nullptr) return false;
                // Opened a second time through the controller API for its mapping. A null pad_
                // selects the raw joystick layout in the methods below, so a failure here still
                // leaves a usable joystick.
                if (SDL_IsGameController(list[i].deviceIndex)) pad_ = SDL_GameControllerOpen(list[i].deviceIndex);
                devType_ = list[i].instance.devType;
                // Effects created before this opening no longer match and are treated as lost.
                ++generation_;
                // Force feedback is optional: if any step fails, haptic_ stays null and Open still
                // succeeds.
                if (SDL_WasInit(SDL_INIT_HAPTIC) != 0 && SDL_JoystickIsHaptic(joystick_) == SDL_TRUE) {
                    haptic_ = SDL_HapticOpenFromJoystick(joystick_);
                    if (haptic_ != nullptr) {
                        hapticCaps_ = SDL_HapticQuery(haptic_);
                        // Full device gain, as ToSdl has already worked each effect's gain into
                        // its level.
                        if (hapticCaps_ & SDL_HAPTIC_GAIN) SDL_HapticSetGain(haptic_, 100);
                    }
                }
                return true;
            }
        }
        return false;
    }

    void Close() {
        // The haptic device was opened from the joystick, so it is closed first. The pointers are
        // cleared afterwards, so a second Close does nothing and HapticFor gives null.
        if (haptic_ != nullptr) SDL_HapticClose(haptic_);
        if (pad_ != nullptr) SDL_GameControllerClose(pad_);
        if (joystick_ != nullptr) SDL_JoystickClose(joystick_);
        haptic_ = nullptr;
        pad_ = nullptr;
        joystick_ = nullptr;
        hapticCaps_ = 0;
    }

    bool Attached() const { return joystick_ != nullptr && SDL_JoystickGetAttached(joystick_) == SDL_TRUE; }

    InputResult SetCooperativeLevel(uint32_t) override { return InputResult::Ok; }
    InputResult SetDataFormat(DataFormat format) override {
        if (format != DataFormat::Joystick) return InputResult::Failed;
        format_ = format;
        return InputResult::Ok;
    }
    InputResult SetDeadZone(uint32_t deadZone) override {
        // The dead zone is in ten-thousandths of an axis's deflection from the centre: 1000 is a
        // tenth.
        if (deadZone > 10000) return InputResult::Failed;
        deadZone_ = deadZone;
        return InputResult::Ok;
    }
    InputResult SetAutoCenter(bool on) override {
        // Remembered even when the device cannot do it now, so that Acquire can apply it after a
        // reopening.
        autoCenter_ = on;
        if (haptic_ == nullptr || !(hapticCaps_ & SDL_HAPTIC_AUTOCENTER)) return InputResult::Failed;
        return SDL_HapticSetAutocenter(haptic_, on ? 100 : 0) == 0 ? InputResult::Ok : InputResult::Failed;
    }
    // Also the way back after InputLost: while the device is missing it returns InputLost again
    // and can be called repeatedly, and once the device is back its handles are renewed. Format
    // and dead zone survive this, effects do not.
    InputResult Acquire() override {
        if (format_ == DataFormat::None) return InputResult::Failed;
        if (!Attached()) {
            // Unplugged: a device that came back (same instance GUID) is opened again.
            SDL_JoystickUpdate();
            Close();
            if (!Open()) return InputResult::InputLost;
            if (haptic_ != nullptr && (hapticCaps_ & SDL_HAPTIC_AUTOCENTER))
                SDL_HapticSetAutocenter(haptic_, autoCenter_ ? 100 : 0);
        }
        acquired_ = true;
        return InputResult::Ok;
    }
    InputResult Unacquire() override {
        acquired_ = false;
        return InputResult::Ok;
    }
    InputResult Poll() override {
        if (!acquired_) return InputResult::NotAcquired;
        // Order matters: Pump sets the virtual pads, SDL_JoystickUpdate takes those values over,
        // and only then is the state current for GetDeviceState.
        if (scripted_ != nullptr) scripted_->Pump();
        SDL_JoystickUpdate();
        if (!Attached()) {
            // The caller has to go through Acquire again, which reopens the device.
            acquired_ = false;
            return InputResult::InputLost;
        }
        return InputResult::Ok;
    }
    // Reports the state as of the last SDL_JoystickUpdate, so Poll comes first. Game pads take the
    // ReadPad path and other joysticks are copied control by control.
    InputResult GetDeviceState(uint32_t size, void* data) override {
        if (!acquired_) return InputResult::NotAcquired;
        if (!Attached()) {
            acquired_ = false;
            return InputResult::InputLost;
        }
        if (size != sizeof(JoyState) || data == nullptr) return InputResult::Failed;
        // Placed after the checks, so a call that fails does not let held script lines overwrite a
        // state the game has not seen.
        if (scripted_ != nullptr) scripted_->MarkRead(SDL_JoystickInstanceID(joystick_));
        JoyState s;
        if (pad_ != nullptr) {
            ReadPad(s);
            std::memcpy(data, &s, sizeof s);
            return InputResult::Ok;
        }
        const int axes = std::min(SDL_JoystickNumAxes(joystick_), kJoyAxes);
        for (int i = 0; i < kJoyAxes; ++i) {
            int32_t v = i < axes ? SDL_JoystickGetAxis(joystick_, i) : 0;
            // With deadZone_ 1000 the limit is 32768000, so values up to 3276 become 0 and 3277
            // passes unchanged. Both products stay within 327680000 and fit in 32 bits.
            if (deadZone_ > 0 && std::abs(v) * 10000 <= static_cast<int32_t>(deadZone_) * 32768) v = 0;
            // Shifts SDL's signed value to the game's range; axes the device lacks were set to 0
            // and so rest at the centre.
            JoyAxis(s, i) = v + kAxisCentre;
        }
        const int hats = SDL_JoystickNumHats(joystick_);
        for (int j = 0; j < kJoyPovs; ++j) s.pov[j] = j < hats ? HatToPov(SDL_JoystickGetHat(joystick_, j)) : kPovCentred;
        const int buttons = std::min(SDL_JoystickNumButtons(joystick_), kJoyButtons);
        for (int b = 0; b < buttons; ++b) s.buttons[b] = SDL_JoystickGetButton(joystick_, b) ? kHeld : 0;
        std::memcpy(data, &s, sizeof s);
        return InputResult::Ok;
    }
    // Works without an acquisition. An unplugged device that is not closed yet still answers, but
    // without the attached flag.
    InputResult GetCapabilities(DeviceCaps& caps) override {
        caps = DeviceCaps{};
        if (joystick_ == nullptr) return InputResult::InputLost;
        caps.flags = Attached() ? kCapsAttached : 0;
        // The flag stands for constant force only; a device that can play just sine effects does
        // not get it, though CreateEffect accepts it.
        if (haptic_ != nullptr && (hapticCaps_ & SDL_HAPTIC_CONSTANT)) caps.flags |= kCapsForceFeedback;
        caps.devType = devType_;
        caps.axes = static_cast<uint32_t>(NumAxes());
        caps.buttons = static_cast<uint32_t>(NumButtons());
        caps.povs = static_cast<uint32_t>(NumHats());
        return InputResult::Ok;
    }
    // The offset is a position in JoyState: axes at steps of 4 bytes, then hats at steps of 4,
    // then buttons at one byte each. An offset inside an axis or hat, or past what the device has,
    // fails.
    InputResult GetObjectInfo(uint32_t offset, ObjectInfo& info) override {
        info = ObjectInfo{};
        info.offset = offset;
        if (joystick_ == nullptr) return InputResult::Failed;
        if (offset < kJoyOffsetPov) {
            if (offset % 4 != 0 || static_cast<int>(offset / 4) >= NumAxes())
                return InputResult::Failed;
            CopyName(info.name, kAxisNames[offset / 4]);
            return InputResult::Ok;
        }
        if (offset < kJoyOffsetButton) {
            const int j = static_cast<int>(offset - kJoyOffsetPov) / 4;
            if ((offset - kJoyOffsetPov) % 4 != 0 || j >= NumHats()) return InputResult::Failed;
            // The first hat carries no number and the next is "Hat Switch 2"; buttons below count
            // from 0.
            if (j == 0) CopyName(info.name, "Hat Switch");
            else std::snprintf(info.name, kDeviceNameSize, "Hat Switch %d", j + 1);
            return InputResult::Ok;
        }
        const int b = static_cast<int>(offset - kJoyOffsetButton);
        if (b >= kJoyButtons || b >= NumButtons()) return InputResult::Failed;
        std::snprintf(info.name, kDeviceNameSize, "Button %d", b);
        return InputResult::Ok;
    }
    // Null when the device has no haptics, lacks this kind of effect or has no room for it. The
    // caller owns the result and deletes it before the device.
    IForceEffect* CreateEffect(EffectKind kind, const EffectParams& params) override {
        if (haptic_ == nullptr) return nullptr;
        const unsigned need = kind == EffectKind::ConstantForce ? SDL_HAPTIC_CONSTANT : SDL_HAPTIC_SINE;
        if (!(hapticCaps_ & need)) return nullptr;
        SDL_HapticEffect e = ToSdl(kind, params);
        const int id = SDL_HapticNewEffect(haptic_, &e);
        if (id < 0) return nullptr;
        return new HapticEffect(this, kind, id, generation_);
    }

    // A different generation means the effect was created before a reopening; its id could now
    // belong to another effect.
    SDL_Haptic* HapticFor(uint32_t generation) const { return generation == generation_ ? haptic_ : nullptr; }
    unsigned HapticCaps() const { return hapticCaps_; }

private:
    // A device SDL knows as a game pad is shown in the layout such pads have always had for the
    // game: X/Y the left stick, Z both triggers on one axis (the left one pushing up, the right one
    // down, so they work as combined pedals), X/Y rotation the right stick, buttons A, B, X, Y, the
    // shoulders, Back, Start and the stick clicks, and the d-pad as the hat.
    static constexpr int kPadAxes = 5;
    static constexpr int kPadButtons = 10;
    // The position in this list is the game's button number: 0 is A, 4 the left shoulder, 9 the
    // right stick click. Reordering it would change what existing button assignments mean.
    static constexpr SDL_GameControllerButton kPadButtonOrder[kPadButtons] = {
        SDL_CONTROLLER_BUTTON_A,         SDL_CONTROLLER_BUTTON_B,          SDL_CONTROLLER_BUTTON_X,
        SDL_CONTROLLER_BUTTON_Y,         SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
        SDL_CONTROLLER_BUTTON_BACK,      SDL_CONTROLLER_BUTTON_START,      SDL_CONTROLLER_BUTTON_LEFTSTICK,
        SDL_CONTROLLER_BUTTON_RIGHTSTICK};

    // These counts follow the layout in use, so capabilities and object names agree with what
    // GetDeviceState fills in. SDL reports errors as negative counts, which become 0.
    int NumAxes() const { return pad_ ? kPadAxes : std::max(0, SDL_JoystickNumAxes(joystick_)); }
    int NumButtons() const { return pad_ ? kPadButtons : std::max(0, SDL_JoystickNumButtons(joystick_)); }
    int NumHats() const { return pad_ ? 1 : std::max(0, SDL_JoystickNumHats(joystick_)); }

    void ReadPad(JoyState& s) const {
        auto axis = [&](SDL_GameControllerAxis a) { return static_cast<int32_t>(SDL_GameControllerGetAxis(pad_, a)); };
        // The pad layout fills five axes; the remaining ones have to rest at the centre, not at
        // one end.
        for (int i = 0; i < kJoyAxes; ++i) JoyAxis(s, i) = kAxisCentre;
        s.lX = axis(SDL_CONTROLLER_AXIS_LEFTX) + kAxisCentre;
        s.lY = axis(SDL_CONTROLLER_AXIS_LEFTY) + kAxisCentre;
        const int32_t left = std::max(0, axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT));
        const int32_t right = std::max(0, axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
        // Both triggers pressed equally cancel out: 32767 - 32767 leaves the centre. Only the left
        // one fully pressed gives kAxisCentre + 32767.
        s.lZ = std::clamp(kAxisCentre + (left - right), 0, 65535);
        s.lRx = axis(SDL_CONTROLLER_AXIS_RIGHTX) + kAxisCentre;
        s.lRy = axis(SDL_CONTROLLER_AXIS_RIGHTY) + kAxisCentre;
        // Applied after the triggers are combined, so it covers the shared axis too. The distance
        // is measured from kAxisCentre because the values are already shifted.
        if (deadZone_ > 0) {
            for (int i = 0; i < kPadAxes; ++i) {
                int32_t& v = JoyAxis(s, i);
                if (std::abs(v - kAxisCentre) * 10000 <= static_cast<int32_t>(deadZone_) * 32768) v = kAxisCentre;
            }
        }
        for (int b = 0; b < kPadButtons; ++b)
            s.buttons[b] = SDL_GameControllerGetButton(pad_, kPadButtonOrder[b]) ? kHeld : 0;
        // The d-pad buttons are joined into SDL's hat bits so that HatToPov serves pads and
        // joysticks alike.
        Uint8 hat = SDL_HAT_CENTERED;
        if (SDL_GameControllerGetButton(pad_, SDL_CONTROLLER_BUTTON_DPAD_UP)) hat |= SDL_HAT_UP;
        if (SDL_GameControllerGetButton(pad_, SDL_CONTROLLER_BUTTON_DPAD_DOWN)) hat |= SDL_HAT_DOWN;
        if (SDL_GameControllerGetButton(pad_, SDL_CONTROLLER_BUTTON_DPAD_LEFT)) hat |= SDL_HAT_LEFT;
        if (SDL_GameControllerGetButton(pad_, SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) hat |= SDL_HAT_RIGHT;
        s.pov[0] = HatToPov(hat);
        for (int j = 1; j < kJoyPovs; ++j) s.pov[j] = kPovCentred;
    }

    // Angles are hundredths of a degree clockwise from up, so right is 9000. Combinations that are
    // no direction, such as up with down, end in the default and read as centred.
    static uint32_t HatToPov(Uint8 hat) {
        switch (hat) {
            case SDL_HAT_UP: return 0;
            case SDL_HAT_RIGHTUP: return 4500;
            case SDL_HAT_RIGHT: return 9000;
            case SDL_HAT_RIGHTDOWN: return 13500;
            case SDL_HAT_DOWN: return 18000;
            case SDL_HAT_LEFTDOWN: return 22500;
            case SDL_HAT_LEFT: return 27000;
            case SDL_HAT_LEFTUP: return 31500;
            default: return kPovCentred;
        }
    }

    // Identifies the device across unplugging; Open searches for it.
    DeviceGuid guid_;
    ScriptedPads* scripted_;  // the system's scripted pads, null without them
    SDL_Joystick* joystick_ = nullptr;
    SDL_GameController* pad_ = nullptr;
    SDL_Haptic* haptic_ = nullptr;
    unsigned hapticCaps_ = 0;
    uint32_t devType_ = 0;
    uint32_t generation_ = 0;  // counts reopenings, so effects of an unplugged device go stale
    DataFormat format_ = DataFormat::None;
    uint32_t deadZone_ = 0;
    // Starts as on, so a device reopened before any SetAutoCenter call has its centring switched
    // on.
    bool autoCenter_ = true;
    bool acquired_ = false;
};

HapticEffect::~HapticEffect() { Unload(); }

SDL_Haptic* HapticEffect::Live() { return id_ >= 0 ? device_->HapticFor(generation_) : nullptr; }

InputResult HapticEffect::SetParameters(const EffectParams& params) {
    SDL_Haptic* h = Live();
    if (h == nullptr) return InputResult::InputLost;
    // The kind is fixed at creation, since SDL cannot change an effect's type in an update.
    SDL_HapticEffect e = ToSdl(kind_, params);
    return SDL_HapticUpdateEffect(h, id_, &e) == 0 ? InputResult::Ok : InputResult::Failed;
}

InputResult HapticEffect::Start() {
    SDL_Haptic* h = Live();
    if (h == nullptr) return InputResult::InputLost;
    // Plays the effect once, for the length set in its parameters.
    if (SDL_HapticRunEffect(h, id_, 1) != 0) return InputResult::Failed;
    running_ = true;
    return InputResult::Ok;
}

InputResult HapticEffect::Stop() {
    SDL_Haptic* h = Live();
    if (h == nullptr) return InputResult::InputLost;
    // Cleared before the call, so the record says stopped even when SDL reports an error.
    running_ = false;
    return SDL_HapticStopEffect(h, id_) == 0 ? InputResult::Ok : InputResult::Failed;
}

InputResult HapticEffect::GetStatus(uint32_t& status) {
    status = 0;
    SDL_Haptic* h = Live();
    if (h == nullptr) return InputResult::InputLost;
    if (device_->HapticCaps() & SDL_HAPTIC_STATUS) {
        const int s = SDL_HapticGetEffectStatus(h, id_);
        if (s < 0) return InputResult::Failed;
        // SDL answers 1 for playing, 0 for stopped and a negative number for an error.
        status = s == 1 ? kEffectPlaying : 0;
    } else {
        status = running_ ? kEffectPlaying : 0;  // the device cannot tell; trust our own record
    }
    return InputResult::Ok;
}

InputResult HapticEffect::Unload() {
    SDL_Haptic* h = Live();
    // Destroyed only on the opening it was created on; after a Close, SDL has already freed it
    // with the haptic device. Clearing the id lets the destructor run this again without effect.
    if (h != nullptr) SDL_HapticDestroyEffect(h, id_);
    id_ = -1;
    running_ = false;
    return InputResult::Ok;
}

class SdlInputSystem : public IInputSystem {
public:
    SdlInputSystem() {
        // Set before the subsystem starts, so joysticks are read from the beginning even while the
        // window lacks the focus.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        // Each result is kept, so the destructor quits just the subsystems that started. Only a
        // failure of the events one makes the system unusable.
        events_ = SDL_InitSubSystem(SDL_INIT_EVENTS) == 0;
        joysticks_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
        // Without permission on the event devices SDL_Haptic is not available; input works anyway.
        haptic_ = SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;
        if (joysticks_) {
            // The layer reads joystick state directly; per-motion events would only fill the queue
            // of the window pump.
            for (int i = 0; i < kQuietEventCount; ++i) savedStates_[i] = SDL_EventState(kQuietEvents[i], SDL_IGNORE);
            // Attached before the game lists its devices, so it finds them like plugged-in pads.
            scripted_ = ScriptedPads::FromEnvironment();
        }
        // The address of shared_ is registered with SDL and has to stay valid until the destructor
        // removes the watch.
        if (events_) SDL_AddEventWatch(WatchEvents, &shared_);
    }
    ~SdlInputSystem() override {
        // The watch goes first because it writes into shared_. Devices made by CreateDevice must
        // be deleted before this runs, as they use shared_ or open SDL handles.
        if (events_) {
            SDL_DelEventWatch(WatchEvents, &shared_);
            SDL_QuitSubSystem(SDL_INIT_EVENTS);
        }
        if (haptic_) SDL_QuitSubSystem(SDL_INIT_HAPTIC);
        // Released by hand: its destructor closes and detaches SDL joysticks, which needs the
        // subsystem that is quit below, whereas the member itself would be destroyed only after
        // this body.
        scripted_.reset();
        if (joysticks_) {
            // Puts back the event settings found at construction, so other users of SDL in the
            // process get their joystick events again.
            for (int i = 0; i < kQuietEventCount; ++i) SDL_EventState(kQuietEvents[i], savedStates_[i]);
            SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        }
    }
    bool Usable() const { return events_; }

    // Reports the mouse, the keyboard and then the joysticks; a false result from the callback
    // ends the listing at once. The records are locals of this call, so a callback that needs one
    // later has to copy it.
    void EnumDevices(EnumDevicesFn callback, void* context) override {
        if (callback == nullptr) return;
        DeviceInstance mouse;
        mouse.instanceGuid = mouse.productGuid = MouseGuid();
        mouse.devType = MakeDevType(kDevTypeMouse, 2);
        CopyName(mouse.instanceName, "Mouse");
        CopyName(mouse.productName, "Mouse");
        if (!callback(mouse, context)) return;
        DeviceInstance keyboard;
        keyboard.instanceGuid = keyboard.productGuid = KeyboardGuid();
        keyboard.devType = MakeDevType(kDevTypeKeyboard, 4);
        CopyName(keyboard.instanceName, "Keyboard");
        CopyName(keyboard.productName, "Keyboard");
        if (!callback(keyboard, context)) return;
        if (!joysticks_) return;
        // Lets SDL notice devices plugged in or removed since the last update.
        SDL_JoystickUpdate();
        JoystickEntry list[kMaxListed];
        const int n = ListJoysticks(list, kMaxListed);
        for (int i = 0; i < n; ++i) {
            if (!callback(list[i].instance, context)) return;
        }
    }

    // The caller owns the device. Null means that no attached joystick has this GUID or that it
    // could not be opened.
    IInputDevice* CreateDevice(const DeviceGuid& instance) override {
        if (instance == KeyboardGuid()) return new SystemDevice(&shared_, true);
        if (instance == MouseGuid()) return new SystemDevice(&shared_, false);
        if (!joysticks_) return nullptr;
        auto* device = new JoystickDevice(instance, scripted_.get());
        if (!device->Open()) {
            delete device;
            return nullptr;
        }
        return device;
    }

private:
    static constexpr int kQuietEventCount = 8;
    static constexpr Uint32 kQuietEvents[kQuietEventCount] = {
        SDL_JOYAXISMOTION,        SDL_JOYBALLMOTION,        SDL_JOYHATMOTION,       SDL_JOYBUTTONDOWN,
        SDL_JOYBUTTONUP,          SDL_CONTROLLERAXISMOTION, SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLERBUTTONUP};
    // savedStates_[i] belongs to kQuietEvents[i], so both arrays share one length and order.
    Uint8 savedStates_[kQuietEventCount] = {};
    SharedState shared_;
    std::unique_ptr<ScriptedPads> scripted_;
    bool events_ = false;
    bool joysticks_ = false;
    bool haptic_ = false;
};

}  // namespace

DeviceGuid MakeProductGuid(uint16_t vendor, uint16_t product, const uint8_t sdlGuid[16]) {
    // Without vendor and product numbers the SDL GUID is hashed instead. The salt differs from the
    // one for instances, so the two kinds of GUID do not coincide by construction.
    if (vendor == 0 && product == 0) return GuidFromHash(sdlGuid, 16, 0x70726f64ull);
    DeviceGuid g;
    // Product in the high half, vendor in the low: vendor 0x1234 and product 0x5678 give
    // 0x56781234. Identical models share this GUID.
    g.data1 = (static_cast<uint32_t>(product) << 16) | vendor;
    static const uint8_t kTail[8] = {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'};
    std::memcpy(g.data4, kTail, sizeof kTail);
    return g;
}

DeviceGuid MakeInstanceGuid(const uint8_t sdlGuid[16], int occurrence) {
    uint8_t bytes[20];
    std::memcpy(bytes, sdlGuid, 16);
    // The occurrence is appended as four bytes, lowest first whatever the machine's byte order: 1
    // becomes 1, 0, 0, 0. The second of two equal devices thus hashes differently.
    for (int i = 0; i < 4; ++i) bytes[16 + i] = static_cast<uint8_t>(static_cast<uint32_t>(occurrence) >> (8 * i));
    return GuidFromHash(bytes, sizeof bytes, 0x696e7374ull);
}

DeviceGuid KeyboardGuid() {
    static const uint8_t kName[] = "system keyboard";
    // The size leaves out the terminating NUL. The text is the device's identity, so editing it
    // would make CreateDevice refuse a GUID kept from before.
    return GuidFromHash(kName, sizeof kName - 1, 0);
}

DeviceGuid MouseGuid() {
    static const uint8_t kName[] = "system mouse";
    return GuidFromHash(kName, sizeof kName - 1, 0);
}

// The caller owns the system. Missing joystick or haptic support is tolerated, and keyboard and
// mouse then work alone.
IInputSystem* CreateSdlInputSystem() {
    auto* system = new SdlInputSystem();
    if (!system->Usable()) {
        delete system;
        return nullptr;
    }
    return system;
}

}  // namespace Platform
