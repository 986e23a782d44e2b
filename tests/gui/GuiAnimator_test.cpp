// Animator timelines with a fixed time step, sequencing links and the ticking rules.
#include <gtest/gtest.h>

#include <cmath>

#include "GuiFixture.h"

using namespace TalGui;
using namespace guitest;

namespace {

constexpr float kStep = 0.015625f;  // 1/64 s: exact in binary, so the timelines land on their marks

int Alpha(const Element* e) { return static_cast<int>(e->colour >> 24); }

// Ticks the tree from topLevel in whole steps, so 0.5 s is exactly 32 ticks. Only animators run;
// the controller is not updated, and a time that is no multiple of kStep is rounded.
void Advance(Gui& g, float seconds) {
    int steps = static_cast<int>(std::lround(seconds / kStep));
    for (int i = 0; i < steps; ++i) g.gui.TickAnimators(g.gui.topLevel, kStep);
}

// Counts its updates in an int owned by the test, which therefore stays readable after the
// animator has been deleted.
class CountingAnim : public IAnimator {
public:
    explicit CountingAnim(int* updates) : updates(updates) {}
    ~CountingAnim() override { ++deleted; }
    void Update(float) override { ++*updates; }
    int* updates;
    // Shared by all tests in the process and never reset, so compare it with a value taken
    // beforehand, not with a fixed number.
    static inline int deleted = 0;
};

}  // namespace

TEST(GuiAnimator, FadeInWithDelay) {
    Gui g;
    auto* img = new RecElem(g.root, &g.gui, "img", &g.log);
    img->colour = 0xFF336699;
    FE_ImageAnim* a = NewImageAnim();
    a->delay = 0.5f;
    img->AddAnimator(a);
    // Attaching already applies the first state: the image is transparent before any tick, so it
    // cannot flash up during the delay. Only the alpha byte changes.
    EXPECT_EQ(Alpha(img), 0);
    EXPECT_EQ(img->colour & 0xFFFFFF, 0x336699u);
    Advance(g, 0.5);
    EXPECT_EQ(Alpha(img), 0);
    Advance(g, 0.5);
    // Half of the default one second has passed since the delay ended, and half of 255 is about
    // 128.
    EXPECT_NEAR(Alpha(img), 128, 1);
    Advance(g, 0.5 - kStep);
    // One step before the end the animator must still be attached; the next tick both restores the
    // exact colour and deletes it.
    EXPECT_NE(img->firstAnimator, nullptr);
    EXPECT_LT(Alpha(img), 255);
    Advance(g, kStep);
    EXPECT_EQ(img->firstAnimator, nullptr);
    EXPECT_EQ(img->colour, 0xFF336699u);
}

TEST(GuiAnimator, FadeOutWithRestoreEndsAtTheSavedColour) {
    Gui g;
    auto* img = new RecElem(g.root, &g.gui, "img", &g.log);
    img->colour = 0x80FFFFFF;
    FE_ImageAnim* a = NewImageAnim();
    a->mode = 1;
    img->AddAnimator(a);
    EXPECT_EQ(Alpha(img), 0x80);
    Advance(g, 0.5);
    // The fade scales the image's own alpha, not 255: half of 0x80 is 0x40.
    EXPECT_NEAR(Alpha(img), 0x40, 1);
    Advance(g, 0.5);
    // Restoring is the default, so the image is back at its saved colour in the tick that ends the
    // fade. With restore set to 0, as below, it stays transparent.
    EXPECT_EQ(img->colour, 0x80FFFFFFu);
    EXPECT_EQ(img->firstAnimator, nullptr);

    FE_ImageAnim* b = NewImageAnim();
    b->mode = 1;
    b->restore = 0;
    img->AddAnimator(b);
    Advance(g, 1.0);
    EXPECT_EQ(Alpha(img), 0);
}

TEST(GuiAnimator, EaseOutRevealKeepsTheBottomEdge) {
    Gui g;
    auto* img = new RecElem(g.root, &g.gui, "img", &g.log);
    img->y = 100;
    img->h = 200;
    FE_ImageAnim* a = NewImageAnim();
    a->mode = 3;
    a->duration = 0.25f;
    img->AddAnimator(a);
    EXPECT_EQ(img->h, 0.0f);
    // At height 0 the top edge sits on the bottom edge, 100 + 200 = 300. As the height grows, y
    // moves up by the same amount: at 150 high it is 150.
    EXPECT_EQ(img->y, 300.0f);
    Advance(g, 0.125);
    EXPECT_FLOAT_EQ(img->h, 150.0f);  // 75 % after half the time
    EXPECT_FLOAT_EQ(img->y + img->h, 300.0f);
    Advance(g, 0.125);
    EXPECT_EQ(img->h, 200.0f);
    EXPECT_EQ(img->y, 100.0f);
    EXPECT_EQ(img->firstAnimator, nullptr);
}

