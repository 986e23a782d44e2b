// What the standard widgets need of the front end: the screen caption.
#pragma once

namespace TalGui {
class Element;
class Elem_Text;
}  // namespace TalGui

// A caption centred on x = 853 of the screen area in the bold vector font; null for a null caption.
TalGui::Elem_Text* AddCaption(const char* caption, TalGui::Element* parent);
