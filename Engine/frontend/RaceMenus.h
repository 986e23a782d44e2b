// The screens between the main menu and a race, and the one after it: the option lists (race,
// split-screen and game options), the track and car choices and the results. The option lists share
// FE_OptionsBase: up and down move between rows, left and right step the focused row's value, and
// the concrete screen says where values live and what every other button does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/ScreenFramework.h"
#include "gui/Element.h"
#include "gui/Widgets.h"
#include "race/CarList.h"
#include "race/RaceData.h"
#include "race/RaceResults.h"

// ---- option lists -----------------------------------------------------------------------------------

constexpr int kValueTextSize = 80;

// One row of an option list. Labels hold one "[id]" text per value from the minimum up; without
// labels the value shows as a number.
struct OptionRow {
    int32_t option;   // which setting; only the concrete screen interprets it
    int32_t caption;  // language text id
    const char* const* labels;
    int32_t minimum;
    int32_t maximum;
    int32_t noWrap;  // non-zero: stepping stops at the ends
};

struct OptionsInit {
    int32_t rowCount;
    const OptionRow* rows;
    const char* title;  // caption of the background
};

class FE_OptionsBase : public TalGui::Dialog {
public:
    struct RowElements {
        TalGui::Elem_Text* caption = nullptr;
        TalGui::Elem_Text* value = nullptr;
    };

    FE_OptionsBase(TalGui::Element* parent, const OptionsInit& init);
    void OnKill() override;
    void OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) override;
    void OnFocusGained(TalGui::Element* oldFocus, TalGui::Element* newFocus, int32_t slot) override;

    virtual int32_t GetValue(int32_t row) = 0;
    virtual void SetValue(int32_t row, int32_t value) = 0;
    // Every button but left and right.
    virtual void OnOtherButton(TalGui::ButtonID button, int32_t slot) = 0;
    virtual void OnValueChanged(int32_t row, int32_t value) {}

    // Builds the caption and value texts of every row from (x, y) down, 36 apart, and focuses the
    // initial row's caption.
    void BuildRows(float x, float y, int32_t initialRow);
    // The display text of the row's value; a value outside the row's range shows the nearest label.
    const char* ValueText(int32_t row, char buffer[kValueTextSize]);
    // Enables or greys out a row: a greyed row cannot take the focus.
    void SetRowEnabled(int32_t row, bool enabled);

    const OptionRow* rowTable = nullptr;
    const char* title = nullptr;
    TalGui::Element* parentElement = nullptr;
    TalGui::Element* background = nullptr;
    RowElements* rowElements = nullptr;
    uint8_t closing = 0;
    int32_t rowCount = 0;

protected:
    ~FE_OptionsBase() override;
};

// The race options of the current profile; the single-race and split-screen screens differ in
// their rows and in where confirm leads.
class FE_RaceOptionsBase : public FE_OptionsBase {
public:
    FE_RaceOptionsBase(TalGui::Element* parent, const OptionsInit& init) : FE_OptionsBase(parent, init) {}
    int32_t GetValue(int32_t row) override;
    void SetValue(int32_t row, int32_t value) override;
    void OnValueChanged(int32_t row, int32_t value) override;
    void OnOtherButton(TalGui::ButtonID button, int32_t slot) override;
    static constexpr int32_t kDependentRow = 4;
    // Greys row 4 while the track filter (race option 3) is not 0.
    void ApplyDependentRow(int32_t filterValue);
    virtual void OpenNext(TalGui::Element* root) = 0;
};

class FE_RaceOptions : public FE_RaceOptionsBase {
public:
    explicit FE_RaceOptions(TalGui::Element* parent);
    void OpenNext(TalGui::Element* root) override;
};

class FE_SplitOptions : public FE_RaceOptionsBase {
public:
    explicit FE_SplitOptions(TalGui::Element* parent);
    void OpenNext(TalGui::Element* root) override;
};

class FE_GameOptions : public FE_OptionsBase {
public:
    // Reopens the screen that opened the options when they close.
    class Dlg_Params {
    public:
        virtual ~Dlg_Params() = default;
        virtual void OnDone() = 0;
    };

