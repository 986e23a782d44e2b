// The screens the shell opens by name (shell/ScreenRegistry.h), registered once at program start. Every
// program that links the engine links this file (Engine/CMakeLists.txt names mirvalo_frontend_hand_offs).
#include "frontend/CareerScreens.h"
#include "frontend/Profiles.h"
#include "frontend/RaceMenus.h"
#include "frontend/ScreenFactory.h"
#include "frontend/ScreenFramework.h"
#include "frontend/Screens.h"
#include "gui/Element.h"
#include "shell/FrontEndInterface.h"
#include "shell/GameStartup.h"
#include "shell/ScreenRegistry.h"

extern "C" void mirvalo_frontend_hand_offs() {}

namespace {

constexpr const char* kLostPortText = "[79]";

// The requester answers of a lost controller: the race input resumes the race on them.
struct LostPortDlgParms : FE_Requester1::Dlg_Params {
    explicit LostPortDlgParms(int32_t slot_) : slot(slot_) {
        static const char* const kTexts[] = {kLostPortText};
        texts = kTexts;
    }
    void OnAction(int32_t, TalGui::Dialog*) override {
        if (gFrontEnd) gFrontEnd->dialogResult = 1;
    }
    Dlg_Params* Clone() const override { return new LostPortDlgParms(*this); }
    int32_t slot;
};
struct LostDefaultPortDlgParms : LostPortDlgParms {
    LostDefaultPortDlgParms() : LostPortDlgParms(0) {}
    Dlg_Params* Clone() const override { return new LostDefaultPortDlgParms(*this); }
};

// A quit from outside the menus (the close box, a termination signal) keeps what the way out through
// them keeps: the main menu's way back to the start menu saves the player's profile; before a player
// is chosen there is nothing of theirs to save.
void SaveForOutsideQuit() {
    if (gFrontEnd && gFrontEnd->gamePhase >= kPhaseMainMenu) SaveProfile();
}

struct ShellScreens {
    ShellScreens() {
        gSaveForOutsideQuit = SaveForOutsideQuit;
        RegisterScreen(kScreenStartup, [](TalGui::Element* root, int32_t) { new FE_Startup(root); });
        RegisterScreen(kScreenLostPort, [](TalGui::Element* root, int32_t slot) {
            LostPortDlgParms ask(slot);
            NewRequester1(&ask, dynamic_cast<TalGui::Dialog*>(root));
        });
        RegisterScreen(kScreenLostDefaultPort, [](TalGui::Element* root, int32_t) {
            LostDefaultPortDlgParms ask;
            NewRequester1(&ask, dynamic_cast<TalGui::Dialog*>(root));
        });
        RegisterScreen(kScreenBadDisc, [](TalGui::Element* root, int32_t) { FE_BadDisc::Create(root); });
        RegisterScreen(kScreenEngineMenu, [](TalGui::Element* root, int32_t) { NewEngineMenu1(root); });
        RegisterScreen(kScreenLoading, [](TalGui::Element* root, int32_t) { NewLoading1(root); });
        RegisterScreen(kScreenCasesMain, [](TalGui::Element* root, int32_t) {
            OpenCaseStartedInTown();
            NewCasesMain(root);
        });
        RegisterScreen(kScreenCaseGoesOn, [](TalGui::Element* root, int32_t won) {
            if (won) NewCaseDone(root);
            else if (!StartCaseMission(root, true)) NewCasesMain(root);
        });
        RegisterScreen(kScreenMissionGoal, [](TalGui::Element* root, int32_t) { FE_SpielZiel::Create(root); });
        RegisterScreen(kScreenRaceResults, [](TalGui::Element* root, int32_t) { FE_RaceResults::Create(root); });
    }
};
[[maybe_unused]] const ShellScreens kShellScreens;

}  // namespace
