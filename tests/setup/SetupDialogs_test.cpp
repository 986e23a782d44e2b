// The dialogs' logic on a window in memory: lists, enable rules, the width field, the antialias
// snap, the Advanced dialog's interlocks, and what OK, Cancel and "Play !" do.
#include <filesystem>

#include "Platform/win/Paths.h"
#include "SetupFakes.h"

using namespace Setup;
using setuptest::FakeView;
using setuptest::SetupTest;

namespace {

// The tests drive the main and Advanced dialogs through a FakeView. A test changes a control's
// state, the command handler runs with that control's id, and the outcome is read from the global
// settings, the view's maps or the saved "Config.ini". Open probes the adapter, loads the settings
// and fills the main dialog, so a stored file or another adapter set-up has to be in place before
// it. The two globals here record what "Play !" would have launched.
int gStarts = 0;
std::string gStarted;
// Takes the launcher's place, so that kIdPlay runs to its end without starting a process.
// Returning true reports a successful start.
bool CountStart(const std::string& path) {
    ++gStarts;
    gStarted = path;
    return true;
}

class DialogTest : public SetupTest {
protected:
    // The two sample tables differ on purpose: 8x exists for X8R8G8B8 but not for the scene
    // format, so a test can tell which table a list was built from. gStarts is a global that
    // outlives each fixture and is therefore zeroed here. The base fixture's destructor removes
    // the launcher.
    DialogTest() {
        adapter_.AddModes({{800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}, {1680, 1050}});
        adapter_.samples[kFormatA16B16G16R16F] = {2, 4};
        adapter_.samples[kFormatX8R8G8B8] = {2, 4, 8};
        gStarts = 0;
        Platform::SetProgramLauncher(&CountStart);
    }
    // The lists are filled from the probed modes and the loaded settings, so Start has to come
    // before MainDialogInit.
    void Open() {
        Start();
        MainDialogInit(view_);
    }
    FakeView view_;
};

}  // namespace

// Ratios without a familiar name are written against a width of 16, with one decimal: 1600x1024
// gives 1024 * 16 / 1600 = 10.24, shown as 16:10.2, and 720x480 gives 10.67, shown as 16:10.7.
// 1360x768 comes to 9.04 and is shown as plain 16:9.
TEST(SetupLabels, DisplayModeLabels) {
    struct Case {
        uint32_t w, h;
        const char* label;
    } cases[] = {
        {1280, 1024, "1280x1024  (5:4)"}, {1360, 768, "1360x768  (16:9)"},  {1600, 1024, "1600x1024  (16:10.2)"},
        {720, 480, "720x480  (16:10.7)"}, {1680, 1050, "1680x1050  (16:10)"}, {1024, 768, "1024x768  (4:3)"},
    };
    for (const auto& c : cases) EXPECT_EQ(DisplayModeLabel({c.w, c.h, kFormatX8R8G8B8}), c.label);
}

TEST_F(DialogTest, OpeningFillsEveryList) {
    WriteConfig("[Resolution]\nDeviceID=0x10de1b80\nXres=1280\nYres=1024\nGrassDetail=5\nShadowMapSize=3072\n");
    Open();
    EXPECT_EQ(view_.texts[kIdAdapterText], "Fake adapter");
    EXPECT_EQ(view_.texts[kIdOk], "???");  // no texts file here
    EXPECT_EQ(view_.lists[kIdResolution].size(), 5u);
    EXPECT_EQ(view_.lists[kIdResolution][view_.selection[kIdResolution]], "1280x1024  (5:4)");
    EXPECT_EQ(view_.lists[kIdGrass].size(), 6u);
    EXPECT_EQ(view_.selection[kIdGrass], 5);
    // The stored 3072 belongs to the middle entry; entries 0 and 2 stand for 2048 and 4096.
    EXPECT_EQ(view_.selection[kIdShadowDetail], 1);
    EXPECT_EQ(view_.lists[kIdEnvMode].size(), 4u);
    EXPECT_EQ(view_.lists[kIdCarShadow].size(), 3u);
    EXPECT_EQ(view_.texts[kIdWinWidth], "800");
    EXPECT_EQ(view_.texts[kIdWinHeight], "600");
    // Low end is on by default: the car-shadow list counts, the shadow-detail list does not.
    EXPECT_TRUE(view_.enabled[kIdCarShadow]);
    EXPECT_FALSE(view_.enabled[kIdShadowDetail]);
    // Centring applies to a window, and without a FullScreen key in the file the program is in
    // full screen.
    EXPECT_FALSE(view_.enabled[kIdCenterWindow]);
    EXPECT_TRUE(view_.enabled[kIdStartLowEnd]);
}

