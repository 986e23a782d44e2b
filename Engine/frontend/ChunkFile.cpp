/*
 * Writes and reads chunk files. The writer takes Create, then BeginChunk and values for each
 * chunk, then Close; a chunk's size is unknown until its data ends, so it is first written as zero
 * and patched in afterwards. A failed write sets a flag that blocks further writes and makes Close
 * drop the temporary file, so callers may check just the end result. The reader holds the whole
 * file in memory, and NextChunk steps from size field to size field while the value reads stay
 * inside the current chunk.
 */
#include "frontend/ChunkFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Platform/win/Paths.h"
#include "core/Log.h"

// Only WriteBytes goes through this pointer; the size patch in EndChunk calls pwrite directly.
ChunkWriteFn gChunkFileWrite = ::write;

namespace {

// Lowest byte first whatever the machine's own order: 0x00010000 is stored as 00 00 01 00. GetU32
// is the exact inverse.
void PutU32(unsigned char* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t GetU32(const unsigned char* in) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(in[i]) << (8 * i);
    return v;
}

}  // namespace

bool ChunkFileWriter::Create(const std::string& hostPath) {
    // Drops an unfinished earlier file first, while fd_ and temp_ still name it.
    Abort();
    target_ = hostPath;
    failed_ = false;
    chunkStart_ = 0;
    position_ = 0;
    // A save cut short by a kill leaves its temporary file; each save clears such files away, as the
    // settings and the playlist writers do.
    Platform::RemoveStaleTemporaries(hostPath);
    fd_ = Platform::CreateTemporaryBeside(hostPath, temp_);
    if (fd_ < 0) {
        LogError("frontend", "%s: cannot create a temporary file beside it (%s)", hostPath.c_str(),
                 std::strerror(errno));
        failed_ = true;
        return false;
    }
    // The last eight bytes stay zero. Since the header takes up the first 16 bytes, no chunk can
    // start at offset 0, which lets chunkStart_ use 0 for "none open".
    unsigned char header[kChunkFileHeaderBytes] = {};
    PutU32(header, kChunkFileMagic);
    PutU32(header + 4, kChunkFileVersion);
    if (!WriteBytes(header, sizeof header)) {
        Abort();
        failed_ = true;
        return false;
    }
    return true;
}

// A write may take only part of the data, so the loop goes on with the rest and retries when a
// signal interrupts it. position_ counts just the bytes accepted, and a result of zero counts as a
// failure, which keeps the loop from spinning.
bool ChunkFileWriter::WriteBytes(const void* data, size_t size) {
    if (fd_ < 0 || failed_) return false;
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    while (left > 0) {
        const ssize_t n = gChunkFileWrite(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            LogError("frontend", "%s: write failed (%s)", temp_.c_str(), n < 0 ? std::strerror(errno) : "short");
            failed_ = true;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
        position_ += n;
    }
    return true;
}

bool ChunkFileWriter::BeginChunk(const char* name) {
    if (!name || std::strlen(name) > static_cast<size_t>(kChunkNameBytes - 1)) return false;
    EndChunk();
    if (fd_ < 0 || failed_) return false;
    chunkStart_ = position_;
    // The first four bytes hold a zero size until EndChunk fills them in; the zeroed rest pads and
    // ends the name.
    unsigned char head[kChunkHeaderBytes] = {};
    std::memcpy(head + 4, name, std::strlen(name));
    return WriteBytes(head, sizeof head);
}

// The result is true on every path; a failed patch shows in failed_, which Close checks.
bool ChunkFileWriter::EndChunk() {
    if (chunkStart_ <= 0) return true;
    const int64_t start = chunkStart_;
    // Cleared before anything can fail, so a second call, such as the one in Close after an
    // explicit EndChunk, finds nothing to patch.
    chunkStart_ = 0;
    if (fd_ < 0 || failed_) return true;
    // Counts from the size field itself: a chunk with a single integer has 4 + 32 + 4 = 40.
    const int64_t size = position_ - start;
    unsigned char field[4];
    PutU32(field, static_cast<uint32_t>(size));
    // pwrite leaves the file offset alone, so the next chunk still goes on at the end.
    if (::pwrite(fd_, field, sizeof field, start) != static_cast<ssize_t>(sizeof field)) {
        LogError("frontend", "%s: cannot write a chunk size", temp_.c_str());
        failed_ = true;
    }
    return true;
}

bool ChunkFileWriter::WriteInt(int32_t value) {
    unsigned char b[4];
    PutU32(b, static_cast<uint32_t>(value));
    return WriteBytes(b, sizeof b);
}

bool ChunkFileWriter::WriteFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return WriteInt(static_cast<int32_t>(bits));
}

// The low half goes first, the order in which ReadInt64 joins them.
bool ChunkFileWriter::WriteInt64(int64_t value) {
    const uint64_t v = static_cast<uint64_t>(value);
    return WriteInt(static_cast<int32_t>(static_cast<uint32_t>(v))) &&
           WriteInt(static_cast<int32_t>(static_cast<uint32_t>(v >> 32)));
}

bool ChunkFileWriter::Close() {
    if (fd_ < 0) return false;
    // The last chunk has no successor to end it, and its patch may still fail, so this comes
    // before the failed_ check.
    EndChunk();
    if (failed_) {
        Abort();
        failed_ = true;
        return false;
    }
    const int fd = fd_;
    // The descriptor is handed on below. With fd_ already cleared, a later Abort, including the
    // destructor's, neither closes it again nor unlinks the temporary path.
    fd_ = -1;
    // A FIFO, device or link where the file belongs is never read as a save; the rename puts the
    // saved file in its place, and the player learns where the odd thing went.
    struct stat old;
    if (::lstat(target_.c_str(), &old) == 0 && !S_ISREG(old.st_mode) && !S_ISDIR(old.st_mode))
        LogWarning("frontend", "%s: not a regular file; the saved file replaces it", target_.c_str());
    const bool ok = Platform::ReplaceWithTemporary(fd, temp_, target_);
    if (!ok) LogError("frontend", "%s: cannot replace (%s)", target_.c_str(), std::strerror(errno));
    failed_ = !ok;
    return ok;
}

