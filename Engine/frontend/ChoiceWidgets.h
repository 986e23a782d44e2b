// What the track and car choices share: their fitted texts and arrows, the scrolling list that is
// rebuilt when the group changes, its rows (grey when released, brown and with a lock when not) and
// the sliding picture collages cut from one sheet.
#pragma once

#include <cstdint>
#include <string>

#include "gui/Widgets.h"

// A cell of the front end's data set: as an integer (0 when missing) and as text, a "[id]" reference
// translated (empty when missing).
int32_t DataCellInt(int32_t table, int32_t row, int32_t column);
std::string DataCellText(int32_t table, int32_t row, int32_t column);

TalGui::Elem_Text* NewFittedText(TalGui::Element* parent, TalGui::Point at, TalGui::Point size, const char* font,
                                 const char* text, uint32_t colour, uint32_t align);
// An image of "Icons\Arrows.tga" showing the texture rectangle (l, t)-(r, b).
TalGui::Elem_Image* NewArrowImage(TalGui::Element* parent, TalGui::Point at, float size, float l, float t, float r,
                                  float b, bool animate);
// The pulsing left and right arrows beside a group caption, and their move when the caption changes.
void AddGroupArrows(TalGui::Element* parent, const TalGui::Elem_Text* caption, TalGui::Elem_Image*& left,
                    TalGui::Elem_Image*& right);
void PlaceGroupArrows(const TalGui::Elem_Text* caption, TalGui::Elem_Image* left, TalGui::Elem_Image* right);
// Replaces the list (or none) by a list of count rows at (200, 200) with the selected row focused;
// the fly-in runs only for the first list. The screen's list pointer names the new list before it
// takes the focus, so the screen's focus handling knows its rows.
void ReplaceChoiceList(TalGui::Element* background, TalGui::Elem_List1*& list, TalGui::Elem_List1::Dlg_Params& rows,
                       int32_t count, int32_t selected);
// A row of a choice list; the text is shown as it stands.
// A list row of text in the bold menu font, `height` units high.
TalGui::Elem_Text* NewRowText(TalGui::Element* list, TalGui::Point position, TalGui::Point size,
                              const std::string& text, float height, uint32_t align, uint32_t colour,
                              uint32_t focusColour);
TalGui::Elem_Text* NewChoiceRow(TalGui::Elem_List1* list, TalGui::Point position, TalGui::Point size,
                                const std::string& text, bool released);
// A car as the screens name it: its name alone when its class reads the same (case aside), else
// "class - name".
std::string CarShownName(const std::string& name, const std::string& className);

// Fades a picture out from its present alpha over that share of `time`, after dropping whatever else
// animates it; and fades one in over 0.1 s after the delay.
void FadeOutPicture(TalGui::Element* picture, float time);
void FadeInPicture(TalGui::Element* picture, float delay);

// A tile cut from a picture sheet: where it goes, its pixel rectangle on the sheet, its slide.
struct SheetTile {
    float x, y, w, h, sx, sy, delay, duration;
};
constexpr int kTileFloats = 10;
// The records AddSlidingImages takes, the pixel rectangles turned into texture coordinates.
void TileRecords(const SheetTile* tiles, int count, float sheetW, float sheetH, float* out);
