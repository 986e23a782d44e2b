/*
 * Scans two music folders into albums and lets the player move tracks between the shown album and
 * the playlist. The playlist exists twice: the screen's own tracks with display names, and the
 * paths in MusicPlaylist that are played. Both must hold the same entries in the same order,
 * because a row number indexes either one. Button events change both copies, restart the music
 * where the current entry is affected, and then rebuild the visible list. Rows get their colours
 * and playing mark when they are created, so activeColumn and MusicPlaylist::index have to be set
 * before a list is shown.
 */
#include "frontend/MusicManager.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <utility>

#include "Platform/win/Paths.h"
#include "frontend/ChoiceWidgets.h"
#include "frontend/Profiles.h"
#include "frontend/ScreenFactory.h"
#include "frontend/ScreenFramework.h"
#include "gui/Animator.h"
#include "gui/Font.h"
#include "gui/dataset/GuiDataSet.h"
#include "shell/FrontEndInterface.h"
#include "sound/Music.h"

namespace {

// Counted in bytes, which equals characters in a single-byte code page such as the one the
// ellipsis below belongs to.
constexpr size_t kShownNameMax = 30;
constexpr char kEllipsis1252 = '\x85';
constexpr int32_t kVisibleRows = 7;
constexpr uint32_t kActiveColour = 0xFF808080, kActiveFocus = 0xFFFFFFFF;
constexpr uint32_t kInactiveColour = 0xFF604020, kInactiveFocus = 0xFF808080;
constexpr uint32_t kEnteredColour = 0xFFD0D098;
constexpr const char* kPanelImage = "BGrounds\\MusicManagerArea.tga";
constexpr const char* kPlayingMark = " ${FChen}";
constexpr int32_t kTextAlbumCount = 763, kTextMyMusic = 781, kTextGameName = 1;

// The dot belongs to each entry because IsMusicFileName compares from the last dot onwards.
const char* const kAcceptedExtensions[] = {".WAV", ".WMA", ".MP3", ".MP2", ".OGG", ".AC3", ".AIF", ".AIFF", ".FLAC"};

// The numbers 1 to 5 are the ids that OnButtonDownEvent switches on and ColourMenu filters by. A
// new entry also needs the count passed to AddMenuItems and both range checks changed.
const MenuEntry kMenu[] = {
    {"[775]", 1, 32.0f}, {"[776]", 2, 172.0f}, {"[777]", 3, 32.0f}, {"[778]", 4, 32.0f}, {"[783]", 5, 32.0f},
};

// Falls back to an empty string when the front end, its data set or the text is absent, since a
// std::string must not be built from null.
std::string DataText(int32_t id) {
    const char* t = gFrontEnd && gFrontEnd->dataSet ? gFrontEnd->dataSet->GetText(id) : nullptr;
    return t ? t : "";
}

// Accepts both separators, because game paths are joined with backslashes while scanned host paths
// contain forward slashes.
std::string FileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string ShortMusicName(const std::string& name) {
    if (name.size() <= kShownNameMax) return name;
    return name.substr(0, kShownNameMax - 1) + kEllipsis1252;
}

// Only the last dot counts and case is ignored: "song.live.mp3" is tested as ".mp3" and accepted,
// while a name without a dot is refused.
bool IsMusicFileName(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return false;
    for (const char* ext : kAcceptedExtensions)
        if (strcasecmp(name.c_str() + dot, ext) == 0) return true;
    return false;
}

// The built-in title is chosen by file name alone, whatever the folder, so a file of the same name
// elsewhere gets that title too. The path is kept uncut because playback and the file check in
// RebuildPlaylistAlbum use it.
MusicTrack MakeMusicTrack(const std::string& path) {
    const std::string file = FileNameOf(path);
    for (const BuiltinTrack& t : kBuiltinTracks)
        if (strcasecmp(file.c_str(), t.file) == 0) return MusicTrack{ShortMusicName(t.title), path};
    return MusicTrack{ShortMusicName(file), path};
}

namespace {

// Folder links may lead back up ("Music/again" -> "."): each folder is scanned once, found by device
// and inode, so that a loop of links cannot keep the menu busy.
void ScanFolder(const std::string& albumName, const std::string& folder, std::set<std::pair<dev_t, ino_t>>& seen,
                std::vector<MusicAlbum>& out) {
    MusicAlbum album{ShortMusicName(albumName), {}};
    const std::string base = Platform::GetCurrentFolder();
    std::string host;
    std::vector<std::filesystem::directory_entry> entries;
    struct stat st {};
    // The order matters: the path must resolve into host before stat can use it, and only a folder
    // that exists is entered in the set. The insert reports false for a folder already there,
    // which leaves the entries empty.
    if (Platform::SafeGamePath(base, folder, host) && ::stat(host.c_str(), &st) == 0 &&
        seen.insert({st.st_dev, st.st_ino}).second) {
        std::error_code ec;
        // The error_code forms keep an unreadable folder from throwing; the loop just ends with
        // what was collected so far.
        for (std::filesystem::directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec))
            entries.push_back(*it);
    }
    // Directory iteration has no defined order, so sorting keeps albums and tracks in the same
    // places on each visit. The comparison is case-sensitive: "B" comes before "a".
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& e : entries) {
        const std::string name = e.path().filename().string();
        std::error_code ec;
        if (e.is_directory(ec)) {
            struct stat sub {};
            // Checked before descending as well, because the call adds an album at its end even
            // when it scanned nothing; a repeated link would otherwise show up as an empty album.
            if (::stat(e.path().c_str(), &sub) == 0 && !seen.count({sub.st_dev, sub.st_ino}))
                ScanFolder(name, folder + "\\" + name, seen, out);
        } else if (IsMusicFileName(name) && e.is_regular_file(ec)) {
            MusicTrack t = MakeMusicTrack(e.path().string());
            album.tracks.push_back(std::move(t));
        }
    }
    // Added even without tracks, so a missing or empty folder still yields an album and callers
    // must expect a track count of zero.
    out.push_back(std::move(album));
}

}  // namespace