    FE_GameOptions(TalGui::Element* parent, Dlg_Params* done);
    int32_t GetValue(int32_t row) override;
    void SetValue(int32_t row, int32_t value) override;
    void OnValueChanged(int32_t row, int32_t value) override;
    void OnOtherButton(TalGui::ButtonID button, int32_t slot) override;

    Dlg_Params* done = nullptr;  // static objects of the openers; not owned

protected:
    ~FE_GameOptions() override;
};

// ---- track choice -----------------------------------------------------------------------------------

// Race option 3 chooses between tracks whose mode flag (table 13 row 15) is clear and those where it
// is set.
constexpr int32_t kRaceOptTrackFilter = 3;
constexpr int32_t kRaceOptWins = 13;

struct TrackEntry {
    int32_t column = 0;  // of table 13
    int32_t scenery = 0;
    int32_t hidden = 0;
    int32_t mode = 0;
    int32_t selectable = 0;
    int32_t released = 0;
};

struct TrackGroup {
    int32_t scenery = 0;
    int32_t count = 0;
    int32_t first = 0;
    int32_t hidden = 0;
    int32_t mode = 0;
    int32_t selected = 0;
};

// The tracks of table 13, selectable first and grouped by scenery; the group and row of the current
// track become current (group 0, row 0 when it is not listed).
struct TrackChoice {
    void Build(int32_t currentTrack, int32_t filterOption);
    const TrackGroup* Group() const;
    const TrackEntry* Entry(int32_t rowInGroup) const;

    std::vector<TrackEntry> entries;
    std::vector<TrackGroup> groups;
    int32_t currentGroup = 0;
};

// printf into a buffer of 32 characters.
constexpr int kShortTextSize = 32;
void FormatShort(char out[kShortTextSize], const char* format, ...);

class FE_TrackSel1 : public TalGui::Dialog {
public:
    class ListParams : public TalGui::Elem_List1::Dlg_Params {
    public:
        TalGui::Element* CreateRow(TalGui::Elem_List1* list, TalGui::Point position, TalGui::Point size,
                                   int32_t row) override;
        FE_TrackSel1* screen = nullptr;
    };

    explicit FE_TrackSel1(TalGui::Element* parent);
    void OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) override;
    void OnFocusGained(TalGui::Element* oldFocus, TalGui::Element* newFocus, int32_t slot) override;
    // The rows die before the screen: their focus moves must not reach the screen's texts.
    void OnKill() override { closing = 1; }
    void BuildTrackList();

    TalGui::Element* background = nullptr;
    TalGui::Elem_Ghost* previewFrame = nullptr;
    TalGui::Elem_Text* sceneryText = nullptr;
    TalGui::Elem_List1* list = nullptr;
    TalGui::Elem_Image* leftArrow = nullptr;
    TalGui::Elem_Image* rightArrow = nullptr;
    int32_t currentTrack = 0;
    TrackChoice choice;
    uint8_t closing = 0;
};

class FE_TrackSel2 : public TalGui::Dialog {
public:
    explicit FE_TrackSel2(TalGui::Element* parent);
    void OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) override;
    void ShowTrack();

    TalGui::Element* background = nullptr;
    TalGui::Elem_Text* trackName = nullptr;
    TalGui::Elem_Text* lengthText = nullptr;
    TalGui::Elem_Text* changeText = nullptr;
    TalGui::Elem_Text* confirmText = nullptr;
    TalGui::Elem_Image* picture = nullptr;
    int32_t currentTrack = 0;
    TrackChoice choice;
    int32_t shownIndex = 0;
};

// The scenery picture collage beside the track and start-location lists: the motorway set or the
// city set.
void ShowScenePreview(TalGui::Element* frame, bool motorway);
// The frame of the scenery preview beside a grouped list, and the group's caption above the list.
TalGui::Elem_Ghost* NewScenePreviewFrame(TalGui::Element* background, TalGui::Elem_Text*& sceneryText);

// ---- car choice -------------------------------------------------------------------------------------

constexpr int32_t kPaintCount = 29;

// "CarImages\" + the part of a picture reference after its first backslash; false (no picture) when
// that name could leave the picture folder.
bool CarImagePath(const std::string& reference, std::string& out);