TEST(GuiAnimator, ZeroDurationWaitsForTheDelayThenEnds) {
    Gui g;
    auto* img = new RecElem(g.root, &g.gui, "img", &g.log);
    img->colour = 0xFF000000;
    FE_ImageAnim* a = NewImageAnim();
    a->duration = 0;
    a->delay = 0.25f;
    img->AddAnimator(a);
    // A zero duration must not cut the delay short: after 15 of 16 ticks the animator is still
    // there, and the 16th ends it with the colour unchanged.
    Advance(g, 0.25 - kStep);
    EXPECT_NE(img->firstAnimator, nullptr);
    Advance(g, kStep);
    EXPECT_EQ(img->firstAnimator, nullptr);
    EXPECT_EQ(img->colour, 0xFF000000u);
}

TEST(GuiAnimator, LifetimeDeletesWithoutALastUpdate) {
    Gui g;
    auto* e = new RecElem(g.root, &g.gui, "e", &g.log);
    int forever = 0, limited = 0;
    e->AddAnimator(new CountingAnim(&forever));
    IAnimator* l = e->AddAnimator(new CountingAnim(&limited));
    // Without a lifetime set, an animator runs on without limit, as the other one does through all
    // 64 ticks.
    l->lifetime = 0.25f;
    Advance(g, 1.0);
    EXPECT_EQ(forever, 64);
    EXPECT_EQ(limited, 15);  // the 16th tick reaches 0.25 and deletes it instead
    // One node being both first and last shows that the deleted animator was unlinked from the end
    // of the list too.
    EXPECT_EQ(e->firstAnimator, e->lastAnimator);
}

TEST(GuiAnimator, WaitingAnimatorsStartAfterTheAwaitedOneIsGone) {
    Gui g;
    auto* e = new RecElem(g.root, &g.gui, "e", &g.log);
    int first = 0, second = 0, third = 0;
    auto* a = new CountingAnim(&first);
    auto* w1 = new CountingAnim(&second);
    auto* w2 = new CountingAnim(&third);
    e->AddAnimator(a);
    e->AddAnimator(w1);
    e->AddAnimator(w2);
    // The first argument waits for the second. Several animators may wait for the same one, and
    // all are released when it goes.
    IAnimator::WaitFor(w1, a);
    IAnimator::WaitFor(w2, a);
    a->lifetime = 0.5f;
    Advance(g, 0.5 - kStep);
    EXPECT_EQ(second + third, 0);
    // Time spent waiting is not counted, so an animator's own delay and duration begin only when
    // it is released.
    EXPECT_EQ(w1->elapsed, 0.0f);
    // The tick that deletes the awaited animator goes on to the ones behind it, which now run.
    Advance(g, kStep);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(third, 1);
    // The link must be cleared when the awaited animator is deleted, or the waiting one would keep
    // a dangling pointer.
    EXPECT_EQ(w1->waitsFor, nullptr);
    EXPECT_EQ(e->firstAnimator, w1);
    // A waiting animator that dies first leaves the awaited one's list clean.
    auto* b = new CountingAnim(&first);
    auto* w3 = new CountingAnim(&second);
    e->AddAnimator(b);
    e->AddAnimator(w3);
    IAnimator::WaitFor(w3, b);
    // Deleting a waiting animator directly must take it out of the other's waiting list, which
    // would otherwise still point to it.
    delete w3;
    EXPECT_EQ(b->waitedBy, nullptr);
}

TEST(GuiAnimator, AttachingTwiceIsRefusedAndKillDeletesAnimators) {
    Gui g;
    auto* e = new RecElem(g.root, &g.gui, "e", &g.log);
    auto* other = new RecElem(g.root, &g.gui, "other", &g.log);
    int n = 0;
    auto* a = new CountingAnim(&n);
    EXPECT_EQ(e->AddAnimator(a), a);
    // The refused call still returns the animator, so the return value does not tell whether it
    // was attached. It stays with its first element.
    EXPECT_EQ(other->AddAnimator(a), a);
    EXPECT_EQ(other->firstAnimator, nullptr);
    EXPECT_EQ(e->AddAnimator(nullptr), nullptr);
    int before = CountingAnim::deleted;
    e->AddAnimator(new CountingAnim(&n));
    e->Kill();
    // Two deletions are expected: the animator attached at the start, which the refused call left
    // on this element, and the one added just before Kill.
    EXPECT_EQ(CountingAnim::deleted, before + 2);
}

