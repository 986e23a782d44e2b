// The element tree and the GUI system object: linking, kill with focus hand-over, update and draw
// passes, focus navigation, sounds and positions.
#include <gtest/gtest.h>

#include "GuiFixture.h"

using namespace TalGui;
using namespace guitest;

namespace {

std::vector<std::string> ChildNames(Element* parent) {
    std::vector<std::string> names;
    for (Element* c = parent->firstChild; c; c = c->next) names.push_back(Name(c));
    return names;
}

}  // namespace

TEST(GuiTree, NewElementsAreLastChildrenAndInheritTheSlot) {
    Gui g;
    auto* screen = new RecDialog(g.root, &g.gui, "screen");
    // Set before the children are created, because a new element takes over its parent's slot at
    // construction.
    screen->controllerSlot = 3;
    auto* a = new RecElem(screen, &g.gui, "a", &g.log);
    auto* b = new RecElem(screen, &g.gui, "b", &g.log);
    EXPECT_EQ(ChildNames(screen), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(screen->lastChild, b);
    EXPECT_EQ(a->controllerSlot, 3);
    EXPECT_EQ(a->flags, 0x83u);
    EXPECT_EQ(a->w, 20.0f);
    EXPECT_EQ(g.gui.topLevel, g.root);
    EXPECT_EQ(g.root->controllerSlot, 0);
    // Killing the last child has to move lastChild back and cut a's next link, or a later child
    // would be appended to a dead element.
    b->Kill();
    EXPECT_EQ(ChildNames(screen), (std::vector<std::string>{"a"}));
    EXPECT_EQ(screen->lastChild, a);
    EXPECT_EQ(a->next, nullptr);
}

TEST(GuiTree, KillTakesTheSubtreeChildrenLastFirst) {
    Gui g;
    auto* screen = new RecElem(g.root, &g.gui, "screen", &g.log);
    new RecElem(screen, &g.gui, "a", &g.log);
    auto* b = new RecElem(screen, &g.gui, "b", &g.log);
    new RecElem(b, &g.gui, "b1", &g.log);
    // The parent reports first, then its children from last to first, each with its whole subtree,
    // so b1 comes before a.
    screen->Kill();
    EXPECT_EQ(g.log.lines, (std::vector<std::string>{"kill screen", "kill b", "kill b1", "kill a"}));
    EXPECT_EQ(g.root->firstChild, nullptr);
}

TEST(GuiTree, KillingTheFocusedElementHandsTheFocusToItsParent) {
    Gui g;
    auto* screen = new RecDialog(g.root, &g.gui, "screen");
    auto* column = new RecElem(screen, &g.gui, "column", &g.log);
    auto* entry = new RecElem(column, &g.gui, "entry", &g.log);
    // Giving the focus to entry also tells the enclosing dialog, past the column in between, which
    // element to return to.
    g.controller.SetFocus(entry, 0);
    EXPECT_EQ(screen->rememberedFocus, entry);
    EXPECT_TRUE(entry->flags & kFlagFocused);
    g.log.lines.clear();

    entry->Kill();
    EXPECT_EQ(g.controller.focus[0], column);
    EXPECT_TRUE(column->flags & kFlagFocused);
    EXPECT_TRUE(g.log.Has("gained@column entry->column slot 0"));
    // The dialog forgot the dead entry and now remembers the column that took over.
    EXPECT_EQ(screen->rememberedFocus, column);

    column->Kill();
    EXPECT_EQ(g.controller.focus[0], screen);
    // The dialog now holds the focus itself and does not record itself as the child to return to.
    EXPECT_EQ(screen->rememberedFocus, nullptr);
}

TEST(GuiTree, DialogHandsItsFocusBackToTheRememberedChild) {
    Gui g;
    auto* screen = new RecDialog(g.root, &g.gui, "screen");
    auto* a = new RecElem(screen, &g.gui, "a", &g.log);
    auto* other = new RecDialog(g.root, &g.gui, "other");
    g.controller.SetFocus(a, 0);
    g.controller.SetFocus(other, 0);
    EXPECT_FALSE(a->flags & kFlagFocused);
    // SetFocus on a dialog passes the focus on to its remembered child, so both the slot and the
    // focused flag end up at a.
    g.controller.SetFocus(screen, 0);
    EXPECT_EQ(g.controller.focus[0], a);
    EXPECT_TRUE(a->flags & kFlagFocused);
    EXPECT_FALSE(screen->flags & kFlagFocused);
}

TEST(GuiTree, TopLevelKillClearsTheSlot) {
    Gui g;
    g.controller.SetFocus(g.root, 2);
    // The root has no parent to take the focus over, so the slot is emptied rather than left
    // pointing at a dead element.
    g.root->Kill();
    EXPECT_EQ(g.controller.focus[2], nullptr);
    EXPECT_EQ(g.gui.topLevel, nullptr);
}

TEST(GuiTree, UpdateTreeKillsOnFalseAndStillUpdatesSiblings) {
    Gui g;
    auto* a = new RecElem(g.root, &g.gui, "a", &g.log);
    new RecElem(a, &g.gui, "a1", &g.log);
    auto* b = new RecElem(g.root, &g.gui, "b", &g.log);
    new RecElem(b, &g.gui, "b1", &g.log);
    auto* c = new RecElem(g.root, &g.gui, "c", &g.log);
    // This makes b's update return false, and the walk then kills it. b1 goes with its parent
    // without being updated, and the walk must still reach c although the element it was standing
    // on is gone.
    b->keepAlive = false;
    g.gui.UpdateTree(g.gui.topLevel, 0.01f);
    EXPECT_EQ(g.log.lines, (std::vector<std::string>{"update a", "update a1", "update b", "kill b", "kill b1", "update c"}));
    EXPECT_EQ(ChildNames(g.root), (std::vector<std::string>{"a", "c"}));
    (void)c;
}

TEST(GuiTree, FindByIdSearchesSubtreeThenFollowingSiblings) {
    Gui g;
    auto* a = new RecElem(g.root, &g.gui, "a", &g.log);
    auto* a1 = new RecElem(a, &g.gui, "a1", &g.log);
    auto* b = new RecElem(g.root, &g.gui, "b", &g.log);
    auto* b1 = new RecElem(b, &g.gui, "b1", &g.log);
    auto* b11 = new RecElem(b1, &g.gui, "b11", &g.log);
    // Id 5 is given twice so that the result shows the search order.
    a1->id = 5;
    b11->id = 7;
    b->id = 5;
    EXPECT_EQ(a->FindById(7), b11);  // in a later sibling's subtree
    EXPECT_EQ(a->FindById(5), a1);   // pre-order: a's subtree before b
    EXPECT_EQ(b1->FindById(5), nullptr);  // siblings that come before are not searched, nor parents
    EXPECT_EQ(g.root->FindById(7, b), b11);
    // a1 has neither children nor later siblings, and the search does not climb to the siblings of
    // a.
    EXPECT_EQ(a1->FindById(7), nullptr);
}

TEST(GuiTree, MoveFocusStepsToTheNearestFocusableSibling) {
    Gui g;
    auto* screen = new RecDialog(g.root, &g.gui, "screen");
    auto* first = new RecElem(screen, &g.gui, "first", &g.log);
    auto* plain = new RecElem(screen, &g.gui, "plain", &g.log);  // not focusable: skipped
    auto* third = new RecElem(screen, &g.gui, "third", &g.log);
    // Only first and third get kFlagFocusable; the navigable flag on plain is not enough to
    // receive the focus.
    first->flags |= kFlagFocusable;
    plain->flags |= kFlagFocusNavigable;
    third->flags |= kFlagFocusable;
    g.controller.SetFocus(first, 0);

    first->OnButtonDownEvent(kButtonUp, 0);  // nothing above: reaches the screen, which ignores it
    EXPECT_EQ(g.controller.focus[0], first);
    first->OnButtonDownEvent(kButtonRight, 0);  // vertical column: left and right do not move
    EXPECT_EQ(g.controller.focus[0], first);
    EXPECT_TRUE(g.manager.loads.empty());

    first->OnButtonDownEvent(kButtonDown, 0);
    EXPECT_EQ(g.controller.focus[0], third);
    EXPECT_EQ(g.manager.loads, std::vector<std::string>{"Sounds\\MenuStep.wav"});
    EXPECT_FALSE(third->MoveFocus(kButtonDown));  // no wrap-around

    // The axis comes from the flag of the element that is asked to move. With kFlagHorizontal set
    // on third, left leads to an earlier sibling, again past plain.
    third->flags |= kFlagHorizontal;
    EXPECT_TRUE(third->MoveFocus(kButtonLeft));
    EXPECT_EQ(g.controller.focus[0], first);
}

TEST(GuiTree, MenuSoundsPlayOnceAndAreReapedWhenStopped) {
    Gui g;
    g.gui.uiVolume = 0.5f;
    auto* e = new RecElem(g.root, &g.gui, "e", &g.log);
    // Indices 4 and -1 lie outside the menu sounds and are ignored without a load.
    e->PlaySound(4);
    e->PlaySound(-1);
    EXPECT_TRUE(g.manager.loads.empty());
    e->PlaySound(0);
    e->PlaySound(0);
    // Load is asked twice, but the cache hands back one object, so both plays act on the same
    // sound.
    ASSERT_EQ(g.manager.loads, (std::vector<std::string>{"Sounds\\MenuClick.wav", "Sounds\\MenuClick.wav"}));
    FakeSound* s = g.manager.cache.at("Sounds\\MenuClick.wav");
    EXPECT_EQ(s->plays, 2);
    EXPECT_FLOAT_EQ(s->volume, 0.5f);
    EXPECT_EQ(s->referenceCount, 2);  // the cache and the playing list, once
    EXPECT_EQ(g.gui.soundsHead, s);
    // The fake sound still counts as playing on the first two passes. The third finds it stopped,
    // unlinks it and drops the list's reference, taking the count from 2 to 1.
    g.gui.ReapSounds();
    g.gui.ReapSounds();
    EXPECT_EQ(g.gui.soundsHead, s);
    g.gui.ReapSounds();
    EXPECT_EQ(g.gui.soundsHead, nullptr);
    EXPECT_EQ(g.gui.soundsTail, nullptr);
    EXPECT_EQ(s->referenceCount, 1);
    // A sound can join the list again after it was reaped.
    e->PlaySound(0);
    EXPECT_EQ(g.gui.soundsTail, s);

    g.gui.menuSounds[1] = "Sounds\\Missing.wav";
    e->PlaySound(1);  // does not load: nothing happens
}

TEST(GuiTree, PlayingSoundsOutliveTheirLastHolder) {
    // Declared outside the block because the last sound is destroyed with the Gui at the closing
    // brace and still updates this counter.
    int alive = 0;
    {
        Gui g;
        auto* s = new FakeSound(&g.gui, &alive);
        s->Play(false);
        Resource::Release(s);  // the element that started it goes away
        EXPECT_EQ(alive, 1);
        g.gui.ReapSounds();
        g.gui.ReapSounds();
        g.gui.ReapSounds();
        EXPECT_EQ(alive, 0);
        auto* t = new FakeSound(&g.gui, &alive);
        t->Play(true);
        Resource::Release(t);
    }
    EXPECT_EQ(alive, 0);  // the GUI system's destructor releases what still plays
}

TEST(GuiTree, DrawWalksVisibleElementsWithOrigins) {
    Gui g;
    std::vector<std::string> drawn;
    g.root->SizeCanvas(4.0f / 3.0f);
    auto* a = new DrawElem(g.root, &g.gui, &drawn, "a");
    a->x = 10;
    a->y = 20;
    auto* a1 = new DrawElem(a, &g.gui, &drawn, "a1");
    a1->x = 1;
    a1->y = 2;
    auto* hidden = new DrawElem(g.root, &g.gui, &drawn, "hidden");
    // Hiding an element hides its subtree, so hidden1 is not drawn although its own flag was left
    // alone.
    hidden->flags &= ~kFlagVisible;
    new DrawElem(hidden, &g.gui, &drawn, "hidden1");
    g.gui.Draw();
    // The root sits at y = (960 - 720) / 2 on a 4:3 canvas of 1280 x 960.
    EXPECT_EQ(drawn, (std::vector<std::string>{"a@10,140", "a1@11,142"}));
    EXPECT_EQ(g.renderer.calls, (std::vector<std::string>{"begin", "screen 0x0", "screen 1280x960", "flush"}));

    g.root->flags &= ~kFlagVisible;
    g.renderer.calls.clear();
    g.gui.Draw();
    // With an invisible root the renderer is not touched at all, not even to begin a frame.
    EXPECT_TRUE(g.renderer.calls.empty());
}

TEST(GuiTree, CanvasKeepsTheDesignAreaCentred) {
    Gui g;
    // The 1280 x 720 design area has to fit, and the canvas grows in one direction only. At 4:3
    // the height becomes 1280 x 3 / 4 = 960, with 240 / 2 = 120 above. At 21:9 the width becomes
    // 720 x 21 / 9 = 1680, with 400 / 2 = 200 at the left. One root runs through the cases, so its
    // offsets must be recomputed and not added up.
    struct Case {
        float aspect, canvasW, canvasH, x, y;
    } cases[] = {{16.0f / 9.0f, 1280, 720, 0, 0}, {4.0f / 3.0f, 1280, 960, 0, 120}, {21.0f / 9.0f, 1680, 720, 200, 0}};
    for (const auto& c : cases) {
        g.root->SizeCanvas(c.aspect);
        EXPECT_NEAR(g.root->canvasW, c.canvasW, 0.01f);
        EXPECT_NEAR(g.root->canvasH, c.canvasH, 0.01f);
        EXPECT_NEAR(g.root->x, c.x, 0.01f);
        EXPECT_NEAR(g.root->y, c.y, 0.01f);
        EXPECT_EQ(g.root->w, 1280.0f);
    }
}

TEST(GuiTree, PositionsAndCentring) {
    Gui g;
    g.root->SizeCanvas(4.0f / 3.0f);
    auto* screen = new RecDialog(g.root, &g.gui, "screen");
    auto* req = new RecElem(screen, &g.gui, "req", &g.log);
    req->w = 400;
    req->h = 200;
    // (1280 - 400) / 2 = 440 and (720 - 200) / 2 = 260: centring uses the design area, not the 960
    // high canvas.
    g.gui.CenterElement(req);
    EXPECT_FLOAT_EQ(req->x, 440.0f);
    EXPECT_FLOAT_EQ(req->y, 260.0f);
    screen->x = 100;
    screen->y = 50;
    g.gui.CenterElement(req);
    // Positions are relative to the parent, so the screen's 100 is taken off, 440 - 100 = 340, and
    // the absolute x stays at 440.
    EXPECT_FLOAT_EQ(req->x, 340.0f);
    TalGui::Point p = g.gui.AbsolutePosition(req);
    EXPECT_FLOAT_EQ(p.x, 440.0f);  // the root's own offset is not included
    EXPECT_FLOAT_EQ(p.y, 260.0f);
    p = g.gui.AbsolutePosition(nullptr);
    EXPECT_EQ(p.x, 0.0f);
}

TEST(GuiTree, HitTestAndPointerEventsClimbWithOffsets) {
    Gui g;
    auto* e = new RecElem(g.root, &g.gui, "e", &g.log);
    // The far edge belongs to the element: with a size of 20, y = 20 still hits and x = 20.5
    // misses.
    EXPECT_TRUE(e->HitTest(0, 20));
    EXPECT_FALSE(e->HitTest(20.5f, 3));
    e->flags |= kFlagNoHitTest;
    EXPECT_FALSE(e->HitTest(1, 1));
}

TEST(GuiTree, PointerEventsClimbWithOffsetsToTheScreen) {
    struct Catcher : public RecDialog {
        using RecDialog::RecDialog;
        void OnPointerEvent(int32_t kind, TalGui::Point p, int32_t, int32_t) override { seen = p; }
        TalGui::Point seen{-1, -1};
    };
    Gui g;
    auto* screen = new Catcher(g.root, &g.gui, "screen");
    auto* box = new RecElem(screen, &g.gui, "box", &g.log);
    auto* inner = new RecElem(box, &g.gui, "inner", &g.log);
    box->x = 10;
    box->y = 20;
    inner->x = 1;
    inner->y = 2;
    // Each element adds its own position before passing the event to its parent: 3 + 1 + 10 = 14
    // and 4 + 2 + 20 = 26.
    inner->OnPointerEvent(0, TalGui::Point{3, 4}, 0, 0);
    EXPECT_EQ(screen->seen.x, 14.0f);
    EXPECT_EQ(screen->seen.y, 26.0f);
}

TEST(GuiTree, DestroyingTheGuiSystemDetachesEverything) {
    // The controller, renderer and manager outlive the GUI system, so its destructor must clear
    // the pointers they hold to it and to its elements.
    Controller_PC controller;
    RecRenderer renderer;
    int alive = 0;
    auto* gui = new GuiManager();
    FakeManager manager(gui);
    gui->SetController(&controller);
    gui->SetRenderer(&renderer);
    gui->SetResourceManager(&manager);
    EXPECT_EQ(renderer.owner, gui);
    EXPECT_EQ(manager.owner, gui);
    Elem_Project* root = Elem_Project::Create(gui);
    EXPECT_EQ(root->w, 640.0f);
    EXPECT_EQ(root->h, 480.0f);
    auto* screen = new RecDialog(root, gui, "screen");
    controller.SetFocus(screen, 0);
    controller.SetFocus(root, 3);
    auto* s = new FakeSound(gui, &alive);
    s->Play(true);
    // From here the playing list holds the only reference, so alive reaches 0 when the destructor
    // releases the list.
    Resource::Release(s);

    delete gui;
    EXPECT_EQ(controller.gui, nullptr);
    for (Element* f : controller.focus) EXPECT_EQ(f, nullptr);
    EXPECT_EQ(renderer.owner, nullptr);
    EXPECT_EQ(manager.owner, nullptr);
    EXPECT_EQ(alive, 0);
}
