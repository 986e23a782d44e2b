// Inside the audio layer: the buffers and the output mix that both back-ends share.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/audio/Audio.h"

namespace Platform::Audio::detail {

// What a buffer object and the mixing thread share. The sample bytes and the play position are
// guarded by `mutex`; a caller's Lock holds it until Unlock, so the device never reads a half-written
// region. The playing state is handed to the mixing thread through `status`.
struct BufferState {
    std::mutex mutex;
    std::vector<uint8_t> bytes;
    WaveFormat format;
    uint32_t flags = 0;
    uint32_t frameCount = 0;
    uint64_t position = 0;  // play position in frames, 48.16 fixed point
    std::atomic<uint32_t> status{0};
    std::atomic<int32_t> volume{kVolumeMax};
    std::atomic<uint32_t> frequency{0};
    std::atomic<uint8_t> detached{0};
};

class OutputMixer {
public:
    OutputMixer(uint32_t rate, uint16_t channels) : rate_(rate), channels_(channels) {}

    void Add(const std::shared_ptr<BufferState>& buffer);
    void Remove(const BufferState* buffer);
    void DetachAll();

    // Mixes `frames` output frames of every playing buffer into out (interleaved, OutputChannels()
    // per frame) and advances their play positions.
    void Render(int16_t* out, uint32_t frames);

    void SetFormat(uint32_t rate, uint16_t channels) {
        rate_.store(rate, std::memory_order_release);
        channels_.store(channels, std::memory_order_release);
    }
    uint32_t Rate() const { return rate_.load(std::memory_order_acquire); }
    uint16_t Channels() const { return channels_.load(std::memory_order_acquire); }

private:
    std::mutex listMutex_;
    std::vector<std::shared_ptr<BufferState>> buffers_;
    std::vector<std::shared_ptr<BufferState>> snapshot_;  // used by Render only
    std::vector<int32_t> sums_;                           // used by Render only
    std::atomic<uint32_t> rate_;
    std::atomic<uint16_t> channels_;
};

// True when the description is a format the mixer can play.
bool IsPlayableDesc(const BufferDesc& desc);

// A buffer object on a mixer. writeLeadFrames (in output frames) is how far ahead of the play cursor
// the device may already have read. Null, with the reason in `failure` when given, when none is made.
SoundBuffer* MakeBuffer(const std::shared_ptr<OutputMixer>& mixer, const BufferDesc& desc,
                        std::atomic<uint32_t>* writeLeadFrames, uint32_t* failure);

}  // namespace Platform::Audio::detail
