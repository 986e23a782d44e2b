// The screens from the program's start to the main menu: the first screen, the start menu (with the
// direct race start from a command-line car file), the main menu, the language choice, the title
// screen and the empty screen under the sign-out question.
#include <strings.h>

#include <string>
#include <vector>

#include "frontend/ChoiceWidgets.h"
#include "frontend/ChunkFile.h"
#include "race/ProfileData.h"
#include "frontend/ScreenFactory.h"
#include "gui/Animator.h"
#include "gui/Controller.h"
#include "gui/GuiManager.h"
#include "gui/VideoResource.h"
#include "gui/Widgets.h"
#include "gui/dataset/GuiDataSet.h"
#include "race/MissionsCasesData.h"
#include "frontend/Profiles.h"
#include "race/RaceData.h"
#include "render/Renderer.h"
#include "shell/FrontEndInterface.h"
#include "shell/VideoPlayback.h"
#include "sound/Music.h"
#include "shell/GameStartup.h"
#include "shell/LoadingThreads.h"
#include "core/GameLoop.h"

namespace {

// Number of the text for the overwrite question. It is fetched through LanguageText, because the
// player's name has to be put into it before the requester can show it.
constexpr int32_t kOverwriteTitle = 831;
constexpr int kTitleBuffer = 256;

// Every id the handlers below answer has its entry: music, language and credits on the start menu,
// the split-screen race on the main menu (release-everything stays a developer's id).
const MenuEntry kStartMenu[] = {{"[94]", 1, 30.0f},  {"[95]", 2, 50.0f},  {"[390]", 7, 30.0f}, {"[391]", 5, 30.0f},
                                {"[847]", 4, 30.0f}, {"[851]", 3, 50.0f}, {"[845]", 6, 30.0f}};
// The middle number is the id that FE_MainDialog::OnButtonDownEvent switches on, so a change here
// needs the matching case there. The ids 20 and 21 have cases but no entry in this table.
const MenuEntry kMainMenu[] = {{"[1024]", 1, 30.0f}, {"[57]", 8, 30.0f},  {"[58]", 2, 50.0f}, {"[5]", 3, 30.0f},
                                {"[137]", 4, 30.0f},  {"[460]", 5, 50.0f}, {"[370]", 7, 50.0f}};
// The order of the rows matters: FE_Language finds the starting row by subtracting kLanguageGerman
// from the current language, and its handler turns an id into a language by adding one, so id 1
// stands for language 2.
const MenuEntry kLanguageMenu[] = {{"[850]", 1, 30.0f}, {"[848]", 2, 30.0f}, {"[849]", 3, 30.0f}};

// Must stay the id of the first kStartMenu entry, which the start menu disables by this id when
// there is no profile to continue with.
constexpr int32_t kContinueId = 1;

// The flag is read anew at each call. It stays set from the start menu through to
// FE_MainDialog::OnUpdate, which clears it; menus opened after that are built in the normal way.
bool DirectStart() { return gCarChoiceFlags[1] != 0; }

void SetPhase(int32_t phase) {
    if (gFrontEnd) gFrontEnd->gamePhase = phase;
}

// The German logo needs both a German language setting and alwaysInternational being false. The
// main menu passes true and so shows the same logo in all languages.
void AddLogo(TalGui::Element* parent, float x, bool alwaysInternational) {
    const bool german = gFrontEnd && gFrontEnd->language == kLanguageGerman && !alwaysInternational;
    TalGui::NewElemImage(parent, {x, 45.0f}, {957.0f, 326.0f}, german ? "Logos\\Logo.tga" : "Logos\\Logo_Brakk2.tga");
}

// Opens the main menu and puts the saving screen over it: the new profile is saved on the way.
void SaveIntoNewMainMenu(TalGui::Element* root) {
    if (TalGui::Dialog* menu = NewMainDialog(root)) NewSaving1(menu);
}

// Gives an empty text instead of null when there is no front end or data set, so the result can go
// straight into a formatting call.
const char* LanguageText(int32_t id) {
    return gFrontEnd && gFrontEnd->dataSet ? gFrontEnd->dataSet->GetText(id) : "";
}

// The profile is already reset to the new name; yes saves it and opens the main menu.
class OverwriteProfileParams : public ConfirmParams {
public:
    // The new menu is created under the root rather than under the opener, because the opener is
    // killed right afterwards.
    void OnYes(TalGui::Dialog* opener) override {
        SaveIntoNewMainMenu(GuiRoot(opener));
        opener->Kill();
    }
    // Copies the full derived type, so a copy made through a base pointer keeps this OnYes. The
    // copy is shallow: texts still points to the caller's array, which therefore has to outlive
    // the requester. The callers use static arrays for this.
    Dlg_Params* Clone() const override { return new OverwriteProfileParams(*this); }
};

class NewPlayerParams : public FE_EnterPlayerName::Dlg_Params {
public:
    // Returns false just on the path that has already opened the main menu and killed the opener.
    // With the overwrite question open, or without an opener, it returns true. The profile is
    // reset before the file check because OnYes of that question merely saves what is in memory.
    bool OnEnterPlayernameCompleted(TalGui::Dialog* opener, const char* name) override {
        if (!opener) return true;
        opener->PlaySound(kSoundConfirm);
        ResetProfile(name);
        ChunkFileReader existing;
        // Opening the file serves as the test for an existing profile of this name; nothing is
        // read from it here.
        if (existing.Open(MakeProfileFileName(name))) {
            // The static texts array below is initialised once and keeps the address of this
            // buffer, so the buffer must be static too. Each pass rewrites its content, and the
            // array then shows the new name without being touched.
            static char title[kTitleBuffer];
            FormatWithName(LanguageText(kOverwriteTitle), name, title, sizeof title);
            static const char* const texts[] = {title, "[16]", "[17]"};
            OverwriteProfileParams ask;
            ask.texts = texts;
            // Counts the answers, not the texts: the first text is the question, and the two after
            // it are answers 1 and 2.
            ask.count = 2;
            ask.focusButton = 2;
            NewRequester1(&ask, opener);
            return true;
        }
        SaveIntoNewMainMenu(GuiRoot(opener));
        opener->Kill();
        return false;
    }
    bool OnCancel(TalGui::Dialog* opener) override {
        if (opener) opener->PlaySound(kSoundBack);
        return true;
    }
    Dlg_Params* Clone() const override { return new NewPlayerParams(*this); }
};

class QuitParams : public FE_Requester1::Dlg_Params {
public:
    // Sets the request flag and nothing more, so the calling code runs on normally afterwards.
    // Answer 1 is the first button, "[16]"; any other answer leaves the flag alone.
    void OnAction(int32_t answer, TalGui::Dialog*) override {
        if (answer == 1) gQuitRequested = 1;
    }
    Dlg_Params* Clone() const override { return new QuitParams(*this); }
};

class UnlockAllParams : public FE_Requester1::Dlg_Params {
public:
    // Works in two steps: the items are released through ReleaseUnlockedItems, then both flags of
    // each case record are set directly. Without career data, or with any answer but 1, nothing
    // changes.
    void OnAction(int32_t answer, TalGui::Dialog*) override {
        if (answer != 1 || !gFrontEnd || !gFrontEnd->missionsCasesData) return;
        MissionsCasesData& career = *gFrontEnd->missionsCasesData;
        career.ReleaseUnlockedItems(kReleaseAll);
        for (CaseRecord& c : career.cases) {
            c.carFixed = 1;
            c.secondFlag = 1;
        }
        career.progressFlag = 0;
    }
    Dlg_Params* Clone() const override { return new UnlockAllParams(*this); }
};


// Answer to the question that the title screen asks when Start did not come from controllers 0 to
// 3. Answer 1 returns to the waiting title screen, answer 2 goes on to the start menu without a
// controller for the profile.
class StartParams : public FE_Requester1::Dlg_Params {
public:
    explicit StartParams(FE_InitialScreen* screen) : screen(screen) {}
    void OnAction(int32_t answer, TalGui::Dialog*) override {
        if (answer == 1) {
            if (screen->gui && screen->gui->controller) screen->gui->controller->activeController = 0;
            screen->idleTime = 0.0f;
            // The press that opened the question had set attractOff; clearing it lets
            // FE_InitialScreen::OnUpdate count towards the video again, from zero because idleTime
            // was reset above.
            screen->attractOff = 0;
        } else if (answer == 2) {
            // -1 records that no controller belongs to the profile, where
            // FE_InitialScreen::OnButtonDownEvent would store 0 to 3.
            if (gFrontEnd && gFrontEnd->profileName) gFrontEnd->profileName->playerController = -1;
            NewStartMenu(GuiRoot(screen));
            screen->Kill();
        }
    }
    Dlg_Params* Clone() const override { return new StartParams(*this); }
    // Not owned and not checked for null; the title screen has to live until the question is
    // answered. It does not kill itself when it opens the question.
    FE_InitialScreen* screen;
};

}  // namespace

