// The developer pages behind the race's function keys: which key opens which page, the pages that hide
// the driving hint, and every page drawn on the null device with the player's car.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "HudFixture.h"
#include "cars/CarReset.h"
#include "cars/visuals/CarDraw.h"
#include "core/GameOptions.h"
#include "core/ViewState.h"
#include "hud/HudFrame.h"
#include "render/OverlayFonts.h"

namespace {

constexpr int32_t kVkF2 = 0x71, kVkF3 = 0x72, kVkF4 = 0x73, kVkF7 = 0x76, kVkF8 = 0x77, kVkF9 = 0x78, kVkF12 = 0x7B,
                  kVkScrollLock = 0x91;

class DeveloperPages : public hudtest::HudFixture {
protected:
    void TearDown() override {
        gHudDeveloperPages = HudDeveloperPages{};
        gNoRespawn = 0;
        gControlOptionA = 0;
        gSuspensionOverride = 0;
        hudtest::HudFixture::TearDown();
    }
};

TEST_F(DeveloperPages, TheFunctionKeysOpenAndCloseThePages) {
    HudDeveloperPages& p = gHudDeveloperPages;
    EXPECT_FALSE(HandleDeveloperKey('A'));
    EXPECT_FALSE(DeveloperPageOpen());
    struct Case {
        int32_t key;
        bool hidesHint;
        uint8_t* flag;
    };
    const Case cases[] = {{kVkF2, true, &gNoRespawn}, {kVkF3, true, &p.statistics}, {kVkF8, false, &p.carSetup},
                          {kVkF9, false, &p.lightParams}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(HandleDeveloperKey(c.key));
        EXPECT_EQ(*c.flag, 1);
        EXPECT_EQ(DeveloperPageOpen(), c.hidesHint);
        ASSERT_TRUE(HandleDeveloperKey(c.key));
        EXPECT_EQ(*c.flag, 0);
        EXPECT_FALSE(DeveloperPageOpen());
    }
    // F4 steps through four pages and then closes them.
    uint8_t* const small[] = {&p.acceleration, &p.head, &p.steering, &p.coordinates};
    for (int i = 0; i < 4; ++i) {
        HandleDeveloperKey(kVkF4);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(*small[k], k == i ? 1 : 0) << "press " << i;
        EXPECT_TRUE(DeveloperPageOpen());
    }
    HandleDeveloperKey(kVkF4);
    EXPECT_FALSE(DeveloperPageOpen());
    // F7 walks the engine table: the header, then each entry, then off again.
    for (int32_t i = 1; i <= kCarTorqueTable + 1; ++i) {
        HandleDeveloperKey(kVkF7);
        EXPECT_EQ(p.engineTable, i);
    }
    HandleDeveloperKey(kVkF7);
    EXPECT_EQ(p.engineTable, 0);
    // Scroll Lock switches the whole HUD off and on again.
    gHudVisible = 1;
    EXPECT_TRUE(HandleDeveloperKey(kVkScrollLock));
    EXPECT_EQ(gHudVisible, 0);
    EXPECT_TRUE(HandleDeveloperKey(kVkScrollLock));
    EXPECT_EQ(gHudVisible, 1);
}

TEST_F(DeveloperPages, EveryPageDrawsWithThePlayersCar) {
    gFrameTime = 0.02f;
    gCurrentCamera = &gCameraRecords[0];
    gCurrentCamera->clipRect = ScreenRect{0, 0, 800, 600};
    // The stopwatch belongs to one car: a frame of another car's first makes it start afresh with car 0,
    // whatever an earlier case left in it.
    gPlayerCar = 1;
    DrawRaceInfoOverlay();
    gPlayerCar = 0;
    gCars[0].body.speed = 30.0f;  // 108 km/h: the stopwatch runs and has passed 100
    HudDeveloperPages& p = gHudDeveloperPages;
    gNoRespawn = 1;
    p.statistics = p.acceleration = p.carSetup = p.lightParams = 1;
    p.engineTable = 3;
    for (int i = 0; i < 3; ++i) DrawRaceInfoOverlay();
    const std::vector<std::string> car = CarPageLines();
    ASSERT_GE(car.size(), 18u);
    EXPECT_EQ(car.back(), "PS: 0 VS: " + std::to_string(gViewCar));
    const std::vector<std::string> acceleration = AccelerationPageLines();
    ASSERT_EQ(acceleration.size(), 7u);
    EXPECT_EQ(acceleration[0], "TIME: 0.04");
    EXPECT_EQ(acceleration[1], "0-100: 0.02 SEK");
    EXPECT_EQ(acceleration[2], "0-200: 0.00 SEK");
    gCars[0].body.speed = 0.0f;  // standing again: the watch starts over
    DrawRaceInfoOverlay();
    EXPECT_EQ(AccelerationPageLines()[0], "TIME: 0.00");
    EXPECT_FALSE(CapturedQuads().empty()) << "the pages reached the overlay";
}

// F12 steps the cars' suspension through its debug states; each but the first is named in the
// bottom-left corner of the view, and nothing is drawn there once it is back to normal.
TEST_F(DeveloperPages, F12StepsTheSuspensionStateAndTheOverlayNamesIt) {
    gCurrentCamera = &gCameraRecords[0];
    gCurrentCamera->clipRect = ScreenRect{0, 0, 800, 600};
    gPlayerCar = 0;
    // Every glyph of the bitmap font inked, as a loaded font sheet has them.
    BitmapGlyph saved[kBitmapGlyphCount];
    std::copy(std::begin(gBitmapGlyphs), std::end(gBitmapGlyphs), saved);
    for (BitmapGlyph& g : gBitmapGlyphs) g = BitmapGlyph{0, 1, 6, 15};
    struct Case {
        int32_t state;
        const char* line;
    };
    const Case cases[] = {{1, "FEDERUNG AUS !"}, {2, "FEDERUNG MAX !"}, {3, "FEDERUNG MIN !"}, {0, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        ASSERT_TRUE(HandleDeveloperKey(kVkF12));
        EXPECT_EQ(gSuspensionOverride, c.state);
        EXPECT_FALSE(DeveloperPageOpen()) << "the suspension state does not hide the driving hint";
        const char* line = SuspensionStateLine();
        EXPECT_EQ(line ? std::string(line) : std::string(), c.line ? std::string(c.line) : std::string());
        BeginCapture();
        DrawRaceInfoOverlay();
        const std::vector<hudtest::Quad> quads = CapturedQuads();
        const std::string text = c.line ? c.line : "";
        const size_t inked = text.size() - static_cast<size_t>(std::count(text.begin(), text.end(), ' '));
        EXPECT_EQ(quads.size(), 2 * inked) << "each letter and its shadow";
        for (const hudtest::Quad& q : quads)
            for (int k = 0; k < 4; ++k) EXPECT_GE(q.y[k], 600.0f - 40.0f) << "the line stands at the view's bottom";
    }
    std::copy(std::begin(saved), std::end(saved), gBitmapGlyphs);
}

}  // namespace
