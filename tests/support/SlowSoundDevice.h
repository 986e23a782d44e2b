// A sound device that is slow to say no: every output buffer asked of it waits until the test opens the
// gate, and then none is made. Music tracks played on it fail one after the other, each only when the
// test lets it, so a test can look at the game while the tries are still under way.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "Platform/audio/Audio.h"
#include "sound/Music.h"
#include "sound/SoundSys.h"

namespace testsupport {

class SlowSoundDevice : public Platform::Audio::SoundDevice {
public:
    void Release() override {}
    bool GetCaps(Platform::Audio::DeviceCaps*) override { return false; }
    bool SetOutputFormat(uint32_t, uint16_t) override { return true; }
    uint32_t OutputRate() const override { return 48000; }
    uint16_t OutputChannels() const override { return 2; }
    Platform::Audio::SoundBuffer* CreateSoundBuffer(const Platform::Audio::BufferDesc&, uint32_t* = nullptr) override {
        std::unique_lock<std::mutex> lock(mutex_);
        ++asked_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        return nullptr;
    }

    // Waits until `count` buffers have been asked for in all.
    void WaitForAsks(int32_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return asked_ >= count; });
    }
    int32_t Asked() {
        std::lock_guard<std::mutex> lock(mutex_);
        return asked_;
    }
    // From now on every ask fails at once.
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int32_t asked_ = 0;
    bool open_ = false;
};

// The slow device as the game's sound device for as long as it lives; before it goes, the music is
// stopped, every music thread has ended and the device before it is back.
class SlowMusicDevice : public SlowSoundDevice {
public:
    SlowMusicDevice() : saved_(gDirectSound) { gDirectSound = this; }
    ~SlowMusicDevice() override {
        Open();
        StopMusic();
        gMusicStream->WaitForThreads();
        gDirectSound = saved_;
    }
    SlowMusicDevice(const SlowMusicDevice&) = delete;
    SlowMusicDevice& operator=(const SlowMusicDevice&) = delete;

private:
    Platform::Audio::SoundDevice* saved_;
};

}  // namespace testsupport
