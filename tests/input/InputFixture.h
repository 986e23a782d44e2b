// Shared set-up of the input tests: scripted devices, an empty data folder and program folder, and
// the input system started on them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "Platform/input/VirtualInput.h"
#include "TestSupport.h"
#include "input/ControllerMapping.h"
#include "shell/FrameDriver.h"
#include "input/InputDevices.h"
#include "shell/WinMain.h"
#include "core/Random.h"

namespace inputtest {

using namespace Platform;

// The helpers build device descriptions whose GUIDs depend on a small id, so that tests can tell
// pads apart and find their records again. InputTest gives each test its own data and program
// folders and switches the virtual device layer on. A test adds its devices and then calls Start,
// since InitInput works with the devices present at that time. TearDown releases input before it
// clears the virtual devices and globals.
inline DeviceGuid MakeGuid(uint32_t a, uint16_t b = 0x1111, uint16_t c = 0x2222) {
    DeviceGuid g;
    g.data1 = a;
    g.data2 = b;
    g.data3 = c;
    for (int i = 0; i < 8; ++i) g.data4[i] = static_cast<uint8_t>(0x10 + i);
    return g;
}

inline std::string GuidString(const DeviceGuid& g) {
    Guid guid;
    // Copied byte for byte, so both types must keep the same size and field layout.
    std::memcpy(&guid, &g, sizeof guid);
    char text[40];
    FormatGuid(guid, text);
    return text;
}

inline VirtualJoystickDesc Pad(uint32_t id, uint32_t devType = MakeDevType(kDevTypeGamepad, 2)) {
    VirtualJoystickDesc d;
    d.instance.instanceGuid = MakeGuid(id);
    d.instance.productGuid = MakeGuid(0xABCD0000 + id, 0, 0);
    d.instance.devType = devType;
    std::snprintf(d.instance.instanceName, kDeviceNameSize, "Pad %u", id);
    d.axisMask = 0x3F;
    d.buttons = 12;
    d.povs = 1;
    return d;
}

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        env_ = std::make_unique<testsupport::ScopedEnv>("XDG_DATA_HOME", data_.path().c_str());
        cwd_ = std::make_unique<testsupport::ScopedCwd>(program_.path());
        VirtualInput::Use(true);
        VirtualInput::Reset();
        VirtualInput::AddSystemDevices();
        gFrameTime = 1.0f / 60.0f;
        gMapViewMode = 0;
        gQuitRequested = 0;
        gInputMessagePump = PumpWindowMessages;
    }
    void TearDown() override {
        // Input is released while the virtual devices still exist; Reset follows below.
        ReleaseInput();
        gInputMessagePump = PumpWindowMessages;
        gQuitRequested = 0;
        // A test may have pointed this at a local array, which is gone by now.
        gGuiHeldMaskTarget = nullptr;
        VirtualInput::Reset();
        VirtualInput::Use(false);
    }
    // Starts the input system and runs the two polls after which the slots see their devices.
    void Start() {
        InitInput();
        PollInput(false);
        PollInput(false);
    }
    // Polls n times.
    void Poll(int n = 1) {
        for (int i = 0; i < n; ++i) PollInput(false);
    }
    static int FindRecord(const DeviceGuid& g) {
        for (int k = 0; k < kMaxInputDevices; ++k) {
            if (gInputDevices[k].device != nullptr && gInputDevices[k].instance.instanceGuid == g) return k;
        }
        return -1;
    }

    testsupport::TempDir data_;
    testsupport::TempDir program_;
    // Members are destroyed in reverse order, so the environment and current folder guards go
    // before the folders they refer to.
    std::unique_ptr<testsupport::ScopedEnv> env_;
    std::unique_ptr<testsupport::ScopedCwd> cwd_;
};

}  // namespace inputtest
