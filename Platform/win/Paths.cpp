/*
 * Maps game paths onto the host's case-sensitive file system and carries out the file work on the
 * results. ResolvePath is the base of the calls that take game paths, while those that take host
 * paths use them as given. A save runs in a fixed order: CreateTemporaryBeside, writing, then
 * ReplaceWithTemporary, which consumes the descriptor. Reading goes through OpenRegular, which
 * refuses anything but regular files. The only state kept between calls is the diagnostic sink,
 * held in an atomic.
 */
#include "Platform/win/Paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace Platform {
namespace {

// lstat does not follow links, so a link whose target is gone still counts as present.
bool Exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// Entry of dir whose name equals name ignoring case; the smallest such name when several do, so the
// answer does not depend on directory order.
bool FindNoCase(const std::string& dir, const std::string& name, std::string& found) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    bool any = false;
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0) {
            if (!any || found.compare(e->d_name) > 0) found = e->d_name;
            any = true;
        }
    }
    closedir(d);
    return any;
}

// Empty pieces are dropped: "a//b/" gives "a" and "b", and the leading slash of an absolute path
// is lost, so callers must remember it.
std::vector<std::string> SplitComponents(const std::string& p) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        if (j > i) parts.push_back(p.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir == "/") return "/" + name;
    return dir + "/" + name;
}

// Creating first and looking only at EEXIST leaves no gap between a check and the creation. stat
// follows links, so a link to a folder is accepted.
bool MakeOwnerDir(const std::string& p) {
    if (mkdir(p.c_str(), 0700) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat st;
    if (stat(p.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;  // what the caller reports: mkdir's EEXIST would say nothing
        return false;
    }
    // A folder others may write into is no place for settings and profiles.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && st.st_uid == geteuid()) chmod(p.c_str(), st.st_mode & ~(S_IWGRP | S_IWOTH));
    return true;
}

// Creates the missing folders of p owner-only. Only p itself is tightened when it exists already:
// the folders above it (a home, /tmp) belong to whoever made them.
bool MakeOwnerDirs(const std::string& p) {
    const std::vector<std::string> parts = SplitComponents(p);
    std::string cur = p.size() && p[0] == '/' ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        cur = Join(cur, parts[i]);
        if (i + 1 == parts.size()) return MakeOwnerDir(cur);
        struct stat st;
        if (stat(cur.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                errno = ENOTDIR;
                return false;
            }
            continue;
        }
        // EEXIST is tolerated because another process may have made the folder since the stat
        // above.
        if (mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // Reached only when p has no components, so "/" and an empty path give false.
    return !parts.empty();
}

}  // namespace

// Builds the host path from left to right, each component being looked up in the folder already
// resolved. If the disk holds "data/cars", then "Data\Cars\new.txt" becomes "data/cars/new.txt",
// with the missing last name kept as written.
std::string ResolvePath(std::string_view gamePath) {
    std::string p(gamePath);
    std::replace(p.begin(), p.end(), '\\', '/');
    if (p.empty()) return p;
    const bool absolute = p[0] == '/';
    const bool trailingSlash = p.size() > 1 && p.back() == '/';
    std::string out = absolute ? "/" : "";
    bool matching = true;
    for (const auto& c : SplitComponents(p)) {
        // Dot components are carried over, not collapsed: behind a link, ".." leads somewhere
        // other than the text suggests.
        if (c == "." || c == "..") {
            out = out.empty() ? c : Join(out, c);
            continue;
        }
        std::string candidate = Join(out, c);
        // An exact match wins, so the folder is scanned only when the given case does not exist.
        if (matching && !Exists(candidate)) {
            std::string found;
            if (FindNoCase(out, c, found))
                candidate = Join(out, found);
            else
                matching = false;  // nothing below a missing folder can exist either
        }
        out = candidate;
    }
    // SplitComponents dropped the final slash, so it is put back here.
    if (trailingSlash) out += '/';
    return out;
}

bool SafeGamePath(std::string_view base, std::string_view gamePath, std::string& out) {
    if (gamePath.empty()) return false;
    // The system calls take C strings and would stop at a NUL, using a different path from the one
    // checked here.
    if (gamePath.find('\0') != std::string_view::npos) return false;
    if (gamePath[0] == '/' || gamePath[0] == '\\') return false;
    if (gamePath.size() >= 2 && gamePath[1] == ':') return false;  // drive letter
    std::string p(gamePath);
    std::replace(p.begin(), p.end(), '\\', '/');
    auto parts = SplitComponents(p);
    if (parts.empty()) return false;
    // Whole components are compared after the separators were unified: "a\..\b" is refused, while
    // "a..b" is an ordinary name.
    for (const auto& c : parts)
        if (c == "..") return false;
    std::string joined = base.empty() ? p : std::string(base) + "/" + p;
    out = ResolvePath(joined);
    return true;
}

std::string GetDataFolder() {
    std::string problem;
    return GetDataFolder(problem);
}

std::string GetDataFolder(std::string& problem) {
    problem.clear();
    std::string root;
    const char* xdg = getenv("XDG_DATA_HOME");
    // A relative value is ignored as if the variable were unset; otherwise the data folder would
    // depend on the current folder.
    if (xdg && xdg[0] == '/') {
        root = xdg;
    } else {
        const char* home = getenv("HOME");
        if (!home || home[0] != '/') {
            problem = "neither XDG_DATA_HOME nor HOME names an absolute folder";
            return std::string();
        }
        root = std::string(home) + "/.local/share";
    }
    std::string folder = root + "/Quorlan/Mirvalo";
    if (!MakeOwnerDirs(folder)) {
        // Saved at once, since building the message may change errno.
        const int error = errno;
        problem = "cannot create the folder " + folder + " (" + strerror(error) + ")";
        return std::string();
    }
    return folder;
}

bool CreateOwnerFolders(std::string_view path) {
    if (path.empty()) return false;
    return MakeOwnerDirs(std::string(path));
}

std::string GetProgramFolder() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return GetCurrentFolder();
    buf[n] = 0;
    std::string p(buf);
    size_t slash = p.rfind('/');
    // For a program directly under the root, substr would give an empty string instead of "/".
    return slash == 0 ? "/" : p.substr(0, slash);
}

std::string GetCurrentFolder() {
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf)) return std::string(".");
    return buf;
}

