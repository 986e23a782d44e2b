// The front-end screens: each is a dialog under the GUI root (requesters, name entry and the saving
// screen are children of the screen that opens them) and lives until it is killed. Screens are made
// only through their factories (ScreenFactory.h), which keep the one table of every screen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/Profiles.h"
#include "frontend/RaceMenus.h"
#include "frontend/ScreenFramework.h"
#include "gui/Element.h"
#include "gui/Widgets.h"

// ---- requester --------------------------------------------------------------------------------------

// The one message box: a title with buttons (button mode), or message lines answered with confirm or
// back (message mode). What an answer does is the caller's parameter object, which the requester
// clones and calls exactly once with the answer.
class FE_Requester1 : public TalGui::Dialog {
public:
    class Dlg_Params {
    public:
        Dlg_Params() = default;
        Dlg_Params(const Dlg_Params&) = default;
        Dlg_Params& operator=(const Dlg_Params&) = default;
        virtual ~Dlg_Params() = default;
        virtual void OnAction(int32_t answer, TalGui::Dialog* owner) = 0;
        virtual Dlg_Params* Clone() const = 0;

        // Entry 0 the title (or first line), entries 1 .. count the buttons (or further lines); used
        // only while the requester is built.
        const char* const* texts = nullptr;
        int32_t count = 0;
        int32_t alignment = 0;
        int32_t focusButton = 0;     // 0: message mode; else the button that gets the focus
        int32_t controllerSlot = 0;  // above 0: the requester listens to this slot
    };

    FE_Requester1(TalGui::Dialog* owner, Dlg_Params& params);
    void OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) override;

    Dlg_Params* params = nullptr;
    TalGui::Dialog* owner = nullptr;

protected:
    ~FE_Requester1() override;
};

// The parameters of a yes/no question: any answer but yes plays the back sound and does nothing more;
// yes plays the confirm sound and calls OnYes. Nothing happens without the dialog that asked.
class ConfirmParams : public FE_Requester1::Dlg_Params {
public:
    void OnAction(int32_t answer, TalGui::Dialog* owner) final {
        if (!owner) return;
        if (answer != 1) {
            owner->PlaySound(kSoundBack);
            return;
        }
        owner->PlaySound(kSoundConfirm);
        OnYes(owner);
    }
    virtual void OnYes(TalGui::Dialog* owner) = 0;
};

// ---- start and main menus ---------------------------------------------------------------------------

class FE_Startup : public TalGui::Dialog {
public:
    explicit FE_Startup(TalGui::Element* parent);
    bool OnUpdate(float dt) override;
};

class FE_StartMenu : public TalGui::Dialog {
public:
    explicit FE_StartMenu(TalGui::Element* parent);
    bool OnUpdate(float dt) override;
    void OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) override;
    // Left alone this long, the start menu gives way to the title screen (whose own idle time then
    // starts the attract video).
    static constexpr float kTitleScreenDelay = 30.0f;
    float idleTime = 0.0f;  // seconds without a button while the menu's own entries hold the focus
    TalGui::Element* idleFocus = nullptr;  // the entry that held the focus last frame: a move is no idling
};

class FE_MainDialog : public TalGui::Dialog {
public:
    class OptionsReturn;  // leaving the game options reopens the main menu
    explicit FE_MainDialog(TalGui::Element* parent);
    bool OnUpdate(float dt) override;
    void OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) override;
};

class FE_Language : public TalGui::Dialog {
public:
    explicit FE_Language(TalGui::Element* parent);
    void OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) override;
};

class FE_InitialScreen : public TalGui::Dialog {
public:
    explicit FE_InitialScreen(TalGui::Element* parent);
    static FE_InitialScreen* Create(TalGui::Element* parent);
    bool OnUpdate(float dt) override;
    void OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) override;

    float idleTime = 0.0f;
    float attractDelay = 90.0f;
    uint8_t attractOff = 0;
};

class FE_SignedOut : public TalGui::Dialog {
public:
    explicit FE_SignedOut(TalGui::Element* parent);
    static FE_SignedOut* Create(TalGui::Element* parent);
};

// ---- name entry and profile list --------------------------------------------------------------------

