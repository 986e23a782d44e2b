// One input poll per frame: the keyboard, three game controllers with force feedback and the mouse,
// all mapped, on the scripted back-end (the poll's own work, without driver latency).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "BenchSupport.h"
#include "Platform/input/VirtualInput.h"
#include "shell/FrameDriver.h"
#include "input/InputDevices.h"

namespace {

using namespace Platform;

void SetUpDevices() {
    // Keep the mapping files of the machine out of the measurement.
    const std::string dir = benchsupport::TempFolder();
    if (!dir.empty()) {
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
        if (chdir(dir.c_str()) != 0) std::perror("chdir");
    }
    VirtualInput::Use(true);
    VirtualInput::Reset();
    VirtualInput::AddSystemDevices();
    for (uint32_t i = 0; i < 3; ++i) {
        VirtualJoystickDesc d;
        d.instance.instanceGuid.data1 = 0x1000 + i;
        d.instance.productGuid.data1 = 0x2000 + i;
        d.instance.devType = MakeDevType(i == 0 ? kDevTypeDriving : kDevTypeGamepad, kDrivingThreePedals);
        d.axisMask = 0xFF;
        d.buttons = 16;
        d.forceFeedback = true;
        const int h = VirtualInput::AddJoystick(d);
        VirtualInput::SetAxis(h, 0, 0.3f);
        VirtualInput::SetAxis(h, 1, -0.6f);
        VirtualInput::SetPov(h, 0, 4500);
        VirtualInput::SetButton(h, 2, true);
    }
    VirtualInput::SetKey(0xC8, true);
    gFrameTime = 1.0f / 60.0f;
    InitInput();
    PollInput(false);
    PollInput(false);
    SelectController(1);
}

void BM_PollInput(benchmark::State& state) {
    SetUpDevices();
    float force = 0.0f;
    for (auto _ : state) {
        force = force > 0.9f ? -1.0f : force + 0.01f;
        for (int k = 1; k < kMaxInputDevices; ++k) {
            gInputDevices[k].steerForce = force;
            gInputDevices[k].rumble = force > 0.0f ? force : 0.0f;
        }
        VirtualInput::MoveMouse(1, 1, 0);
        PollInput(false);
        benchmark::DoNotOptimize(gControllerSlots[0]);
    }
    ReleaseInput();
}
BENCHMARK(BM_PollInput);

}  // namespace
