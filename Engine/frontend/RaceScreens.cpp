// The screens around a race: the loading screen (it starts the load and waits for the game's
// "LoadReadyRace"), the pause menu, the saving screen, the wait-and-save screen between missions,
// the game-goal and load-failure screens and the script's story text box.
#include <cmath>

#include "race/ProfileData.h"
#include "frontend/ScreenFactory.h"
#include "gui/Widgets.h"
#include "gui/Animator.h"
#include "gui/GuiManager.h"
#include "race/MissionsCasesData.h"
#include "race/RaceData.h"
#include "shell/FrontEndInterface.h"
#include "script/CareerScript.h"
#include "shell/LoadingThreads.h"
#include "shell/Notifications.h"
#include "shell/VideoPlayback.h"
#include "core/GameOptions.h"

namespace {

constexpr float kPulseTwoPi = 6.28318530718f;
// Results these screens leave in gFrontEnd->dialogResult when a pause dialog or a script's
// question closes.
constexpr int32_t kContinue = 1, kRestart = 2, kMapView = 3;

void StartRaceOfFrontEnd() {
    if (gFrontEnd) gFrontEnd->StartRace();
}

// Without a front end or race data this falls back to a single race, so the pause menu then offers
// its full five entries.
int32_t GameKind() { return gFrontEnd && gFrontEnd->raceData ? gFrontEnd->raceData->gameKind : kKindSingleRace; }

void SetDialogResult(int32_t result) {
    if (gFrontEnd) gFrontEnd->dialogResult = result;
}

// The middle number is the element id that FE_EngineMenu1::OnButtonDownEvent switches on. Id 4
// stands for [262] here but for [21] in kPause, so the handler has to look at the game kind as
// well.
const MenuEntry kPauseAtLocation[] = {{"[28]", 1, 30.0f}, {"[396]", 2, 30.0f}, {"[5]", 3, 30.0f}, {"[262]", 4, 30.0f}};
const MenuEntry kPauseClosingCase[] = {{"[28]", 1, 30.0f}};
const MenuEntry kPause[] = {
    {"[28]", 1, 30.0f}, {"[396]", 2, 30.0f}, {"[5]", 3, 30.0f}, {"[21]", 4, 30.0f}, {"[20]", 5, 30.0f}};


// The question before a race is left. AskYesNo is handed a local object, and Clone gives a copy of
// the full derived type that can outlive it.
class LeaveRaceParams : public ConfirmParams {
public:
    void OnYes(TalGui::Dialog* menu) override {
        LeaveRaceToMenus(menu);
    }
    Dlg_Params* Clone() const override { return new LeaveRaceParams(*this); }
};

class EndRaceParams : public ConfirmParams {
public:
    void OnYes(TalGui::Dialog* menu) override {
        SetDialogResult(kRestart);
        menu->Kill();
    }
    Dlg_Params* Clone() const override { return new EndRaceParams(*this); }
};

class SaveFailedParams : public FE_Requester1::Dlg_Params {
public:
    // Killing the saving screen takes its id out of the tree, which is what FE_WaitSave::OnUpdate
    // waits for: a failed save therefore delays the next race but does not stop it.
    void OnAction(int32_t, TalGui::Dialog* saving) override {
        if (saving) saving->Kill();
    }
    Dlg_Params* Clone() const override { return new SaveFailedParams(*this); }
};

// The first text is the question and count covers only the buttons after it. Buttons are numbered
// from 1, so the focus starts on "[17]" and a hasty confirm does not pick the first button.
void AskYesNo(FE_Requester1::Dlg_Params& ask, const char* question, TalGui::Dialog* owner) {
    const char* const texts[] = {question, "[16]", "[17]"};
    ask.texts = texts;
    ask.count = 2;
    ask.focusButton = 2;
    NewRequester1(&ask, owner);
}

}  // namespace

// Called at the end of the FE_Loading1 constructor; when null, the loading screen appears without
// starting a race.
StartRaceFn gLoadingStartsRace = StartRaceOfFrontEnd;

FE_Loading1::FE_Loading1(TalGui::Element* parent) : Dialog(parent, parent ? parent->gui : nullptr) {
    BackGroundParams bg;
    bg.opaque = 1;
    TalGui::Element* background = NewBackGround(this, bg);
    caption = AddCaption("[60]", this);
    if (GameKind() != kKindClosingCase) AddGoalTable(background, false);
    FocusElement(this);
    id = kLoadingScreenId;
    pulseTime = 0.0f;
    // Starting comes last: the id is already set by then, so a load that fails can find this
    // screen through kLoadingScreenId.
    if (gLoadingStartsRace) gLoadingStartsRace();
}

