// The interface through which the element tree draws. The drawing operations themselves (boxes,
// images, texts) come with the GUI renderer; the tree needs only the frame bracket, the virtual
// screen and the draw origin.
#pragma once

#include "gui/GuiTypes.h"

class GuiManager;

namespace TalGui {

class IRenderer {
public:
    virtual ~IRenderer() = default;
    virtual void CreateDeviceObjects() {}
    virtual void ReleaseDeviceObjects() {}
    virtual void BeginFrame() {}
    virtual void Flush() {}
    // A width or height of exactly 0 means that of the viewport.
    virtual void SetVirtualScreen(float width, float height) {}
    virtual void SetTextureWrap(bool wrap) {}
    virtual Point GetOrigin() const { return origin; }
    virtual void SetOrigin(const Point& p) { origin = p; }

    GuiManager* owner = nullptr;
    Point origin;
};

}  // namespace TalGui
