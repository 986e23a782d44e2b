/*
 * Mixes playing sound buffers into 16-bit output and implements the buffer object a caller works
 * with. MakeBuffer creates a state shared by that object and the mixer's list. Render takes a
 * snapshot of the list, adds each playing buffer into 32-bit sums through MixBuffer, and clamps
 * once at the end. A caller's Lock keeps the buffer's mutex until Unlock, so a playing buffer that
 * stays locked holds Render up. Status, volume and frequency are atomics and change without that
 * mutex.
 */
#include "Platform/audio/AudioMixer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Platform::Audio {

// Volume is in hundredths of a decibel and the gain in 16.16 fixed point, where 65536 leaves
// samples unchanged. A volume of -2000 between the limits is -20 dB: 65536 * 0.1, rounded to 6554.
int32_t VolumeToGain(int32_t volume) {
    if (volume >= kVolumeMax) return 65536;
    if (volume <= kVolumeMin) return 0;
    return static_cast<int32_t>(std::lround(65536.0 * std::pow(10.0, volume / 2000.0)));
}

namespace detail {

namespace {

// One channel of frame `index`, scaled to 16 bits.
inline int32_t FetchSample(const BufferState& b, uint32_t index, uint32_t channel) {
    const uint8_t* frame = b.bytes.data() + static_cast<size_t>(index) * b.format.blockAlign;
    // Eight-bit samples are unsigned with silence at 128, so 0 becomes -32768 and 255 becomes
    // 32512.
    if (b.format.bitsPerSample == 8) return (static_cast<int32_t>(frame[channel]) - 128) * 256;
    int16_t v;
    std::memcpy(&v, frame + channel * 2, 2);
    return v;
}

// Adds one source frame (values per source channel) into the output sums.
inline void Place(const int32_t* src, uint16_t srcChannels, int32_t* out, uint16_t outChannels, int32_t gain) {
    auto scaled = [gain](int32_t v) { return static_cast<int32_t>((static_cast<int64_t>(v) * gain) >> 16); };
    // Mono goes to both front outputs. Neither mono nor stereo sources add to the rear pair of a
    // four-channel output.
    if (srcChannels == 1) {
        int32_t v = scaled(src[0]);
        out[0] += v;
        out[1] += v;
    } else if (srcChannels == 2) {
        out[0] += scaled(src[0]);
        out[1] += scaled(src[1]);
    } else if (outChannels == 4) {
        for (int c = 0; c < 4; ++c) out[c] += scaled(src[c]);
    } else {
        // A four-channel buffer on two speakers: each rear channel joins its side.
        out[0] += scaled(src[0]) + scaled(src[2]);
        out[1] += scaled(src[1]) + scaled(src[3]);
    }
}

// Source frames to move per output frame, in 16.16 and rounded down: a 24000 Hz buffer on a 48000
// Hz output gives 32768, half a frame.
uint64_t StepOf(const BufferState& b, uint32_t outRate) {
    return (static_cast<uint64_t>(b.frequency.load(std::memory_order_relaxed)) << 16) / outRate;
}

// The caller must hold the buffer's mutex, since the position and the bytes are used throughout.
// Status, volume and frequency are read once, so a change made during the call takes effect with
// the next Render.
void MixBuffer(BufferState& b, int32_t* sums, uint32_t frames, uint32_t outRate, uint16_t outChannels) {
    if (b.frameCount == 0 || outRate == 0) return;
    const uint32_t status = b.status.load(std::memory_order_acquire);
    const bool looping = (status & kStatusLooping) != 0;
    const int32_t gain = VolumeToGain(b.volume.load(std::memory_order_relaxed));
    const uint64_t step = StepOf(b, outRate);
    const uint64_t end = static_cast<uint64_t>(b.frameCount) << 16;
    const uint16_t srcChannels = std::min<uint16_t>(b.format.channels, 4);
    int32_t a[4] = {};
    int32_t c[4] = {};
    uint32_t i = 0;
    // Needs a whole-frame position and a step of exactly one: only then does every output frame
    // fall on a source frame, with no interpolation due.
    if (srcChannels == outChannels && b.format.bitsPerSample == 16 && step == 0x10000 && (b.position & 0xFFFF) == 0) {
        // The buffer is in the output's own format: frames are copied over, scaled by the volume.
        while (i < frames) {
            if (b.position >= end) {
                // Leaves i short of frames, so the loop below meets the end and resets the
                // position and status.
                if (!looping) break;
                b.position %= end;
            }
            const uint32_t index = static_cast<uint32_t>(b.position >> 16);
            // A run stops at the end of the buffer or of the output. With 100 looping frames,
            // index 90 and 256 frames wanted, the runs are 10, 100, 100 and 46.
            const uint32_t run = std::min(frames - i, b.frameCount - index);
            const uint8_t* src = b.bytes.data() + static_cast<size_t>(index) * b.format.blockAlign;
            int32_t* out = sums + static_cast<size_t>(i) * outChannels;
            const size_t values = static_cast<size_t>(run) * outChannels;
            for (size_t k = 0; k < values; ++k) {
                int16_t v;
                std::memcpy(&v, src + k * 2, 2);
                out[k] += static_cast<int32_t>((static_cast<int64_t>(v) * gain) >> 16);
            }
            i += run;
            b.position += static_cast<uint64_t>(run) << 16;
        }
    }
    for (; i < frames; ++i) {
        if (b.position >= end) {
            if (!looping) {
                // Rewound so that the next Play starts from the beginning. A buffer that ends
                // exactly with the output block still counts as playing until the next Render
                // comes here.
                b.position = 0;
                b.status.store(0, std::memory_order_release);
                return;
            }
            // The modulo keeps the fraction past the end, so a loop at another rate stays in time,
            // and it copes with steps longer than the buffer.
            b.position %= end;
        }
        const uint32_t index = static_cast<uint32_t>(b.position >> 16);
        const int32_t frac = static_cast<int32_t>(b.position & 0xFFFF);
        for (uint16_t ch = 0; ch < srcChannels; ++ch) a[ch] = FetchSample(b, index, ch);
        if (frac != 0) {
            // Between two frames (a buffer at another frequency): interpolate to the next one.
            uint32_t next = index + 1;
            // The last frame blends into the first when looping. Otherwise it is held, so nothing
            // past the end is read.
            if (next >= b.frameCount) next = looping ? 0 : index;
            for (uint16_t ch = 0; ch < srcChannels; ++ch) {
                int32_t n = FetchSample(b, next, ch);
                // Halfway (32768) between 100 and 200 gives 150. The product can reach 65535 *
                // 65535, which needs 64 bits.
                c[ch] = a[ch] + static_cast<int32_t>((static_cast<int64_t>(n - a[ch]) * frac) >> 16);
            }
            Place(c, srcChannels, sums + static_cast<size_t>(i) * outChannels, outChannels, gain);
        } else {
            Place(a, srcChannels, sums + static_cast<size_t>(i) * outChannels, outChannels, gain);
        }
        b.position += step;
    }
}

}  // namespace

void OutputMixer::Add(const std::shared_ptr<BufferState>& buffer) {
    std::lock_guard<std::mutex> lock(listMutex_);
    buffers_.push_back(buffer);
}

// Render may still hold the state in its snapshot; the shared pointer keeps it alive until that
// pass is over.
void OutputMixer::Remove(const BufferState* buffer) {
    std::lock_guard<std::mutex> lock(listMutex_);
    buffers_.erase(std::remove_if(buffers_.begin(), buffers_.end(),
                                  [buffer](const std::shared_ptr<BufferState>& b) { return b.get() == buffer; }),
                   buffers_.end());
}

void OutputMixer::DetachAll() {
    std::lock_guard<std::mutex> lock(listMutex_);
    for (auto& b : buffers_) b->detached.store(1, std::memory_order_release);
    buffers_.clear();
}

void OutputMixer::Render(int16_t* out, uint32_t frames) {
    const uint32_t rate = Rate();
    const uint16_t channels = Channels();
    {
        // Buffers are mixed outside the list lock: a game thread that holds a buffer lock may create
        // or release other buffers meanwhile.
        std::lock_guard<std::mutex> lock(listMutex_);
        snapshot_ = buffers_;
    }
    sums_.assign(static_cast<size_t>(frames) * channels, 0);
    for (auto& b : snapshot_) {
        // Checked before locking, so a stopped buffer that a caller keeps locked does not delay
        // the output.
        if ((b->status.load(std::memory_order_acquire) & kStatusPlaying) == 0) continue;
        std::lock_guard<std::mutex> lock(b->mutex);
        MixBuffer(*b, sums_.data(), frames, rate, channels);
    }
    // Drops the extra references, or a removed buffer's samples would stay in memory until the
    // next Render.
    snapshot_.clear();
    // Clamping waits for the full sum, so 30000 + 10000 - 20000 comes out as 20000 and not as a
    // clipped value.
    for (size_t i = 0; i < sums_.size(); ++i) out[i] = static_cast<int16_t>(std::clamp(sums_[i], -32768, 32767));
}

bool IsPlayableDesc(const BufferDesc& desc) {
    const WaveFormat& f = desc.format;
    if (f.formatTag != kFormatPcm && !(f.formatTag == kFormatExtensible && f.subFormatPcm)) return false;
    if (f.bitsPerSample != 8 && f.bitsPerSample != 16) return false;
    if (f.channels != 1 && f.channels != 2 && f.channels != 4) return false;
    if (f.blockAlign != f.channels * f.bitsPerSample / 8) return false;
    if (f.samplesPerSec < kMinFrequency || f.samplesPerSec > kMaxFrequency) return false;
    // At least one whole frame is required, which keeps frameCount above zero for the modulo in
    // GetCurrentPosition. The upper limit is 256 MiB.
    return desc.bufferBytes >= f.blockAlign && desc.bufferBytes <= (1u << 28);
}

namespace {

class BufferImpl final : public SoundBuffer {
public:
    BufferImpl(std::shared_ptr<OutputMixer> mixer, std::shared_ptr<BufferState> state,
               std::atomic<uint32_t>* writeLead)
        : mixer_(std::move(mixer)), state_(std::move(state)), writeLead_(writeLead) {}

