// The music playlist and its streaming thread on the null sound device, played in real time the way a
// sound card plays: the playlist is built and shuffled from the folder "Music" and saved;
// tracks stream without the play cursor ever overtaking the written sound, a damaged track is skipped
// with a log line and the next one plays, and stopping hands over to the next track.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Platform/win/Time.h"
#include "SoundFixture.h"
#include "core/FileLayer.h"
#include "core/GameOptions.h"
#include "core/Log.h"
#include "core/Random.h"
#include "sound/Music.h"
#include "LogCapture.h"
#include "SlowSoundDevice.h"

namespace {

using soundtest::SoundFixture;

class MusicTest : public SoundFixture {
protected:
    void SetUp() override {
        SoundFixture::SetUp();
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

    // A stereo tone of `seconds`, written as a WAV image under any name (the decoder goes
    // by the content).
    std::string WriteTrack(const std::string& name, double seconds, double hz = 440.0, uint32_t rate = 22050) {
        const int frames = static_cast<int>(seconds * rate);
        std::vector<int16_t> s(static_cast<size_t>(frames) * 2);
        for (int i = 0; i < frames; ++i)
            s[static_cast<size_t>(i) * 2] = s[static_cast<size_t>(i) * 2 + 1] =
                static_cast<int16_t>(8000.0 * std::sin(2.0 * 3.14159265 * hz * i / rate));
        const std::string path = dir_.file("Music/" + name);
        testsupport::WriteFile(path, BuildWavImage(2, rate, 16, s.data(), static_cast<uint32_t>(s.size() * 2)));
        return path;
    }

    // Plays the device by the real time that passed, as a sound card does, until done() or about
    // 20 s; the music thread has to keep up.
    template <typename Done>
    bool PlayUntil(Done done) {
        auto last = std::chrono::steady_clock::now();
        for (int i = 0; i < 2000; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const auto now = std::chrono::steady_clock::now();
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
            last = now;
            Device()->AdvanceMilliseconds(static_cast<uint32_t>(std::min<long long>(ms, 100)));
        }
        return done();
    }

    bool Started() {
        Start();
        return gDirectSound != nullptr;
    }

    // Starting and stopping hand the tries over to a music thread: this waits until a track plays or
    // the tries gave up.
    static void Settle() {
        while (!gMusicStream->IsPlaying() && gMusicStream->observer.load() != nullptr) std::this_thread::yield();
    }
    static void StartAndSettle() {
        StartMusic();
        Settle();
    }
};

// The built-in soundtrack is Windows Media Audio: only its ".wma" names count, in any letter case.
TEST_F(MusicTest, TheBuiltInTracksFoundInMusicAreShuffledIntoThePlaylist) {
    const std::string a = WriteTrack("Track03.wma", 0.1), b = WriteTrack("track07.WMA", 0.1),
                      c = WriteTrack("Track20.wma", 0.1);
    for (const char* other : {"NotOurs.wma", "Track04.ogg", "Track05.mp3", "Track06.wav", "Track08.wma.ogg"})
        WriteTrack(other, 0.1);
    SeedRandomFrom(7);
    ASSERT_EQ(MusicPlaylist::Build(), 3);
    const std::set<std::string> got(MusicPlaylist::tracks.begin(), MusicPlaylist::tracks.end());
    EXPECT_EQ(got, (std::set<std::string>{a, b, c}));
    for (const std::string& t : MusicPlaylist::tracks) EXPECT_EQ(t.front(), '/') << "full paths";
    EXPECT_EQ(MusicPlaylist::index, -1);
    EXPECT_FALSE(MusicPlaylist::notBuilt);
}

// A built-in track's name on a FIFO or a device (here through a link) is left out of the playlist with
// a log line; the music thread never meets them.
TEST_F(MusicTest, BuiltInNamesOnAFifoOrADeviceAreLeftOutWithALogLine) {
    const std::string fifo = dir_.file("Music/Track01.wma"), device = dir_.file("Music/Track02.wma");
    const std::string good = WriteTrack("Track04.wma", 0.1);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", device.c_str()), 0);
    testsupport::LogCapture log;
    ASSERT_EQ(MusicPlaylist::Build(), 1);
    EXPECT_EQ(MusicPlaylist::tracks, std::vector<std::string>{good});
    EXPECT_TRUE(log.Mentions("Track01.wma: not a regular file; left out of the playlist"));
    EXPECT_TRUE(log.Mentions("Track02.wma: not a regular file; left out of the playlist"));
}

TEST_F(MusicTest, NextTrackBuildsOnFirstUseAndWrapsAround) {
    WriteTrack("Track01.wma", 0.1);
    WriteTrack("Track02.wma", 0.1);
    WriteTrack("Track05.wma", 0.1);
    const std::string first = MusicPlaylist::NextTrack();
    ASSERT_EQ(MusicPlaylist::tracks.size(), 3u);
    EXPECT_EQ(first, MusicPlaylist::tracks[0]);
    MusicPlaylist::NextTrack();
    MusicPlaylist::NextTrack();
    EXPECT_EQ(MusicPlaylist::NextTrack(), first) << "the fourth call of three tracks starts again";

    MusicPlaylist::tracks.clear();
    EXPECT_EQ(MusicPlaylist::NextTrack(), "");
}

TEST_F(MusicTest, TheSavedPlaylistHoldsOneFullPathALineInPlaylistOrder) {
    testsupport::TempDir user;
    testsupport::ScopedEnv env("XDG_DATA_HOME", user.path().c_str());
    const std::string a = WriteTrack("Mine/one.ogg", 0.1), b = WriteTrack("two.ogg", 0.1);
    MusicPlaylist::tracks = {b, a};
    MusicPlaylist::Save();
    const std::string file = user.path() + "/Quorlan/Mirvalo/SavedGame/Playlist.txt";
    EXPECT_EQ(testsupport::ReadFile(file), b + "\n" + a + "\n");
    MusicPlaylist::tracks.clear();
    MusicPlaylist::Save();
    EXPECT_EQ(testsupport::ReadFile(file), "") << "an empty playlist leaves an empty file";
}

// The temporary files of saves cut short by a kill go at the next save; one younger than a minute may
// belong to a save running now and stays.
TEST_F(MusicTest, TemporariesOfAKilledSaveAreRemovedByTheNextSave) {
    testsupport::TempDir user;
    testsupport::ScopedEnv env("XDG_DATA_HOME", user.path().c_str());
    MusicPlaylist::tracks = {WriteTrack("one.ogg", 0.1)};
    MusicPlaylist::Save();
    const std::string folder = user.path() + "/Quorlan/Mirvalo/SavedGame/";
    ASSERT_TRUE(testsupport::FileExists(folder + "Playlist.txt"));
    testsupport::WriteFile(folder + "Playlist.txt.tmpAbC123", "half");
    testsupport::WriteFile(folder + "Playlist.txt.tmpXyZ789", "half");
    const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder + "Playlist.txt.tmpAbC123").c_str(), old, 0), 0);
    MusicPlaylist::Save();
    EXPECT_FALSE(testsupport::FileExists(folder + "Playlist.txt.tmpAbC123"));
    EXPECT_TRUE(testsupport::FileExists(folder + "Playlist.txt.tmpXyZ789"));
}

