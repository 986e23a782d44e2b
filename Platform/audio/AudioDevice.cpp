/*
 * Provides two sound devices, one that plays through SDL and one that renders only when its owner
 * advances it, and chooses between them. Both own an output mixer and pass it to MakeBuffer, so
 * buffers work alike on either. SDL's audio thread pulls mixed frames through Callback, while the
 * null device mixes on the thread that calls AdvanceFrames. The back-end choice and the null
 * configuration share one mutex. OpenDeviceAhead may start an SDL device on a separate thread; the
 * next CreateSoundDevice waits for that thread and collects its result, even a failed one.
 */
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "Platform/audio/Audio.h"
#include "Platform/audio/AudioMixer.h"

namespace Platform::Audio {

namespace {

constexpr uint32_t kDefaultRate = 48000;
constexpr uint16_t kDefaultChannels = 2;
constexpr uint32_t kSdlMaxSampleRate = 192000;
constexpr uint32_t kRenderChunk = 1024;

bool NullChosenByEnvironment() {
    const char* env = std::getenv("MIRVALO_AUDIO");
    return env && std::strcmp(env, "null") == 0;
}
// Runs during static initialisation, so the variable sets only the starting choice and SetBackend
// can still replace it.
Backend InitialBackend() { return NullChosenByEnvironment() ? Backend::Null : Backend::Sdl; }
// A run told to use the null device (MIRVALO_AUDIO=null, a headless game) never plays it.
NullDeviceConfig InitialNullConfig() {
    NullDeviceConfig config;
    config.discardsOutput = NullChosenByEnvironment();
    return config;
}

// Guards gBackend and gNullConfig. The getters copy the value out while holding it.
std::mutex gConfigMutex;
Backend gBackend = InitialBackend();
NullDeviceConfig gNullConfig = InitialNullConfig();

bool ValidOutput(uint32_t rate, uint16_t channels) {
    return (channels == 2 || channels == 4) && rate >= kMinFrequency && rate <= kMaxFrequency;
}

class NullDevice final : public NullSoundDevice {
public:
    explicit NullDevice(const NullDeviceConfig& config)
        : config_(config), mixer_(std::make_shared<detail::OutputMixer>(kDefaultRate, kDefaultChannels)) {
        writeLead_.store(config.writeLeadFrames, std::memory_order_relaxed);
    }
    // Buffers may still hold the shared mixer; detaching them makes a later Play return false.
    ~NullDevice() override { mixer_->DetachAll(); }

    void Release() override { delete this; }

    bool GetCaps(DeviceCaps* caps) override {
        if (!caps) return false;
        caps->flags = config_.flags;
        caps->minSecondarySampleRate = kMinFrequency;
        caps->maxSecondarySampleRate = config_.maxSecondarySampleRate;
        return true;
    }

    bool SetOutputFormat(uint32_t rate, uint16_t channels) override {
        if (!ValidOutput(rate, channels)) return false;
        mixer_->SetFormat(rate, channels);
        // The carry is in thousandths of a frame at the old rate, so it means nothing at the new
        // one.
        carry_ = 0;
        return true;
    }
    uint32_t OutputRate() const override { return mixer_->Rate(); }
    uint16_t OutputChannels() const override { return mixer_->Channels(); }

    SoundBuffer* CreateSoundBuffer(const BufferDesc& desc, uint32_t* failure = nullptr) override {
        if (config_.failBufferCreation) {
            if (failure) *failure = kErrNoBuffers;
            return nullptr;
        }
        return detail::MakeBuffer(mixer_, desc, &writeLead_, failure);
    }

    bool DiscardsOutput() const override { return config_.discardsOutput; }

