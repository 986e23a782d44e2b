/*
 * Runs the front end's career menus: the hub, the case list, the difficulty question, the start
 * locations, the mission list and the screen shown after a finished case. A screen hands over by
 * creating its successor under the GUI root and then killing itself, so nothing passes directly
 * between them. What the next screen needs travels in shared state instead: the current case, its
 * record, the start mission, the location column and the race's game kind. Those values have to be
 * written before the successor is created or the race is built. Races that start from here go
 * through StartCaseMission, which reports failure so that the caller can stay open or fall back to
 * another screen.
 */
#include "frontend/CareerScreens.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "frontend/ChoiceWidgets.h"
#include "frontend/Profiles.h"
#include "frontend/RaceMenus.h"
#include "frontend/ScreenFactory.h"
#include "gui/Animator.h"
#include "gui/Font.h"
#include "gui/GuiManager.h"
#include "gui/dataset/GuiDataSet.h"
#include "race/MissionsCasesData.h"
#include "race/ProfileData.h"
#include "race/RaceData.h"
#include "core/RaceSettings.h"
#include "shell/FrontEndInterface.h"
#include "shell/Notifications.h"

namespace {

// Row numbers inside the data tables. A table keeps one property per row and one case, location or
// car per column, so a lookup pairs one of these with an id or column number.
constexpr int32_t kCaseNameRow = 7;
constexpr int32_t kCaseCarChoiceRow = 25;
constexpr int32_t kLocationPresentRow = 1;
constexpr int32_t kLocationSceneryRow = 2;
constexpr int32_t kLocationNameRow = 4;
constexpr int32_t kLocationMarkerRow = 27;
constexpr int32_t kLocationCollectableRow = 28;
constexpr int32_t kLocationCarsRow = 29;
constexpr int32_t kSceneryNameRow = 5;
constexpr int32_t kCarNameRow = 3;
constexpr int32_t kCarClassNameRow = 52;

// These are case ids, not positions in the case list. They have to go through FindCaseIndex before
// they can index the records.
constexpr int32_t kLocationCaseId = 1;
constexpr int32_t kHubCaseId = 28;
constexpr int32_t kClosingCaseId = 49;
constexpr int32_t kClosingCaseCar = 2;
constexpr int32_t kRaceOptCareerDone = 14;

constexpr uint32_t kLockedRowColour = 0xFF604020;
constexpr uint32_t kFocusWhite = 0xFFFFFFFF;

// The three accessors give null while the front end or the object itself is missing, which is why
// the callers below test the result before using it.
TalGui::IDataSet* Data() { return gFrontEnd ? gFrontEnd->dataSet : nullptr; }
RaceData* Race() { return gFrontEnd ? gFrontEnd->raceData : nullptr; }
MissionsCasesData* Career() { return gFrontEnd ? gFrontEnd->missionsCasesData : nullptr; }



std::string LanguageText(int32_t id) {
    TalGui::IDataSet* data = Data();
    return data ? data->GetText(id) : std::string();
}

// Turns a list position into a record and rejects positions outside the list. The pointer refers
// into the case vector, so it must not be kept across a change of that vector's size.
CaseRecord* CaseAt(int32_t index) {
    MissionsCasesData* career = Career();
    if (!career || index < 0 || index >= static_cast<int32_t>(career->cases.size())) return nullptr;
    return &career->cases[static_cast<size_t>(index)];
}

CaseRecord* CurrentCase() { return Career() ? CaseAt(Career()->currentCase) : nullptr; }

// StartCaseMission reads the kind back from the race data, so it has to be set before that call.
void SetGameKind(int32_t kind) {
    if (RaceData* race = Race()) race->gameKind = kind;
}

bool CaseReleased(const CaseRecord& c) { return Career() && Career()->IsCaseReleased(c.id); }

// Opened (by the mission list or by the town's start of the case), or released and either done or
// under way: a released case that was never played is first started in the town.
bool CasePlayable(const CaseRecord& c) {
    // A released case with result -1 and currentMission 0 is not playable yet. With currentMission
    // 2, or with a result of 0 or more, it is. The flag alone is enough even for an unreleased
    // case.
    return c.secondFlag != 0 || (CaseReleased(c) && (c.result >= 0 || c.currentMission > 0));
}

// The case with that id, when the data set has it with missions; its record becomes current.
CaseRecord* MakeCurrent(int32_t id) {
    // The returned record is not compared with the id here, and its mission count is not looked
    // at. Callers that depend on either test the record themselves, as the hub does.
    MissionsCasesData* career = Career();
    if (!career || career->cases.empty()) return nullptr;
    career->currentCase = career->FindCaseIndex(id);
    return CurrentCase();
}

TalGui::Elem_Text* LabelText(TalGui::Element* parent, float x, float y, const char* text, uint32_t align) {
    return NewFittedText(parent, {x, y}, {160.0f, 42.0f}, kMenuFont, text, kCaptionColour, align);
}

// The element is fitted again after the change because its old size belongs to the previous text.
// A null element is ignored, so callers can pass labels that failed to build.
void SetShownText(TalGui::Elem_Text* e, const std::string& text) {
    if (!e) return;
    e->SetText(text.c_str());
    e->FitToText();
}

// Tiles of the hub's collage on its 624 x 400 sheet and of the case list's on 312 x 976.
constexpr SheetTile kHubTiles[] = {
    {181, 323, 122, 356, 5, 5, 0.12f, 0.1f},
    {259, 321, 216, 384, 137, 5, 0.22f, 0.1f},
    {227, 511, 245, 150, 363, 232, 0.32f, 0.1f},
    {74, 425, 216, 217, 363, 5, 0.42f, 0.1f},
};
constexpr SheetTile kCaseListTiles[] = {
    {853, 373, 257, 311, 5, 5, 0.22f, 0.1f},
    {850, 372, 242, 302, 5, 326, 0.42f, 0.1f},
    {799, 370, 297, 332, 5, 638, 0.62f, 0.1f},
};

void AddCollage(TalGui::Element* parent, const char* background, TalGui::Point at, const char* sheet,
                const SheetTile* tiles, int count, float w, float h) {
    // The buffer has room for four tiles, and the count is cut to four so that a longer table
    // cannot overrun it.
    float records[4 * kTileFloats];
    count = std::min(count, 4);
    TileRecords(tiles, count, w, h, records);
    TalGui::AddFadingImage(background, at, parent);
    TalGui::AddSlidingImages(count, records, parent, sheet);
}

// The hub's entries: the case at a start location, the case list, single race, case 28, options, back.
const MenuEntry kHubMenu[] = {{"[261]", 1, 30.0f}, {"[260]", 2, 30.0f}, {"[57]", 3, 30.0f},
                              {"[410]", 6, 60.0f}, {"[5]", 4, 30.0f},   {"[3]", 5, 90.0f}};

// Clearing the focusable flag is what takes the entry out of use, since confirm acts on the
// focused id. The colour only shows that state. An id that is not on the screen is ignored.
void Grey(TalGui::Element* screen, int32_t id) {
    TalGui::Element* e = screen->FindById(id, screen);
    if (!e) return;
    e->flags &= ~TalGui::kFlagFocusable;
    e->colour = kMenuTextDisabled;
}

// The record of the case with that id, none when the data set lacks the case.
const CaseRecord* FindCase(int32_t id) {
    MissionsCasesData* career = Career();
    if (!career || career->cases.empty()) return nullptr;
    // The index is used without a range check, so FindCaseIndex has to give a valid one whenever
    // the list is not empty. Comparing the id afterwards rejects the record of a different case.
    const CaseRecord& c = career->cases[static_cast<size_t>(career->FindCaseIndex(id))];
    return c.id == id ? &c : nullptr;
}

bool HasMissions(int32_t id) {
    const CaseRecord* c = FindCase(id);
    return c && c->missionCount > 0;
}

bool AnyCaseListed() {
    MissionsCasesData* career = Career();
    if (!career) return false;
    for (const CaseRecord& c : career->cases)
        if (c.present && career->IsCaseReleased(c.id)) return true;
    return false;
}

}  // namespace