TEST(MusicVolume, FactorsBecomeHundredthsOfADecibelWithTheMusicGain) {
    EXPECT_EQ(MusicStream::VolumeForFactor(0.0f), -10000);
    EXPECT_EQ(MusicStream::VolumeForFactor(1.0f), -360);
    EXPECT_EQ(MusicStream::VolumeForFactor(2.0f), 0) << "never louder than the buffer as written";
}

TEST_F(MusicTest, ATrackStreamsToItsEndWithoutUnderrunsAndIsHeard) {
    ASSERT_TRUE(Started());
    // Two and a half times what one refill writes, so that it is refilled while it plays.
    const std::string track = WriteTrack("Track01.ogg", 3.5, 440.0, 48000);
    gMusicStream->SetVolume(1.0f);
    ASSERT_TRUE(gMusicStream->Play(track));
    EXPECT_TRUE(gMusicStream->IsPlaying());
    ASSERT_TRUE(PlayUntil([] { return gMusicStream->state.load() == MusicStream::kEnded; }));
    EXPECT_EQ(gMusicStream->underruns.load(), 0);
    EXPECT_FALSE(gMusicStream->IsPlaying());
    // The device output is at 48 kHz: the whole tone was heard.
    const auto& out = Device()->Played();
    size_t loud = 0;
    for (size_t i = 0; i < out.size(); i += 2)
        if (std::abs(out[i]) > 500) ++loud;
    EXPECT_GT(loud, 48000u * 3u);
}