    ~BufferImpl() override {
        if (locked_) state_->mutex.unlock();
        locked_ = false;
        state_->status.store(0, std::memory_order_release);
        mixer_->Remove(state_.get());
    }

    void Release() override { delete this; }

    // Exposes the buffer as a ring: in 1000 bytes, offset 900 with 300 bytes gives 100 bytes at
    // the end and 200 from the start. On success the mutex stays held until Unlock or destruction.
    bool Lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* bytes1, void** region2, uint32_t* bytes2,
              uint32_t flags) override {
        const uint32_t size = Size();
        if (flags & kLockEntireBuffer) {
            offset = 0;
            bytes = size;
        }
        // locked_ is tested before the mutex is taken, because a second lock from the same thread
        // would deadlock.
        if (!region1 || !bytes1 || offset >= size || bytes == 0 || bytes > size || locked_) return false;
        state_->mutex.lock();
        locked_ = true;
        uint8_t* base = state_->bytes.data();
        const uint32_t first = std::min(bytes, size - offset);
        *region1 = base + offset;
        *bytes1 = first;
        if (region2) *region2 = first < bytes ? base : nullptr;
        if (bytes2) *bytes2 = bytes - first;
        return true;
    }

    bool Unlock(void*, uint32_t, void*, uint32_t) override {
        if (!locked_) return false;
        locked_ = false;
        state_->mutex.unlock();
        return true;
    }