void ScanMusicFolder(const std::string& albumName, const std::string& folder, std::vector<MusicAlbum>& out) {
    // The set lasts for one call, so a folder reachable from two separately scanned roots is
    // listed under both.
    std::set<std::pair<dev_t, ino_t>> seen;
    ScanFolder(albumName, folder, seen, out);
}

// ---- rows --------------------------------------------------------------------------------------

TalGui::Element* FE_MusicManager::ListParams::CreateRow(TalGui::Elem_List1* parent, TalGui::Point position,
                                                        TalGui::Point size, int32_t row) {
    // Chooses the tracks this list stands for; a missing album or a row outside the tracks gives a
    // blank row instead of an invalid access.
    const std::vector<MusicTrack>* tracks = playlist ? &screen->playlist.tracks
                                            : (screen->currentAlbum < static_cast<int32_t>(screen->albums.size())
                                                   ? &screen->albums[static_cast<size_t>(screen->currentAlbum)].tracks
                                                   : nullptr);
    std::string text = tracks && row >= 0 && row < static_cast<int32_t>(tracks->size()) ? (*tracks)[static_cast<size_t>(row)].name : "";
    if (playlist && row == MusicPlaylist::index) text += kPlayingMark;
    // The colour is fixed here at creation, which is why a change of activeColumn is followed by
    // rebuilding both lists.
    const bool active = screen->activeColumn == (playlist ? 2 : 1);
    return NewRowText(parent, position, size, text, 33.0f, 33, active ? kActiveColour : kInactiveColour,
                      active ? kActiveFocus : kInactiveFocus);
}

// ---- screen ------------------------------------------------------------------------------------