TEST_F(MusicTest, ADamagedTrackIsSkippedWithALogLineAndTheNextOnePlays) {
    ASSERT_TRUE(Started());
    const std::string good = WriteTrack("Track01.ogg", 0.3);
    const std::string bad = dir_.file("Music/Track02.ogg");
    testsupport::WriteFile(bad, "OggS this is no music at all");
    const std::string next = WriteTrack("Track03.ogg", 4.0);
    MusicPlaylist::tracks = {good, bad, next};
    MusicPlaylist::notBuilt = false;
    MusicPlaylist::index = -1;
    testsupport::LogCapture log;
    StartAndSettle();
    EXPECT_EQ(MusicPlaylist::index, 0);
    ASSERT_TRUE(PlayUntil([] { return MusicPlaylist::index == 2 && gMusicStream->IsPlaying(); }));
    bool logged = false;
    for (const std::string& line : log.Lines())
        if (line.find("Track02.ogg") != std::string::npos && line.find("skipped") != std::string::npos) logged = true;
    EXPECT_TRUE(logged);
}

TEST_F(MusicTest, StopAndStartSkipToTheNextTrackAndStopMusicStaysStopped) {
    ASSERT_TRUE(Started());
    const std::string a = WriteTrack("Track01.ogg", 5.0), b = WriteTrack("Track02.ogg", 5.0, 660.0);
    MusicPlaylist::tracks = {a, b};
    MusicPlaylist::notBuilt = false;
    StartAndSettle();
    ASSERT_TRUE(gMusicStream->IsPlaying());
    EXPECT_EQ(gMusicStream->trackName, a);
    StartAndSettle();  // already playing: nothing changes
    EXPECT_EQ(gMusicStream->trackName, a);
    // Skipping: stop, then start the next track.
    StopMusic();
    EXPECT_FALSE(gMusicStream->IsPlaying());
    StartAndSettle();
    ASSERT_TRUE(gMusicStream->IsPlaying());
    EXPECT_EQ(gMusicStream->trackName, b);
    StopMusic();
    StartAndSettle();
    EXPECT_EQ(gMusicStream->trackName, a) << "the playlist loops";
    StopMusic();
    EXPECT_FALSE(gMusicStream->IsPlaying());
    EXPECT_EQ(gMusicStream->observer.load(), nullptr);
}

// Skipping with the observer in place hands over once: the stopped thread does not start a track of
// its own as well (it did, and two threads then shared one output buffer). The same rule keeps a
// thread that ends as StopMusic runs from starting the next track after it returned.
TEST_F(MusicTest, StoppingWhileTheObserverListensSkipsExactlyOneTrack) {
    ASSERT_TRUE(Started());
    std::vector<std::string> list;
    for (int i = 1; i <= 6; ++i) list.push_back(WriteTrack("Track0" + std::to_string(i) + ".ogg", 5.0, 300.0 + 50.0 * i));
    MusicPlaylist::tracks = list;
    MusicPlaylist::notBuilt = false;
    StartAndSettle();
    ASSERT_TRUE(gMusicStream->IsPlaying());
    for (int skip = 1; skip <= 4; ++skip) {
        gMusicStream->Stop();
        Settle();
        ASSERT_TRUE(gMusicStream->IsPlaying());
        // Give a stray hand-over time to show itself: the index must stay where the skip put it.
        for (int i = 0; i < 20; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(MusicPlaylist::index.load(), skip) << "skip " << skip;
        EXPECT_EQ(gMusicStream->trackName, list[static_cast<size_t>(skip)]);
        // The playing thread, and the stopped one and the hand-over's on their way out.
        EXPECT_LE(gMusicStream->threads.load(), 3);
    }
}

// Tracks that take long to fail (here a device slow to refuse their buffers): StartMusic returns while
// the first try still waits, the tries go on on a music thread, and StopMusic ends them after the try
// under way. Left alone, the hand-over gives up after its twenty tries.
TEST_F(MusicTest, TracksSlowToFailAreTriedOnAMusicThreadAndStopMusicEndsTheTries) {
    testsupport::SlowMusicDevice slow;
    MusicPlaylist::tracks = {WriteTrack("Track01.wma", 1.0), WriteTrack("Track02.wma", 1.0)};
    MusicPlaylist::notBuilt = false;

    StartMusic();
    slow.WaitForAsks(1);
    EXPECT_FALSE(gMusicStream->IsPlaying());
    EXPECT_EQ(slow.Asked(), 1) << "the first try is still under way";
    std::thread stopper([] { StopMusic(); });
    while (gMusicStream->observer.load() != nullptr) std::this_thread::yield();
    slow.Open();
    stopper.join();
    gMusicStream->WaitForThreads();
    EXPECT_EQ(slow.Asked(), 1) << "no try after StopMusic";
    EXPECT_FALSE(gMusicStream->IsPlaying());

    StartAndSettle();
    EXPECT_EQ(slow.Asked(), 1 + kMusicMaxTries);
    EXPECT_EQ(gMusicStream->observer.load(), nullptr) << "gives up after its tries";
}

TEST_F(MusicTest, NothingStartsWithMusicSwitchedOffOrAnEmptyPlaylist) {
    ASSERT_TRUE(Started());
    WriteTrack("Track01.ogg", 1.0);
    gMusicEnabled = 0;
    StartAndSettle();
    EXPECT_FALSE(gMusicStream->IsPlaying());
    gMusicEnabled = 1;
    MusicPlaylist::notBuilt = false;  // built, and empty
    StartAndSettle();
    EXPECT_FALSE(gMusicStream->IsPlaying());
    EXPECT_EQ(gMusicStream->observer.load(), nullptr) << "gives up after its tries";
}

}  // namespace

