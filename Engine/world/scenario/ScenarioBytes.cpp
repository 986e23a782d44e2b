/*
 * Loads a whole file into memory within a caller's size limit, and converts names between
 * fixed-width, zero-padded fields and terminated strings.
 */
#include "world/scenario/ScenarioBytes.h"

#include <algorithm>

#include "core/FileLayer.h"
#include "core/Log.h"

bool ReadScenarioFile(const char* path, std::vector<uint8_t>& out, size_t maxBytes, bool quiet) {
    out.clear();
    // The gate refuses absolute paths and ".." before the file layer sees the path.
    if (!path || !GameFileReadable(path)) {
        if (!quiet) LogError("world", "%s: missing or refused", path ? path : "(null)");
        return false;
    }
    FileReader* f = FileReader::Open(path);
    if (!f) {
        if (!quiet) LogError("world", "%s: cannot open", path);
        return false;
    }
    // Checked before the resize, so the file's size can't force an allocation above maxBytes; the
    // negative test must precede the cast, which would wrap.
    if (f->fileSize < 0 || static_cast<size_t>(f->fileSize) > maxBytes) {
        LogError("world", "%s: %d bytes is too large", path, f->fileSize);
        FileReader::Close(f);
        return false;
    }
    out.resize(static_cast<size_t>(f->fileSize));
    // An empty file skips the read and succeeds with an empty vector.
    const int32_t got = out.empty() ? 0 : FileReader::Read(out.data(), f, f->fileSize);
    FileReader::Close(f);
    if (got != static_cast<int32_t>(out.size())) {
        LogError("world", "%s: read %d of %zu bytes", path, got, out.size());
        out.clear();
        return false;
    }
    return true;
}

void CopyFileName(char* out, size_t outSize, const uint8_t* field, size_t width) {
    if (outSize == 0) return;
    // One byte stays free for the terminator: a full 32-byte field copied into a 32-byte buffer
    // keeps 31 characters.
    const size_t limit = std::min(width, outSize - 1);
    size_t n = 0;
    while (n < limit && field[n] != 0) ++n;
    std::memcpy(out, field, n);
    out[n] = 0;
}

void AppendName(std::vector<uint8_t>& out, const char* text, size_t width) {
    const size_t start = out.size();
    // The zero fill supplies terminator and padding; null text still occupies the full width,
    // keeping later fields at their offsets.
    out.resize(start + width, 0);
    if (!text || width == 0) return;
    const size_t n = std::min(std::strlen(text), width - 1);
    std::memcpy(out.data() + start, text, n);
}
