#include "sound/Music.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

#include "Platform/media/Media.h"
#include "Platform/win/Paths.h"
#include "core/FileLayer.h"
#include "core/GameOptions.h"
#include "core/Log.h"
#include "core/Random.h"
#include "sound/SoundSettings.h"
#include "sound/SoundSys.h"

namespace {
MusicStream sMusicStream;
constexpr int32_t kShuffleSwaps = 100;
constexpr float kMusicGain = 0.66f;
}  // namespace

MusicStream* gMusicStream = &sMusicStream;
MyMusicStreamObserver gMusicObserver;

const BuiltinTrack kBuiltinTracks[kBuiltinTrackCount] = {
    {"Track01.wma", "Harbour Lights"},  {"Track02.wma", "Night Freeway"},  {"Track03.wma", "Dust and Chrome"},
    {"Track04.wma", "Overtake"},        {"Track05.wma", "Blue Hour"},      {"Track06.wma", "Pit Lane"},
    {"Track07.wma", "Redline"},         {"Track08.wma", "Coastal Road"},   {"Track09.wma", "Slipstream"},
    {"Track10.wma", "Second Gear"},     {"Track11.wma", "City Rain"},      {"Track12.wma", "Long Straight"},
    {"Track13.wma", "Hairpin"},         {"Track14.wma", "Tail Lights"},    {"Track15.wma", "Checkpoint"},
    {"Track16.wma", "Open Road"},       {"Track17.wma", "Afterburn"},      {"Track18.wma", "Skyline"},
    {"Track19.wma", "Last Lap"},        {"Track20.wma", "Home Straight"},
};

// ---- stream --------------------------------------------------------------------------------------

MusicStream::~MusicStream() {
    StopForGood();
    WaitForThreads();
}

void MusicStream::StopForGood() {
    // Cleared before the lock: a hand-over trying one track after the other holds it, and gives up at
    // its next try once it sees no observer.
    SetObserver(nullptr);
    const std::lock_guard<std::recursive_mutex> hold(control);
    Stop();
}

void MusicStream::WaitForThreads() {
    for (int32_t alive; (alive = threads.load(std::memory_order_acquire)) > 0;) threads.wait(alive);
}

