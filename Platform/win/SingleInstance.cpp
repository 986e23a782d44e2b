/*
 * Decides by a non-blocking flock which process holds a name, and uses a Unix socket only to carry
 * the request to raise the window. Claim takes the lock first and sets up the socket after; a
 * process that finds the lock taken connects to that socket instead. The holder collects such
 * connections by polling TakeRaiseRequest. One process-wide InstanceLock serves the free
 * functions, and its destructor gives up both lock and socket.
 */
#include "Platform/win/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Platform/win/Paths.h"
#include "Platform/win/Time.h"

namespace Platform {
namespace {

constexpr int kConnectAttempts = 10;     // the holder may still be setting up its socket
constexpr uint32_t kConnectRetryMs = 50;

bool FillSocketAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating zero: with the 108 bytes Linux gives sun_path, 107
    // characters fit and 108 are refused.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

void AskHolderToRaise(const std::string& socketPath) {
    sockaddr_un address;
    if (!FillSocketAddress(socketPath, address)) return;
    // Up to 10 tries with 50 ms after each failure, so about half a second, because the holder has
    // the lock before its socket listens.
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            const char request[] = "raise\n";
            // The connection itself is the request; the text only helps someone reading a trace.
            (void)!send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
            close(fd);
            return;
        }
        close(fd);
        SleepMs(kConnectRetryMs);
    }
}

InstanceLock gProcessLock;

}  // namespace

InstanceLock::~InstanceLock() { Release(); }

InstanceClaim InstanceLock::Claim(const std::string& folder, const std::string& name) {
    // flock conflicts between separate opens even within one process, so a repeated claim of the
    // same name would otherwise meet its own lock and report AlreadyRunning.
    Release();
    if (folder.empty() || name.empty()) return InstanceClaim::Unavailable;
    const std::string lockPath = folder + "/" + name + ".lock";
    const std::string socketPath = folder + "/" + name + ".sock";

    const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return InstanceClaim::Unavailable;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        if (error != EWOULDBLOCK) return InstanceClaim::Unavailable;
        AskHolderToRaise(socketPath);
        return InstanceClaim::AlreadyRunning;
    }
    lockFd_ = fd;

    // Holding the lock makes any socket file left by an earlier holder stale.
    sockaddr_un address;
    // From here on a failure costs only the raise requests: the lock is held, so the claim stands.
    if (!FillSocketAddress(socketPath, address)) return InstanceClaim::Claimed;
    unlink(socketPath.c_str());
    const int listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd < 0) return InstanceClaim::Claimed;
    const mode_t oldMask = umask(0077);
    const bool bound = bind(listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    umask(oldMask);
    if (!bound || listen(listenFd, 4) != 0) {
        close(listenFd);
        return InstanceClaim::Claimed;
    }
    listenFd_ = listenFd;
    socketPath_ = socketPath;
    return InstanceClaim::Claimed;
}

bool InstanceLock::TakeRaiseRequest() {
    if (listenFd_ < 0) return false;
    bool asked = false;
    // Empties the queue, so three waiting starts give one true; the non-blocking listener makes
    // accept4 fail once none is left.
    for (;;) {
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) break;
        asked = true;
        close(fd);
    }
    return asked;
}

void InstanceLock::Release() {
    if (listenFd_ >= 0) {
        close(listenFd_);
        listenFd_ = -1;
        // Removed while the lock is still held, so this cannot delete the socket of the next
        // holder.
        unlink(socketPath_.c_str());
        socketPath_.clear();
    }
    if (lockFd_ >= 0) {
        close(lockFd_);
        lockFd_ = -1;
    }
}

std::string GetInstanceFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        struct stat info;
        if (stat(runtime, &info) == 0 && S_ISDIR(info.st_mode)) return runtime;
    }
    return GetDataFolder();
}

InstanceClaim ClaimProcessInstance(const char* name) {
    return gProcessLock.Claim(GetInstanceFolder(), name != nullptr ? name : "");
}

bool TakeProcessRaiseRequest() { return gProcessLock.TakeRaiseRequest(); }

}  // namespace Platform