TEST(GuiAnimator, FocusHighlightRisesPulsesAndFalls) {
    Gui g;
    auto* entry = new RecElem(g.root, &g.gui, "entry", &g.log);
    auto* box = new RecElem(g.root, &g.gui, "box", &g.log);
    entry->colour = 0xFF808080;
    entry->focusColour = 0xFFFFFFFF;
    entry->x = 100;
    entry->y = 50;
    entry->w = 200;
    entry->h = 30;
    auto* f = new FE_FocusAnim();
    f->focusBox = box;
    entry->AddAnimator(f);
    // Without the focus the animator stays attached but idle, touching neither the entry's colour
    // nor the box.
    Advance(g, 0.25);
    EXPECT_EQ(f->state, FE_FocusAnim::kIdle);
    EXPECT_EQ(entry->colour, 0xFF808080u);
    EXPECT_EQ(box->firstAnimator, nullptr);

    g.controller.SetFocus(entry, 0);
    Advance(g, 0.0625);
    EXPECT_EQ(f->state, FE_FocusAnim::kRising);
    // After four ticks the colour is strictly between the normal and the focus colour; four more
    // complete the rise.
    EXPECT_GT(entry->colour & 0xFF, 0x80u);
    EXPECT_LT(entry->colour & 0xFF, 0xFFu);
    ASSERT_NE(box->firstAnimator, nullptr);
    Advance(g, 0.0625);
    EXPECT_EQ(f->state, FE_FocusAnim::kFocused);
    EXPECT_EQ(entry->colour, 0xFFFFFFFFu);
    // The scale is checked as a range because it keeps pulsing while the entry has the focus.
    EXPECT_GT(entry->scale, 1.2f);
    EXPECT_LT(entry->scale, 1.45f);
    // The focus box has slid onto the entry with its margin.
    EXPECT_FLOAT_EQ(box->x, 92.0f);
    // The margin is 8 at the sides and 3 above and below: x 100 - 8 = 92, y 50 - 3 = 47, width 200
    // + 16 = 216, height 30 + 6 = 36.
    EXPECT_FLOAT_EQ(box->y, 47.0f);
    EXPECT_FLOAT_EQ(box->w, 216.0f);
    EXPECT_FLOAT_EQ(box->h, 36.0f);

    g.controller.SetFocus(box, 0);
    Advance(g, 0.125);
    EXPECT_EQ(f->state, FE_FocusAnim::kIdle);
    EXPECT_EQ(entry->colour, 0xFF808080u);
    EXPECT_FLOAT_EQ(entry->scale, 1.0f);
}

TEST(GuiAnimator, FocusLostWhileRisingFallsBackFromItsLevel) {
    Gui g;
    auto* entry = new RecElem(g.root, &g.gui, "entry", &g.log);
    auto* other = new RecElem(g.root, &g.gui, "other", &g.log);
    auto* f = new FE_FocusAnim();
    entry->colour = 0xFF000000;
    entry->AddAnimator(f);
    g.controller.SetFocus(entry, 0);
    Advance(g, 0.03125);
    EXPECT_EQ(f->state, FE_FocusAnim::kRising);
    float peak = f->level;
    EXPECT_GT(peak, 0.0f);
    g.controller.SetFocus(other, 0);
    Advance(g, kStep);
    EXPECT_EQ(f->state, FE_FocusAnim::kFalling);
    // The fall starts from the level reached, not from full focus; otherwise the highlight would
    // jump up before fading.
    EXPECT_LT(f->level, peak);
    Advance(g, 0.0625);
    EXPECT_EQ(f->state, FE_FocusAnim::kIdle);
    EXPECT_EQ(entry->colour, 0xFF000000u);
}

TEST(GuiAnimator, ArrowPulsesWhenOnAndSettlesWhenOff) {
    Gui g;
    auto* arrow = new RecElem(g.root, &g.gui, "arrow", &g.log);
    arrow->colour = 0xFF123456;
    auto* a = new FE_ArrowAnim();
    a->on = 1;
    arrow->AddAnimator(a);
    int lo = 255, hi = 0;
    // Samples every tick for one second, long enough to meet both ends of the pulse, alpha 64 and
    // 255.
    for (int i = 0; i < 64; ++i) {
        Advance(g, kStep);
        lo = std::min(lo, Alpha(arrow));
        hi = std::max(hi, Alpha(arrow));
    }
    EXPECT_NEAR(lo, 64, 2);
    EXPECT_EQ(hi, 255);
    a->on = 0;
    Advance(g, 0.5);
    // Switched off, the arrow rests at the low end of the pulse and not at the alpha of 255 it was
    // created with.
    EXPECT_EQ(Alpha(arrow), 64);
    EXPECT_EQ(arrow->colour & 0xFFFFFF, 0x123456u);
}

