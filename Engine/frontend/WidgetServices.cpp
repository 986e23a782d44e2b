/*
 * Makes a caption as a text element under the given parent, fits it to its text, and returns it.
 */
#include "frontend/WidgetServices.h"

#include "gui/Widgets.h"

TalGui::Elem_Text* AddCaption(const char* caption, TalGui::Element* parent) {
    if (!caption || !parent) return nullptr;
    TalGui::Elem_Text* text =
        TalGui::NewElemText(parent, {853.0f, 47.0f}, {0.0f, 70.0f}, "Fonts\\VecFont_B.vtf", caption, 0xFFC0C0C0);
    if (!text) return nullptr;
    text->textFlags = 17;
    text->FitToText();
    return text;
}