// Output longer than the buffer is cut to kBuffer80Size - 1 characters and still terminated. The
// arguments must match the format exactly, because the variadic call does not check them.
void FormatBuffer80(char out[kBuffer80Size], const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(out, kBuffer80Size, format, args);
    va_end(args);
}

// Expects the current case and the game kind to be set already. Returns false before the phase is
// changed or a loading screen is created, so a caller may simply stay open. After true the next
// screen exists and the caller should kill itself.
bool StartCaseMission(TalGui::Element* root, bool saveFirst) {
    MissionsCasesData* career = Career();
    RaceData* race = Race();
    if (!career || !race || !root) return false;
    if (!career->BuildMissionRace(race, ProfileFieldChoices())) return false;
    // The end of the race books it to the case; the open town's drive (no missions to win) ends in the
    // hub instead, and the closing case in the game-goal screen.
    if (race->gameKind == kKindCase) {
        // The position indexes the list directly, so currentCase must name an existing record by
        // now. Slot and result are noted as they stand before the race, apart from the record that
        // may change afterwards.
        CaseRecord& c = career->cases[static_cast<size_t>(career->currentCase)];
        career->runningCaseSlot = career->currentCase;
        career->runningCaseResult = c.result;
        c.kind = race->gameKind;
    }
    if (gFrontEnd) gFrontEnd->gamePhase = kPhaseRace;
    if (saveFirst) FE_WaitSave::Create(root);
    else NewLoading1(root);
    return true;
}

void OpenCaseStartedInTown() {
    MissionsCasesData* career = Career();
    // The flag below goes to whichever record currentCase names once TakeScriptStartedCase has
    // returned true. When it returns false, no record is touched.
    if (!career || !career->TakeScriptStartedCase()) return;
    // The case is open from now on: the case list starts it, in this run and after a restart.
    if (CaseRecord* c = CurrentCase()) c->secondFlag = 1;
}

// ---- career hub -------------------------------------------------------------------------------------

class FE_CasesMain::RestartParams : public FE_Requester1::Dlg_Params {
public:
    RestartParams() {
        // The first text is not counted among the three answers, which are numbered from 1. The
        // array is static because the params only hold a pointer to it, and Clone copies that
        // pointer rather than the texts.
        static const char* const kTexts[] = {"[1029]", "[20]", "[28]", "[3]"};
        texts = kTexts;
        count = 3;
        focusButton = 2;
    }
    void OnAction(int32_t answer, TalGui::Dialog* owner) override {
        if (!owner) return;
        // Answer 1 restarts the case at its first mission and answer 2 goes on with the stored
        // one. Anything else only plays the back sound and leaves the owner open.
        if (answer != 1 && answer != 2) {
            owner->PlaySound(kSoundBack);
            return;
        }
        owner->PlaySound(kSoundConfirm);
        if (answer == 1)
            if (CaseRecord* c = CurrentCase()) c->currentMission = 0;
        // If the race cannot be built the owner stays alive, so the player is not left without a
        // screen.
        if (StartCaseMission(GuiRoot(owner))) owner->Kill();
    }
    // The button handler builds these params as a local variable. A copy on the heap lets them
    // outlive that handler while the question is still open.
    Dlg_Params* Clone() const override { return new RestartParams(*this); }
};

