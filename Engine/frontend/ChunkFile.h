// Chunk files: a 16-byte header with the magic "GVAS" followed by named chunks, each with its size
// in front so that a reader can skip the chunks it does not know. The profiles and "Global.opt" are
// stored this way.
//
// Header: magic "GVAS", version 0x00010000, two reserved zeros. Chunk: size (36 + data bytes,
// counted from the size field), a 32-byte zero-filled name of at most 31 characters, the data
// (4- and 8-byte little-endian values). The chunk that ends exactly at the end of the file is the
// last one.
//
// The writer never touches the target until the whole file is written: it writes a temporary file
// beside it, checks every write, flushes it and renames it over the target on Close.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

constexpr uint32_t kChunkFileMagic = 0x53415647u;  // "GVAS"
constexpr uint32_t kChunkFileVersion = 0x00010000u;
constexpr int64_t kChunkFileHeaderBytes = 16;
constexpr int32_t kChunkNameBytes = 32;
constexpr int64_t kChunkHeaderBytes = 4 + kChunkNameBytes;
// Larger files are no chunk files of this game; the reader refuses them instead of reading them whole.
constexpr int64_t kChunkFileMaxBytes = 16 * 1024 * 1024;

// The write call the writer uses; tests put a failing one here to see a save break off.
using ChunkWriteFn = ssize_t (*)(int fd, const void* data, size_t size);
extern ChunkWriteFn gChunkFileWrite;

class ChunkFileWriter {
public:
    ChunkFileWriter() = default;
    ChunkFileWriter(const ChunkFileWriter&) = delete;
    ChunkFileWriter& operator=(const ChunkFileWriter&) = delete;
    ~ChunkFileWriter() { Abort(); }

    // Starts the temporary file beside hostPath and writes the header; false when it cannot.
    bool Create(const std::string& hostPath);
    // Ends the open chunk and opens a new one; a name longer than 31 characters is refused (false,
    // nothing written, no chunk open).
    bool BeginChunk(const char* name);
    // Back-patches the open chunk's size; does nothing when no chunk is open.
    bool EndChunk();
    bool WriteInt(int32_t value);
    bool WriteFloat(float value);
    bool WriteInt64(int64_t value);
    // Ends the last chunk, flushes and renames the file over the target. False, with the target
    // untouched, when any write failed or the file could not be made.
    bool Close();
    // Drops the temporary file; the target stays as it was.
    void Abort();

    bool IsOpen() const { return fd_ >= 0; }
    bool Failed() const { return failed_; }

private:
    bool WriteBytes(const void* data, size_t size);

    int fd_ = -1;
    int64_t chunkStart_ = 0;  // offset of the open chunk's size field; 0: none open
    int64_t position_ = 0;
    bool failed_ = false;
    std::string target_;
    std::string temp_;
};

class ChunkFileReader {
public:
    // Reads the file; false (and no chunks) when it is missing, too large, shorter than the header or
    // without the magic.
    bool Open(const std::string& hostPath);
    // The same over bytes in memory (copied).
    bool OpenMemory(const void* data, size_t size);
    // The next chunk's name, or null at the end or at a malformed chunk (which closes the reader).
    const char* NextChunk();
    // Open, with at least 4 unread bytes in the current chunk.
    bool HasData() const { return open_ && bytesLeft_ >= 4; }
    int32_t ReadInt(bool* ok);
    float ReadFloat(bool* ok);
    int64_t ReadInt64(bool* ok);
    void Close();

    bool IsOpen() const { return open_; }
    int32_t Version() const { return version_; }
    const char* Name() const { return name_; }

private:
    bool ReadValue(void* out, int64_t size);

    std::string bytes_;
    bool open_ = false;
    int32_t version_ = 0;
    int64_t next_ = 0;  // offset of the next chunk's size field; 0: none
    int64_t cursor_ = 0;
    int64_t bytesLeft_ = 0;
    char name_[kChunkNameBytes] = {};
};