// May be called at any time, also twice. failed_ is left as it is, so Failed() still tells of an
// error after the clean-up.
void ChunkFileWriter::Abort() {
    chunkStart_ = 0;
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(temp_.c_str());
}

bool ChunkFileReader::Open(const std::string& hostPath) {
    Close();
    const int fd = Platform::OpenRegularFile(hostPath.c_str());
    if (fd < 0) return false;
    std::string bytes;
    char buffer[16384];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        // Checked against the bytes really read and before they are appended, so the buffer never
        // grows past the limit, even if the file grows during the read.
        if (static_cast<int64_t>(bytes.size()) + n > kChunkFileMaxBytes) {
            LogWarning("frontend", "%s: larger than a chunk file may be", hostPath.c_str());
            ok = false;
            break;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (!ok) return false;
    if (!OpenMemory(bytes.data(), bytes.size())) {
        LogWarning("frontend", "%s: not a chunk file", hostPath.c_str());
        return false;
    }
    return true;
}

bool ChunkFileReader::OpenMemory(const void* data, size_t size) {
    Close();
    if (size < static_cast<size_t>(kChunkFileHeaderBytes) || static_cast<int64_t>(size) > kChunkFileMaxBytes)
        return false;
    const auto* p = static_cast<const unsigned char*>(data);
    if (GetU32(p) != kChunkFileMagic) return false;
    bytes_.assign(reinterpret_cast<const char*>(p), size);
    // The version is only recorded here; a file with another version still opens.
    version_ = static_cast<int32_t>(GetU32(p + 4));
    open_ = true;
    next_ = kChunkFileHeaderBytes;
    cursor_ = next_;
    // No chunk is current yet, so value reads fail until NextChunk has been called.
    bytesLeft_ = 0;
    return true;
}

// Skips whatever the caller left unread, since next_ comes from the size field and not from the
// cursor. The returned pointer is the reader's own name buffer, which the next call overwrites.
const char* ChunkFileReader::NextChunk() {
    if (!open_ || next_ <= 0) return nullptr;
    const int64_t fileSize = static_cast<int64_t>(bytes_.size());
    const int64_t start = next_;
    // The size field and the name must both be inside the file, and the chunk must end at or before
    // its end; all in 64 bits so that no size can wrap an offset.
    if (start + 4 > fileSize) {
        Close();
        return nullptr;
    }
    const int64_t size = GetU32(reinterpret_cast<const unsigned char*>(bytes_.data()) + start);
    // A size below 36 could not hold its own header, and a size of zero would keep the reader on
    // the same chunk for ever.
    if (size < kChunkHeaderBytes || size % 4 != 0 || size > fileSize - start) {
        Close();
        return nullptr;
    }
    // In a 56-byte file a chunk at 16 with size 40 ends exactly at the end, so next_ becomes 0 and
    // the following call returns null with the reader still open.
    next_ = start + size == fileSize ? 0 : start + size;
    std::memcpy(name_, bytes_.data() + start + 4, kChunkNameBytes);
    // The stored name need not end in a zero, so the last byte is forced to one.
    name_[kChunkNameBytes - 1] = 0;
    cursor_ = start + kChunkHeaderBytes;
    bytesLeft_ = size - kChunkHeaderBytes;
    return name_;
}

// All or nothing: a read that would cross the chunk's end copies nothing and leaves the cursor
// where it was.
bool ChunkFileReader::ReadValue(void* out, int64_t size) {
    if (!open_ || bytesLeft_ < size || cursor_ + size > static_cast<int64_t>(bytes_.size())) return false;
    std::memcpy(out, bytes_.data() + cursor_, static_cast<size_t>(size));
    cursor_ += size;
    bytesLeft_ -= size;
    return true;
}

// A failed read gives 0, which a stored zero gives too; only ok tells them apart. It may be null.
int32_t ChunkFileReader::ReadInt(bool* ok) {
    unsigned char b[4];
    const bool good = ReadValue(b, 4);
    if (ok) *ok = good;
    return good ? static_cast<int32_t>(GetU32(b)) : 0;
}

float ChunkFileReader::ReadFloat(bool* ok) {
    bool good = false;
    const uint32_t bits = static_cast<uint32_t>(ReadInt(&good));
    if (ok) *ok = good;
    float v = 0.0f;
    if (good) std::memcpy(&v, &bits, sizeof v);
    return v;
}

int64_t ChunkFileReader::ReadInt64(bool* ok) {
    unsigned char b[8];
    // Takes all eight bytes in one read, so with just four left none are consumed, as two ReadInt
    // calls would do.
    const bool good = ReadValue(b, 8);
    if (ok) *ok = good;
    if (!good) return 0;
    const uint64_t v = static_cast<uint64_t>(GetU32(b)) | static_cast<uint64_t>(GetU32(b + 4)) << 32;
    return static_cast<int64_t>(v);
}

void ChunkFileReader::Close() {
    open_ = false;
    bytes_.clear();
    next_ = 0;
    bytesLeft_ = 0;
    cursor_ = 0;
    std::memset(name_, 0, sizeof name_);
}