FE_MusicManager::FE_MusicManager(TalGui::Element* parent) : Dialog(parent, parent ? parent->gui : nullptr) {
    // Must come before the first list is built, since CreateRow reads the tracks and the active
    // column through this pointer.
    albumRows.screen = playlistRows.screen = this;
    playlistRows.playlist = true;
    ScanMusicFolder(DataText(kTextGameName) + " Soundtracks", "Music", albums);
    ScanMusicFolder(DataText(kTextMyMusic), "MyMusic", albums);
    playlist.name = "Playlist";
    RebuildPlaylistAlbum();

    BackGroundParams bg;
    bg.caption = "[780]";
    background = NewBackGround(this, bg);
    albumPanel = TalGui::NewElemImage(this, {100.0f, 110.0f}, {640.0f, 256.0f}, kPanelImage);
    albumName = TalGui::NewElemText(albumPanel, {21.0f, 6.0f}, {0.0f, 50.0f}, kMenuFontBold, "", kCaptionColour);
    albumName->textFlags = 0;
    albumName->textSize = 20.0f;
    albumCount = TalGui::NewElemText(albumPanel, {506.0f, 6.0f}, {100.0f, 50.0f}, kMenuFontBold, "", kCaptionColour);
    albumCount->textFlags = 2;
    albumCount->textSize = 14.0f;
    arrows[0] = NewArrowImage(albumPanel, {17.0f, 119.0f}, 40.0f, 0.0f, 0.0f, 0.5f, 0.5f, true);
    arrows[1] = NewArrowImage(albumPanel, {500.0f, 119.0f}, 40.0f, 0.5f, 0.0f, 1.0f, 0.5f, true);
    // Comes after albumName and albumCount exist, because ShowAlbumList sets their texts without
    // checking them. The playlist list below depends on playlistCount in the same way.
    ShowAlbumList();
    playlistPanel = TalGui::NewElemImage(this, {100.0f, 390.0f}, {640.0f, 256.0f}, kPanelImage);
    playlistCaption =
        TalGui::NewElemText(playlistPanel, {21.0f, 6.0f}, {0.0f, 50.0f}, kMenuFontBold, "[380]", kCaptionColour);
    playlistCaption->textFlags = 0;
    playlistCaption->textSize = 20.0f;
    playlistCount =
        TalGui::NewElemText(playlistPanel, {506.0f, 6.0f}, {100.0f, 50.0f}, kMenuFontBold, "", kCaptionColour);
    playlistCount->textFlags = 2;
    playlistCount->textSize = 14.0f;
    ShowPlaylistList();
    AddMenuItems(this, 5, kMenu, 0, 30.0f);
}

// Derives the screen's playlist from MusicPlaylist::tracks, dropping paths that are no longer
// files or lack an accepted extension. With five paths and one file gone, four are kept, the sizes
// differ, and the shared list is replaced so that row numbers match again. The music is then
// restarted because the old index may mean another track. If nothing was dropped, playback is left
// alone.
void FE_MusicManager::RebuildPlaylistAlbum() {
    const MusicPlaylistEdit hold;
    playlist.tracks.clear();
    std::vector<std::string> kept;
    for (const std::string& path : MusicPlaylist::tracks) {
        if (!IsMusicFileName(path) || !Platform::IsFile(path)) continue;
        playlist.tracks.push_back(MakeMusicTrack(path));
        kept.push_back(path);
    }
    if (kept.size() != MusicPlaylist::tracks.size()) {
        MusicPlaylist::tracks = kept;
        RestartMusic();
    }
}

void FE_MusicManager::RestartMusic() {
    const MusicPlaylistEdit hold;
    StopMusic();
    // Reset between stopping and starting, as the previous index may lie outside the edited list
    // or name a different track.
    MusicPlaylist::index = -1;
    StartMusic();
}

