// The game's start with settings that do or do not fit this machine: it runs, or it starts the setup
// program (here a fake launcher) and ends, with a message box and a failing exit code only when even
// that fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/win/Display.h"
#include "Platform/win/MessageBox.h"
#include "Platform/win/Process.h"
#include "TestSupport.h"
#include "shell/ConfigIni.h"
#include "shell/WinMain.h"

using testsupport::ScopedCwd;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

std::vector<std::string> gLaunched;
bool gLaunchResult = true;

bool FakeLauncher(const std::string& path) {
    gLaunched.push_back(path);
    return gLaunchResult;
}

}  // namespace

TEST(SettingsGate, ForeignOrMissingSettingsStartTheSetupProgram) {
    struct Case {
        const char* name;
        const char* config;  // null: no file
        bool launchWorks;
        bool wantBox;
    } cases[] = {
        {"no settings", nullptr, true, false},
        {"foreign adapter", "[Resolution]\nDeviceID=0x10021b80\nFullScreen=0\nWinXres=640\n", true, false},
        {"no DeviceID", "[Resolution]\nFullScreen=0\n", true, false},
        {"foreign adapter, no setup program", "[Resolution]\nDeviceID=0x10021b80\n", false, true},
    };
    Platform::AdapterIdentity id;
    id.vendorId = 0x10de;
    id.deviceId = 0x1b80;
    Platform::SetAdapterIdentityOverride(&id);
    Platform::SetProgramLauncher(FakeLauncher);
    for (const auto& c : cases) {
        TempDir data, run, folder;
        ScopedEnv xdg("XDG_DATA_HOME", data.path().c_str());
        ScopedEnv runtime("XDG_RUNTIME_DIR", run.path().c_str());
        WriteFile(folder.file("stdstuff/keep"), "");
        WriteFile(folder.file("FrontEnd2/FrontEnd.ds"), "");
        ScopedCwd cwd(folder.path());
        if (c.config) WriteFile(data.path() + "/Quorlan/Mirvalo/Config.ini", c.config);

        std::vector<Platform::MessageBoxRecord> boxes;
        Platform::SetMessageBoxRecorder(&boxes);
        gLaunched.clear();
        gLaunchResult = c.launchWorks;
        gRestartRequested = 1;
        RestoreBuiltInSettings();

        // Handing over to the setup program is a normal end; not even finding it is a failure.
        EXPECT_EQ(WinMain(nullptr, nullptr, "", 0), c.wantBox ? 1 : 0) << c.name;
        Platform::SetMessageBoxRecorder(nullptr);

        ASSERT_EQ(gLaunched.size(), 1u) << c.name;
        EXPECT_EQ(gLaunched[0].substr(gLaunched[0].rfind('/') + 1), "Mirvalo_Setup") << c.name;
        EXPECT_EQ(gMainWindow, nullptr) << c.name;  // no window was made
        if (c.wantBox) {
            ASSERT_EQ(boxes.size(), 1u) << c.name;
            EXPECT_EQ(boxes[0].text.rfind("Could not find configuration utility!\n\nThe settings in ", 0), 0u)
                << boxes[0].text;
            EXPECT_EQ(boxes[0].caption, "Error");
        } else {
            EXPECT_TRUE(boxes.empty()) << c.name;
        }
    }
    Platform::SetProgramLauncher(nullptr);
    Platform::SetAdapterIdentityOverride(nullptr);
    RestoreBuiltInSettings();
}