namespace {

// A track of the playlist that becomes a FIFO after the playlist was built (no writer ever opens it):
// the music thread refuses it where it opens it, says so, and the next track plays; the music then
// stops, and every music thread ends. Were the FIFO opened, the thread would wait on it for good and
// StopMusic with it: the test program's time-out would end this test.
TEST_F(MusicTest, ATrackThatBecameAFifoIsSkippedAndTheMusicStillStops) {
    ASSERT_TRUE(Started());
    const std::string fifo = WriteTrack("Track01.ogg", 1.0), good = WriteTrack("Track02.ogg", 5.0, 660.0);
    MusicPlaylist::tracks = {fifo, good};
    MusicPlaylist::notBuilt = false;
    ASSERT_EQ(::unlink(fifo.c_str()), 0);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    testsupport::LogCapture log;
    StartAndSettle();
    EXPECT_TRUE(gMusicStream->IsPlaying());
    EXPECT_EQ(gMusicStream->trackName, good);
    EXPECT_TRUE(log.Mentions("Track01.ogg: cannot be played (cannot open: not a regular file)"));
    StopMusic();
    gMusicStream->WaitForThreads();
    EXPECT_FALSE(gMusicStream->IsPlaying());
    EXPECT_EQ(gMusicStream->threads.load(), 0);
}

// A playlist whose only track cannot be played tries it again and again; the log says so once.
TEST_F(MusicTest, ATrackThatFailsEveryTryIsNamedOnceInTheLog) {
    ASSERT_TRUE(Started());
    const std::string bad = dir_.file("Music/Track01.ogg");
    testsupport::WriteFile(bad, "OggS this is no music at all");
    MusicPlaylist::tracks = {bad};
    MusicPlaylist::notBuilt = false;
    testsupport::LogCapture log;
    StartAndSettle();
    EXPECT_FALSE(gMusicStream->IsPlaying());
    EXPECT_EQ(gMusicStream->observer.load(), nullptr) << "gives up after its tries";
    size_t lines = 0;
    for (const std::string& line : log.Lines()) lines += line.find("Track01.ogg") != std::string::npos ? 1 : 0;
    EXPECT_EQ(lines, 1u);
}

// A playlist of only FIFOs leaves the music off after its tries, with no thread left behind.
TEST_F(MusicTest, APlaylistOfFifosLeavesTheMusicOff) {
    ASSERT_TRUE(Started());
    const std::string fifo = dir_.file("Music/Track01.ogg");
    testsupport::WriteFile(fifo, "");
    ASSERT_EQ(::unlink(fifo.c_str()), 0);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    MusicPlaylist::tracks = {fifo};
    MusicPlaylist::notBuilt = false;
    StartAndSettle();
    EXPECT_FALSE(gMusicStream->IsPlaying());
    EXPECT_EQ(gMusicStream->observer.load(), nullptr) << "gives up after its tries";
    gMusicStream->WaitForThreads();
    EXPECT_EQ(gMusicStream->threads.load(), 0);
}

}  // namespace
