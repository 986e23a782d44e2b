// The career screens: the hub with the completion and the score, the case list, the difficulty
// choice, the start locations of the career's first case, the case-completion screen with what the
// case releases, and the mission list of the cheat mode. The career state itself is the front end's
// MissionsCasesData; these screens choose a case, start its missions and show its progress.
#pragma once

#include <cstdint>
#include <vector>

#include "frontend/Screens.h"
#include "gui/Widgets.h"

// printf into an 80-character buffer.
constexpr int kBuffer80Size = 80;
void FormatBuffer80(char out[kBuffer80Size], const char* format, ...);

// Fills the race data with the current case's next mission, marks the race as that case's for the
// end of the race, and opens the loading screen under the root, or, with saveFirst, the screen that
// saves the profile and then opens it; false (nothing opened) when the case has no mission to drive.
bool StartCaseMission(TalGui::Element* root, bool saveFirst = false);
// A case the level script started during the drive that just ended becomes the current case and is
// opened for the case list; nothing when no case waits.
void OpenCaseStartedInTown();

class FE_CasesMain : public TalGui::Dialog {
public:
    class RestartParams;
    class OptionsReturn;
    explicit FE_CasesMain(TalGui::Element* parent);
    void OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) override;
};

class FE_CaseSel1 : public TalGui::Dialog {
public:
    class StartCaseParams;
    class ListParams : public TalGui::Elem_List1::Dlg_Params {
    public:
        TalGui::Element* CreateRow(TalGui::Elem_List1* list, TalGui::Point position, TalGui::Point size,
                                   int32_t row) override;
        FE_CaseSel1* screen = nullptr;
    };

    explicit FE_CaseSel1(TalGui::Element* parent);
    void OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) override;
    void OnFocusGained(TalGui::Element* oldFocus, TalGui::Element* newFocus, int32_t slot) override;
    void OnKill() override { closing = 1; }
    void BuildCaseList();

    TalGui::Element* background = nullptr;
    TalGui::Elem_List1* list = nullptr;
    TalGui::Elem_Text* bestText = nullptr;
    TalGui::Elem_Text* progressText = nullptr;
    TalGui::Elem_Text* missionCountText = nullptr;
    int32_t currentCase = -1;
    std::vector<int32_t> entries;  // indices of the listed case records
    uint8_t closing = 0;
};

class FE_CaseDiffi : public TalGui::Dialog {
public:
    class DifficultyParams;
    explicit FE_CaseDiffi(TalGui::Element* parent);

    TalGui::Element* background = nullptr;
    int32_t preselected = 1;
};

// One start location of the location list.
struct LocationChoiceEntry {
    int32_t column;
    int32_t group;
    int32_t kind;  // 0 plain, 1 a marked place, 2 a collectable (never a start)
    int32_t selectable;
    int32_t released;
};
// Selectable first, then by group, kind, released first and column; true when a comes before b.
bool CompareStartLocations(const LocationChoiceEntry& a, const LocationChoiceEntry& b);

struct LocationGroup {
    int32_t scenery;
    int32_t count;
    int32_t first;
    int32_t selected;
};

class FE_TargetSel1 : public TalGui::Dialog {
public:
    class ListParams : public TalGui::Elem_List1::Dlg_Params {
    public:
        TalGui::Element* CreateRow(TalGui::Elem_List1* list, TalGui::Point position, TalGui::Point size,
                                   int32_t row) override;
        FE_TargetSel1* screen = nullptr;
    };

    explicit FE_TargetSel1(TalGui::Element* parent);
    void OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) override;
    void OnFocusGained(TalGui::Element* oldFocus, TalGui::Element* newFocus, int32_t slot) override;
    void OnKill() override { closing = 1; }
    void BuildLocationList();
    const LocationChoiceEntry* Entry(int32_t row) const;

    TalGui::Element* background = nullptr;
    TalGui::Elem_Ghost* previewFrame = nullptr;
    TalGui::Elem_List1* list = nullptr;
    TalGui::Elem_Text* sceneryText = nullptr;
    TalGui::Elem_Image* leftArrow = nullptr;
    TalGui::Elem_Image* rightArrow = nullptr;
    int32_t currentRow = 0;
    std::vector<LocationChoiceEntry> entries;
    int32_t currentGroup = 0;
    std::vector<LocationGroup> groups;
    uint8_t closing = 0;
};

class FE_CaseDone : public TalGui::Dialog {
public:
    explicit FE_CaseDone(TalGui::Element* parent);
    void OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) override;

    uint8_t careerCompleted = 0;
};

class FE_MissCheat : public TalGui::Dialog {
public:
    class ListParams : public TalGui::Elem_List1::Dlg_Params {
    public:
        TalGui::Element* CreateRow(TalGui::Elem_List1* list, TalGui::Point position, TalGui::Point size,
                                   int32_t row) override;
        FE_MissCheat* screen = nullptr;
    };

    explicit FE_MissCheat(TalGui::Element* parent);
    void OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) override;
    void OnFocusGained(TalGui::Element* oldFocus, TalGui::Element* newFocus, int32_t slot) override;
    void OnKill() override { closing = 1; }
    void BuildMissionList();

    TalGui::Element* background = nullptr;
    TalGui::Elem_Text* caseText = nullptr;
    TalGui::Elem_List1* list = nullptr;
    int32_t currentCase = 0;
    int32_t currentMission = 0;
    uint8_t closing = 0;
};
