// The screens here are placeholders of the menus: each occupies the design area so that the game
// flow (opening, finding by id, closing) works while the menus themselves are still to come.
#include "frontend/Screens.h"

#include <new>

#include "frontend/ScreenFactory.h"
#include "gui/GuiManager.h"

namespace {
constexpr float kDesignWidth = 1280.0f;
constexpr float kDesignHeight = 720.0f;

void FillDesignArea(TalGui::Element* e) {
    e->x = 0.0f;
    e->y = 0.0f;
    e->w = kDesignWidth;
    e->h = kDesignHeight;
}

// Runs inside the constructors' initialiser lists, before any body could check the parent, so a
// null parent has to give a null GUI here.
GuiManager* GuiOf(TalGui::Element* parent) { return parent ? parent->gui : nullptr; }
}  // namespace

// The requester keeps its own clone because callers may pass a local object, as the
// lost-controller openers do, and the answer comes long after that object is gone.
FE_Requester1::FE_Requester1(TalGui::Element* parent, const Dlg_Params& p)
    : Dialog(parent, GuiOf(parent)), params(p.Clone()) {
    FillDesignArea(this);
}

FE_Requester1::~FE_Requester1() { delete params; }

// The answer runs before Kill, while the requester and its parameters still exist. A choice that
// arrives when the requester is no longer alive is dropped.
void FE_Requester1::Choose(int32_t button) {
    if (!alive) return;
    if (params) params->OnAction(button, this);
    Kill();
}

FE_Startup::FE_Startup(TalGui::Element* parent) : Dialog(parent, GuiOf(parent)) { FillDesignArea(this); }

FE_BadDisc::FE_BadDisc(TalGui::Element* parent) : Dialog(parent, GuiOf(parent)) { FillDesignArea(this); }
// With the nothrow form a failed allocation gives null instead of an exception, so a caller has to
// expect null.
FE_BadDisc* FE_BadDisc::Create(TalGui::Element* parent) { return new (std::nothrow) FE_BadDisc(parent); }

FE_RaceResults::FE_RaceResults(TalGui::Element* parent) : Dialog(parent, GuiOf(parent)) { FillDesignArea(this); }
FE_RaceResults* FE_RaceResults::Create(TalGui::Element* parent) { return new (std::nothrow) FE_RaceResults(parent); }

FE_SpielZiel::FE_SpielZiel(TalGui::Element* parent) : Dialog(parent, GuiOf(parent)) { FillDesignArea(this); }
FE_SpielZiel* FE_SpielZiel::Create(TalGui::Element* parent) { return new (std::nothrow) FE_SpielZiel(parent); }

FE_WaitSave::FE_WaitSave(TalGui::Element* parent) : Dialog(parent, GuiOf(parent)) { FillDesignArea(this); }
FE_WaitSave* FE_WaitSave::Create(TalGui::Element* parent) { return new (std::nothrow) FE_WaitSave(parent); }

// Polls for the saving screen by its id from the GUI root. While it is found this screen waits;
// once it is gone the loading screen opens.
bool FE_WaitSave::OnUpdate(float) {
    TalGui::Element* root = gui ? gui->topLevel : nullptr;
    if (!root) return false;
    if (root->FindById(kSavingScreenId)) return true;
    NewLoading1(root);
    return false;
}

FE_Loading1::FE_Loading1(TalGui::Element* parent) : Dialog(parent, GuiOf(parent)) {
    FillDesignArea(this);
    // The shell finds the loading screen by this id.
    id = kLoadingScreenId;
}

// Only code 0 closes the screen; other codes are ignored.
void FE_Loading1::OnNotify(int32_t code) {
    if (code == 0 && alive) Kill();
}

FE_EngineMenu1::FE_EngineMenu1(TalGui::Element* parent) : Dialog(parent, GuiOf(parent)) { FillDesignArea(this); }

FE_CasesMain::FE_CasesMain(TalGui::Element* parent) : Dialog(parent, GuiOf(parent)) { FillDesignArea(this); }
