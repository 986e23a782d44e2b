// The front-end screens that the game itself opens: the first screen, the requester, the loading
// screen, the pause menu, the career hub, and the screens shown after a race or a failed load.
// Each is a dialog under the GUI root; it lives until it is killed.
#pragma once

#include <cstdint>

#include "gui/Element.h"

// Fixed element ids the game searches for.
constexpr int32_t kLoadingScreenId = 666;
constexpr int32_t kSavingScreenId = 667;

class FE_Requester1 : public TalGui::Dialog {
public:
    // What a requester shows and what happens on a button; the requester keeps its own clone.
    class Dlg_Params {
    public:
        Dlg_Params(const char* text_, int32_t number_) : text(text_), number(number_) {}
        virtual ~Dlg_Params() = default;
        virtual void OnAction(int32_t button, TalGui::Dialog* dialog) {}
        virtual Dlg_Params* Clone() const = 0;

        const char* text = nullptr;  // text or "[id]" reference
        int32_t number = 0;
        int32_t word2 = 0;
        int32_t word3 = 0;
    };

    FE_Requester1(TalGui::Element* parent, const Dlg_Params& params);
    // The player chose a button (1, 2, ...): the parameters act and the requester closes.
    void Choose(int32_t button);

    Dlg_Params* params = nullptr;

protected:
    ~FE_Requester1() override;
};

class FE_Startup : public TalGui::Dialog {
public:
    explicit FE_Startup(TalGui::Element* parent);
};

class FE_BadDisc : public TalGui::Dialog {
public:
    explicit FE_BadDisc(TalGui::Element* parent);
    static FE_BadDisc* Create(TalGui::Element* parent);
};

class FE_RaceResults : public TalGui::Dialog {
public:
    explicit FE_RaceResults(TalGui::Element* parent);
    static FE_RaceResults* Create(TalGui::Element* parent);
};

class FE_SpielZiel : public TalGui::Dialog {
public:
    explicit FE_SpielZiel(TalGui::Element* parent);
    static FE_SpielZiel* Create(TalGui::Element* parent);
};

// Waits until the saving screen has gone, then opens the loading screen and closes.
class FE_WaitSave : public TalGui::Dialog {
public:
    explicit FE_WaitSave(TalGui::Element* parent);
    static FE_WaitSave* Create(TalGui::Element* parent);
    bool OnUpdate(float dt) override;
};

class FE_Loading1 : public TalGui::Dialog {
public:
    explicit FE_Loading1(TalGui::Element* parent);
    // 0: the race has loaded; the loading screen closes.
    void OnNotify(int32_t code) override;
};

class FE_EngineMenu1 : public TalGui::Dialog {
public:
    explicit FE_EngineMenu1(TalGui::Element* parent);
};

class FE_CasesMain : public TalGui::Dialog {
public:
    explicit FE_CasesMain(TalGui::Element* parent);
};
