// Videos and music opened from memory through the media layer: pictures and sound are decoded until
// the stream ends or fails; a damaged file must never read or write out of bounds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/media/Media.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    auto media = Platform::Media::MediaFile::OpenMemory(data, size, &error);
    if (!media) return 0;
    if (media->HasVideo()) {
        const int32_t pitch = media->Width() * 4;
        std::vector<uint8_t> pixels(static_cast<size_t>(pitch) * media->Height());
        double t = 0.0;
        for (int i = 0; i < 8 && media->NextVideoFrame(pixels.data(), pitch, &t) == 1; ++i) {
        }
        const int32_t cw = (media->Width() + 1) / 2, ch = (media->Height() + 1) / 2;
        std::vector<uint8_t> y(static_cast<size_t>(media->Width()) * media->Height()), u(static_cast<size_t>(cw) * ch),
            v(u.size());
        for (int i = 0; i < 8 && media->NextVideoPlanes(y.data(), media->Width(), u.data(), v.data(), cw, &t) == 1; ++i) {
        }
    }
    if (media->HasAudio()) {
        std::vector<int16_t> sound(4096 * 2);
        for (int i = 0; i < 16 && media->ReadAudio(sound.data(), 4096) > 0; ++i) {
        }
    }
    return 0;
}