FE_Startup::FE_Startup(TalGui::Element* parent) : Dialog(parent, parent ? parent->gui : nullptr) {
    FocusElement(this);
}

// Does all the start-up work in a single update and returns false, since the start menu has taken
// over by then.
bool FE_Startup::OnUpdate(float) {
    NewStartMenu(GuiRoot(this));
    // Every start shuffles the built-in soundtrack afresh, so the first track differs from start to start.
    MusicPlaylist::Build();
    // No profile is loaded yet: the menus play at the volumes of a new profile until one is.
    ApplySoundVolumes(-1.0f);
    // The first track opens once the start menu is on the screen: the player sees the menu at once and
    // hears the music a moment later.
    AfterMediaLoaded(StartMusic);
    return false;
}

// In a direct start no menu is built: the dialog merely takes the focus, and OnUpdate moves on to
// the main menu. Otherwise the number of profiles decides the starting row and whether the
// continue entry can be used.
FE_StartMenu::FE_StartMenu(TalGui::Element* parent) : Dialog(parent, parent ? parent->gui : nullptr) {
    if (!DirectStart()) {
        NewBackGround(this, BackGroundParams{});
        AddLogo(this, -62.0f, false);
        const int32_t profiles = CountProfiles();
        // The starting row counts from zero. Without profiles it is row 1, "[95]" with id 2, which
        // creates a player, because row 0 is disabled just below.
        AddMenuItems(this, static_cast<int32_t>(std::size(kStartMenu)), kStartMenu, profiles == 0 ? 1 : 0, 0.0f);
        if (profiles == 0) {
            if (TalGui::Element* cont = FindById(kContinueId, this)) {
                // Clearing the flag is what takes the entry out of the focus order; the colour
                // only shows it. The handler for id 1 also does nothing when the profile list is
                // empty.
                cont->flags &= ~TalGui::kFlagFocusable;
                cont->colour = kMenuTextDisabled;
            }
        }
    } else {
        FocusElement(this);
    }
    SetPhase(kPhaseStartMenu);
}

