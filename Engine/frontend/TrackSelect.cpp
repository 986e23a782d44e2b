// The track choice: the scenery list of the split-screen flow (tracks grouped by scenery, left and
// right switch the group) and the track view of a single race (the track already held in the race
// data, with its name, length and picture). Both lead on to the car choice.
#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "frontend/ChoiceWidgets.h"
#include "race/ProfileData.h"
#include "frontend/RaceMenus.h"
#include "frontend/ScreenFactory.h"
#include "gui/Animator.h"
#include "gui/Font.h"
#include "gui/GuiManager.h"
#include "gui/dataset/GuiDataSet.h"
#include "race/MissionsCasesData.h"
#include "race/RaceData.h"
#include "shell/FrontEndInterface.h"

namespace {

// Rows of kTableTracks, in which each track is a column. A track number in this file is therefore
// a column number, even where the race data calls it trackRow.
constexpr int32_t kPresentRow = 1;
constexpr int32_t kSceneryRow = 2;
constexpr int32_t kTrackNameRow = 4;
constexpr int32_t kLengthRow = 9;
constexpr int32_t kHiddenRow = 12;
constexpr int32_t kModeRow = 15;
constexpr int32_t kCarListRow = 26;
// A row of kTableScenarios, unlike the rows above; its column is the scenery number of a track.
constexpr int32_t kSceneryNameRow = 5;

constexpr uint32_t kWhite = 0xFFFFFFFF;

// Null while there is no front end, as with Race below, so callers check the result.
TFC::CF_NDDataSet* Data() { return gFrontEnd ? gFrontEnd->dataSet : nullptr; }
RaceData* Race() { return gFrontEnd ? gFrontEnd->raceData : nullptr; }



// Without career data each track counts as locked, and the confirm button then does nothing on
// either track screen.
bool TrackReleased(int32_t column) {
    return gFrontEnd && gFrontEnd->missionsCasesData && gFrontEnd->missionsCasesData->IsTrackReleased(column);
}

// Falls back to 0 without a profile, which makes TrackChoice::Build offer the tracks whose mode is
// 0.
int32_t TrackFilterOption() {
    return gFrontEnd && gFrontEnd->profile ? gFrontEnd->profile->raceOptions[kRaceOptTrackFilter] : 0;
}

// Without race data the screens behave as for a single race.
int32_t GameKind() { return Race() ? Race()->gameKind : kKindSingleRace; }

// Stores the track in the race data with its car list; false (nothing stored) for a locked track.
bool TakeTrack(int32_t track) {
    if (!TrackReleased(track)) return false;
    if (RaceData* race = Race()) {
        race->trackRow = track;
        // The car list belongs to the track stored one line above and must change with it, since
        // OpenCarChoice hands this list to the next screen as its filter.
        race->allowedOpponentCars.Parse(DataCellText(kTableTracks, kCarListRow, track).c_str());
    }
    return true;
}

// The filter points into the race data, so TakeTrack has to run first; otherwise the next screen
// would get the list of the previous track. carList picks between the two single-race screens and
// has no effect in split screen, which takes no filter here.
void OpenCarChoice(TalGui::Element* root, bool carList) {
    const IdList* filter = Race() ? &Race()->allowedOpponentCars : nullptr;
    if (GameKind() == kKindSplitScreen)
        NewSplitCarSel(root);
    else if (carList)
        NewCarSel1(root, filter);
    else
        NewCarSel2(root, filter);
}

// The way back: leads to the options screen that belongs to the current game kind.
void OpenRaceKindOptions(TalGui::Element* root) {
    if (GameKind() == kKindSplitScreen)
        NewSplitOptions(root);
    else
        NewRaceOptions(root);
}

constexpr SheetTile kMotorwayTiles[] = {
    {176, 130, 275, 136, 75, 359, 0.72f, 0.1f}, {399, -13, 45, 280, 10, 175, 0.62f, 0.1f},
    {76, 109, 158, 250, 344, 10, 0.52f, 0.1f},  {139, 216, 314, 145, 10, 10, 0.42f, 0.1f},
    {166, 320, 249, 51, 224, 279, 0.32f, 0.1f}, {59, 201, 30, 164, 174, 175, 0.22f, 0.1f},
    {404, 215, 79, 152, 75, 175, 0.12f, 0.1f},
};
constexpr SheetTile kCityTiles[] = {
    {111, 77, 234, 205, 10, 223, 0.62f, 0.1f}, {58, 248, 201, 103, 264, 223, 0.52f, 0.1f},
    {300, 179, 231, 176, 320, 10, 0.42f, 0.1f}, {393, 108, 73, 246, 485, 206, 0.32f, 0.1f},
    {149, 177, 290, 193, 10, 10, 0.22f, 0.1f},  {93, 213, 22, 138, 443, 346, 0.12f, 0.1f},
};
// Both counts come from the arrays, so a tile added to a table also enlarges the static buffer and
// the number passed to AddSlidingImages.
constexpr int kMotorwayTileCount = static_cast<int>(std::size(kMotorwayTiles));
constexpr int kCityTileCount = static_cast<int>(std::size(kCityTiles));

}  // namespace

