// The render targets of the views' gadgets are cleared once a load's scene resources are up: every
// gadget of the five view layers, head to tail, and none of the map view's.
#include <gtest/gtest.h>

#include <vector>

#include "HudFixture.h"
#include "hud/HudServices.h"
#include "render/Camera.h"
#include "world/DrawQueue.h"

namespace {

std::vector<int> gCleared;

class TargetGadget : public HUDElement {
public:
    explicit TargetGadget(int tag) : tag(tag) {}
    void ClearTargets() override { gCleared.push_back(tag); }
    int tag;
};

class HudTargets : public hudtest::HudFixture {};

TEST_F(HudTargets, TheViewsGadgetsClearTheirTargetsAfterALoad) {
    gCleared.clear();
    gCameraRecords[0].hud.Append(new TargetGadget(1));
    gCameraRecords[0].hud.Append(new TargetGadget(2));
    gCameraRecords[2].hud.Append(new TargetGadget(3));
    MapOverlayHud().Append(new TargetGadget(9));
    ASSERT_NE(gClearHudTargetsHook, nullptr) << "the HUD sets the hook";
    PreloadSceneResources();
    EXPECT_EQ(gCleared, (std::vector<int>{1, 2, 3}));
    gCameraRecords[0].hud.DeleteAll();
    gCameraRecords[2].hud.DeleteAll();
    MapOverlayHud().DeleteAll();
}

}  // namespace
