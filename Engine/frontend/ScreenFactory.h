// The factories of every front-end screen, in one table: screens open each other in cycles (the
// main menu opens the options, the options reopen the main menu), so every screen reaches the others
// only through these. Each allocates and builds the screen under its parent and returns it, or null
// when it could not be made; callers go on without the screen.
#pragma once

#include <cstdint>

#include "frontend/Screens.h"

class FE_ControlsConfigPC;

// Start, main menu and the screens around them.
TalGui::Dialog* NewStartMenu(TalGui::Element* parent);
TalGui::Dialog* NewMainDialog(TalGui::Element* parent);
TalGui::Dialog* NewLanguage(TalGui::Element* parent);
TalGui::Dialog* NewEnterPlayerName(const FE_EnterPlayerName::Dlg_Params* params, TalGui::Dialog* opener);
TalGui::Dialog* NewProfileSel(TalGui::Element* parent, int32_t mode);
FE_Requester1* NewRequester1(FE_Requester1::Dlg_Params* params, TalGui::Dialog* owner);

// Race lifecycle.
TalGui::Dialog* NewLoading1(TalGui::Element* parent);
TalGui::Dialog* NewEngineMenu1(TalGui::Element* parent);
TalGui::Dialog* NewSaving1(TalGui::Element* parent);
TalGui::Dialog* NewDialogText(TalGui::Element* parent, const FE_DialogText::Record& record);

// Options, choices and the career.
TalGui::Dialog* NewGameOptions(TalGui::Element* parent, FE_GameOptions::Dlg_Params* done);
TalGui::Dialog* NewRaceOptions(TalGui::Element* parent);
TalGui::Dialog* NewSplitOptions(TalGui::Element* parent);
TalGui::Dialog* NewControlsConfig1(TalGui::Element* parent);
// The settings and bindings of controller slot `slot`, and the requester that captures a binding of
// `action` for it over its settings screen.
TalGui::Dialog* NewControlsConfigPC(TalGui::Element* parent, int32_t slot);
TalGui::Dialog* NewGiaReq1(FE_ControlsConfigPC* caller, int32_t slot, int32_t action);
TalGui::Dialog* NewGfxSetup(TalGui::Element* parent);
TalGui::Dialog* NewMusicManager(TalGui::Element* parent);
TalGui::Dialog* NewTrackSel1(TalGui::Element* parent);
TalGui::Dialog* NewTrackSel2(TalGui::Element* parent);
// The car screens list the cars the filter allows (every car without one).
TalGui::Dialog* NewCarSel1(TalGui::Element* parent, const IdList* filter = nullptr);
TalGui::Dialog* NewCarSel2(TalGui::Element* parent, const IdList* filter = nullptr);
TalGui::Dialog* NewSplitCarSel(TalGui::Element* parent);
TalGui::Dialog* NewCasesMain(TalGui::Element* parent);
TalGui::Dialog* NewCaseSel1(TalGui::Element* parent);
TalGui::Dialog* NewTargetSel1(TalGui::Element* parent);
TalGui::Dialog* NewCaseDiffi(TalGui::Element* parent);
TalGui::Dialog* NewCaseDone(TalGui::Element* parent);
TalGui::Dialog* NewMissCheat(TalGui::Element* parent);