// A text that is too long is cut to fit kShortTextSize and still ends with a zero. The array size
// in the parameter is not enforced by the language, so the caller must supply a buffer of that
// length.
void FormatShort(char out[kShortTextSize], const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(out, kShortTextSize, format, args);
    va_end(args);
}

// Empties the frame child by child and then adds the background and the tiles of the chosen
// scenery. The loop ends because Kill takes the child off the frame; a Kill that left it linked
// would loop forever.
void ShowScenePreview(TalGui::Element* frame, bool motorway) {
    if (!frame) return;
    while (frame->lastChild) frame->lastChild->Kill();
    // Built once, on first use.
    static float motorwayTiles[kMotorwayTileCount * kTileFloats];
    static float cityTiles[kCityTileCount * kTileFloats];
    static bool built = false;
    if (!built) {
        TileRecords(kMotorwayTiles, kMotorwayTileCount, 512.0f, 512.0f, motorwayTiles);
        // The two sheets differ in width, 576 here against 512 for the motorway, so each table has
        // to be converted with the size of its own picture.
        TileRecords(kCityTiles, kCityTileCount, 576.0f, 512.0f, cityTiles);
        built = true;
    }
    if (motorway) {
        TalGui::AddFadingImage("Animations\\SceneSel_BAB_BG.tga", {0.0f, 0.0f}, frame);
        TalGui::AddSlidingImages(kMotorwayTileCount, motorwayTiles, frame, "Animations\\SceneSel_BAB.tga");
    } else {
        TalGui::AddFadingImage("Animations\\SceneSel_City_BG.tga", {0.0f, 0.0f}, frame);
        TalGui::AddSlidingImages(kCityTileCount, cityTiles, frame, "Animations\\SceneSel_City.tga");
    }
}

// The frame holds nothing but the preview, which lets ShowScenePreview remove all its children
// without touching the rest of the background. The scenery text is handed back through the
// reference and hangs from the background, so it survives a change of preview. Its first wording
// is replaced once a track row gets the focus.
TalGui::Elem_Ghost* NewScenePreviewFrame(TalGui::Element* background, TalGui::Elem_Text*& sceneryText) {
    auto* frame = new TalGui::Elem_Ghost(background, background ? background->gui : nullptr);
    frame->x = 700.0f;
    frame->y = 300.0f;
    frame->w = 580.0f;
    frame->h = 420.0f;
    sceneryText = NewFittedText(background, {450.0f, 110.0f}, {0.0f, 50.0f}, kMenuFontBold, "Scenery", kMenuTextColour, 17);
    return frame;
}

// ---- entries and groups -----------------------------------------------------------------------------

