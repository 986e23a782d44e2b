/*
 * Compares device GUIDs, maps axis numbers to joystick state fields and picks the input back-end,
 * where an installed factory takes precedence over SDL.
 */
#include "Platform/input/InputDevice.h"

#include <atomic>
#include <cstring>

namespace Platform {

IInputSystem* CreateSdlInputSystem();  // SdlInput.cpp

namespace {
std::atomic<InputSystemFactory> gFactory{nullptr};
}

bool operator==(const DeviceGuid& a, const DeviceGuid& b) {
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
           std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

int32_t& JoyAxis(JoyState& s, int axis) {
    switch (axis) {
        case 0: return s.lX;
        case 1: return s.lY;
        case 2: return s.lZ;
        case 3: return s.lRx;
        case 4: return s.lRy;
        case 5: return s.lRz;
        case 6: return s.slider[0];
        // An index outside 0 .. 7 also lands here, on the second slider.
        default: return s.slider[1];
    }
}

int32_t JoyAxis(const JoyState& s, int axis) { return JoyAxis(const_cast<JoyState&>(s), axis); }

IInputSystem* CreateInputSystem() {
    // Loaded once, so the test and the call use the same factory even if another thread replaces
    // it.
    InputSystemFactory factory = gFactory.load(std::memory_order_acquire);
    return factory ? factory() : CreateSdlInputSystem();
}

void SetInputSystemFactory(InputSystemFactory factory) { gFactory.store(factory, std::memory_order_release); }

}  // namespace Platform
