#include "hud/HudServices.h"

#include "render/Camera.h"
#include "render/Overlay2D.h"

HUDElement::~HUDElement() {
    if (!layer) return;
    if (prev) prev->next = next;
    else layer->head = next;
    if (next) next->prev = prev;
    else layer->tail = prev;
}

HudLayer& HudLayer::operator=(const HudLayer& o) {
    if (this == &o) return *this;
    DeleteAll();
    frameStamp = o.frameStamp;
    suppressed = o.suppressed;
    visible = o.visible;
    alpha = o.alpha;
    pixelWidth = o.pixelWidth;
    pixelHeight = o.pixelHeight;
    virtualWidth = o.virtualWidth;
    virtualHeight = o.virtualHeight;
    unitScaleX = o.unitScaleX;
    unitScaleY = o.unitScaleY;
    for (int i = 0; i < 4; ++i) {
        clipPixels[i] = o.clipPixels[i];
        clipVirtual[i] = o.clipVirtual[i];
    }
    return *this;
}

void HudLayer::Append(HUDElement* e) {
    if (!e) return;
    e->layer = this;
    e->next = nullptr;
    e->prev = tail;
    if (tail) tail->next = e;
    else head = e;
    tail = e;
}

void HudLayer::DeleteAll() {
    while (head) delete head;
}

namespace {
template <typename Fn>
void ForEachGadget(Fn fn) {
    auto walk = [&](HudLayer& layer) {
        for (HUDElement* e = layer.head; e; e = e->next) fn(e);
    };
    for (CameraRecord& r : gCameraRecords) walk(r.hud);
    walk(gMapCameraRecord.hud);
}
}  // namespace

void CreateHudDeviceObjects() {
    Overlay2D::CreateBuffers();
    ForEachGadget([](HUDElement* e) { e->CreateDeviceObjects(); });
}

void ReleaseHudDeviceObjects() {
    Overlay2D::ReleaseBuffers();
    ForEachGadget([](HUDElement* e) { e->ReleaseDeviceObjects(); });
}

// The HUD configuration readers belong to the HUD gadgets, which do not exist yet; until then the
// layout keeps its built-in values.
void ReadCombiConfig() {}
void ReadMapConfig() {}
void ReadInfoTopConfig() {}
void ReadInfoBottomConfig() {}
void ReadDistInfoConfig() {}
void ReadEventConfig() {}
