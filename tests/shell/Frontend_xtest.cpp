// The real game on the demo content under the X server of xvfb-run: it starts, runs its main loop
// with the first screen, and shuts down in order when its window is closed or its time is up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Platform/win/Time.h"
#include "TestSupport.h"
#include "XWindows.h"

// Runs the built game as a child process and judges it from outside, by its exit code, its error
// output, its log file and its visible windows. A DemoGame owns one temporary folder and one
// child: Prepare must fill the folder before Start launches the game in it, and Wait then collects
// the result. In between, a test can poll for progress with WaitUntil, since the child reports
// nothing back directly.
extern char** environ;

namespace {

using testsupport::ReadFile;

// The limit applies to each wait separately, so a test with several waits can take a multiple of
// it.
constexpr uint32_t kWaitMs = 60000;

struct DemoGame {
    testsupport::TempDir dir;
    std::string play() const { return dir.file("play"); }
    std::string err() const { return dir.file("err.txt"); }
    // Above zero while a started child is still to be reaped; Wait sets it back to -1 so that the
    // destructor doesn't signal a process id that is no longer ours.
    pid_t pid = -1;

    bool Prepare() {
        std::filesystem::create_directories(play());
        std::filesystem::create_directories(dir.file("run"));
        // The XDG rules require the runtime folder to be accessible to its owner alone.
        std::filesystem::permissions(dir.file("run"), std::filesystem::perms::owner_all);
        const std::string mk = std::string(MIRVALO_BIN_DIR) + "/mirvalo-mkdata ";
        // The settings go below data, the folder that Start passes as XDG_DATA_HOME.
        return testsupport::WriteDemoContent(play()) &&
               std::system((mk + "--config " + dir.file("data/Quorlan/Mirvalo/Config.ini") + " > /dev/null").c_str()) ==
                   0;
    }

    bool Start(const std::map<std::string, std::string>& extra) {
        std::map<std::string, std::string> vars;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const size_t eq = entry.find('=');
            // Splits at the first equals sign, so A=b=c gives the name A and the value b=c.
            if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        vars["XDG_DATA_HOME"] = dir.file("data");
        vars["XDG_RUNTIME_DIR"] = dir.file("run");
        vars["MIRVALO_MESSAGEBOX_LOG"] = dir.file("boxes.log");
        vars["SDL_VIDEODRIVER"] = "x11";
        vars["SDL_AUDIODRIVER"] = "dummy";
        // A limit inherited from the caller's shell would end the run early; a test that wants one
        // passes it in extra, which is applied afterwards and wins.
        vars.erase("MIRVALO_RUN_SECONDS");
        for (const auto& [k, v] : extra) vars[k] = v;
        std::vector<std::string> entries;
        for (const auto& [k, v] : vars) entries.push_back(k + "=" + v);
        std::vector<char*> envp;
        // These pointers refer into the strings of entries, which must stay unchanged until the
        // spawn call.
        for (auto& s : entries) envp.push_back(s.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, err().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addchdir_np(&actions, play().c_str());
        std::string program = std::string(MIRVALO_BIN_DIR) + "/Mirvalo";
        char* argv[] = {program.data(), nullptr};
        const bool ok = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
        return ok;
    }

    // Returns the exit code, 128 plus the signal number if a signal ended the game (SIGSEGV, 11,
    // gives 139), or -1 if it had to be killed at the time limit.
    int Wait() {
        const uint32_t start = Platform::GetMilliseconds();
        for (;;) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (Platform::GetMilliseconds() - start > kWaitMs) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                pid = -1;
                return -1;
            }
            Platform::SleepMs(20);
        }
    }
    // A failed ASSERT leaves the test before Wait, so the game may still be running; it is ended
    // here, before dir is destroyed.
    ~DemoGame() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// Checks before it sleeps, so a condition that already holds costs no delay.
bool WaitUntil(const std::function<bool()>& condition) {
    const uint32_t start = Platform::GetMilliseconds();
    while (!condition()) {
        if (Platform::GetMilliseconds() - start > kWaitMs) return false;
        Platform::SleepMs(50);
    }
    return true;
}

std::vector<unsigned long> GameWindows() {
    std::vector<unsigned long> ids;
    // The anchored pattern keeps out windows that merely contain the name; if the pipe can't be
    // opened the list stays empty.
    if (std::FILE* pipe = popen("xdotool search --onlyvisible --name '^Mirvalo$' 2>/dev/null", "r")) {
        unsigned long id;
        while (std::fscanf(pipe, "%lu", &id) == 1) ids.push_back(id);
        pclose(pipe);
    }
    return ids;
}


// The GL driver keeps a little memory past exit, so leaks are checked on the null device below.
TEST(FrontendEndToEnd, RunsTheMainLoopOnTheDemoContentAndQuitsWhenClosed) {
    DemoGame game;
    ASSERT_TRUE(game.Prepare());
    ASSERT_TRUE(game.Start({{"ASAN_OPTIONS", "detect_leaks=0"}}));
    ASSERT_TRUE(WaitUntil([&] { return !GameWindows().empty(); })) << ReadFile(game.err());
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(game.err()).find("window open") != std::string::npos; }));
    // The main loop has run and drawn its first picture.
    ASSERT_TRUE(WaitUntil([&] {
        return ReadFile(game.dir.file("data/Quorlan/Mirvalo/Mirvalo.log")).find("start: first frame") != std::string::npos;
    }));
    ASSERT_TRUE(testsupport::RequestWindowClose(GameWindows()[0]));
    EXPECT_EQ(game.Wait(), 0);
    const std::string err = ReadFile(game.err());
    EXPECT_NE(err.find("Mirvalo: shut down\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("ERROR: AddressSanitizer"), std::string::npos) << err;
    // Start directs the message box log to this file, so its absence means that nothing was logged
    // there.
    EXPECT_FALSE(testsupport::FileExists(game.dir.file("boxes.log")));
}

TEST(FrontendEndToEnd, ARunOnTheNullDeviceEndsInTimeWithoutLeaks) {
    DemoGame game;
    ASSERT_TRUE(game.Prepare());
    // No window is closed here: the two-second limit has to end the run.
    ASSERT_TRUE(game.Start({{"MIRVALO_GFX", "null"}, {"MIRVALO_RUN_SECONDS", "2"}, {"ASAN_OPTIONS", "detect_leaks=1"}}));
    EXPECT_EQ(game.Wait(), 0);
    const std::string err = ReadFile(game.err());
    EXPECT_NE(err.find("Mirvalo: window open"), std::string::npos) << err;
    EXPECT_NE(err.find("Mirvalo: shut down\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("LeakSanitizer"), std::string::npos) << err;
    // The wording UndefinedBehaviorSanitizer uses in its reports, which by default don't change
    // the exit code.
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
}

}  // namespace
