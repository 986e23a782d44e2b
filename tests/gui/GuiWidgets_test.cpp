/*
 * Checks the GUI widgets by building them under a test root, sending them button, character and
 * update calls, and reading their public fields back. The fixture writes small fonts and an icon
 * into the test's data folder, then creates a manager, a controller and a root element that notes
 * the buttons passed up to it. Widgets are allocated into the tree below that root, and deleting
 * the manager takes them down. After that no resource may still be registered, so a test that
 * leaves a reference behind fails in teardown even when its own checks passed.
 */
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "GuiDrawFixture.h"
#include "gui/Widgets.h"
#include "gui/Controller.h"
#include "gui/GuiManager.h"
#include "gui/GuiRenderer.h"
#include "gui/TextLayout.h"
#include "render/Renderer.h"
#include "shell/ConfigIni.h"

using namespace TalGui;
using guidraw::GuiDrawTest;

namespace {

// Supplies the rows a list asks for: bare elements at the place and size the list passes in. The
// row indices are kept so that a test can count the requests.
class RowParams : public Elem_List1::Dlg_Params {
public:
    Element* CreateRow(Elem_List1* list, Point position, Point size, int32_t row) override {
        // The list is passed as the parent, which makes the row part of the tree and leaves its
        // deletion to the tree.
        auto* e = new Elem_Ghost(list, list->gui);
        e->x = position.x;
        e->y = position.y;
        e->w = size.x;
        e->h = size.y;
        created.push_back(row);
        return e;
    }
    std::vector<int32_t> created;
};

// Stands at the top of the tree and records the buttons that reach it, which shows whether a child
// handled a button itself or passed it up.
class Parent : public Element {
public:
    using Element::Element;
    void OnButtonDownEvent(ButtonID button, int32_t) override { received.push_back(button); }
    std::vector<int32_t> received;
};

class Observer : public Elem_EditTextObserver {
public:
    // Storing a std::string keeps the text as it was when the edit ended, whatever is typed into
    // the field afterwards.
    void OnEditDone(const char* text) override { done.push_back(text); }
    void OnEditCancel() override { ++cancels; }
    std::vector<std::string> done;
    int cancels = 0;
};

}  // namespace

class GuiWidgetTest : public GuiDrawTest {
protected:
    void SetUp() override {
        // The base setup comes first, since the Put calls and the manager used below depend on it.
        GuiDrawTest::SetUp();
        Put("Fonts/VecFont.vtf", BuildFontFile(guidraw::VectorFontData()));
        Put("Fonts/VecFont_B.vtf", BuildFontFile(guidraw::VectorFontData()));
        Put("Fonts/Glyphs.btf", BuildFontFile(guidraw::GlyphFontData()));
        // Two by two pixels at 32 bits each need 2 * 2 * 4 = 16 bytes.
        uint8_t px[16] = {};
        Put("Icons/Arrows.tga", BuildTgaImage(2, 2, 32, px));
        gui = new GuiManager();
        gui->SetResourceManager(manager);
        gui->SetController(&controller);
        root = new Parent(nullptr, gui);
    }
    void TearDown() override {
        delete gui;  // kills the tree, which releases the widgets' references
        // Counted after the tree has gone and before the base teardown, so a reference that a
        // widget did not release shows up here.
        EXPECT_EQ(manager->CountRegistered(), 0);
        GuiDrawTest::TearDown();
    }

    GuiManager* gui = nullptr;
    Controller_PC controller;
    Parent* root = nullptr;
};

