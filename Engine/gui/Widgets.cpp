/*
 * Builds and runs the basic menu widgets: boxes, pictures, text, an edit field, a scrolling list
 * and the dialog background. The factories create an element under a parent, load its images and
 * fonts through LoadAs and set its size; the element keeps those references until its destructor
 * releases them. Draw methods put out the element's own content first and then its children. The
 * edit field and the list also take input: the field changes its characters and caret, while the
 * list moves its selection and a window of visible rows, from which Layout places the scroll bar.
 * Texture edges, wrap and text flags are set after the factory has returned, since creating or
 * fitting an element depends on that order.
 */
#include "core/Log.h"
#include "gui/Widgets.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gui/Animator.h"
#include "gui/Controller.h"
#include "gui/Font.h"
#include "gui/GuiManager.h"
#include "gui/ImageSound.h"
#include "gui/GuiRenderer.h"
#include "gui/Resource.h"
#include "gui/TextLayout.h"
#include "gui/dataset/GuiDataSet.h"
#include "render/Camera.h"
#include "render/Renderer.h"
#include "core/Settings.h"

namespace TalGui {

namespace {

// Loads a resource of the wanted type; the caller owns the one reference, null otherwise.
template <typename T>
T* LoadAs(GuiManager* gui, const char* file, const char* typeName) {
    if (!gui || !gui->resourceManager || !file) return nullptr;
    Resource* r = gui->resourceManager->Load(file, nullptr);
    // The type name is compared before the cast because static_cast checks nothing itself. A
    // resource of another type gives its reference back here, so the caller sees only null and has
    // nothing to release.
    if (r && std::strcmp(r->TypeName(), typeName) != 0) {
        Resource::Release(r);
        return nullptr;
    }
    return static_cast<T*>(r);
}

// The result is not the caller's to free: it is the argument itself, a literal or whatever the
// data set returns. The factories hand it straight to SetText, which makes its own copy.
const char* Translated(GuiManager* gui, const char* text) {
    if (!text) return "";
    return gui && gui->dataSet ? gui->dataSet->Translate(text) : text;
}

char* CopyText(const char* text) {
    if (!text) return nullptr;
    const size_t n = std::strlen(text);
    char* out = new char[n + 1];
    // The count of n + 1 takes the terminating zero along.
    std::memcpy(out, text, n + 1);
    return out;
}

// Turns a box height into a text size by dividing by the font's line height: a height of 70 with a
// line height of 1.4 gives 50. Without a font, or with a line height of zero, the size is 10,
// which avoids a division by zero.
float TextSizeFor(const Rsc_Font* font, float h) {
    return font && font->lineHeight() != 0.0f ? h / font->lineHeight() : 10.0f;
}

}  // namespace

// ---- box and images ---------------------------------------------------------------------------------

void Elem_Box::Draw(IRenderer* r) {
    const Rect rect{x, y, x + w, y + h};
    if (multiply)
        r->DrawMultiplyBox(rect, colour);
    else
        r->DrawBox(rect, kEdgeAll, radius, feather, segments, colour);
    DrawChildren(r);
}

Elem_Image::~Elem_Image() { Resource::Release(image); }

void Elem_Image::SetImage(Rsc_Image* newImage) {
    // The new reference is taken before the old one is dropped. Setting the image the element
    // already holds would otherwise risk releasing its last reference while it is still needed.
    Resource::AddRef(newImage);
    Resource::Release(image);
    image = newImage;
    // A new image starts with the whole texture and no wrap, so callers that want a part of it or
    // a tiled picture must set the edges and wrap after this call.
    texLeft = texTop = 0.0f;
    texRight = texBottom = 1.0f;
    wrap = 0;
}

// Wrap is switched on for this draw only.
static void DrawPicture(IRenderer* r, const Element* e, Rsc_Image* image, Rsc_Image* mask, const TexRect& tex,
                        bool wrap) {
    // An element whose image failed to load draws no picture, but its Draw still goes on to the
    // children.
    if (!image) return;
    if (wrap) r->SetTextureWrap(true);
    r->DrawImage({e->x, e->y, e->x + e->w, e->y + e->h}, tex, e->colour, image, mask);
    if (wrap) r->SetTextureWrap(false);
}

void Elem_Image::Draw(IRenderer* r) {
    DrawPicture(r, this, image, nullptr, {texLeft, texTop, texRight, texBottom}, wrap);
    DrawChildren(r);
}

Elem_Image2::~Elem_Image2() {
    Resource::Release(image);
    Resource::Release(mask);
}

void Elem_Image2::Draw(IRenderer* r) {
    DrawPicture(r, this, image, mask, {texLeft, texTop, texRight, texBottom}, wrap);
    DrawChildren(r);
}

// ---- text -------------------------------------------------------------------------------------------

Elem_Text::~Elem_Text() {
    Resource::Release(font);
    Resource::Release(glyphFont);
    delete[] text;
}

void Elem_Text::SetText(const char* newText) {
    // The old text is freed before the new one is copied, so newText must not point into the text
    // this element already holds.
    delete[] text;
    text = CopyText(newText);
}

// Draws the shadow first so that the text covers it. The focus colour needs both flags: the
// element must have it enabled and must hold the focus.
static void DrawTextWithShadow(IRenderer* r, const Element* e, Rsc_Font* font, Rsc_Font* glyphFont, const char* text,
                               float size, uint32_t textFlags) {
    const uint32_t c = (e->flags & kFlagFocusColour) && (e->flags & kFlagFocused) ? e->focusColour : e->colour;
    if (e->flags & kFlagTextShadow) {
        // The shadow's distance changes twice as fast as the scale, so growing text seems to lift
        // off the page: at scale 1.1 the factor is 1.2, at scale 1 the offsets are used as they
        // are.
        const float k = (e->scale - 1.0f) * 2.0f + 1.0f;
        const float dx = e->shadowX * k, dy = e->shadowY * k;
        r->DrawText(font, glyphFont, text, {e->x + dx, e->y + dy, e->x + e->w + dx, e->y + e->h + dy}, size * e->scale,
                    e->shadowColour, textFlags, 0);
    }
    r->DrawText(font, glyphFont, text, {e->x, e->y, e->x + e->w, e->y + e->h}, size * e->scale, c, textFlags, 0);
}

void Elem_Text::Draw(IRenderer* r) {
    if (font) DrawTextWithShadow(r, this, font, glyphFont, text, textSize, textFlags);
    DrawChildren(r);
}

namespace {
// Shrinks the element's box to its laid-out text, keeping the text where its alignment puts it; a
// wrapping text keeps its width.
void FitBoxToText(Element& e, Rsc_Font* font, float textSize, uint32_t textFlags, const char* text) {
    if (!font) return;
    float& x = e.x;
    float& y = e.y;
    float& w = e.w;
    float& h = e.h;
    const bool wrapping = textFlags & kTextWordWrap;
    uint32_t f = 0x21 | (textFlags & kTextMultiLine);
    if (wrapping) f |= kTextWordWrap;
    // A width of zero lets the text take its natural width; only wrapping text is measured against
    // the present width of the box.
    const float box[4] = {0.0f, 0.0f, wrapping ? w : 0.0f, 0.0f};
    TextLayout l;
    TextLayout::Begin(&l, font, nullptr, textSize, 0xFFFFFFFF, f, 0, box, text);
    const float newW = wrapping ? w : l.width;
    const float newH = l.height;
    // The shift uses the old width, so x and y must be settled before w and h are overwritten
    // below. With w = 200 and a measured width of 120, centred text moves right by 40 and
    // right-aligned text by 80. A box narrower than its text gives a negative shift and grows the
    // other way. Wrapping text has newW equal to w and does not move sideways.
    switch (textFlags & kTextAlignMask) {
        case 1: x += (w - newW) * 0.5f; break;
        case 2: x += w - newW; break;
        default: break;
    }
    switch (textFlags & kTextVAlignMask) {
        case 0x20: y += (h - newH) * 0.5f; break;
        case 0x30: y += h - newH; break;
        default: break;
    }
    w = newW;
    h = newH;
}
}  // namespace

void Elem_Text::FitToText() { FitBoxToText(*this, font, textSize, textFlags, text); }

void Elem_EditText::FitToText() { FitBoxToText(*this, font, textSize, textFlags, chars.c_str()); }

// ---- edit field -------------------------------------------------------------------------------------

Elem_EditText::~Elem_EditText() {
    Resource::Release(font);
    Resource::Release(glyphFont);
}

// The caret is left where it was, so it may lie past the end of a shorter text; inserting and
// drawing clamp it for that reason.
void Elem_EditText::SetText(const char* newText) { chars = newText ? newText : ""; }

// Drops the preset text at the first editing action and does nothing after that. Moving the caret
// counts as editing too, so even the left or home key empties an untouched field.
void Elem_EditText::ClearPlaceholder() {
    if (!untouched) return;
    untouched = 0;
    chars.clear();
    caret = 0;
}

// Lays the string out without a box limit and returns its width. The size must already include the
// element's scale, as the callers below pass it.
float Elem_EditText::MeasureWidth(const char* s, float size) const {
    const float box[4] = {0, 0, 0, 0};
    TextLayout l;
    TextLayout::Begin(&l, font, nullptr, size, 0xFFFFFFFF, 0x21, 0, box, s);
    return l.width;
}

bool Elem_EditText::OnUpdate(float dt) {
    // The delay counts updates, not seconds; until it reaches zero, both buttons and characters
    // are ignored.
    if (inputDelay > 0) --inputDelay;
    time += dt;
    return true;
}

// Buttons without a case here are dropped, not handed on to Element as the list does, so this
// handler never moves the focus out of the field.
void Elem_EditText::OnButtonDownEvent(ButtonID button, int32_t) {
    if (inputDelay > 0) return;
    switch (button) {
        case kButtonLeft:
            ClearPlaceholder();
            if (caret > 0) --caret;
            break;
        case kButtonRight:
            ClearPlaceholder();
            if (caret < Length()) ++caret;
            break;
        case kButtonHome:
            ClearPlaceholder();
            caret = 0;
            break;
        case kButtonEnd:
            ClearPlaceholder();
            caret = Length();
            break;
        case kButtonDelete:
            ClearPlaceholder();
            if (caret < Length()) chars.erase(static_cast<size_t>(caret), 1);
            break;
        default: break;
    }
}

void Elem_EditText::OnCharEvent(char c) {
    if (inputDelay > 0) return;
    // Characters 27, 13 and 8 are the ASCII codes for escape, carriage return and backspace; they
    // are handled before the glyph test, so they work whether or not the font has glyphs for them.
    if (c == 27) {
        if (observer) observer->OnEditCancel();
        return;
    }
    if (c == 13) {
        // An empty field cannot be confirmed. The characters are reported as they stand, including
        // a preset text that was never edited.
        if (observer && Length() >= 1) observer->OnEditDone(chars.c_str());
        return;
    }
    if (c == 8) {
        ClearPlaceholder();
        if (caret >= 1) {
            chars.erase(static_cast<size_t>(caret - 1), 1);
            --caret;
        }
        return;
    }
    // This test comes before the preset text is cleared, so a character the font cannot show
    // leaves the field untouched.
    if (!TextLayout::HasGlyph(font, c)) return;
    ClearPlaceholder();
    // The character is tried in a copy first. If the result is wider than the box at the drawn
    // scale, the key is refused and the text and caret stay as they are, though a preset text has
    // already been cleared.
    std::string candidate = chars;
    candidate.insert(static_cast<size_t>(std::clamp(caret, 0, Length())), 1, c);
    if (MeasureWidth(candidate.c_str(), textSize * scale) > w) return;
    chars = candidate;
    ++caret;
    LogInfo("gui", "text field: %d characters", Length());
}

void Elem_EditText::Draw(IRenderer* r) {
    if (font) {
        DrawTextWithShadow(r, this, font, glyphFont, chars.c_str(), textSize, textFlags);
        // The caret blinks by showing only in odd periods of 1/3.6 second, about 0.28: at time 0.1
        // the product floors to 0 and it is hidden, at 0.3 to 1 and it shows, at 0.6 to 2 and it
        // is hidden again.
        if (static_cast<int64_t>(std::floor(time * 3.6f)) & 1) {
            const float s = textSize * scale;
            const float whole = MeasureWidth(chars.c_str(), s);
            // In an untouched field the caret stands behind the whole preset text. Otherwise the
            // part before the caret is copied and measured by itself, cut to what the buffer holds
            // with its terminator.
            float prefix = whole;
            if (!untouched) {
                char head[kCaretPrefixBytes];
                const size_t n = std::min<size_t>(static_cast<size_t>(std::clamp(caret, 0, Length())),
                                                  kCaretPrefixBytes - 1);
                std::memcpy(head, chars.data(), n);
                head[n] = '\0';
                prefix = MeasureWidth(head, s);
            }
            const uint32_t align = textFlags & kTextAlignMask;
            const float a = align == 1 ? 0.5f : align == 2 ? 1.0f : 0.0f;
            // The first term finds the left edge of the aligned text, the prefix then leads to the
            // caret. With w = 300, a text width of 100, centring and a prefix of 40, the caret is
            // at x + 140.
            const float cx = x + (w - whole) * a + prefix;
            r->DrawBox({cx, y - s, cx + 2.0f, y + 2.0f}, kEdgeAll, 0.0f, 0.0f, 0, 0x80FFFFFF);
        }
    }
    DrawChildren(r);
}

// ---- list -------------------------------------------------------------------------------------------

Elem_List1::~Elem_List1() { delete[] rows; }

// Places the arrows, the bar and the thumb from firstVisible, and must run again whenever that
// changes. A list whose rows all fit has none of these parts, hence the early return.
void Elem_List1::Layout() {
    if (!scrollBar) return;
    // The arrow is 32 wide and the bar 18, so starting 7 further left centres both on the same
    // line.
    upArrow->x = rowWidth - 7.0f;
    upArrow->y = 0.0f;
    downArrow->x = rowWidth - 7.0f;
    downArrow->y = listHeight - 32.0f;
    upArrow->w = upArrow->h = downArrow->w = downArrow->h = 32.0f;
    // An arrow is switched on only while there are rows hidden in its direction.
    for (IAnimator* a = upArrow->firstAnimator; a; a = a->next)
        if (auto* arrow = dynamic_cast<FE_ArrowAnim*>(a)) arrow->on = firstVisible > 0;
    for (IAnimator* a = downArrow->firstAnimator; a; a = a->next)
        if (auto* arrow = dynamic_cast<FE_ArrowAnim*>(a)) arrow->on = visibleRows + firstVisible < rowCount;
    scrollBar->x = rowWidth;
    scrollBar->y = 36.0f;
    scrollBar->w = 18.0f;
    scrollBar->h = listHeight - 72.0f;
    const int32_t c = std::min(visibleRows, rowCount);
    const float track = scrollBar->h - 6.0f;
    // At least 1, so that the division for the thumb's position never has a zero divisor.
    const int32_t range = std::max(rowCount - c, 1);
    // The thumb's share of the track is the visible share of the rows. With 5 of 20 rows visible
    // and a track of 200 it is 50 high; firstVisible = 3 of a range of 15 moves it down 30, and 15
    // moves it 150, exactly to the end.
    scrollThumb->h = rowCount > 0 ? static_cast<float>(c) * track / static_cast<float>(rowCount) : track;
    scrollThumb->y = (track - scrollThumb->h) * static_cast<float>(firstVisible) / static_cast<float>(range) +
                     scrollBar->y + 3.0f;
    scrollThumb->x = scrollBar->x + 3.0f;
    scrollThumb->w = scrollBar->w - 6.0f;
}

// Moves the selection by one row without wrapping round. Up on the first row, down on the last and
// other buttons go to the base class, which lets the focus leave the list.
void Elem_List1::OnButtonDownEvent(ButtonID button, int32_t controller) {
    const bool up = button == kButtonUp && selected > 0;
    const bool down = button == kButtonDown && selected < rowCount - 1;
    if (!up && !down) {
        Element::OnButtonDownEvent(button, controller);  // MoveFocus, then the parent
        return;
    }
    PlaySound(1);
    selected += up ? -1 : 1;
    Element* row = rows[selected];
    if (gui && gui->controller) gui->controller->SetFocus(row, row->controllerSlot);
    const bool leaves = selected < firstVisible || selected >= firstVisible + visibleRows;
    if (leaves) {
        // The row to hide must be picked before firstVisible changes. With 5 visible rows from 0,
        // moving from row 4 to 5 hides row 0 and sets firstVisible to 1; moving up from row 1 to 0
        // with firstVisible = 1 hides row 5 and sets it to 0.
        Element* leaving = up ? rows[firstVisible + visibleRows - 1] : rows[firstVisible];
        firstVisible = up ? selected : selected - visibleRows + 1;
        row->flags |= 0x45;
        leaving->flags &= ~0x45u;
    }
    Layout();
    if (leaves) {
        // When the window has moved, its rows are stacked again from the top. Rows outside it keep
        // an outdated y until they scroll in.
        float yy = 0.0f;
        for (int32_t i = firstVisible; i < firstVisible + visibleRows && i < rowCount; ++i) {
            rows[i]->y = yy;
            yy += rowHeight;
        }
    }
}

// Focus given to the list itself is passed on to the selected row, found by the id that
// NewElemList1 assigned. Other focus changes take the base class's way.
void Elem_List1::OnFocusGained(Element* oldFocus, Element* newFocus, int32_t slot) {
    if (newFocus == this) {
        if (selected >= 0 && gui && gui->controller)
            if (Element* e = FindById(idBase + selected, this)) gui->controller->SetFocus(e, slot);
        return;
    }
    Element::OnFocusGained(oldFocus, newFocus, slot);
}

static void AddCorner(Element* list, const char* file, float cx, float cy, uint32_t colour, bool flyIn, float fromX,
                      float fromY) {
    Elem_Image* img = NewElemImage(list, {cx, cy}, {70.0f, 70.0f}, file);
    if (!img) return;
    img->colour = colour;
    if (flyIn) {
        auto* a = new FE_FlyInAnim();
        a->startX = fromX;
        a->startY = fromY;
        a->duration = 0.4f;
        img->AddAnimator(a);
    }
}

// Builds the list with its scroll parts, corners and rows. Negative counts in the parameters
// become zero and the initial selection is clamped to an existing row. CreateRow must return an
// element, since the result is used at once.
Elem_List1* NewElemList1(Element* parent, Elem_List1::Dlg_Params* p) {
    if (!parent || !p) return nullptr;
    auto* list = new Elem_List1(parent, parent->gui);
    list->rowCount = std::max(p->rowCount, 0);
    list->visibleRows = std::max(p->visibleRows, 0);
    list->idBase = p->idBase;
    list->rowWidth = p->rowWidth;
    list->rowHeight = p->rowHeight;
    list->selected = list->rowCount > 0 ? std::clamp(p->initialSelection, 0, list->rowCount - 1) : 0;
    // If the selection lies below the first window, the window is placed so that it ends on it:
    // selection 7 with 5 visible rows gives firstVisible = 3.
    list->firstVisible = list->selected >= list->visibleRows ? list->selected - list->visibleRows + 1 : 0;
    list->listHeight = static_cast<float>(list->visibleRows) * list->rowHeight;

    if (list->rowCount > list->visibleRows) {
        // Both arrows use one texture: the lower left quarter for up, the lower right for down.
        list->upArrow = NewElemImage(list, {0, 0}, {32, 32}, "Icons\\Arrows.tga");
        list->downArrow = NewElemImage(list, {0, 0}, {32, 32}, "Icons\\Arrows.tga");
        list->upArrow->texLeft = 0.0f, list->upArrow->texTop = 0.5f, list->upArrow->texRight = 0.5f,
        list->upArrow->texBottom = 1.0f;
        list->downArrow->texLeft = 0.5f, list->downArrow->texTop = 0.5f, list->downArrow->texRight = 1.0f,
        list->downArrow->texBottom = 1.0f;
        list->upArrow->AddAnimator(new FE_ArrowAnim());
        list->downArrow->AddAnimator(new FE_ArrowAnim());
        list->scrollBar = NewElemBox(list);
        list->scrollBar->colour = 0x80403020;
        list->scrollThumb = NewElemBox(list);
        list->scrollThumb->colour = 0xC0C0C0C0;
    }
    if (p->corners) {
        const float o = list->scrollBar ? 18.0f : 0.0f;
        // The corner pictures are 70 wide, so an offset of 35 centres each on a corner of the
        // list. The right ones move out by the bar's 18: with a row width of 400, rx is 365
        // without a bar and 383 with one.
        const float rx = list->rowWidth - 35.0f + o, by = list->listHeight - 35.0f;
        struct Corner {
            const char* file;
            float x, y, dx, dy;
        } const corners[4] = {{"BGrounds\\Ecke_LO.tga", -35.0f, -35.0f, -100.0f, -100.0f},
                              {"BGrounds\\Ecke_RO.tga", rx, -35.0f, 100.0f, -100.0f},
                              {"BGrounds\\Ecke_RU.tga", rx, by, 100.0f, 100.0f},
                              {"BGrounds\\Ecke_LU.tga", -35.0f, by, -100.0f, 100.0f}};
        // The first pass makes shadow copies shifted by 8 and 6, the second the corners
        // themselves. When flying in, each starts 100 further out on both axes, so the upper left
        // corner travels from -135 to -35.
        for (int pass = 0; pass < 2; ++pass) {
            const float sx = pass == 0 ? 8.0f : 0.0f, sy = pass == 0 ? 6.0f : 0.0f;
            const uint32_t c = pass == 0 ? 0xC0000000u : 0xFFC0C0C0u;
            for (const Corner& k : corners)
                AddCorner(list, k.file, k.x + sx, k.y + sy, c, p->flyIn, k.x + sx + k.dx, k.y + sy + k.dy);
        }
    }
    list->rows = new Element*[static_cast<size_t>(std::max(list->rowCount, 1))];
    float yy = 0.0f;
    for (int32_t i = 0; i < list->rowCount; ++i) {
        Element* row = p->CreateRow(list, {0.0f, yy}, {list->rowWidth, list->rowHeight}, i);
        list->rows[i] = row;
        // Only visible rows before the last one advance y. With firstVisible = 1, 3 visible rows
        // of height 20 and 6 rows in all, the values are 0, 0, 20, 40, 40, 40; hidden rows get
        // their true place when they scroll in.
        if (i >= list->firstVisible && i < list->firstVisible + list->visibleRows - 1) yy += list->rowHeight;
        if (i >= list->firstVisible && i < list->firstVisible + list->visibleRows)
            row->flags |= kFlagFocusReachable;
        else
            row->flags &= ~kFlagVisible;
        row->id = list->idBase + i;
        auto* focus = new FE_FocusAnim();
        // The value is taken now, so a focus box assigned to the list after this does not reach
        // this row's animator.
        focus->focusBox = list->focusBox;
        row->AddAnimator(focus);
    }
    list->Layout();
    return list;
}

// ---- cache ------------------------------------------------------------------------------------------

const char* const Elem_Cache1::kCachedFiles[kCachedCount] = {
    "BGrounds\\BoxLeftTop.tga", "BGrounds\\BoxRightBott.tga", "BGrounds\\Fleck.tga", "Fonts\\VecFont.vtf",
    "Fonts\\VecFont_B.vtf",     "Fonts\\BmpFont.btf",         "Fonts\\Glyphs.btf",   "Sounds\\MenuClick.wav",
    "Sounds\\MenuStep.wav",     "Sounds\\MenuCancel.wav",     "Sounds\\MenuScroll.wav",
};

// An invisible element that only holds what Load returned for each cached file until it is
// destroyed. Without a resource manager it loads nothing.
Elem_Cache1::Elem_Cache1(Element* parent) : Element(parent, parent ? parent->gui : nullptr) {
    flags &= ~kFlagVisible;
    if (!gui || !gui->resourceManager) return;
    for (int i = 0; i < kCachedCount; ++i) cached[i] = gui->resourceManager->Load(kCachedFiles[i], nullptr);
}

Elem_Cache1::~Elem_Cache1() {
    for (Resource*& r : cached) {
        Resource::Release(r);
        r = nullptr;
    }
}

// ---- factories --------------------------------------------------------------------------------------

Elem_Box* NewElemBox(Element* parent) {
    auto* box = new Elem_Box(parent, parent ? parent->gui : nullptr);
    box->colour = 0x80202020;
    return box;
}

// Null comes back only for a missing parent. If the file cannot be loaded, the element still
// exists and simply draws no picture, so a caller cannot tell from the result whether the image is
// there.
Elem_Image* NewElemImage(Element* parent, Point position, Point size, const char* imageFile) {
    if (!parent) return nullptr;
    auto* e = new Elem_Image(parent, parent->gui);
    e->x = position.x;
    e->y = position.y;
    e->w = size.x;
    e->h = size.y;
    // The element holds its own reference; the one Load returned is dropped.
    Rsc_Image* loaded = LoadAs<Rsc_Image>(parent->gui, imageFile, "RscImage");
    e->SetImage(loaded);
    Resource::Release(loaded);
    return e;
}

Elem_Image2* NewElemImage2(Element* parent, Point position, Point size, const char* imageFile, const char* maskFile) {
    if (!parent) return nullptr;
    auto* e = new Elem_Image2(parent, parent->gui);
    e->x = position.x;
    e->y = position.y;
    e->w = size.x;
    e->h = size.y;
    // Here the references from LoadAs are kept directly, without SetImage, so there is nothing to
    // release until the destructor.
    e->image = LoadAs<Rsc_Image>(parent->gui, imageFile, "RscImage");
    e->mask = LoadAs<Rsc_Image>(parent->gui, maskFile, "RscImage");
    return e;
}

Elem_Text* NewElemText(Element* parent, Point position, Point size, const char* fontFile, const char* text,
                       uint32_t colour) {
    if (!parent) return nullptr;
    auto* e = new Elem_Text(parent, parent->gui);
    e->x = position.x;
    e->y = position.y;
    e->w = size.x;
    e->h = size.y;
    e->colour = colour;
    e->SetText(Translated(parent->gui, text));
    e->font = LoadAs<Rsc_Font>(parent->gui, fontFile, "RscFont");
    e->glyphFont = LoadAs<Rsc_Font>(parent->gui, "Fonts\\Glyphs.btf", "RscFont");
    // The font must be loaded by now, since the height of the box becomes a text size through its
    // line height.
    e->textSize = TextSizeFor(e->font, size.y);
    return e;
}

Elem_EditText* NewElemEditText(Element* parent, Point position, Point size, const char* text) {
    if (!parent) return nullptr;
    auto* e = new Elem_EditText(parent, parent->gui);
    e->x = position.x;
    e->y = position.y;
    e->w = size.x;
    e->h = size.y;
    e->colour = 0xFFE0E020;
    e->SetText(Translated(parent->gui, text));
    e->font = LoadAs<Rsc_Font>(parent->gui, "Fonts\\VecFont.vtf", "RscFont");
    e->glyphFont = LoadAs<Rsc_Font>(parent->gui, "Fonts\\Glyphs.btf", "RscFont");
    e->textSize = TextSizeFor(e->font, size.y);
    return e;
}

// Steps the index in s[2] back within the count in s[3], going from 0 to the last: with a count of
// 4, 0 becomes 3. With fewer than two entries nothing changes.
void CycleIndexDown(int32_t s[5]) {
    if (s[3] < 2) return;
    s[2] = s[2] - 1 < 0 ? s[3] - 1 : s[2] - 1;
}

void CycleIndexUp(int32_t s[5]) {
    if (s[3] < 2) return;
    s[2] = s[2] + 1 >= s[3] ? 0 : s[2] + 1;
}

void AddFadingImage(const char* imageFile, Point position, Element* parent) {
    Elem_Image* img = NewElemImage(parent, position, {580.0f, 420.0f}, imageFile);
    if (!img) return;
    img->colour = 0x80FFFFFF;
    FE_ImageAnim* a = NewImageAnim();
    a->mode = 0;
    a->duration = 1.0f;
    a->delay = 0.0f;
    a->restore = 1;
    img->AddAnimator(a);
}

// Reads ten floats for each image, so r must hold count times ten: position, size, the four
// texture edges, then the animation's delay and duration. A null r adds nothing.
void AddSlidingImages(int32_t count, const float* r, Element* parent, const char* imageFile) {
    for (int32_t i = 0; r && i < count; ++i, r += 10) {
        Elem_Image* img = NewElemImage(parent, {r[0], r[1]}, {r[2], r[3]}, imageFile);
        if (!img) return;
        img->texLeft = r[4];
        img->texTop = r[5];
        img->texRight = r[6];
        img->texBottom = r[7];
        img->wrap = 0;
        FE_ImageAnim* a = NewImageAnim();
        a->mode = 3;
        a->delay = r[8];
        a->duration = r[9];
        img->AddAnimator(a);
    }
}

}  // namespace TalGui

