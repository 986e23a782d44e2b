/*
 * Builds, walks, draws and destroys the element tree. Constructing an element links it into its
 * parent's child list or the top-level list, and Kill takes it out again once its subtree is gone.
 * Events start at one element and climb through parent until a handler deals with them; Dialog
 * ends the climb for pointer, button and focus-loss events. Positions are relative to the parent,
 * so drawing shifts the renderer's origin on the way down and pointer events add the offset on the
 * way up.
 */
#include "gui/Element.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "core/Log.h"
#include "gui/Animator.h"
#include "gui/Controller.h"
#include "gui/GuiManager.h"
#include "gui/GuiRenderer.h"

namespace TalGui {

namespace {
constexpr float kDesignW = 1280.0f;
constexpr float kDesignH = 720.0f;
constexpr float kDesignAspect = 16.0f / 9.0f;
}  // namespace

// The controller slot is inherited from the parent, but gui is not: it is whatever the caller
// passes, even for a child.
Element::Element(Element* parentElement, GuiManager* guiSystem) : gui(guiSystem), parent(parentElement) {
    if (parent) {
        controllerSlot = parent->controllerSlot;
        prev = parent->lastChild;
        if (prev)
            prev->next = this;
        else
            parent->firstChild = this;
        parent->lastChild = this;
    } else if (gui) {
        Element* last = gui->topLevel;
        while (last && last->next) last = last->next;
        prev = last;
        if (last)
            last->next = this;
        else
            gui->topLevel = this;
    }
}

void Element::Draw(IRenderer* renderer) { DrawChildren(renderer); }

void Element::OnChildRemoved(Element* child) {
    if (parent) parent->OnChildRemoved(child);
}

bool Element::HitTest(float px, float py) {
    if (flags & kFlagNoHitTest) return false;
    return px >= 0.0f && px <= w && py >= 0.0f && py <= h;
}

void Element::OnPointerEvent(int32_t kind, Point point, int32_t value, int32_t extra) {
    if (!parent) return;
    point.x += x;
    point.y += y;
    parent->OnPointerEvent(kind, point, value, extra);
}

void Element::OnButtonDownEvent(ButtonID button, int32_t controller) {
    if (MoveFocus(button)) return;
    if (parent) parent->OnButtonDownEvent(button, controller);
}

void Element::OnButtonUpEvent(int32_t button, int32_t controller) {
    if (parent) parent->OnButtonUpEvent(button, controller);
}

void Element::OnCharEvent(char c) {
    if (parent) parent->OnCharEvent(c);
}

void Element::OnFocusLost(Element* oldFocus, Element* newFocus, int32_t slot) {
    if (parent) parent->OnFocusLost(oldFocus, newFocus, slot);
}

void Element::OnFocusGained(Element* oldFocus, Element* newFocus, int32_t slot) {
    if (parent) parent->OnFocusGained(oldFocus, newFocus, slot);
}

void Element::PlaySound(int32_t which) {
    if (!gui || which < 0 || which >= GuiManager::kMenuSoundCount) return;
    gui->PlaySoundFile(gui->menuSounds[which], gui->uiVolume);
}

void Element::OnNotify(int32_t code) {
    if (parent) parent->OnNotify(code);
}

void LogScreen(const Element* screen, const char* what) {
    if (!screen) return;
    const char* mangled = typeid(*screen).name();
    int status = -1;
    char* name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    LogInfo("gui", "screen %s %s", status == 0 && name ? name : mangled, what);
    // The demangled name is allocated with malloc and belongs to the caller; free accepts the null
    // that a failed call leaves.
    std::free(name);
}

// Children are killed from the last backwards, and each one moves lastChild as it unlinks itself,
// which ends the loop. The element is deleted at the end, so a caller must not touch it
// afterwards.
void Element::Kill() {
    if (dynamic_cast<Dialog*>(this)) LogScreen(this, "closed");
    OnKill();
    while (lastChild) lastChild->Kill();
    if (parent) {
        if (parent->firstChild == this) parent->firstChild = next;
        if (parent->lastChild == this) parent->lastChild = prev;
    } else if (gui && gui->topLevel == this) {
        gui->topLevel = next;
    }
    if (prev) prev->next = next;
    if (next) next->prev = prev;
    KillAnimators();
    // Must come before DropFocus: a dialog that still remembered this element would hand the focus
    // straight back to it.
    if (parent) parent->OnChildRemoved(this);
    // The focus change still clears a flag and calls OnFocusLost on this element, so the object
    // has to be alive here.
    if (gui && gui->controller) gui->controller->DropFocus(this);
    alive = 0;
    delete this;
}

void Element::DrawChildren(IRenderer* renderer) {
    if (!firstChild || !renderer) return;
    Point origin = renderer->GetOrigin();
    renderer->SetOrigin(Point{origin.x + x, origin.y + y});
    for (Element* c = firstChild; c; c = c->next)
        if (c->flags & kFlagVisible) c->Draw(renderer);
    renderer->SetOrigin(origin);
}

IAnimator* Element::AddAnimator(IAnimator* animator) {
    if (!animator || animator->element) return animator;
    animator->element = this;
    animator->prev = lastAnimator;
    animator->next = nullptr;
    if (lastAnimator)
        lastAnimator->next = animator;
    else
        firstAnimator = animator;
    lastAnimator = animator;
    // Start runs after the linking because it may read element, and FE_TerminatePrevAnim takes its
    // victim from prev.
    animator->Start();
    return animator;
}

void Element::KillAnimators() {
    while (lastAnimator) delete lastAnimator;  // each unlinks itself
}

// False means the button was not used: the element lacks a needed flag, the button is off its
// axis, or no focusable sibling lies that way, as the search does not wrap round.
// OnButtonDownEvent then offers the button to the parent.
bool Element::MoveFocus(ButtonID button) {
    if ((flags & (kFlagFocused | kFlagFocusNavigable)) != (kFlagFocused | kFlagFocusNavigable)) return false;
    bool backwards;
    if (flags & kFlagHorizontal) {
        if (button == kButtonLeft)
            backwards = true;
        else if (button == kButtonRight)
            backwards = false;
        else
            return false;
    } else {
        if (button == kButtonUp)
            backwards = true;
        else if (button == kButtonDown)
            backwards = false;
        else
            return false;
    }
    for (Element* e = backwards ? prev : next; e; e = backwards ? e->prev : e->next) {
        if ((e->flags & kFlagFocusable) != kFlagFocusable) continue;
        PlaySound(1);
        LogInfo("gui", "focus moves to element %d", e->id);
        if (gui && gui->controller) gui->controller->SetFocus(e, e->controllerSlot);
        return true;
    }
    return false;
}

Element* Element::FindById(int32_t wantedId, Element* start) {
    // Pre-order walk of start's subtree and then of each following sibling's, without recursion so
    // that deep trees cannot exhaust the stack.
    Element* top = start ? start : this;
    // The climb back up ends at this parent, so the search covers the starting element and its
    // later siblings but nothing above them.
    Element* stopParent = top->parent;
    for (Element* e = top; e;) {
        if (e->id == wantedId) return e;
        if (e->firstChild) {
            e = e->firstChild;
            continue;
        }
        while (e && !e->next) {
            e = e->parent;
            if (e == stopParent) return nullptr;
        }
        if (e) e = e->next;
    }
    return nullptr;
}

void Dialog::OnChildRemoved(Element* child) {
    if (rememberedFocus == child) rememberedFocus = nullptr;
}

// When the dialog itself gets the focus, it passes it on. The nested SetFocus reports the
// descendant as newFocus, which takes the first branch and only records it, so the two calls do
// not loop.
void Dialog::OnFocusGained(Element* oldFocus, Element* newFocus, int32_t slot) {
    if (newFocus != this) {
        rememberedFocus = newFocus;
        return;
    }
    if (rememberedFocus && gui && gui->controller) gui->controller->SetFocus(rememberedFocus, slot);
}

Elem_Project* Elem_Project::Create(GuiManager* gui) {
    auto* root = new Elem_Project(gui);
    root->w = 640.0f;
    root->h = 480.0f;
    return root;
}

void Elem_Project::Draw(IRenderer* renderer) {
    if (renderer) renderer->SetVirtualScreen(canvasW, canvasH);
    DrawChildren(renderer);
}

// A narrower display gets a taller canvas: 4:3 gives 1280 x 960 and y = 120. A wider one gets a
// wider canvas: an aspect of 2 gives 1440 x 720 and x = 80.
void Elem_Project::SizeCanvas(float aspect) {
    if (aspect <= kDesignAspect) {
        canvasW = kDesignW;
        canvasH = kDesignAspect / aspect * kDesignH;
    } else {
        canvasW = aspect * 0.5625f * kDesignW;
        canvasH = kDesignH;
    }
    w = kDesignW;
    h = kDesignH;
    x = (canvasW - kDesignW) * 0.5f;
    y = (canvasH - kDesignH) * 0.5f;
}

}  // namespace TalGui
