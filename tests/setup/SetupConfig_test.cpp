// "Config.ini" as the setup program reads and writes it: defaults, the adapter gate, the nearest
// display mode, and a save that keeps the game's own keys and is accepted by the game's reader.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "SetupFakes.h"
#include "core/Settings.h"
#include "shell/ConfigIni.h"

using namespace Setup;
using setuptest::SetupTest;
using testsupport::ReadFile;

namespace {
const char* kOwnDeviceId = "0x10de1b80";
}

TEST_F(SetupTest, DefaultModeFollowsTheDesktopAspect) {
    struct Case {
        const char* name;
        uint32_t desktopW, desktopH;
        uint64_t memory;
        int xres, yres, texRes;
    } cases[] = {
        {"16:10 desktop, 512 MB", 1920, 1200, 512ull << 20, 1024, 640, 2},
        {"16:10 desktop, 128 MB", 1920, 1200, 128ull << 20, 800, 500, 1},
        {"16:10 desktop, exactly 256 MB", 1920, 1200, 256ull << 20, 1024, 640, 2},
        {"4:3 desktop", 1600, 1200, 512ull << 20, 1024, 768, 2},
        // No 21:9 mode: 1024x768 is matched to the nearest mode, which is 1024x768 itself.
        {"21:9 desktop", 2560, 1080, 512ull << 20, 1024, 768, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        adapter_.modes.clear();
        adapter_.AddModes({{1024, 640}, {800, 500}, {1024, 768}, {1280, 800}, {1680, 1050}, {800, 600}});
        adapter_.desktop.width = c.desktopW;
        adapter_.desktop.height = c.desktopH;
        adapter_.videoMemory = c.memory;
        ResetProbe();
        Start();
        EXPECT_EQ(gXres, c.xres);
        EXPECT_EQ(gYres, c.yres);
        EXPECT_EQ(gTexRes, c.texRes);
        EXPECT_EQ(gDisplayModes[gSelectedModeIndex].width, static_cast<uint32_t>(c.xres));
    }
}

TEST_F(SetupTest, StoredSizeSnapsToTheNearestMode) {
    struct Case {
        int xres, yres, colorMode;
        uint32_t wantW, wantH;
    } cases[] = {
        {1000, 700, 22, 1024, 768},   // 5200 against 50000
        {1152, 744, 22, 1280, 720},   // a tie goes to the later mode in area order
        {1024, 768, 23, 1024, 768},   // another format still finds its size
        {2000000000, 2000000000, 22, 1280, 720},  // far beyond 32-bit distances
        {-2000000000, 5, 22, 800, 600},
    };
    adapter_.AddModes({{1280, 720}, {800, 600}, {1024, 768}});
    for (const auto& c : cases) {
        WriteConfig(std::string("[Resolution]\nDeviceID=") + kOwnDeviceId + "\nXres=" + std::to_string(c.xres) +
                    "\nYres=" + std::to_string(c.yres) + "\nColorMode=" + std::to_string(c.colorMode) + "\n");
        ResetProbe();
        Start();
        EXPECT_EQ(gXres, static_cast<int>(c.wantW)) << c.xres << "x" << c.yres;
        EXPECT_EQ(gYres, static_cast<int>(c.wantH)) << c.xres << "x" << c.yres;
        EXPECT_EQ(gColorMode, static_cast<int>(kFormatX8R8G8B8));
    }
}

TEST_F(SetupTest, ValuesHeldToTheirRangesWhenRead) {
    adapter_.AddModes({{1024, 768}});
    // said: the setup program says on stderr that it took the value into its range (ShadowMapSize 0
    // is the file's own word for the default, not a value out of range).
    struct Case {
        const char* line;
        int32_t* value;
        int32_t expected;
        bool said;
    } cases[] = {
        {"AmbientLight=150", &gAmbientLight, 100, true},
        {"AmbientLight=-5", &gAmbientLight, 0, true},
        {"AmbientLight=40", &gAmbientLight, 40, false},
        {"ShadowMapSize=0", &gShadowMapSize, 1024, false},
        {"ShadowMapSize=4096", &gShadowMapSize, 4096, false},
        {"AntiAlias=99", &gAntiAlias, 16, true},
        {"AntiAlias=-3", &gAntiAlias, 0, true},
        {"TexRes=7", &gTexRes, 2, true},
        {"GrassDetail=-1", &gGrassDetail, 0, true},
        {"UseBackBuffers=0", &gUseBackBuffers, 1, true},
        {"UseSwapMode=9", &gUseSwapMode, 3, true},
        {"AnisotropicFilter=5", &gAnisotropicFilter, 2, true},
        // -1 is the vendor rule the game applies itself: kept as stored, and written back as it was.
        {"AnisotropicFilter=-1", &gAnisotropicFilter, -1, false},
        {"AnisotropicFilter=-2", &gAnisotropicFilter, -1, true},
        {"ShadowMapSize=123457", &gShadowMapSize, 123457, false},
    };
    for (const auto& c : cases) {
        WriteConfig(std::string("[Resolution]\nDeviceID=") + kOwnDeviceId + "\n" + c.line + "\n");
        testing::internal::CaptureStderr();
        Start();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(*c.value, c.expected) << c.line;
        const std::string key(c.line, std::strchr(c.line, '='));
        EXPECT_EQ(said.find(key + "=") != std::string::npos && said.find("is outside") != std::string::npos, c.said)
            << c.line << ": " << said;
    }
    // ShadowMapSize 0 goes back to the file as 1024.
    WriteConfig(std::string("[Resolution]\nDeviceID=") + kOwnDeviceId + "\nShadowMapSize=0\n");
    Start();
    ASSERT_TRUE(SaveConfig());
    EXPECT_EQ(ConfigInt("Resolution", "ShadowMapSize"), 1024);
}

TEST_F(SetupTest, ForeignAdapterKeepsSoundVideoAndDebugKeys) {
    adapter_.AddModes({{800, 600}, {1024, 768}, {1280, 800}});
    const std::string body =
        "Xres=800\nYres=600\nTexRes=0\nGrassDetail=1\nFullScreen=0\nAmbientLight=60\nDoCenterWindow=0\n"
        "[Sound]\nSoundEnable=0\nMusicEnable=0\nQuadroOut=1\nSampleRate=22050\n"
        "[Videos]\nPlayVideos=0\n[Debug]\nKeyEnabled=1\nNoSteerAid=1\n";
    for (const char* deviceLine : {"DeviceID=0x10021b80\n", "DeviceID=???\n", ""}) {
        SCOPED_TRACE(deviceLine);
        WriteConfig(std::string("[Resolution]\n") + deviceLine + body);
        ResetConfigState();
        Start();
        EXPECT_EQ(gXres, 1280);  // the 16:10 default, not the stored 800x600
        EXPECT_EQ(gTexRes, 2);
        EXPECT_EQ(gGrassDetail, 4);
        EXPECT_EQ(gWindowed, 0);
        EXPECT_EQ(gAmbientLight, 60);
        EXPECT_EQ(gDoCenterWindow, 0);
        EXPECT_EQ(gSoundEnable, 0);
        EXPECT_EQ(gMusicEnable, 0);
        EXPECT_EQ(gQuadroOut, 1);
        EXPECT_EQ(gSampleRate, 22050);
        EXPECT_EQ(gPlayVideos, 0);
        EXPECT_EQ(gKeyEnabled, 1);
        EXPECT_EQ(gNoSteerAid, 1);
    }
    // Our own adapter in other letter case reads everything.
    WriteConfig("[Resolution]\nDeviceID=0X10DE1B80\n" + body);
    Start();
    EXPECT_EQ(gXres, 800);
    EXPECT_EQ(gTexRes, 0);
    EXPECT_EQ(gWindowed, 1);
}

TEST_F(SetupTest, ResetWritesTheSettingsTableDefaults) {
    adapter_.AddModes({{1024, 768}});
    WriteConfig(std::string("[Resolution]\nDeviceID=") + kOwnDeviceId +
                "\nGrassDetail=1\nMotionBlur=0\nAmbientLight=70\n[Sound]\nSampleRate=11025\n");
    ResetConfigState();
    LoadConfig(true);
    ASSERT_TRUE(SaveConfig());
    // Keys the setup program probes for (resolution, texture size, anisotropic filtering) and the debug
    // keys it never resets are left out; every other key it writes comes back as the table's reset value.
    const SettingId probed[] = {kSetXres, kSetYres, kSetColorMode, kSetTexRes, kSetAnisotropicFilter, kSetKeyEnabled};
    int checked = 0;
    for (const SettingDef& d : kSettings) {
        if (!(d.readers & kSettingSetup) || d.kind == SettingKind::Text) continue;
        if (std::find(std::begin(probed), std::end(probed), d.id) != std::end(probed)) continue;
        SCOPED_TRACE(d.key);
        EXPECT_EQ(ConfigInt(d.section, d.key), d.resetValue);
        ++checked;
    }
    EXPECT_GE(checked, 20);
}

TEST_F(SetupTest, MissingFullScreenKeyMeansFullScreen) {
    adapter_.AddModes({{1024, 768}});
    WriteConfig(std::string("[Resolution]\nDeviceID=") + kOwnDeviceId + "\nXres=1024\n");
    gWindowed = 1;
    Start();
    EXPECT_EQ(gWindowed, 0);
}

TEST_F(SetupTest, LowEndForcedWhenTheCapabilityTestFails) {
    adapter_.AddModes({{1024, 768}});
    adapter_.caps.pixelShaderVersion = 0xffff0200;
    WriteConfig(std::string("[Resolution]\nDeviceID=") + kOwnDeviceId + "\nStartLowEnd=0\n");
    Start();
    EXPECT_EQ(gLowEndForced, 1);
    EXPECT_EQ(gStartLowEnd, 1);
    gStartLowEnd = 0;
    LoadConfig(true);
    EXPECT_EQ(gStartLowEnd, 1);

    // A capable adapter reads the stored 0.
    adapter_.caps.pixelShaderVersion = 0xffff0300;
    Start();
    EXPECT_EQ(gLowEndForced, 0);
    EXPECT_EQ(gStartLowEnd, 0);
}

TEST_F(SetupTest, DefaultsLeaveKeyEnabledAndPickTheAnisotropicFilterByVendor) {
    adapter_.AddModes({{1024, 768}});
    WriteConfig("[Debug]\nKeyEnabled=1\n");
    Start();
    EXPECT_EQ(gKeyEnabled, 1);
    EXPECT_EQ(gAnisotropicFilter, 1);  // 0x10de
    LoadConfig(true);
    EXPECT_EQ(gKeyEnabled, 1);
    gAdapterIdentifier.vendorId = 0x8086;
    LoadConfig(true);
    EXPECT_EQ(gAnisotropicFilter, 0);
}

TEST_F(SetupTest, SaveKeepsUnknownKeysWritesTheAdapterAndTheGameAcceptsIt) {
    adapter_.AddModes({{1024, 768}, {1280, 720}});
    WriteConfig(
        "; written by hand\n[Resolution]\nDeviceID=0x10021b80\nCubeMapSize=512\n[SaveGame]\nLastName=Alex\n"
        "[Projection]\nStartProj=0.7\n");
    Start();
    gWindowed = 1;
    gWinXres = 1024;
    gMotionBlur = 0;
    gAmbientLight = 33;
    ASSERT_TRUE(SaveConfig());

    const std::string text = ReadFile(ConfigFile());
    EXPECT_NE(text.find("; written by hand"), std::string::npos);
    EXPECT_NE(text.find("LastName=Alex"), std::string::npos);
    EXPECT_NE(text.find("CubeMapSize=512"), std::string::npos);
    EXPECT_NE(text.find("StartProj=0.7"), std::string::npos);
    EXPECT_NE(text.find("DeviceID=0x10de1b80"), std::string::npos);
    EXPECT_EQ(ConfigInt("Resolution", "FullScreen"), 0);
    EXPECT_EQ(ConfigInt("Resolution", "MotionBlur"), 0);
    EXPECT_EQ(ConfigInt("Resolution", "AmbientLight"), 33);
    EXPECT_EQ(ConfigInt("Sound", "SampleRate"), 48000);
    EXPECT_EQ(ConfigInt("Debug", "NoVarProj"), 0);

    // No scratch copies are left behind.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(data_.path() + "/Quorlan/Mirvalo")) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);

    // The game's own reader, with the same adapter, accepts the file and sees what was saved.
    RestoreBuiltInSettings();
    EXPECT_TRUE(ReadConfigIni());
    EXPECT_EQ(gWindowedMode, 1);
    EXPECT_EQ(gWindowWidth, 1024);
    RestoreBuiltInSettings();

    // And reading it back gives the same settings.
    ResetConfigState();
    Start();
    EXPECT_EQ(gWindowed, 1);
    EXPECT_EQ(gWinXres, 1024);
    EXPECT_EQ(gMotionBlur, 0);
}

TEST_F(SetupTest, FailedSaveLeavesTheOldFileAndSaysSo) {
    adapter_.AddModes({{1024, 768}});
    Start();
    // The data folder the program made is its owner's alone.
    struct stat st;
    ASSERT_EQ(stat((data_.path() + "/Quorlan/Mirvalo").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    // A folder where the file should be: nothing can replace it.
    std::filesystem::create_directories(ConfigFile());
    EXPECT_FALSE(SaveConfig());
    EXPECT_TRUE(std::filesystem::is_directory(ConfigFile()));
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(data_.path() + "/Quorlan/Mirvalo")) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST_F(SetupTest, NoDataFolderMeansTheCurrentFolder) {
    adapter_.AddModes({{1024, 768}});
    testsupport::ScopedEnv noXdg("XDG_DATA_HOME", "relative/path");
    testsupport::ScopedEnv noHome("HOME", "");
    ResetConfigState();
    Start();
    ASSERT_TRUE(SaveConfig());
    EXPECT_TRUE(testsupport::FileExists(program_.file("Config.ini")));
}