// Serves two separate purposes: in the normal menu it counts idle time up to the title screen, in
// a direct start it loads a profile and hands over to the main menu. False is returned where
// another screen has taken over.
bool FE_StartMenu::OnUpdate(float dt) {
    if (!DirectStart()) {
        // Only an untouched menu counts as idle: a requester or the name entry over it holds the focus.
        TalGui::Element* focus = gui && gui->controller ? gui->controller->focus[0] : nullptr;
        // Moving between entries counts as activity too, since the focus is compared with that of
        // the last update. The parent test relies on the menu entries being direct children of
        // this dialog.
        if (!focus || focus->parent != this || focus != idleFocus) {
            idleFocus = focus;
            idleTime = 0.0f;
            return true;
        }
        idleTime += dt;
        if (idleTime < kTitleScreenDelay) return true;
        FE_InitialScreen::Create(GuiRoot(this));
        return false;
    }
    // In a direct start the main menu's constructor just takes the focus and sets the phase, so it
    // can be opened before the profile is loaded below. The race is set up later, in its OnUpdate.
    NewMainDialog(GuiRoot(this));
    std::vector<ProfileListEntry> list;
    ListProfiles(list);
    if (!list.empty()) {
        size_t index = 0;
        if (list.size() >= 2) {
            // The first profile's name is the fallback. The comparison below ignores case, and
            // without a match index stays 0. With profiles A, B and C and a last name of "b",
            // index becomes 1.
            const std::string last = ReadLastProfileName(list[0].name.c_str());
            for (size_t i = 0; i < list.size(); ++i) {
                if (strcasecmp(list[i].name.c_str(), last.c_str()) == 0) {
                    index = i;
                    break;
                }
            }
        }
        LoadListedProfile(list[index]);
        ApplySoundVolumes(-1.0f);
    } else {
        // With no profile at all, a new one under the default name is made and saved, so the race
        // has a profile to work with.
        ResetProfile(GetDefaultPlayerName().c_str());
        SaveProfile();
    }
    return false;
}

