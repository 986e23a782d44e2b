/*
 * Each layer holds its gadgets in a doubly linked list and fades as a whole, with every gadget's
 * own fade capped by it. Update steps the layer's alpha first and then each gadget once, using a
 * stamp to tell who has had its turn. Drawing walks from tail to head, so the gadget at the head
 * is drawn last. The device functions at the end visit the layers of all camera records and then
 * the map's.
 */
#include "hud/HudServices.h"

#include <iterator>

#include "Platform/gfx/Gfx.h"
#include "render/Renderer.h"

#include "core/GameLoop.h"
#include "render/Camera.h"
#include "render/Overlay2D.h"
#include "core/ViewState.h"
#include "script/ScriptStep.h"

// A gadget that was never inserted has no layer and nothing to unlink. At either end of the list
// the layer's head or tail moves on to the neighbour.
HUDElement::~HUDElement() {
    if (!layer) return;
    if (prev) prev->next = next;
    else layer->head = next;
    if (next) next->prev = prev;
    else layer->tail = prev;
    layer = nullptr;
    prev = next = nullptr;
}

void HUDElement::OnInsert() {
    alpha = 0.0f;
    dying = 0;
}

bool HUDElement::FadeStep(float dt, bool show) {
    const float layerAlpha = layer ? layer->alpha : 0.0f;
    if (layer && layer->visible && !dying && show) {
        alpha += dt;
        if (alpha > 1.0f) alpha = 1.0f;
    } else {
        alpha -= dt;
        if (alpha < 0.0f) alpha = 0.0f;
    }
    // Applied on each step, so a fading layer pulls its gadgets down with it; a gadget without a
    // layer is held at 0.
    if (alpha > layerAlpha) alpha = layerAlpha;
    // The exact comparison works because the clamp above stores precisely 0.
    return dying && alpha == 0.0f;
}

void HUDElement::Update(float dt) { FadeStep(dt); }

namespace {

// Leaves out the list and the stamp: a gadget belongs to one layer, and copied pointers would have
// it deleted twice.
void CopySettings(HudLayer& to, const HudLayer& from) {
    to.suppressed = from.suppressed;
    to.visible = from.visible;
    to.alpha = from.alpha;
    to.pixelWidth = from.pixelWidth;
    to.pixelHeight = from.pixelHeight;
    to.virtualWidth = from.virtualWidth;
    to.virtualHeight = from.virtualHeight;
    to.unitScaleX = from.unitScaleX;
    to.unitScaleY = from.unitScaleY;
    for (int i = 0; i < 4; ++i) {
        to.clipPixels[i] = from.clipPixels[i];
        to.clipVirtual[i] = from.clipVirtual[i];
    }
}

bool RaceHeld() { return RaceFrozenByDialog() || gFlyoverActive || gCameraKeysActive; }

bool DrawingMapRecord() { return gCurrentCamera && gCurrentCamera->mapView; }

// A held race hides the layers unless the map view is shown.
bool LayersDraw() { return !RaceHeld() || MapViewShown(); }

}  // namespace

HudLayer::HudLayer(const HudLayer& other) { CopySettings(*this, other); }

HudLayer& HudLayer::operator=(const HudLayer& other) {
    // Without this test, assigning a layer to itself would delete its gadgets.
    if (this == &other) return *this;
    DeleteAll();
    CopySettings(*this, other);
    return *this;
}

// A null anchor puts the gadget at the head, otherwise it goes right after the anchor. On false
// nothing has changed and the gadget still belongs to the caller.
bool HudLayer::Insert(HUDElement* e, HUDElement* anchor) {
    if (!e || e->layer || (anchor && anchor->layer != this) || e == anchor) return false;
    e->layer = this;
    e->prev = anchor;
    if (anchor) {
        e->next = anchor->next;
        if (anchor->next) anchor->next->prev = e;
        else tail = e;
        anchor->next = e;
    } else {
        e->next = head;
        if (head) head->prev = e;
        else tail = e;
        head = e;
    }
    // Marks the gadget as done for the current stamp, so one inserted during an update walk gets
    // its first Update in the next frame.
    e->stamp = frameStamp;
    // Called after linking, because OnInsert may read the layer and its neighbours.
    e->OnInsert();
    return true;
}

// Unlike Insert this does not call OnInsert, so the gadget keeps the alpha and state it came with.
void HudLayer::Append(HUDElement* e) {
    if (!e || e->layer) return;
    e->layer = this;
    e->next = nullptr;
    e->prev = tail;
    if (tail) tail->next = e;
    else head = e;
    tail = e;
    e->stamp = frameStamp;
}

