// The real game on the GL device under Xvfb, played with xdotool: at start-up it shows the start menu
// with "new player" focused (no profile exists yet), takes a typed name and saves the new profile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/win/Time.h"
#include "TestSupport.h"

extern char** environ;

namespace {

std::string Shell(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

bool WaitFor(const std::string& path, uint32_t ms) {
    const uint32_t start = Platform::GetMilliseconds();
    while (!std::filesystem::exists(path)) {
        if (Platform::GetMilliseconds() - start > ms) return false;
        Platform::SleepMs(100);
    }
    return true;
}

// The settings file, once it holds text: the game writes "LastName" only after the profile's rename, so
// the name may land a moment after the profile file appears.
std::string WaitForText(const std::string& path, const std::string& text, uint32_t ms) {
    const uint32_t start = Platform::GetMilliseconds();
    std::string body = testsupport::ReadFile(path);
    while (body.find(text) == std::string::npos && Platform::GetMilliseconds() - start <= ms) {
        Platform::SleepMs(100);
        body = testsupport::ReadFile(path);
    }
    return body;
}

TEST(StartMenuEndToEnd, ANewPlayerTypedIntoTheRealGameIsSaved) {
    testsupport::TempDir dir;
    const std::string play = dir.file("play"), data = dir.file("data");
    std::filesystem::create_directories(play);
    ASSERT_TRUE(testsupport::WriteDemoContent(play));
    const std::string config = data + "/Quorlan/Mirvalo/Config.ini";
    ASSERT_EQ(std::system((std::string(MIRVALO_BIN_DIR) + "/mirvalo-mkdata --config " + config + " > /dev/null").c_str()),
              0);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("XDG_DATA_HOME=", 0) == 0 || entry.rfind("SDL_VIDEODRIVER=", 0) == 0 ||
            entry.rfind("ASAN_OPTIONS=", 0) == 0 || entry.rfind("MIRVALO_RUN_SECONDS=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("XDG_DATA_HOME=" + data);
    env.push_back("SDL_VIDEODRIVER=x11");
    env.push_back("SDL_AUDIODRIVER=dummy");
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    env.push_back("MIRVALO_RUN_SECONDS=90");
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, dir.file("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, play.c_str());
    std::string program = std::string(MIRVALO_BIN_DIR) + "/Mirvalo";
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    const std::string window = Shell("timeout 60 xdotool search --sync --onlyvisible --name '^Mirvalo$' | head -1");
    ASSERT_FALSE(window.empty()) << testsupport::ReadFile(dir.file("err.txt"));
    Platform::SleepMs(10000);  // the first screen has opened the start menu, also on a busy machine
    // The menus read held keys once per frame: a press is held long enough for a slow frame to see it.
    const std::string focus = "xdotool windowfocus --sync " + window + " && ";
    const std::string enter = "xdotool keydown Return && sleep 0.4 && xdotool keyup Return";
    ASSERT_EQ(std::system((focus + enter).c_str()), 0);  // "new player" has the focus
    Platform::SleepMs(1500);
    ASSERT_EQ(std::system((focus + "xdotool type --delay 150 Xt && " + enter).c_str()), 0);

    const std::string profile = data + "/Quorlan/Mirvalo/SavedGame/Mirvalo_5874.sav";
    EXPECT_TRUE(WaitFor(profile, 30000)) << testsupport::ReadFile(dir.file("err.txt"));
    const std::string ini = WaitForText(config, "LastName=Xt", 10000);
    EXPECT_NE(ini.find("LastName=Xt"), std::string::npos) << ini;

    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace
