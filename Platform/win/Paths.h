// Files as the game names them: relative game paths with '\' separators in any letter case, the
// per-machine data folder, and the atomic file replacement used for every file the game writes.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace Platform {

// Turns a path as the game writes it into a host path: '\' becomes '/', and each component that does
// not exist in the given case is matched against the folder's entries ignoring case. Components that
// match nothing are kept as written (so a file can still be created there).
std::string ResolvePath(std::string_view gamePath);

// The one gate for paths taken from data files, scripts and the command line: joins base and a
// relative game path, refusing absolute paths, drive letters, empty names and ".." components.
// The result is resolved like ResolvePath. False (out untouched) when refused.
bool SafeGamePath(std::string_view base, std::string_view gamePath, std::string& out);

// $XDG_DATA_HOME/Quorlan/Mirvalo (else ~/.local/share/Quorlan/Mirvalo), created on first use with
// rights for its owner only. Empty when no folder could be made.
std::string GetDataFolder();
// The same; when it is empty, problem says why (for the caller's log; this layer writes none).
std::string GetDataFolder(std::string& problem);

// Folder of the running program (from /proc/self/exe).
std::string GetProgramFolder();

std::string GetCurrentFolder();
bool SetCurrentFolder(const std::string& dir);
bool IsDirectory(std::string_view gamePath);
bool IsFile(std::string_view gamePath);
// Creates one folder (not its parents) with owner-only rights; true when it exists afterwards.
bool CreateFolder(std::string_view gamePath);
// Creates a host path's missing folders, parents included, owner-only; when the last one exists and
// others may write into it, that right is taken away. The folders above are left as they are.
bool CreateOwnerFolders(std::string_view path);

// Writes bytes to a temporary file beside the target, then renames it over the target.
bool WriteFileAtomic(std::string_view gamePath, std::string_view bytes);
// The two halves of every save that replaces a file in one step. CreateTemporaryBeside makes a new
// file of its own in the host path's folder, under a fresh name ("<name>.tmpXXXXXX"): created with
// O_EXCL and O_NOFOLLOW, so a FIFO, a link or any file someone put in the way is never opened or
// written through. The descriptor (read-write), or -1 with errno set; tempPath names the file.
int CreateTemporaryBeside(const std::string& hostTarget, std::string& tempPath);
// Flushes and closes fd, then renames tempPath over hostTarget (a link there is replaced, its target
// left alone; the target's permission bits are kept when it is a regular file). On any failure the
// temporary is removed and errno says why; the target keeps its old bytes.
bool ReplaceWithTemporary(int fd, const std::string& tempPath, const std::string& hostTarget);
// Removes the temporary files that WriteFileAtomic calls for this target left behind when the
// program was killed during a save. Only files older than staleSeconds go, so that a save another
// program is making at this moment keeps its file. Returns the number removed.
int RemoveStaleTemporaries(std::string_view gamePath, int staleSeconds = 60);
// The most ReadWholeFile takes: far beyond any settings, car or text file the game reads, so that a
// huge or sparse file in their place fails at once instead of filling memory.
constexpr size_t kMaxWholeFileBytes = size_t{16} << 20;
// Reads a whole file; false when it cannot be opened or is larger than maxBytes (errno EFBIG, and
// the refusal is reported through the diagnostic sink).
bool ReadWholeFile(std::string_view gamePath, std::string& out, size_t maxBytes = kMaxWholeFileBytes);

// Where this layer says why it refused a file the caller will only see fail (a settings file too
// large or not a file at all). The game points it at its log; until then it goes to stderr.
using DiagnosticSink = void (*)(const char* text);
void SetDiagnosticSink(DiagnosticSink sink);
void ReportDiagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Opens a host path for reading only when it names a regular file: a FIFO, device or socket in place
// of a data file is refused at once instead of blocking the reading thread in open or read. Returns
// a blocking descriptor (close-on-exec) or -1 with errno set.
int OpenRegularFile(const char* hostPath);
// The same for appending, created (owner only) when missing: for a log, which must not wait on a
// FIFO put in its place.
int OpenRegularFileForAppend(const char* hostPath);
// The same as a stdio stream ("rb"); null when refused.
std::FILE* OpenRegularFileStream(const char* hostPath);

}  // namespace Platform
