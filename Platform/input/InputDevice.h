// Input devices in the shape the game's input code expects: an input system that enumerates
// devices and opens them by instance GUID, devices with cooperative levels, data formats,
// acquisition, state reads in the classic keyboard / mouse / joystick layouts, object lookups by
// offset, and force-feedback effects. The SDL2 back-end serves real hardware; the virtual back-end
// (VirtualInput.h) serves tests and headless runs with scripted devices.
#pragma once

#include <cstdint>

namespace Platform {

struct DeviceGuid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
};
bool operator==(const DeviceGuid& a, const DeviceGuid& b);

// Device type: low byte the class, next byte the subtype.
constexpr uint32_t kDevTypeMouse = 0x12;
constexpr uint32_t kDevTypeKeyboard = 0x13;
constexpr uint32_t kDevTypeJoystick = 0x14;
constexpr uint32_t kDevTypeGamepad = 0x15;
constexpr uint32_t kDevTypeDriving = 0x16;
constexpr uint32_t kDevTypeFlight = 0x17;
constexpr uint32_t kDevTypeFirstPerson = 0x18;
// Driving subtypes.
constexpr uint32_t kDrivingLimited = 1;
constexpr uint32_t kDrivingCombinedPedals = 2;
constexpr uint32_t kDrivingDualPedals = 3;
constexpr uint32_t kDrivingThreePedals = 4;
constexpr uint32_t kDrivingHandheld = 5;
constexpr uint32_t MakeDevType(uint32_t type, uint32_t subtype) { return type | (subtype << 8); }

constexpr int kDeviceNameSize = 260;

struct DeviceInstance {
    DeviceGuid instanceGuid;
    DeviceGuid productGuid;
    uint32_t devType = 0;
    char instanceName[kDeviceNameSize] = {};
    char productName[kDeviceNameSize] = {};
};

constexpr uint32_t kCapsAttached = 0x1;
constexpr uint32_t kCapsForceFeedback = 0x100;

struct DeviceCaps {
    uint32_t flags = 0;
    uint32_t devType = 0;
    uint32_t axes = 0;
    uint32_t buttons = 0;
    uint32_t povs = 0;
};

enum class InputResult : int32_t {
    Ok = 0,
    InputLost,     // the device went away or lost its acquisition
    NotAcquired,   // read before Acquire
    Failed,        // anything else: bad argument, unsupported, refused
};
inline bool Succeeded(InputResult r) { return r == InputResult::Ok; }

enum class DataFormat { None, Keyboard, Mouse, Joystick };

constexpr uint32_t kCoopExclusive = 0x1;
constexpr uint32_t kCoopNonExclusive = 0x2;
constexpr uint32_t kCoopForeground = 0x4;
constexpr uint32_t kCoopBackground = 0x8;
constexpr uint32_t kCoopNoWinKey = 0x10;

constexpr int kKeyboardStateSize = 256;
constexpr uint8_t kHeld = 0x80;  // the high bit marks a held key or button

struct MouseState {
    int32_t x = 0;  // movement since the previous read
    int32_t y = 0;
    int32_t z = 0;  // wheel, 120 per notch
    uint8_t buttons[4] = {};
};

constexpr int kJoyAxes = 8;  // X, Y, Z, X rotation, Y rotation, Z rotation, two sliders
constexpr int kJoyPovs = 4;
constexpr int kJoyButtons = 32;
constexpr uint32_t kPovCentred = 0xFFFFFFFFu;
constexpr int32_t kAxisCentre = 32768;  // axes range 0 .. 65535

struct JoyState {
    int32_t lX = 0, lY = 0, lZ = 0;
    int32_t lRx = 0, lRy = 0, lRz = 0;
    int32_t slider[2] = {};
    uint32_t pov[kJoyPovs] = {};  // hundredths of degrees clockwise from up; low word 0xFFFF centred
    uint8_t buttons[kJoyButtons] = {};
};
// Axis i (0 .. 7) of a joystick state in the order of the layout.
int32_t& JoyAxis(JoyState& s, int axis);
int32_t JoyAxis(const JoyState& s, int axis);

// Object offsets of the joystick layout: axes at 4 * i, hats at 32 + 4 * j, buttons at 48 + k.
constexpr uint32_t kJoyOffsetPov = 32;
constexpr uint32_t kJoyOffsetButton = 48;

struct ObjectInfo {
    uint32_t offset = 0;
    char name[kDeviceNameSize] = {};
};

enum class EffectKind { ConstantForce, Sine };

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

struct EffectParams {
    uint32_t duration = kInfinite;  // microseconds
    uint32_t gain = 10000;          // 0 .. 10000
    int32_t magnitude = 0;          // -10000 .. 10000 (constant force signed, periodic 0 .. 10000)
    uint32_t period = 0;            // microseconds, periodic effects
};

constexpr uint32_t kEffectPlaying = 0x1;

class IForceEffect {
public:
    virtual ~IForceEffect() = default;
    virtual InputResult SetParameters(const EffectParams& params) = 0;
    virtual InputResult Start() = 0;
    virtual InputResult Stop() = 0;
    virtual InputResult GetStatus(uint32_t& status) = 0;
    virtual InputResult Unload() = 0;
};

class IInputDevice {
public:
    virtual ~IInputDevice() = default;
    virtual InputResult SetCooperativeLevel(uint32_t flags) = 0;
    virtual InputResult SetDataFormat(DataFormat format) = 0;
    // The device's own dead zone, 0 .. 10000.
    virtual InputResult SetDeadZone(uint32_t deadZone) = 0;
    virtual InputResult SetAutoCenter(bool on) = 0;
    virtual InputResult Acquire() = 0;
    virtual InputResult Unacquire() = 0;
    virtual InputResult Poll() = 0;
    // size must match the data format: 256 bytes, sizeof(MouseState) or sizeof(JoyState).
    virtual InputResult GetDeviceState(uint32_t size, void* data) = 0;
    virtual InputResult GetCapabilities(DeviceCaps& caps) = 0;
    // The object at the data-format offset; Failed when the device has no such object.
    virtual InputResult GetObjectInfo(uint32_t offset, ObjectInfo& info) = 0;
    // Null when the device cannot play the effect. The effect belongs to the caller and must be
    // deleted before its device.
    virtual IForceEffect* CreateEffect(EffectKind kind, const EffectParams& params) = 0;
};

// Return false from the callback to stop the enumeration.
using EnumDevicesFn = bool (*)(const DeviceInstance& instance, void* context);

class IInputSystem {
public:
    virtual ~IInputSystem() = default;
    // Every attached device: mice and keyboards first, then game controllers.
    virtual void EnumDevices(EnumDevicesFn callback, void* context) = 0;
    // Null when no attached device has that instance GUID.
    virtual IInputDevice* CreateDevice(const DeviceGuid& instance) = 0;
};

// The input system of the chosen back-end; null when it cannot start. The caller deletes it.
IInputSystem* CreateInputSystem();

// A factory that replaces the SDL back-end (tests, headless runs); null restores SDL.
using InputSystemFactory = IInputSystem* (*)();
void SetInputSystemFactory(InputSystemFactory factory);

}  // namespace Platform