    // Renders at most 1024 frames at a time to keep the scratch buffer small: 2500 frames become
    // 1024, 1024 and 452. A discarding device returns at once, so its buffers' play positions do
    // not move.
    void AdvanceFrames(uint32_t frames) override {
        if (config_.discardsOutput) return;
        const uint16_t channels = mixer_->Channels();
        chunk_.resize(static_cast<size_t>(kRenderChunk) * channels);
        while (frames > 0) {
            const uint32_t n = std::min(frames, kRenderChunk);
            mixer_->Render(chunk_.data(), n);
            if (config_.keepPlayed) played_.insert(played_.end(), chunk_.begin(), chunk_.begin() + n * channels);
            frames -= n;
        }
    }

    // Keeps the part of a frame that whole division drops. At 44100 Hz one millisecond is 44
    // frames with 100 thousandths left over, so ten such calls advance exactly 441 frames.
    void AdvanceMilliseconds(uint32_t ms) override {
        const uint64_t total = static_cast<uint64_t>(ms) * mixer_->Rate() + carry_;
        carry_ = total % 1000;
        AdvanceFrames(static_cast<uint32_t>(total / 1000));
    }

    const std::vector<int16_t>& Played() const override { return played_; }
    void ClearPlayed() override { played_.clear(); }

private:
    NullDeviceConfig config_;
    std::shared_ptr<detail::OutputMixer> mixer_;
    std::atomic<uint32_t> writeLead_{0};
    std::vector<int16_t> chunk_;
    std::vector<int16_t> played_;
    uint64_t carry_ = 0;
};

class SdlDevice final : public SoundDevice {
public:
    SdlDevice() : mixer_(std::make_shared<detail::OutputMixer>(kDefaultRate, kDefaultChannels)) {}

    ~SdlDevice() override {
        // SDL_CloseAudioDevice returns once the callback is no longer running, so the buffers are
        // detached and this object goes away only after it.
        Close();
        mixer_->DetachAll();
        if (subsystemUp_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool Start(uint32_t rate, uint16_t channels) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        // Set before Open so that the destructor balances the initialisation even when opening
        // fails.
        subsystemUp_ = true;
        return Open(rate, channels);
    }

    void Release() override { delete this; }

    bool GetCaps(DeviceCaps* caps) override {
        if (!caps) return false;
        caps->flags = 0;
        caps->minSecondarySampleRate = kMinFrequency;
        caps->maxSecondarySampleRate = kSdlMaxSampleRate;
        return true;
    }

    bool SetOutputFormat(uint32_t rate, uint16_t channels) override {
        if (!ValidOutput(rate, channels)) return false;
        // Without an open device the same format still goes on to Open, so a failed attempt can be
        // repeated.
        if (rate == mixer_->Rate() && channels == mixer_->Channels() && device_ != 0) return true;
        // The callback divides by the mixer's channel count, so the stream must stop before Open
        // changes the format.
        Close();
        return Open(rate, channels);
    }
    uint32_t OutputRate() const override { return mixer_->Rate(); }
    uint16_t OutputChannels() const override { return mixer_->Channels(); }

    SoundBuffer* CreateSoundBuffer(const BufferDesc& desc, uint32_t* failure = nullptr) override {
        return detail::MakeBuffer(mixer_, desc, &writeLead_, failure);
    }

private:
    static void Callback(void* user, Uint8* stream, int len) {
        auto* self = static_cast<SdlDevice*>(user);
        const uint16_t channels = self->mixer_->Channels();
        // Two bytes per sample: 4096 bytes in stereo are 1024 frames.
        const uint32_t frames = static_cast<uint32_t>(len) / (2u * channels);
        self->mixer_->Render(reinterpret_cast<int16_t*>(stream), frames);
    }

    bool Open(uint32_t rate, uint16_t channels) {
        SDL_AudioSpec want;
        SDL_zero(want);
        want.freq = static_cast<int>(rate);
        want.format = AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(channels);
        want.samples = 1024;
        want.callback = &SdlDevice::Callback;
        want.userdata = this;
        mixer_->SetFormat(rate, channels);
        SDL_AudioSpec have;
        // SDL converts to what the hardware takes, so the callback always sees the format asked for.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) return false;
        // The device has taken one callback's worth of output beyond the play cursor at any time.
        writeLead_.store(have.samples, std::memory_order_relaxed);
        // SDL opens a device paused, so the write lead is already stored when the first callback
        // runs.
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    void Close() {
        if (device_ != 0) SDL_CloseAudioDevice(device_);
        device_ = 0;
    }

    std::shared_ptr<detail::OutputMixer> mixer_;
    std::atomic<uint32_t> writeLead_{0};
    SDL_AudioDeviceID device_ = 0;
    bool subsystemUp_ = false;
};

}  // namespace

void SetBackend(Backend backend) {
    std::lock_guard<std::mutex> lock(gConfigMutex);
    gBackend = backend;
}

Backend GetBackend() {
    std::lock_guard<std::mutex> lock(gConfigMutex);
    return gBackend;
}

void SetNullDeviceConfig(const NullDeviceConfig& config) {
    std::lock_guard<std::mutex> lock(gConfigMutex);
    gNullConfig = config;
}

NullDeviceConfig GetNullDeviceConfig() {
    std::lock_guard<std::mutex> lock(gConfigMutex);
    return gNullConfig;
}

namespace {

SoundDevice* StartSdlDevice(uint32_t rate, uint16_t channels) {
    if (!ValidOutput(rate, channels)) {
        rate = kDefaultRate;
        channels = kDefaultChannels;
    }
    auto* device = new SdlDevice();
    if (!device->Start(rate, channels)) {
        delete device;
        return nullptr;
    }
    return device;
}

// A device being opened ahead on a thread of its own, until CreateSoundDevice takes it. One that is
// never taken is closed at exit.
struct DeviceAhead {
    std::mutex mutex;
    std::thread thread;
    SoundDevice* device = nullptr;
    bool pending = false;

