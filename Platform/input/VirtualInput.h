// A scripted input back-end: devices that exist only in memory, whose keys, axes, buttons and hats
// are set by the caller, which can be unplugged and plugged again, and which record what force
// feedback they were asked to play. Tests and headless runs use it in place of SDL.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/input/InputDevice.h"

namespace Platform {

struct VirtualJoystickDesc {
    DeviceInstance instance;   // GUIDs, type and names as enumerated
    uint32_t axisMask = 0x3;   // which of the eight axes exist (bit i = axis i)
    uint32_t buttons = 4;
    uint32_t povs = 1;
    bool forceFeedback = false;
    bool canCreateConstantForce = true;  // false: the device claims force feedback but refuses effects
};

// What a force-feedback device was asked to do.
struct VirtualEffectLog {
    int32_t constantCreated = 0, sineCreated = 0;
    int32_t constantMagnitude = 0;  // last magnitude sent (scaled by gain)
    int32_t sineMagnitude = 0;
    uint32_t sinePeriod = 0;
    int32_t constantUpdates = 0, sineUpdates = 0;
    bool constantPlaying = false, sinePlaying = false;
    int32_t constantStarts = 0, sineStarts = 0, sineStops = 0;
    int32_t unloads = 0;
    int32_t autoCenter = -1;  // -1 never set, else 0 / 1
    int32_t liveEffects = 0;
};

namespace VirtualInput {

// Makes CreateInputSystem build the virtual back-end (true) or SDL again (false).
void Use(bool on);
// Removes every virtual device; the keyboard and mouse come back with AddSystemDevices.
void Reset();
void AddSystemDevices();  // one keyboard and one mouse
// Returns the handle used below.
int AddJoystick(const VirtualJoystickDesc& desc);
int KeyboardHandle();
int MouseHandle();

void SetKey(uint8_t keyCode, bool held);
void ReleaseAllKeys();
void MoveMouse(int32_t dx, int32_t dy, int32_t dz);
void SetMouseButton(int button, bool held);
// Axis raw value 0 .. 65535 (32768 centred), or as -1 .. 1.
void SetAxisRaw(int handle, int axis, int32_t raw);
void SetAxis(int handle, int axis, float value);
void SetButton(int handle, int button, bool held);
void SetPov(int handle, int pov, uint32_t hundredthsOfDegrees);  // kPovCentred for centred
// Unplugged devices fail their reads with InputLost until plugged again.
void SetPlugged(int handle, bool plugged);
// The next reads of the device fail with Failed (not lost), as a flaky driver would.
void SetReadFailure(int handle, bool failing);
const VirtualEffectLog& Effects(int handle);
int32_t AcquireCount(int handle);

}  // namespace VirtualInput
}  // namespace Platform