// Pulses the caption between mid grey and white once a second. At pulseTime 0 the cosine is 1, c
// is 256, v is 127 and the grey is 0xFF; at 0.25 c is 128, v is 63 and the grey 0xBF; at 0.5 both
// are 0 and the grey is 0x80.
bool FE_Loading1::OnUpdate(float dt) {
    pulseTime += dt;
    // Keeps only the fraction, so a long frame or a long load leaves the time in 0 to 1 and the
    // cosine precise.
    pulseTime -= std::floor(pulseTime);
    const int32_t c = static_cast<int32_t>(std::floor(0.5 + (std::cos(kPulseTwoPi * pulseTime) + 1.0) * 128.0));
    const uint32_t v = static_cast<uint32_t>((c * 127) / 256);
    // The multiplication copies one byte into red, green and blue. The sum never exceeds 0xFF, so
    // nothing carries into the next channel or the opaque alpha.
    if (caption) caption->colour = 0xFF000000u + (0x80u + v) * 0x010101u;
    return true;
}

// The code passed is ignored: any notification closes the screen, and the alive test makes a
// repeated one harmless.
void FE_Loading1::OnNotify(int32_t) {
    if (alive) Kill();
}

// Holds the root rather than the pause menu, because the menu is killed as soon as the options
// open and a new one must be built on return.
class FE_EngineMenu1::OptionsReturn : public FE_GameOptions::Dlg_Params {
public:
    void OnDone() override { NewEngineMenu1(root); }
    TalGui::Element* root = nullptr;
};

FE_EngineMenu1::FE_EngineMenu1(TalGui::Element* parent) : Dialog(parent, parent ? parent->gui : nullptr) {
    BackGroundParams bg;
    bg.caption = "[22]";
    TalGui::Element* background = NewBackGround(this, bg);
    const int32_t kind = GameKind();
    if (kind == kKindCaseAtLocation)
        AddMenuItems(this, 4, kPauseAtLocation, 0, 260.0f);
    else if (kind == kKindClosingCase)
        AddMenuItems(this, 1, kPauseClosingCase, 0, 260.0f);
    else
        AddMenuItems(this, 5, kPause, 0, 260.0f);
    if (kind != kKindClosingCase) AddGoalTable(background, false);
    // All three entry tables contain id 1, so there is an entry to focus whatever the game kind.
    FocusElement(FindById(1, this));
}

void FE_EngineMenu1::OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) {
    // Back has the same effect as entry 1, only without the confirm sound.
    if (button == TalGui::kButtonBack) {
        SetDialogResult(kContinue);
        Kill();
        return;
    }
    if (button != TalGui::kButtonConfirm) return;
    const bool atLocation = GameKind() == kKindCaseAtLocation;
    switch (FocusedId(this, slot)) {
        case 1:
            PlaySound(kSoundConfirm);
            SetDialogResult(kContinue);
            Kill();
            break;
        case 2:
            PlaySound(kSoundConfirm);
            SetDialogResult(kMapView);
            Kill();
            break;
        case 3: {
            PlaySound(kSoundConfirm);
            // Static because FE_GameOptions keeps the pointer without owning it and calls OnDone
            // after this menu is gone. The root is set anew on each use.
            static OptionsReturn back;
            back.root = GuiRoot(this);
            NewGameOptions(back.root, &back);
            Kill();
            break;
        }
        case 4:
            PlaySound(kSoundBack);
            // At a location the race is left at once; otherwise the player is asked first, and a
            // yes reaches the same LeaveRaceToMenus through LeaveRaceParams.
            if (atLocation) {
                LeaveRaceToMenus(this);
            } else {
                LeaveRaceParams ask;
                AskYesNo(ask, "[1174]", this);
            }
            break;
        case 5:
            PlaySound(kSoundConfirm);
            if (atLocation) {
                SetDialogResult(kRestart);
                Kill();
            } else {
                EndRaceParams ask;
                AskYesNo(ask, "[1175]", this);
            }
            break;
        default: break;
    }
}