class FE_EnterPlayerName : public TalGui::Dialog, public TalGui::Elem_EditTextObserver {
public:
    // What happens with the entered name. A true result asks the name screen to close; false means
    // the operation has closed it already (together with the opener).
    class Dlg_Params {
    public:
        Dlg_Params() = default;
        Dlg_Params(const Dlg_Params&) = default;
        virtual ~Dlg_Params() = default;
        virtual bool OnEnterPlayernameCompleted(TalGui::Dialog* opener, const char* name) = 0;
        virtual bool OnCancel(TalGui::Dialog* opener) = 0;
        virtual Dlg_Params* Clone() const = 0;

        const char* title = nullptr;
        std::string initialText;
        uint8_t replace = 0;
    };

    FE_EnterPlayerName(TalGui::Dialog* opener, const Dlg_Params* params);
    void OnEditDone(const char* text) override;
    void OnEditCancel() override;

    Dlg_Params* params = nullptr;
    TalGui::Dialog* opener = nullptr;
    TalGui::Elem_EditText* field = nullptr;

protected:
    ~FE_EnterPlayerName() override;
};

class FE_ProfileSel : public TalGui::Dialog {
public:
    class ListParams : public TalGui::Elem_List1::Dlg_Params {
    public:
        TalGui::Element* CreateRow(TalGui::Elem_List1* list, TalGui::Point position, TalGui::Point size,
                                   int32_t row) override;
        std::vector<ProfileListEntry> profiles;
        int32_t mode = 0;
    };

    FE_ProfileSel(TalGui::Element* parent, int32_t mode);
    void OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) override;

    std::vector<ProfileListEntry> profiles;  // newest first
    TalGui::Elem_List1* list = nullptr;
    TalGui::Element* background = nullptr;
    int32_t mode = 0;  // 0 opened from the start menu, 1 from the main menu
};

// ---- race lifecycle ---------------------------------------------------------------------------------

class FE_Loading1 : public TalGui::Dialog {
public:
    explicit FE_Loading1(TalGui::Element* parent);
    bool OnUpdate(float dt) override;
    // The race has loaded (or failed): the loading screen closes.
    void OnNotify(int32_t code) override;

    TalGui::Elem_Text* caption = nullptr;
    float pulseTime = 0.0f;
};

// Starts the race load for the loading screen; tests put a recorder here.
using StartRaceFn = void (*)();
extern StartRaceFn gLoadingStartsRace;

class FE_EngineMenu1 : public TalGui::Dialog {
public:
    class OptionsReturn;  // leaving the game options reopens the pause menu
    explicit FE_EngineMenu1(TalGui::Element* parent);
    void OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) override;
};

class FE_Saving1 : public TalGui::Dialog {
public:
    static constexpr int32_t kWaiting = 0;
    static constexpr int32_t kFailed = 1;
    static constexpr int32_t kSaved = 3;
    static constexpr float kSaveDelay = 0.5f;
    static constexpr float kShownAtLeast = 1.0f;

    explicit FE_Saving1(TalGui::Element* parent);
    bool OnUpdate(float dt) override;

    float time = 0.0f;
    int32_t state = kWaiting;
};

// Saves, then starts the next mission's load.
class FE_WaitSave : public TalGui::Dialog {
public:
    explicit FE_WaitSave(TalGui::Element* parent);
    static FE_WaitSave* Create(TalGui::Element* parent);
    bool OnUpdate(float dt) override;
};

class FE_SpielZiel : public TalGui::Dialog {
public:
    explicit FE_SpielZiel(TalGui::Element* parent);
    static FE_SpielZiel* Create(TalGui::Element* parent);
    void OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) override;
};

class FE_BadDisc : public TalGui::Dialog {
public:
    explicit FE_BadDisc(TalGui::Element* parent);
    static FE_BadDisc* Create(TalGui::Element* parent);
    void OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) override;
};

// A level script's story text, shown for a while over the race.
class FE_DialogText : public TalGui::Dialog {
public:
    struct Record {
        const char* text = nullptr;
        int32_t side = 0;  // bit 0: 0 left box, 1 right box
        float displayTime = 0.0f;
    };
    FE_DialogText(TalGui::Element* parent, const Record& record);
    bool OnUpdate(float dt) override;

    float remaining = 0.0f;
};

// Leaves the race from the pause menu to the menus of the race kind.
void LeaveRaceToMenus(TalGui::Element* pauseMenu);

// ---- credits ----------------------------------------------------------------------------------------

// Shows "Videos\Credits" scrolling up the screen: true when it ran to its end (or the quit request
// stopped it), false when a button ended it or the file could not be read.
bool RunCreditsRoll();