    // Leaves the position alone, so playing after Stop resumes there. On a playing buffer it only
    // replaces the looping flag.
    bool Play(uint32_t flags) override {
        if (state_->detached.load(std::memory_order_acquire)) return false;
        uint32_t status = kStatusPlaying | ((flags & kPlayLooping) ? kStatusLooping : 0);
        state_->status.store(status, std::memory_order_release);
        return true;
    }

    bool Stop() override {
        state_->status.store(0, std::memory_order_release);
        return true;
    }

    bool GetStatus(uint32_t* status) override {
        if (!status) return false;
        *status = state_->status.load(std::memory_order_acquire);
        return true;
    }

    bool GetCurrentPosition(uint32_t* play, uint32_t* write) override {
        uint64_t position;
        if (locked_) {
            position = state_->position;
        } else {
            std::lock_guard<std::mutex> lock(state_->mutex);
            position = state_->position;
        }
        const uint32_t frames = state_->frameCount;
        const uint32_t playFrame = static_cast<uint32_t>((position >> 16) % frames);
        const uint32_t rate = std::max<uint32_t>(mixer_->Rate(), 1);
        // The lead counts output frames and is converted to the buffer's rate: 1024 frames at
        // 48000 Hz are 512 frames of a 24000 Hz buffer. The write cursor then wraps as the play
        // cursor does.
        const uint64_t lead = static_cast<uint64_t>(writeLead_->load(std::memory_order_relaxed)) *
                              state_->frequency.load(std::memory_order_relaxed) / rate;
        const uint32_t writeFrame = static_cast<uint32_t>((playFrame + lead) % frames);
        if (play) *play = playFrame * state_->format.blockAlign;
        if (write) *write = writeFrame * state_->format.blockAlign;
        return true;
    }