// ---- background -------------------------------------------------------------------------------------

using namespace TalGui;

FE_BackGround::FE_BackGround(Element* dialog, const BackGroundParams& params)
    : Element(dialog, dialog ? dialog->gui : nullptr) {
    x = y = 0.0f;
    w = 1280.0f;
    h = 720.0f;
    if (!gRaceReady || params.opaque) NewElemImage(this, {0, 0}, {1280, 720}, "BGrounds\\HTG.tga");
    if (gRaceReady) {
        // The screen's aspect ratio comes from the first camera record if the configuration is
        // loaded and its height is positive, which also guards the division; otherwise it is 16:9
        // or 4:3 by the window flag.
        float a = 4.0f / 3.0f;
        if (gConfigLoaded && gCameraRecords[0].screenHeight > 0.0f)
            a = gCameraRecords[0].screenWidth / gCameraRecords[0].screenHeight;
        else if (gWideWindow)
            a = 16.0f / 9.0f;
        const float wide = 16.0f / 9.0f;
        if (a < wide) {
            // The bars lie outside the 1280 by 720 area. At 4:3 the screen shows 960 units of
            // height, so b is 120 and the bars start at y = -120 and y = 720. At exactly 16:9
            // neither branch adds any.
            const float b = (wide / a * 720.0f - 720.0f) * 0.5f;
            for (float by : {-b, 720.0f}) {
                Elem_Box* box = NewElemBox(this);
                box->colour = 0xFF000000;
                box->x = 0.0f;
                box->y = by;
                box->w = 1280.0f;
                box->h = b;
            }
        } else if (a > wide) {
            // The factor 0.5625 is 9/16. At an aspect of 2.4 the visible width is 1728, which
            // leaves a bar of 224 on each side.
            const float b = (a * 0.5625f * 1280.0f - 1280.0f) * 0.5f;
            for (float bx : {-b, 1280.0f}) {
                Elem_Box* box = NewElemBox(this);
                box->colour = 0xFF000000;
                box->x = bx;
                box->y = 0.0f;
                box->w = b;
                box->h = 720.0f;
            }
        }
    }
    auto* ghost = new Elem_Ghost(this, gui);
    ghost->x = ghost->y = 0.0f;
    ghost->w = 1280.0f;
    ghost->h = 720.0f;
    // The exact opposite of the condition for the full background picture, so a dialog has either
    // that picture or this pattern, never both.
    if (gRaceReady && !params.opaque) {
        Elem_Image* cross = NewElemImage(ghost, {0, 0}, {1280, 720}, "BGrounds\\Kreuze2.tga");
        // Texture edges beyond 1 repeat the picture only with wrap on. 1280 / 13.333 and 720 / 7.5
        // both come to 96, so each tile is a square of 96 units.
        cross->texRight = 13.333333f;
        cross->texBottom = 7.5f;
        cross->wrap = 1;
    }
    AddCaption(params.caption, ghost);
}

FE_BackGround* NewBackGround(Element* dialog, const BackGroundParams& params) {
    return new FE_BackGround(dialog, params);
}

Elem_Text* AddCaption(const char* caption, Element* parent) {
    if (!caption || !parent) return nullptr;
    // The box starts with no width: x is just an anchor, and the height of 70 sets the text size.
    Elem_Text* text = NewElemText(parent, {853.0f, 47.0f}, {0.0f, 70.0f}, "Fonts\\VecFont_B.vtf", caption, 0xFFC0C0C0);
    if (!text) return nullptr;
    text->textFlags = 17;
    // Must follow the flags, because the fit reads the alignment from them to decide which way the
    // box grows from its anchor.
    text->FitToText();
    return text;
}
