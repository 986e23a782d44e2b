// Factories of the screens that the game opens by itself. Each creates the screen under the parent
// and returns it, or null when it could not be made.
#pragma once

#include "frontend/Screens.h"

FE_Requester1* NewRequester1(TalGui::Element* parent, const FE_Requester1::Dlg_Params& params);
FE_Loading1* NewLoading1(TalGui::Element* parent);
FE_EngineMenu1* NewEngineMenu1(TalGui::Element* parent);
FE_CasesMain* NewCasesMain(TalGui::Element* parent);
