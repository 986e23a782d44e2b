// The player's whole path in the real game on the GL device under Xvfb, played with xdotool on the
// demo content: a new player, single race, the demo circuit's track view, a demo car in the car view,
// the race loaded and driven with the keyboard, the pause menu, and out of the race back to the main
// menu. A screenshot of each screen goes to build/path/; every screen must look different from the
// one before it, so a key that did nothing shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GameUnderX.h"
#include "Platform/image/Image.h"

namespace {

using fetest::DifferingPixels;
using fetest::GameUnderX;

// Light grey and white (text) pixels in a box given in fractions of the picture; -1 when it cannot be read.
long BrightPixels(const std::string& png, float x0, float y0, float x1, float y1) {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> px;
    if (!Platform::DecodeImage(testsupport::ReadFile(png), w, h, px)) return -1;
    long n = 0;
    for (uint32_t y = static_cast<uint32_t>(y0 * h); y < static_cast<uint32_t>(y1 * h); ++y)
        for (uint32_t x = static_cast<uint32_t>(x0 * w); x < static_cast<uint32_t>(x1 * w); ++x) {
            const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
            n += lo > 115 && hi - lo < 30;
        }
    return n;
}

struct Shot {
    std::string name;
    std::string path;
};

TEST(PlayerPathEndToEnd, MenusIntoARaceAndOutThroughThePauseMenu) {
    const std::string folder = std::string(MIRVALO_BIN_DIR) + "/../path";
    GameUnderX game;
    ASSERT_TRUE(game.Start());
    // Each step waits for the screen the key opens, as the game's log reports it.
    auto screen = [&](const std::string& name) {
        const bool opened = game.WaitForScreen(name);
        EXPECT_TRUE(opened) << name << " did not open:\n" << testsupport::ReadFile(game.Log());
        return opened;
    };
    ASSERT_TRUE(screen("FE_StartMenu"));

    std::vector<Shot> shots;
    auto shoot = [&](const std::string& name) {
        EXPECT_TRUE(game.WaitFrames(2)) << name << ": the screen is not drawn";  // the log is ahead of the picture
        const std::string path = game.Screenshot(folder, name);
        EXPECT_FALSE(path.empty()) << name;
        shots.push_back({name, path});
    };
    shoot("01_start_menu");
    ASSERT_TRUE(game.PressUntilScreen("Return", "FE_EnterPlayerName"));  // "new player" has the focus
    ASSERT_TRUE(game.WaitFrames(4));  // the name field takes no text in its first frames
    ASSERT_TRUE(game.Type("Pat"));
    ASSERT_TRUE(game.PressUntilScreen("Return", "FE_MainDialog"));
    ASSERT_TRUE(fetest::WaitForFile(game.SavedGame() + "/Mirvalo_506174.sav", 120000))
        << testsupport::ReadFile(game.Errors());
    ASSERT_TRUE(game.WaitForScreenClosed("FE_Saving1"));  // the saving screen closes over the main menu
    shoot("02_main_menu");
    ASSERT_TRUE(game.PressUntilScreen("Return", "FE_RaceOptions"));  // single race
    shoot("03_race_options");
    ASSERT_TRUE(game.PressUntilScreen("Return", "FE_TrackSel2"));  // the single race's track view
    shoot("04_track_view");
    // The car view or the car list, as the track view's choice says.
    ASSERT_TRUE(game.PressUntil("Return", [&](uint32_t ms) { return game.WaitForLogLine("screen FE_CarSel", ms); }))
        << testsupport::ReadFile(game.Log());
    shoot("05_car_view");
    ASSERT_TRUE(game.Key("Right"));  // another paint
    shoot("06_car_view_paint");
    ASSERT_TRUE(game.PressUntilScreen("Return", "FE_Loading1"));
    shoot("07_loading");
    ASSERT_TRUE(game.WaitForLogLine("engine notification LoadReadyRace", 120000))
        << testsupport::ReadFile(game.Log());
    ASSERT_TRUE(game.Hold("Up", "3"));
    shoot("08_race");
    ASSERT_TRUE(game.PressUntilScreen("Escape", "FE_EngineMenu1")) << testsupport::ReadFile(game.Log());
    shoot("09_pause_menu");
    // Down to the last entry (more presses than entries: the column does not wrap), then up to "leave".
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(game.Key("Down"));
    ASSERT_TRUE(game.Key("Up"));
    ASSERT_TRUE(game.PressUntilScreen("Return", "FE_Requester1")) << testsupport::ReadFile(game.Log());
    shoot("10_leave_question");
    ASSERT_TRUE(game.Key("Left"));  // the question stands on "no"
    ASSERT_TRUE(game.PressUntilScreen("Return", "FE_MainDialog")) << testsupport::ReadFile(game.Log());
    shoot("11_main_menu_after_race");

    for (size_t i = 1; i < shots.size(); ++i) {
        const long differing = DifferingPixels(shots[i - 1].path, shots[i].path);
        EXPECT_GT(differing, 0) << shots[i].name << " looks like " << shots[i - 1].name;
    }
    // The question's box hides the pause menu's entries that stand below its buttons.
    const long entriesBefore = BrightPixels(shots[8].path, 0.56f, 0.63f, 0.74f, 0.77f);
    const long entriesUnderBox = BrightPixels(shots[9].path, 0.56f, 0.63f, 0.74f, 0.77f);
    EXPECT_GT(entriesBefore, 100) << "the pause menu shows its entries";
    EXPECT_LT(entriesUnderBox, entriesBefore / 20) << "the entries show through the question's box";
    // The race options' focused, enlarged first row keeps clear of the row below: between the two
    // rows' centres (a band across caption and value columns at 1024 x 768) no text is drawn.
    const long betweenRows = BrightPixels(shots[2].path, 0.2f, 278.0f / 768.0f, 0.6f, 282.0f / 768.0f);
    EXPECT_GE(betweenRows, 0);
    EXPECT_LT(betweenRows, 10) << "the focused option row runs into the next one";
    // Back in the main menu: the same picture as before the race, within the focus pulse.
    EXPECT_LT(DifferingPixels(shots[1].path, shots.back().path), DifferingPixels(shots[1].path, shots[7].path))
        << "the race was left to the main menu";
    EXPECT_EQ(testsupport::ReadFile(game.Errors()).find("runtime error"), std::string::npos)
        << testsupport::ReadFile(game.Errors());
}

}  // namespace
