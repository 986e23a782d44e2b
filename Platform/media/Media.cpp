/*
 * Plays music and video through FFmpeg and encodes media files with it. Opening a file loads the
 * libraries, wraps the file or memory block in read callbacks, checks the container and picks at
 * most one picture and one sound stream. Each read asks a decoder for a frame; when it runs short,
 * Feed hands it packets and parks those of the other stream in a queue. EncodeFile runs the other
 * way in a single call, taking pictures and sound from callbacks. FfmpegReady has to succeed
 * before either path, since FFmpeg is called through pointers that start out null.
 */
#include "Platform/media/Media.h"

#include "Platform/win/Paths.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string_view>

#include <iterator>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

namespace Platform::Media {
namespace {

// FFmpeg and the many libraries it brings are opened when the first stream is, not when the program
// starts: most screens play nothing. Each function this file calls is a pointer of the same name here,
// so the calls below read as calls into FFmpeg.
#define MIRVALO_FFMPEG_FUNCTIONS(X)                                                                            \
    X(av_channel_layout_copy) X(av_channel_layout_default) X(av_channel_layout_uninit) X(av_dict_free)       \
    X(av_dict_set) X(av_find_best_stream) X(av_probe_input_buffer2)                                            \
    X(av_frame_alloc) X(av_frame_free) X(av_frame_get_buffer) X(av_frame_unref) X(av_free) X(av_freep)         \
    X(av_interleaved_write_frame) X(av_log_set_level) X(av_malloc) X(av_packet_alloc) X(av_packet_free)       \
    X(av_packet_move_ref) X(av_packet_rescale_ts) X(av_packet_unref) X(av_read_frame)                         \
    X(av_sample_fmt_is_planar) X(av_seek_frame) X(av_strerror) X(av_write_trailer) X(avcodec_alloc_context3)  \
    X(avcodec_find_encoder_by_name) X(avcodec_flush_buffers) X(avcodec_free_context) X(avcodec_open2)         \
    X(avcodec_parameters_from_context) X(avcodec_parameters_to_context) X(avcodec_receive_frame)              \
    X(avcodec_receive_packet) X(avcodec_send_frame) X(avcodec_send_packet) X(avformat_alloc_context)          \
    X(avformat_alloc_output_context2) X(avformat_close_input) X(avformat_find_stream_info)                    \
    X(avformat_free_context) X(avformat_new_stream) X(avformat_open_input) X(avformat_seek_file)              \
    X(avformat_write_header) X(avio_alloc_context) X(avio_closep) X(avio_context_free) X(avio_open)           \
    X(swr_alloc_set_opts2) X(swr_convert) X(swr_free) X(swr_get_out_samples) X(swr_init) X(sws_freeContext)   \
    X(sws_getCachedContext) X(sws_getContext) X(sws_scale)

// The pointers sit in this namespace, so an unqualified call finds them before FFmpeg's global
// declarations. decltype takes just the type from the header, so no symbol is needed at link time.
#define MIRVALO_FFMPEG_POINTER(name) decltype(&::name) name = nullptr;
MIRVALO_FFMPEG_FUNCTIONS(MIRVALO_FFMPEG_POINTER)
#undef MIRVALO_FFMPEG_POINTER

// The libraries of the major versions this file was built against.
constexpr const char* kFfmpegLibraries[] = {
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
    "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
    "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
};

// Empty once every function is found; else why not. The libraries stay open for the process's life,
// and so does the text: a load still under way on LoadAhead's thread at exit must not meet it destroyed.
const std::string& FfmpegProblem() {
    // A static local is initialised once, and other threads calling meanwhile wait for it. So
    // whoever returns from here finds the pointers already filled or the reason they are not.
    static const std::string* const problem = new std::string([] {
        void* handles[std::size(kFfmpegLibraries)] = {};
        for (size_t i = 0; i < std::size(kFfmpegLibraries); ++i) {
            // RTLD_NOW makes unresolved symbols fail here and not in the middle of playback.
            // RTLD_LOCAL keeps the names out of the global scope, which is why they are looked up
            // by handle.
            handles[i] = dlopen(kFfmpegLibraries[i], RTLD_NOW | RTLD_LOCAL);
            if (!handles[i]) {
                const char* why = dlerror();
                return std::string("FFmpeg could not be loaded: ") + (why ? why : kFfmpegLibraries[i]);
            }
        }
        // The function list does not say which library holds a name, so the libraries are tried in
        // turn.
        auto find = [&handles](const char* name) -> void* {
            for (void* handle : handles)
                if (void* address = dlsym(handle, name)) return address;
            return nullptr;
        };
        // Collects the missing names, separated by commas, so one message lists them together.
        std::string missing;
#define MIRVALO_FFMPEG_FIND(name)                                          \
    name = reinterpret_cast<decltype(name)>(find(#name));                  \
    if (!name) missing += (missing.empty() ? "" : ", ") + std::string(#name);
        MIRVALO_FFMPEG_FUNCTIONS(MIRVALO_FFMPEG_FIND)
#undef MIRVALO_FFMPEG_FIND
        if (!missing.empty()) return "the system's FFmpeg lacks " + missing;
        // This is itself one of the loaded pointers, so it can be called only after the check for
        // missing names.
        av_log_set_level(AV_LOG_QUIET);
        return std::string();
    }());
    return *problem;
}

// The thread of LoadAhead; joined at exit at the latest.
struct AheadThread {
    // Guards the thread object. done is atomic so that LoadedAhead can ask without taking the
    // lock.
    std::mutex mutex;
    std::thread thread;
    std::atomic<bool> done{false};
    ~AheadThread() {
        std::lock_guard<std::mutex> lock(mutex);
        // Destroying a std::thread that is still joinable would terminate the program.
        if (thread.joinable()) thread.join();
    }
};
AheadThread gAhead;

// The gate in front of each public entry that uses FFmpeg; error may be null.
bool FfmpegReady(std::string* error) {
    const std::string& problem = FfmpegProblem();
    if (problem.empty()) return true;
    if (error) *error = problem;
    return false;
}

// Packets read for the other stream while one is being decoded wait here; a caller that never reads
// one of the streams must not make the other grow without bound.
constexpr size_t kMaxQueuedPackets = 256;
constexpr int32_t kIoBufferSize = 32768;
// Limit for either side of a picture. At 8192 by 8192 a four-byte picture already takes 256 MiB.
constexpr int32_t kMaxPictureSide = 8192;

std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

// A read position over bytes it does not own. The block is not copied, so it must outlive the
// MediaFile that reads it.
struct MemorySource {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
};

// A read may be short: with 10 bytes left and 32 asked for, it copies 10, and the next call
// reports the end.
int ReadMemory(void* opaque, uint8_t* buf, int bytes) {
    auto* m = static_cast<MemorySource*>(opaque);
    if (m->pos >= m->size) return AVERROR_EOF;
    const size_t n = std::min(static_cast<size_t>(bytes), m->size - m->pos);
    std::memcpy(buf, m->data + m->pos, n);
    m->pos += n;
    return static_cast<int>(n);
}

int64_t SeekMemory(void* opaque, int64_t offset, int whence) {
    auto* m = static_cast<MemorySource*>(opaque);
    // FFmpeg asks for the size through the seek callback; this must not move the position.
    if (whence & AVSEEK_SIZE) return static_cast<int64_t>(m->size);
    int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<int64_t>(m->pos); break;
    case SEEK_END: base = static_cast<int64_t>(m->size); break;
    default: return -1;
    }
    // base is never negative, so the sum can overflow only upwards. A negative offset is caught by
    // the range test below.
    if (offset > INT64_MAX - base) return -1;
    const int64_t target = base + offset;
    // The position just past the last byte is allowed; the next read then reports the end. A
    // refused seek leaves the position alone.
    if (target < 0 || target > static_cast<int64_t>(m->size)) return -1;
    m->pos = static_cast<size_t>(target);
    return target;
}

// The containers the game's music and videos come in, as FFmpeg names its demuxers. A file in any
// other format is refused after the probe: among FFmpeg's demuxers are playlists (ffconcat, HLS ...)
// that open the files they name, a FIFO there with a blocking open(), or themselves over and over.
constexpr const char* kPlayedFormats[] = {"ogg", "matroska", "webm", "mov", "mp4", "m4a", "mp3",
                                          "asf", "wav", "flac", "avi", "aiff", "ac3"};
// Must list the same names as kPlayedFormats: that array decides after the probe, this string
// inside avformat_open_input.
constexpr const char* kPlayedFormatList = "ogg,matroska,webm,mov,mp4,m4a,mp3,asf,wav,flac,avi,aiff,ac3";
// The longest an open with its stream probe may take: a file that keeps a demuxer busy longer is
// refused rather than holding up the thread that opens it.
constexpr std::chrono::seconds kOpenTime{10};

// FFmpeg names a demuxer of several formats with a comma-separated list ("mov,mp4,m4a,...").
bool IsPlayedFormat(const char* demuxerNames) {
    if (!demuxerNames) return false;
    std::string_view rest(demuxerNames);
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        // Without a comma, find returns npos and substr takes the whole rest, so the last name is
        // compared before the loop ends.
        const std::string_view name = rest.substr(0, comma);
        for (const char* played : kPlayedFormats)
            if (name == played) return true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

// Time limit for opening a file. INT64_MAX means no limit, since the clock does not get past it,
// and a steady clock keeps changes of the system time out of it.
struct OpenDeadline {
    std::atomic<int64_t> untilNs{INT64_MAX};
    static int64_t Now() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void Start() { untilNs.store(Now() + std::chrono::nanoseconds(kOpenTime).count(), std::memory_order_relaxed); }
    void Clear() { untilNs.store(INT64_MAX, std::memory_order_relaxed); }
    bool Passed() const { return Now() > untilNs.load(std::memory_order_relaxed); }
};

// FFmpeg's interrupt callback: true ends what the demuxer is doing with AVERROR_EXIT.
int OpenDeadlinePassed(void* opaque) { return static_cast<const OpenDeadline*>(opaque)->Passed() ? 1 : 0; }

// A demuxer's own opens of other files or addresses (playlists, external references): refused, so a
// file never makes the game open anything but itself.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// Does not own the descriptor; FfmpegFile closes it after FFmpeg has let go of the stream.
struct DescriptorSource {
    int fd = -1;
    const OpenDeadline* deadline = nullptr;
};

// A file the caller opened through the file layer: FFmpeg reads it through these callbacks and never
// opens the path itself, so a FIFO or device put where a track or video was is refused before any
// read can wait on it.
int ReadDescriptor(void* opaque, uint8_t* buf, int bytes) {
    const auto* source = static_cast<const DescriptorSource*>(opaque);
    const int fd = source->fd;
    // Stops a demuxer that keeps reading during the open. Once the deadline is cleared, this test
    // no longer triggers.
    if (source->deadline && source->deadline->Passed()) return AVERROR_EXIT;
    for (;;) {
        const ssize_t n = ::read(fd, buf, static_cast<size_t>(bytes));
        if (n > 0) return static_cast<int>(n);
        // FFmpeg expects its own end code where read() returns 0.
        if (n == 0) return AVERROR_EOF;
        // A signal that interrupts the read is no error, so the read is tried again.
        if (errno != EINTR) return AVERROR(errno);
    }
}

int64_t SeekDescriptor(void* opaque, int64_t offset, int whence) {
    const int fd = static_cast<const DescriptorSource*>(opaque)->fd;
    if (whence & AVSEEK_SIZE) {
        // fstat answers the size question without moving the file position.
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
    }
    const int how = whence & ~AVSEEK_FORCE;
    if (how != SEEK_SET && how != SEEK_CUR && how != SEEK_END) return -1;
    // Unlike SeekMemory, lseek accepts a place past the end; the next read then reports the end of
    // the file.
    const off_t at = ::lseek(fd, static_cast<off_t>(offset), how);
    return at < 0 ? -1 : static_cast<int64_t>(at);
}

// One open media file. Open is called once, then picture and sound reads may alternate freely,
// with Rewind to start again. Both streams share packet_, frame_ and the file position, so calls
// must not overlap between threads. The destructor calls FFmpeg too, so objects may be created
// only after FfmpegReady succeeded.
class FfmpegFile final : public MediaFile {
public:
    // Also cleans up after an Open that stopped halfway, so members may still be null. The demuxer
    // goes before the I/O context it reads through, and the descriptor goes last.
    ~FfmpegFile() override {
        for (auto* q : {&videoQueue_, &audioQueue_})
            for (AVPacket* p : *q) av_packet_free(&p);
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        sws_freeContext(sws_);
        swr_free(&swr_);
        avcodec_free_context(&video_);
        avcodec_free_context(&audio_);
        avformat_close_input(&format_);
        if (io_) {
            // Frees the buffer through io_ because FFmpeg may have replaced the one Open
            // allocated.
            av_freep(&io_->buffer);
            avio_context_free(&io_);
        }
        if (source_.fd >= 0) ::close(source_.fd);
    }

    // Reads from memory if it is given, else from path. Each failure just sets error and returns
    // false; what was already created is left in the members for the destructor.
    bool Open(const std::string& path, const MemorySource* memory, std::string* error) {
        deadline_.Start();
        format_ = avformat_alloc_context();
        if (!format_) return Fail(error, "out of memory");
        // Lets FFmpeg's own waits and loops end at the deadline, beside the test in
        // ReadDescriptor.
        format_->interrupt_callback.callback = OpenDeadlinePassed;
        format_->interrupt_callback.opaque = &deadline_;
        format_->io_open = RefuseNestedOpen;
        if (!memory) {
            source_.fd = Platform::OpenRegularFile(path.c_str());
            source_.deadline = &deadline_;
            if (source_.fd < 0) {
                // Saved at once, since building the strings below may change errno.
                const int why = errno;
                return Fail(error, why == EINVAL ? std::string("cannot open: not a regular file")
                                                 : "cannot open: " + std::string(std::strerror(why)));
            }
        }
        // Has to come from FFmpeg's allocator, because FFmpeg may free or replace it.
        auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
        if (!buffer) return Fail(error, "out of memory");
        if (memory) {
            // The I/O context keeps a pointer to its source, so it gets the member copy and not
            // the caller's struct, which may end with the call.
            memory_ = *memory;
            io_ = avio_alloc_context(buffer, kIoBufferSize, 0, &memory_, ReadMemory, nullptr, SeekMemory);
        } else {
            io_ = avio_alloc_context(buffer, kIoBufferSize, 0, &source_, ReadDescriptor, nullptr, SeekDescriptor);
        }
        if (!io_) {
            // No context took the buffer over, so the destructor would not find it.
            av_free(buffer);
            return Fail(error, "out of memory");
        }
        format_->pb = io_;
        // Ours to free, also when the open is refused before FFmpeg's open has marked it so.
        format_->flags |= AVFMT_FLAG_CUSTOM_IO;
        // The path still names the file to the probe, which weighs its extension.
        const char* url = memory ? nullptr : path.c_str();
        const AVInputFormat* input = nullptr;
        // Finds the demuxer from the content before any demuxer runs, so an unwanted format is
        // refused first. The probe keeps what it read, and the demuxer still starts at the
        // beginning.
        int rc = av_probe_input_buffer2(io_, &input, url, nullptr, 0, 0);
        if (rc < 0) return Fail(error, "cannot open: " + OpenErrorText(rc));
        if (!input || !IsPlayedFormat(input->name))
            return Fail(error, std::string("cannot open: a file of the format \"") + (input ? input->name : "?") +
                                   "\", which the game does not play");
        // The same rules once more inside FFmpeg, for whatever it would open on its own.
        AVDictionary* options = nullptr;
        av_dict_set(&options, "format_whitelist", kPlayedFormatList, 0);
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        rc = avformat_open_input(&format_, url, input, &options);
        // FFmpeg leaves the options it did not use in the dictionary, so it is freed on success
        // and failure alike.
        av_dict_free(&options);
        if (rc < 0) {
            format_ = nullptr;  // freed by the failed open
            return Fail(error, "cannot open: " + OpenErrorText(rc));
        }
        // Some containers do not state all codec parameters up front, so FFmpeg reads ahead and
        // decodes a little. This can take long on odd files, hence still under the deadline.
        rc = avformat_find_stream_info(format_, nullptr);
        if (rc < 0) return Fail(error, "no stream information: " + OpenErrorText(rc));
        // Without this, file reads made more than ten seconds after the open began would fail with
        // AVERROR_EXIT in the middle of playback.
        deadline_.Clear();
        OpenVideo();
        OpenAudio();
        // One usable stream is enough: a music file opens with HasVideo false.
        if (!video_ && !audio_) return Fail(error, "no picture or sound stream that can be decoded");
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        if (!packet_ || !frame_) return Fail(error, "out of memory");
        return true;
    }

    bool HasVideo() const override { return video_ != nullptr; }
    bool HasAudio() const override { return audio_ != nullptr; }
    int32_t Width() const override { return video_ ? video_->width : 0; }
    int32_t Height() const override { return video_ ? video_->height : 0; }
    double FrameRate() const override { return frameRate_; }
    int32_t AudioRate() const override { return audio_ ? audio_->sample_rate : 0; }
    int32_t AudioChannels() const override { return audioChannels_; }

    // Writes one picture of four bytes per pixel into pixels, which needs Height() rows of pitch
    // bytes. Returns 1 for a picture, 0 at the end and -1 on failure.
    int32_t NextVideoFrame(uint8_t* pixels, int32_t pitch, double* seconds) override {
        if (!video_ || !pixels || pitch < Width() * 4) return -1;
        uint8_t* dst[4] = {pixels, nullptr, nullptr, nullptr};
        const int dstPitch[4] = {pitch, 0, 0, 0};
        return NextPicture(AV_PIX_FMT_BGR0, dst, dstPitch, seconds);
    }

    int32_t NextVideoPlanes(uint8_t* y, int32_t yPitch, uint8_t* u, uint8_t* v, int32_t cPitch,
                            double* seconds) override {
        // The colour planes have half the width, rounded up: a picture 641 wide needs a cPitch of
        // at least 321.
        if (!video_ || !y || !u || !v || yPitch < Width() || cPitch < (Width() + 1) / 2) return -1;
        uint8_t* dst[4] = {y, u, v, nullptr};
        const int dstPitch[4] = {yPitch, cPitch, cPitch, 0};
        return NextPicture(AV_PIX_FMT_YUV420P, dst, dstPitch, seconds);
    }

    // Asks the decoder first and feeds it only when it wants more input, as one packet may yield
    // no picture or several. The loop ends with a picture, the end of the stream or an error.
    int32_t NextPicture(AVPixelFormat format, uint8_t* const dst[4], const int dstPitch[4], double* seconds) {
        for (;;) {
            const int rc = avcodec_receive_frame(video_, frame_);
            if (rc == 0) {
                const int32_t result = ConvertPicture(format, dst, dstPitch, seconds);
                av_frame_unref(frame_);
                return result;
            }
            if (rc == AVERROR_EOF) return 0;
            if (rc != AVERROR(EAGAIN)) return -1;
            const int fed = Feed(video_, videoIndex_, videoQueue_, videoFlushed_);
            if (fed < 0) return -1;
        }
    }

    // Fills out with interleaved samples; a frame is one sample for each channel. Fewer frames
    // than asked for means the end or an error, and an error is returned as -1 only when nothing
    // was copied before it.
    int32_t ReadAudio(int16_t* out, int32_t frames) override {
        if (!audio_ || !out || frames < 0) return -1;
        int32_t written = 0;
        while (written < frames) {
            // pending_ counts single samples: 300 left over in stereo are 150 frames.
            const size_t have = (pending_.size() - pendingPos_) / static_cast<size_t>(audioChannels_);
            if (have > 0) {
                const size_t n = std::min(have, static_cast<size_t>(frames - written));
                std::memcpy(out + static_cast<size_t>(written) * audioChannels_, pending_.data() + pendingPos_,
                            n * audioChannels_ * sizeof(int16_t));
                pendingPos_ += n * audioChannels_;
                written += static_cast<int32_t>(n);
                continue;
            }
            pending_.clear();
            pendingPos_ = 0;
            // Tested only once pending_ is used up, so the samples DrainResampler left there are
            // still handed out.
            if (audioEnded_) break;
            const int rc = avcodec_receive_frame(audio_, frame_);
            if (rc == 0) {
                const bool ok = ConvertSound();
                av_frame_unref(frame_);
                if (!ok) return written > 0 ? written : -1;
                continue;
            }
            if (rc == AVERROR_EOF) {
                // The loop goes on after this, so its next turn copies whatever the resampler
                // still held.
                DrainResampler();
                audioEnded_ = true;
                continue;
            }
            if (rc != AVERROR(EAGAIN)) return written > 0 ? written : -1;
            if (Feed(audio_, audioIndex_, audioQueue_, audioFlushed_) < 0) return written > 0 ? written : -1;
        }
        return written;
    }

    // Everything that remembers the old position has to go: queued packets, frames inside the
    // decoders, samples in the resampler and the end flags.
    bool Rewind() override {
        // Stream -1 lets FFmpeg choose the reference stream. If the plain seek fails, the second
        // form accepts whatever position it finds at or before 0.
        if (av_seek_frame(format_, -1, 0, AVSEEK_FLAG_BACKWARD) < 0 &&
            avformat_seek_file(format_, -1, INT64_MIN, 0, 0, 0) < 0)
            return false;
        for (auto* q : {&videoQueue_, &audioQueue_}) {
            for (AVPacket* p : *q) av_packet_free(&p);
            q->clear();
        }
        // A decoder that was given the end signal takes no more packets until it is flushed.
        if (video_) avcodec_flush_buffers(video_);
        if (audio_) avcodec_flush_buffers(audio_);
        // The old resampler may hold samples from before the seek or may have been drained, so a
        // new one is built.
        if (swr_) {
            swr_free(&swr_);
            if (!MakeResampler()) return false;
        }
        fileEnded_ = videoFlushed_ = audioFlushed_ = audioEnded_ = false;
        pending_.clear();
        pendingPos_ = 0;
        return true;
    }

private:
    // Both the interrupt callback and ReadDescriptor produce AVERROR_EXIT; if the time is up, the
    // message names the limit in place of FFmpeg's text.
    std::string OpenErrorText(int code) const {
        if (code == AVERROR_EXIT && deadline_.Passed())
            return "not opened within " + std::to_string(kOpenTime.count()) + " seconds";
        return ErrorText(code);
    }

    static bool Fail(std::string* error, const std::string& why) {
        if (error) *error = why;
        return false;
    }

    // Finds the best stream of a type and opens its decoder. Null just means the file offers none
    // that can be decoded; index is written only on success and otherwise keeps its -1.
    AVCodecContext* OpenStream(AVMediaType type, int* index) {
        const AVCodec* codec = nullptr;
        const int s = av_find_best_stream(format_, type, -1, -1, &codec, 0);
        if (s < 0 || !codec) return nullptr;
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        if (!ctx) return nullptr;
        if (avcodec_parameters_to_context(ctx, format_->streams[s]->codecpar) < 0 ||
            avcodec_open2(ctx, codec, nullptr) < 0) {
            avcodec_free_context(&ctx);
            return nullptr;
        }
        *index = s;
        return ctx;
    }

    void OpenVideo() {
        video_ = OpenStream(AVMEDIA_TYPE_VIDEO, &videoIndex_);
        if (!video_) return;
        // A picture stream with unusable dimensions is dropped alone, so the file can still play
        // its sound.
        if (video_->width <= 0 || video_->height <= 0 || video_->width > kMaxPictureSide ||
            video_->height > kMaxPictureSide) {
            avcodec_free_context(&video_);
            videoIndex_ = -1;
            return;
        }
        const AVStream* st = format_->streams[videoIndex_];
        // The average rate is preferred, with FFmpeg's guessed base rate as the fallback.
        // 30000/1001 gives about 29.97; if neither is known the rate stays 0.
        AVRational r = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate : st->r_frame_rate;
        frameRate_ = r.num > 0 && r.den > 0 ? av_q2d(r) : 0.0;
    }

    void OpenAudio() {
        audio_ = OpenStream(AVMEDIA_TYPE_AUDIO, &audioIndex_);
        if (!audio_) return;
        const int ch = audio_->ch_layout.nb_channels;
        if (ch <= 0 || audio_->sample_rate <= 0 || audio_->sample_rate > 384000) {
            avcodec_free_context(&audio_);
            audioIndex_ = -1;
            return;
        }
        // More than two channels are mixed down to stereo, so 6 become 2 and mono stays 1. This is
        // set before MakeResampler, which builds its output layout from it.
        audioChannels_ = ch >= 2 ? 2 : 1;
        if (!MakeResampler()) {
            avcodec_free_context(&audio_);
            audioIndex_ = -1;
        }
    }

    // Converts to interleaved 16-bit samples with one or two channels. The sample rate is the same
    // on both sides, so the number of frames is unchanged. On failure swr_ is null again.
    bool MakeResampler() {
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, audioChannels_);
        AVChannelLayout inLayout;
        // Some streams give a channel count without speaker positions; the usual layout for that
        // count gives the resampler something to mix by.
        if (audio_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inLayout, audio_->ch_layout.nb_channels);
        else if (av_channel_layout_copy(&inLayout, &audio_->ch_layout) < 0)
            return false;
        const int rc = swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_S16, audio_->sample_rate, &inLayout,
                                           audio_->sample_fmt, audio_->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
        if (rc < 0 || swr_init(swr_) < 0) {
            swr_free(&swr_);
            return false;
        }
        // What the resampler was built for: the decoder may change its own fields later.
        swrRate_ = audio_->sample_rate;
        swrFormat_ = audio_->sample_fmt;
        swrChannels_ = audio_->ch_layout.nb_channels;
        return true;
    }

    // Gives the decoder one more packet of its stream: from the queue, else from the file (queueing
    // packets of the other stream), else the end-of-stream signal. -1 when nothing can be given.
    int Feed(AVCodecContext* ctx, int index, std::deque<AVPacket*>& queue, bool& flushed) {
        // Runs until a packet of the wanted stream turns up or the file ends; packets of the other
        // stream met on the way go into that stream's queue.
        while (queue.empty() && !fileEnded_) {
            const int rc = av_read_frame(format_, packet_);
            if (rc < 0) {
                fileEnded_ = true;  // the end, or a read error that ends the file here
                break;
            }
            std::deque<AVPacket*>* target = nullptr;
            if (packet_->stream_index == videoIndex_ && video_) target = &videoQueue_;
            else if (packet_->stream_index == audioIndex_ && audio_) target = &audioQueue_;
            // Packets of streams that are not played, such as subtitles, are thrown away.
            if (!target) {
                av_packet_unref(packet_);
                continue;
            }
            AVPacket* copy = av_packet_alloc();
            if (!copy) {
                av_packet_unref(packet_);
                return -1;
            }
            // Moves the data out without copying it and leaves packet_ blank for the next read.
            av_packet_move_ref(copy, packet_);
            // Just the other stream can reach the limit, since the loop runs only while the wanted
            // queue is empty. The oldest packet goes, so a stream left unread keeps its latest 256
            // and shows a gap when it is read again.
            if (target->size() >= kMaxQueuedPackets) {
                av_packet_free(&target->front());
                target->pop_front();
            }
            target->push_back(copy);
        }
        if (!queue.empty()) {
            AVPacket* p = queue.front();
            queue.pop_front();
            const int rc = avcodec_send_packet(ctx, p);
            av_packet_free(&p);
            // A damaged packet is dropped; the decoder goes on with the next one.
            (void)rc;
            return 0;
        }
        // The end signal is given once per stream. Returning -1 on a second request keeps the
        // callers from looping forever.
        if (flushed) return -1;
        flushed = true;
        (void)index;
        // A null packet makes the decoder hand out the frames it held back and then report the
        // end.
        return avcodec_send_packet(ctx, nullptr) < 0 ? -1 : 0;
    }

    int32_t ConvertPicture(AVPixelFormat format, uint8_t* const dst[4], const int dstPitch[4], double* seconds) {
        // The caller's pitch was checked against the decoder's width, so a frame of another size
        // is refused before anything is written.
        if (frame_->width != video_->width || frame_->height != video_->height || frame_->format < 0) return -1;
        // Reuses the converter while size and formats stay the same, and builds a new one when,
        // say, the caller switches between packed pixels and planes.
        sws_ = sws_getCachedContext(sws_, frame_->width, frame_->height, static_cast<AVPixelFormat>(frame_->format),
                                    video_->width, video_->height, format, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!sws_) return -1;
        if (sws_scale(sws_, frame_->data, frame_->linesize, 0, frame_->height, dst, dstPitch) != video_->height)
            return -1;
        const AVStream* st = format_->streams[videoIndex_];
        const int64_t pts = frame_->best_effort_timestamp;
        // Without a timestamp, the picture follows the previous one by one frame, or by 0.04
        // seconds if the rate is unknown.
        double t = lastPictureTime_ + (frameRate_ > 0.0 ? 1.0 / frameRate_ : 0.04);
        if (pts != AV_NOPTS_VALUE) {
            // Times count from the start of the stream: with a time base of 1/90000 and a start of
            // 9000, a timestamp of 12600 becomes 3600/90000 = 0.04 seconds.
            const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
            t = static_cast<double>(pts - start) * av_q2d(st->time_base);
        }
        // lastPictureTime_ is -1 before the first picture. At 25 pictures a second, a first one
        // without a timestamp would come out at -0.96, so it is raised to 0.
        if (lastPictureTime_ < -0.5) t = std::max(t, 0.0);
        lastPictureTime_ = t;
        if (seconds) *seconds = t;
        return 1;
    }

    // Converts frame_ into pending_, replacing its contents, so it is called only once pending_
    // has been used up. False means the sound cannot go on.
    bool ConvertSound() {
        if (frame_->nb_samples <= 0) return true;
        if (frame_->sample_rate != swrRate_ || frame_->format != swrFormat_ ||
            frame_->ch_layout.nb_channels != swrChannels_ || !frame_->extended_data)
            return false;  // a stream that changes its format midway is not followed
        // Planar sound has one pointer for each channel, interleaved sound has a single one, so
        // only the pointers in use are checked.
        for (int c = 0; c < (av_sample_fmt_is_planar(static_cast<AVSampleFormat>(swrFormat_)) ? swrChannels_ : 1); ++c)
            if (!frame_->extended_data[c]) return false;
        // An upper bound that includes samples the resampler still holds; pending_ is sized for it
        // and then cut to what really came out.
        const int room = swr_get_out_samples(swr_, frame_->nb_samples);
        if (room < 0) return false;
        pending_.resize(static_cast<size_t>(room) * audioChannels_);
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(pending_.data())};
        const int got = swr_convert(swr_, out, room, const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples);
        if (got < 0) return false;
        pending_.resize(static_cast<size_t>(got) * audioChannels_);
        pendingPos_ = 0;
        return true;
    }

    // Null input asks the resampler for the samples it kept back. An error here just leaves
    // pending_ empty, as the stream is over anyway.
    void DrainResampler() {
        const int room = swr_get_out_samples(swr_, 0);
        if (room <= 0) return;
        pending_.resize(static_cast<size_t>(room) * audioChannels_);
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(pending_.data())};
        const int got = swr_convert(swr_, out, room, nullptr, 0);
        pending_.resize(got > 0 ? static_cast<size_t>(got) * audioChannels_ : 0);
        pendingPos_ = 0;
    }

    MemorySource memory_;
    DescriptorSource source_;
    OpenDeadline deadline_;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    int videoIndex_ = -1, audioIndex_ = -1;
    double frameRate_ = 0.0;
    // Negative until the first picture; ConvertPicture uses that to recognise it.
    double lastPictureTime_ = -1.0;
    int32_t audioChannels_ = 0;
    int swrRate_ = 0, swrFormat_ = -1, swrChannels_ = 0;
    SwsContext* sws_ = nullptr;
    SwrContext* swr_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    std::deque<AVPacket*> videoQueue_, audioQueue_;
    // The file ends for both streams at once, but each decoder gets its own end signal, as one
    // queue may still hold packets when the other has run dry.
    bool fileEnded_ = false, videoFlushed_ = false, audioFlushed_ = false, audioEnded_ = false;
    // Interleaved samples converted but not yet handed out. pendingPos_ counts single samples and
    // not frames, so it moves on by frames times channels.
    std::vector<int16_t> pending_;
    size_t pendingPos_ = 0;
};

}  // namespace

// Starts the load once. A finished thread stays joinable until it is joined, so later calls return
// here without starting another.
void LoadAhead() {
    std::lock_guard<std::mutex> lock(gAhead.mutex);
    if (gAhead.thread.joinable()) return;
    gAhead.thread = std::thread([] {
        FfmpegProblem();
        // Set whether the load succeeded or not. The release pairs with the acquire in
        // LoadedAhead, so whoever sees true also sees the work done before it.
        gAhead.done.store(true, std::memory_order_release);
    });
}

bool LoadedAhead() { return gAhead.done.load(std::memory_order_acquire); }

std::unique_ptr<MediaFile> MediaFile::Open(const std::string& path, std::string* error) {
    if (!FfmpegReady(error)) return nullptr;
    auto file = std::make_unique<FfmpegFile>();
    if (!file->Open(path, nullptr, error)) return nullptr;
    return file;
}

// data is not copied and must stay valid for as long as the returned file is in use. A null or
// empty block is refused before FFmpeg sees it.
std::unique_ptr<MediaFile> MediaFile::OpenMemory(const uint8_t* data, size_t size, std::string* error) {
    if (!FfmpegReady(error)) return nullptr;
    if (!data || size == 0) {
        if (error) *error = "empty";
        return nullptr;
    }
    MemorySource source{data, size, 0};
    auto file = std::make_unique<FfmpegFile>();
    if (!file->Open(std::string(), &source, error)) return nullptr;
    return file;
}

// ---- encoding ----------------------------------------------------------------------------------

namespace {

// Owns everything EncodeFile creates, so each early return there frees what exists so far.
struct Encoder {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    SwsContext* sws = nullptr;
    SwrContext* swr = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;

