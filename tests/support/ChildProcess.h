// Runs a piece of test work in a forked child process, so that it starts from the program's state as it
// is at the call and leaves no traces in the test's own process (a race leaves some in the next one).
// The child hands its result back as bytes through a pipe.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

namespace testsupport {

// True when the child's work said it succeeded, every byte it gave came back and it exited cleanly;
// `bytes` then holds what the work wrote into its string.
inline bool RunInChildProcess(const std::function<bool(std::string&)>& work, std::string& bytes) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (child == 0) {
        close(fds[0]);
        std::string out;
        // The child's own work decides (a failure the parent had already seen comes along in the fork).
        const bool ok = work(out);
        out.insert(out.begin(), ok ? '\1' : '\0');
        const char* p = out.data();
        size_t left = out.size();
        while (left > 0) {
            const ssize_t n = write(fds[1], p, left);
            if (n <= 0) _exit(1);
            p += n;
            left -= static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string got;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got.empty() || got[0] != '\1' || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    bytes = got.substr(1);
    return true;
}

// Reads what a child wrote field after field; false once a read would go past the end.
class ChildBytesReader {
public:
    explicit ChildBytesReader(const std::string& bytes) : bytes_(bytes) {}
    bool Read(void* data, size_t size) {
        if (size > bytes_.size() - at_) return false;
        std::memcpy(data, bytes_.data() + at_, size);
        at_ += size;
        return true;
    }
    bool AtEnd() const { return at_ == bytes_.size(); }

private:
    const std::string& bytes_;
    size_t at_ = 0;
};

}  // namespace testsupport
