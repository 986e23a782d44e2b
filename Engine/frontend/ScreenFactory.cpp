/*
 * Turns a request for a screen into a constructed object, so that one screen can open another
 * without knowing its class. Each factory checks the pointer it builds on, then hands its
 * arguments to Make, which allocates, constructs and logs. A null parent gives a null screen, so
 * calls can be chained: a missing GuiRoot or a menu that failed to open simply yields null again
 * at the next factory. No state is kept here, and the pointer may be ignored, as the results
 * screen does with the saving screen.
 */
#include "frontend/ScreenFactory.h"

#include <new>

#include "frontend/CareerScreens.h"
#include "frontend/ControlsScreens.h"
#include "frontend/GfxSetup.h"
#include "frontend/MusicManager.h"
#include "gui/Element.h"

namespace {

// The nothrow form returns null when there is no memory for the screen object itself; an exception
// thrown inside the constructor still reaches the caller. The cast forwards each argument as it
// came, so references stay references. Logging follows construction, so a screen opened from
// within another's constructor is logged before the outer one.
template <typename T, typename... Args>
T* Make(Args&&... args) {
    T* screen = new (std::nothrow) T(static_cast<Args&&>(args)...);
    if (screen) TalGui::LogScreen(screen, "opened");
    return screen;
}

}  // namespace

TalGui::Dialog* NewStartMenu(TalGui::Element* parent) { return parent ? Make<FE_StartMenu>(parent) : nullptr; }
TalGui::Dialog* NewMainDialog(TalGui::Element* parent) { return parent ? Make<FE_MainDialog>(parent) : nullptr; }
TalGui::Dialog* NewLanguage(TalGui::Element* parent) { return parent ? Make<FE_Language>(parent) : nullptr; }

// Parameters come first here but second in the constructor, so the order is swapped in the call.
// Both pointers are required.
TalGui::Dialog* NewEnterPlayerName(const FE_EnterPlayerName::Dlg_Params* params, TalGui::Dialog* opener) {
    if (!params || !opener) return nullptr;
    return Make<FE_EnterPlayerName>(opener, params);
}

// Only the parent is checked; mode goes to the constructor as given.
TalGui::Dialog* NewProfileSel(TalGui::Element* parent, int32_t mode) {
    return parent ? Make<FE_ProfileSel>(parent, mode) : nullptr;
}

// The null check has to come before params is dereferenced. The constructor receives the caller's
// own struct, not a copy, and clears its texts pointer, so a caller that reuses the struct must
// fill that in again.
FE_Requester1* NewRequester1(FE_Requester1::Dlg_Params* params, TalGui::Dialog* owner) {
    if (!params || !owner) return nullptr;
    return Make<FE_Requester1>(owner, *params);
}

TalGui::Dialog* NewLoading1(TalGui::Element* parent) { return parent ? Make<FE_Loading1>(parent) : nullptr; }
TalGui::Dialog* NewEngineMenu1(TalGui::Element* parent) { return parent ? Make<FE_EngineMenu1>(parent) : nullptr; }
TalGui::Dialog* NewSaving1(TalGui::Element* parent) { return parent ? Make<FE_Saving1>(parent) : nullptr; }

// The record is passed on by reference all the way to the constructor, so it must be alive for the
// whole call.
TalGui::Dialog* NewDialogText(TalGui::Element* parent, const FE_DialogText::Record& record) {
    return parent ? Make<FE_DialogText>(parent, record) : nullptr;
}

// This and the Create functions below return the concrete class instead of Dialog, so callers can
// reach its own members without a cast. They follow the same rule as the free factories: no
// parent, no screen.
FE_InitialScreen* FE_InitialScreen::Create(TalGui::Element* parent) {
    return parent ? Make<FE_InitialScreen>(parent) : nullptr;
}
FE_SignedOut* FE_SignedOut::Create(TalGui::Element* parent) { return parent ? Make<FE_SignedOut>(parent) : nullptr; }
FE_WaitSave* FE_WaitSave::Create(TalGui::Element* parent) { return parent ? Make<FE_WaitSave>(parent) : nullptr; }
FE_SpielZiel* FE_SpielZiel::Create(TalGui::Element* parent) { return parent ? Make<FE_SpielZiel>(parent) : nullptr; }
FE_BadDisc* FE_BadDisc::Create(TalGui::Element* parent) { return parent ? Make<FE_BadDisc>(parent) : nullptr; }