    ~Encoder() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        sws_freeContext(sws);
        swr_free(&swr);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format) {
            // Closes the output only for containers that write through a file opened by avio_open.
            // If the failure came before that, pb is still null.
            if (format->pb && !(format->oformat->flags & AVFMT_NOFILE)) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Writes out the packets the encoder has ready. Wanting more input and being finished both
    // count as success.
    bool Drain(AVCodecContext* ctx, AVStream* st) {
        for (;;) {
            const int rc = avcodec_receive_packet(ctx, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) return false;
            // The encoder counts in its own units and the container may have chosen others: tick 3
            // at 1/25 becomes 1536 at 1/12800.
            av_packet_rescale_ts(packet, ctx->time_base, st->time_base);
            packet->stream_index = st->index;
            if (av_interleaved_write_frame(format, packet) < 0) return false;
        }
    }
};

}  // namespace

// Sets up the encoders, opens the output, writes the header, encodes pictures and sound in turn,
// then flushes and writes the trailer. An empty codec name leaves that stream out. A failure after
// the output was opened leaves an unfinished file behind.
bool EncodeFile(const std::string& path, const EncodeSpec& spec, const PictureSource& pictures,
                const SoundSource& sound, std::string* error) {
    if (!FfmpegReady(error)) return false;
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    Encoder e;
    if (avformat_alloc_output_context2(&e.format, nullptr, spec.container.c_str(), path.c_str()) < 0 || !e.format)
        return fail("unknown container " + spec.container);
    // Such containers store the codec headers once at the front, so the encoders have to be told
    // before they are opened.
    const bool globalHeader = (e.format->oformat->flags & AVFMT_GLOBALHEADER) != 0;
    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();
    if (!e.frame || !e.packet) return fail("out of memory");

    if (!spec.videoCodec.empty()) {
        const AVCodec* codec = avcodec_find_encoder_by_name(spec.videoCodec.c_str());
        if (!codec || spec.width <= 0 || spec.height <= 0 || spec.fps <= 0) return fail("no encoder " + spec.videoCodec);
        e.video = avcodec_alloc_context3(codec);
        e.videoStream = avformat_new_stream(e.format, nullptr);
        if (!e.video || !e.videoStream) return fail("out of memory");
        e.video->width = spec.width;
        e.video->height = spec.height;
        // One tick per picture, so a picture's number serves as its timestamp.
        e.video->time_base = AVRational{1, spec.fps};
        e.video->framerate = AVRational{spec.fps, 1};
        e.video->pix_fmt = AV_PIX_FMT_YUV420P;
        e.video->bit_rate = spec.videoBitRate;
        // Asks for a key frame about once a second, which gives a player places to seek to.
        e.video->gop_size = spec.fps;
        if (globalHeader) e.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(e.video, codec, nullptr) < 0) return fail("cannot open encoder " + spec.videoCodec);
        // Done after the encoder is opened, because opening fills in codec headers that the
        // container needs.
        if (avcodec_parameters_from_context(e.videoStream->codecpar, e.video) < 0) return fail("stream parameters");
        e.videoStream->time_base = e.video->time_base;
        e.videoStream->avg_frame_rate = e.video->framerate;
        e.sws = sws_getContext(spec.width, spec.height, AV_PIX_FMT_BGR0, spec.width, spec.height, AV_PIX_FMT_YUV420P,
                               SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!e.sws) return fail("no picture converter");
    }
    if (!spec.audioCodec.empty()) {
        const AVCodec* codec = avcodec_find_encoder_by_name(spec.audioCodec.c_str());
        if (!codec || spec.rate <= 0 || spec.channels < 1 || spec.channels > 2) return fail("no encoder " + spec.audioCodec);
        e.audio = avcodec_alloc_context3(codec);
        e.audioStream = avformat_new_stream(e.format, nullptr);
        if (!e.audio || !e.audioStream) return fail("out of memory");
        e.audio->sample_rate = spec.rate;
        av_channel_layout_default(&e.audio->ch_layout, spec.channels);
        // Takes the first format the encoder lists; the resampler below turns the 16-bit input
        // into it.
        e.audio->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        e.audio->bit_rate = spec.audioBitRate;
        e.audio->time_base = AVRational{1, spec.rate};
        if (globalHeader) e.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(e.audio, codec, nullptr) < 0) return fail("cannot open encoder " + spec.audioCodec);
        if (avcodec_parameters_from_context(e.audioStream->codecpar, e.audio) < 0) return fail("stream parameters");
        e.audioStream->time_base = e.audio->time_base;
        AVChannelLayout layout;
        av_channel_layout_default(&layout, spec.channels);
        const int rc = swr_alloc_set_opts2(&e.swr, &e.audio->ch_layout, e.audio->sample_fmt, spec.rate, &layout,
                                           AV_SAMPLE_FMT_S16, spec.rate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (rc < 0 || swr_init(e.swr) < 0) return fail("no sound converter");
    }
    if (!e.video && !e.audio) return fail("nothing to encode");
    // The file is opened only after the encoders are ready, so a bad codec name does not overwrite
    // an existing file.
    if (!(e.format->oformat->flags & AVFMT_NOFILE) && avio_open(&e.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        return fail("cannot write " + path);
    // May change the streams' time bases, which is why Drain converts each packet's times.
    if (avformat_write_header(e.format, nullptr) < 0) return fail("cannot write the header");

    std::vector<uint8_t> picture;
    std::vector<int16_t> samples;
    int32_t nextPicture = 0;
    int64_t nextSound = 0;
    const int32_t pictureCount = e.video ? spec.frames : 0;
    const int64_t soundCount = e.audio ? spec.audioFrames : 0;
    // Many sound encoders take blocks of a fixed size and report it; one that reports 0 takes any
    // size, and 1024 is used.
    const int32_t chunk = e.audio && e.audio->frame_size > 0 ? e.audio->frame_size : 1024;
    // At 25 pictures a second and 48000 Hz in blocks of 1024: picture 0 at time 0, then two sound
    // blocks, up to 0.0427 seconds, then picture 1, due at 0.04.
    while (nextPicture < pictureCount || nextSound < soundCount) {
        // Whichever stream is behind in time goes next, so the file comes out interleaved.
        const bool pictureNext =
            nextPicture < pictureCount &&
            (nextSound >= soundCount || static_cast<double>(nextPicture) / spec.fps <= static_cast<double>(nextSound) / spec.rate);
        if (pictureNext) {
            const int32_t pitch = spec.width * 4;
            // Cleared for each picture, so one the callback does not paint comes out black.
            picture.assign(static_cast<size_t>(pitch) * spec.height, 0);
            if (pictures) pictures(nextPicture, picture.data(), pitch);
            e.frame->format = AV_PIX_FMT_YUV420P;
            e.frame->width = spec.width;
            e.frame->height = spec.height;
            // A new buffer for each picture, since the encoder may still hold a reference to the
            // previous one.
            if (av_frame_get_buffer(e.frame, 0) < 0) return fail("out of memory");
            const uint8_t* src[4] = {picture.data(), nullptr, nullptr, nullptr};
            const int srcPitch[4] = {pitch, 0, 0, 0};
            sws_scale(e.sws, src, srcPitch, 0, spec.height, e.frame->data, e.frame->linesize);
            e.frame->pts = nextPicture++;
            const int rc = avcodec_send_frame(e.video, e.frame);
            av_frame_unref(e.frame);
            if (rc < 0 || !e.Drain(e.video, e.videoStream)) return fail("picture encoding failed");
        } else {
            // The callback is asked only for frames that exist. For 2500 frames in blocks of 1024
            // it gets 1024, 1024 and 452, and the file holds 3072.
            const int32_t n = static_cast<int32_t>(std::min<int64_t>(chunk, soundCount - nextSound));
            samples.assign(static_cast<size_t>(chunk) * spec.channels, 0);  // a short last block is padded
            if (sound) sound(nextSound, samples.data(), n);
            e.frame->format = e.audio->sample_fmt;
            e.frame->nb_samples = chunk;
            e.frame->sample_rate = spec.rate;
            if (av_channel_layout_copy(&e.frame->ch_layout, &e.audio->ch_layout) < 0 || av_frame_get_buffer(e.frame, 0) < 0)
                return fail("out of memory");
            const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(samples.data())};
            if (swr_convert(e.swr, e.frame->extended_data, chunk, src, chunk) < 0) return fail("sound conversion failed");
            e.frame->pts = nextSound;
            // Advances by the whole block, which may pass soundCount; the loop condition treats
            // that as finished.
            nextSound += chunk;
            const int rc = avcodec_send_frame(e.audio, e.frame);
            av_frame_unref(e.frame);
            if (rc < 0 || !e.Drain(e.audio, e.audioStream)) return fail("sound encoding failed");
        }
    }
    // A null frame makes the encoder release the pictures it held back for reordering. This has to
    // happen before the trailer, after which no packet may follow.
    if (e.video && (avcodec_send_frame(e.video, nullptr) < 0 || !e.Drain(e.video, e.videoStream)))
        return fail("picture encoding failed");
    if (e.audio && (avcodec_send_frame(e.audio, nullptr) < 0 || !e.Drain(e.audio, e.audioStream)))
        return fail("sound encoding failed");
    // Some containers, MP4 among them, write their index here and cannot be played without it, so
    // a failure fails the whole call.
    if (av_write_trailer(e.format) < 0) return fail("cannot finish the file");
    return true;
}

}  // namespace Platform::Media
