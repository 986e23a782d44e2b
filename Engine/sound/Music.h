// Background music: a playlist of music files played one after the other in shuffled order. Each track
// is decoded on a music thread of its own, which keeps a looping output buffer of the sound device
// filled; when a track ends, the observer starts the next one from the ending thread.
//
// Threads: the main thread and one music thread at a time share playing, run, state and the observer;
// they are atomics. Starting, stopping and the hand-over at a track's end hold `control`, and only the
// thread of the latest start may hand over: a track stopped on purpose does not start another one, and
// once StopMusic returned no thread starts a track. The hand-over's tries always run on a music thread
// (the ending one, or one that a start or a stop makes for them), never on the main thread. The music
// volume reaches the thread through SetVolume. The playlist is read by the music thread (through the observer) under its own lock.
// Lock order, everywhere: `control` before the playlist's `editLock`. The hand-over picks the next track
// under `control`, so whoever edits the playlist and may stop or start the music takes both through
// MusicPlaylistEdit, never the edit lock alone first.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/audio/Audio.h"

namespace Platform::Media {
class MediaFile;
}

constexpr int32_t kMusicBufferFrames = 131072;
constexpr int32_t kMusicRefillLimit = 65536;  // frames decoded ahead at most per refill
constexpr int32_t kMusicMinFree = 8192;       // frames that must be free before a refill writes
constexpr int32_t kMusicCursorGap = 1024;     // frames kept between the write position and the play cursor
constexpr int32_t kMusicPollMs = 50;
constexpr int32_t kMusicMaxTries = 20;
constexpr int32_t kBuiltinTrackCount = 20;
constexpr int32_t kPlaylistMaxTracks = 9998;  // the music manager adds no track beyond this

class MusicStream;

// The routine of a music thread: the track's whole life on the thread (MusicStream::ThreadMain), then
// the count of live music threads. startNumber tells the thread of the latest start, the only one that
// may hand over to the next track.
void MusicStreamThread(MusicStream* stream, uint32_t startNumber);
// The routine of a music thread that only hands over to the next track (after a stop or a start).
void MusicHandOverThread(MusicStream* stream, uint32_t startNumber);

class MusicStreamObserver {
public:
    virtual ~MusicStreamObserver() = default;
    virtual void OnStreamEnded(MusicStream* stream) = 0;
};

class MyMusicStreamObserver : public MusicStreamObserver {
public:
    void OnStreamEnded(MusicStream* stream) override;
};

class MusicStream {
public:
    enum State : int32_t { kStarting = 0, kRunning = 1, kEnded = 2, kFailed = 3 };

    MusicStream() = default;
    MusicStream(const MusicStream&) = delete;
    MusicStream& operator=(const MusicStream&) = delete;
    virtual ~MusicStream();

    // True when the new music thread reached the running state.
    bool Play(const std::string& path);
    // Stops the track (waiting for its thread to leave the running state); with an observer set, a
    // music thread then calls it.
    void Stop();
    // Clears the observer and stops: no track starts after this returns.
    void StopForGood();
    // Calls the observer on a new music thread (the start of the music).
    void StartHandOver();
    void SetObserver(MusicStreamObserver* o) { observer.store(o, std::memory_order_release); }
    // The music volume factor (0..1) the thread applies at its next poll.
    void SetVolume(float v) { volume.store(v, std::memory_order_release); }
    bool IsPlaying() const { return playing.load(std::memory_order_acquire); }
    // Sets the volume on the output buffer when it changed (or always with force). Music thread.
    void UpdateVolume(bool force);
    // Returns when no music thread of this stream is alive any more.
    void WaitForThreads();
    // The lock of starting, stopping and the hand-over; taken before the playlist's edit lock.
    std::recursive_mutex& ControlLock() { return control; }

    static int32_t VolumeForFactor(float factor);  // hundredths of a decibel

