// Controller buttons, auto-repeat, routing to the focus slots and the typed-character ring.
#include <gtest/gtest.h>

#include "GuiFixture.h"
#include "shell/WinMain.h"

using namespace TalGui;
using namespace guitest;

namespace {

int CountButtons(const Log& log, const std::string& prefix) {
    int n = 0;
    for (const auto& l : log.lines)
        if (l.rfind(prefix, 0) == 0) ++n;
    return n;
}

}  // namespace

TEST(GuiController, HeldDirectionRepeatsAfter04ThenEvery01Seconds) {
    Gui g;
    auto* e = new RecElem(g.root, &g.gui, "e", &g.log);
    e->onButton = [](RecElem*, ButtonID) {};
    g.controller.SetFocus(e, 0);
    const float dt = 0.01f;
    std::vector<float> times;
    g.controller.held[1] = 1u << kButtonDown;
    float now = 0.0f;
    for (int frame = 0; frame < 100; ++frame) {
        now += dt;
        size_t before = g.log.lines.size();
        g.controller.Update(dt);
        if (g.log.lines.size() > before) times.push_back(now);
    }
    // The press, then 0.4 s of frame time after it, then every 0.1 s (one frame of slack for float sums).
    ASSERT_GE(times.size(), 6u);
    EXPECT_NEAR(times[0], dt, 1e-6);
    EXPECT_NEAR(times[1] - times[0], 0.4f, dt * 1.01f);
    for (size_t i = 2; i < times.size(); ++i) EXPECT_NEAR(times[i] - times[i - 1], 0.1f, dt * 1.01f);

    // Releasing resets the delay.
    g.controller.held[1] = 0;
    g.controller.Update(dt);
    g.log.lines.clear();
    g.controller.held[1] = 1u << kButtonDown;
    for (int frame = 0; frame < 30; ++frame) g.controller.Update(dt);
    EXPECT_EQ(g.log.lines.size(), 1u);
}

TEST(GuiController, ATapSeenInSlowFramesIsOneStep) {
    Gui g;
    auto* e = new RecElem(g.root, &g.gui, "e", &g.log);
    e->onButton = [](RecElem*, ButtonID) {};
    g.controller.SetFocus(e, 0);
    g.log.lines.clear();
    // The frame that sees the press took longer than the repeat delay, the next one a little time.
    g.controller.held[1] = 1u << kButtonDown;
    g.controller.Update(0.45f);
    g.controller.Update(0.15f);
    g.controller.held[1] = 0;
    g.controller.Update(0.15f);
    EXPECT_EQ(g.log.lines.size(), 1u);
}

TEST(GuiController, HeldConfirmDeliversOneEventAndReleasesAreNotDelivered) {
    Gui g;
    auto* e = new RecElem(g.root, &g.gui, "e", &g.log);
    e->onButton = [](RecElem*, ButtonID) {};
    g.controller.SetFocus(e, 0);
    g.log.lines.clear();
    g.controller.held[1] = 1u << kButtonConfirm;
    for (int i = 0; i < 200; ++i) g.controller.Update(0.01f);
    g.controller.held[1] = 0;
    g.controller.Update(0.01f);
    EXPECT_EQ(g.log.lines, std::vector<std::string>{"button e 1 slot 0"});
}

TEST(GuiController, RoutingToTheSharedAndOwnSlots) {
    Gui g;
    auto* shared = new RecElem(g.root, &g.gui, "shared", &g.log);
    auto* own = new RecElem(g.root, &g.gui, "own", &g.log);
    shared->onButton = own->onButton = [](RecElem*, ButtonID) {};
    g.controller.SetFocus(shared, 0);
    g.controller.SetFocus(own, 2);
    g.log.lines.clear();

    g.controller.held[2] = 1u << kButtonConfirm;
    g.controller.Update(0.01f);
    EXPECT_EQ(g.log.lines, (std::vector<std::string>{"button shared 1 slot 0", "button own 1 slot 2"}));
    EXPECT_EQ(g.controller.lastController, 1);

    // Only controller 3 may drive slot 0 now.
    g.controller.held[2] = 0;
    g.controller.Update(0.01f);
    g.log.lines.clear();
    g.controller.activeController = 3;
    g.controller.held[2] = 1u << kButtonBack;
    g.controller.Update(0.01f);
    EXPECT_EQ(g.log.lines, std::vector<std::string>{"button own 2 slot 2"});
    g.controller.held[3] = 1u << kButtonBack;
    g.controller.Update(0.01f);
    EXPECT_TRUE(g.log.Has("button shared 2 slot 0"));
    EXPECT_EQ(g.controller.lastController, 2);

    // Slot 0 is driven only through routing: a mask written there is ignored.
    g.log.lines.clear();
    g.controller.held[0] = 1u << kButtonX;
    g.controller.Update(0.01f);
    EXPECT_TRUE(g.log.lines.empty());

    // Without the shared-slot flag, activeController 0 reaches only the controllers' own slots.
    g.controller.activeController = 0;
    g.controller.flags = 0;
    g.controller.held[2] = (1u << kButtonBack) | (1u << kButtonY);
    g.controller.Update(0.01f);
    EXPECT_EQ(g.log.lines, std::vector<std::string>{"button own 8 slot 2"});
}

