/*
 * Extracts the total and available memory from the kernel's meminfo text. ReadMemoryStatus loads
 * the start of the file into a stack buffer and passes it to ParseMemInfo, which walks it line by
 * line and sets a have-flag for each figure it could parse. The parser works on a pointer and a
 * length and needs no terminator.
 */
#include "Platform/win/MemoryStatus.h"

#include <cstdio>
#include <cstring>

namespace Platform {

namespace {

constexpr const char* kMemInfoPath = "/proc/meminfo";
// The file is about 1.5 KiB; the two lines wanted stand near its top.
constexpr size_t kMemInfoReadLimit = 16384;
constexpr uint64_t kBytesPerKb = 1024;

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

// "<spaces><digits><spaces>kB" up to the end of the line, in bytes; false on any other form or a
// value that does not fit 64 bits once in bytes.
bool ParseKbValue(const char* p, const char* end, uint64_t& bytes) {
    while (p < end && IsSpace(*p)) ++p;
    uint64_t kb = 0;
    const char* digits = p;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        const uint64_t d = static_cast<uint64_t>(*p - '0');
        // Refuses the digit that would carry kb past 64 bits, before the multiplication can wrap.
        if (kb > (UINT64_MAX - d) / 10) return false;
        kb = kb * 10 + d;
    }
    // At least one digit is required, so a line with only a unit is not read as zero.
    if (p == digits) return false;
    while (p < end && IsSpace(*p)) ++p;
    if (end - p < 2 || p[0] != 'k' || p[1] != 'B') return false;
    for (p += 2; p < end; ++p)
        if (!IsSpace(*p) && *p != '\r') return false;
    // "16 kB" becomes 16384 bytes; a count above UINT64_MAX / 1024 would wrap and is refused.
    if (kb > UINT64_MAX / kBytesPerKb) return false;
    bytes = kb * kBytesPerKb;
    return true;
}

// The length test comes first, so memcmp cannot read past a short line.
bool StartsWith(const char* p, const char* end, const char* name) {
    const size_t n = std::strlen(name);
    return static_cast<size_t>(end - p) >= n && std::memcmp(p, name, n) == 0;
}

}  // namespace

MemoryStatus ParseMemInfo(const char* text, size_t length) {
    MemoryStatus s;
    if (!text) return s;
    const char* const stop = text + length;
    for (const char* line = text; line < stop;) {
        const void* nl = std::memchr(line, '\n', static_cast<size_t>(stop - line));
        const char* end = nl ? static_cast<const char*>(nl) : stop;
        static constexpr const char* kTotal = "MemTotal:";
        static constexpr const char* kAvailable = "MemAvailable:";
        uint64_t bytes = 0;
        if (StartsWith(line, end, kTotal) && ParseKbValue(line + std::strlen(kTotal), end, bytes)) {
            s.total = bytes;
            s.haveTotal = true;
        } else if (StartsWith(line, end, kAvailable) && ParseKbValue(line + std::strlen(kAvailable), end, bytes)) {
            s.available = bytes;
            s.haveAvailable = true;
        }
        // The last line may lack its line end; stepping past it would move the pointer beyond the
        // text.
        if (end == stop) break;
        line = end + 1;
    }
    return s;
}

// True means the file was read, not that either figure was found: callers must look at the
// have-flags.
bool ReadMemoryStatus(MemoryStatus& out) {
    out = MemoryStatus{};
    std::FILE* file = std::fopen(kMemInfoPath, "r");
    if (!file) return false;
    char buffer[kMemInfoReadLimit];
    const size_t n = std::fread(buffer, 1, sizeof buffer, file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return false;
    out = ParseMemInfo(buffer, n);
    return true;
}

}  // namespace Platform
