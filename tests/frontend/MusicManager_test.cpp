// The music manager on the demo content: albums from "Music" (sub-folders first), names cut to 30
// characters, adding, removing and clearing tracks in step with the live playlist, and the playlist
// file written when the screen is left.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "FrontendFixture.h"
#include "LogCapture.h"
#include "SlowSoundDevice.h"
#include "Platform/audio/Audio.h"
#include "frontend/MusicManager.h"
#include "sound/Music.h"
#include "sound/SoundSettings.h"
#include "sound/SoundSys.h"
#include "sound/WavLoader.h"

namespace {

class MusicManager : public fetest::FrontendTest {
protected:
    void SetUp() override {
        FrontendTest::SetUp();
        // Sound stays off: the screen edits the lists without starting the music thread.
        savedSound_ = gSoundEnabled;
        gSoundEnabled = 0;
        MusicPlaylist::tracks.clear();
        MusicPlaylist::index = -1;
        MusicPlaylist::notBuilt = true;
    }
    void TearDown() override {
        gSoundEnabled = savedSound_;
        MusicPlaylist::tracks.clear();
        MusicPlaylist::index = -1;
        MusicPlaylist::notBuilt = true;
        FrontendTest::TearDown();
    }
    FE_MusicManager* Open() {
        NewMusicManager(Root());
        Step(3);
        return Screen<FE_MusicManager>();
    }
    uint8_t savedSound_ = 0;
};

TEST(MusicNames, LongNamesAreCutWithAnEllipsisAndExtensionsAreChecked) {
    EXPECT_EQ(ShortMusicName(std::string(30, 'a')), std::string(30, 'a'));
    EXPECT_EQ(ShortMusicName(std::string(31, 'a')), std::string(29, 'a') + '\x85');
    for (const char* ok : {"a.ogg", "B.MP3", "c.Flac", "e.wma", "f.mp2", "g.WAV", "d.aiff", "d.AIF", "h.ac3"})
        EXPECT_TRUE(IsMusicFileName(ok)) << ok;
    for (const char* no : {"a.txt", "mp3", "a.ogg.bak", "", "b.aifc", "c.ac4"}) EXPECT_FALSE(IsMusicFileName(no)) << no;
    EXPECT_EQ(MakeMusicTrack("/x/Music/track01.WMA").name, "Harbour Lights") << "built-in tracks show their titles";
    EXPECT_EQ(MakeMusicTrack("/x/Music/track01.ogg").name, "track01.ogg") << "the built-in names are .wma";
    EXPECT_EQ(MakeMusicTrack("/x/Music/mine.ogg").name, "mine.ogg");
}

TEST_F(MusicManager, ASubFolderBecomesAnAlbumBeforeItsParent) {
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd(dir.path());
    testsupport::WriteFile(dir.file("Music/Live/one.ogg"), "x");
    testsupport::WriteFile(dir.file("Music/two.mp3"), "x");
    testsupport::WriteFile(dir.file("Music/notes.txt"), "x");
    std::vector<MusicAlbum> albums;
    ScanMusicFolder("Soundtracks", "Music", albums);
    ScanMusicFolder("Mine", "MyMusic", albums);
    ASSERT_EQ(albums.size(), 3u);
    EXPECT_EQ(albums[0].name, "Live");
    ASSERT_EQ(albums[0].tracks.size(), 1u);
    EXPECT_EQ(albums[1].name, "Soundtracks");
    ASSERT_EQ(albums[1].tracks.size(), 1u);
    EXPECT_EQ(albums[1].tracks[0].name, "two.mp3");
    EXPECT_TRUE(albums[2].tracks.empty()) << "a missing folder is an empty album";
}

// Links back up the folder tree ("Music/again" and "Music/more" to ".", "Music/Live/up" to "..") are
// followed no more than once: the scan returns, and every file is listed once. Two links to "." made
// it scan about 2^40 folders. Folders nested deeper than a player's go are not scanned.
TEST_F(MusicManager, LinksBackUpTheTreeAreFollowedOnceAndTheScanEnds) {
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd(dir.path());
    testsupport::WriteFile(dir.file("Music/Live/one.ogg"), "x");
    testsupport::WriteFile(dir.file("Music/two.mp3"), "x");
    std::string deep = "Music/Deep";
    for (int i = 0; i < 24; ++i) deep += "/d";
    testsupport::WriteFile(dir.file(deep + "/deep.ogg"), "x");
    ASSERT_EQ(::symlink(".", dir.file("Music/again").c_str()), 0);
    ASSERT_EQ(::symlink(".", dir.file("Music/more").c_str()), 0);
    ASSERT_EQ(::symlink("..", dir.file("Music/Live/up").c_str()), 0);
    std::vector<MusicAlbum> albums;
    ScanMusicFolder("Soundtracks", "Music", albums);
    std::map<std::string, int> seen;
    for (const MusicAlbum& a : albums)
        for (const MusicTrack& t : a.tracks) ++seen[t.name];
    EXPECT_EQ(seen, (std::map<std::string, int>{{"deep.ogg", 1}, {"one.ogg", 1}, {"two.mp3", 1}}));
    // One album a real folder: Music, Live, Deep and the 24 below it.
    EXPECT_EQ(albums.size(), 27u);
    EXPECT_EQ(albums.back().name, "Soundtracks");
}

// The start menu's music with built-in tracks that take long to fail (a sound device slow to refuse
// their buffers): the menu answers keys while the first try still waits, and the twenty tries end on
// their own once the device answers.
TEST_F(MusicManager, TheStartMenuAnswersKeysWhileSlowTracksAreTried) {
    testsupport::TempDir play;
    for (const auto& e : std::filesystem::directory_iterator(fetest::Content().dir.path()))
        if (e.path().filename() != "Music") std::filesystem::create_symlink(e.path(), play.file(e.path().filename()));
    std::vector<int16_t> tone(2 * 22050);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(6000.0 * std::sin(0.1 * static_cast<double>(i / 2)));
    const std::string wav = BuildWavImage(2, 22050, 16, tone.data(), static_cast<uint32_t>(tone.size() * 2));
    testsupport::WriteFile(play.file("Music/Track01.wma"), wav);
    testsupport::WriteFile(play.file("Music/Track02.wma"), wav);
    testsupport::ScopedCwd cwd(play.path());

    testsupport::SlowMusicDevice slow;
    gSoundEnabled = 1;
    gMusicEnabled = 1;

    NewStartMenu(Root());
    Step(3);
    ASSERT_NE(Screen<FE_StartMenu>(), nullptr);
    ASSERT_EQ(MusicPlaylist::Build(), 2);
    StartMusic();  // as the start-up screen has it done once the menu shows
    slow.WaitForAsks(1);
    const int32_t before = Focused();
    Press(TalGui::kButtonDown);
    EXPECT_NE(Focused(), before) << "the menu took the key";
    EXPECT_EQ(slow.Asked(), 1) << "while the first try still waits";
    slow.Open();
    gMusicStream->WaitForThreads();
    EXPECT_EQ(slow.Asked(), kMusicMaxTries);
    EXPECT_EQ(gMusicStream->observer.load(), nullptr) << "the music stays off after its tries";
}

TEST_F(MusicManager, AddingAndRemovingKeepTheLivePlaylistInStep) {
    FE_MusicManager* m = Open();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->albums.size(), 2u);
    EXPECT_EQ(m->albums[0].name, "Mirvalo Soundtracks");
    ASSERT_EQ(m->albums[0].tracks.size(), 2u);
    EXPECT_TRUE(m->playlist.tracks.empty());