    // The device opened ahead (null when it could not be opened); false when none was.
    bool Take(SoundDevice** out) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!pending) return false;
        // Joining under the mutex cannot deadlock, since the opening thread never locks it. The
        // join also makes that thread's write to device visible here.
        if (thread.joinable()) thread.join();
        pending = false;
        *out = device;
        device = nullptr;
        return true;
    }

    // Destroying a joinable std::thread terminates the program, so Take has to join it even when
    // nobody wants the device.
    ~DeviceAhead() {
        SoundDevice* left = nullptr;
        if (Take(&left) && left) left->Release();
    }
};

DeviceAhead gAhead;

}  // namespace

// Returns without waiting for the device. An invalid format is replaced by the default in
// StartSdlDevice, and a second call before the first device is taken does nothing.
void OpenDeviceAhead(uint32_t rate, uint16_t channels) {
    if (GetBackend() != Backend::Sdl) return;
    std::lock_guard<std::mutex> lock(gAhead.mutex);
    if (gAhead.pending) return;
    gAhead.pending = true;
    gAhead.thread = std::thread([rate, channels] {
        gAhead.device = StartSdlDevice(rate, channels);
        // SDL keeps its error text per thread; a thread SDL did not start must hand it back itself.
        SDL_TLSCleanup();
    });
}

SoundDevice* CreateSoundDevice() {
    SoundDevice* ahead = nullptr;
    // Taken before the back-end is looked at, so a device opened ahead is released if the null
    // back-end was chosen meanwhile.
    const bool wasAhead = gAhead.Take(&ahead);
    if (GetBackend() == Backend::Null) {
        if (ahead) ahead->Release();
        return new NullDevice(GetNullDeviceConfig());
    }
    // A failed early opening gives null here and is not tried a second time.
    if (wasAhead) return ahead;
    return StartSdlDevice(kDefaultRate, kDefaultChannels);
}

NullSoundDevice* AsNull(SoundDevice* device) { return dynamic_cast<NullSoundDevice*>(device); }

}  // namespace Platform::Audio