class FE_CasesMain::OptionsReturn : public FE_GameOptions::Dlg_Params {
public:
    // The hub has killed itself by the time the options are finished, so returning means building
    // a new one under the stored root.
    void OnDone() override { NewCasesMain(root); }
    TalGui::Element* root = nullptr;
};

FE_CasesMain::FE_CasesMain(TalGui::Element* parent) : Dialog(parent, parent ? parent->gui : nullptr) {
    SetGameKind(kKindCase);
    // A negative value means that no mission was picked by hand. Resetting it here keeps an
    // earlier pick in the mission list from moving the start of a case chosen later.
    if (MissionsCasesData* career = Career()) career->startMission = -1;
    if (gFrontEnd) gFrontEnd->gamePhase = kPhaseRace;
    BackGroundParams bg;
    bg.caption = "[262]";
    TalGui::Element* background = NewBackGround(this, bg);
    AddCollage(background, "Animations\\Roster_BG.tga", {0.0f, 300.0f}, "Animations\\Roster.tga", kHubTiles,
               static_cast<int>(std::size(kHubTiles)), 624.0f, 400.0f);
    // The numbers in the menu table are the ids the button handler switches on, and they do not
    // follow the display order: entry 6 stands between 3 and 4.
    AddMenuItems(this, static_cast<int32_t>(std::size(kHubMenu)), kHubMenu, 2, 0.0f);

    char text[kBuffer80Size];
    const auto value = [&](float x, float y, const char* shown, uint32_t align) {
        if (TalGui::Elem_Text* e = NewFittedText(background, {x, y}, {0.0f, 42.0f}, kMenuFont, "", kCaptionColour, align)) {
            e->SetText(shown);
            e->FitToText();
        }
    };
    NewFittedText(background, {360.0f, 140.0f}, {0.0f, 42.0f}, kMenuFont, "[739]", kCaptionColour, 18);
    FormatBuffer80(text, "%i%%", Career() ? Career()->GetCompletionPercent() : 0);
    value(380.0f, 140.0f, text, 16);
    NewFittedText(background, {360.0f, 176.0f}, {0.0f, 42.0f}, kMenuFont, "[550]", kCaptionColour, 18);
    // FormatThousands writes into this buffer, so it has to live until the label has been filled.
    char thousands[32];
    value(380.0f, 176.0f,
          FormatThousands(gFrontEnd && gFrontEnd->profile ? gFrontEnd->profile->scoreTotal : 0, thousands), 16);

    // An entry leads somewhere only when the data set has what it starts: the case list its released
    // cases, the start locations the career's first case, entry 6 case 28.
    if (!HasMissions(kLocationCaseId) || !Career() || !Career()->IsCaseReleased(kLocationCaseId)) Grey(this, 1);
    if (!AnyCaseListed()) Grey(this, 2);
    if (!HasMissions(kHubCaseId)) Grey(this, 6);
}

// The button is first turned into an entry id, with 0 for nothing to do. Branches that opened
// another screen break out to the shared Kill at the end, while those that return leave the hub
// open.
void FE_CasesMain::OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) {
    TalGui::Element* root = GuiRoot(this);
    MissionsCasesData* career = Career();
    // The mission list belongs to the cheat mode: X opens it there only.
    const int32_t id = button == TalGui::kButtonX ? (gCheatMode != 0 ? 10 : 0)
                       : button == TalGui::kButtonConfirm ? FocusedId(this, slot)
                                                          : 0;
    switch (id) {
        case 1: {
            CaseRecord* c = MakeCurrent(kLocationCaseId);
            if (!c || c->missionCount <= 0) return;
            // The record keeps difficulty one up, so 2 is the middle level. It is set here because
            // this path goes to the locations and cars without passing the difficulty question.
            c->difficulty = 2;
            PlaySound(kSoundConfirm);
            // A car chosen earlier is restored in both places that hold it, the race data and the
            // career. A negative value means no car has been chosen.
            if (c->chosenCar >= 0 && career) {
                if (RaceData* race = Race()) race->playerCarRow = c->chosenCar;
                career->StartCarIndex = c->chosenCar;
            }
            SetGameKind(kKindCaseAtLocation);
            NewTargetSel1(root);
            break;
        }
        case 2:
            PlaySound(kSoundConfirm);
            SetGameKind(kKindCase);
            NewCaseSel1(root);
            break;
        case 3:
            PlaySound(kSoundConfirm);
            SetGameKind(kKindSingleRace);
            NewRaceOptions(root);
            break;
        case 4: {
            PlaySound(kSoundConfirm);
            // Static because the hub is killed right after this branch while the options screen
            // still needs the object. The root is refreshed on each visit.
            static OptionsReturn back;
            back.root = root;
            NewGameOptions(root, &back);
            break;
        }
        case 5:
            PlaySound(kSoundBack);
            NewMainDialog(root);
            break;
        case 6: {
            CaseRecord* c = MakeCurrent(kHubCaseId);
            // The id is compared because the lookup may have landed on another record, which must
            // not be started in place of case 28.
            if (!c || c->id != kHubCaseId || c->missionCount <= 0) return;
            c->difficulty = 2;
            PlaySound(kSoundConfirm);
            // With no mission completed there is nothing to lose, so the case starts at once.
            // Otherwise the player is asked whether to restart or go on.
            if (c->currentMission == 0) {
                career->SelectCase28(Race());
                SetGameKind(kKindCase);
                if (!StartCaseMission(root)) return;
                break;
            }
            RestartParams ask;
            NewRequester1(&ask, this);
            // Returning instead of breaking keeps the hub alive underneath the question. It is
            // killed only once an answer has started a race.
            return;
        }
        case 10:
            if (!career || career->cases.empty()) return;
            SetGameKind(kKindCase);
            NewMissCheat(root);
            break;
        default: return;
    }
    Kill();
}