// Opens the next menu under the root before killing the pause menu, so the new screen does not die
// with it. No dialog result is set on this path.
void LeaveRaceToMenus(TalGui::Element* pauseMenu) {
    if (!pauseMenu) return;
    TalGui::Element* root = GuiRoot(pauseMenu);
    // A case mission left is not driven to its end: the next race is no longer the case's.
    if (gFrontEnd && gFrontEnd->missionsCasesData) gFrontEnd->missionsCasesData->runningCaseSlot = -1;
    if (gFrontEnd && gFrontEnd->gamePhase == kPhaseSplitScreen) {
        // The race ends here, as a single race left for the main menu does: the split-screen options
        // would otherwise stand over a race that goes on running.
        WaitAndUnloadRace(false);
        NewSplitOptions(root);
    } else {
        NewMainDialog(root);
    }
    pauseMenu->Kill();
    // The option is a percentage: 70 gives a volume of 0.7. Without a profile the volume stays as
    // it is.
    if (gFrontEnd && gFrontEnd->profile)
        gSoundVolumes[kVolumeMusic] = static_cast<float>(gFrontEnd->profile->gameOptions[kGameOptMusicVolume]) / 100.0f;
}

FE_Saving1::FE_Saving1(TalGui::Element* parent) : Dialog(parent, parent ? parent->gui : nullptr) {
    TalGui::Elem_Image* panel = TalGui::NewElemImage(this, {0, 0}, {910.0f, 700.0f}, "BGrounds\\Fleck.tga");
    if (gui) gui->CenterElement(panel);
    TalGui::Elem_Text* text =
        TalGui::NewElemText(panel, {185.0f, 200.0f}, {540.0f, 80.0f}, kMenuFont, "[761]", kCaptionColour);
    text->textFlags = 0x311;
    FocusElement(this);
    id = kSavingScreenId;
}

// Runs from waiting to saved or failed. The delay lets the panel be seen before SaveProfile holds
// up the update. The state changes before the requester opens, so a failed save is not tried again
// every frame; the screen then stays until the requester's answer kills it.
bool FE_Saving1::OnUpdate(float dt) {
    if (state == kWaiting) {
        time += dt;
        if (time <= kSaveDelay) return true;
        if (SaveProfile()) {
            state = kSaved;
            return true;
        }
        state = kFailed;
        static const char* const texts[] = {"[496]", "[28]"};
        SaveFailedParams ask;
        ask.texts = texts;
        ask.count = 1;
        ask.focusButton = 1;
        NewRequester1(&ask, this);
        return true;
    }
    if (state == kSaved) {
        // The time is not reset after saving, so kShownAtLeast counts from the opening of the
        // screen and includes the delay.
        time += dt;
        return time < kShownAtLeast;
    }
    return true;
}

FE_WaitSave::FE_WaitSave(TalGui::Element* parent) : Dialog(parent, parent ? parent->gui : nullptr) {
    NewBackGround(this, BackGroundParams{});
    FocusElement(this);
    NewSaving1(this);
}

// The saving screen is a child of this one, and its id vanishing from the subtree means saving is
// over. Only then is the loading screen made, since its constructor starts the race load. It goes
// under the root because returning false ends this screen.
bool FE_WaitSave::OnUpdate(float) {
    if (SubtreeHasId(this, kSavingScreenId)) return true;
    NewLoading1(GuiRoot(this));
    return false;
}

FE_SpielZiel::FE_SpielZiel(TalGui::Element* parent) : Dialog(parent, parent ? parent->gui : nullptr) {
    NewBackGround(this, BackGroundParams{});
    TalGui::Elem_Text* text =
        TalGui::NewElemText(this, {256.0f, 228.0f}, {768.0f, 70.0f}, kMenuFontBold, "[799]", kCaptionColour);
    text->textFlags = 0x311;
    TalGui::Elem_Text* button =
        TalGui::NewElemText(this, {853.0f, 586.0f}, {0.0f, 42.0f}, kMenuFontBold, "[1033]", kMenuTextColour);
    button->flags |= TalGui::kFlagFocusable;
    button->textFlags = 0x21;
    // The button is created with width 0 and gets its real width from its text here.
    button->FitToText();
    button->id = 1;
    button->AddAnimator(new TalGui::FE_FocusAnim());
    FocusElement(button);
}

void FE_SpielZiel::OnButtonDownEvent(TalGui::ButtonID button, int32_t) {
    if (button != TalGui::kButtonConfirm) return;
    PlayVideoFile("Videos\\SpielZiel.wmv");
    NewCasesMain(GuiRoot(this));
    Kill();
}

FE_BadDisc::FE_BadDisc(TalGui::Element* parent) : Dialog(parent, parent ? parent->gui : nullptr) {
    // A case mission that did not load was never driven: the next race is not the case's.
    if (gFrontEnd && gFrontEnd->missionsCasesData) gFrontEnd->missionsCasesData->runningCaseSlot = -1;
    NewBackGround(this, BackGroundParams{});
    TalGui::Elem_Text* text =
        TalGui::NewElemText(this, {320.0f, 260.0f}, {640.0f, 50.0f}, kMenuFont, "[519]", kCaptionColour);
    text->flags |= TalGui::kFlagFocusReachable;
    text->textFlags = 0x311;
    FocusElement(this);
    // The loading screen is not a child of this one, so it is looked up from the root; its
    // OnNotify then closes it.
    if (TalGui::Element* root = GuiRoot(this))
        if (TalGui::Element* loading = root->FindById(kLoadingScreenId)) loading->OnNotify(0);
}