TEST(GuiAnimator, FlyInMovesToItsPlaceAndFadesIn) {
    Gui g;
    auto* corner = new RecElem(g.root, &g.gui, "corner", &g.log);
    corner->x = 200;
    corner->y = 100;
    corner->colour = 0xC0FFFFFF;
    auto* a = new FE_FlyInAnim();
    a->startX = 100;
    a->startY = 0;
    a->duration = 0.5f;
    corner->AddAnimator(a);
    EXPECT_EQ(corner->x, 100.0f);
    EXPECT_EQ(Alpha(corner), 0);
    Advance(g, 0.25);
    // The path eases out: after half the time 75 % is done, so x is 100 + 0.75 * 100 = 175 and y
    // is 75.
    EXPECT_FLOAT_EQ(corner->x, 175.0f);
    EXPECT_FLOAT_EQ(corner->y, 75.0f);
    Advance(g, 0.25);
    EXPECT_EQ(corner->x, 200.0f);
    // The fade ends at the element's own alpha of 0xC0, not at full opacity.
    EXPECT_EQ(corner->colour, 0xC0FFFFFFu);
    EXPECT_EQ(corner->firstAnimator, nullptr);

    // A zero duration does not delete the animator while it is being attached.
    auto* z = new FE_FlyInAnim();
    // AddAnimator returns the pointer to its caller, so it must still be valid here; the first
    // tick then ends the animator.
    EXPECT_EQ(corner->AddAnimator(z), z);
    EXPECT_EQ(corner->firstAnimator, z);
    Advance(g, kStep);
    EXPECT_EQ(corner->firstAnimator, nullptr);
}

TEST(GuiAnimator, SizeChildsUntilTheRevealEnds) {
    Gui g;
    auto* frame = new RecElem(g.root, &g.gui, "frame", &g.log);
    auto* picture = new RecElem(frame, &g.gui, "picture", &g.log);
    frame->h = 100;
    frame->w = 80;
    FE_ImageAnim* reveal = NewImageAnim();
    reveal->mode = 2;
    reveal->duration = 0.5f;
    frame->AddAnimator(reveal);
    frame->AddAnimator(new FE_SizeChildsToParentAnim());
    // It removes the animator attached just before it, here the sizing one, so the order of the
    // AddAnimator calls matters. Waiting for the reveal delays that until the frame has its full
    // size.
    auto* stop = new FE_TerminatePrevAnim();
    frame->AddAnimator(stop);
    IAnimator::WaitFor(stop, reveal);
    Advance(g, 0.25);
    // The child takes the frame's current size: half of 100 at half time in this mode, and the
    // unchanged width of 80.
    EXPECT_FLOAT_EQ(picture->h, 50.0f);
    EXPECT_FLOAT_EQ(picture->w, 80.0f);
    Advance(g, 0.25);  // the reveal ends this tick; the sizing still runs once
    Advance(g, kStep);  // the terminator removes the sizing and itself
    EXPECT_EQ(frame->firstAnimator, nullptr);
    // A size set by hand survives the next tick only if the sizing animator is really gone.
    picture->h = 5;
    Advance(g, kStep);
    EXPECT_EQ(picture->h, 5.0f);
}

TEST(GuiAnimator, TerminatorWhoseVictimIsGoneDeletesOnlyItself) {
    Gui g;
    auto* e = new RecElem(g.root, &g.gui, "e", &g.log);
    int n = 0;
    auto* victim = new CountingAnim(&n);
    auto* keep = new CountingAnim(&n);
    e->AddAnimator(keep);
    e->AddAnimator(victim);
    e->AddAnimator(new FE_TerminatePrevAnim());
    // With the victim gone, keep is now directly in front of the terminator. It must not be
    // deleted in the victim's place.
    delete victim;
    Advance(g, kStep);
    EXPECT_EQ(e->firstAnimator, keep);
    EXPECT_EQ(e->lastAnimator, keep);
}

TEST(GuiAnimator, ZeroAlphaChildrenAreKilledExceptAnAnimatedLastOne) {
    Gui g;
    auto* frame = new RecElem(g.root, &g.gui, "frame", &g.log);
    auto* gone = new RecElem(frame, &g.gui, "gone", &g.log);
    auto* visible = new RecElem(frame, &g.gui, "visible", &g.log);
    auto* fading = new RecElem(frame, &g.gui, "fading", &g.log);
    gone->colour = 0x00FFFFFF;
    // Alpha 1 is the smallest value that is not zero, so this child shows that only fully
    // transparent ones are killed.
    visible->colour = 0x01FFFFFF;
    fading->colour = 0xFFFFFFFF;
    fading->AddAnimator(NewImageAnim());  // fade in: alpha 0 at first
    frame->AddAnimator(new FE_KillZeroAlphaChildsAnim());
    Advance(g, kStep);
    EXPECT_TRUE(g.log.Has("kill gone"));
    EXPECT_FALSE(g.log.Has("kill fading"));
    // The killed child is also unlinked, which makes its next sibling the first child.
    EXPECT_EQ(frame->firstChild, visible);
    (void)fading;
}