    FocusEntry(2);  // the whole album
    Press(TalGui::kButtonConfirm);
    ASSERT_EQ(MusicPlaylist::tracks.size(), 2u);
    EXPECT_EQ(m->playlist.tracks.size(), 2u);
    EXPECT_EQ(MusicPlaylist::tracks[0], m->albums[0].tracks[0].path);

    FocusEntry(3);  // into the playlist, on the row added last; remove it
    Press(TalGui::kButtonConfirm);
    EXPECT_EQ(m->activeColumn, 2);
    EXPECT_EQ(Focused(), FE_MusicManager::kPlaylistRowBase + 1);
    Press(TalGui::kButtonConfirm);
    ASSERT_EQ(MusicPlaylist::tracks.size(), 1u);
    EXPECT_EQ(MusicPlaylist::tracks[0], m->albums[0].tracks[0].path);
    EXPECT_EQ(Focused(), FE_MusicManager::kPlaylistRowBase) << "the new last row";

    Press(TalGui::kButtonBack);
    EXPECT_EQ(m->activeColumn, 0);
    FocusEntry(4);  // clear
    Press(TalGui::kButtonConfirm);
    EXPECT_TRUE(MusicPlaylist::tracks.empty());
    EXPECT_TRUE(m->playlist.tracks.empty());

    FocusEntry(5);  // the default list again
    Press(TalGui::kButtonConfirm);
    EXPECT_EQ(MusicPlaylist::tracks.size(), 2u);
    EXPECT_EQ(m->playlist.tracks.size(), 2u);
}

TEST_F(MusicManager, LeavingSavesThePlaylistAndVanishedTracksAreDropped) {
    MusicPlaylist::Build();
    ASSERT_EQ(MusicPlaylist::tracks.size(), 2u);
    MusicPlaylist::tracks.push_back(fetest::Content().dir.path() + "/Music/Gone.ogg");
    FE_MusicManager* m = Open();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(MusicPlaylist::tracks.size(), 2u) << "the missing file left the live playlist";
    Press(TalGui::kButtonBack);
    EXPECT_EQ(Screen<FE_MusicManager>(), nullptr);
    const std::string saved = testsupport::ReadFile(SavedGame() + "/Playlist.txt");
    EXPECT_EQ(saved, MusicPlaylist::tracks[0] + "\n" + MusicPlaylist::tracks[1] + "\n");
}

