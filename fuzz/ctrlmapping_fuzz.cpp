// Feeds arbitrary bytes as "CtrlMappings.ini" to the mapping loader for a keyboard and a scripted
// pad, then polls and labels with whatever was read, so every value from the file is used.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "Platform/input/SdlInput.h"
#include "Platform/input/VirtualInput.h"
#include "input/ControllerMapping.h"
#include "shell/FrameDriver.h"
#include "input/InputDevices.h"

namespace {

// The first run sets up a temporary folder and a virtual keyboard and pad, and keeps the mapping
// file's path here. Every run then overwrites that file with the input, starts the input system,
// polls it, asks for a label per device and shuts it down again. The virtual devices and their
// held controls stay the same from run to run; only the file changes.
std::string gMappings;

void Setup() {
    const char* dir = fuzzsupport::TempFolderName();
    if (dir[0] == 0) abort();
    // The data home and the working folder are set before the path is asked for, so that a path
    // built from either lands in the temporary folder.
    setenv("XDG_DATA_HOME", dir, 1);
    if (chdir(dir) != 0) abort();
    gMappings = CtrlMappingsPath();
    // On POSIX systems a backslash is an ordinary character in a file name, so fopen needs slashes
    // to find the folders.
    for (char& c : gMappings) {
        if (c == '\\') c = '/';
    }
    Platform::VirtualInput::Use(true);
    Platform::VirtualInput::AddSystemDevices();
    Platform::VirtualJoystickDesc pad;
    pad.instance.instanceGuid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    const uint8_t noSdlGuid[16] = {};
    pad.instance.productGuid = Platform::MakeProductGuid(0x045E, 0x028E, noSdlGuid);
    pad.instance.devType = Platform::MakeDevType(Platform::kDevTypeGamepad, 2);
    // Five bits set: axes 0 to 4 are present.
    pad.axisMask = 0x1F;
    pad.buttons = 10;
    pad.forceFeedback = true;
    const int handle = Platform::VirtualInput::AddJoystick(pad);
    // These controls are held from here on, so polling meets input that is not at rest.
    Platform::VirtualInput::SetPov(handle, 0, 9000);
    Platform::VirtualInput::SetAxis(handle, 2, -0.7f);
    Platform::VirtualInput::SetButton(handle, 3, true);
    Platform::VirtualInput::SetKey(0x2C, true);
    gFrameTime = 0.02f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        Setup();
        ready = true;
    }
    FILE* f = std::fopen(gMappings.c_str(), "wb");
    if (f == nullptr) return 0;
    // Opening with "wb" has already emptied the file, so an empty input is tried as an empty file.
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
    InitInput();
    for (int i = 0; i < 3; ++i) PollInput(false);
    for (int k = 0; k < kMaxInputDevices; ++k) {
        // The edit copy takes over the loaded mapping first, so that both hold the file's values
        // when the label is made.
        std::memcpy(gInputDevices[k].editMapping, gInputDevices[k].mapping, sizeof gInputDevices[k].mapping);
        GetActionLabel(k, true);
    }
    // Pairs with InitInput above, so the next run starts from its own file.
    ReleaseInput();
    return 0;
}
