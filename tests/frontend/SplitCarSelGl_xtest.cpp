// The split-screen car choice drawn on the GL device: a screenshot with player 1 choosing a car,
// player 2's controller plugged in but not joined, and no controller for players 3 and 4. It is kept
// in build/splitscreen/ for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "PluggedDevice.h"
#include "frontend/RaceMenus.h"
#include "frontend/ScreenFactory.h"
#include "frontend/Profiles.h"
#include "gui/Controller.h"
#include "gui/GuiManager.h"
#include "render/GlWindowFixture.h"
#include "render/Renderer.h"
#include "shell/FrontEndInterface.h"

namespace {

class SplitCarSelGl : public GlWindowFixture {
protected:
    void SetUp() override {
        if (!OpenDemoWindow("SplitCarSelWindowClass", "split-screen car choice", 640, 360))
            GTEST_SKIP() << "no window with OpenGL here";
        if (!InitRenderer(gMainWindow, CurrentDisplayMode())) GTEST_SKIP() << "no OpenGL 3.3 device here";
        gFrontEnd = new FE_Interface();
        ResetProfile("Tester");
    }
    void TearDown() override {
        for (int k = 0; k < 4; ++k) fetest::Unplug(k, device_);
        delete gFrontEnd;
        gFrontEnd = nullptr;
        ShutdownRenderer();
        CloseDemoWindow();
    }
    void Step(int frames) {
        for (int i = 0; i < frames; ++i) gFrontEnd->GuiStep(0.02f);
    }
    fetest::PluggedDevice device_;
};

// Pixels clearly brighter than the menu's dark background inside a box of the 1280 x 720 canvas.
long LitPixels(const std::vector<uint8_t>& px, uint32_t w, uint32_t h, float x0, float y0, float x1, float y1) {
    const float sx = static_cast<float>(w) / 1280.0f, sy = static_cast<float>(h) / 720.0f;
    long n = 0;
    for (uint32_t y = static_cast<uint32_t>(y0 * sy); y < std::min(h, static_cast<uint32_t>(y1 * sy)); ++y)
        for (uint32_t x = static_cast<uint32_t>(x0 * sx); x < std::min(w, static_cast<uint32_t>(x1 * sx)); ++x) {
            const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            n += std::max({p[0], p[1], p[2]}) > 90;
        }
    return n;
}

TEST_F(SplitCarSelGl, PanelsShowTheCarTheJoinPromptAndTheMissingController) {
    gFrontEnd->raceData->gameKind = kKindSplitScreen;
    fetest::Plug(0, device_);
    fetest::Plug(1, device_);
    auto* screen = dynamic_cast<FE_SplitCarSel*>(NewSplitCarSel(gFrontEnd->root));
    ASSERT_NE(screen, nullptr);
    Step(2);
    gFrontEnd->controller->held[1] = 1u << TalGui::kButtonConfirm;  // player 1 joins
    Step(1);
    gFrontEnd->controller->held[1] = 0;
    Step(60);  // the picture fades in
    ASSERT_EQ(screen->panels[0].state, FE_SplitCarSel::kChoosing);

    ASSERT_TRUE(HandleDeviceLost());
    BeginSceneOnce();
    gFrontEnd->gui->Draw();
    PresentFrame();
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> px = Screenshot(w, h);
    ASSERT_EQ(w, 640u);
    KeepPicture(px, w, h, "splitscreen", "split_car_choice");
    // Player 1's picture area (178.8, 116)-(590, 316) shows the car; the same place of player 3's
    // panel, without a controller, shows only its text.
    const long car = LitPixels(px, w, h, 180.0f, 120.0f, 590.0f, 310.0f);
    const long empty = LitPixels(px, w, h, 180.0f, 408.0f, 590.0f, 500.0f);
    EXPECT_GT(car, 4 * std::max(empty, 100L)) << "car " << car << " against " << empty;
}

}  // namespace