class FE_CarSel1 : public TalGui::Dialog {
public:
    class ListParams : public TalGui::Elem_List1::Dlg_Params {
    public:
        TalGui::Element* CreateRow(TalGui::Elem_List1* list, TalGui::Point position, TalGui::Point size,
                                   int32_t row) override;
        FE_CarSel1* screen = nullptr;
    };

    FE_CarSel1(TalGui::Element* parent, const IdList* filter);
    void OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) override;
    void OnFocusGained(TalGui::Element* oldFocus, TalGui::Element* newFocus, int32_t slot) override;
    void OnKill() override { closing = 1; }
    void BuildCarList();

    TalGui::Element* background = nullptr;
    TalGui::Elem_Ghost* pictureFrame = nullptr;
    TalGui::Elem_Text* classText = nullptr;
    TalGui::Elem_List1* list = nullptr;
    TalGui::Elem_Image* leftArrow = nullptr;
    TalGui::Elem_Image* rightArrow = nullptr;
    int32_t currentCar = 0;
    CarList cars;
    uint8_t closing = 0;

protected:
    ~FE_CarSel1() override;
};

class FE_CarSel2 : public TalGui::Dialog {
public:
    FE_CarSel2(TalGui::Element* parent, const IdList* filter);
    void OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) override;
    void ShowCar();

    TalGui::Element* background = nullptr;
    TalGui::Elem_Text* carName = nullptr;
    TalGui::Elem_Text* paintName = nullptr;
    TalGui::Elem_Text* changeCar = nullptr;
    TalGui::Elem_Text* changeColour = nullptr;
    TalGui::Elem_Text* confirmText = nullptr;
    TalGui::Elem_Image2* picture = nullptr;
    int32_t currentCar = 0;
    int32_t paint = 0;
    CarList cars;

protected:
    ~FE_CarSel2() override;
};

// The car choice of a split-screen race: four panels, one per controller slot (0 the keyboard), each
// listening to its own controller. A player joins, picks a class and a car and confirms; once two or
// more have joined and all of them are ready, the race data takes the field and the race loads.
class FE_SplitCarSel : public TalGui::Dialog {
public:
    static constexpr int kPanels = 4;
    // Panel states.
    static constexpr int32_t kNoController = 1;
    static constexpr int32_t kNotJoined = 2;
    static constexpr int32_t kChoosing = 3;
    static constexpr int32_t kReady = 4;

    struct Panel {
        int32_t slot = 0;
        int32_t state = kNoController;
        TalGui::Elem_Text* box = nullptr;
        TalGui::Elem_Text* label = nullptr;
        TalGui::Elem_Text* joinText = nullptr;
        TalGui::Elem_Text* noControllerText = nullptr;
        TalGui::Elem_Text* carText = nullptr;
        TalGui::Elem_Text* readyText = nullptr;
        TalGui::Elem_Image* leftArrow = nullptr;
        TalGui::Elem_Image* rightArrow = nullptr;
        TalGui::Elem_Image* upArrow = nullptr;
        TalGui::Elem_Image* downArrow = nullptr;
        TalGui::Elem_Ghost* pictureArea = nullptr;
        std::string picturePath;  // of the newest picture made in the area
    };

    explicit FE_SplitCarSel(TalGui::Element* parent);
    bool OnUpdate(float dt) override;
    void OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) override;
    // A request of 0 takes the state from the panel's controller.
    void SetPanelState(int32_t panel, int32_t state);
    void RefreshPanel(int32_t panel);

    TalGui::Element* background = nullptr;
    CarList cars[kPanels];
    Panel panels[kPanels];
    std::string labels[kPanels];

protected:
    ~FE_SplitCarSel() override;
};

// Controller slot 0 .. 3 has an input device; the split-screen car choice asks every frame.
bool ControllerSlotHasDevice(int32_t slot);

// ---- results ----------------------------------------------------------------------------------------

class FE_RaceResults : public TalGui::Dialog {
public:
    explicit FE_RaceResults(TalGui::Element* parent);
    static FE_RaceResults* Create(TalGui::Element* parent);
    void OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) override;

    uint8_t nextRace = 0;
    uint8_t failedMission = 0;
};

