// Keeps the game to one running copy per user: the first start holds a lock file and listens on a
// local socket beside it; a later start finds the lock taken, asks the holder (through the socket)
// to bring its window to the front, and ends.
#pragma once

#include <string>

namespace Platform {

enum class InstanceClaim {
    Claimed,         // this process is the one that runs
    AlreadyRunning,  // another process holds the name; it has been asked to raise its window
    Unavailable,     // no lock could be made (folder missing, ...): run without the guarantee
};

class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // The lock file "<name>.lock" and the socket "<name>.sock" live in folder.
    InstanceClaim Claim(const std::string& folder, const std::string& name);
    // Does not wait: true when at least one later start has asked for the window since the last call.
    bool TakeRaiseRequest();
    void Release();

private:
    int lockFd_ = -1;
    int listenFd_ = -1;
    std::string socketPath_;
};

// $XDG_RUNTIME_DIR when it is a folder, else the per-machine data folder.
std::string GetInstanceFolder();

// The process-wide claim of the game; the message pump answers its raise requests.
InstanceClaim ClaimProcessInstance(const char* name);
bool TakeProcessRaiseRequest();

}  // namespace Platform
