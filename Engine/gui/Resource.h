// Reference-counted GUI resources, the in-memory loaders that feed them, the file reader they are
// read through and the manager interface that loads them (the cache is RscManager_DX9 in
// ResourceManager.h).
#pragma once

#include <cstdint>
#include <cstdio>

class GuiManager;
namespace Gfx {
class BaseTexture;
}

namespace TalGui {

class RscManager_DX9;

class Resource {
public:
    static constexpr int kKeySize = 64;

    Resource() = default;
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;
    // Unlinks the resource from its manager's list.
    virtual ~Resource();
    virtual const char* TypeName() const { return ""; }

    // Taking a reference adds 1; releasing subtracts 1 and deletes the resource at 0 or below.
    static void AddRef(Resource* r) {
        if (r) ++r->referenceCount;
    }
    static void Release(Resource* r) {
        if (r && --r->referenceCount <= 0) delete r;
    }
    // key = TypeName "::" name, cut to fit the key buffer.
    static void SetKey(Resource* r, const char* name);
    // Appends the resource as the newest entry of the manager's list unless it is registered already.
    static void Register(Resource* r, RscManager_DX9* manager);

    RscManager_DX9* manager = nullptr;
    Resource* older = nullptr;
    Resource* newer = nullptr;
    char key[kKeySize] = {};
    int32_t referenceCount = 1;
};

// A sound or video that can play: it sits in the GUI system's playing list (linked through
// nextPlaying) while it plays, with one reference held by that list.
class PlayingResource : public Resource {
public:
    // Refreshes state from the device; returns true while the resource still plays.
    virtual bool UpdateStatus() { return false; }

    PlayingResource* nextPlaying = nullptr;
    bool inPlayingList = false;
};

class Rsc_Image : public Resource {
public:
    const char* TypeName() const override { return "RscImage"; }
};

class Rsc_Sound : public PlayingResource {
public:
    const char* TypeName() const override { return "RscSound"; }
    virtual void Play(bool loop) {}
    virtual void Stop() {}
    virtual void SetPosition(float seconds) {}
    virtual void SetVolume(float volume) {}

    int32_t loaded = 0;
    int32_t state = 0;  // 0 stopped, 1 playing once, 2 looping
    float length = 0.0f;
    float position = 0.0f;
    float volume = 1.0f;
};

// The three planes of a locked picture and their row pitches in bytes.
struct VideoPlanes {
    uint8_t* y = nullptr;
    uint8_t* u = nullptr;
    uint8_t* v = nullptr;
    int32_t yPitch = 0, uPitch = 0, vPitch = 0;
};

// A locked span of the sound ring: a second region when the span wraps around the ring's end.
struct AudioLock {
    void* first = nullptr;
    uint32_t firstBytes = 0;
    void* second = nullptr;
    uint32_t secondBytes = 0;
};

// A menu video. Decoding and output are separate sides over this one shared base: the decoder reaches
// the textures, the sound ring and the clock only through these operations.
class Rsc_Video : public PlayingResource {
public:
    const char* TypeName() const override { return "RscVideo"; }
    // Advances the clock and decodes sound and pictures up to it; once per main-loop pass while playing.
    virtual void Decode() {}
    virtual void UpdateClock() {}
    virtual bool LockFrame(VideoPlanes& out) { return false; }
    virtual void UnlockFrame() {}
    virtual bool LockAudio(AudioLock* out, uint32_t bytes) { return false; }
    virtual void UnlockAudio(const AudioLock& lock) {}
    virtual void Play() {}
    virtual void Stop() {}
    virtual void SetVolume(float v) {}
    // The video's sides by kind: 0 the shared video, 1 the decoder, 2 the output (the plane textures the
    // renderer draws), 3 the whole object; false for a kind the video does not have.
    static constexpr int32_t kInterfaceVideo = 0, kInterfaceDecoder = 1, kInterfaceOutput = 2, kInterfaceWhole = 3;
    virtual bool GetInterface(int32_t kind, void** out) {
        if (!out) return false;
        *out = kind == kInterfaceVideo ? this : nullptr;
        return *out != nullptr;
    }
    // The GUI system's pass over its playing videos: one Decode; false once the video stopped.
    bool UpdateStatus() override {
        if (!playing) return false;
        Decode();
        return playing != 0;
    }