// ---- case list --------------------------------------------------------------------------------------

class FE_CaseSel1::StartCaseParams : public FE_Requester1::Dlg_Params {
public:
    StartCaseParams() {
        static const char* const kTexts[] = {"[741]", "[20]", "[28]", "[3]"};
        texts = kTexts;
        count = 3;
        focusButton = 2;
    }
    void OnAction(int32_t answer, TalGui::Dialog* owner) override {
        if (!owner) return;
        if (answer == 3) {
            owner->PlaySound(kSoundBack);
            return;
        }
        // Unknown answers are dropped without a sound and leave everything as it is.
        if (answer != 1 && answer != 2) return;
        owner->PlaySound(kSoundConfirm);
        TalGui::Element* root = GuiRoot(owner);
        // Starting over also forgets the car. With chosenCar at -1 the difficulty step does not
        // put the old car back into the race data. Going on skips that step and uses the record as
        // stored.
        if (answer == 1) {
            if (CaseRecord* c = CurrentCase()) {
                c->currentMission = 0;
                c->chosenCar = -1;
            }
            NewCaseDiffi(root);
        } else if (!StartCaseMission(root)) {
            return;
        }
        owner->Kill();
    }
    Dlg_Params* Clone() const override { return new StartCaseParams(*this); }
};

FE_CaseSel1::FE_CaseSel1(TalGui::Element* parent) : Dialog(parent, parent ? parent->gui : nullptr) {
    if (MissionsCasesData* career = Career()) {
        const int32_t n = static_cast<int32_t>(career->cases.size());
        // The entries hold positions in the case list, not ids, and keep its order. Cases within
        // the present count are listed even when locked, and those behind it appear only once
        // released.
        for (int32_t i = 0; i < n; ++i)
            if (i < career->presentCaseCount || career->IsCaseReleased(career->cases[static_cast<size_t>(i)].id))
                entries.push_back(i);
    }
    BackGroundParams bg;
    bg.caption = "[260]";
    background = NewBackGround(this, bg);
    AddCollage(background, "Animations\\Cases_BG.tga", {700.0f, 300.0f}, "Animations\\Cases.tga", kCaseListTiles,
               static_cast<int>(std::size(kCaseListTiles)), 312.0f, 976.0f);
    LabelText(background, 840.0f, 175.0f, "[739]", 18);
    // The three value labels hold a placeholder until a row gains focus and OnFocusGained fills
    // them.
    progressText = LabelText(background, 1020.0f, 175.0f, "xxx", 16);
    LabelText(background, 840.0f, 211.0f, "[740]", 18);
    bestText = LabelText(background, 1020.0f, 211.0f, "xxx", 16);
    LabelText(background, 840.0f, 247.0f, "[74]", 18);
    missionCountText = LabelText(background, 1020.0f, 247.0f, "xxx", 16);
    if (!entries.empty()) currentCase = entries.front();
    BuildCaseList();
    // Without any row the dialog takes the focus itself, so that the screen still has a focused
    // element.
    if (!list) FocusElement(this);
}

void FE_CaseSel1::BuildCaseList() {
    // An empty list builds nothing and leaves the list pointer untouched, which is what the
    // constructor tests afterwards.
    if (entries.empty()) return;
    ListParams rows;
    rows.screen = this;
    ReplaceChoiceList(background, list, rows, static_cast<int32_t>(entries.size()), 0);
}

TalGui::Element* FE_CaseSel1::ListParams::CreateRow(TalGui::Elem_List1* owner, TalGui::Point position,
                                                    TalGui::Point size, int32_t row) {
    const CaseRecord* c =
        screen && row >= 0 && row < static_cast<int32_t>(screen->entries.size()) ? CaseAt(screen->entries[static_cast<size_t>(row)]) : nullptr;
    std::string text = c ? DataCellText(kTableCases, kCaseNameRow, c->id) : std::string();
    const bool playable = c && CasePlayable(*c);
    // A mission under way wins over an earlier result: currentMission 3 with result 1 shows the
    // pin, and currentMission 0 with result 1 shows the done mark. A released case not yet started
    // in the town gets the open mark but keeps the locked colour.
    if (c && playable)
        text += c->currentMission > 0 ? " ${Pin}" : c->result >= 0 ? " ${HChen}" : " ${FChen}";
    else if (c)
        text += CaseReleased(*c) ? " ${FChen}" : " ${Schloss}";
    return NewRowText(owner, position, size, text, 42.0f, 33, playable ? kMenuTextColour : kLockedRowColour,
                      playable ? kFocusWhite : kMenuTextColour);
}

void FE_CaseSel1::OnFocusGained(TalGui::Element* oldFocus, TalGui::Element* newFocus, int32_t slot) {
    // Row ids start at 1 and entry positions at 0, hence the subtraction. Focus changes on other
    // elements, or while the dialog is closing, must not change the selected case.
    if (!closing && list && newFocus && newFocus->parent == list && newFocus->id >= 1 &&
        newFocus->id - 1 < static_cast<int32_t>(entries.size())) {
        currentCase = entries[static_cast<size_t>(newFocus->id - 1)];
        if (const CaseRecord* c = CaseAt(currentCase)) {
            char text[kBuffer80Size] = {};
            if (c->missionCount > 0) {
                // A case with a result and no mission under way counts as 100. Otherwise the share
                // is rounded to the nearest whole number by adding half the divisor: 2 of 7
                // missions gives (200 + 3) / 7 = 29. The enclosing test keeps the divisor from
                // being zero.
                const int32_t p = c->result >= 0 && c->currentMission <= 0
                                      ? 100
                                      : (c->currentMission * 100 + c->missionCount / 2) / c->missionCount;
                FormatBuffer80(text, gFrontEnd && gFrontEnd->language == kLanguageFrench ? "%i %%" : "%i%%", p);
            }
            SetShownText(progressText, text);
            // Results 0 to 2 map to texts 606 to 608, the same ones the difficulty question uses.
            // A higher result is capped at 608, and a negative one shows text 17.
            SetShownText(bestText, LanguageText(c->result < 0 ? 17 : 606 + std::min(c->result, 2)));
            FormatBuffer80(text, "%i", c->missionCount);
            SetShownText(missionCountText, text);
        }
    }
    // The base class gets every focus change, including those ignored above.
    Dialog::OnFocusGained(oldFocus, newFocus, slot);
}