// Any button restarts the idle count, even one that does nothing else here. Choices that lead to
// another screen kill this menu; the name entry, the credits and the quit question leave it
// standing.
void FE_StartMenu::OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) {
    idleTime = 0.0f;
    if (button != TalGui::kButtonConfirm) return;
    TalGui::Element* root = GuiRoot(this);
    switch (FocusedId(this, slot)) {
        case 1: {
            PlaySound(kSoundConfirm);
            // The list is read again here instead of relying on the count from the constructor. A
            // single profile is loaded at once; with two or more the player chooses.
            std::vector<ProfileListEntry> list;
            ListProfiles(list);
            if (list.size() == 1) {
                LoadListedProfile(list[0]);
                ApplySoundVolumes(-1.0f);
                NewMainDialog(root);
                Kill();
            } else if (list.size() > 1) {
                NewProfileSel(root, 0);
                Kill();
            }
            break;
        }
        case 2: {
            PlaySound(kSoundConfirm);
            // The menu is not killed here, because the name entry lies over it and cancelling
            // leads back to it.
            NewPlayerParams params;
            params.title = "[483]";
            params.initialText = GetDefaultPlayerName();
            params.replace = 1;
            NewEnterPlayerName(&params, this);
            break;
        }
        case 3:
            PlaySound(kSoundConfirm);
            RunCreditsRoll();
            PlaySound(kSoundBack);
            break;
        case 4:
            PlaySound(kSoundConfirm);
            NewLanguage(root);
            Kill();
            break;
        case 5:
            PlaySound(kSoundConfirm);
            NewMusicManager(root);
            Kill();
            break;
        case 6: {
            PlaySound(kSoundBack);
            static const char* const texts[] = {"[15]", "[16]", "[17]"};
            QuitParams ask;
            ask.texts = texts;
            ask.count = 2;
            // The focus starts on "[17]", and QuitParams reacts just to answer 1, so pressing
            // confirm twice in a row does not end the program.
            ask.focusButton = 2;
            NewRequester1(&ask, this);
            break;
        }
        case 7:
            PlaySound(kSoundConfirm);
            NewGfxSetup(root);
            Kill();
            break;
        default: break;
    }
}

// Brings the player back from the game options. The main menu that opened them has been killed by
// then, so a new one is created under the stored root.
class FE_MainDialog::OptionsReturn : public FE_GameOptions::Dlg_Params {
public:
    void OnDone() override { NewMainDialog(root); }
    TalGui::Element* root = nullptr;
};

// A direct start skips both the unloading of a race and the building of the menu. Otherwise the
// unloading comes first, before any element is created, and the menu starts on row 1, the single
// race with id 8.
FE_MainDialog::FE_MainDialog(TalGui::Element* parent) : Dialog(parent, parent ? parent->gui : nullptr) {
    if (!DirectStart()) {
        WaitAndUnloadRace(false);
        ApplySoundVolumes(-1.0f);
        NewBackGround(this, BackGroundParams{});
        AddLogo(this, -62.0f, true);
        AddMenuItems(this, static_cast<int32_t>(std::size(kMainMenu)), kMainMenu, 1, 0.0f);
    } else {
        FocusElement(this);
    }
    SetPhase(kPhaseMainMenu);
}

