/*
 * Builds the captions, arrows, list rows and picture fades that choice screens put together, and
 * reads the data-set cells they show. A screen adds arrows beside a caption once and moves them
 * when the caption's width changes, while its list is built anew each time through
 * ReplaceChoiceList. Rows come from NewChoiceRow, which only picks colours and leaves the text
 * element to NewRowText. No state is kept here: elements hang under the parent passed in, and the
 * cell readers go through gFrontEnd.
 */
#include "frontend/ChoiceWidgets.h"

#include <strings.h>

#include "frontend/ScreenFramework.h"
#include "gui/Animator.h"
#include "gui/Font.h"
#include "gui/dataset/GuiDataSet.h"
#include "shell/FrontEndInterface.h"

namespace {
constexpr float kArrowSize = 40.0f;
// Measured to the arrow's left edge, so the 40-unit arrow ends 64 units before the caption, the
// same distance as kRightArrowGap on the other side.
constexpr float kLeftArrowGap = 104.0f;
constexpr float kRightArrowGap = 64.0f;
constexpr float kRowTextHeight = 42.0f;
constexpr uint32_t kLockedColour = 0xFF604020;
constexpr uint32_t kFocusWhite = 0xFFFFFFFF;
}  // namespace

TalGui::Elem_Text* NewFittedText(TalGui::Element* parent, TalGui::Point at, TalGui::Point size, const char* font,
                                 const char* text, uint32_t colour, uint32_t align) {
    TalGui::Elem_Text* e = TalGui::NewElemText(parent, at, size, font, text, colour);
    if (!e) return nullptr;
    e->textFlags = align;
    // The fit comes after the flags are set; callers such as AddGroupArrows place things by the
    // resulting x and w.
    e->FitToText();
    return e;
}

TalGui::Elem_Image* NewArrowImage(TalGui::Element* parent, TalGui::Point at, float size, float l, float t, float r,
                                  float b, bool animate) {
    TalGui::Elem_Image* e = TalGui::NewElemImage(parent, at, {size, size}, "Icons\\Arrows.tga");
    if (!e) return nullptr;
    e->texLeft = l;
    e->texTop = t;
    e->texRight = r;
    e->texBottom = b;
    if (animate) e->AddAnimator(new TalGui::FE_ArrowAnim());
    return e;
}

void AddGroupArrows(TalGui::Element* parent, const TalGui::Elem_Text* caption, TalGui::Elem_Image*& left,
                    TalGui::Elem_Image*& right) {
    if (!caption) return;
    // Centres the arrow on the caption and lowers it by 2 units: a caption at y 100 with height 30
    // gives 100 - 5 + 2 = 97.
    const float y = caption->y + (caption->h - kArrowSize) * 0.5f + 2.0f;
    left = NewArrowImage(parent, {caption->x - kLeftArrowGap, y}, kArrowSize, 0.0f, 0.0f, 0.5f, 0.5f, true);
    right = NewArrowImage(parent, {caption->x + caption->w + kRightArrowGap, y}, kArrowSize, 0.5f, 0.0f, 1.0f, 0.5f,
                          true);
}

// Only x is updated; the height set by AddGroupArrows stays, so a caption may change its width
// here but not its vertical place.
void PlaceGroupArrows(const TalGui::Elem_Text* caption, TalGui::Elem_Image* left, TalGui::Elem_Image* right) {
    if (!caption || !left || !right) return;
    left->x = caption->x - kLeftArrowGap;
    right->x = caption->x + caption->w + kRightArrowGap;
}

void ReplaceChoiceList(TalGui::Element* background, TalGui::Elem_List1*& list, TalGui::Elem_List1::Dlg_Params& rows,
                       int32_t count, int32_t selected) {
    TalGui::Elem_List1* old = list;
    rows.rowCount = count;
    rows.visibleRows = 10;
    rows.idBase = 1;
    rows.initialSelection = selected;
    rows.rowWidth = 500.0f;
    rows.rowHeight = 36.0f;
    rows.flyIn = old ? 0 : 1;
    rows.corners = 1;
    list = TalGui::NewElemList1(background, &rows);
    if (list) {
        list->x = 200.0f;
        list->y = 200.0f;
        FocusElement(list);
    }
    // The old list goes last, after the new one has been built and focused. It goes even when the
    // new list could not be made, and the caller's pointer is then null.
    if (old) old->Kill();
}