void FE_CaseSel1::OnButtonDownEvent(TalGui::ButtonID button, int32_t) {
    TalGui::Element* root = GuiRoot(this);
    if (button == TalGui::kButtonConfirm) {
        // With no case listed there is nothing to start.
        CaseRecord* c = CaseAt(currentCase);
        // Locked rows can be focused, so the check has to sit here. Confirming one does nothing
        // and makes no sound.
        if (!c || !CasePlayable(*c)) return;
        PlaySound(kSoundConfirm);
        // This has to come before the difficulty screen or the question is created, since both
        // read the case through CurrentCase. Career() cannot be null here because CaseAt has just
        // found a record through it.
        Career()->currentCase = currentCase;
        // Zero covers a case not yet begun as well as one that was finished and is being played
        // again. Both choose a difficulty first.
        if (c->currentMission <= 0) {
            NewCaseDiffi(root);
            Kill();
            return;
        }
        StartCaseParams ask;
        NewRequester1(&ask, this);
    } else if (button == TalGui::kButtonBack) {
        PlaySound(kSoundBack);
        NewCasesMain(root);
        Kill();
    }
}

// ---- difficulty -------------------------------------------------------------------------------------

class FE_CaseDiffi::DifficultyParams : public FE_Requester1::Dlg_Params {
public:
    DifficultyParams() {
        static const char* kTexts[] = {"", "[606]", "[607]", "[608]", "", "[366]"};
        // The first text points into this string, so it must outlive the constructor. All
        // instances share it, and building another one replaces the title for those already
        // existing.
        static std::string title;
        const CaseRecord* c = CurrentCase();
        title = c ? DataCellText(kTableCases, kCaseNameRow, c->id) : std::string();
        kTexts[0] = title.c_str();
        texts = kTexts;
        count = 5;
        focusButton = 2;
    }
    void OnAction(int32_t answer, TalGui::Dialog* owner) override {
        if (!owner) return;
        TalGui::Element* root = GuiRoot(owner);
        MissionsCasesData* career = Career();
        CaseRecord* c = CurrentCase();
        // A missing career or case is handled like a cancel, which brings the player back to the
        // case list.
        if (answer == 4 || !career || !c) {
            owner->PlaySound(kSoundBack);
            NewCaseSel1(root);
            owner->Kill();
            return;
        }
        owner->PlaySound(kSoundConfirm);
        // The record keeps the difficulty one up: 1 easy .. 3 hard.
        c->difficulty = std::clamp(answer, 1, 3);
        // This has to be tested before the start mission is applied, because missionCount - 1
        // would otherwise give a negative mission.
        if (c->missionCount <= 0) {
            NewCaseSel1(root);
            owner->Kill();
            return;
        }
        // The mission picked in the mission list is capped to the last one of the case: a pick of
        // 9 in a case with 5 missions starts mission 4, counted from 0.
        if (career->startMission >= 0) c->currentMission = std::min(career->startMission, c->missionCount - 1);
        if (c->chosenCar >= 0) {
            if (RaceData* race = Race()) race->playerCarRow = c->chosenCar;
            career->StartCarIndex = c->chosenCar;
        }
        // A table cell decides whether the player may choose a car. The car screen receives a
        // pointer to the record's own list, so the record has to stay in place meanwhile. Without
        // a choice the race starts directly, and a failed start leads back to the case list.
        if (DataCellInt(kTableCases, kCaseCarChoiceRow, c->id) != 0)
            NewCarSel1(root, &c->allowedCars);
        else if (!StartCaseMission(root))
            NewCaseSel1(root);
        // Each way to this point has created another screen, so the owner can go.
        owner->Kill();
    }
    Dlg_Params* Clone() const override { return new DifficultyParams(*this); }
};

FE_CaseDiffi::FE_CaseDiffi(TalGui::Element* parent) : Dialog(parent, parent ? parent->gui : nullptr) {
    // This screen supplies only the background; the choice is made in the requester opened on top.
    // With preselected at 1 the focus lands on answer 2, the middle difficulty.
    background = NewBackGround(this, BackGroundParams{});
    preselected = 1;
    FocusElement(this);
    DifficultyParams ask;
    ask.focusButton = preselected + 1;
    NewRequester1(&ask, this);
}

// ---- start locations --------------------------------------------------------------------------------

bool CompareStartLocations(const LocationChoiceEntry& a, const LocationChoiceEntry& b) {
    // Selectable entries come first and those of one scenery lie side by side. The constructor's
    // grouping depends on both. Within a scenery the lower kind comes first, then released before
    // locked, and the column number settles what is left.
    if (a.selectable != b.selectable) return a.selectable > b.selectable;
    if (a.group != b.group) return a.group < b.group;
    if (a.kind != b.kind) return a.kind < b.kind;
    if (a.released != b.released) return a.released > b.released;
    return a.column < b.column;
}