TEST_F(GuiWidgetTest, ListShowsItsWindowAroundTheSelection) {
    RowParams p;
    p.rowCount = 10, p.visibleRows = 4, p.idBase = 100, p.initialSelection = 7, p.rowWidth = 300, p.rowHeight = 30;
    Elem_List1* list = NewElemList1(root, &p);
    ASSERT_NE(list, nullptr);
    // The window is moved just far enough to hold the selection on its last line: 7 - 4 + 1 = 4,
    // so rows 4 to 7 are visible.
    EXPECT_EQ(list->firstVisible, 4);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(list->rows[i]->id, 100 + i);
        EXPECT_EQ((list->rows[i]->flags & kFlagVisible) != 0, i >= 4 && i <= 7) << i;
    }
    // Rows are placed relative to the first visible one: (7 - 4) * 30 = 90.
    EXPECT_FLOAT_EQ(list->rows[7]->y, 90.0f);
    // Focusing the list hands the focus on to its selected row.
    controller.SetFocus(list, 0);
    EXPECT_EQ(controller.focus[0], list->rows[7]);

    // The thumb covers 4/10 of the track and reaches the bottom at firstVisible 6.
    ASSERT_NE(list->scrollThumb, nullptr);
    // The thumb runs inside a margin of 3 at each end of the bar, hence 6 less than its height.
    const float track = list->scrollBar->h - 6;
    EXPECT_FLOAT_EQ(list->scrollThumb->h, track * 0.4f);
    // Writing the field moves nothing by itself; Layout places the thumb. With 10 rows and 4
    // visible, 10 - 4 = 6 is the last possible window start.
    list->firstVisible = 6;
    list->Layout();
    EXPECT_FLOAT_EQ(list->scrollThumb->y + list->scrollThumb->h, list->scrollBar->y + 3 + track);

    // Down twice scrolls; down on the last row goes to the parent.
    list->firstVisible = 4;
    // Row 8 lies just below the window 4 to 7, so the window moves by one to 5 to 8 and the new
    // selection again sits at (8 - 5) * 30 = 90.
    list->OnButtonDownEvent(kButtonDown, 0);
    EXPECT_EQ(list->selected, 8);
    EXPECT_EQ(list->firstVisible, 5);
    EXPECT_TRUE(list->rows[8]->flags & kFlagVisible);
    EXPECT_FALSE(list->rows[4]->flags & kFlagVisible);
    EXPECT_FLOAT_EQ(list->rows[8]->y, 90.0f);
    list->OnButtonDownEvent(kButtonDown, 0);
    EXPECT_EQ(controller.focus[0], list->rows[9]);
    // The selection stays on row 9 instead of wrapping. The root holds exactly one button
    // afterwards, which also proves that the list kept the first two presses to itself.
    list->OnButtonDownEvent(kButtonDown, 0);
    EXPECT_EQ(list->selected, 9);
    EXPECT_EQ(root->received, std::vector<int32_t>{kButtonDown});
}

TEST_F(GuiWidgetTest, ShortListHasNoScrollParts) {
    RowParams p;
    // Three rows fit into four visible lines, so there is nothing to scroll and the scroll parts
    // stay null. Layout has to cope with that.
    p.rowCount = 3, p.visibleRows = 4, p.rowWidth = 100, p.rowHeight = 20;
    Elem_List1* list = NewElemList1(root, &p);
    EXPECT_EQ(list->upArrow, nullptr);
    EXPECT_EQ(list->scrollBar, nullptr);
    EXPECT_EQ(list->scrollThumb, nullptr);
    list->Layout();  // nothing to place
    EXPECT_EQ(p.created.size(), 3u);
}

TEST_F(GuiWidgetTest, EditFieldPlaceholderAndWidthLimit) {
    Observer obs;
    // The height of 10 gives a text size of 10, and the width of 60 then sets how many characters
    // fit.
    Elem_EditText* edit = NewElemEditText(root, {0, 0}, {60, 10}, "Name");
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(edit->font, nullptr);
    edit->observer = &obs;
    EXPECT_FLOAT_EQ(edit->textSize, 10.0f);  // box height / lineHeight 1
    edit->OnCharEvent('x');  // the key that opened the field is ignored for three updates
    EXPECT_STREQ(edit->Text(), "Name");
    for (int i = 0; i < 3; ++i) edit->OnUpdate(0.1f);
    // Character 13 is Enter. It reports the text as it stands, here the untouched initial text,
    // and the field goes on accepting input.
    edit->OnCharEvent(13);
    ASSERT_EQ(obs.done.size(), 1u);
    EXPECT_EQ(obs.done[0], "Name");

    // The first typed character replaces the whole initial text instead of being added to it.
    edit->OnCharEvent('a');
    EXPECT_STREQ(edit->Text(), "a");
    EXPECT_EQ(edit->caret, 1);
    edit->OnCharEvent('\x81');  // no glyph in the font: ignored
    // After "a", the letters b to f bring the text to six characters; g and h would make it wider
    // than the field and are dropped.
    for (char c : std::string("bcdefgh")) edit->OnCharEvent(c);
    EXPECT_STREQ(edit->Text(), "abcdef");  // six units of 10 fill the 60-unit field
    // Home puts the caret at 0, where Delete removes the "a" after it and the backspace that
    // follows has nothing to remove.
    edit->OnButtonDownEvent(kButtonHome, 0);
    edit->OnButtonDownEvent(kButtonDelete, 0);
    edit->OnCharEvent(8);  // nothing before the caret
    EXPECT_STREQ(edit->Text(), "bcdef");
    edit->OnButtonDownEvent(kButtonEnd, 0);
    edit->OnCharEvent(8);
    EXPECT_STREQ(edit->Text(), "bcde");
    // Character 27 is Escape, which reports a cancel and not a finished edit.
    edit->OnCharEvent(27);
    EXPECT_EQ(obs.cancels, 1);
}