TalGui::Elem_Text* NewRowText(TalGui::Element* list, TalGui::Point position, TalGui::Point size,
                              const std::string& text, float height, uint32_t align, uint32_t colour,
                              uint32_t focusColour) {
    TalGui::Elem_Text* t = TalGui::NewElemText(list, position, size, kMenuFontBold, "", colour);
    t->SetText(text.c_str());
    // The text size is a scale on the font's line height: 42 units with a line height of 21 gives
    // 2.0. The check keeps a missing font or a zero line height out of the division.
    t->textSize = t->font && t->font->lineHeight() != 0.0f ? height / t->font->lineHeight() : 10.0f;
    t->textFlags = align;
    t->focusColour = focusColour;
    return t;
}

TalGui::Elem_Text* NewChoiceRow(TalGui::Elem_List1* list, TalGui::Point position, TalGui::Point size,
                                const std::string& text, bool released) {
    // A row that is not released brightens only to the normal menu colour under the focus, so it
    // never looks like a released one.
    return NewRowText(list, position, size, text, kRowTextHeight, 33, released ? kMenuTextColour : kLockedColour,
                      released ? kFocusWhite : kMenuTextColour);
}

std::string CarShownName(const std::string& name, const std::string& className) {
    return strcasecmp(name.c_str(), className.c_str()) == 0 ? name : className + " - " + name;
}

// Writes kTileFloats values per tile, so out must hold count * 10 floats. A tile with sx 128 and w
// 64 on a sheet 256 wide gets the horizontal texture range 0.5 to 0.75.
void TileRecords(const SheetTile* tiles, int count, float sheetW, float sheetH, float* out) {
    for (int i = 0; i < count; ++i) {
        const SheetTile& t = tiles[i];
        float* r = out + i * kTileFloats;
        r[0] = t.x, r[1] = t.y, r[2] = t.w, r[3] = t.h;
        r[4] = t.sx / sheetW, r[5] = t.sy / sheetH, r[6] = (t.sx + t.w) / sheetW, r[7] = (t.sy + t.h) / sheetH;
        r[8] = t.delay, r[9] = t.duration;
    }
}

void FadeOutPicture(TalGui::Element* picture, float time) {
    picture->KillAnimators();
    TalGui::FE_ImageAnim* a = TalGui::NewImageAnim();
    a->mode = 1;
    a->delay = 0.0f;
    // The top byte of the colour is the alpha. A picture at alpha 51 with time 0.5 fades for 51 /
    // 255 * 0.5 = 0.1 s, so a half-shown picture keeps the pace of a full one.
    a->duration = static_cast<float>(picture->colour >> 24) / 255.0f * time;
    a->restore = 0;
    picture->AddAnimator(a);
}

void FadeInPicture(TalGui::Element* picture, float delay) {
    TalGui::FE_ImageAnim* a = TalGui::NewImageAnim();
    a->mode = 0;
    a->delay = delay;
    a->duration = 0.1f;
    picture->AddAnimator(a);
}

int32_t DataCellInt(int32_t table, int32_t row, int32_t column) {
    TalGui::IDataSet* data = gFrontEnd ? gFrontEnd->dataSet : nullptr;
    if (!data) return 0;
    const TFC::CF_NDCell& cell = data->GetCellAt(table, row, column);
    return cell.IsNull() ? 0 : cell.ToInt();
}

std::string DataCellText(int32_t table, int32_t row, int32_t column) {
    TalGui::IDataSet* data = gFrontEnd ? gFrontEnd->dataSet : nullptr;
    if (!data || data->GetCellAt(table, row, column).IsNull()) return std::string();
    // The text is held in a local so that its characters outlive the Translate call.
    const std::string text = data->GetText(TFC::CF_NDReference{table, row, column});
    return data->Translate(text.c_str());
}
