// The heads-up display as the renderer and the camera records see it: the per-view gadget list
// with its HUD-unit mapping, the device objects of the gadgets, and the readers of the HUD
// configuration files that the renderer start-up runs after each gadget texture.
//
// A layer owns its gadgets. A gadget is deleted only with `delete`, whose destructor unlinks it, so a
// gadget may delete itself from its own Update: the layer's walk has already remembered the next one.
#pragma once

#include <cstdint>

#include "render/HudLayer.h"

// The param values that code looking for a gadget in a layer tests.
constexpr int32_t kHudParamInfoTop = 1;
constexpr int32_t kHudParamDistBar = 2;
constexpr int32_t kHudParamInfoBottom = 3;
constexpr int32_t kHudParamCountdown = 10;
constexpr int32_t kHudParamEvent = 11;

// A HUD gadget.
class HUDElement {
public:
    HUDElement() = default;
    HUDElement(const HUDElement&) = delete;
    HUDElement& operator=(const HUDElement&) = delete;
    virtual ~HUDElement();
    virtual void CreateDeviceObjects() {}
    virtual void ClearTargets() {}
    virtual void ReleaseDeviceObjects() {}
    // alpha 0, not dying.
    virtual void OnInsert();
    // The default fade; never deletes the gadget.
    virtual void Update(float dt);
    virtual void Draw3D() {}
    virtual void Draw2D() {}
    // Called ahead of the view's scene in a frame whose HUD will be drawn: a gadget that draws into a
    // target of its own renders it here, so that the picture is finished long before Draw2D puts it
    // on the screen (the driver then need not wait for the scene to show it). Draw2D still renders
    // a picture nobody prepared. The default has no target.
    virtual void PrepareTargets() {}

    HudLayer* layer = nullptr;
    HUDElement* prev = nullptr;
    HUDElement* next = nullptr;
    int32_t stamp = 0;     // the layer's stamp at the gadget's last update
    float rect[4] = {};    // left, top, right, bottom in HUD units of the layer
    int32_t param = 0;
    float alpha = 0.0f;
    uint8_t dying = 0;

protected:
    // The common fade: towards 1 at one per second while the layer is visible and the gadget is
    // not dying (and show holds), else towards 0; never above the layer's alpha. True when the
    // gadget is dying at alpha 0, that is when it should delete itself.
    bool FadeStep(float dt, bool show = true);
};

// PrepareTargets of each gadget of the layer, when layers are drawn at all; the device's blend and
// depth states are as they were before.
void PrepareHudTargets(HudLayer& layer);

// The map view's layer (the layer of the map view's camera record).
HudLayer& MapOverlayHud();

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
