// Helpers shared by the test programs.
#pragma once

#include <map>
#include <string>

namespace testsupport {

// A fresh directory below /tmp, removed with everything in it when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Sets an environment variable for the life of the object and restores the old value after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool hadOld_ = false;
};

// Makes the given folder current for the life of the object.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& dir);
    ~ScopedCwd();
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    std::string old_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// Puts the game's demo content into the folder, a copy of its own that the caller may change: the
// first call of a process writes it with mirvalo-mkdata, every call copies that. False when either fails.
bool WriteDemoContent(const std::string& folder);

// Starts program in folder with this process's environment changed by vars (an empty value removes
// the variable), its stdout thrown away and its stderr written to errPath. -1 when it did not start.
int SpawnProgram(const std::string& program, const std::string& folder, const std::map<std::string, std::string>& vars,
                 const std::string& errPath);
// The exit code of a spawned child (128 + the signal when one ended it); -1 when it had not ended
// after timeoutMs, and it is then killed. pid becomes -1 either way.
int WaitForChild(int& pid, unsigned timeoutMs);

// The id of a visible X window whose title is exactly `title` (as xdotool prints it), or "" when none
// appears within `seconds`. Polls one search at a time: a window that closes during a search makes
// xdotool stop with an X error, which a single waiting search would take as the end.
std::string FindVisibleWindow(const std::string& title, int seconds);

}  // namespace testsupport