// The loop ends because each destructor moves head to the next gadget.
void HudLayer::DeleteAll() {
    while (head) delete head;
    frameStamp = 0;
}

void HudLayer::Update() {
    const float dt = gFrameTime;
    const bool frozen = RaceFrozenByDialog();
    const bool show = (!frozen && !gFlyoverActive && !gCameraKeysActive && !suppressed) || DrawingMapRecord();
    // During the walk the layer counts as visible just if the previous update also ended visible,
    // so fading in starts one update after the reason to hide is gone. The last line stores the
    // plain value for the next frame.
    visible = visible && show ? 1 : 0;
    if (frozen && !DrawingMapRecord()) {
        // A dialog blanks the layer at once instead of fading it, and the cap in FadeStep takes
        // the gadgets along.
        alpha = 0.0f;
    } else if (visible) {
        alpha += dt;
        if (alpha > 1.0f) alpha = 1.0f;
    } else {
        alpha -= dt;
        if (alpha < 0.0f) alpha = 0.0f;
    }
    ++frameStamp;
    // A gadget may delete itself or insert others while it is updated: each walk keeps the next
    // gadget before the call and starts over until a walk finds nobody left to update.
    bool calledAny = true;
    while (calledAny) {
        calledAny = false;
        for (HUDElement* e = head; e;) {
            HUDElement* following = e->next;
            if (e->stamp != frameStamp) {
                // Stamped before the call, since the gadget may no longer exist after it.
                e->stamp = frameStamp;
                calledAny = true;
                e->Update(dt);
            }
            e = following;
        }
    }
    visible = show ? 1 : 0;
}

void HudLayer::Draw3D() {
    if (!LayersDraw()) return;
    for (HUDElement* e = tail; e; e = e->prev) e->Draw3D();
}

void HudLayer::Draw2D() {
    if (!LayersDraw()) return;
    Overlay2D::SetHudProjection();
    for (HUDElement* e = tail; e; e = e->prev) e->Draw2D();
}

HudLayer& MapOverlayHud() { return gMapCameraRecord.hud; }

void PrepareHudTargets(HudLayer& layer) {
    if (!LayersDraw() || !layer.head) return;
    // What the gadgets' overlay drawing changes, given back for the scene drawn next.
    constexpr Gfx::RenderState kKept[] = {Gfx::kRsZEnable,        Gfx::kRsZWriteEnable,    Gfx::kRsAlphaBlendEnable,
                                          Gfx::kRsSrcBlend,       Gfx::kRsDestBlend,       Gfx::kRsSeparateAlphaBlendEnable,
                                          Gfx::kRsSrcBlendAlpha,  Gfx::kRsDestBlendAlpha,  Gfx::kRsBlendOpAlpha};
    uint32_t kept[std::size(kKept)] = {};
    if (gRenderDevice)
        for (size_t i = 0; i < std::size(kKept); ++i) kept[i] = gRenderDevice->GetRenderState(kKept[i]);
    for (HUDElement* e = layer.head; e; e = e->next) e->PrepareTargets();
    if (gRenderDevice)
        for (size_t i = 0; i < std::size(kKept); ++i) gRenderDevice->SetRenderState(kKept[i], kept[i]);
}

namespace {
// The next pointer is read after fn returns, so fn must not delete the gadget.
template <typename Fn>
void ForEachGadgetForward(Fn fn) {
    auto walk = [&](HudLayer& layer) {
        for (HUDElement* e = layer.head; e; e = e->next) fn(e);
    };
    for (CameraRecord& r : gCameraRecords) walk(r.hud);
    walk(MapOverlayHud());
}

// Reverses the order of the gadgets within a layer; the layers themselves come in the same order
// as above.
template <typename Fn>
void ForEachGadgetBackward(Fn fn) {
    auto walk = [&](HudLayer& layer) {
        for (HUDElement* e = layer.tail; e; e = e->prev) fn(e);
    };
    for (CameraRecord& r : gCameraRecords) walk(r.hud);
    walk(MapOverlayHud());
}
}  // namespace

void CreateHudDeviceObjects() {
    Overlay2D::CreateBuffers();
    ForEachGadgetForward([](HUDElement* e) { e->CreateDeviceObjects(); });
}

// Undoes the creation in reverse: gadgets first, shared buffers last.
void ReleaseHudDeviceObjects() {
    ForEachGadgetBackward([](HUDElement* e) { e->ReleaseDeviceObjects(); });
    Overlay2D::ReleaseBuffers();
}
