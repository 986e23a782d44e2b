// The standard widgets every screen is built from: boxes, images (with an optional mask), texts, a
// one-line edit field, a scrolling list, an invisible resource keeper and the screen background.
#pragma once

#include <cstdint>
#include <string>

#include "gui/Element.h"

namespace TalGui {

class Rsc_Image;
class Rsc_Font;
class Resource;

class Elem_Box : public Element {
public:
    using Element::Element;
    void Draw(IRenderer* renderer) override;

    float radius = 0.0f;
    float feather = 0.0f;
    int32_t segments = 0;
    uint8_t multiply = 0;
};

class Elem_Image : public Element {
public:
    using Element::Element;
    // Takes a reference to the image, releases the old one and resets the texture rectangle and wrap.
    void SetImage(Rsc_Image* newImage);
    void Draw(IRenderer* renderer) override;

    Rsc_Image* image = nullptr;
    float texLeft = 0, texTop = 0, texRight = 1, texBottom = 1;
    uint8_t wrap = 0;

protected:
    ~Elem_Image() override;
};

class Elem_Image2 : public Element {
public:
    using Element::Element;
    void Draw(IRenderer* renderer) override;

    Rsc_Image* image = nullptr;
    Rsc_Image* mask = nullptr;
    float texLeft = 0, texTop = 0, texRight = 1, texBottom = 1;
    uint8_t wrap = 0;

protected:
    ~Elem_Image2() override;
};

class Elem_Text : public Element {
public:
    using Element::Element;
    void Draw(IRenderer* renderer) override;
    void SetText(const char* newText);
    // Shrinks the element to its text, keeping the anchor its alignment names.
    void FitToText();

    Rsc_Font* font = nullptr;
    Rsc_Font* glyphFont = nullptr;
    uint32_t textFlags = 16;
    float textSize = 10.0f;
    char* text = nullptr;

protected:
    ~Elem_Text() override;
};

class Elem_EditTextObserver {
public:
    virtual void OnEditDone(const char* text) = 0;
    virtual void OnEditCancel() = 0;

protected:
    ~Elem_EditTextObserver() = default;
};

class Elem_EditText : public Element {
public:
    static constexpr int kCaretPrefixBytes = 256;
    static constexpr int kInputDelayUpdates = 3;

    using Element::Element;
    void Draw(IRenderer* renderer) override;
    bool OnUpdate(float dt) override;
    void OnButtonDownEvent(ButtonID button, int32_t controller) override;
    void OnCharEvent(char c) override;
    void SetText(const char* newText);
    // As Elem_Text::FitToText, for the field's present text.
    void FitToText();
    int32_t Length() const { return static_cast<int32_t>(chars.size()); }
    const char* Text() const { return chars.c_str(); }

    Rsc_Font* font = nullptr;
    Rsc_Font* glyphFont = nullptr;
    uint32_t textFlags = 0;
    float textSize = 10.0f;
    std::string chars;
    int32_t caret = 0;
    uint8_t untouched = 1;
    int32_t inputDelay = kInputDelayUpdates;
    float time = 0.0f;
    Elem_EditTextObserver* observer = nullptr;

protected:
    ~Elem_EditText() override;

private:
    void ClearPlaceholder();
    float MeasureWidth(const char* s, float size) const;
};

class Elem_List1 : public Element {
public:
    class Dlg_Params {
    public:
        virtual ~Dlg_Params() = default;
        // Creates the row as a child of the list at that position and size; never null.
        virtual Element* CreateRow(Elem_List1* list, Point position, Point size, int32_t row) = 0;

        int32_t rowCount = 0;
        int32_t visibleRows = 0;
        int32_t idBase = 0;
        int32_t initialSelection = 0;
        float rowWidth = 0.0f;
        float rowHeight = 0.0f;
        uint8_t flyIn = 0;
        uint8_t corners = 0;
    };

    using Element::Element;
    void OnButtonDownEvent(ButtonID button, int32_t controller) override;
    void OnFocusGained(Element* oldFocus, Element* newFocus, int32_t slot) override;
    void Layout();

    int32_t idBase = 0;
    int32_t selected = 0;
    int32_t firstVisible = 0;
    int32_t rowCount = 0;
    int32_t visibleRows = 0;
    float rowHeight = 0.0f;
    float rowWidth = 0.0f;
    float listHeight = 0.0f;
    uint8_t enabled = 1;
    Element** rows = nullptr;
    Element* focusBox = nullptr;
    Elem_Box* scrollBar = nullptr;
    Elem_Box* scrollThumb = nullptr;
    Elem_Image* upArrow = nullptr;
    Elem_Image* downArrow = nullptr;

protected:
    ~Elem_List1() override;
};

class Elem_Cache1 : public Element {
public:
    static constexpr int kCachedCount = 11;
    static const char* const kCachedFiles[kCachedCount];
    explicit Elem_Cache1(Element* parent);

    Resource* cached[kCachedCount] = {};

protected:
    ~Elem_Cache1() override;
};

// Factories: each links the new element as the last child of the parent.
Elem_Box* NewElemBox(Element* parent);
Elem_Image* NewElemImage(Element* parent, Point position, Point size, const char* imageFile);
Elem_Image2* NewElemImage2(Element* parent, Point position, Point size, const char* imageFile, const char* maskFile);
Elem_Text* NewElemText(Element* parent, Point position, Point size, const char* fontFile, const char* text,
                       uint32_t colour);
Elem_EditText* NewElemEditText(Element* parent, Point position, Point size, const char* text);
Elem_List1* NewElemList1(Element* parent, Elem_List1::Dlg_Params* params);

// A front-end selection record: five values, the third the current index, the fourth the number of
// choices.
void CycleIndexDown(int32_t selection[5]);
void CycleIndexUp(int32_t selection[5]);
// The previous (left, up) or next index of `count` choices, wrapping round, through a selection
// record; an index outside the choices is taken as the nearest one first.
inline int32_t CycledIndex(int32_t index, int32_t count, bool next) {
    int32_t s[5] = {0, 0, count > 0 ? (index < 0 ? 0 : index >= count ? count - 1 : index) : 0, count, 0};
    if (next) CycleIndexUp(s);
    else CycleIndexDown(s);
    return s[2];
}

// Ten floats per record: x, y, w, h, texture left, top, right, bottom, delay, duration.
void AddFadingImage(const char* imageFile, Point position, Element* parent);
void AddSlidingImages(int32_t count, const float* records, Element* parent, const char* imageFile);

}  // namespace TalGui

struct BackGroundParams {
    const char* caption = nullptr;
    uint8_t opaque = 0;
};

class FE_BackGround : public TalGui::Element {
public:
    FE_BackGround(TalGui::Element* dialog, const BackGroundParams& params);
};
FE_BackGround* NewBackGround(TalGui::Element* dialog, const BackGroundParams& params);

// A screen caption centred on x = 853 of the screen area in the bold vector font; null for a null caption.
TalGui::Elem_Text* AddCaption(const char* caption, TalGui::Element* parent);