    bool SetCurrentPosition(uint32_t play) override {
        if (play >= Size()) return false;
        if (locked_) {
            // Rounds down to a whole frame: with 4-byte frames, byte 10 becomes frame 2.
            state_->position = static_cast<uint64_t>(play / state_->format.blockAlign) << 16;
        } else {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->position = static_cast<uint64_t>(play / state_->format.blockAlign) << 16;
        }
        return true;
    }

    bool SetVolume(int32_t volume) override {
        if (!(state_->flags & kBufferCtrlVolume) || volume > kVolumeMax || volume < kVolumeMin) return false;
        state_->volume.store(volume, std::memory_order_relaxed);
        return true;
    }

    bool GetVolume(int32_t* volume) override {
        if (!volume || !(state_->flags & kBufferCtrlVolume)) return false;
        *volume = state_->volume.load(std::memory_order_relaxed);
        return true;
    }

    bool SetFrequency(uint32_t frequency) override {
        if (!(state_->flags & kBufferCtrlFrequency)) return false;
        if (frequency == 0) frequency = state_->format.samplesPerSec;  // the buffer's own rate
        if (frequency < kMinFrequency || frequency > kMaxFrequency) return false;
        state_->frequency.store(frequency, std::memory_order_relaxed);
        return true;
    }

    bool GetFrequency(uint32_t* frequency) override {
        if (!frequency || !(state_->flags & kBufferCtrlFrequency)) return false;
        *frequency = state_->frequency.load(std::memory_order_relaxed);
        return true;
    }

    const WaveFormat& Format() const override { return state_->format; }
    uint32_t Size() const override { return static_cast<uint32_t>(state_->bytes.size()); }

private:
    std::shared_ptr<OutputMixer> mixer_;
    std::shared_ptr<BufferState> state_;
    std::atomic<uint32_t>* writeLead_;
    bool locked_ = false;  // the owner's thread only
};

}  // namespace

SoundBuffer* MakeBuffer(const std::shared_ptr<OutputMixer>& mixer, const BufferDesc& desc,
                        std::atomic<uint32_t>* writeLeadFrames, uint32_t* failure) {
    if (failure) *failure = 0;
    if (!IsPlayableDesc(desc)) {
        if (failure) *failure = kErrBadFormat;
        return nullptr;
    }
    auto state = std::make_shared<BufferState>();
    state->format = desc.format;
    state->flags = desc.flags;
    // Whole frames only, so that no frame is read past the end.
    const uint32_t bytes = desc.bufferBytes - desc.bufferBytes % desc.format.blockAlign;
    const uint8_t silence = desc.format.bitsPerSample == 8 ? 0x80 : 0;
    try {
        state->bytes.assign(bytes, silence);
    } catch (const std::bad_alloc&) {
        if (failure) *failure = kErrOutOfMemory;
        return nullptr;
    }
    state->frameCount = bytes / desc.format.blockAlign;
    state->frequency.store(desc.format.samplesPerSec, std::memory_order_relaxed);
    // Added after the fields are filled, because the mixing thread can see the state from here on.
    // Its status is still 0, so it is silent until Play.
    mixer->Add(state);
    return new BufferImpl(mixer, std::move(state), writeLeadFrames);
}

}  // namespace detail
}  // namespace Platform::Audio
