// The GUI element tree: every menu, requester and in-race dialog is a tree of elements. An element
// belongs to its parent and is destroyed only through Kill, which takes its subtree and animators
// with it.
#pragma once

#include <cstdint>

#include "gui/GuiTypes.h"

class GuiManager;

namespace TalGui {

class IAnimator;
class IRenderer;

class Element {
public:
    // Links the element as the last child of parent, or at the end of the top-level list.
    Element(Element* parent, GuiManager* gui);
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    virtual void Draw(IRenderer* renderer);
    // False makes UpdateTree kill the element.
    virtual bool OnUpdate(float dt) { return true; }
    virtual void OnKill() {}
    virtual void OnChildRemoved(Element* child);
    virtual bool HitTest(float px, float py);
    virtual void OnPointerEvent(int32_t kind, Point point, int32_t value, int32_t extra);
    virtual void OnButtonDownEvent(ButtonID button, int32_t controller);
    virtual void OnButtonUpEvent(int32_t button, int32_t controller);
    virtual void OnCharEvent(char c);
    virtual void OnFocusLost(Element* oldFocus, Element* newFocus, int32_t slot);
    virtual void OnFocusGained(Element* oldFocus, Element* newFocus, int32_t slot);
    virtual void PlaySound(int32_t which);
    virtual void OnNotify(int32_t code);

    void Kill();
    void DrawChildren(IRenderer* renderer);
    IAnimator* AddAnimator(IAnimator* animator);
    void KillAnimators();
    bool MoveFocus(ButtonID button);
    Element* FindById(int32_t wantedId, Element* start = nullptr);

    GuiManager* gui = nullptr;
    Element* prev = nullptr;
    Element* next = nullptr;
    Element* firstChild = nullptr;
    Element* lastChild = nullptr;
    Element* parent = nullptr;
    IAnimator* firstAnimator = nullptr;
    IAnimator* lastAnimator = nullptr;
    int32_t id = 0;
    uint32_t flags = kFlagsAtConstruction;
    uint8_t alive = 1;
    int32_t controllerSlot = 0;
    float x = 0.0f, y = 0.0f;
    float w = 20.0f, h = 20.0f;
    float shadowX = 2.0f, shadowY = 1.5f;
    uint32_t colour = 0xFFFFFFFF;
    uint32_t focusColour = 0xFFFFFFFF;
    uint32_t shadowColour = 0xFF000000;
    float scale = 1.0f;

protected:
    // Only Kill deletes an element.
    virtual ~Element() = default;
};

// Base of every screen: remembers which descendant had the focus and hands the focus back to it
// when the screen itself regains it.
// One log line when a screen (a dialog) opens or closes, naming its class: a player's log shows the
// way through the menus, and the tests that play the real game wait for a screen by it.
void LogScreen(const Element* screen, const char* what);

class Dialog : public Element {
public:
    Dialog(Element* parent, GuiManager* gui) : Element(parent, gui) {}

    void OnChildRemoved(Element* child) override;
    void OnPointerEvent(int32_t, Point, int32_t, int32_t) override {}
    void OnButtonDownEvent(ButtonID, int32_t) override {}
    void OnButtonUpEvent(int32_t, int32_t) override {}
    void OnFocusLost(Element*, Element*, int32_t) override {}
    void OnFocusGained(Element* oldFocus, Element* newFocus, int32_t slot) override;

    Element* rememberedFocus = nullptr;
    int32_t reserved = 0;
};

// The root: maps its canvas onto the back buffer.
class Elem_Project : public Dialog {
public:
    // A top-level element at 0, 0 of 640 x 480; the creator sets the canvas right after.
    static Elem_Project* Create(GuiManager* gui);
    void Draw(IRenderer* renderer) override;

    // The canvas for a display aspect (width / height): 1280 x 720 widened to that aspect, with the
    // element placed so that the 1280 x 720 design area stays centred.
    void SizeCanvas(float aspect);

    float canvasW = 0.0f;
    float canvasH = 0.0f;

protected:
    explicit Elem_Project(GuiManager* gui) : Dialog(nullptr, gui) {}
};

// A plain container that draws only its children.
class Elem_Ghost : public Element {
public:
    Elem_Ghost(Element* parent, GuiManager* gui) : Element(parent, gui) {}
};

}  // namespace TalGui
