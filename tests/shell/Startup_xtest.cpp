// Starts the real game under the X server of xvfb-run: the settings check with and without a setup
// program, the window and its close box, and the single-instance hand-over.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Platform/win/Display.h"
#include "Platform/win/Time.h"
#include "GameFolder.h"
#include "TestSupport.h"
#include "XWindows.h"
#include "shell/ConfigIni.h"

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

constexpr uint32_t kTimeoutMs = 60000;

struct Child {
    int pid = -1;
    std::string errPath;
};

// Two games started from one folder share its data home, runtime folder and box log, so errName
// must differ to keep their stderr apart. The empty MIRVALO_RUN_SECONDS clears a run limit
// inherited from the environment, leaving the window open until a test closes it.
Child StartGame(const GameFolder& folder, const std::string& errName) {
    Child child;
    child.errPath = folder.file(errName);
    child.pid = testsupport::SpawnProgram(folder.game(), folder.play(),
                                          {{"XDG_DATA_HOME", folder.dataHome()},
                                           {"XDG_RUNTIME_DIR", folder.runtime()},
                                           {"MIRVALO_MESSAGEBOX_LOG", folder.boxes()},
                                           {"SDL_VIDEODRIVER", "x11"},
                                           {"ASAN_OPTIONS", "detect_leaks=0"},
                                           {"MIRVALO_RUN_SECONDS", ""}},
                                          child.errPath);
    return child;
}

// The exit code, or -1 when the game did not end in time (it is then killed).
int WaitForExit(Child& child, uint32_t timeoutMs = kTimeoutMs) { return testsupport::WaitForChild(child.pid, timeoutMs); }

// Reads the ids xdotool prints, one decimal number each. The anchored pattern matches only the
// whole title, and without visibleOnly unmapped windows count too. A search that cannot run gives
// an empty list, just like one that finds nothing.
std::vector<unsigned long> FindGameWindows(bool visibleOnly) {
    std::string command = "xdotool search ";
    if (visibleOnly) command += "--onlyvisible ";
    command += "--name '^Mirvalo$' 2>/dev/null";
    std::vector<unsigned long> ids;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        unsigned long id;
        while (std::fscanf(pipe, "%lu", &id) == 1) ids.push_back(id);
        pclose(pipe);
    }
    return ids;
}

std::string CommandOutput(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[256];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// Tests the condition before the clock, so one that already holds succeeds even with a timeout of
// 0. The unsigned difference stays right when the counter wraps: start 4294967290 and now 10 give
// 16 ms. A slow condition can overrun the limit, since time is checked only between calls.
bool WaitFor(const std::function<bool()>& condition, uint32_t timeoutMs = kTimeoutMs) {
    const uint32_t start = Platform::GetMilliseconds();
    while (!condition()) {
        if (Platform::GetMilliseconds() - start > timeoutMs) return false;
        Platform::SleepMs(50);
    }
    return true;
}

// The marker file is the proof that the script ran. Its path stands in single quotes, so it may
// hold spaces but no single quote. Without the execute bit from chmod the script could not be
// started as a program.
void WriteSetupScript(const std::string& path, const std::string& marker) {
    WriteFile(path, "#!/bin/sh\necho started > '" + marker + "'\n");
    chmod(path.c_str(), 0700);
}

}  // namespace

TEST(Startup, WithoutSettingsAndWithoutSetupProgramItSaysSoAndEnds) {
    GameFolder folder;
    folder.WriteMinimalData();
    Child game = StartGame(folder, "err.txt");
    ASSERT_GT(game.pid, 0);
    EXPECT_EQ(WaitForExit(game), 1);
    // The box log is read raw here, so a line break shows as a backslash and an n. Searching
    // backwards from position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(ReadFile(folder.boxes()).rfind("Error|Could not find configuration utility!\\n\\nThe settings in ", 0), 0u)
        << ReadFile(folder.boxes());
    EXPECT_EQ(ReadFile(game.errPath).find("window open"), std::string::npos);
    EXPECT_FALSE(FileExists(folder.config()));
}

