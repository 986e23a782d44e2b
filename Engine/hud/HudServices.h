// The heads-up display as the renderer and the camera records see it: the per-view gadget list
// with its 800x600 layout mapping, the device objects of the gadgets, and the readers of the HUD
// configuration files that the renderer start-up runs after each gadget texture.
#pragma once

#include <cstdint>

struct HudLayer;

// A HUD gadget. Deleting one unlinks it from its layer.
class HUDElement {
public:
    virtual ~HUDElement();
    virtual void Draw3D() {}
    virtual void Draw2D() {}
    virtual void Update() {}
    virtual void CreateDeviceObjects() {}
    virtual void ReleaseDeviceObjects() {}

    HUDElement* next = nullptr;
    HUDElement* prev = nullptr;
    HudLayer* layer = nullptr;
};

struct HudLayer {
    HUDElement* head = nullptr;
    HUDElement* tail = nullptr;
    uint32_t frameStamp = 0;
    uint8_t suppressed = 0;
    uint8_t visible = 1;
    float alpha = 1.0f;
    float pixelWidth = 0, pixelHeight = 0;
    float virtualWidth = 0, virtualHeight = 0;
    float unitScaleX = 0, unitScaleY = 0;
    float clipPixels[4] = {};
    float clipVirtual[4] = {};

    HudLayer() = default;
    HudLayer(const HudLayer&) = delete;
    // Deletes this layer's gadgets and copies the other layer's settings, not its gadgets.
    HudLayer& operator=(const HudLayer& other);
    void Append(HUDElement* element);
    void DeleteAll();
    // Visibility and alpha of the layer, then one update of each gadget.
    void Update();
    // Each gadget from tail to head; nothing while a dialog, the flyover or a camera-key flight
    // holds the race, unless the map view is on. Draw2D sets the HUD projection first.
    void Draw3D();
    void Draw2D();
};

// The create (release) operation of every gadget of every HUD layer; around a device reset.
void CreateHudDeviceObjects();
void ReleaseHudDeviceObjects();

// Readers of the HUD configuration scripts in "stdstuff"; the renderer start-up calls each right
// after loading the gadget's texture.
void ReadCombiConfig();
void ReadMapConfig();
void ReadInfoTopConfig();
void ReadInfoBottomConfig();
void ReadDistInfoConfig();
void ReadEventConfig();