TEST_F(DialogTest, AntiAliasSnapsDownToASupportedLevelAndIsSavedSo) {
    WriteConfig("[Resolution]\nDeviceID=0x10de1b80\nStartLowEnd=0\nAntiAlias=8\n");
    Open();
    // Low end off: the scene format's table (2x and 4x).
    EXPECT_EQ(view_.lists[kIdAntiAlias], (std::vector<std::string>{"???", "2x", "4x"}));
    // The stored 8x is not on offer, so the choice drops to the highest level below it, 4x at
    // index 2. The setting itself changes as well, not just the list, which is why OK saves 4.
    EXPECT_EQ(view_.selection[kIdAntiAlias], 2);
    EXPECT_EQ(gAntiAlias, 4);
    MainDialogCommand(view_, kIdOk);
    EXPECT_EQ(ConfigInt("Resolution", "AntiAlias"), 4);

    // Low end on, full screen: the back buffer's table, which has 8x.
    view_.Click(kIdStartLowEnd, true, &MainDialogCommand);
    EXPECT_EQ(view_.lists[kIdAntiAlias], (std::vector<std::string>{"???", "2x", "4x", "8x"}));
    view_.Choose(kIdAntiAlias, 3, &MainDialogCommand);
    EXPECT_EQ(gAntiAlias, 8);
    // Windowed: the desktop format's table has nothing but "off", so 8 falls to 0.
    adapter_.desktop.format = kFormatR5G6B5;
    // The sample tables come from the probe, so the new desktop format counts only after a reset
    // and a second Start.
    ResetProbe();
    Start();
    // Set after Start, because Start loads the file that OK saved above, with low end off and 4x.
    // Full screen still offers 8x at this point, so the fall to 0 comes from the click that leaves
    // full screen.
    gStartLowEnd = 1;
    gAntiAlias = 8;
    FakeView v;
    MainDialogInit(v);
    v.Click(kIdFullScreen, false, &MainDialogCommand);
    EXPECT_EQ(v.lists[kIdAntiAlias].size(), 1u);
    EXPECT_EQ(gAntiAlias, 0);
}

TEST_F(DialogTest, FullScreenCheckRules) {
    Open();
    // Values that a window does not keep: leaving full screen must turn the interval from 2 to 0
    // and the back buffers from 3 to 1.
    gUseInterval = 2;
    gUseBackBuffers = 3;
    view_.Click(kIdFullScreen, false, &MainDialogCommand);
    EXPECT_EQ(gWindowed, 1);
    EXPECT_TRUE(view_.enabled[kIdCenterWindow]);
    EXPECT_TRUE(view_.enabled[kIdWideWindow]);
    EXPECT_EQ(gUseInterval, 0);
    EXPECT_EQ(gUseBackBuffers, 1);
    EXPECT_EQ(gActiveMultiSample, &gMultiSampleDesktop);
    view_.Click(kIdFullScreen, true, &MainDialogCommand);
    // Going back to full screen sets the interval to 1; the earlier 2 is not remembered.
    EXPECT_EQ(gUseInterval, 1);
    EXPECT_FALSE(view_.enabled[kIdCenterWindow]);
    EXPECT_EQ(gActiveMultiSample, &gMultiSampleFull);
    // With low end off the scene format's table counts whatever the full-screen state.
    view_.Click(kIdStartLowEnd, false, &MainDialogCommand);
    EXPECT_EQ(gActiveMultiSample, &gMultiSampleHdr);
    EXPECT_TRUE(view_.enabled[kIdShadowDetail]);
    EXPECT_FALSE(view_.enabled[kIdCarShadow]);
    view_.Click(kIdFullScreen, false, &MainDialogCommand);
    EXPECT_EQ(gActiveMultiSample, &gMultiSampleHdr);
}

// The height follows from the width, at 4:3 or, for a wide window, 16:9 with the fraction dropped:
// 1000 * 3 / 4 = 750 and 1000 * 9 / 16 = 562.5, shown as 562. The steps build on each other, since
// an entry that reads as nothing leaves the width of the step before.
TEST_F(DialogTest, WindowSizeFields) {
    Open();
    struct Step {
        const char* typed;
        bool wide;
        int winXres;
        const char* width;  // the field after the command
        const char* height;
    } steps[] = {
        {"1000", false, 1000, "1000", "750"},
        {"", false, 1000, "1000", "750"},        // a cleared field comes back at once
        {"5000", false, 1920, "1920", "1440"},   // wider than the desktop: the desktop's width
        {"99999999999", false, 1920, "1920", "1440"},  // beyond 32 bits reads as nothing
        {"1000", true, 1000, "1000", "562"},
    };
    for (const auto& s : steps) {
        // Clicked only on a change and before the text is typed, so that the width command that
        // follows already works with the new shape.
        if (s.wide != static_cast<bool>(gWideWindow)) view_.Click(kIdWideWindow, s.wide, &MainDialogCommand);
        view_.texts[kIdWinWidth] = s.typed;
        MainDialogCommand(view_, kIdWinWidth);
        EXPECT_EQ(gWinXres, s.winXres) << s.typed;
        EXPECT_EQ(view_.texts[kIdWinWidth], s.width) << s.typed;
        EXPECT_EQ(view_.texts[kIdWinHeight], s.height) << s.typed;
    }
    // The shape alone changes here: the width stays 1000 and the height must be worked out again
    // without a width command.
    view_.Click(kIdWideWindow, false, &MainDialogCommand);
    EXPECT_EQ(view_.texts[kIdWinHeight], "750");
    MainDialogCommand(view_, kIdCopyWidth);
    EXPECT_EQ(gWinXres, gXres);
    EXPECT_EQ(view_.texts[kIdWinWidth], std::to_string(gXres));
}