void TrackChoice::Build(int32_t currentTrack, int32_t filterOption) {
    entries.clear();
    groups.clear();
    currentGroup = 0;
    TFC::CF_NDDataSet* data = Data();
    // The length of the present row sets the number of columns. Column 0 is skipped, so 5 cells
    // give the tracks 1 to 4. Without a data set the count is 0 and both lists stay empty.
    const int32_t n = data ? data->GetTable(kTableTracks).GetRow(kPresentRow).CellCount() : 0;
    for (int32_t column = 1; column < n; ++column) {
        TrackEntry e;
        e.column = column;
        e.scenery = DataCellInt(kTableTracks, kSceneryRow, column);
        e.hidden = DataCellInt(kTableTracks, kHiddenRow, column);
        e.mode = DataCellInt(kTableTracks, kModeRow, column);
        e.selectable = DataCellInt(kTableTracks, kPresentRow, column) >= 1 && e.scenery >= 1 ? 1 : 0;
        if (e.hidden != 0) e.selectable = 0;
        // Compares as yes or no: filter 0 keeps the tracks with mode 0, any other filter keeps
        // those with a mode other than 0. Mode 2 with filter 1 stays in.
        if ((e.mode != 0) != (filterOption != 0)) e.selectable = 0;
        // Being locked does not make a track unselectable. It stays in the list, and the screens
        // refuse it on confirm.
        e.released = TrackReleased(column) ? 1 : 0;
        entries.push_back(e);
    }
    // The loop below depends on this order. Selectable tracks come first, so it can stop at the
    // first one that is not, and equal scenery, hidden and mode values lie side by side, so a
    // group is one unbroken run. Within a group, released tracks come before locked ones, then the
    // column decides.
    std::stable_sort(entries.begin(), entries.end(), [](const TrackEntry& a, const TrackEntry& b) {
        if (a.selectable != b.selectable) return a.selectable > b.selectable;
        if (a.scenery != b.scenery) return a.scenery < b.scenery;
        if (a.hidden != b.hidden) return a.hidden < b.hidden;
        if (a.mode != b.mode) return a.mode < b.mode;
        if (a.released != b.released) return a.released > b.released;
        return a.column < b.column;
    });
    for (int32_t i = 0; i < static_cast<int32_t>(entries.size()) && entries[static_cast<size_t>(i)].selectable; ++i) {
        const TrackEntry& e = entries[static_cast<size_t>(i)];
        // A change in any of the three values starts a new group at index i. Sceneries 1, 1, 2
        // with equal modes give a group with first 0 and count 2, then one with first 2 and count
        // 1. Two different modes within one scenery also make two groups.
        if (groups.empty() || groups.back().scenery != e.scenery || groups.back().hidden != e.hidden ||
            groups.back().mode != e.mode)
            groups.push_back(TrackGroup{e.scenery, 0, i, e.hidden, e.mode, 0});
        TrackGroup& g = groups.back();
        if (e.column == currentTrack) {
            currentGroup = static_cast<int32_t>(groups.size()) - 1;
            // Before the increment below, count is the row of this entry within its group: the
            // third track gives 2. If the current track is not among the selectable ones, group 0
            // and the group's initial row 0 remain.
            g.selected = g.count;
        }
        ++g.count;
    }
}

// Null when there are no groups, so a filter that leaves no track is handled by the callers' null
// checks. The pointer is good until the next Build.
const TrackGroup* TrackChoice::Group() const {
    if (currentGroup < 0 || currentGroup >= static_cast<int32_t>(groups.size())) return nullptr;
    return &groups[static_cast<size_t>(currentGroup)];
}

// Turns a row of the current group into an index into entries: with first 4, row 1 is entry 5.
// Rows outside the group give null.
const TrackEntry* TrackChoice::Entry(int32_t rowInGroup) const {
    const TrackGroup* g = Group();
    if (!g || rowInGroup < 0 || rowInGroup >= g->count) return nullptr;
    return &entries[static_cast<size_t>(g->first + rowInGroup)];
}

// ---- scenery list -----------------------------------------------------------------------------------

FE_TrackSel1::FE_TrackSel1(TalGui::Element* parent) : Dialog(parent, parent ? parent->gui : nullptr) {
    BackGroundParams bg;
    bg.caption = "[12]";
    background = NewBackGround(this, bg);
    previewFrame = NewScenePreviewFrame(background, sceneryText);
    currentTrack = Race() ? Race()->trackRow : 1;
    choice.Build(currentTrack, TrackFilterOption());
    // Arrows are shown from two groups on, as there is nothing to switch to with one.
    if (choice.groups.size() >= 2) AddGroupArrows(background, sceneryText, leftArrow, rightArrow);
    BuildTrackList();
    // With no group BuildTrackList returns early and there is no list, so the dialog takes the
    // focus itself and can still receive the back button.
    if (!list) FocusElement(this);
}