// In the normal menu this has nothing to do. In a direct start it sets up a single race with the
// car row from gFrontEndValue, opens the loading screen and finishes.
bool FE_MainDialog::OnUpdate(float) {
    if (!DirectStart()) return true;
    SetPhase(kPhaseRace);
    if (gFrontEnd && gFrontEnd->raceData) {
        RaceData& race = *gFrontEnd->raceData;
        race.gameKind = kKindSingleRace;
        race.playerCarRow = gFrontEndValue;
        // The field is built last, after the game kind and the player's car have been stored in
        // the race data.
        race.BuildField(ProfileFieldChoices());
    }
    NewLoading1(GuiRoot(this));
    // Ends the direct start. If the flag stayed set, the next main menu would be built without
    // entries and would start the race again.
    gCarChoiceFlags[1] = 0;
    return false;
}

// A case that ends with break reaches the Kill at the bottom, so its new screen replaces this
// menu. A case that returns has either killed the menu itself or wants it to stay.
void FE_MainDialog::OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) {
    if (button != TalGui::kButtonConfirm) return;
    TalGui::Element* root = GuiRoot(this);
    const int32_t id = FocusedId(this, slot);
    RaceData* race = gFrontEnd ? gFrontEnd->raceData : nullptr;
    MissionsCasesData* career = gFrontEnd ? gFrontEnd->missionsCasesData : nullptr;
    switch (id) {
        case 8:
            PlaySound(kSoundConfirm);
            // The track screens read gameKind to choose the screens before and after them, so it
            // is set before the options open. The case selection is reset to -1 for the same race.
            if (race) race->gameKind = kKindSingleRace;
            if (career) career->selectedCase = -1;
            SetPhase(kPhaseRace);
            NewRaceOptions(root);
            break;
        case 3: {
            PlaySound(kSoundConfirm);
            // Static because its address is handed to the options screen, while this function
            // returns and the menu is killed. As the object is shared between visits, root is set
            // each time.
            static OptionsReturn back;
            back.root = root;
            NewGameOptions(root, &back);
            break;
        }
        case 4:
            PlaySound(kSoundConfirm);
            NewControlsConfig1(root);
            break;
        case 5:
            PlaySound(kSoundConfirm);
            NewProfileSel(root, 1);
            break;
        case 7: {
            PlaySound(kSoundBack);
            // The start menu is created first so that the saving screen can be put over it. Kill
            // has then been called already, hence the return.
            TalGui::Dialog* start = NewStartMenu(root);
            Kill();
            if (start) NewSaving1(start);
            return;
        }
        case 1:
            PlaySound(kSoundConfirm);
            NewCasesMain(root);
            break;
        case 20:
            NewCasesMain(root);
            // Cleared after the cases screen has been created, not before.
            if (career) career->progressFlag = 0;
            break;
        case 2:
            PlaySound(kSoundConfirm);
            if (race) race->gameKind = kKindSplitScreen;
            SetPhase(kPhaseSplitScreen);
            NewSplitOptions(root);
            break;
        case 21: {
            static const char* const texts[] = {"Alles freischalten?", "[16]", "[17]"};
            UnlockAllParams ask;
            ask.texts = texts;
            ask.count = 2;
            ask.focusButton = 1;
            // The return keeps the menu alive under the question; break would kill it.
            NewRequester1(&ask, this);
            return;
        }
        default: return;
    }
    Kill();
}

FE_Language::FE_Language(TalGui::Element* parent) : Dialog(parent, parent ? parent->gui : nullptr) {
    BackGroundParams bg;
    bg.caption = "[847]";
    NewBackGround(this, bg);
    const int32_t language = gFrontEnd ? gFrontEnd->language : kLanguageEnglish;
    // The starting row is the distance from kLanguageGerman: German itself gives row 0, the next
    // language row 1.
    AddMenuItems(this, 3, kLanguageMenu, language - kLanguageGerman, 0.0f);
}