FE_TargetSel1::FE_TargetSel1(TalGui::Element* parent) : Dialog(parent, parent ? parent->gui : nullptr) {
    BackGroundParams bg;
    bg.caption = "[744]";
    background = NewBackGround(this, bg);
    previewFrame = NewScenePreviewFrame(background, sceneryText);

    MissionsCasesData* career = Career();
    TalGui::IDataSet* data = Data();
    const int32_t n = data ? data->GetTable(kTableStartLocations).GetRow(kLocationPresentRow).CellCount() : 0;
    // Column 0 is skipped, so a location's column is at least 1. Without table data the count is 0
    // and the screen stays empty.
    for (int32_t column = 1; column < n; ++column) {
        LocationChoiceEntry e{};
        e.column = column;
        e.group = DataCellInt(kTableStartLocations, kLocationSceneryRow, column);
        // The collectable cell takes precedence: a column with both cells set becomes kind 2, and
        // kind 2 is never selectable.
        e.kind = DataCellInt(kTableStartLocations, kLocationCollectableRow, column) > 0   ? 2
                 : DataCellInt(kTableStartLocations, kLocationMarkerRow, column) >= 1 ? 1
                                                                                       : 0;
        e.selectable = DataCellInt(kTableStartLocations, kLocationPresentRow, column) >= 1 && e.group >= 1 && e.kind != 2;
        // Being locked does not remove a location from the choice. It is still listed, but marked,
        // and confirm refuses it.
        e.released = career && career->IsLocationReleased(column) ? 1 : 0;
        entries.push_back(e);
    }
    std::stable_sort(entries.begin(), entries.end(), CompareStartLocations);
    // A value of 0 matches no location, as columns start at 1, and then no group is preselected
    // here.
    const int32_t chosen = career ? career->currentLocationRow : 0;
    // The loop can stop at the first entry that is not selectable, because the sort has moved
    // those to the end.
    for (int32_t i = 0; i < static_cast<int32_t>(entries.size()) && entries[static_cast<size_t>(i)].selectable; ++i) {
        const LocationChoiceEntry& e = entries[static_cast<size_t>(i)];
        // A new group opens whenever the scenery changes. Sorted sceneries 1, 1, 3 give one group
        // starting at entry 0 with two rows and another starting at entry 2 with one row.
        if (groups.empty() || groups.back().scenery != e.group) groups.push_back(LocationGroup{e.group, 0, i, 0});
        LocationGroup& g = groups.back();
        if (e.column == chosen) {
            currentGroup = static_cast<int32_t>(groups.size()) - 1;
            // The count has not been raised for this entry yet, so it equals the entry's row
            // within its group.
            g.selected = g.count;
        }
        ++g.count;
    }
    if (groups.size() >= 2) AddGroupArrows(background, sceneryText, leftArrow, rightArrow);
    BuildLocationList();
    if (!list) FocusElement(this);
}

const LocationChoiceEntry* FE_TargetSel1::Entry(int32_t row) const {
    if (currentGroup < 0 || currentGroup >= static_cast<int32_t>(groups.size())) return nullptr;
    const LocationGroup& g = groups[static_cast<size_t>(currentGroup)];
    // The row is checked against the group's own count, so it cannot run on into the entries of
    // the next scenery.
    if (row < 0 || row >= g.count) return nullptr;
    return &entries[static_cast<size_t>(g.first + row)];
}

void FE_TargetSel1::BuildLocationList() {
    if (currentGroup < 0 || currentGroup >= static_cast<int32_t>(groups.size())) return;
    const LocationGroup& g = groups[static_cast<size_t>(currentGroup)];
    // Each group remembers its selected row, so paging away and back returns to the same location.
    currentRow = g.selected;
    ListParams rows;
    rows.screen = this;
    ReplaceChoiceList(background, list, rows, g.count, g.selected);
    SetShownText(sceneryText, DataCellText(kTableScenarios, kSceneryNameRow, g.scenery));
    // The arrows are placed after the scenery name has been set and refitted, since they are
    // positioned by that text.
    PlaceGroupArrows(sceneryText, leftArrow, rightArrow);
    ShowScenePreview(previewFrame, currentGroup == 0);
}

TalGui::Element* FE_TargetSel1::ListParams::CreateRow(TalGui::Elem_List1* owner, TalGui::Point position,
                                                      TalGui::Point size, int32_t row) {
    const LocationChoiceEntry* e = screen ? screen->Entry(row) : nullptr;
    std::string text = e ? DataCellText(kTableStartLocations, kLocationNameRow, e->column) : std::string();
    const bool released = e && e->released;
    if (e && !released) text += " ${Schloss}";
    return NewChoiceRow(owner, position, size, text, released);
}

void FE_TargetSel1::OnFocusGained(TalGui::Element* oldFocus, TalGui::Element* newFocus, int32_t slot) {
    if (!closing && list && newFocus && newFocus->parent == list && newFocus->id >= 1 && Entry(newFocus->id - 1)) {
        currentRow = newFocus->id - 1;
        // Indexing the group is valid here because Entry has already checked currentGroup.
        groups[static_cast<size_t>(currentGroup)].selected = currentRow;
    }
    Dialog::OnFocusGained(oldFocus, newFocus, slot);
}

