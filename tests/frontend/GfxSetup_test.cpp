// The graphics setup screen: what it reads from "Config.ini" (with the adapter's modes and sample
// counts), what it writes back, and that the setup program reads the same values from the file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "FrontendFixture.h"
#include "Platform/gfx/Gfx.h"
#include "Platform/win/Profile.h"
#include "Platform/win/Display.h"
#include "Setup/SetupConfig.h"
#include "Setup/SetupProbe.h"
#include "frontend/GfxSetup.h"

namespace {

// An adapter with four modes (two of them twice, at other refresh rates), desktop 1280x720, and
// 2, 4 and 8 samples.
class FakeSystem : public Gfx::System {
public:
    // Must equal the number of rows in kModes and the bound tested in EnumAdapterModes; a smaller
    // count would hide the last rows from a caller that loops up to it.
    uint32_t GetAdapterModeCount(uint32_t, Gfx::Format) override { return 6; }
    Gfx::Result EnumAdapterModes(uint32_t, Gfx::Format, uint32_t mode, Gfx::DisplayMode& out) override {
        // The six rows shrink to the four modes the first test expects: 1280x720 at 60 and 75 Hz
        // becomes one entry, and 400x300 falls below the width limit of 512. The rows are not
        // sorted, so the ascending order in that test has to come from the model.
        static const Gfx::DisplayMode kModes[6] = {
            {1920, 1080, 60, Gfx::kFmtX8R8G8B8}, {640, 480, 60, Gfx::kFmtX8R8G8B8},  {1280, 720, 60, Gfx::kFmtX8R8G8B8},
            {1280, 720, 75, Gfx::kFmtX8R8G8B8},  {1024, 768, 60, Gfx::kFmtX8R8G8B8}, {400, 300, 60, Gfx::kFmtX8R8G8B8}};
        if (mode >= 6) return Gfx::kErrInvalidCall;
        out = kModes[mode];
        return Gfx::kOk;
    }
    // The desktop mode is the fallback for a stored resolution the adapter lacks: 1600x1200 ends
    // at 1280x720, index 2 of the sorted list.
    Gfx::Result GetAdapterDisplayMode(uint32_t, Gfx::DisplayMode& out) override {
        out = {1280, 720, 60, Gfx::kFmtX8R8G8B8};
        return Gfx::kOk;
    }
    // Refuses every request and leaves the device pointer unwritten; this fake only answers
    // questions about modes.
    Gfx::Result CreateDevice(uint32_t, uint32_t, void*, uint32_t, Gfx::PresentParams&, Gfx::Device**) override {
        return Gfx::kErrNotAvailable;
    }
    const char* backendName() const override { return "fake"; }
};

class GfxSetup : public fetest::FrontendTest {
protected:
    void SetUp() override {
        // Runs first because it creates userData_, which ConfigIni() dereferences; Config() and
        // Read() both depend on it.
        FrontendTest::SetUp();
        texts_ = fetest::Content().dir.path() + "/SetUp_Loka.ini";
    }
    // Takes bare "Key=value" lines, each with its own newline, and puts them under the section
    // header; an empty string gives a section without keys.
    void Config(const std::string& resolution) {
        testsupport::WriteFile(ConfigIni(), "[Resolution]\n" + resolution);
    }
    GfxSetupModel Read() {
        GfxSetupModel m;
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value; after a failed read the test goes on with the model as it is.
        EXPECT_TRUE(m.Read(&system_, ConfigIni(), texts_, "English"));
        return m;
    }
    FakeSystem system_;
    std::string texts_;
};

TEST_F(GfxSetup, ModesAreListedOnceInAscendingOrderWithTheirAspect) {
    Config("");
    const GfxSetupModel m = Read();
    // Fatal, because the lines below index modes 0 to 3 directly.
    ASSERT_EQ(m.modes.size(), 4u) << "narrower than 512 left out, refresh rates not told apart";
    EXPECT_EQ(m.modes[0].label, "640x480  (4:3)");
    EXPECT_EQ(m.modes[1].label, "1024x768  (4:3)");
    EXPECT_EQ(m.modes[2].label, "1280x720  (16:9)");
    EXPECT_EQ(m.modes[3].label, "1920x1080  (16:9)");
    EXPECT_EQ(m.settings.at(kGfxTexRes).caption, "Texture resolution:");
}

TEST_F(GfxSetup, StoredValuesPickTheirChoices) {
    // The choice is an index into the setting's list, and an empty label means only the index is
    // checked. Values between two rows take the lower one: AntiAlias=6 gives 4x at index 2, while
    // 99 stops at the last row, 8x.
    const struct {
        std::string ini;
        int32_t key;
        int32_t choice;
        std::string label;
    } cases[] = {
        {"Xres=1024\nYres=768\nColorMode=22\n", kGfxMode, 1, "1024x768  (4:3)"},
        {"Xres=1600\nYres=1200\nColorMode=22\n", kGfxMode, 2, "1280x720  (16:9)"},  // unknown: the desktop
        {"AntiAlias=6\n", kGfxAntiAlias, 2, "4x"},
        {"AntiAlias=8\n", kGfxAntiAlias, 3, "8x"},
        {"AntiAlias=99\n", kGfxAntiAlias, 3, "8x"},
        {"ShadowMapSize=3072\n", kGfxShadow, 1, ""},
        {"ShadowMapSize=5000\n", kGfxShadow, 2, ""},
        {"TexRes=7\n", kGfxTexRes, 2, ""},
        // Hand-edited ends of int32 pick the nearest row of their lists.
        {"ViewDist=2147483647\n", kGfxViewDist, 3, ""},
        {"EnvMode=-2147483648\n", kGfxEnvMode, 0, ""},
        {"GrassDetail=2147483647\n", kGfxGrass, 5, ""},
        {"FullScreen=0\nWideWindow=0\n", kGfxDisplay, 2, ""},
        {"FullScreen=0\nWideWindow=1\n", kGfxDisplay, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        Config(c.ini);
        const GfxSetupModel m = Read();
        const GfxSetting& s = m.settings.at(c.key);
        EXPECT_EQ(s.current, c.choice);
        // A negative index turns into a huge one in the cast, so at() throws instead of reading
        // outside the list.
        if (!c.label.empty()) EXPECT_EQ(s.labels.at(static_cast<size_t>(s.current)), c.label);
    }
}

TEST_F(GfxSetup, WindowSizesFollowTheWindowKind) {
    Config("FullScreen=0\nWideWindow=0\nWinXres=800\n");
    GfxSetupModel m = Read();
    GfxSetting& sizes = m.settings.at(kGfxWindowSize);
    EXPECT_EQ(sizes.labels.at(static_cast<size_t>(sizes.current)), "800x600");
    // Copied because sizes refers to the live setting; comparing through it after the rebuild
    // would compare the setting with itself.
    const int32_t index = sizes.current;
    m.settings.at(kGfxDisplay).current = 1;
    // Setting the display choice by hand does not rebuild the size list, so the test does it. The
    // same width gets a new height: 800 * 3 / 4 = 600 before, 800 * 9 / 16 = 450 after.
    m.BuildWindowSizes(800, true);
    EXPECT_EQ(m.settings.at(kGfxWindowSize).current, index);
    EXPECT_EQ(m.settings.at(kGfxWindowSize).labels.at(static_cast<size_t>(index)), "800x450");
}

TEST_F(GfxSetup, WhatTheScreenWritesTheSetupProgramReadsBack) {
    // The file belongs to this machine's adapter, as the game's start-up check has made sure.
    char device[24];
    Platform::FormatDeviceId(Setup::gAdapterIdentifier.vendorId, Setup::gAdapterIdentifier.deviceId, device,
                             sizeof device);
    Config(std::string("DeviceID=") + device + "\nXres=640\nYres=480\nColorMode=22\nCubeMapSize=512\n");
    GfxSetupModel m = Read();
    m.settings.at(kGfxMode).current = 3;        // 1920x1080
    m.settings.at(kGfxTexRes).current = 0;
    m.settings.at(kGfxGrass).current = 5;
    m.settings.at(kGfxAntiAlias).current = 3;   // 8x
    m.settings.at(kGfxShadow).current = 2;
    m.settings.at(kGfxDisplay).current = 1;     // wide window
    m.Write(ConfigIni());
    // Cleared between writing and loading, so the values checked below have to come from the file
    // and not from earlier state.
    Setup::ResetConfigState();
    Setup::LoadConfig(false);
    EXPECT_EQ(Setup::gXres, 1920);
    EXPECT_EQ(Setup::gYres, 1080);
    EXPECT_EQ(Setup::gTexRes, 0);
    EXPECT_EQ(Setup::gGrassDetail, 5);
    EXPECT_EQ(Setup::gAntiAlias, 8);
    EXPECT_EQ(Setup::gShadowMapSize, 4096);
    // One display choice is stored as two values: choice 1 is windowed and wide, choice 2 windowed
    // and not wide.
    EXPECT_EQ(Setup::gWindowed, 1);
    EXPECT_EQ(Setup::gWideWindow, 1);
    EXPECT_EQ(Platform::ProfileGetInt("Resolution", "CubeMapSize", 0, ConfigIni().c_str()), 512)
        << "keys the screen does not own stay";
    // These globals outlive the test, so they are reset for whatever runs next in the program.
    Setup::ResetConfigState();
}

TEST_F(GfxSetup, TheScreenChangesASettingAndAsksForARestart) {
    Config("TexRes=2\n");
    // The fixture resets gQuitRequested but not this flag, so the tests that check it clear it
    // themselves.
    gRestartRequested = 0;
    ASSERT_NE(NewGfxSetup(Root()), nullptr);
    Step(3);
    auto* screen = Screen<FE_GfxSetup>();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->closeFlag, 0);
    // An entry's id is its setting key plus one; while a setting is being edited, its choices have
    // the ids 100 plus their index. TexRes=2 therefore puts the focus on 102, and one "up" leads
    // to choice 1, the value read back below.
    FocusEntry(kGfxTexRes + 1);
    Press(TalGui::kButtonConfirm);
    EXPECT_EQ(screen->editing, 1);
    EXPECT_EQ(Focused(), 100 + 2);
    Press(TalGui::kButtonUp);
    Press(TalGui::kButtonConfirm);
    EXPECT_EQ(screen->editing, 0);
    EXPECT_EQ(screen->changed, 1);
    Press(TalGui::kButtonBack);
    // The default of -1 tells a missing key from a stored 0.
    EXPECT_EQ(Platform::ProfileGetInt("Resolution", "TexRes", -1, ConfigIni().c_str()), 1);
    EXPECT_EQ(gRestartRequested, 1);
    EXPECT_EQ(gQuitRequested, 1);
    gRestartRequested = 0;
}

// A width typed into the file (1000, no mode's width) stays in the set when the display mode changes
// after a window size was chosen, so the size kept is the one chosen.
TEST_F(GfxSetup, ChangingTheDisplayModeKeepsTheChosenWindowWidth) {
    Config("FullScreen=0\nWideWindow=0\nWinXres=1000\n");
    ASSERT_NE(NewGfxSetup(Root()), nullptr);
    Step(3);
    auto* screen = Screen<FE_GfxSetup>();
    ASSERT_NE(screen, nullptr);
    FocusEntry(kGfxWindowSize + 1);
    Press(TalGui::kButtonConfirm);
    Press(TalGui::kButtonDown);  // from 1000 to the next width
    Press(TalGui::kButtonConfirm);
    const GfxSetting& sizes = screen->model.settings.at(kGfxWindowSize);
    // atoi stops at the "x", so a label such as "1024x768" yields its width alone.
    const int32_t chosen = std::atoi(sizes.labels.at(static_cast<size_t>(sizes.current)).c_str());
    EXPECT_GT(chosen, 1000);
    // FocusEntry only moves down, so the way back up to the display entry is walked here, with the
    // same limit of ten presses.
    for (int i = 0; i < 10 && Focused() != kGfxDisplay + 1; ++i) Press(TalGui::kButtonUp);
    ASSERT_EQ(Focused(), kGfxDisplay + 1);
    Press(TalGui::kButtonConfirm);
    Press(TalGui::kButtonUp);  // the wide window
    Press(TalGui::kButtonConfirm);
    // Searching from position 0 only makes this a "starts with" test. The height is left out
    // because it changes with the window's shape, and the "x" keeps a longer number with the same
    // first digits from matching.
    EXPECT_EQ(sizes.labels.at(static_cast<size_t>(sizes.current)).rfind(std::to_string(chosen) + "x", 0), 0u)
        << sizes.labels.at(static_cast<size_t>(sizes.current));
    Press(TalGui::kButtonBack);
    EXPECT_EQ(Platform::ProfileGetInt("Resolution", "WinXres", -1, ConfigIni().c_str()), chosen);
    EXPECT_EQ(Platform::ProfileGetInt("Resolution", "WideWindow", -1, ConfigIni().c_str()), 1);
    gRestartRequested = 0;
}

TEST_F(GfxSetup, LeavingWithoutAChangeWritesNothing) {
    Config("TexRes=2\n");
    gRestartRequested = 0;
    ASSERT_NE(NewGfxSetup(Root()), nullptr);
    Step(3);
    FocusEntry(kGfxTexRes + 1);
    Press(TalGui::kButtonConfirm);
    Press(TalGui::kButtonConfirm);  // the current choice again
    Press(TalGui::kButtonBack);
    // Compares the whole text, so even a rewrite with the same values in another layout would
    // fail.
    EXPECT_EQ(testsupport::ReadFile(ConfigIni()), "[Resolution]\nTexRes=2\n");
    EXPECT_EQ(gRestartRequested, 0);
    EXPECT_EQ(gQuitRequested, 0);
}

}  // namespace