void FE_BadDisc::OnButtonDownEvent(TalGui::ButtonID button, int32_t) {
    if (button != TalGui::kButtonConfirm) return;
    PlaySound(kSoundConfirm);
    NewMainDialog(GuiRoot(this));
    Kill();
}

FE_DialogText::FE_DialogText(TalGui::Element* parent, const Record& record)
    : Dialog(parent, parent ? parent->gui : nullptr) {
    // Only the lowest bit counts: odd sides use the lower right box, even sides the upper left
    // one.
    const bool right = (record.side & 1) != 0;
    const TalGui::Point box = right ? TalGui::Point{640.0f, 360.0f} : TalGui::Point{140.0f, 140.0f};
    TalGui::NewElemImage(this, box, {500.0f, 240.0f}, right ? "BGrounds\\BoxRightBott.tga" : "BGrounds\\BoxLeftTop.tga");
    const TalGui::Point at = right ? TalGui::Point{box.x - 18.0f, box.y + 201.0f} : TalGui::Point{box.x + 18.0f, box.y + 9.0f};
    TalGui::Elem_Text* text = TalGui::NewElemText(this, at, {500.0f, 30.0f}, "Fonts\\BmpFont.btf", "", 0xFFFFFFFF);
    // A script's text is shown as it stands.
    text->SetText(record.text ? record.text : "");
    text->textFlags = right ? 0x332 : 0x310;
    FocusElement(this);
    remaining = record.displayTime;
    id = kDialogTextId;
}

bool FE_DialogText::OnUpdate(float dt) {
    remaining -= dt;
    // The box goes once the time drops below zero; a display time of 0 ends at the first update
    // with a positive step.
    return remaining >= 0.0f;
}

namespace {

constexpr int32_t kGameOptStoryTexts = 14;

// The level script's story text, when the player keeps story texts on.
void ShowScriptDialogText(const char* text, int32_t side, float seconds) {
    if (!gFrontEnd || !gFrontEnd->gui || !text || !*text) return;
    // Without a profile there is no setting to consult, and the text is shown.
    if (gFrontEnd->profile && gFrontEnd->profile->gameOptions[kGameOptStoryTexts] == 0) return;
    FE_DialogText::Record record;
    record.text = text;
    record.side = side;
    record.displayTime = seconds;
    NewDialogText(gFrontEnd->gui->topLevel, record);
}

// A level script's question: the answer resumes the race and goes to the script's callback.
class ScriptRequesterParams : public FE_Requester1::Dlg_Params {
public:
    void OnAction(int32_t answer, TalGui::Dialog*) override {
        SetDialogResult(kContinue);
        AnswerScriptRequester(request, answer);
    }
    Dlg_Params* Clone() const override { return new ScriptRequesterParams(*this); }
    int32_t request = 0;
};

// The first text is the question and the rest are buttons: a count of 3 gives two buttons. Returns
// false when no requester could be opened, and no answer will then reach the script.
bool OpenScriptRequester(const char* const* texts, int32_t count, int32_t number, int32_t request) {
    if (!gFrontEnd || !gFrontEnd->gui || !texts || count < 1) return false;
    auto* owner = dynamic_cast<TalGui::Dialog*>(gFrontEnd->gui->topLevel);
    if (!owner) return false;
    // Frozen only after every check has passed, so an early false leaves the race running.
    FreezeRaceForRequester();
    ScriptRequesterParams ask;
    ask.texts = texts;
    ask.count = count - 1;
    ask.focusButton = number;
    ask.request = request;
    if (NewRequester1(&ask, owner)) return true;
    // The requester did not open, so no answer would ever resume the race; the result that
    // OnAction would have set is given here instead.
    SetDialogResult(kContinue);
    return false;
}

// The constructor of the static object below installs both hooks during static initialisation, so
// no start-up code has to call anything here.
struct ScriptDialogHooks {
    ScriptDialogHooks() {
        gCareerScriptHooks.showDialogText = ShowScriptDialogText;
        gCareerScriptHooks.openRequester = OpenScriptRequester;
    }
};
[[maybe_unused]] const ScriptDialogHooks kScriptDialogHooks;

}  // namespace
