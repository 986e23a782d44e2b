#include "Platform/win/Process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

extern char** environ;

namespace Platform {
namespace {

std::atomic<ProgramLauncher> gLauncher{nullptr};

}  // namespace

bool SpawnProgram(const std::string& path, int* pid) {
    if (path.empty() || path[0] != '/') return false;

    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) return false;
    // The child starts with default signal handling and nothing blocked, whatever this process set up.
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // No handle of the game reaches the child beyond the standard three.
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        posix_spawnattr_destroy(&attributes);
        return false;
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    std::string program = path;
    char* argv[] = {program.data(), nullptr};
    pid_t child = -1;
    // glibc's posix_spawn returns only after the exec has happened and reports a failed exec as an
    // error, which is the "has started" the callers wait for.
    const int error = posix_spawn(&child, path.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) return false;

    if (pid != nullptr) {
        *pid = child;
    } else {
        std::thread([child] {
            int status;
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    return true;
}

bool StartProgram(const std::string& path) {
    const ProgramLauncher launcher = gLauncher.load(std::memory_order_acquire);
    if (launcher != nullptr) return launcher(path);
    return SpawnProgram(path, nullptr);
}

void SetProgramLauncher(ProgramLauncher launcher) { gLauncher.store(launcher, std::memory_order_release); }

}  // namespace Platform