void MusicStream::WarnOnce(const char* format, ...) {
    char text[1200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const std::lock_guard<std::mutex> hold(warningLock);
    if (lastWarning == text) return;
    lastWarning = text;
    LogWarning("music", "%s", text);
}

void MusicStream::SetState(State s) {
    state.store(s, std::memory_order_release);
    state.notify_all();
}

void MusicStream::ThreadEnded() {
    threads.fetch_sub(1, std::memory_order_acq_rel);
    threads.notify_all();
}

int32_t MusicStream::VolumeForFactor(float factor) {
    const float v = std::max(factor * kMusicGain, 0.000001f);
    const double db = 1000.0 * std::log10(static_cast<double>(v) * v);
    return static_cast<int32_t>(std::clamp(std::trunc(db), -10000.0, 0.0));
}

bool MusicStream::Play(const std::string& path) {
    const std::lock_guard<std::recursive_mutex> hold(control);
    if (playing.load(std::memory_order_acquire)) Stop();
    if (path.empty()) return false;
    // An earlier thread may still be on its way out; it touches nothing of the track any more once
    // it left the running state, and it hands over only if it is the latest start.
    const uint32_t number = ++starts;
    trackName = path;
    loop = false;
    run.store(true, std::memory_order_release);
    SetState(kStarting);
    threads.fetch_add(1, std::memory_order_acq_rel);
    try {
        // The thread runs at normal priority: it decodes up to 65536 frames ahead of the play cursor
        // and needs little time; raised above the game's own threads it held up the main loop on a
        // busy machine (menu keys were missed in the end-to-end test).
        std::thread(MusicStreamThread, this, number).detach();
    } catch (...) {
        ThreadEnded();
        return false;
    }
    // The new thread only opens the file (a regular file: the media layer refuses anything else) and
    // decodes its first second before it leaves the starting state; this waits asleep, not spinning,
    // as it holds the lock a quitting main thread needs.
    state.wait(kStarting, std::memory_order_acquire);
    return state.load(std::memory_order_acquire) == kRunning;
}

void MusicStream::Stop() {
    const std::lock_guard<std::recursive_mutex> hold(control);
    if (playing.load(std::memory_order_acquire)) {
        ++starts;  // the stopped thread does not hand over: this call does
        run.store(false, std::memory_order_release);
        state.wait(kRunning, std::memory_order_acquire);
    }
    if (observer.load(std::memory_order_acquire)) StartHandOver();
}

void MusicStream::StartHandOver() {
    // The observer may try twenty tracks, each of which may take long to fail (a slow disc, a device
    // that is slow to give a buffer): it runs on a music thread of its own, not on the caller's, which
    // is the main thread drawing the menus. Taking no lock here, a start never waits for tries under way.
    const uint32_t number = ++starts;
    threads.fetch_add(1, std::memory_order_acq_rel);
    try {
        std::thread(MusicHandOverThread, this, number).detach();
    } catch (...) {
        MusicHandOverThread(this, number);
    }
}

void MusicHandOverThread(MusicStream* stream, uint32_t startNumber) {
    stream->HandOver(startNumber);
    stream->ThreadEnded();
}

void MusicStream::HandOver(uint32_t startNumber) {
    const std::lock_guard<std::recursive_mutex> hold(control);
    // A track started or stopped since then, or a later hand-over, has the say.
    if (startNumber != starts.load(std::memory_order_acquire) || playing.load(std::memory_order_acquire)) return;
    if (MusicStreamObserver* o = observer.load(std::memory_order_acquire)) o->OnStreamEnded(this);
}

void MusicStream::UpdateVolume(bool force) {
    if (!outputBuffer) return;
    const int32_t v = VolumeForFactor(volume.load(std::memory_order_acquire));
    if (v != cachedVolume || force) {
        if (outputBuffer->SetVolume(v)) cachedVolume = v;
    }
}

void MusicStreamThread(MusicStream* stream, uint32_t startNumber) {
    stream->ThreadMain(startNumber);
    stream->ThreadEnded();
}

void MusicStream::ThreadMain(uint32_t startNumber) {
    if (!OpenStream()) {
        SetState(kFailed);
        return;
    }
    if (!CreateBuffer()) {
        CloseStream();
        SetState(kFailed);
        return;
    }
    cachedVolume = INT32_MAX;
    UpdateVolume(true);
    writeFrame = 0;
    framesLeft = -1;
    lastPlayFrame = 0;
    if (!Refill()) {
        outputBuffer->Release();
        outputBuffer = nullptr;
        CloseStream();
        WarnOnce("%s: no sound could be decoded; the track is skipped", trackName.c_str());
        SetState(kFailed);
        return;
    }
    outputBuffer->Play(Platform::Audio::kPlayLooping);
    LogInfo("music", "%s: playing (%u Hz, %u channels)", trackName.c_str(), format.samplesPerSec, format.channels);
    playing.store(true, std::memory_order_release);
    SetState(kRunning);
    while (run.load(std::memory_order_acquire)) {
        UpdateVolume(false);
        if (!Refill()) {
            WarnOnce("%s: decoding stopped; the track ends here", trackName.c_str());
            break;
        }
        if (!run.load(std::memory_order_acquire)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(kMusicPollMs));
    }
    outputBuffer->Stop();
    outputBuffer->Release();
    outputBuffer = nullptr;
    CloseStream();
    playing.store(false, std::memory_order_release);
    // The state is published before the hand-over takes the lock: a Stop waiting for this thread
    // holds it. Only a track that ended by itself, and is still the latest start, hands over.
    SetState(kEnded);
    HandOver(startNumber);
}

bool MusicStream::OpenStream() {
    std::string error;
    media = Platform::Media::MediaFile::Open(trackName, &error);
    if (!media || !media->HasAudio()) {
        WarnOnce("%s: cannot be played (%s); the track is skipped", trackName.c_str(),
                 media ? "no sound stream" : error.c_str());
        media.reset();
        return false;
    }
    format = Platform::Audio::WaveFormat{};
    format.formatTag = Platform::Audio::kFormatPcm;
    format.channels = static_cast<uint16_t>(media->AudioChannels());
    format.samplesPerSec = static_cast<uint32_t>(media->AudioRate());
    format.bitsPerSample = 16;
    format.blockAlign = static_cast<uint16_t>(format.channels * 2);
    format.avgBytesPerSec = format.samplesPerSec * format.blockAlign;
    decodeBuffer.assign(static_cast<size_t>(kMusicMinFree) * format.channels, 0);
    return true;
}

void MusicStream::CloseStream() { media.reset(); }

bool MusicStream::CreateBuffer() {
    if (!gDirectSound) return false;
    Platform::Audio::BufferDesc desc;
    desc.flags = Platform::Audio::kBufferGetCurrentPosition2 | Platform::Audio::kBufferCtrlVolume;
    desc.bufferBytes = static_cast<uint32_t>(format.blockAlign) * kMusicBufferFrames;
    desc.format = format;
    outputBuffer = gDirectSound->CreateSoundBuffer(desc);
    if (!outputBuffer) {
        LogWarning("music", "%s: no output buffer for %u Hz, %u channels", trackName.c_str(), format.samplesPerSec,
                   format.channels);
        return false;
    }
    ClearSoundBuffer(outputBuffer);
    return true;
}

void ClearSoundBuffer(Platform::Audio::SoundBuffer* buffer) {
    void *r1 = nullptr, *r2 = nullptr;
    uint32_t b1 = 0, b2 = 0;
    if (!buffer || !buffer->Lock(0, 0, &r1, &b1, &r2, &b2, Platform::Audio::kLockEntireBuffer)) return;
    if (r1) std::memset(r1, 0, b1);
    if (r2) std::memset(r2, 0, b2);
    buffer->Unlock(r1, b1, r2, b2);
}

bool MusicStream::WriteFrames(const int16_t* data, int32_t frames) {
    const uint32_t align = format.blockAlign;
    void *r1 = nullptr, *r2 = nullptr;
    uint32_t b1 = 0, b2 = 0;
    if (!outputBuffer->Lock(static_cast<uint32_t>(writeFrame) * align, static_cast<uint32_t>(frames) * align, &r1, &b1,
                            &r2, &b2, 0))
        return false;
    const auto* src = reinterpret_cast<const uint8_t*>(data);
    if (r1) {
        if (data) std::memcpy(r1, src, b1);
        else std::memset(r1, 0, b1);
    }
    if (r2) {
        if (data) std::memcpy(r2, src + b1, b2);
        else std::memset(r2, 0, b2);
    }
    outputBuffer->Unlock(r1, b1, r2, b2);
    return true;
}

bool MusicStream::Refill() {
    uint32_t playByte = 0, writeByte = 0;
    if (!outputBuffer->GetCurrentPosition(&playByte, &writeByte)) return false;
    const int32_t p = static_cast<int32_t>(playByte / format.blockAlign) % kMusicBufferFrames;
    if (framesLeft >= 0) {
        framesLeft -= (p - lastPlayFrame + kMusicBufferFrames) % kMusicBufferFrames;
        if (framesLeft < 1) {
            run.store(false, std::memory_order_release);
            return true;
        }
    }
    // The cursor passing the last written frame means the listener heard old data.
    if (framesLeft < 0) {
        const int32_t played = (p - lastPlayFrame + kMusicBufferFrames) % kMusicBufferFrames;
        const int32_t ahead = (writeFrame - lastPlayFrame + kMusicBufferFrames) % kMusicBufferFrames;
        if (lastPlayFrame != writeFrame && played > ahead) underruns.fetch_add(1, std::memory_order_relaxed);
    }
    lastPlayFrame = p;
    int32_t free = p - writeFrame;
    if (free <= 0) free += kMusicBufferFrames;
    free -= kMusicCursorGap;
    free = std::min(free, kMusicRefillLimit);
    if (free <= kMusicMinFree) return true;
    for (;;) {
        int32_t n = 0;
        if (framesLeft < 0) {
            const int32_t want = std::min(free, kMusicMinFree);
            n = media->ReadAudio(decodeBuffer.data(), want);
            if (n < 0) return false;
            if (n > 0) {
                if (!WriteFrames(decodeBuffer.data(), n)) return false;
            } else if (loop) {
                if (!media->Rewind()) return false;
                continue;
            }
        }
        if (n == 0) {
            // The stream has ended: the frames still to be heard, then silence behind them.
            if (framesLeft < 0) framesLeft = (writeFrame - p + kMusicBufferFrames) % kMusicBufferFrames;
            n = free;
            if (!WriteFrames(nullptr, n)) return false;
        }
        writeFrame = (writeFrame + n) % kMusicBufferFrames;
        free -= n;
        if (free <= kMusicMinFree) return true;
    }
}

void MyMusicStreamObserver::OnStreamEnded(MusicStream* stream) {
    for (int32_t i = 0; i < kMusicMaxTries; ++i) {
        if (stream->observer.load(std::memory_order_acquire) != this) return;  // the music was stopped
        if (stream->Play(MusicPlaylist::NextTrack())) return;
    }
    stream->SetObserver(nullptr);
}

// ---- playlist ------------------------------------------------------------------------------------

std::vector<std::string> MusicPlaylist::tracks;
std::atomic<int32_t> MusicPlaylist::index{-1};
std::recursive_mutex MusicPlaylist::editLock;
bool MusicPlaylist::notBuilt = true;

int32_t MusicPlaylist::Build() {
    const std::lock_guard<std::recursive_mutex> hold(editLock);
    tracks.clear();
    const std::string base = Platform::GetCurrentFolder();
    for (const BuiltinTrack& t : kBuiltinTracks) {
        const std::string game = std::string("Music\\") + t.file;
        std::string path;
        struct stat st;
        if (!Platform::SafeGamePath(base, game, path) || ::stat(path.c_str(), &st) != 0) continue;
        if (!S_ISREG(st.st_mode)) {
            // A FIFO would hold the music thread in its open, a device feeds it noise or nothing.
            LogWarning("music", "%s: not a regular file; left out of the playlist", path.c_str());
            continue;
        }
        tracks.push_back(path);
    }
    const int32_t count = static_cast<int32_t>(tracks.size());
    if (count > 1) {
        for (int32_t k = 0; k < kShuffleSwaps; ++k) {
            const int32_t i = NextRandom() % count;
            const int32_t j = NextRandom() % count;
            std::swap(tracks[static_cast<size_t>(i)], tracks[static_cast<size_t>(j)]);
        }
    }
    notBuilt = false;
    index = -1;
    return count;
}

namespace {
// The per-machine data folder, as the profiles find it (else the current folder).
std::string SavedGameFolder() {
    std::string folder = Platform::GetDataFolder();
    if (folder.empty()) folder = Platform::GetCurrentFolder();
    return folder + "/SavedGame";
}

std::string PlaylistPath() { return SavedGameFolder() + "/Playlist.txt"; }
}  // namespace

void MusicPlaylist::Save() {
    const std::string dir = SavedGameFolder();
    if (!Platform::CreateOwnerFolders(dir)) return;
    // A save cut short by a kill leaves its temporary file behind; the next save clears such files away,
    // as the settings writer does for its own.
    Platform::RemoveStaleTemporaries(PlaylistPath());
    std::string text;
    for (const std::string& t : tracks) text += t + "\n";
    if (!Platform::WriteFileAtomic(PlaylistPath(), text))
        LogWarning("music", "%s/Playlist.txt: cannot be written", dir.c_str());
}

std::string MusicPlaylist::NextTrack() {
    const std::lock_guard<std::recursive_mutex> hold(editLock);
    if (notBuilt) Build();
    if (tracks.empty()) return std::string();
    int32_t next = index.load() + 1;
    if (next < 0 || next >= static_cast<int32_t>(tracks.size())) next = 0;
    index = next;
    return tracks[static_cast<size_t>(next)];
}

void StartMusic() {
    if (!gSoundEnabled || !gMusicEnabled || !gMusicStream || gMusicStream->IsPlaying()) return;
    gMusicStream->SetVolume(gSoundVolumes[kVolumeMusic]);
    gMusicStream->SetObserver(&gMusicObserver);
    // As a stop with the observer set would, without the stop's lock: tries of an earlier start may
    // hold it. Whichever hand-over comes last starts the next track.
    gMusicStream->StartHandOver();
}

void StopMusic() {
    if (gMusicStream) gMusicStream->StopForGood();
}