TEST_F(GuiWidgetTest, CycleIndexWraps) {
    struct Case {
        int32_t index, count;
        bool up;
        int32_t want;
    } cases[] = {{2, 3, true, 0}, {0, 3, false, 2}, {0, 1, true, 0}, {0, 1, false, 0}, {1, 3, true, 2}};
    for (const Case& c : cases) {
        // The array form keeps the index in slot 2 and the number of choices in slot 3, and the
        // step changes slot 2 in place.
        int32_t s[5] = {0, 0, c.index, c.count, 0};
        c.up ? CycleIndexUp(s) : CycleIndexDown(s);
        EXPECT_EQ(s[2], c.want);
        EXPECT_EQ(CycledIndex(c.index, c.count, c.up), c.want) << "the screens' form of the same step";
    }
    // An index outside the choices steps from the nearest choice; no choices give 0.
    EXPECT_EQ(CycledIndex(7, 3, false), 1);
    // Out-of-range indices are clamped before the step: 7 of 3 becomes 2 and steps down to 1,
    // while -4 becomes 0 and steps up to 1.
    EXPECT_EQ(CycledIndex(-4, 3, true), 1);
    EXPECT_EQ(CycledIndex(5, 0, true), 0);
}

TEST_F(GuiWidgetTest, CaptionIsCentredOnItsAnchor) {
    Elem_Text* caption = AddCaption("Hello", root);
    ASSERT_NE(caption, nullptr);
    EXPECT_FLOAT_EQ(caption->textSize, 70.0f);
    EXPECT_FLOAT_EQ(caption->w, 5 * 70.0f);
    // Five letters of 70 make the caption 350 wide, so its left edge has to be at 853 - 175 = 678.
    EXPECT_FLOAT_EQ(caption->x + caption->w * 0.5f, 853.0f);
    EXPECT_EQ(AddCaption(nullptr, root), nullptr);
    EXPECT_EQ(NewElemText(nullptr, {0, 0}, {1, 1}, "Fonts\\VecFont.vtf", "x", 0), nullptr);
}

TEST_F(GuiWidgetTest, CacheKeepsSharedResourcesAlive) {
    auto* cache = new Elem_Cache1(root);
    EXPECT_FALSE(cache->flags & kFlagVisible);
    EXPECT_NE(cache->cached[3], nullptr);  // Fonts\VecFont.vtf
    EXPECT_EQ(cache->cached[0], nullptr);  // not in this data folder
    Elem_Text* t = NewElemText(root, {0, 0}, {100, 20}, "Fonts\\VecFont.vtf", "x", 0xFFFFFFFF);
    EXPECT_EQ(t->font, cache->cached[3]);
    // One reference belongs to the cache and one to the text element; both loads gave the same
    // object.
    EXPECT_EQ(t->font->referenceCount, 2);
    t->Kill();
    EXPECT_EQ(cache->cached[3]->referenceCount, 1);
}

// An image element holds one reference to the image it shows: a new image takes one and drops the
// old one's (which is then gone when nothing else holds it), and shows whole again, untiled.
TEST_F(GuiWidgetTest, AnImageElementSwapsItsImageAndShowsItWhole) {
    uint8_t px[16] = {};
    Put("Icons/Other.tga", BuildTgaImage(2, 2, 32, px));
    Elem_Image* img = NewElemImage(root, {10, 10}, {32, 32}, "Icons\\Arrows.tga");
    ASSERT_NE(img->image, nullptr);
    EXPECT_EQ(img->image->referenceCount, 1) << "the factory keeps only the element's reference";
    // Every value SetImage is expected to reset is first moved away from its default, so that the
    // checks below cannot pass by accident.
    img->texLeft = img->texTop = 0.5f;
    img->texRight = img->texBottom = 13.0f;
    img->wrap = 1;
    // Load leaves the caller with a reference of its own, which is given back further down.
    auto* other = static_cast<Rsc_Image*>(manager->Load("Icons\\Other.tga", nullptr));
    ASSERT_NE(other, nullptr);
    const int registered = manager->CountRegistered();
    img->SetImage(other);
    EXPECT_EQ(img->image, other);
    EXPECT_EQ(other->referenceCount, 2) << "the element's and ours";
    EXPECT_EQ(manager->CountRegistered(), registered - 1) << "the old image had no other holder";
    EXPECT_EQ(img->texLeft, 0.0f);
    EXPECT_EQ(img->texTop, 0.0f);
    EXPECT_EQ(img->texRight, 1.0f);
    EXPECT_EQ(img->texBottom, 1.0f);
    EXPECT_EQ(img->wrap, 0);
    img->SetImage(other);  // the same image again keeps it alive
    EXPECT_EQ(other->referenceCount, 2);
    // With our reference gone, the element is the last holder, and setting a null image drops that
    // one too.
    Resource::Release(other);
    img->SetImage(nullptr);
    EXPECT_EQ(img->image, nullptr);
}