void FE_TargetSel1::OnButtonDownEvent(TalGui::ButtonID button, int32_t) {
    TalGui::Element* root = GuiRoot(this);
    MissionsCasesData* career = Career();
    switch (button) {
        case TalGui::kButtonConfirm: {
            // Without a selectable location there is nothing to confirm.
            const LocationChoiceEntry* e = Entry(currentRow);
            if (!e || !e->released || !career) return;
            PlaySound(kSoundConfirm);
            // The column is stored first, which also lets this screen preselect it next time. The
            // car list of the location is parsed last, so the filter handed to the car screen
            // holds what this column's cell says.
            career->currentLocationRow = e->column;
            career->BuildStartLocations();
            career->BuildCaseCarFilter(false);
            career->locationCarFilter.Parse(DataCellText(kTableStartLocations, kLocationCarsRow, e->column).c_str());
            NewCarSel1(root, &career->locationCarFilter);
            Kill();
            return;
        }
        case TalGui::kButtonBack:
            PlaySound(kSoundBack);
            NewCasesMain(root);
            Kill();
            return;
        case TalGui::kButtonLeft:
        case TalGui::kButtonRight: {
            const int32_t count = static_cast<int32_t>(groups.size());
            if (count < 1) return;
            PlaySound(kSoundScroll);
            // The last argument is true for a step to the right. The list is then rebuilt from the
            // new group.
            currentGroup = TalGui::CycledIndex(currentGroup, count, button != TalGui::kButtonLeft);
            BuildLocationList();
            return;
        }
        default: return;
    }
}

// ---- case completed ---------------------------------------------------------------------------------

FE_CaseDone::FE_CaseDone(TalGui::Element* parent) : Dialog(parent, parent ? parent->gui : nullptr) {
    // Creating this screen is what books the case as completed, so it should be created once per
    // finished case. Difficulty 3 in the record is booked as result 2, and difficulty 0 as -1.
    MissionsCasesData* career = Career();
    CaseRecord* c = CurrentCase();
    TalGui::Element* background = NewBackGround(this, BackGroundParams{});
    TalGui::Elem_Text* next =
        NewFittedText(background, {853.0f, 586.0f}, {0.0f, 42.0f}, kMenuFontBold, "[1033]", kMenuTextColour, 33);
    if (next) {
        next->flags |= TalGui::kFlagFocusable;
        next->AddAnimator(new TalGui::FE_FocusAnim());
        next->id = 1;
        FocusElement(next);
    } else {
        FocusElement(this);
    }
    // The case is done at its difficulty (kept one up in the record); what it unlocks is released. A
    // case driven without a difficulty (the closing case) raises no best result.
    if (career && c) career->CompleteCase(c->id, std::min(c->difficulty - 1, 2));

    float y = 119.6f;
    int32_t lastKind = 0;
    // Read only after CompleteCase has run, so that it includes what this case unlocked. The loop
    // works on a copy of the career's list.
    const std::vector<int32_t> released = career ? career->releasedItems : std::vector<int32_t>{};
    for (const int32_t item : released) {
        // Each item packs its kind into the upper 16 bits and its table column into the lower 16:
        // 0x00020005 is kind 2, column 5.
        const int32_t kind = item >> 16, column = item & 0xFFFF;
        // This range check also keeps the heading lookup by kind - 1 inside its four entries.
        if (kind < 1 || kind > 4) continue;
        // Locations with a collectable are left out because the start location screen does not
        // offer them either.
        if (kind == 4 && DataCellInt(kTableStartLocations, kLocationCollectableRow, column) != 0) continue;
        // A heading is written whenever the kind changes, so items of one kind must be adjacent to
        // share one. The first heading moves y from 119.6 to 184.4, where the first item goes, and
        // the next item follows at 220.4.
        if (kind != lastKind) {
            lastKind = kind;
            static constexpr int32_t kHeadings[] = {637, 635, 633, 745};
            char ref[16];
            std::snprintf(ref, sizeof ref, "[%d]", kHeadings[kind - 1]);
            NewFittedText(background, {560.0f, y + 14.4f}, {0.0f, 42.0f}, kMenuFont, ref, kCaptionColour, 34);
            y += 64.8f;
        }
        std::string line;
        switch (kind) {
            case 1: line = DataCellText(kTableCases, kCaseNameRow, column); break;
            case 2:
                line = CarShownName(DataCellText(kTableCars, kCarNameRow, column),
                                    DataCellText(kTableCars, kCarClassNameRow, column));
                break;
            case 3: line = DataCellText(kTableTracks, 4, column); break;
            default: line = DataCellText(kTableStartLocations, kLocationNameRow, column); break;
        }
        if (TalGui::Elem_Text* e = NewFittedText(background, {480.0f, y}, {60.0f, 42.0f}, kMenuFont, "", kCaptionColour, 32))
            SetShownText(e, line);
        y += 36.0f;
    }
    // With released items the closing text moves up to 52, above the list that begins at 119.6.
    if (TalGui::Elem_Text* closing = TalGui::NewElemText(background, {128.0f, released.empty() ? 228.0f : 52.0f},
                                                          {1024.0f, 70.0f}, kMenuFontBold, "[753]", kCaptionColour)) {
        closing->textFlags = 0x311;
        // Scales the font so that a line is 60 units high: a line height of 40 gives a size of
        // 1.5. A missing font or a height of zero leaves the size alone and avoids the division.
        if (closing->font && closing->font->lineHeight() != 0.0f) closing->textSize = 60.0f / closing->font->lineHeight();
    }
    careerCompleted = 0;
    // The profile option remembers that full completion has been reached, so careerCompleted is
    // set once per profile and not after every later case.
    if (gFrontEnd && gFrontEnd->profile && career && gFrontEnd->profile->raceOptions[kRaceOptCareerDone] == 0 &&
        career->GetCompletionPercent() >= 100) {
        gFrontEnd->profile->raceOptions[kRaceOptCareerDone] = 1;
        careerCompleted = 1;
    }
    // Comes after the case has been booked and the profile option set, so both are in place when
    // saving begins.
    NewSaving1(this);
}

