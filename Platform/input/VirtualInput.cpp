/*
 * Keeps a list of in-memory devices that two sides work on. The VirtualInput functions at the end
 * set keys, axes and faults, while the device and effect objects handed to the program read that
 * state and log force feedback. Both sides reach a device through its integer handle, an index
 * into gDevices that is looked up again on each call. Unplugging leaves the entry in place, so a
 * handle keeps its meaning until Reset empties the list.
 */
#include "Platform/input/VirtualInput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Platform/input/SdlInput.h"

namespace Platform {
namespace {

// Selects the state block GetDeviceState copies out and the one data format SetDataFormat accepts.
enum class Kind { Keyboard, Mouse, Joystick };

// One simulated device of whichever kind. It carries the state of all three kinds, but a read
// copies out just the block that matches kind.
struct VDevice {
    Kind kind = Kind::Joystick;
    VirtualJoystickDesc desc;
    // An unplugged device is skipped by enumeration and creation and its reads are lost, yet it
    // keeps its slot, handle and input state.
    bool plugged = true;
    // Makes reads return Failed while the device stays plugged and acquired, so the reader meets
    // an error that is not a loss.
    bool failing = false;
    uint8_t keys[kKeyboardStateSize] = {};
    MouseState mouse;
    JoyState joy;
    VirtualEffectLog effects;
    // Counts Acquire calls that got past the format check, including those refused because the
    // device was unplugged, so retries show up.
    int32_t acquires = 0;
    uint32_t generation = 0;  // counts unpluggings: effects do not survive them
};

// Main thread only, like the code that drives it.
std::vector<std::unique_ptr<VDevice>> gDevices;
// Indices into gDevices, or -1 until AddSystemDevices runs; Get turns -1 into nullptr, so the key
// and mouse setters then do nothing.
int gKeyboard = -1;
int gMouse = -1;
// Lets Effects return a reference even for a handle that names no device.
VirtualEffectLog gNoEffects;

// Returns nullptr for a handle out of range. The pointer survives later additions, since the
// vector moves its unique_ptrs and not the devices, but Reset frees it.
VDevice* Get(int handle) {
    if (handle < 0 || handle >= static_cast<int>(gDevices.size())) return nullptr;
    return gDevices[static_cast<size_t>(handle)].get();
}

// Cuts a long name to kDeviceNameSize - 1 characters and terminates it; out must have room for
// kDeviceNameSize bytes.
void CopyName(char* out, const char* name) { std::snprintf(out, kDeviceNameSize, "%s", name); }

// Plays nothing and writes each request into the device's log. The playing flags belong to the
// device, so two effects of one kind share them. The generation noted at creation ties the effect
// to that plugged-in period.
class VEffect : public IForceEffect {
public:
    VEffect(int handle, EffectKind kind) : handle_(handle), kind_(kind) {
        if (VDevice* d = Get(handle_)) {
            ++d->effects.liveEffects;
            generation_ = d->generation;
        }
    }
    // Uses Get and not Live: an effect that outlived an unplugging must still lower the count its
    // constructor raised, or liveEffects would stay too high.
    ~VEffect() override {
        if (VDevice* d = Get(handle_)) --d->effects.liveEffects;
    }
    InputResult SetParameters(const EffectParams& p) override {
        VDevice* d = Live();
        if (d == nullptr) return InputResult::InputLost;
        // Gain counts in ten-thousandths and is capped at 10000: magnitude 8000 with gain 5000
        // logs 4000. The product is formed in 64 bits because a magnitude above 214748 times 10000
        // would overflow 32.
        const int32_t m = static_cast<int32_t>(static_cast<int64_t>(p.magnitude) * std::min<uint32_t>(p.gain, 10000) / 10000);
        if (kind_ == EffectKind::ConstantForce) {
            d->effects.constantMagnitude = m;
            ++d->effects.constantUpdates;
        } else {
            d->effects.sineMagnitude = m;
            d->effects.sinePeriod = p.period;
            ++d->effects.sineUpdates;
        }
        return InputResult::Ok;
    }
    InputResult Start() override {
        VDevice* d = Live();
        if (d == nullptr) return InputResult::InputLost;
        if (kind_ == EffectKind::ConstantForce) {
            d->effects.constantPlaying = true;
            ++d->effects.constantStarts;
        } else {
            d->effects.sinePlaying = true;
            ++d->effects.sineStarts;
        }
        return InputResult::Ok;
    }
    InputResult Stop() override {
        VDevice* d = Live();
        if (d == nullptr) return InputResult::InputLost;
        if (kind_ == EffectKind::ConstantForce) {
            d->effects.constantPlaying = false;
        } else {
            d->effects.sinePlaying = false;
            ++d->effects.sineStops;
        }
        return InputResult::Ok;
    }
    // The status is cleared before the device is looked up, so a caller that gets InputLost reads
    // "not playing" and no stale value.
    InputResult GetStatus(uint32_t& status) override {
        status = 0;
        VDevice* d = Live();
        if (d == nullptr) return InputResult::InputLost;
        const bool playing = kind_ == EffectKind::ConstantForce ? d->effects.constantPlaying : d->effects.sinePlaying;
        status = playing ? kEffectPlaying : 0;
        return InputResult::Ok;
    }
    // Goes through Get, so unloading also succeeds for an effect whose device was unplugged or
    // removed.
    InputResult Unload() override {
        VDevice* d = Get(handle_);
        if (d == nullptr) return InputResult::Ok;
        if (kind_ == EffectKind::ConstantForce) d->effects.constantPlaying = false;
        else d->effects.sinePlaying = false;
        ++d->effects.unloads;
        return InputResult::Ok;
    }

private:
    // An effect made in generation 0 is dead once an unplugging raises the count to 1. Plugging
    // the device in again does not revive it; the caller has to create a new one.
    VDevice* Live() {
        VDevice* d = Get(handle_);
        return d != nullptr && d->plugged && d->generation == generation_ ? d : nullptr;
    }
    int handle_;
    EffectKind kind_;
    uint32_t generation_ = 0;
};

// Format and acquisition belong to this object, while input state belongs to the device. Two
// objects on one device therefore see the same keys, and mouse movement read by one is gone for
// the other.
class VInputDevice : public IInputDevice {
public:
    explicit VInputDevice(int handle) : handle_(handle) {}
    InputResult SetCooperativeLevel(uint32_t) override { return InputResult::Ok; }
    // Must succeed before Acquire, which refuses while format_ is None.
    InputResult SetDataFormat(DataFormat format) override {
        VDevice* d = Get(handle_);
        if (d == nullptr) return InputResult::Failed;
        const DataFormat want = d->kind == Kind::Keyboard ? DataFormat::Keyboard
                                : d->kind == Kind::Mouse  ? DataFormat::Mouse
                                                          : DataFormat::Joystick;
        if (format != want) return InputResult::Failed;
        format_ = format;
        return InputResult::Ok;
    }
    // Checks the range 0 to 10000 but stores nothing, so axis values are read back without a dead
    // zone applied.
    InputResult SetDeadZone(uint32_t deadZone) override {
        VDevice* d = Get(handle_);
        return d != nullptr && d->kind == Kind::Joystick && deadZone <= 10000 ? InputResult::Ok : InputResult::Failed;
    }
    InputResult SetAutoCenter(bool on) override {
        VDevice* d = Get(handle_);
        if (d == nullptr || !d->desc.forceFeedback) return InputResult::Failed;
        d->effects.autoCenter = on ? 1 : 0;
        return InputResult::Ok;
    }
    InputResult Acquire() override {
        VDevice* d = Get(handle_);
        if (d == nullptr || format_ == DataFormat::None) return InputResult::Failed;
        // Counted before the plug test, so attempts on an unplugged device are included.
        ++d->acquires;
        if (!d->plugged) return InputResult::InputLost;
        acquired_ = true;
        return InputResult::Ok;
    }
    // The format stays set, so a later Acquire needs no new SetDataFormat.
    InputResult Unacquire() override {
        acquired_ = false;
        return InputResult::Ok;
    }
    // There is nothing to fetch, as the setters write straight into the device; this just reports
    // whether a read would get through.
    InputResult Poll() override { return Check(); }
    // The size must match the state block of the device's kind exactly; otherwise nothing is
    // copied, and a mouse keeps its collected movement.
    InputResult GetDeviceState(uint32_t size, void* data) override {
        InputResult r = Check();
        if (r != InputResult::Ok) return r;
        VDevice* d = Get(handle_);
        if (data == nullptr) return InputResult::Failed;
        switch (d->kind) {
            case Kind::Keyboard:
                if (size != kKeyboardStateSize) return InputResult::Failed;
                std::memcpy(data, d->keys, kKeyboardStateSize);
                break;
            case Kind::Mouse:
                if (size != sizeof(MouseState)) return InputResult::Failed;
                std::memcpy(data, &d->mouse, sizeof(MouseState));
                // Movement is relative and adds up between reads: moves of 3 and 4 read as 7, and
                // the next read gives 0. Buttons keep their state.
                d->mouse.x = d->mouse.y = d->mouse.z = 0;
                break;
            case Kind::Joystick:
                if (size != sizeof(JoyState)) return InputResult::Failed;
                std::memcpy(data, &d->joy, sizeof(JoyState));
                break;
        }
        return InputResult::Ok;
    }
    InputResult GetCapabilities(DeviceCaps& caps) override {
        caps = DeviceCaps{};
        VDevice* d = Get(handle_);
        if (d == nullptr) return InputResult::Failed;
        caps.flags = d->plugged ? kCapsAttached : 0;
        caps.devType = d->desc.instance.devType;
        if (d->kind == Kind::Joystick) {
            if (d->desc.forceFeedback) caps.flags |= kCapsForceFeedback;
            // Counts the set bits of the mask: 0x3 gives two axes.
            for (int i = 0; i < kJoyAxes; ++i) caps.axes += (d->desc.axisMask >> i) & 1;
            caps.buttons = d->desc.buttons;
            caps.povs = d->desc.povs;
        }
        return InputResult::Ok;
    }
    // Tells whether an object exists at a byte offset of the state block and names it. The offset
    // is filled in even when the answer is Failed.
    InputResult GetObjectInfo(uint32_t offset, ObjectInfo& info) override {
        info = ObjectInfo{};
        info.offset = offset;
        VDevice* d = Get(handle_);
        if (d == nullptr) return InputResult::Failed;
        if (d->kind == Kind::Keyboard) {
            // Every code from 1 to 0xED names a key here; beyond that nothing exists.
            if (offset == 0 || offset > 0xED) return InputResult::Failed;
            std::snprintf(info.name, kDeviceNameSize, "Key %02X", offset);
            return InputResult::Ok;
        }
        if (d->kind == Kind::Mouse) return InputResult::Failed;
        static const char* const kAxes[kJoyAxes] = {"X Axis",     "Y Axis",     "Z Axis", "X Rotation",
                                                    "Y Rotation", "Z Rotation", "Slider", "Slider 2"};
        if (offset < kJoyOffsetPov) {
            // Axes lie four bytes apart, so offset 4 is axis 1, "Y Axis". With mask 0x3, offset 8
            // is refused because bit 2 is clear.
            if (offset % 4 != 0 || !((d->desc.axisMask >> (offset / 4)) & 1)) return InputResult::Failed;
            CopyName(info.name, kAxes[offset / 4]);
            return InputResult::Ok;
        }
        if (offset < kJoyOffsetButton) {
            const uint32_t j = (offset - kJoyOffsetPov) / 4;
            if ((offset - kJoyOffsetPov) % 4 != 0 || j >= d->desc.povs) return InputResult::Failed;
            CopyName(info.name, "Hat Switch");
            return InputResult::Ok;
        }
        const uint32_t b = offset - kJoyOffsetButton;
        // Buttons take one byte each. The second bound matters when a description claims more
        // buttons than the state block holds.
        if (b >= d->desc.buttons || b >= static_cast<uint32_t>(kJoyButtons)) return InputResult::Failed;
        std::snprintf(info.name, kDeviceNameSize, "Button %u", b);
        return InputResult::Ok;
    }
    // Returns nullptr when the device is unplugged or refuses the effect. Nothing here keeps the
    // new object, so the caller owns it.
    IForceEffect* CreateEffect(EffectKind kind, const EffectParams& params) override {
        VDevice* d = Get(handle_);
        if (d == nullptr || !d->desc.forceFeedback || !d->plugged) return nullptr;
        if (kind == EffectKind::ConstantForce && !d->desc.canCreateConstantForce) return nullptr;
        auto* e = new VEffect(handle_, kind);
        if (kind == EffectKind::ConstantForce) ++d->effects.constantCreated;
        else ++d->effects.sineCreated;
        // Goes through the normal update, so a new effect already counts one update beside its
        // creation.
        e->SetParameters(params);
        return e;
    }

private:
    // Loss is reported once: the first read after an unplugging clears acquired_ and returns
    // InputLost, and later ones return NotAcquired until Acquire succeeds. A read failure leaves
    // the device acquired.
    InputResult Check() {
        VDevice* d = Get(handle_);
        if (d == nullptr) return InputResult::Failed;
        if (!acquired_) return InputResult::NotAcquired;
        if (!d->plugged) {
            acquired_ = false;
            return InputResult::InputLost;
        }
        if (d->failing) return InputResult::Failed;
        return InputResult::Ok;
    }
    int handle_;
    DataFormat format_ = DataFormat::None;
    bool acquired_ = false;
};

class VInputSystem : public IInputSystem {
public:
    // Visits plugged devices in the order they were added until the callback returns false. The
    // callback must not add or remove devices, since the loop is walking the vector.
    void EnumDevices(EnumDevicesFn callback, void* context) override {
        if (callback == nullptr) return;
        for (const auto& d : gDevices) {
            if (d->plugged && !callback(d->desc.instance, context)) return;
        }
    }
    // The first plugged device with this instance GUID wins; an unplugged one cannot be opened.
    IInputDevice* CreateDevice(const DeviceGuid& instance) override {
        for (size_t i = 0; i < gDevices.size(); ++i) {
            if (gDevices[i]->plugged && gDevices[i]->desc.instance.instanceGuid == instance)
                return new VInputDevice(static_cast<int>(i));
        }
        return nullptr;
    }
};

IInputSystem* MakeVirtual() { return new VInputSystem(); }

// All-zero state would mean axes pushed to one end and hats pointing to 0 degrees, so both get
// their neutral values.
void ResetJoyState(JoyState& s) {
    s = JoyState{};
    for (int i = 0; i < kJoyAxes; ++i) JoyAxis(s, i) = kAxisCentre;
    for (uint32_t& p : s.pov) p = kPovCentred;
}

}  // namespace

namespace VirtualInput {

void Use(bool on) { SetInputSystemFactory(on ? MakeVirtual : nullptr); }

// Handles given out earlier are void after this, since new devices are numbered from 0 again.
void Reset() {
    gDevices.clear();
    gKeyboard = gMouse = -1;
}

// Call it once after a Reset. A second call would add a pair with the same GUIDs: the handles
// would name the new pair while CreateDevice still opened the old one.
void AddSystemDevices() {
    auto mouse = std::make_unique<VDevice>();
    mouse->kind = Kind::Mouse;
    mouse->desc.instance.instanceGuid = mouse->desc.instance.productGuid = MouseGuid();
    mouse->desc.instance.devType = MakeDevType(kDevTypeMouse, 2);
    CopyName(mouse->desc.instance.instanceName, "Mouse");
    gMouse = static_cast<int>(gDevices.size());
    gDevices.push_back(std::move(mouse));
    auto keyboard = std::make_unique<VDevice>();
    keyboard->kind = Kind::Keyboard;
    keyboard->desc.instance.instanceGuid = keyboard->desc.instance.productGuid = KeyboardGuid();
    keyboard->desc.instance.devType = MakeDevType(kDevTypeKeyboard, 4);
    CopyName(keyboard->desc.instance.instanceName, "Keyboard");
    gKeyboard = static_cast<int>(gDevices.size());
    gDevices.push_back(std::move(keyboard));
}

int AddJoystick(const VirtualJoystickDesc& desc) {
    auto d = std::make_unique<VDevice>();
    d->kind = Kind::Joystick;
    d->desc = desc;
    ResetJoyState(d->joy);
    gDevices.push_back(std::move(d));
    return static_cast<int>(gDevices.size()) - 1;
}

int KeyboardHandle() { return gKeyboard; }
int MouseHandle() { return gMouse; }

void SetKey(uint8_t keyCode, bool held) {
    if (VDevice* d = Get(gKeyboard)) d->keys[keyCode] = held ? kHeld : 0;
}

void ReleaseAllKeys() {
    if (VDevice* d = Get(gKeyboard)) std::memset(d->keys, 0, sizeof d->keys);
}

void MoveMouse(int32_t dx, int32_t dy, int32_t dz) {
    if (VDevice* d = Get(gMouse)) {
        d->mouse.x += dx;
        d->mouse.y += dy;
        d->mouse.z += dz;
    }
}

void SetMouseButton(int button, bool held) {
    VDevice* d = Get(gMouse);
    if (d != nullptr && button >= 0 && button < 4) d->mouse.buttons[button] = held ? kHeld : 0;
}

void SetAxisRaw(int handle, int axis, int32_t raw) {
    VDevice* d = Get(handle);
    if (d != nullptr && axis >= 0 && axis < kJoyAxes) JoyAxis(d->joy, axis) = std::clamp(raw, 0, 65535);
}

void SetAxis(int handle, int axis, float value) {
    const float v = std::clamp(value, -1.0f, 1.0f);
    // Half deflection gives 16384 + 32768 = 49152. Full deflection gives 65536, one too many,
    // which SetAxisRaw clamps to 65535.
    SetAxisRaw(handle, axis, static_cast<int32_t>(std::lround(v * 32768.0f)) + kAxisCentre);
}

void SetButton(int handle, int button, bool held) {
    VDevice* d = Get(handle);
    if (d != nullptr && button >= 0 && button < kJoyButtons) d->joy.buttons[button] = held ? kHeld : 0;
}

void SetPov(int handle, int pov, uint32_t value) {
    VDevice* d = Get(handle);
    if (d != nullptr && pov >= 0 && pov < kJoyPovs) d->joy.pov[pov] = value;
}

// Only the change from plugged to unplugged raises the generation and silences effects; repeating
// the same state does nothing. Held keys and axis positions survive.
void SetPlugged(int handle, bool plugged) {
    VDevice* d = Get(handle);
    if (d == nullptr) return;
    if (d->plugged && !plugged) {
        ++d->generation;
        d->effects.constantPlaying = d->effects.sinePlaying = false;
    }
    d->plugged = plugged;
}

void SetReadFailure(int handle, bool failing) {
    if (VDevice* d = Get(handle)) d->failing = failing;
}

// The reference points into the device, so it follows later effect calls and must not be used
// after Reset.
const VirtualEffectLog& Effects(int handle) {
    VDevice* d = Get(handle);
    return d != nullptr ? d->effects : gNoEffects;
}

int32_t AcquireCount(int handle) {
    VDevice* d = Get(handle);
    return d != nullptr ? d->acquires : 0;
}

}  // namespace VirtualInput
}  // namespace Platform
