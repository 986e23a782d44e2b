// Music tracks and full-screen videos that are playlists: an ffconcat list or an HLS playlist naming a
// FIFO or naming itself. FFmpeg's playlist demuxers open the files they name, the FIFO with a blocking
// open() (the game froze for good), the list naming itself over and over. The media layer plays only
// the containers the game's music and videos come in and opens nothing but the file itself: each is
// refused at once with a log line, and the music goes on with the next track.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "Platform/media/Media.h"
#include "SoundFixture.h"
#include "shell/VideoPlayback.h"
#include "sound/Music.h"
#include "sound/WavLoader.h"

namespace {

using soundtest::SoundFixture;

struct HostileFile {
    const char* name;
    const char* what;
    std::string (*body)(const std::string& self);
};

const HostileFile kHostileFiles[] = {
    {"concat_fifo.ogg", "ffconcat naming a FIFO",
     [](const std::string&) { return std::string("ffconcat version 1.0\nfile 'pipe'\n"); }},
    {"concat_self.mp3", "ffconcat naming itself",
     [](const std::string& self) { return "ffconcat version 1.0\nfile '" + self + "'\nfile '" + self + "'\n"; }},
    {"hls_fifo.m3u8", "HLS naming a FIFO",
     [](const std::string&) {
         return std::string("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\npipe\n#EXT-X-ENDLIST\n");
     }},
    {"hls_self.m3u8", "HLS naming itself",
     [](const std::string& self) {
         return "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\n" + self + "\n#EXTINF:10.0,\n" +
                self + "\n#EXT-X-ENDLIST\n";
     }},
};

class HostileMedia : public SoundFixture {
protected:
    void SetUp() override {
        SoundFixture::SetUp();
        std::filesystem::create_directories(dir_.file("Music"));
        ASSERT_EQ(::mkfifo(dir_.file("Music/pipe").c_str(), 0600), 0);
        MusicPlaylist::tracks.clear();
        MusicPlaylist::index = -1;
        MusicPlaylist::notBuilt = true;
        gSoundEnabled = 1;
        gMusicEnabled = 1;
    }
    void TearDown() override {
        StopMusic();
        gMusicStream->WaitForThreads();
        SoundFixture::TearDown();
    }
    std::string Write(const HostileFile& f) {
        const std::string path = dir_.file(std::string("Music/") + f.name);
        testsupport::WriteFile(path, f.body(path));
        return path;
    }
    std::string Tone(const std::string& name, double seconds) {
        constexpr uint32_t kRate = 22050;
        std::vector<int16_t> s(static_cast<size_t>(seconds * kRate) * 2);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<int16_t>(6000.0 * std::sin(2.0 * 3.14159265 * 440.0 * static_cast<double>(i / 2) / kRate));
        const std::string path = dir_.file("Music/" + name);
        testsupport::WriteFile(path, BuildWavImage(2, kRate, 16, s.data(), static_cast<uint32_t>(s.size() * 2)));
        return path;
    }
};

// Each file is first opened in a child process: an open that waits on the FIFO or keeps opening the
// list ends there as a failure instead of holding up the whole test program.
TEST_F(HostileMedia, PlaylistsAreRefusedAtOnceWithTheReason) {
    for (const HostileFile& f : kHostileFiles) {
        SCOPED_TRACE(f.what);
        const std::string path = Write(f);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(60);
            std::string error;
            _exit(Platform::Media::MediaFile::Open(path, &error) ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the open did not end (signal " << WTERMSIG(status) << ")";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "opened";

        std::string error;
        EXPECT_EQ(Platform::Media::MediaFile::Open(path, &error), nullptr);
        EXPECT_EQ(error.rfind("cannot open: ", 0), 0u) << error;
        // The FIFO's reader end was never opened: a writer opening it now would still wait.
        const int fd = ::open(dir_.file("Music/pipe").c_str(), O_WRONLY | O_NONBLOCK);
        EXPECT_LT(fd, 0);
        if (fd >= 0) ::close(fd);
    }
    // Where FFmpeg's probe names the playlist format, the log says which format was refused.
    std::string error;
    EXPECT_EQ(Platform::Media::MediaFile::Open(dir_.file("Music/concat_self.mp3"), &error), nullptr);
    EXPECT_NE(error.find("\"concat\""), std::string::npos) << error;
}

TEST_F(HostileMedia, AFullScreenVideoThatIsAPlaylistIsRefusedWithALogLine) {
    for (const HostileFile& f : kHostileFiles) {
        SCOPED_TRACE(f.what);
        const std::string path = Write(f);
        testsupport::LogCapture log;
        FullScreenVideo video;
        EXPECT_FALSE(video.Open(path));
        EXPECT_TRUE(log.Mentions(std::string(f.name) + ": cannot be played (cannot open: "));
    }
}

TEST_F(HostileMedia, AMusicTrackThatIsAPlaylistIsSkippedAndTheNextOnePlays) {
    Start();
    ASSERT_NE(gDirectSound, nullptr);
    MusicPlaylist::tracks.clear();
    for (const HostileFile& f : kHostileFiles) MusicPlaylist::tracks.push_back(Write(f));
    MusicPlaylist::tracks.push_back(Tone("after.wav", 4.0));
    const int32_t last = static_cast<int32_t>(MusicPlaylist::tracks.size()) - 1;
    MusicPlaylist::notBuilt = false;
    MusicPlaylist::index = -1;
    testsupport::LogCapture log;
    StartMusic();
    bool playing = false;
    for (int i = 0; i < 2000 && !playing; ++i) {
        playing = MusicPlaylist::index == last && gMusicStream->IsPlaying();
        if (!playing) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Device()->AdvanceMilliseconds(10);
    }
    EXPECT_TRUE(playing) << "the music did not go on to the good track";
    for (const HostileFile& f : kHostileFiles)
        EXPECT_TRUE(log.Mentions(std::string(f.name) + ": cannot be played (cannot open: ")) << f.name;
}

}  // namespace