    int32_t hasVideo = 0;
    int32_t hasAudio = 0;
    int32_t playing = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerSample = 0;
    int32_t channels = 0;
    int32_t sampleRate = 0;
    float clock = 0.0f;  // seconds
    float volume = 1.0f;
};

// Decoded data in memory that the manager turns into a resource (CreateFromMemory).
class IMemResource {
public:
    virtual ~IMemResource() = default;
    virtual const char* TypeName() const = 0;
};

// A picture, top row first, in the device's little-endian pixel layout (4-byte pixels are blue,
// green, red, alpha in memory).
class ImageLoader : public IMemResource {
public:
    enum Format : int32_t { kNone = 0, kA8R8G8B8 = 1, kX8R8G8B8 = 2, kX1R5G5B5 = 3, kA8 = 4 };
    static int32_t BytesPerPixel(int32_t format);

    ImageLoader() = default;
    ImageLoader(const ImageLoader&) = delete;
    ImageLoader& operator=(const ImageLoader&) = delete;
    ~ImageLoader() override { FreePixels(); }
    const char* TypeName() const override { return "RscImage"; }
    // Allocates width x height pixels of the format; false (format 0, no pixels) when that fails.
    bool Allocate(int32_t width, int32_t height, int32_t format);
    void FreePixels();

    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerPixel = 0;
    int32_t pitch = 0;
    uint8_t* pixels = nullptr;
    int32_t format = kNone;
};

// PCM sample frames in memory.
class SoundLoader : public IMemResource {
public:
    SoundLoader() = default;
    SoundLoader(const SoundLoader&) = delete;
    SoundLoader& operator=(const SoundLoader&) = delete;
    ~SoundLoader() override;
    const char* TypeName() const override { return "RscSound"; }

    uint32_t frames = 0;
    uint32_t channels = 0;
    uint32_t bitsPerSample = 0;
    uint32_t sampleRate = 0;
    uint8_t* samples = nullptr;
};

class IFileReader {
public:
    virtual ~IFileReader() = default;
    // 0 on success, else an error number.
    virtual int Open(const char* path) = 0;
    virtual bool IsOpen() const = 0;
    virtual uint32_t Read(void* buffer, uint32_t count) = 0;
    // 0 on success.
    virtual int32_t Skip(int32_t count) = 0;
    virtual void Close() = 0;
};

// Reads one host file through the C runtime's buffered streams.
class FileReader : public IFileReader {
public:
    FileReader() = default;
    explicit FileReader(const char* path) { Open(path); }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    ~FileReader() override { Close(); }
    int Open(const char* path) override;
    bool IsOpen() const override { return file != nullptr; }
    uint32_t Read(void* buffer, uint32_t count) override;
    int32_t Skip(int32_t count) override;
    void Close() override;

    FILE* file = nullptr;
};

// Reads from a byte range in memory (fuzzers, tests, files already in memory).
class MemoryReader : public IFileReader {
public:
    MemoryReader(const void* data, size_t size) : data(static_cast<const uint8_t*>(data)), size(size) {}
    int Open(const char*) override { return 0; }
    bool IsOpen() const override { return data != nullptr; }
    uint32_t Read(void* buffer, uint32_t count) override;
    int32_t Skip(int32_t count) override;
    void Close() override { data = nullptr; }

    const uint8_t* data;
    size_t size;
    size_t pos = 0;
};

class IResourceManager {
public:
    virtual ~IResourceManager() = default;
    // Both return a resource of which the caller owns one reference, or null.
    virtual Resource* Load(const char* fileName, const char* typeOrNull) { return nullptr; }
    virtual Resource* CreateFromMemory(IMemResource* loader) { return nullptr; }
    // Deletes every resource still registered and then the manager.
    static void FreeAll(IResourceManager* manager) { delete manager; }

    GuiManager* owner = nullptr;
};

}  // namespace TalGui