    std::string trackName;
    std::atomic<bool> playing{false};
    bool loop = false;
    int32_t cachedVolume = INT32_MAX;
    std::atomic<MusicStreamObserver*> observer{nullptr};
    std::atomic<int32_t> state{kStarting};
    std::atomic<bool> run{true};
    std::atomic<float> volume{1.0f};
    std::atomic<int32_t> threads{0};  // music threads alive
    Platform::Audio::WaveFormat format;
    std::unique_ptr<Platform::Media::MediaFile> media;
    Platform::Audio::SoundBuffer* outputBuffer = nullptr;
    int32_t writeFrame = 0;
    int32_t lastPlayFrame = 0;
    int32_t framesLeft = -1;
    std::vector<int16_t> decodeBuffer;
    std::atomic<int32_t> underruns{0};  // refills that found the play cursor inside the written span

private:
    friend void MusicStreamThread(MusicStream* stream, uint32_t startNumber);
    friend void MusicHandOverThread(MusicStream* stream, uint32_t startNumber);
    void ThreadMain(uint32_t startNumber);
    // The observer's call, unless another start or stop came after startNumber's.
    void HandOver(uint32_t startNumber);
    // Publishes a new state and wakes whoever waits for it to change.
    void SetState(State s);
    // A music thread's last step: the count of live threads, and whoever waits for it to drop.
    void ThreadEnded();
    // Logs a warning unless it repeats the one before: a playlist of one track that cannot be played
    // tries it again and again and would say the same every time.
    void WarnOnce(const char* format, ...) __attribute__((format(printf, 2, 3)));
    std::mutex warningLock;
    std::string lastWarning;
    std::recursive_mutex control;
    // Raised by every start, hand-over and stop of a playing track: a thread or hand-over whose number
    // is no longer the latest does not hand over.
    std::atomic<uint32_t> starts{0};
    bool OpenStream();
    bool CreateBuffer();
    bool Refill();
    void CloseStream();
    bool WriteFrames(const int16_t* data, int32_t frames);
};

// The playlist: full paths of the tracks and the index of the one being played (-1 before the first).
// The music thread picks the next track when one ends: whoever changes the list holds `editLock`
// (the main thread may read without it; the music thread only reads, under the lock). An edit that may
// stop or start the music holds MusicPlaylistEdit instead.
struct MusicPlaylist {
    static std::vector<std::string> tracks;
    static std::atomic<int32_t> index;
    static bool notBuilt;
    static std::recursive_mutex editLock;

    // The built-in soundtrack found in the folder "Music", shuffled. The number of tracks.
    static int32_t Build();
    // Writes "SavedGame/Playlist.txt" in the per-machine data folder, for the player to keep; the game
    // never reads it back: every start shuffles the built-in soundtrack afresh.
    static void Save();
    static std::string NextTrack();
};

struct BuiltinTrack {
    const char* file;   // the file name in "Music"
    const char* title;
};
extern const BuiltinTrack kBuiltinTracks[kBuiltinTrackCount];

// Fills a whole output buffer with silence.
void ClearSoundBuffer(Platform::Audio::SoundBuffer* buffer);

// Starts the playlist when sound and music are enabled and nothing plays or is about to.
void StartMusic();
// Stops the music and keeps it stopped.
void StopMusic();

extern MusicStream* gMusicStream;
extern MyMusicStreamObserver gMusicObserver;

// An edit of the playlist that may stop or start the music: the music's control lock, then the
// playlist's edit lock, the order the hand-over takes them in. Taken the other way round, a manager
// stopping the music while a track ends would wait on the hand-over, which waits on the playlist.
class MusicPlaylistEdit {
public:
    MusicPlaylistEdit() : control_(gMusicStream->ControlLock()), edit_(MusicPlaylist::editLock) {}
    MusicPlaylistEdit(const MusicPlaylistEdit&) = delete;
    MusicPlaylistEdit& operator=(const MusicPlaylistEdit&) = delete;

private:
    std::lock_guard<std::recursive_mutex> control_;  // first: members are locked in this order
    std::lock_guard<std::recursive_mutex> edit_;
};
