// FFmpeg and the hundred libraries behind it are opened with the first stream, not at the start of every
// program that holds the platform layer: this test program links the layer as the game does.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Platform/media/Media.h"
#include "TestSupport.h"

namespace {

// The libraries an ELF64 file names as needed at its start (empty when the file cannot be read as one).
std::vector<std::string> NeededLibraries(const std::string& image) {
    std::vector<std::string> needed;
    auto fits = [&image](uint64_t offset, uint64_t size) { return offset <= image.size() && size <= image.size() - offset; };
    Elf64_Ehdr header;
    if (!fits(0, sizeof header)) return needed;
    std::memcpy(&header, image.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_shentsize != sizeof(Elf64_Shdr))
        return needed;
    auto section = [&](uint32_t index, Elf64_Shdr* out) {
        const uint64_t at = header.e_shoff + static_cast<uint64_t>(index) * sizeof(Elf64_Shdr);
        if (index >= header.e_shnum || !fits(at, sizeof(Elf64_Shdr))) return false;
        std::memcpy(out, image.data() + at, sizeof(Elf64_Shdr));
        return true;
    };
    for (uint32_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr dynamic, strings;
        if (!section(i, &dynamic) || dynamic.sh_type != SHT_DYNAMIC) continue;
        if (!section(dynamic.sh_link, &strings) || !fits(dynamic.sh_offset, dynamic.sh_size) ||
            !fits(strings.sh_offset, strings.sh_size))
            return needed;
        for (uint64_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic.sh_size; at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            std::memcpy(&entry, image.data() + dynamic.sh_offset + at, sizeof entry);
            if (entry.d_tag == DT_NULL) break;
            if (entry.d_tag != DT_NEEDED || entry.d_un.d_val >= strings.sh_size) continue;
            const char* name = image.data() + strings.sh_offset + entry.d_un.d_val;
            needed.emplace_back(name, strnlen(name, strings.sh_size - entry.d_un.d_val));
        }
    }
    return needed;
}

TEST(MediaLoading, ProgramsStartWithoutFfmpegAndOpenItWithTheFirstStream) {
    const std::vector<std::string> needed = NeededLibraries(testsupport::ReadFile("/proc/self/exe"));
    ASSERT_FALSE(needed.empty());
    bool sdl = false;
    for (const std::string& name : needed) {
        sdl = sdl || name.rfind("libSDL2", 0) == 0;
        for (const char* ffmpeg : {"libavformat", "libavcodec", "libavutil", "libswscale", "libswresample"})
            EXPECT_NE(name.rfind(ffmpeg, 0), 0u) << name;
    }
    EXPECT_TRUE(sdl);  // the reading itself works: the layer's own library is there

    // Opened on demand, FFmpeg reads what it is given: bytes that are no stream fail with its reason.
    const uint8_t noise[64] = {1, 2, 3};
    std::string error;
    EXPECT_EQ(Platform::Media::MediaFile::OpenMemory(noise, sizeof noise, &error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find("could not be loaded"), std::string::npos) << error;
}

}  // namespace
