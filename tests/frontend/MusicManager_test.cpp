// The music manager on the demo content: albums from "Music" (sub-folders first), names cut to 30
// characters, adding, removing and clearing tracks in step with the live playlist, and the playlist
// file written when the screen is left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FrontendFixture.h"
#include "frontend/MusicManager.h"
#include "sound/Music.h"
#include "sound/SoundSettings.h"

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
    for (const char* ok : {"a.ogg", "B.MP3", "c.Flac", "d.aiff", "e.wma"}) EXPECT_TRUE(IsMusicFileName(ok)) << ok;
    for (const char* no : {"a.txt", "mp3", "a.ogg.bak", ""}) EXPECT_FALSE(IsMusicFileName(no)) << no;
    EXPECT_EQ(MakeMusicTrack("/x/Music/track01.OGG").name, "Harbour Lights") << "built-in tracks show their titles";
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

}  // namespace