TEST(Startup, WithoutSettingsItStartsTheSetupProgramBesideIt) {
    GameFolder folder;
    WriteSetupScript(folder.bin() + "/Mirvalo_Setup", folder.file("setup-started"));
    // A program of that name in the current folder (here one with game data) must not be run.
    folder.WriteMinimalData();
    WriteSetupScript(folder.play() + "/Mirvalo_Setup", folder.file("planted-started"));
    Child game = StartGame(folder, "err.txt");
    ASSERT_GT(game.pid, 0);
    EXPECT_EQ(WaitForExit(game), 0);
    // The game's exit does not show that the script has finished, so its marker is polled for.
    EXPECT_TRUE(WaitFor([&] { return FileExists(folder.file("setup-started")); }, 10000));
    EXPECT_FALSE(FileExists(folder.file("planted-started")));
    EXPECT_FALSE(FileExists(folder.boxes()));
}

TEST(Startup, OpensItsWindowAndEndsWhenTheWindowIsClosed) {
    GameFolder folder;
    folder.WriteMinimalData();
    folder.WriteConfigForThisMachine();
    Child game = StartGame(folder, "err.txt");
    ASSERT_GT(game.pid, 0);
    ASSERT_TRUE(WaitFor([&] { return !FindGameWindows(true).empty(); })) << ReadFile(game.errPath);
    // The wait above only proves that there is at least one window; this second search must find
    // exactly one.
    const std::vector<unsigned long> windows = FindGameWindows(true);
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_TRUE(WaitFor([&] { return ReadFile(game.errPath).find("window open") != std::string::npos; }));
    // Centred on the 1920 x 1080 screen of the test's X server.
    const std::string geometry = CommandOutput("xdotool getwindowgeometry " + std::to_string(windows[0]));
    // The centred position is half of what the window leaves free: (1920 - 640) / 2 = 640 and
    // (1080 - 480) / 2 = 300.
    EXPECT_NE(geometry.find("Position: 640,300"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Geometry: 640x480"), std::string::npos) << geometry;
    ASSERT_TRUE(testsupport::RequestWindowClose(windows[0]));
    EXPECT_EQ(WaitForExit(game), 0);
    // Read only after the exit, because the shutdown line is written at the very end.
    const std::string err = ReadFile(game.errPath);
    EXPECT_NE(err.find("Mirvalo: window open 640x480\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Mirvalo: shut down\n"), std::string::npos) << err;
    EXPECT_FALSE(FileExists(folder.boxes()));
    EXPECT_TRUE(FindGameWindows(false).empty());
}

TEST(Startup, SecondStartRaisesTheRunningGameAndEnds) {
    GameFolder folder;
    folder.WriteMinimalData();
    folder.WriteConfigForThisMachine();
    Child first = StartGame(folder, "first.txt");
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(WaitFor([&] { return !FindGameWindows(true).empty(); })) << ReadFile(first.errPath);
    const unsigned long window = FindGameWindows(true)[0];

    // Hide the running game's window, so that bringing it back can be seen.
    ASSERT_EQ(std::system(("xdotool windowunmap " + std::to_string(window)).c_str()), 0);
    // Unmapping must have taken effect before the second start; otherwise the later check for a
    // visible window could pass on the window that was never hidden.
    ASSERT_TRUE(WaitFor([&] { return FindGameWindows(true).empty(); }, 10000));

    Child second = StartGame(folder, "second.txt");
    ASSERT_GT(second.pid, 0);
    // The first game is still running, so this exit code belongs to a start that handed over, with
    // no window of its own reported in its stderr.
    EXPECT_EQ(WaitForExit(second, 20000), 0);
    EXPECT_EQ(ReadFile(second.errPath).find("window open"), std::string::npos);
    EXPECT_TRUE(WaitFor([&] { return !FindGameWindows(true).empty(); }, 10000));
    // Counts hidden windows as well, so a second one would be noticed even if it was never shown.
    EXPECT_EQ(FindGameWindows(false).size(), 1u);

    // The id taken before hiding still names the first game's window, and closing it must end that
    // game normally.
    ASSERT_TRUE(testsupport::RequestWindowClose(window));
    EXPECT_EQ(WaitForExit(first), 0);
    EXPECT_FALSE(FileExists(folder.boxes()));
}
