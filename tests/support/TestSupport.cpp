/*
 * Gives tests private folders, demo content, child processes and temporary changes to the
 * environment or current folder. The scoped objects save the old state when built and put it back
 * when destroyed; that state belongs to the whole process, so overlapping ones must end in reverse
 * order. Demo content is written by a separate program at most once per process, and each request
 * copies the result. A child started with SpawnProgram has to be passed to WaitForChild, which
 * reaps it.
 */
#include "TestSupport.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

TempDir::TempDir() {
    // A writable array, not a pointer to a literal: mkdtemp replaces the X's in place, and the
    // result is the name kept.
    char tmpl[] = "/tmp/mirvalo-test.XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied because setenv may invalidate the pointer getenv returned. The flag
    // tells a variable that was unset from one set to an empty value, so the destructor restores
    // either exactly.
    if (const char* old = getenv(name)) {
        hadOld_ = true;
        old_ = old;
    }
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (hadOld_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

ScopedCwd::ScopedCwd(const std::string& dir) {
    char buf[PATH_MAX];
    // Read before the chdir, since afterwards the old folder could no longer be asked for. When
    // the chdir fails, the constructor throws with the current folder unchanged and no destructor
    // runs.
    if (getcwd(buf, sizeof buf)) old_ = buf;
    if (chdir(dir.c_str()) != 0) throw std::runtime_error("chdir failed: " + dir);
}

ScopedCwd::~ScopedCwd() {
    if (!old_.empty() && chdir(old_.c_str()) != 0) {
    }
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that can't be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

namespace {

bool RunDemoWriter(const std::string& folder) {
    // The folder goes to the shell inside single quotes, so spaces are fine, but a quote in the
    // name would end the quoting early; such a name is refused.
    if (folder.find('\'') != std::string::npos) return false;
    const std::string cmd = std::string(MIRVALO_BIN_DIR) + "/mirvalo-mkdata '" + folder + "' > /dev/null";
    return std::system(cmd.c_str()) == 0;
}

// The demo content as the writer made it for this process: written on first use (the sanitizer-built
// writer takes seconds), then only copied. The folder is removed when the process that made it exits;
// a forked child that exits leaves it alone. The name lives in a plain buffer, as the exit handler runs
// after static strings are gone.
char gMasterName[64];
pid_t gMasterOwner = -1;

const char* MasterDemoContent() {
    static std::mutex lock;
    static bool tried = false, written = false;
    std::lock_guard<std::mutex> guard(lock);
    if (!tried) {
        // Set before the work, so a failed attempt is remembered: later calls return null at once
        // and don't run the writer again.
        tried = true;
        std::snprintf(gMasterName, sizeof gMasterName, "%s", "/tmp/mirvalo-demo.XXXXXX");
        if (mkdtemp(gMasterName) != nullptr) {
            gMasterOwner = getpid();
            // Registered before the writer runs, so a half-written folder is removed too when the
            // writer fails.
            atexit([] {
                if (getpid() != gMasterOwner) return;
                std::error_code ec;
                std::filesystem::remove_all(gMasterName, ec);
            });
            written = RunDemoWriter(gMasterName);
        }
    }
    return written ? gMasterName : nullptr;
}

}  // namespace

bool WriteDemoContent(const std::string& folder) {
    if (folder.find('\'') != std::string::npos) return false;
    const char* master = MasterDemoContent();
    if (master == nullptr) return false;
    // A real copy, never links: cases change and delete files of their own copy.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return false;
    std::filesystem::copy(master, folder,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                          ec);
    return !ec;
}

int SpawnProgram(const std::string& program, const std::string& folder, const std::map<std::string, std::string>& vars,
                 const std::string& errPath) {
    // Starts from this process's environment and lays vars over it. An empty value removes the
    // variable: with A=1 inherited, {A: "", B: "2"} gives the child B=2 and no A.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const size_t eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : vars) {
        if (value.empty()) env.erase(name);
        else env[name] = value;
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    // The pointers refer into entries, which must be complete by now and stay unchanged until the
    // spawn; growing it could move the strings.
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order added, so a relative errPath is resolved in the caller's
    // folder, before the child changes to its own.
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    pid_t pid = -1;
    const int result = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? static_cast<int>(pid) : -1;
}

// Polls every 20 ms and returns the exit code, or 128 plus the signal number: a child ended by
// SIGABRT (6) gives 134. On timeout the child is killed and -1 returned. Either way pid becomes
// -1, since a reaped id may be reused by another process.
int WaitForChild(int& pid, unsigned timeoutMs) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs)) {
            kill(pid, SIGKILL);
            // Blocks until the killed child is reaped, so no zombie stays behind.
            waitpid(pid, &status, 0);
            pid = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string FindVisibleWindow(const std::string& title, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The anchors make the whole title match, so a window whose title merely contains it is not
    // found.
    const std::string command = "xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null";
    for (;;) {
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char line[64];
            if (fgets(line, sizeof line, pipe)) out = line;
            // Only the first id is kept; the rest is read to the end so that the command doesn't
            // write into a closed pipe.
            while (fgets(line, sizeof line, pipe)) {
            }
            pclose(pipe);
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        // Checked after the search, so even zero seconds gives one try; an empty result means no
        // window was found in time.
        if (!out.empty() || std::chrono::steady_clock::now() >= end) return out;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

}  // namespace testsupport
