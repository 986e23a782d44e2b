// The controls screens: the list of the four controller slots, the settings and action bindings of
// one slot, and the requester that captures the next key, button, hat direction or axis for an action.
// They edit the input system's device records in place and ask it to save the mapping files.
#pragma once

#include <cstdint>

#include "frontend/RaceMenus.h"
#include "gui/Element.h"
#include "gui/Widgets.h"

constexpr int32_t kConfigurableActions = 17;
constexpr int32_t kActionRowBase = 100;
// The actions the list shows, in order, with their text ids.
extern const int32_t kConfigurableActionIds[kConfigurableActions];
extern const int32_t kConfigurableActionTexts[kConfigurableActions];
// The name of an action index: the data set's text of its id ("[id]" when no data set is loaded),
// "Error" for an action not in the list.
const char* ActionNameText(int32_t action, char out[16]);

class FE_ControlsConfig1 : public TalGui::Dialog {
public:
    explicit FE_ControlsConfig1(TalGui::Element* parent);
    void OnButtonDownEvent(TalGui::ButtonID button, int32_t slot) override;
};

class FE_ControlsConfigPC : public FE_OptionsBase {
public:
    class ListParams : public TalGui::Elem_List1::Dlg_Params {
    public:
        TalGui::Element* CreateRow(TalGui::Elem_List1* list, TalGui::Point position, TalGui::Point size,
                                   int32_t row) override;
        FE_ControlsConfigPC* screen = nullptr;
    };

    FE_ControlsConfigPC(TalGui::Element* parent, int32_t slot);
    int32_t GetValue(int32_t row) override;
    void SetValue(int32_t row, int32_t value) override;
    void OnOtherButton(TalGui::ButtonID button, int32_t slot) override;
    void OnValueChanged(int32_t row, int32_t value) override;
    bool OnUpdate(float dt) override;
    void OnNotify(int32_t slot) override;
    void OnFocusGained(TalGui::Element* oldFocus, TalGui::Element* newFocus, int32_t slot) override;
    // The binding text of a listed action: its label, on slots 1 to 3 a keyboard key marked as such.
    void BindingText(int32_t action, char* out, size_t size) const;

    TalGui::Elem_List1* actionList = nullptr;
    int32_t slotNumber = 0;
    uint8_t changed = 0;
    ListParams rows;
};

class FE_GiaReq1 : public TalGui::Dialog {
public:
    FE_GiaReq1(FE_ControlsConfigPC* caller, int32_t slot, int32_t action);
    bool OnUpdate(float dt) override;
    void OnButtonDownEvent(TalGui::ButtonID, int32_t) override {}

    float countdown = 0.0f;
    int32_t slotNumber = 0;
    int32_t action = 0;
    FE_ControlsConfigPC* caller = nullptr;
    TalGui::Elem_Text* text = nullptr;
    bool captured = false;
};