// Confirm and back both write the global options and return to the start menu; confirm alone may
// change the language first. Other buttons are ignored.
void FE_Language::OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) {
    if (button == TalGui::kButtonConfirm) {
        PlaySound(kSoundConfirm);
        const int32_t id = FocusedId(this, slot);
        if (gFrontEnd && id >= 1 && id <= 3) {
            // Ids 1 to 3 become languages 2 to 4. The texture is loaded afterwards because it
            // depends on the language just selected, and the start menu follows later still, as
            // its constructor picks the logo by language.
            gFrontEnd->SelectLanguage(id + 1);
            LoadMapButtonTexture(gFrontEnd->language);
        }
    } else if (button == TalGui::kButtonBack) {
        PlaySound(kSoundBack);
    } else {
        return;
    }
    WriteGlobalOptions();
    NewStartMenu(GuiRoot(this));
    Kill();
}

FE_InitialScreen::FE_InitialScreen(TalGui::Element* parent) : Dialog(parent, parent ? parent->gui : nullptr) {
    NewBackGround(this, BackGroundParams{});
    AddLogo(this, 160.0f, false);
    TalGui::Elem_Text* prompt =
        TalGui::NewElemText(this, {640.0f, 460.0f}, {0.0f, 50.0f}, kMenuFontBold, "[723]", 0xFFFFFFFF);
    // A text needs this flag before it can take the focus, which it gets a few lines below.
    prompt->flags |= TalGui::kFlagFocusReachable;
    prompt->textFlags = 0x121;
    prompt->FitToText();
    prompt->id = 1;
    prompt->AddAnimator(new TalGui::FE_FocusAnim());
    FocusElement(prompt);
    // A glimpse of the attract video under the prompt, played once in the menu itself.
    TalGui::NewElemVideo(this, {560.0f, 540.0f}, {160.0f, 96.0f}, "Videos\\AttractMode.ogv");
    SetPhase(kPhaseTitle);
    // Both controller settings start from 0 on this screen; the press of Start decides them anew.
    if (gFrontEnd && gFrontEnd->profileName) gFrontEnd->profileName->playerController = 0;
    if (gui && gui->controller) gui->controller->activeController = 0;
}

// Plays the video whenever attractDelay has passed without Start. After the first showing the wait
// is 60, counted from the moment the playback call returns.
bool FE_InitialScreen::OnUpdate(float dt) {
    if (attractOff) return true;
    idleTime += dt;
    if (idleTime >= attractDelay) {
        PlayVideoFile("Videos\\AttractMode.wmv");
        idleTime = 0.0f;
        attractDelay = 60.0f;
    }
    return true;
}

void FE_InitialScreen::OnButtonDownEvent(TalGui::ButtonID button, int32_t) {
    if (button != TalGui::kButtonStart) return;
    // Stops the idle count first, so that no video starts over the question below.
    attractOff = 1;
    const int32_t c = gui && gui->controller ? gui->controller->lastController : -1;
    // activeController counts from one, with 0 for none: controller 2 is stored as 3 and
    // controller 4 as 5, while 5 or -1 gives 0.
    if (gui && gui->controller) gui->controller->activeController = c >= 0 && c + 1 <= 5 ? c + 1 : 0;
    // Controller 4 gets an activeController above but still falls through to the question, as does
    // -1 for no known controller.
    if (c >= 0 && c <= 3) {
        if (gFrontEnd && gFrontEnd->profileName) gFrontEnd->profileName->playerController = c;
        NewStartMenu(GuiRoot(this));
        Kill();
        return;
    }
    static const char* const texts[] = {"[734]", "[735]", "[736]"};
    StartParams ask(this);
    ask.texts = texts;
    ask.count = 2;
    NewRequester1(&ask, this);
}

FE_SignedOut::FE_SignedOut(TalGui::Element* parent) : Dialog(parent, parent ? parent->gui : nullptr) {
    NewBackGround(this, BackGroundParams{});
    // The screen has no entries, so the dialog itself takes the focus.
    FocusElement(this);
}