TEST_F(GuiWidgetTest, WidgetsDrawThroughTheRenderer) {
    Renderer_DX9 renderer(device);
    gui->SetRenderer(&renderer);
    Elem_Box* box = NewElemBox(root);
    box->segments = 4, box->radius = 5, box->feather = 1;
    Elem_Image* img = NewElemImage(root, {10, 10}, {32, 32}, "Icons\\Arrows.tga");
    img->wrap = 1;
    NewElemText(root, {0, 50}, {200, 20}, "Fonts\\VecFont.vtf", "Hi", 0xFFFFFFFF);
    device->ResetCounters();
    gui->Draw();
    EXPECT_GE(device->counters().draws, 2u);  // box and text share the colour shader; the image does not
    // The image is drawn with wrapping on, so this shows that the sampler is back to clamping
    // after the frame.
    EXPECT_EQ(device->GetSamplerState(0, Gfx::kSampAddressU), static_cast<uint32_t>(Gfx::kAddressClamp));
    // The renderer is local to this test while the manager lives until teardown, so it is detached
    // before it goes out of scope.
    gui->SetRenderer(nullptr);
}

TEST_F(GuiWidgetTest, BackgroundFillsTheStripsBesideTheScreenArea) {
    uint8_t px[16] = {};
    Put("BGrounds/HTG.tga", BuildTgaImage(2, 2, 32, px));
    Put("BGrounds/Kreuze2.tga", BuildTgaImage(2, 2, 32, px));
    struct Case {
        uint8_t race, wide, opaque;
        int images, boxes;  // direct children of the background
        float strip;
    } cases[] = {{0, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 2, 120}, {1, 1, 0, 0, 0, 0}, {1, 0, 1, 1, 2, 120}};
    const uint8_t savedRace = gRaceReady, savedWide = gWideWindow, savedConfig = gConfigLoaded;
    gConfigLoaded = 0;
    // Without a race the background is one image. Over a race the image goes unless the background
    // is opaque, and two black strips appear unless the window is wide.
    for (const Case& c : cases) {
        gRaceReady = c.race;
        gWideWindow = c.wide;
        BackGroundParams params;
        params.caption = "Title";
        params.opaque = c.opaque;
        FE_BackGround* bg = NewBackGround(root, params);
        int images = 0, boxes = 0;
        Elem_Ghost* ghost = nullptr;
        for (Element* e = bg->firstChild; e; e = e->next) {
            // Only direct children are counted; the crosses and the caption hang below the ghost
            // element and are looked at separately.
            if (dynamic_cast<Elem_Image*>(e)) ++images;
            if (auto* b = dynamic_cast<Elem_Box*>(e)) {
                ++boxes;
                EXPECT_FLOAT_EQ(b->h, c.strip);
                EXPECT_EQ(b->colour, 0xFF000000u);
            }
            if (auto* g = dynamic_cast<Elem_Ghost*>(e)) ghost = g;
        }
        EXPECT_EQ(images, c.images) << int(c.race) << int(c.wide) << int(c.opaque);
        EXPECT_EQ(boxes, c.boxes);
        ASSERT_NE(ghost, nullptr);
        // The tiled crosses show only over a running race; the caption always.
        auto* cross = dynamic_cast<Elem_Image*>(ghost->firstChild);
        EXPECT_EQ(cross != nullptr, c.race && !c.opaque);
        if (cross) {
            EXPECT_EQ(cross->wrap, 1);
            EXPECT_FLOAT_EQ(cross->texRight, 13.333333f);
        }
        EXPECT_NE(dynamic_cast<Elem_Text*>(ghost->lastChild), nullptr);
        // The background is removed in each round, so the next case builds its own below an empty
        // root.
        bg->Kill();
    }
    gRaceReady = savedRace;
    gWideWindow = savedWide;
    gConfigLoaded = savedConfig;
}
