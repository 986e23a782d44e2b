#include "core/FileLayer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "Platform/win/Paths.h"
#include "core/Log.h"
#include "core/Random.h"

namespace {

constexpr int32_t kSkipChunk = 1024;
constexpr int kMaxPath = 260;

// The loading thread and the sound loader threads read files at the same time, so each thread has
// its own reader record and buffer; a reader handed out on one thread stays on that thread.
struct ThreadReader {
    FileReader reader;
    ~ThreadReader() {
        if (reader.handle >= 0) ::close(reader.handle);
        delete[] reader.buffer;
    }
};
thread_local ThreadReader tThreadReader;

std::string gBaseDirectory;

// One read of up to `count` bytes, retried on signals and continued over short reads so that a
// refill obtains what the file holds, as a single read of a disk file does.
int32_t ReadFully(int fd, uint8_t* dst, int32_t count) {
    int32_t got = 0;
    while (got < count) {
        const ssize_t r = ::read(fd, dst + got, static_cast<size_t>(count - got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return got > 0 ? got : -1;
        }
        if (r == 0) break;
        got += static_cast<int32_t>(r);
    }
    return got;
}

// Fills the exhausted buffer; false (and the reader marked failed) when the file gives nothing.
bool Refill(FileReader* r) {
    int32_t want = r->bytesInFile;
    // Whole granules keep the reads aligned; the last one asks for more than is left and gets the rest.
    if (want > FileReader::kBufferSize - FileReader::kRefillGranule)
        want = FileReader::kBufferSize;
    else
        want = (want + FileReader::kRefillGranule - 1) / FileReader::kRefillGranule * FileReader::kRefillGranule;
    ++r->refills;
    const int32_t got = ReadFully(r->handle, r->buffer, want);
    if (got <= 0) {
        r->failed = 1;
        return false;
    }
    r->bytesInFile = r->bytesInFile > got ? r->bytesInFile - got : 0;
    r->bufferFill = got;
    r->bufferPos = 0;
    return true;
}

bool ReadyForReading(const FileReader* r) { return r != nullptr && r->handle >= 0 && !r->failed && r->buffer; }

}  // namespace

// ---- file layer --------------------------------------------------------------------------------

void SetBaseDirectory() {
    gBaseDirectory = Platform::GetCurrentFolder();
    if (gBaseDirectory.empty() || gBaseDirectory.back() != '/') gBaseDirectory += '/';
}

const char* GetBaseDirectory() { return gBaseDirectory.c_str(); }

FileReader* FileReader::Open(const char* path) {
    FileReader* r = &tThreadReader.reader;
    // A caller that forgot to close would otherwise leak the descriptor along with the record's state.
    if (r->handle >= 0) ::close(r->handle);
    uint8_t* buffer = r->buffer;
    *r = FileReader{};
    r->buffer = buffer;
    if (path == nullptr || *path == 0) return nullptr;
    if (r->buffer == nullptr) {
        r->buffer = new (std::nothrow) uint8_t[kBufferSize];
        if (r->buffer == nullptr) return nullptr;
    }
    const std::string host = Platform::ResolvePath(path);
    // Only regular files, opened without waiting: a FIFO named like a data file would hold the
    // loading thread for ever.
    const int fd = Platform::OpenRegularFile(host.c_str());
    if (fd < 0) {
        // The loaders treat the file as missing; a player who put something else there learns why.
        if (errno == EINVAL)
            LogWarning("files", "%s: not a regular file (a FIFO, device or folder); treated as missing", host.c_str());
        return nullptr;
    }
    struct stat st;
    // Sizes beyond the 32-bit counters are refused.
    if (fstat(fd, &st) != 0 || st.st_size > INT32_MAX) {
        ::close(fd);
        return nullptr;
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    r->handle = fd;
    r->fileSize = static_cast<int32_t>(st.st_size);
    r->bytesToDeliver = r->fileSize;
    r->bytesInFile = r->fileSize;
    return r;
}

FileReader* FileReader::OpenCompiledScript(const char* path) {
    if (path == nullptr) return nullptr;
    // A longer name cannot be held whole; cutting it would open a different file.
    const size_t len = strnlen(path, kMaxPath);
    if (len == 0 || len >= static_cast<size_t>(kMaxPath)) return nullptr;
    char name[kMaxPath];
    std::memcpy(name, path, len + 1);
    SetFileExtension(name, "lc", kMaxPath);
    // The extension is left as it was when the new name would not fit.
    const size_t nameLen = std::strlen(name);
    if (nameLen < 3 || std::strcmp(name + nameLen - 3, ".lc") != 0) return nullptr;

    FileReader* r = Open(name);
    if (r == nullptr) return nullptr;
    // Scripts ship as source text. Lua 5.1 hands any chunk whose first byte is ESC (the start of its
    // bytecode signature "\x1bLua") to the unchecked bytecode loader, so such a file is refused here.
    if (r->bytesToDeliver > 0 && r->bufferFill - r->bufferPos <= 0 && !Refill(r)) {
        Close(r);
        return nullptr;
    }
    if (r->bufferFill - r->bufferPos > 0 && r->buffer[r->bufferPos] == 0x1B) {
        Close(r);
        return nullptr;
    }
    return r;
}

int32_t FileReader::Read(void* destination, FileReader* reader, int32_t count) {
    if (destination == nullptr || !ReadyForReading(reader) || count <= 0) return 0;
    int32_t n = count < reader->bytesToDeliver ? count : reader->bytesToDeliver;
    auto* dst = static_cast<uint8_t*>(destination);
    int32_t copied = 0;
    while (n > 0) {
        if (reader->bufferFill - reader->bufferPos <= 0 && !Refill(reader)) break;
        int32_t chunk = reader->bufferFill - reader->bufferPos;
        if (chunk > n) chunk = n;
        std::memcpy(dst + copied, reader->buffer + reader->bufferPos, static_cast<size_t>(chunk));
        reader->bufferPos += chunk;
        copied += chunk;
        n -= chunk;
    }
    reader->delivered += copied;
    reader->bytesToDeliver -= copied;
    return reader->failed ? 0 : copied;
}

int32_t FileReader::Skip(FileReader* reader, int32_t count) {
    // Success must be non-zero whatever the reader's address is, so nothing skipped reports 1.
    if (count <= 0) return reader != nullptr ? 1 : 0;
    uint8_t scratch[kSkipChunk];
    int32_t last = 0;
    while (count > 0) {
        const int32_t chunk = count < kSkipChunk ? count : kSkipChunk;
        last = Read(scratch, reader, chunk);
        if (last != chunk) return 0;
        count -= chunk;
    }
    return last;
}

void FileReader::Close(FileReader* reader) {
    if (reader == nullptr || reader->handle < 0) return;
    ::close(reader->handle);
    reader->handle = -1;
}

// ---- text reader -------------------------------------------------------------------------------

namespace {

void ResetText(TextReader* r) {
    delete[] r->text;
    r->text = nullptr;
    r->empty = 0;
    r->lineCursor = &r->empty;
    r->tokenCursor = &r->empty;
    r->line[0] = 0;
    r->token[0] = 0;
}

inline bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

TextReader::~TextReader() { delete[] text; }

bool TextReader::Open(TextReader* reader, const char* path) {
    if (reader == nullptr) return false;
    ResetText(reader);
    FileReader* f = FileReader::Open(path);
    if (f == nullptr) return false;
    const int32_t size = f->fileSize;
    char* text = size > 0 ? new (std::nothrow) char[static_cast<size_t>(size) + 1] : nullptr;
    if (text == nullptr || FileReader::Read(text, f, size) != size) {
        delete[] text;
        FileReader::Close(f);
        return false;
    }
    FileReader::Close(f);
    text[size] = 0;
    reader->text = text;
    reader->lineCursor = text;
    return true;
}

void TextReader::Close(TextReader* reader) {
    if (reader != nullptr) ResetText(reader);
}

bool TextReader::NextLine(TextReader* reader) {
    if (reader == nullptr) return false;
    char* p = reader->lineCursor;
    for (;;) {
        if (*p == 0) {
            reader->lineCursor = p;
            reader->line[0] = 0;
            reader->tokenCursor = reader->line;
            return false;
        }
        // Lines end at CR, LF or CR LF; a last line without an end still counts.
        int len = 0;
        while (*p != 0 && !IsLineEnd(*p)) {
            // Characters beyond the line's capacity are passed over up to the line's end.
            if (len < kLineSize - 1) reader->line[len++] = *p;
            ++p;
        }
        if (*p == '\r') {
            ++p;
            if (*p == '\n') ++p;
        } else if (*p == '\n') {
            ++p;
        }
        reader->line[len] = 0;
        if (len > 0 && reader->line[0] != ';') break;
    }
    reader->lineCursor = p;
    reader->tokenCursor = reader->line;
    return true;
}

bool TextReader::NextToken(TextReader* reader) {
    if (reader == nullptr) return false;
    char* p = reader->tokenCursor;
    int len = 0;
    bool quoted = false;
    while (*p != 0) {
        const char c = *p++;
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted) {
            if (c == ',') break;
            if (c == ' ' || c == '\t') {
                if (len == 0) continue;
                break;
            }
        }
        // Characters beyond the token's capacity are dropped; the token still ends where it ends.
        if (len < kTokenSize - 1) reader->token[len++] = c;
    }
    reader->token[len] = 0;
    reader->tokenCursor = p;
    return len > 0;
}

namespace {

inline bool TakeMinus(const char*& p) {
    if (*p != '-') return false;
    ++p;
    return true;
}

}  // namespace

// The parsers accumulate in unsigned arithmetic: a field too long for 32 bits wraps instead of
// overflowing, and none of them reports an error.

int32_t TextReader::TokenInt(const TextReader* reader) {
    if (reader == nullptr) return 0;
    const char* p = reader->token;
    const bool negative = TakeMinus(p);
    uint32_t value = 0;
    for (; *p != 0 && *p != ','; ++p)
        value = value * 10u + static_cast<uint32_t>(static_cast<int32_t>(*p) - '0');
    return static_cast<int32_t>(negative ? 0u - value : value);
}

int32_t TextReader::TokenHex(const TextReader* reader) {
    return reader != nullptr ? HexToInt(reader->token) : 0;
}

int32_t TextReader::TokenIntOrHex(const TextReader* reader) {
    if (reader == nullptr) return 0;
    const char* p = reader->token;
    const bool negative = TakeMinus(p);
    uint32_t value = 0;
    bool hex = false;
    for (; *p != 0; ++p) {
        const int c = static_cast<unsigned char>(*p);
        if (!hex) {
            if (c == 'x')
                hex = true;
            else if (c >= '0' && c <= '9')
                value = value * 10u + static_cast<uint32_t>(c - '0');
            continue;
        }
        int digit;
        if (c >= 'a')
            digit = c - 'a' + 10;
        else if (c >= 'A')
            digit = c - 'A' + 10;
        else
            digit = c - '0';
        if (digit >= 0 && digit <= 15) value = value * 16u + static_cast<uint32_t>(digit);
    }
    return static_cast<int32_t>(negative ? 0u - value : value);
}

float TextReader::TokenFloat(const TextReader* reader) {
    if (reader == nullptr) return 0.0f;
    const char* p = reader->token;
    const bool negative = TakeMinus(p);
    float value = 0.0f;
    float divisor = 1.0f;
    bool fraction = false;
    for (; *p != 0; ++p) {
        const char c = *p;
        if (c == '.') {
            fraction = true;  // only the first point counts: 1.2.5 reads as 1.25, a later point is skipped
            continue;
        }
        if (c < '0' || c > '9') continue;
        const float digit = static_cast<float>(c - '0');
        if (!fraction) {
            value = value * 10.0f + digit;
        } else {
            divisor *= 10.0f;
            value += digit / divisor;
        }
    }
    return negative ? -value : value;
}

bool GameFileReadable(const char* gamePath) {
    std::string host;
    if (!gamePath || !Platform::SafeGamePath("", gamePath, host)) return false;
    std::FILE* f = Platform::OpenRegularFileStream(host.c_str());
    if (!f) return false;
    std::fclose(f);
    return true;
}

bool GameFolderExists(const char* gamePath) {
    std::string host;
    struct stat st;
    return gamePath && Platform::SafeGamePath("", gamePath, host) && ::stat(host.c_str(), &st) == 0 &&
           S_ISDIR(st.st_mode);
}

namespace {
char gUserDataFolder[kUserDataFolderSize];
std::once_flag gUserDataFolderOnce;
std::string gUserDataFolderProblem;  // why the per-user folder is not used; empty when it is
}  // namespace

void GetUserDataFolder(uint32_t size, char* buffer) {
    std::call_once(gUserDataFolderOnce, [] {
        std::string folder = Platform::GetDataFolder(gUserDataFolderProblem);
        if (folder.empty()) folder = Platform::GetCurrentFolder();
        std::snprintf(gUserDataFolder, sizeof gUserDataFolder, "%s", folder.c_str());
    });
    if (buffer == nullptr || size == 0) return;
    std::snprintf(buffer, size, "%s", gUserDataFolder);
}

const std::string& UserDataFolderProblem() {
    GetUserDataFolder(0, nullptr);
    return gUserDataFolderProblem;
}