TEST_F(MusicManager, LeftOnTheFirstAlbumGoesToTheLast) {
    FE_MusicManager* m = Open();
    ASSERT_NE(m, nullptr);
    Press(TalGui::kButtonLeft);
    EXPECT_EQ(m->currentAlbum, static_cast<int32_t>(m->albums.size()) - 1);
    Press(TalGui::kButtonRight);
    EXPECT_EQ(m->currentAlbum, 0);
}

// Tracks end on the music thread while the player clears, resets, adds and removes: the hand-over
// picks the next track holding the music's lock, and the manager stops and starts the music while it
// edits the playlist. A playlist of mostly broken tracks keeps the hand-over busy trying one after the
// other. Were the two locks taken in different orders, both threads would wait for good and the test
// program's time-out would end this test.
TEST_F(MusicManager, EditingWhileTracksEndNeverHangs) {
    // The demo content by links, with a "MyMusic" of one short track and twelve that cannot be played.
    testsupport::TempDir play;
    for (const auto& e : std::filesystem::directory_iterator(fetest::Content().dir.path()))
        if (e.path().filename() != "MyMusic") std::filesystem::create_symlink(e.path(), play.file(e.path().filename()));
    std::vector<int16_t> tone(2 * 441);  // 20 ms of stereo at 22050 Hz
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(6000.0 * std::sin(0.1 * static_cast<double>(i / 2)));
    const std::string wav = BuildWavImage(2, 22050, 16, tone.data(), static_cast<uint32_t>(tone.size() * 2));
    testsupport::WriteFile(play.file("MyMusic/a.wav"), wav);
    for (int i = 10; i < 22; ++i)
        testsupport::WriteFile(play.file("MyMusic/b" + std::to_string(i) + ".ogg"), "OggS no music");
    testsupport::ScopedCwd cwd(play.path());

    const Platform::Audio::Backend backend = Platform::Audio::GetBackend();
    Platform::Audio::SetBackend(Platform::Audio::Backend::Null);
    Platform::Audio::SetNullDeviceConfig({});
    gSoundEnabled = 1;
    gMusicEnabled = 1;
    ASSERT_TRUE(SoundSys::Init());
    ASSERT_TRUE(SoundSys::RestartOutput());
    // The device plays in real time, faster than the clock: every track ends within a few polls.
    std::atomic<bool> done{false};
    std::thread device([&done] {
        while (!done.load()) {
            if (auto* d = Platform::Audio::AsNull(gDirectSound)) d->AdvanceMilliseconds(40);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    struct Stop {
        std::atomic<bool>& done;
        std::thread& device;
        Platform::Audio::Backend backend;
        ~Stop() {
            done = true;
            device.join();
            StopMusic();
            gMusicStream->WaitForThreads();
            SoundSys::Shutdown();
            Platform::Audio::SetBackend(backend);
        }
    } stop{done, device, backend};

    MusicPlaylist::notBuilt = false;  // as the start menu leaves it
    testsupport::LogCapture log;
    FE_MusicManager* m = Open();
    ASSERT_NE(m, nullptr);
    // The menu column does not wrap: up or down to the entry.
    const auto Entry = [this](int32_t id) {
        for (int i = 0; i < 10 && Focused() != id; ++i) Press(Focused() > id ? TalGui::kButtonUp : TalGui::kButtonDown);
        ASSERT_EQ(Focused(), id);
    };
    Press(TalGui::kButtonRight);  // the MyMusic album
    ASSERT_EQ(m->albums[static_cast<size_t>(m->currentAlbum)].tracks.size(), 13u);
    Entry(2);
    Press(TalGui::kButtonConfirm);
    // The first track ends by itself and the hand-over tries the others while the screen is open.
    for (int i = 0; i < 2000 && !log.Mentions("b10.ogg: cannot be played"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(log.Mentions("b10.ogg: cannot be played"));
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        if (!m->playlist.tracks.empty()) {
            Entry(4);  // clear: the music stops
            Press(TalGui::kButtonConfirm);
        }
        Entry(2);  // the whole album into the empty playlist: the music starts again
        Press(TalGui::kButtonConfirm);
        ASSERT_EQ(MusicPlaylist::tracks.size(), 13u);
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 3 * 10));
        Entry(3);  // into the playlist; remove the row added last
        Press(TalGui::kButtonConfirm);
        Press(TalGui::kButtonConfirm);
        Press(TalGui::kButtonBack);
        EXPECT_EQ(MusicPlaylist::tracks.size(), 12u);
        if (round % 5 == 4) {
            Entry(5);  // the built-in soundtrack again
            Press(TalGui::kButtonConfirm);
        }
    }
}

}  // namespace