void FE_CaseDone::OnButtonDownEvent(TalGui::ButtonID button, int32_t) {
    if (button != TalGui::kButtonConfirm) return;
    PlaySound(kSoundConfirm);
    TalGui::Element* root = GuiRoot(this);
    // The closing case runs only when the data set has it: another record is never taken for it.
    if (careerCompleted && FindCase(kClosingCaseId)) {
        // FindCase has just confirmed the id, so the record exists and can be used without a null
        // check.
        CaseRecord* c = MakeCurrent(kClosingCaseId);
        // Puts the record back to an unplayed state, so the case begins at its first mission
        // whatever it held before.
        c->result = -1;
        c->difficulty = 0;  // none: the record keeps it one up
        c->chosenCar = kClosingCaseCar;
        c->currentMission = 0;
        c->carFixed = 0;
        c->secondFlag = 0;
        // With this kind StartCaseMission does not note a running case, unlike for an ordinary
        // one. If the start fails, control falls through to the hub.
        SetGameKind(kKindClosingCase);
        if (StartCaseMission(root)) {
            Kill();
            return;
        }
    }
    NewCasesMain(root);
    Kill();
}

// ---- mission list -----------------------------------------------------------------------------------

FE_MissCheat::FE_MissCheat(TalGui::Element* parent) : Dialog(parent, parent ? parent->gui : nullptr) {
    BackGroundParams bg;
    bg.caption = "Select mission";
    background = NewBackGround(this, bg);
    caseText = NewFittedText(background, {450.0f, 110.0f}, {0.0f, 50.0f}, kMenuFontBold, "Mission case", kMenuTextColour, 17);
    MissionsCasesData* career = Career();
    // The screen browses with its own copy of the position. The career's current case changes only
    // on confirm or X, so leaving with back keeps it as it was.
    currentCase = career ? career->currentCase : 0;
    if (const CaseRecord* c = CaseAt(currentCase)) currentMission = c->currentMission;
    BuildMissionList();
    if (!list) FocusElement(this);
}

void FE_MissCheat::BuildMissionList() {
    const CaseRecord* c = CaseAt(currentCase);
    if (!c) return;
    ListParams rows;
    rows.screen = this;
    // A negative mission count is treated as an empty list.
    ReplaceChoiceList(background, list, rows, std::max(c->missionCount, 0), c->currentMission);
}

TalGui::Element* FE_MissCheat::ListParams::CreateRow(TalGui::Elem_List1* owner, TalGui::Point position,
                                                     TalGui::Point size, int32_t row) {
    const CaseRecord* c = screen ? CaseAt(screen->currentCase) : nullptr;
    std::string text;
    if (c && row >= 0 && row < static_cast<int32_t>(c->missions.size())) {
        const int32_t mission = c->missions[static_cast<size_t>(row)].missionRow;
        char number[kBuffer80Size];
        // The mission's table column follows its name with at least two digits: 7 is shown as "
        // (07)".
        FormatBuffer80(number, " (%02d)", mission);
        text = DataCellText(kTableMissions, kMissionNameRow, mission) + number;
    }
    // Only the colour depends on the release. Missions of a locked case can still be picked.
    const bool released = c && CaseReleased(*c);
    return NewRowText(owner, position, size, text, 42.0f, 33, released ? kMenuTextColour : kLockedRowColour,
                      released ? kFocusWhite : kMenuTextColour);
}

void FE_MissCheat::OnFocusGained(TalGui::Element* oldFocus, TalGui::Element* newFocus, int32_t slot) {
    const CaseRecord* c = CaseAt(currentCase);
    if (!closing && c && list && newFocus && newFocus->parent == list && newFocus->id >= 1 &&
        newFocus->id - 1 < c->missionCount) {
        // The case name is refreshed with the focused row, so it follows when another case's list
        // is built and focused.
        if (caseText) caseText->SetText(DataCellText(kTableCases, kCaseNameRow, c->id).c_str());
        currentMission = newFocus->id - 1;
    }
    Dialog::OnFocusGained(oldFocus, newFocus, slot);
}

void FE_MissCheat::OnButtonDownEvent(TalGui::ButtonID button, int32_t) {
    TalGui::Element* root = GuiRoot(this);
    MissionsCasesData* career = Career();
    CaseRecord* c = CaseAt(currentCase);
    switch (button) {
        case TalGui::kButtonConfirm:
            if (!career || !c) return;
            career->currentCase = currentCase;
            // The mission is only noted here and goes into the record once a difficulty has been
            // chosen. The flag set next makes the case playable even if it was never released.
            career->startMission = currentMission;
            c->secondFlag = 1;
            NewCaseDiffi(root);
            Kill();
            return;
        case TalGui::kButtonBack:
            NewCasesMain(root);
            Kill();
            return;
        case TalGui::kButtonLeft:
        case TalGui::kButtonRight: {
            const int32_t count = career ? static_cast<int32_t>(career->cases.size()) : 0;
            if (count <= 0) return;
            // Steps to the next case with missions; with none at all the list stays.
            int32_t next = currentCase;
            // Tries at most as many steps as there are cases, so the search ends even when none
            // has missions. From position 1 of 4 it looks at 2, 3, 0 and finally 1 again.
            for (int32_t tries = 0; tries < count; ++tries) {
                next = TalGui::CycledIndex(next, count, button != TalGui::kButtonLeft);
                if (career->cases[static_cast<size_t>(next)].missionCount > 0) break;
            }
            if (career->cases[static_cast<size_t>(next)].missionCount <= 0) return;
            currentCase = next;
            currentMission = 0;
            BuildMissionList();
            return;
        }
        case TalGui::kButtonX:
            if (!career || !c) return;
            career->currentCase = currentCase;
            // The completed screen books difficulty - 1 as the result. Raising it to at least 1
            // makes that 0, the easy result, instead of -1, which would leave the case without
            // one.
            if (c->difficulty < 1) c->difficulty = 1;
            c->secondFlag = 1;
            NewCaseDone(root);
            Kill();
            return;
        default: return;
    }
}