TEST_F(DialogTest, ListsAndChecksEditTheirSettings) {
    Open();
    view_.Choose(kIdResolution, 1, &MainDialogCommand);
    EXPECT_EQ(gXres, 1024);
    EXPECT_EQ(gYres, 768);
    view_.Choose(kIdGrass, 1, &MainDialogCommand);
    EXPECT_EQ(gGrassDetail, 1);
    view_.Choose(kIdShadowDetail, 2, &MainDialogCommand);
    EXPECT_EQ(gShadowMapSize, 4096);
    view_.Choose(kIdShadowDetail, 0, &MainDialogCommand);
    EXPECT_EQ(gShadowMapSize, 2048);
    view_.Click(kIdSound, false, &MainDialogCommand);
    EXPECT_EQ(gSoundEnable, 0);
    EXPECT_FALSE(view_.enabled[kIdMusic]);
    EXPECT_FALSE(view_.enabled[kIdQuadro]);
    view_.Click(kIdMotionBlur, false, &MainDialogCommand);
    EXPECT_EQ(gMotionBlur, 0);

    // Defaults must reach both the settings and the controls. The resolution returns to 1680x1050,
    // whose ratio of 1.6 is that of the 1920x1200 desktop.
    MainDialogCommand(view_, kIdDefaults);
    EXPECT_EQ(gSoundEnable, 1);
    EXPECT_EQ(gGrassDetail, 4);
    EXPECT_TRUE(view_.checks[kIdMotionBlur]);
    EXPECT_EQ(view_.selection[kIdResolution], gSelectedModeIndex);
    EXPECT_EQ(gXres, 1680);
}

// Each step starts from the working copies the step before left, so their order matters. Antialias
// shows this: SWAP_COPY turns it off in the second step, and going back to discard in the third
// does not bring 4 back. The last step again cuts the back buffers from 2 to 1 but leaves the
// interval at 2.
TEST_F(DialogTest, AdvancedInterlocks) {
    Open();
    struct Step {
        int control;
        int index;
        // The working copies after the step: windowed, swap mode, back buffers, interval, antialias.
        int windowed, swap, buffers, interval, antiAlias;
    } steps[] = {
        {kAdvBackBuffers, 2, 0, 0, 3, 1, 4},
        {kAdvSwapMode, 2, 0, 2, 1, 1, 0},      // SWAP_COPY: back buffers to 1, antialias off
        {kAdvBackBuffers, 1, 0, 0, 2, 1, 0},   // 2 back buffers: swap mode back to discard
        {kAdvInterval, 2, 0, 0, 2, 2, 0},
        {kAdvWindowed, 1, 1, 0, 2, 0, 0},      // windowed TRUE: interval to default
        {kAdvInterval, 2, 0, 0, 2, 2, 0},      // INTERVAL_ONE while windowed: windowed off
        {kAdvSwapMode, 3, 0, 3, 1, 2, 0},
    };
    // Set before AdvancedDialogInit, which takes the working copies from the settings. It must not
    // be 0, or the antialias interlock would have nothing to turn off.
    gAntiAlias = 4;
    FakeView adv;
    AdvancedDialogInit(adv);
    EXPECT_EQ(adv.lists[kAdvSwapMode].size(), 4u);
    EXPECT_EQ(adv.texts[kAdvAdapterText], "VendorID: 0x10de / DeviceID: 0x1b80");
    for (const auto& s : steps) {
        adv.Choose(s.control, s.index, &AdvancedDialogCommand);
        SCOPED_TRACE(testing::Message() << "control " << s.control << " index " << s.index);
        EXPECT_EQ(gAdvWindowed, s.windowed);
        EXPECT_EQ(gAdvSwapMode, s.swap);
        EXPECT_EQ(gAdvBackBuffers, s.buffers);
        EXPECT_EQ(gAdvInterval, s.interval);
        EXPECT_EQ(gAdvAntiAlias, s.antiAlias);
        // The lists show the working copies.
        EXPECT_EQ(adv.selection[kAdvSwapMode], gAdvSwapMode);
        // The list starts at one back buffer, so entry 2 means three of them.
        EXPECT_EQ(adv.selection[kAdvBackBuffers], gAdvBackBuffers - 1);
    }
    // Cancel keeps the settings, OK takes the copies.
    AdvancedDialogCommand(adv, kAdvCancel);
    EXPECT_EQ(adv.endResult, 0);
    EXPECT_EQ(gUseSwapMode, 0);
    EXPECT_EQ(gAntiAlias, 4);
    AdvancedDialogCommand(adv, kAdvOk);
    EXPECT_EQ(adv.endResult, 1);
    EXPECT_EQ(gUseSwapMode, 3);
    EXPECT_EQ(gUseInterval, 2);
    EXPECT_EQ(gAntiAlias, 0);

    AdvancedDialogCommand(adv, kAdvDefault);
    EXPECT_EQ(gAdvInterval, 1);
    EXPECT_EQ(gAdvBackBuffers, 1);
    EXPECT_EQ(gAdvPlayVideos, 1);
}

