/*
 * Launches real programs and checks what a child receives and which paths are refused. Shell
 * scripts written to a temporary folder do the reporting, since StartProgram returns no process id
 * to wait on. The launcher is process-wide state, so the test that swaps it puts the default back.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/win/Process.h"
#include "Platform/win/Time.h"
#include "TestSupport.h"

using namespace Platform;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

std::string WriteScript(const TempDir& dir, const std::string& name, const std::string& body) {
    const std::string path = dir.file(name);
    WriteFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0700);
    return path;
}

// Polls up to 1000 times with 10 ms between tries, so it gives up after about ten seconds. A file
// that exists but is still empty counts as not ready.
bool WaitForFile(const std::string& path) {
    for (int i = 0; i < 1000; ++i) {
        if (FileExists(path) && !ReadFile(path).empty()) return true;
        SleepMs(10);
    }
    return false;
}

}  // namespace

TEST(Process, SpawnsARealProgramAndRefusesWhatCannotRun) {
    int pid = -1;
    ASSERT_TRUE(SpawnProgram("/bin/true", &pid));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    TempDir dir;
    WriteFile(dir.file("not-executable"), "#!/bin/sh\n");
    // The bare name "true" must fail as well: no PATH search takes place.
    struct Case {
        std::string path;
    } cases[] = {{dir.file("missing")}, {dir.file("not-executable")}, {"true"}, {""}, {dir.path()}};
    for (const auto& c : cases) {
        pid = -1;
        EXPECT_FALSE(SpawnProgram(c.path, &pid)) << c.path;
        EXPECT_FALSE(StartProgram(c.path)) << c.path;
    }
}

TEST(Process, ChildGetsTheEnvironmentAndNoInheritedHandles) {
    TempDir dir;
    const std::string marker = dir.file("marker");
    // A descriptor left open without close-on-exec must still not reach the child.
    const int stray = open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 0);
    // dup2 never copies the close-on-exec flag, so 57 would survive exec unless the launcher
    // closes it. The fixed number lets the script look for it under /proc.
    ASSERT_EQ(dup2(stray, 57), 57);
    // The script fills a .tmp file and renames it, so the marker appears with its full text.
    const std::string script = WriteScript(
        dir, "child.sh",
        "if [ -e /proc/$$/fd/57 ]; then fd=open; else fd=closed; fi\n"
        "echo \"$MIRVALO_PROCESS_TEST $fd $#\" > '" + marker + ".tmp'\nmv '" + marker + ".tmp' '" + marker + "'\n");
    ScopedEnv env("MIRVALO_PROCESS_TEST", "inherited");
    EXPECT_TRUE(StartProgram(script));
    close(57);
    close(stray);
    ASSERT_TRUE(WaitForFile(marker));
    EXPECT_EQ(ReadFile(marker), "inherited closed 0\n");
}

namespace {
std::string gLaunched;
bool FakeLauncher(const std::string& path) {
    gLaunched = path;
    return path == "/opt/game/Mirvalo_Setup";
}
}  // namespace

TEST(Process, TestsCanReplaceTheLauncher) {
    SetProgramLauncher(FakeLauncher);
    EXPECT_TRUE(StartProgram("/opt/game/Mirvalo_Setup"));
    EXPECT_EQ(gLaunched, "/opt/game/Mirvalo_Setup");
    EXPECT_FALSE(StartProgram("/bin/true"));
    // The stub accepts one path, so success for /bin/true shows the default launcher is back.
    SetProgramLauncher(nullptr);
    EXPECT_TRUE(StartProgram("/bin/true"));
    EXPECT_EQ(gLaunched, "/bin/true");
}
