// The HUD in the real game under Xvfb at 1024 x 768 and 1920 x 1080: a single race on the demo circuit
// entered from the start menu, its screenshot with the minimap (roads and the orange track line) at the
// top right, the rear-view mirror's picture at the top centre and the Combi at the bottom; then (at
// 1024 x 768) the pause menu's "Map", whose view shows the town from above with the legend in its corner.
// The screenshots are kept below the build folder in hud-race/.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/image/Image.h"
#include "TestSupport.h"
#include "GameUnderX.h"

namespace {

using fetest::GameUnderX;

struct Picture {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> px;
    bool Load(const std::string& path) { return Platform::DecodeImage(testsupport::ReadFile(path), w, h, px); }
    uint32_t Rgb(uint32_t x, uint32_t y) const {
        const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
        return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
    }
    // Pixels of the rectangle (fractions of the picture) that pass the test.
    template <typename F>
    int Count(float x0, float y0, float x1, float y1, F test) const {
        int n = 0;
        for (uint32_t y = static_cast<uint32_t>(y0 * h); y < static_cast<uint32_t>(y1 * h); ++y)
            for (uint32_t x = static_cast<uint32_t>(x0 * w); x < static_cast<uint32_t>(x1 * w); ++x) n += test(Rgb(x, y));
        return n;
    }
};

// The minimap's track line: orange.
bool Orange(uint32_t c) {
    const uint32_t r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
    return r > 200 && g > 110 && g < 190 && b < 90;
}

struct Size {
    int w, h;
};

class HudRaceTest : public ::testing::TestWithParam<Size> {};

TEST_P(HudRaceTest, RaceShowsMinimapMirrorAndCombiAndTheMapViewTheLargeMap) {
    const Size size = GetParam();
    const std::string folder = std::string(MIRVALO_BIN_DIR) + "/../hud-race";
    const std::string tag = std::to_string(size.w) + "x" + std::to_string(size.h);
    GameUnderX game;
    ASSERT_TRUE(game.Start(size.w, size.h));
    ASSERT_TRUE(game.NewPlayer("Pat", "Mirvalo_506174.sav"));
    ASSERT_TRUE(game.SingleRace());
    ASSERT_TRUE(game.WaitForErrorLine("the player's car is driven by the player", 120000))
        << testsupport::ReadFile(game.Errors());
    ASSERT_TRUE(game.Hold("Up", "3"));

    const std::string race = game.Screenshot(folder, "race_" + tag);
    ASSERT_FALSE(race.empty());
    Picture shot;
    ASSERT_TRUE(shot.Load(race));
    EXPECT_EQ(static_cast<int>(shot.w), size.w);
    EXPECT_EQ(static_cast<int>(shot.h), size.h);
    EXPECT_GT(shot.Count(0.7f, 0.0f, 1.0f, 0.4f, Orange), 50) << "the minimap's track line at the top right";
    // The mirror's picture: sky and ground behind the car, not one colour.
    const uint32_t mirrorSample = shot.Rgb(shot.w / 2, shot.h / 20);
    EXPECT_GT(shot.Count(0.4f, 0.02f, 0.6f, 0.12f, [&](uint32_t c) { return c != mirrorSample; }), 100)
        << "the mirror shows the scene";
    EXPECT_GT(shot.Count(0.35f, 0.9f, 0.65f, 1.0f, [](uint32_t c) { return c == 0xFFFFFFu; }), 50)
        << "the Combi's white scales at the bottom";

    // The map view once, at the smaller size: the pause menu's "Map" (continue, map, game options, leave
    // race, restart), each key pressed until the game shows it was taken.
    if (size.w != 1024) return;
    ASSERT_TRUE(game.PressUntilScreen("Escape", "FE_EngineMenu1")) << "the pause menu did not open";
    ASSERT_TRUE(game.WaitFrames(2));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(game.Key("Up"));  // the column's top: it does not wrap
    ASSERT_TRUE(game.Key("Down"));
    ASSERT_TRUE(game.PressUntilErrorLine("Return", "map view opened")) << "the map view did not open";
    // The town from above: roads, meadow and roofs make a varied picture, not one colour and not the
    // minimap's orange track line. The view is looked at until a frame has drawn it.
    Picture mapShot;
    long varied = 0, orange = 0;
    for (int tries = 0; tries < 30; ++tries) {
        ASSERT_TRUE(game.WaitFrames(1));
        const std::string map = game.Screenshot(folder, "map_view_" + tag);
        if (!mapShot.Load(map)) continue;
        const uint32_t mapSample = mapShot.Rgb(mapShot.w / 2, mapShot.h / 2);
        varied = mapShot.Count(0.1f, 0.1f, 0.9f, 0.9f, [&](uint32_t c) { return c != mapSample; });
        orange = mapShot.Count(0.25f, 0.1f, 0.75f, 0.9f, Orange);
        if (varied > 20000 && orange < 200) break;
    }
    EXPECT_GT(varied, 20000) << "the world drawn from above";
    EXPECT_LT(orange, 200) << "no large minimap any more";
}

INSTANTIATE_TEST_SUITE_P(Sizes, HudRaceTest, ::testing::Values(Size{1024, 768}, Size{1920, 1080}),
                         [](const ::testing::TestParamInfo<Size>& i) {
                             return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
                         });

}  // namespace