bool SetCurrentFolder(const std::string& dir) { return chdir(ResolvePath(dir).c_str()) == 0; }

bool IsDirectory(std::string_view gamePath) {
    struct stat st;
    return stat(ResolvePath(gamePath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(std::string_view gamePath) {
    struct stat st;
    return stat(ResolvePath(gamePath).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Existing folders are tightened by MakeOwnerDir too, not just new ones.
bool CreateFolder(std::string_view gamePath) { return MakeOwnerDir(ResolvePath(gamePath)); }

namespace {
// The mkstemp family requires six trailing X characters and overwrites them with the fresh name.
// RemoveStaleTemporaries depends on the same shape, so change both together.
constexpr char kTempSuffix[] = ".tmpXXXXXX";
}

int RemoveStaleTemporaries(std::string_view gamePath, int staleSeconds) {
    const std::string target = ResolvePath(gamePath);
    const size_t slash = target.rfind('/');
    if (target.empty() || slash == std::string::npos) return 0;
    const std::string folder = target.substr(0, slash);
    const std::string prefix = target.substr(slash + 1) + ".tmp";
    // For "save.dat" the prefix is "save.dat.tmp" (12 characters) and a match has exactly 18.
    const size_t nameLength = prefix.size() + 6;  // mkstemp's six characters
    DIR* dir = opendir(folder.c_str());
    if (!dir) return 0;
    const time_t now = time(nullptr);
    int removed = 0;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() != nameLength || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string path = folder + "/" + name;
        struct stat st;
        // Links, folders and files of other users are left alone even when the name fits.
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
        // With the default of 60, a file changed 59 seconds ago stays and one changed 60 seconds
        // ago goes.
        if (now - st.st_mtime < staleSeconds) continue;
        if (unlink(path.c_str()) == 0) ++removed;
    }
    closedir(dir);
    return removed;
}

// The temporary must share the target's folder because rename works only within one file system.
// On success the caller owns both the descriptor and the file.
int CreateTemporaryBeside(const std::string& hostTarget, std::string& tempPath) {
    tempPath.clear();
    if (hostTarget.empty() || hostTarget.back() == '/') {
        errno = EINVAL;
        return -1;
    }
    std::vector<char> name(hostTarget.begin(), hostTarget.end());
    name.insert(name.end(), kTempSuffix, kTempSuffix + sizeof kTempSuffix);  // with its terminator
    // mkostemp opens with O_CREAT | O_EXCL and tries other names while one exists.
    const int fd = mkostemp(name.data(), O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return -1;
    tempPath = name.data();
    return fd;
}

// Takes over fd: once the arguments pass the first check it is closed whatever happens, and the
// caller must not close it again.
bool ReplaceWithTemporary(int fd, const std::string& tempPath, const std::string& hostTarget) {
    if (fd < 0 || tempPath.empty()) {
        errno = EINVAL;
        return false;
    }
    struct stat old;
    // mkostemp creates the file with mode 0600; without this step a target of mode 0644 would
    // become unreadable to others after each save.
    if (lstat(hostTarget.c_str(), &old) == 0 && S_ISREG(old.st_mode)) fchmod(fd, old.st_mode & 07777);
    // Keeps the first error, which the later close and unlink calls could overwrite.
    int why = 0;
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (fsync(fd) != 0) why = errno;
    // close is the left operand so that it runs even when fsync failed.
    if (close(fd) != 0 && why == 0) why = errno;
    if (why == 0 && rename(tempPath.c_str(), hostTarget.c_str()) != 0) why = errno;
    if (why == 0) return true;
    unlink(tempPath.c_str());
    errno = why;
    return false;
}

bool WriteFileAtomic(std::string_view gamePath, std::string_view bytes) {
    const std::string target = ResolvePath(gamePath);
    if (target.empty()) return false;
    std::string temp;
    const int fd = CreateTemporaryBeside(target, temp);
    if (fd < 0) return false;
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        // write may take only part of the bytes, so the loop advances by what was accepted and
        // repeats a call interrupted by a signal.
        ssize_t w = write(fd, p, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            const int why = errno;
            close(fd);
            unlink(temp.c_str());
            errno = why;
            return false;
        }
        p += w;
        left -= static_cast<size_t>(w);
    }
    // No cleanup is needed after this call, which removes the temporary itself on failure.
    return ReplaceWithTemporary(fd, temp, target);
}

namespace {

int OpenRegular(const char* hostPath, int access) {
    if (!hostPath || !*hostPath) {
        errno = ENOENT;
        return -1;
    }
    // O_NONBLOCK keeps open from waiting for a FIFO's other end; the type check then refuses anything
    // but a regular file, and the descriptor goes back to blocking, as disk files expect.
    const int fd = open(hostPath, access | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) return -1;
    struct stat st;
    // The check uses the open descriptor, not the path, so the file cannot be swapped between
    // check and use.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int OpenRegularFile(const char* hostPath) { return OpenRegular(hostPath, O_RDONLY); }

int OpenRegularFileForAppend(const char* hostPath) { return OpenRegular(hostPath, O_WRONLY | O_APPEND | O_CREAT); }

std::FILE* OpenRegularFileStream(const char* hostPath) {
    const int fd = OpenRegularFile(hostPath);
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, "rb");
    // The stream owns the descriptor only if fdopen succeeded; after that, fclose closes both.
    if (!f) close(fd);
    return f;
}

namespace {

std::atomic<DiagnosticSink> gDiagnosticSink{nullptr};

}  // namespace

// Release here pairs with the acquire in ReportDiagnostic: a thread that sees the new sink also
// sees what was set up before it was installed.
void SetDiagnosticSink(DiagnosticSink sink) { gDiagnosticSink.store(sink, std::memory_order_release); }

void ReportDiagnostic(const char* format, ...) {
    // Longer messages are cut to 511 characters.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Loaded once, so the pointer tested is the one called even if another thread changes the sink
    // meanwhile.
    const DiagnosticSink sink = gDiagnosticSink.load(std::memory_order_acquire);
    if (sink) sink(text);
    else std::fprintf(stderr, "%s\n", text);
}

bool ReadWholeFile(std::string_view gamePath, std::string& out, size_t maxBytes) {
    std::string host = ResolvePath(gamePath);
    int fd = OpenRegularFile(host.c_str());
    if (fd < 0) return false;
    struct stat st;
    // The size is checked before anything is read, and again while reading: the file may grow.
    if (fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) > maxBytes) {
        close(fd);
        ReportDiagnostic("%s: larger than %zu bytes, not read", host.c_str(), maxBytes);
        errno = EFBIG;
        return false;
    }
    out.clear();
    // The size serves only to reserve room; the loop reads until the end of the file, whatever
    // fstat said.
    out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            close(fd);
            return false;
        }
        if (n == 0) break;
        // Tested before appending, so out never grows past the limit; a file of exactly maxBytes
        // is accepted.
        if (out.size() + static_cast<size_t>(n) > maxBytes) {
            close(fd);
            out.clear();
            ReportDiagnostic("%s: larger than %zu bytes, not read", host.c_str(), maxBytes);
            errno = EFBIG;
            return false;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

}  // namespace Platform