void FE_MusicManager::ShowAlbumList() {
    if (albums.empty()) return;
    // Keeps the index valid for the access below; the empty case has already returned, so the
    // upper limit is at least 0.
    currentAlbum = std::clamp(currentAlbum, 0, static_cast<int32_t>(albums.size()) - 1);
    const MusicAlbum& album = albums[static_cast<size_t>(currentAlbum)];
    TalGui::Elem_List1* old = albumList;
    albumRows.rowCount = static_cast<int32_t>(album.tracks.size());
    albumRows.visibleRows = kVisibleRows;
    albumRows.rowWidth = 400.0f;
    albumRows.rowHeight = 33.0f;
    albumRows.idBase = kAlbumRowBase;
    // Turns the remembered row id into a position: 10003 becomes 3, or the last row if the album
    // is shorter. An empty album gives 0.
    albumRows.initialSelection = std::clamp(albumRow - kAlbumRowBase, 0, std::max(albumRows.rowCount - 1, 0));
    albumList = TalGui::NewElemList1(albumPanel, &albumRows);
    if (albumList) {
        albumList->x = 62.0f;
        albumList->y = 20.0f;
    }
    // The previous list is removed only after its replacement has been created and stored.
    if (old) old->Kill();
    char count[128];
    FormatWithCount(DataText(kTextAlbumCount).c_str(), static_cast<int>(album.tracks.size()), count, sizeof(count));
    albumCount->SetText(count);
    albumName->SetText(album.name.c_str());
}

void FE_MusicManager::ShowPlaylistList() {
    TalGui::Elem_List1* old = playlistList;
    playlistRows.rowCount = static_cast<int32_t>(playlist.tracks.size());
    playlistRows.visibleRows = kVisibleRows;
    playlistRows.rowWidth = 400.0f;
    playlistRows.rowHeight = 33.0f;
    playlistRows.idBase = kPlaylistRowBase;
    playlistRows.initialSelection =
        std::clamp(playlistRow - kPlaylistRowBase, 0, std::max(playlistRows.rowCount - 1, 0));
    playlistList = TalGui::NewElemList1(playlistPanel, &playlistRows);
    if (playlistList) {
        playlistList->x = 62.0f;
        playlistList->y = 20.0f;
    }
    if (old) old->Kill();
    // The new rows already carry the mark for this index, so OnUpdate has nothing to do until the
    // playing track changes.
    markedRow = MusicPlaylist::index;
    char count[128];
    FormatWithCount(DataText(kTextAlbumCount).c_str(), static_cast<int>(playlist.tracks.size()), count, sizeof(count));
    playlistCount->SetText(count);
}

// Zero returns the whole menu to its normal colour. Any other value marks that entry as the one
// entered and dims the rest while a list has the focus.
void FE_MusicManager::ColourMenu(int32_t highlighted) {
    for (TalGui::Element* e = firstChild; e; e = e->next) {
        if (e->id < 1 || e->id > 5 || e->parent != this) continue;
        e->colour = highlighted == 0 ? kMenuTextColour : (e->id == highlighted ? kEnteredColour : kInactiveColour);
        for (TalGui::IAnimator* a = e->firstAnimator; a; a = a->next) a->Reset();
    }
}

void FE_MusicManager::BackToMenu() {
    // Cleared before the lists are rebuilt so that both come out in the inactive colours; the
    // focus then returns to the entry last confirmed.
    activeColumn = 0;
    ShowAlbumList();
    ShowPlaylistList();
    ColourMenu(0);
    FocusElement(FindById(lastMenuEntry, this));
}

