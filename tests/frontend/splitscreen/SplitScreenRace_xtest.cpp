// A split-screen race in the real game on the GL device under Xvfb: the keyboard walks from the main
// menu to the split-screen car choice, two scripted game pads (MIRVALO_SCRIPTED_PADS) join and get
// ready, and the race runs in two views, each with its mini gauges, until the results. The cars are
// driven by the computer (MIRVALO_AUTOPILOT_RACES) for one lap of the demo circuit, the shortest race
// the split-screen options offer (the sprint is locked until the career releases it). Each view shows
// its speed panel and, with nitro switched on, its nitro bar. The pictures are kept in
// build/splitscreen/ for a person to look at. (A program of its own: the race alone can take minutes
// on a loaded machine.)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "GameUnderX.h"

namespace {

using fetest::GameUnderX;

// The FIFO the game's scripted pads read; held open for reading and writing, so neither side waits
// for the other.
class PadChannel {
public:
    explicit PadChannel(const std::string& path) : path_(path) {
        if (mkfifo(path.c_str(), 0600) == 0) fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    ~PadChannel() {
        if (fd_ >= 0) close(fd_);
    }
    PadChannel(const PadChannel&) = delete;
    PadChannel& operator=(const PadChannel&) = delete;
    bool Ready() const { return fd_ >= 0; }
    // One press of a pad button: down and up (the game sees the press in one read at least).
    bool Press(int pad, const char* button) {
        const std::string text = std::to_string(pad) + " " + button + " 1\n" + std::to_string(pad) + " " + button + " 0\n";
        return write(fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

private:
    std::string path_;
    int fd_ = -1;
};

// A screenshot's pixels, 8-bit RGB rows.
struct Picture {
    int width = 0, height = 0;
    std::string rgb;
    bool Load(const std::string& png, const std::string& raw) {
        const std::string size = fetest::Shell("identify -format '%w %h' " + png);
        if (std::sscanf(size.c_str(), "%d %d", &width, &height) != 2 || width <= 0 || height <= 0) return false;
        if (std::system(("convert " + png + " -depth 8 rgb:" + raw).c_str()) != 0) return false;
        rgb = testsupport::ReadFile(raw);
        return rgb.size() == static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    }
    template <typename Test>
    int Count(int x0, int y0, int x1, int y1, Test test) const {
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(width, x1); ++x) {
                const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
                n += test(static_cast<uint8_t>(rgb[at]), static_cast<uint8_t>(rgb[at + 1]), static_cast<uint8_t>(rgb[at + 2]));
            }
        return n;
    }
};

// The gold of the speed unit (D0A838), the white of the figures and the blue of the nitro bar.
bool Gold(int r, int g, int b) { return r > 150 && g > 110 && g < r - 20 && b < 110; }
bool White(int r, int g, int b) { return r > 215 && g > 215 && b > 215; }
bool NitroBlue(int r, int g, int b) { return b > 120 && g > 70 && r < 110 && b > r + 40; }

TEST(SplitScreenRace, TwoPadsRaceInTwoViewsWithTheirGaugesToTheResults) {
    const std::string folder = std::string(MIRVALO_BIN_DIR) + "/../splitscreen";
    GameUnderX game;
    PadChannel pads(game.dir.file("pads"));
    ASSERT_TRUE(pads.Ready());
    GameUnderX::Options options;
    options.cheapPicture = true;
    options.extra = {{"MIRVALO_SCRIPTED_PADS", "2:" + game.dir.file("pads")}, {"MIRVALO_AUTOPILOT_RACES", "1"}};
    ASSERT_TRUE(game.Start(options));
    ASSERT_TRUE(game.NewPlayer("Pat", "Mirvalo_506174.sav"));

    // Main menu: the entry under "single race" (the entries' ids from the top: 1, 8, 2, ...; 8 has the focus).
    ASSERT_TRUE(game.MoveFocusTo("FE_MainDialog", {1, 8, 2, 3, 4, 5, 7}, 8, 2)) << testsupport::ReadFile(game.Log());
    ASSERT_TRUE(game.PressUntilScreen("Return", "FE_SplitOptions")) << testsupport::ReadFile(game.Log());
    // Nitro on (the first row); one lap (the fifth row, from three). The screen takes keys some
    // frames after it opened; the game logs every value it sets.
    ASSERT_TRUE(game.WaitFrames(4));
    ASSERT_TRUE(game.PressUntilOption("Right", 1, 1)) << testsupport::ReadFile(game.Log());
    ASSERT_TRUE(game.MoveFocusTo("FE_SplitOptions", {1, 2, 3, 4, 5, 6}, 1, 5)) << testsupport::ReadFile(game.Log());
    ASSERT_TRUE(game.PressUntilOption("Left", 5, 2)) << testsupport::ReadFile(game.Log());
    ASSERT_TRUE(game.PressUntilOption("Left", 5, 1)) << testsupport::ReadFile(game.Log());
    game.Screenshot(folder, "10_split_options");
    ASSERT_TRUE(game.PressUntilScreen("Return", "FE_TrackSel1")) << testsupport::ReadFile(game.Log());
    ASSERT_TRUE(game.PressUntilScreen("Return", "FE_SplitCarSel")) << testsupport::ReadFile(game.Log());

    // Each pad joins with its confirm button and gets ready with the next one.
    for (int pad = 1; pad <= 2; ++pad) {
        const int player = pad + 1;  // the keyboard has the first panel
        const std::string joined = "split-screen player " + std::to_string(player) + " chooses a car";
        const std::string ready = "split-screen player " + std::to_string(player) + " is ready";
        ASSERT_TRUE(game.WaitForLogLine("split-screen player " + std::to_string(player) + " may join"))
            << testsupport::ReadFile(game.Log());
        ASSERT_TRUE(pads.Press(pad, "a"));
        ASSERT_TRUE(game.WaitForLogLine(joined)) << testsupport::ReadFile(game.Log());
        if (pad == 2) game.Screenshot(folder, "11_split_car_choice");
        ASSERT_TRUE(pads.Press(pad, "a"));
        ASSERT_TRUE(game.WaitForLogLine(ready)) << testsupport::ReadFile(game.Log());
    }
    ASSERT_TRUE(game.WaitForScreen("FE_Loading1")) << testsupport::ReadFile(game.Log());
    ASSERT_TRUE(game.WaitForLogLine("engine notification LoadReadyRace", 180000)) << testsupport::ReadFile(game.Log());
    ASSERT_TRUE(game.WaitForErrorLine("The race is on: 2 cars, 1 laps", 120000)) << testsupport::ReadFile(game.Errors());
    // The gauges faded in while the start lights counted down; a new frame of the running race.
    ASSERT_TRUE(game.WaitFrames(2, 300000));
    const std::string race = game.Screenshot(folder, "12_split_race");
    Picture picture;
    ASSERT_TRUE(picture.Load(race, game.dir.file("race.rgb")));
    // The views lie one over the other; each one's bottom right corner holds its speed panel (white
    // speed and gear, the unit in gold) under its nitro bar.
    for (int view = 0; view < 2; ++view) {
        SCOPED_TRACE(view);
        const int bottom = picture.height * (view + 1) / 2;
        const int left = picture.width * 3 / 4, panelTop = bottom - picture.height / 20;
        EXPECT_GT(picture.Count(left, panelTop, picture.width, bottom, Gold), 12);
        EXPECT_GT(picture.Count(left, panelTop, picture.width, bottom, White), 12);
        EXPECT_GT(picture.Count(left, bottom - picture.height / 8, picture.width, panelTop, NitroBlue), 200);
    }

    // A race frame of the software renderer on a loaded machine can take a second (at most a fifth
    // of a second of race time passes in one frame).
    if (!game.WaitForScreen("FE_RaceResults", 420000)) {
        game.Screenshot(folder, "14_no_results");
        FAIL() << "no results:\n" << testsupport::ReadFile(game.Errors());
    }
    ASSERT_TRUE(game.WaitFrames(2, 300000));
    game.Screenshot(folder, "13_split_results");
}

}  // namespace