TEST(GuiController, AButtonThatChangesScreensStopsTheRestOfThatController) {
    Gui g;
    auto* first = new RecDialog(g.root, &g.gui, "first");
    auto* entry = new RecElem(first, &g.gui, "entry", &g.log);
    // Confirm opens the next screen, focuses it and kills the old one.
    entry->onButton = [](RecElem* self, ButtonID b) {
        if (b != kButtonConfirm) return;
        GuiManager* gui = self->gui;
        Element* root = self->parent->parent;
        auto* next = new RecElem(root, gui, "next", self->log);
        next->onButton = [](RecElem*, ButtonID) {};
        Element* screen = self->parent;
        gui->controller->SetFocus(next, 0);
        screen->Kill();
    };
    auto* other = new RecElem(g.root, &g.gui, "other", &g.log);
    other->onButton = [](RecElem*, ButtonID) {};
    g.controller.SetFocus(entry, 0);
    g.controller.SetFocus(other, 1);
    g.log.lines.clear();

    // Confirm and down pressed together: down must not reach the new screen, nor slot 1.
    g.controller.held[1] = (1u << kButtonConfirm) | (1u << kButtonDown);
    g.controller.Update(0.01f);
    EXPECT_EQ(CountButtons(g.log, "button next"), 0);
    EXPECT_EQ(CountButtons(g.log, "button other"), 0);
    EXPECT_EQ(CountButtons(g.log, "button entry"), 1);
    EXPECT_EQ(Name(g.controller.focus[0]), "next");
}

TEST(GuiController, TypedCharactersReachSlotZeroInOrderAndThe33rdIsLost) {
    Gui g;
    auto* field = new RecElem(g.root, &g.gui, "field", &g.log);
    std::string typed;
    for (int i = 0; i < 33; ++i) {
        char c = static_cast<char>('A' + (i % 26));
        bool stored = PushTypedChar(c);
        EXPECT_EQ(stored, i < 32) << i;
        if (i < 32) typed.push_back(c);
    }
    // Without a focus in slot 0 the characters wait.
    g.controller.Update(0.01f);
    EXPECT_EQ(g.controller.keyCount, 32);
    g.controller.SetFocus(field, 0);
    g.controller.Update(0.01f);
    EXPECT_EQ(field->typed, typed);
    EXPECT_EQ(g.controller.keyCount, 0);

    // The ring wraps: more characters after the first 32 arrive in order too.
    EXPECT_TRUE(PushTypedChar('x'));
    EXPECT_TRUE(PushTypedChar('y'));
    g.controller.Update(0.01f);
    EXPECT_EQ(field->typed, typed + "xy");
}

TEST(GuiController, TypedCharacterHookNeedsAController) {
    {
        Gui g;
        EXPECT_TRUE(PushTypedChar('a'));
    }
    EXPECT_FALSE(PushTypedChar('a'));  // the GUI system went away and took the hook's target
}

TEST(GuiController, SetFocusRules) {
    Gui g;
    auto* a = new RecElem(g.root, &g.gui, "a", &g.log);
    auto* b = new RecElem(g.root, &g.gui, "b", &g.log);
    b->controllerSlot = 4;
    g.controller.SetFocus(nullptr, 0);
    EXPECT_EQ(g.controller.focus[0], nullptr);
    g.controller.SetFocus(b, -1);  // the element's own slot
    EXPECT_EQ(g.controller.focus[4], b);
    g.log.lines.clear();
    g.controller.SetFocus(b, 4);  // again: both events on the same element
    EXPECT_TRUE(g.log.Has("lost@b b->b"));
    EXPECT_TRUE(g.log.Has("gained@b b->b slot 4"));
    EXPECT_TRUE(b->flags & kFlagFocused);
    g.controller.SetFocus(a, 9);  // no such slot
    EXPECT_FALSE(a->flags & kFlagFocused);

    IController& c = g.controller;
    GuiManager* gui = c.gui;
    c.gui = nullptr;
    c.SetFocus(a, 0);
    EXPECT_EQ(c.focus[0], nullptr);
    c.gui = gui;
}

TEST(GuiController, TheWindowCharacterHookFeedsTheRing) {
    Gui g;
    auto* field = new RecElem(g.root, &g.gui, "field", &g.log);
    g.controller.SetFocus(field, 0);
    TypedCharSink old = gTypedCharSink;
    gTypedCharSink = TalGui::PushTypedChar;
    EXPECT_TRUE(gTypedCharSink('o'));
    EXPECT_TRUE(gTypedCharSink('k'));
    gTypedCharSink = old;
    g.controller.Update(0.01f);
    EXPECT_EQ(field->typed, "ok");
}