TEST_F(DialogTest, AdvancedOnlyAfterTheWarning) {
    // The section name is the language the fixture selects. An "@" in the message becomes a line
    // break in the warning.
    testsupport::WriteFile(program_.file("SetUp_Loka.ini"), "[English]\nProfiMsgT=Careful\nProfiMsg=One@Two\n");
    Open();
    view_.answerWarning = false;
    MainDialogCommand(view_, kIdAdvanced);
    EXPECT_EQ(view_.warnings, 1);
    EXPECT_EQ(view_.warningCaption, "Careful");
    EXPECT_EQ(view_.warningText, "One\nTwo");
    EXPECT_EQ(view_.advancedRuns, 0);

    view_.answerWarning = true;
    // Runs inside RunAdvancedDialog on a view of its own, after that view was initialised. The
    // returned 1 from OK is what the main dialog gets as the result.
    view_.advancedScript = [](FakeView& adv) {
        adv.Choose(kAdvWindowed, 1, &AdvancedDialogCommand);
        adv.Click(kAdvVideos, false, &AdvancedDialogCommand);
        AdvancedDialogCommand(adv, kAdvOk);
        return adv.endResult;
    };
    MainDialogCommand(view_, kIdAdvanced);
    EXPECT_EQ(view_.advancedRuns, 1);
    EXPECT_EQ(gWindowed, 1);
    EXPECT_EQ(gPlayVideos, 0);
    // The main dialog shows what the Advanced dialog changed.
    EXPECT_FALSE(view_.checks[kIdFullScreen]);
    EXPECT_TRUE(view_.enabled[kIdCenterWindow]);
}

TEST_F(DialogTest, OkCancelAndPlay) {
    Open();
    view_.Click(kIdMotionBlur, false, &MainDialogCommand);
    MainDialogCommand(view_, kIdCancel);
    EXPECT_TRUE(view_.ended);
    // Cancel writes no file, but the motion blur edit stays in the global setting. The next view
    // starts from it, which is why its OK saves 0 without another click.
    EXPECT_FALSE(testsupport::FileExists(ConfigFile()));

    FakeView ok;
    MainDialogInit(ok);
    MainDialogCommand(ok, kIdOk);
    EXPECT_TRUE(ok.ended);
    EXPECT_EQ(ConfigInt("Resolution", "MotionBlur"), 0);
    EXPECT_EQ(gStarts, 0);

    // A new view for each ending, since nothing sets a view's ended flag back to false.
    FakeView play;
    MainDialogInit(play);
    play.Click(kIdMotionBlur, true, &MainDialogCommand);
    MainDialogCommand(play, kIdPlay);
    EXPECT_TRUE(play.ended);
    EXPECT_EQ(gStarts, 1);
    // The game beside this program, not one in the current folder.
    EXPECT_EQ(gStarted, Platform::GetProgramFolder() + "/Mirvalo");
    EXPECT_EQ(ConfigInt("Resolution", "MotionBlur"), 1);
}

TEST_F(DialogTest, FailedSaveIsReportedAndStartsNothing) {
    Open();
    // A folder at the file's path makes the save fail. Play and OK must then each report an error
    // and leave the dialog open, and Play must not launch the game.
    std::filesystem::create_directories(ConfigFile());
    MainDialogCommand(view_, kIdPlay);
    EXPECT_EQ(view_.errors.size(), 1u);
    EXPECT_EQ(gStarts, 0);
    EXPECT_FALSE(view_.ended);
    MainDialogCommand(view_, kIdOk);
    EXPECT_EQ(view_.errors.size(), 2u);
    EXPECT_FALSE(view_.ended);
}
