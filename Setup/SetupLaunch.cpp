#include "Setup/SetupLaunch.h"

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>

#include "Platform/win/Paths.h"

extern char** environ;

namespace Setup {

const char* const kGameProgramName = "Mirvalo";

bool StartProgram(const std::string& path) {
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) return false;
    // The game starts with plain signal handling, whatever the toolkit of this program changed.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    // posix_spawn returns only after the new image is loaded, and reports a failed exec as an error.
    const int rc = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    return rc == 0;
}

bool StartGame() { return StartProgram(Platform::GetProgramFolder() + "/" + kGameProgramName); }

}  // namespace Setup
