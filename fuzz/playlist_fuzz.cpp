// The saved music playlist: any bytes give tracks within the limits, none empty or holding a NUL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sound/Music.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto tracks = MusicPlaylist::Parse(reinterpret_cast<const char*>(data), size);
    if (tracks.size() > static_cast<size_t>(kPlaylistMaxTracks)) std::abort();
    for (const auto& t : tracks)
        if (t.empty() || std::memchr(t.data(), 0, t.size()) || t.find('\n') != t.npos || t.find('\r') != t.npos)
            std::abort();
    return 0;
}
