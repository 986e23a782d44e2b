// The setup program's proposal, a full screen of 1024 x 768, on a display of 1280 x 720, in the real
// game under an X server of that size: the game holds the height to the display and runs at
// 1024 x 720. Its picture fills its window, whole and unstretched: the car view's wheels are round.
// (The window used to be told the display's width, and every picture was drawn 1.25 times as wide,
// its right fifth past the window's edge.)
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GameUnderX.h"
#include "Platform/image/Image.h"
#include "XWindows.h"

namespace {

using fetest::GameUnderX;

struct Box {
    uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;
    long pixels = 0;
    uint32_t Width() const { return right - left + 1; }
    uint32_t Height() const { return bottom - top + 1; }
};

// The boxes around the patches of the demo car picture's wheel colour (a dark grey), largest first.
std::vector<Box> WheelPatches(const std::vector<uint8_t>& px, uint32_t w, uint32_t h) {
    auto wheel = [&](size_t i) {
        const uint8_t* p = &px[i * 4];
        const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
        return hi >= 8 && hi <= 40 && hi - lo <= 6;
    };
    std::vector<uint8_t> seen(static_cast<size_t>(w) * h, 0);
    std::vector<Box> boxes;
    std::vector<size_t> stack;
    for (size_t start = 0; start < seen.size(); ++start) {
        if (seen[start] || !wheel(start)) continue;
        Box box;
        seen[start] = 1;
        stack.push_back(start);
        while (!stack.empty()) {
            const size_t i = stack.back();
            stack.pop_back();
            const uint32_t x = static_cast<uint32_t>(i % w), y = static_cast<uint32_t>(i / w);
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x);
            box.top = std::min(box.top, y);
            box.bottom = std::max(box.bottom, y);
            ++box.pixels;
            const size_t next[4] = {x > 0 ? i - 1 : i, x + 1 < w ? i + 1 : i, y > 0 ? i - w : i, y + 1 < h ? i + w : i};
            for (size_t n : next)
                if (!seen[n] && wheel(n)) {
                    seen[n] = 1;
                    stack.push_back(n);
                }
        }
        boxes.push_back(box);
    }
    std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.pixels > b.pixels; });
    return boxes;
}

TEST(FullScreenOnASmallerDisplay, ThePictureFillsTheWindowWholeAndUnstretched) {
    testsupport::PrivateXServer display("1280x720x24");
    ASSERT_TRUE(display.Ok()) << display.Problem();
    GameUnderX game;
    GameUnderX::Options options;
    options.fullScreen = true;
    ASSERT_TRUE(game.Start(options));
    ASSERT_TRUE(game.WaitForErrorLine("Mirvalo: window open")) << testsupport::ReadFile(game.Errors());
    EXPECT_NE(testsupport::ReadFile(game.Errors()).find("Mirvalo: window open 1024x720\n"), std::string::npos)
        << testsupport::ReadFile(game.Errors());
    ASSERT_TRUE(game.NewPlayer("Pat", "Mirvalo_506174.sav"));
    ASSERT_TRUE(game.PressUntilScreen("Return", "FE_RaceOptions"));
    ASSERT_TRUE(game.PressUntilScreen("Return", "FE_TrackSel2"));
    ASSERT_TRUE(game.PressUntilScreen("Return", "FE_CarSel2")) << testsupport::ReadFile(game.Log());
    ASSERT_TRUE(game.WaitFrames(2));  // the log is ahead of the picture
    const std::string shot = game.Screenshot(std::string(MIRVALO_BIN_DIR) + "/../path", "full_screen_car_view");
    ASSERT_FALSE(shot.empty());
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> px;
    ASSERT_TRUE(Platform::DecodeImage(testsupport::ReadFile(shot), w, h, px));
    // The window is the picture's size.
    EXPECT_EQ(w, 1024u);
    EXPECT_EQ(h, 720u);
    // Both wheels whole inside the window, each as wide as it is high.
    const std::vector<Box> patches = WheelPatches(px, w, h);
    ASSERT_GE(patches.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const Box& b = patches[static_cast<size_t>(i)];
        SCOPED_TRACE("wheel " + std::to_string(i) + " at " + std::to_string(b.left) + "," + std::to_string(b.top) +
                     ", " + std::to_string(b.Width()) + " x " + std::to_string(b.Height()));
        EXPECT_GT(b.Height(), 40u);
        EXPECT_LE(std::max(b.Width(), b.Height()) - std::min(b.Width(), b.Height()), 4u) << "the wheel is not round";
        EXPECT_LT(b.right, w - 1) << "the wheel runs past the window's edge";
    }
    EXPECT_LE(std::max(patches[0].Width(), patches[1].Width()) - std::min(patches[0].Width(), patches[1].Width()), 4u);
}

}  // namespace