FE_RaceResults* FE_RaceResults::Create(TalGui::Element* parent) {
    return parent ? Make<FE_RaceResults>(parent) : nullptr;
}

// done is not checked, so a null one reaches the constructor.
TalGui::Dialog* NewGameOptions(TalGui::Element* parent, FE_GameOptions::Dlg_Params* done) {
    return parent ? Make<FE_GameOptions>(parent, done) : nullptr;
}
TalGui::Dialog* NewRaceOptions(TalGui::Element* parent) { return parent ? Make<FE_RaceOptions>(parent) : nullptr; }
TalGui::Dialog* NewControlsConfig1(TalGui::Element* parent) {
    return parent ? Make<FE_ControlsConfig1>(parent) : nullptr;
}
// The header only forward-declares this class. Its full definition, needed here for the allocation
// and the conversion to Dialog, comes from the includes above.
TalGui::Dialog* NewControlsConfigPC(TalGui::Element* parent, int32_t slot) {
    return parent ? Make<FE_ControlsConfigPC>(parent, slot) : nullptr;
}
// The parent must be the settings screen itself, not just any element, since the constructor takes
// that type.
TalGui::Dialog* NewGiaReq1(FE_ControlsConfigPC* caller, int32_t slot, int32_t action) {
    return caller ? Make<FE_GiaReq1>(caller, slot, action) : nullptr;
}
TalGui::Dialog* NewMusicManager(TalGui::Element* parent) {
    return parent ? Make<FE_MusicManager>(parent) : nullptr;
}
TalGui::Dialog* NewGfxSetup(TalGui::Element* parent) { return parent ? Make<FE_GfxSetup>(parent) : nullptr; }
TalGui::Dialog* NewSplitOptions(TalGui::Element* parent) { return parent ? Make<FE_SplitOptions>(parent) : nullptr; }
TalGui::Dialog* NewTrackSel1(TalGui::Element* parent) { return parent ? Make<FE_TrackSel1>(parent) : nullptr; }
TalGui::Dialog* NewTrackSel2(TalGui::Element* parent) { return parent ? Make<FE_TrackSel2>(parent) : nullptr; }
TalGui::Dialog* NewSplitCarSel(TalGui::Element* parent) {
    return parent ? Make<FE_SplitCarSel>(parent) : nullptr;
}
// A null filter is a valid argument and is passed on; only a null parent stops the screen.
TalGui::Dialog* NewCarSel1(TalGui::Element* parent, const IdList* filter) {
    return parent ? Make<FE_CarSel1>(parent, filter) : nullptr;
}
TalGui::Dialog* NewCarSel2(TalGui::Element* parent, const IdList* filter) {
    return parent ? Make<FE_CarSel2>(parent, filter) : nullptr;
}

TalGui::Dialog* NewCasesMain(TalGui::Element* parent) { return parent ? Make<FE_CasesMain>(parent) : nullptr; }
TalGui::Dialog* NewCaseSel1(TalGui::Element* parent) { return parent ? Make<FE_CaseSel1>(parent) : nullptr; }
TalGui::Dialog* NewTargetSel1(TalGui::Element* parent) { return parent ? Make<FE_TargetSel1>(parent) : nullptr; }
TalGui::Dialog* NewCaseDiffi(TalGui::Element* parent) { return parent ? Make<FE_CaseDiffi>(parent) : nullptr; }
TalGui::Dialog* NewCaseDone(TalGui::Element* parent) { return parent ? Make<FE_CaseDone>(parent) : nullptr; }
TalGui::Dialog* NewMissCheat(TalGui::Element* parent) { return parent ? Make<FE_MissCheat>(parent) : nullptr; }