// Rebuilds the list for the current group, starting on the row remembered in it. The preview goes
// by position: the first group gets the motorway, the others the city, whatever their scenery
// numbers are.
void FE_TrackSel1::BuildTrackList() {
    const TrackGroup* group = choice.Group();
    if (!group) return;
    ListParams rows;
    rows.screen = this;
    ReplaceChoiceList(background, list, rows, group->count, group->selected);
    ShowScenePreview(previewFrame, choice.currentGroup == 0);
}

// Rows are looked up in the current group of the screen, so currentGroup must be set before a list
// is built. A locked track gets the lock sign behind its name; a row without an entry is empty and
// treated as not released.
TalGui::Element* FE_TrackSel1::ListParams::CreateRow(TalGui::Elem_List1* owner, TalGui::Point position,
                                                     TalGui::Point size, int32_t row) {
    const TrackEntry* e = screen ? screen->choice.Entry(row) : nullptr;
    std::string text = e ? DataCellText(kTableTracks, kTrackNameRow, e->column) : std::string();
    const bool released = e && e->released;
    if (e && !released) text += " ${Schloss}";
    return NewChoiceRow(owner, position, size, text, released);
}

// This is where the choice is recorded: confirm uses currentTrack and never asks the list. The
// base class is told in any case, also when the focus went to something other than a track row.
void FE_TrackSel1::OnFocusGained(TalGui::Element* oldFocus, TalGui::Element* newFocus, int32_t slot) {
    const TrackGroup* group = choice.Group();
    if (!closing && group && list && newFocus && newFocus->parent == list && newFocus->id >= 1 && newFocus->id - 1 < group->count) {
        // Row ids start at 1, so id 3 is row 2.
        const int32_t r = newFocus->id - 1;
        const TrackEntry* e = choice.Entry(r);
        if (sceneryText && e) {
            sceneryText->SetText(DataCellText(kTableScenarios, kSceneryNameRow, e->scenery).c_str());
            sceneryText->FitToText();
            PlaceGroupArrows(sceneryText, leftArrow, rightArrow);
        }
        // Stored in the group, so that coming back to this scenery with left and right finds the
        // same row again.
        choice.groups[static_cast<size_t>(choice.currentGroup)].selected = r;
        if (e) currentTrack = e->column;
    }
    Dialog::OnFocusGained(oldFocus, newFocus, slot);
}

void FE_TrackSel1::OnButtonDownEvent(TalGui::ButtonID button, int32_t) {
    TalGui::Element* root = GuiRoot(this);
    switch (button) {
        case TalGui::kButtonConfirm:
            // A locked track is refused silently, before any sound or change to the race data.
            if (!TrackReleased(currentTrack)) return;
            PlaySound(kSoundConfirm);
            // Has to come before OpenCarChoice, which passes on the car list stored here.
            TakeTrack(currentTrack);
            OpenCarChoice(root, true);
            Kill();
            return;
        case TalGui::kButtonBack:
            PlaySound(kSoundBack);
            OpenRaceKindOptions(root);
            Kill();
            return;
        case TalGui::kButtonLeft:
        case TalGui::kButtonRight: {
            const int32_t count = static_cast<int32_t>(choice.groups.size());
            if (count < 1) return;
            PlaySound(kSoundScroll);
            // The index changes before BuildTrackList, which reads the new group through it. The
            // last argument is true for right and false for left.
            choice.currentGroup = TalGui::CycledIndex(choice.currentGroup, count, button != TalGui::kButtonLeft);
            BuildTrackList();
            return;
        }
        default: return;
    }
}

// ---- track view -------------------------------------------------------------------------------------