bool FE_MusicManager::OnUpdate(float) {
    // The playing track can change without any input here, so the index is compared on each
    // update. Going from 2 to 3 rewrites just rows 20002 and 20003, which keeps the list's
    // selection and avoids a rebuild.
    if (MusicPlaylist::index == markedRow || !playlistList) return true;
    auto mark = [this](int32_t row, bool on) {
        // Index -1, meaning no current track, and rows that have since been removed are ignored.
        if (row < 0 || row >= static_cast<int32_t>(playlist.tracks.size())) return;
        if (auto* t = dynamic_cast<TalGui::Elem_Text*>(playlistList->FindById(kPlaylistRowBase + row))) {
            const std::string text = playlist.tracks[static_cast<size_t>(row)].name + (on ? kPlayingMark : "");
            t->SetText(text.c_str());
        }
    };
    mark(markedRow, false);
    mark(MusicPlaylist::index, true);
    markedRow = MusicPlaylist::index;
    return true;
}

// Selects the newest track, for example id 20011 with twelve tracks. Appending does not shift the
// playing index, so music restarts only if the list was empty before; callers must therefore note
// that before they append. The restart precedes the rebuild so that the mark is drawn from the new
// index.
void FE_MusicManager::AfterAdding(bool wasEmpty) {
    playlistRow = kPlaylistRowBase + std::max(static_cast<int32_t>(playlist.tracks.size()) - 1, 0);
    if (wasEmpty) RestartMusic();
    ShowPlaylistList();
}

