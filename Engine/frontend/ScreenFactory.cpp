#include "frontend/ScreenFactory.h"

#include <new>

FE_Requester1* NewRequester1(TalGui::Element* parent, const FE_Requester1::Dlg_Params& params) {
    return new (std::nothrow) FE_Requester1(parent, params);
}

FE_Loading1* NewLoading1(TalGui::Element* parent) { return new (std::nothrow) FE_Loading1(parent); }

FE_EngineMenu1* NewEngineMenu1(TalGui::Element* parent) { return new (std::nothrow) FE_EngineMenu1(parent); }

FE_CasesMain* NewCasesMain(TalGui::Element* parent) { return new (std::nothrow) FE_CasesMain(parent); }
