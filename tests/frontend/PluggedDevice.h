// A game controller that is plugged in, for screens that only ask whether a controller slot has one,
// and the plugging and unplugging of it in the input system's slots.
#pragma once

#include "Platform/input/InputDevice.h"
#include "input/InputDevices.h"

namespace fetest {

class PluggedDevice : public Platform::IInputDevice {
public:
    using R = Platform::InputResult;
    R SetCooperativeLevel(uint32_t) override { return R::Ok; }
    R SetDataFormat(Platform::DataFormat) override { return R::Ok; }
    R SetDeadZone(uint32_t) override { return R::Ok; }
    R SetAutoCenter(bool) override { return R::Ok; }
    R Acquire() override { return R::Ok; }
    R Unacquire() override { return R::Ok; }
    R Poll() override { return R::Ok; }
    R GetDeviceState(uint32_t, void*) override { return R::Failed; }
    R GetCapabilities(Platform::DeviceCaps&) override { return R::Failed; }
    R GetObjectInfo(uint32_t, Platform::ObjectInfo&) override { return R::Failed; }
    Platform::IForceEffect* CreateEffect(Platform::EffectKind, const Platform::EffectParams&) override {
        return nullptr;
    }
};

inline void Plug(int slot, PluggedDevice& device) {
    gInputDevices[slot].device = &device;
    gSlotDevices[slot] = &gInputDevices[slot];
    gControllerSlots[slot + 1].present = 1;
}
inline void Unplug(int slot, PluggedDevice& device) {
    if (gInputDevices[slot].device == &device) gInputDevices[slot].device = nullptr;
    gSlotDevices[slot] = nullptr;
    gControllerSlots[slot + 1].present = 0;
}

}  // namespace fetest