void FE_MusicManager::OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) {
    // Held for the whole handler, which alters the paths and the index in several steps.
    // RestartMusic and RebuildPlaylistAlbum create another one inside it, so the type has to allow
    // nesting.
    const MusicPlaylistEdit hold;
    const int32_t focused = FocusedId(this, slot);
    if (button == TalGui::kButtonLeft || button == TalGui::kButtonRight) {
        if (albums.empty()) return;
        PlaySound(kSoundScroll);
        const int32_t n = static_cast<int32_t>(albums.size());
        // Left adds n - 1 instead of subtracting 1, which avoids a negative remainder: with three
        // albums, 0 goes to (0 + 2) % 3 = 2.
        currentAlbum = (currentAlbum + (button == TalGui::kButtonLeft ? n - 1 : 1)) % n;
        albumRow = kAlbumRowBase;
        ShowAlbumList();
        // The focused row belonged to the replaced list, so the focus is moved to the new one, but
        // only if the player was in the album column.
        if (activeColumn == 1 && albumList)
            if (TalGui::Element* first = albumList->FindById(kAlbumRowBase)) FocusElement(first);
        return;
    }
    const MusicAlbum* album = albums.empty() ? nullptr : &albums[static_cast<size_t>(currentAlbum)];
    if (button == TalGui::kButtonConfirm) {
        if (focused >= 1 && focused <= 5) {
            lastMenuEntry = focused;
            const bool wasEmpty = playlist.tracks.empty();
            switch (focused) {
            case 1:
                if (!album || album->tracks.empty()) return;
                PlaySound(kSoundConfirm);
                activeColumn = 1;
                ShowAlbumList();
                ShowPlaylistList();
                if (albumList)
                    if (TalGui::Element* row = albumList->FindById(albumRow)) FocusElement(row);
                ColourMenu(1);
                return;
            case 2:
                // An album is added whole or not at all; the combined count has to stay below
                // kPlaylistMaxTracks.
                if (!album || playlist.tracks.size() + album->tracks.size() >= static_cast<size_t>(kPlaylistMaxTracks)) return;
                PlaySound(kSoundConfirm);
                for (const MusicTrack& t : album->tracks) {
                    // Both copies are appended in the same order to keep their row numbers equal.
                    playlist.tracks.push_back(t);
                    MusicPlaylist::tracks.push_back(t.path);
                }
                AfterAdding(wasEmpty);
                return;
            case 3:
                if (playlist.tracks.empty()) return;
                PlaySound(kSoundConfirm);
                activeColumn = 2;
                ShowAlbumList();
                ShowPlaylistList();
                if (playlistList)
                    if (TalGui::Element* row = playlistList->FindById(playlistRow)) FocusElement(row);
                ColourMenu(3);
                return;
            case 4:
                if (playlist.tracks.empty()) return;
                PlaySound(kSoundConfirm);
                playlist.tracks.clear();
                // Playback stops before the paths disappear, and the index is reset so that it
                // does not refer into the emptied list.
                StopMusic();
                MusicPlaylist::tracks.clear();
                MusicPlaylist::index = -1;
                StartMusic();
                playlistRow = kPlaylistRowBase;
                ShowPlaylistList();
                return;
            case 5:
                PlaySound(kSoundConfirm);
                StopMusic();
                MusicPlaylist::tracks.clear();
                MusicPlaylist::Build();
                StartMusic();
                // Build changed only the shared paths, so the screen's copy is derived from them
                // again. If files are missing, this also shortens the shared list and restarts the
                // music.
                RebuildPlaylistAlbum();
                playlistRow = kPlaylistRowBase;
                ShowPlaylistList();
                return;
            }
        }
        // The id range tells which list has the focus: 10000 to 19999 are album rows, and 10004 is
        // track 4 of the current album.
        if (focused >= kAlbumRowBase && focused < kPlaylistRowBase && album) {
            const int32_t row = focused - kAlbumRowBase;
            if (row >= static_cast<int32_t>(album->tracks.size()) ||
                playlist.tracks.size() >= static_cast<size_t>(kPlaylistMaxTracks))
                return;
            PlaySound(kSoundConfirm);
            const bool wasEmpty = playlist.tracks.empty();
            albumRow = focused;
            playlist.tracks.push_back(album->tracks[static_cast<size_t>(row)]);
            MusicPlaylist::tracks.push_back(album->tracks[static_cast<size_t>(row)].path);
            AfterAdding(wasEmpty);
            return;
        }
        if (focused >= kPlaylistRowBase && focused < kPlaylistRowBase + 10000 && !playlist.tracks.empty()) {
            const int32_t row = focused - kPlaylistRowBase;
            if (row >= static_cast<int32_t>(playlist.tracks.size())) return;
            PlaySound(kSoundConfirm);
            playlist.tracks.erase(playlist.tracks.begin() + row);
            MusicPlaylist::tracks.erase(MusicPlaylist::tracks.begin() + row);
            // Removing the playing track restarts the music. Removing an earlier one moves the
            // index down so that it still names the same track: playing 5 and removing 2 gives 4.
            // A later row leaves the index as it is.
            if (row == MusicPlaylist::index) {
                RestartMusic();
            } else if (row < MusicPlaylist::index) {
                --MusicPlaylist::index;
            }
            const int32_t count = static_cast<int32_t>(playlist.tracks.size());
            // The selection stays at the same position, or moves to the new last row: removing row
            // 4 of five leaves four tracks, so row 3 is selected.
            playlistRow = kPlaylistRowBase + std::min(row, std::max(count - 1, 0));
            // With no row left to take the focus, control goes back to the menu.
            if (count == 0) {
                BackToMenu();
                return;
            }
            ShowPlaylistList();
            if (playlistList)
                if (TalGui::Element* r = playlistList->FindById(playlistRow)) FocusElement(r);
        }
        return;
    }
    if (button != TalGui::kButtonBack) return;
    PlaySound(kSoundBack);
    if (activeColumn == 1) {
        // Remembers the row so that the next visit to this column starts there; the range check
        // keeps ids of other elements out.
        if (focused >= kAlbumRowBase && focused < kPlaylistRowBase) albumRow = focused;
        BackToMenu();
    } else if (activeColumn == 2) {
        if (focused >= kPlaylistRowBase) playlistRow = focused;
        BackToMenu();
    } else {
        // Edits reach storage only here, when Back is pressed in the menu; Back inside a list just
        // returns to the menu. The start menu is created before Kill because the root is found
        // through this screen.
        MusicPlaylist::Save();
        NewStartMenu(GuiRoot(this));
        Kill();
    }
}
