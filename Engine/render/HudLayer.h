// A view's overlay layer: the list of gadgets drawn over one camera's picture and the mapping from
// HUD units to that view's pixels. The camera record holds one by value and the camera set-up fills
// the mapping; the gadgets themselves and every operation on the list are the HUD's
// (hud/HudServices.cpp), so the renderer sees only the opaque gadget links.
#pragma once

#include <cstdint>

class HUDElement;

struct HudLayer {
    HUDElement* head = nullptr;
    HUDElement* tail = nullptr;
    int32_t frameStamp = 0;  // raised at every update pass; 0 after the layer is cleared
    uint8_t suppressed = 0;  // the start countdown hides the layer until shortly before the start
    uint8_t visible = 1;
    float alpha = 1.0f;
    float pixelWidth = 0, pixelHeight = 0;
    float virtualWidth = 0, virtualHeight = 0;  // the view in HUD units
    float unitScaleX = 0, unitScaleY = 0;       // pixels per HUD unit
    float clipPixels[4] = {};
    float clipVirtual[4] = {};  // the clip rectangle in HUD units: where gadgets are laid out

    HudLayer() = default;
    // Copies the settings and starts with no gadgets.
    HudLayer(const HudLayer& other);
    // Deletes this layer's gadgets and copies the other layer's settings, not its gadgets.
    HudLayer& operator=(const HudLayer& other);

    // Links element after anchor (at the head without one) and calls its OnInsert. False, with
    // nothing changed, for a null element, one already in a layer or an anchor of another layer;
    // the caller then deletes the element.
    bool Insert(HUDElement* element, HUDElement* anchor);
    // Links element at the tail without OnInsert (tests and tools that build a layer by hand).
    void Append(HUDElement* element);
    // Deletes every gadget; stamp 0.
    void DeleteAll();
    // Visibility and alpha of the layer, then one update of each gadget (each at most once even when
    // gadgets delete themselves or insert others; one inserted during the pass waits for the next).
    void Update();
    // Each gadget from tail to head; nothing while a dialog, the flyover or a camera-key flight
    // holds the race, unless the map view is on. Draw2D sets the HUD projection first.
    void Draw3D();
    void Draw2D();
};