FE_TrackSel2::FE_TrackSel2(TalGui::Element* parent) : Dialog(parent, parent ? parent->gui : nullptr) {
    background = NewBackGround(this, BackGroundParams{});
    TalGui::NewElemImage(background, {-22.0f, 52.0f}, {535.92f, 182.56f}, "Logos\\Logo_Brakk2.tga");
    trackName = NewFittedText(background, {521.0f, 73.0f}, {0.0f, 42.0f}, kMenuFont, "Scenery", kWhite, 16);
    lengthText = NewFittedText(background, {521.0f, 115.0f}, {160.0f, 32.0f}, kMenuFont, "[513]", kCaptionColour, 16);
    currentTrack = Race() ? Race()->trackRow : 1;
    choice.Build(currentTrack, TrackFilterOption());
    // Without a group shownIndex keeps its initial value, and Entry below then gives null, so the
    // track from the race data stays current.
    if (const TrackGroup* g = choice.Group()) shownIndex = g->selected;
    // A track the list filter leaves out is not offered: the view confirms the track it shows.
    if (const TrackEntry* shown = choice.Entry(shownIndex)) currentTrack = shown->column;
    ShowTrack();
    // changeText exists just when the group has at least two tracks. The button handler uses it as
    // the sign that up and down may switch tracks.
    if (const TrackGroup* g = choice.Group(); g && g->count >= 2) {
        changeText =
            NewFittedText(background, {113.0f, 270.0f}, {160.0f, 42.0f}, kMenuFont, "Change Track", kCaptionColour, 32);
        NewArrowImage(changeText, {-52.0f, -11.0f}, 32.0f, 0.0f, 0.5f, 0.5f, 1.0f, false);
        NewArrowImage(changeText, {-52.0f, 21.0f}, 32.0f, 0.5f, 0.5f, 1.0f, 1.0f, false);
    }
    confirmText = NewFittedText(background, {113.0f, 366.0f}, {160.0f, 42.0f}, kMenuFont, "[1033]", kCaptionColour, 33);
    if (confirmText) {
        confirmText->AddAnimator(new TalGui::FE_FocusAnim());
        // Set before FocusElement, since a text is not reachable for the focus without it.
        confirmText->flags |= TalGui::kFlagFocusReachable;
        FocusElement(confirmText);
    } else {
        FocusElement(this);
    }
}

// With no selectable track the view names the track of the race data as it stands (confirm still
// refuses it when it is locked).
void FE_TrackSel2::ShowTrack() {
    const TrackEntry* e = choice.Entry(shownIndex);
    const int32_t track = e ? e->column : currentTrack;
    if (trackName) trackName->SetText(DataCellText(kTableTracks, kTrackNameRow, track).c_str());
    float metres = 0.0f;
    if (TFC::CF_NDDataSet* data = Data()) {
        const TFC::CF_NDCell& cell = data->GetCellAt(kTableTracks, kLengthRow, track);
        // An empty cell leaves the length at 0, which is shown as "0.00 km".
        if (!cell.IsNull()) metres = cell.ToFloat();
    }
    char length[kShortTextSize];
    // The table holds metres: 4230 becomes "4.23 km".
    FormatShort(length, "%.2f km", static_cast<double>(metres) * 0.001);
    if (lengthText) lengthText->SetText(length);
    // The new picture is created before the old one is killed, so picture refers to a live element
    // afterwards. It must be null before the first call.
    TalGui::Elem_Image* old = picture;
    picture = TalGui::NewElemImage(background, {37.0f, 58.0f}, {1243.0f, 662.0f}, "BGrounds\\Track_Velmora.tga");
    if (old) old->Kill();
}

void FE_TrackSel2::OnButtonDownEvent(TalGui::ButtonID button, int32_t) {
    TalGui::Element* root = GuiRoot(this);
    if (button == TalGui::kButtonConfirm) {
        // The track shown may be locked, as locked tracks stay in the group; confirm then does
        // nothing.
        if (!TrackReleased(currentTrack)) return;
        PlaySound(kSoundConfirm);
        TakeTrack(currentTrack);
        // False leads a single race to NewCarSel2, where the scenery list leads to NewCarSel1.
        OpenCarChoice(root, false);
        Kill();
    } else if (button == TalGui::kButtonBack) {
        PlaySound(kSoundBack);
        OpenRaceKindOptions(root);
        Kill();
    } else if ((button == TalGui::kButtonUp || button == TalGui::kButtonDown) && changeText) {
        // "Change Track" with its two arrows: up and down step through the tracks of the group.
        const TrackGroup* g = choice.Group();
        if (!g || g->count < 2) return;
        PlaySound(kSoundScroll);
        // shownIndex is a row within the group, so stepping never leaves the current scenery. The
        // track is taken over right after it, so that confirm stores the one on display.
        shownIndex = TalGui::CycledIndex(shownIndex, g->count, button != TalGui::kButtonUp);
        if (const TrackEntry* shown = choice.Entry(shownIndex)) currentTrack = shown->column;
        ShowTrack();
    }
}
