// The music manager: the music files of the folders "Music" and "MyMusic" as albums, one at a time,
// beside the playlist the music thread plays. Tracks are added from the album, removed from the
// playlist, or the playlist is cleared or reset to the built-in soundtrack; leaving saves it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/Element.h"
#include "gui/Widgets.h"

struct MusicTrack {
    std::string name;  // shown: the title of a built-in track, else the file name, at most 30 characters
    std::string path;
};

struct MusicAlbum {
    std::string name;
    std::vector<MusicTrack> tracks;
};

// A display name cut to 30 characters: 29 and the Windows-1252 ellipsis.
std::string ShortMusicName(const std::string& name);
// An accepted music file name (by its extension).
bool IsMusicFileName(const std::string& name);
// The track for a file path: the built-in title when its name is a built-in track, else the file name.
MusicTrack MakeMusicTrack(const std::string& path);
// The albums of a folder below the current folder: its sub-folders first (recursively), then itself.
void ScanMusicFolder(const std::string& albumName, const std::string& folder, std::vector<MusicAlbum>& out);

class FE_MusicManager : public TalGui::Dialog {
public:
    class ListParams : public TalGui::Elem_List1::Dlg_Params {
    public:
        TalGui::Element* CreateRow(TalGui::Elem_List1* list, TalGui::Point position, TalGui::Point size,
                                   int32_t row) override;
        FE_MusicManager* screen = nullptr;
        bool playlist = false;
    };

    static constexpr int32_t kAlbumRowBase = 10000;
    static constexpr int32_t kPlaylistRowBase = 20000;

    explicit FE_MusicManager(TalGui::Element* parent);
    bool OnUpdate(float dt) override;
    void OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) override;

    void RebuildPlaylistAlbum();
    void ShowAlbumList();
    void ShowPlaylistList();
    void ColourMenu(int32_t highlighted);
    void RestartMusic();
    void AfterAdding(bool wasEmpty);
    void BackToMenu();

    std::vector<MusicAlbum> albums;
    MusicAlbum playlist;
    int32_t currentAlbum = 0;
    int32_t markedRow = -1;
    TalGui::Element* background = nullptr;
    TalGui::Elem_Text* albumCount = nullptr;
    TalGui::Elem_Text* playlistCount = nullptr;
    TalGui::Elem_Text* albumName = nullptr;
    TalGui::Elem_Text* playlistCaption = nullptr;
    TalGui::Elem_Image* albumPanel = nullptr;
    TalGui::Elem_Image* playlistPanel = nullptr;
    TalGui::Elem_Image* arrows[2] = {nullptr, nullptr};
    TalGui::Elem_List1* albumList = nullptr;
    TalGui::Elem_List1* playlistList = nullptr;
    int32_t activeColumn = 0;  // 0 menu, 1 album list, 2 playlist list
    int32_t lastMenuEntry = 1;
    int32_t albumRow = kAlbumRowBase;
    int32_t playlistRow = kPlaylistRowBase;
    ListParams albumRows, playlistRows;
};
