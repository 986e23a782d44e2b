/*
 * Checks how the game turns its ini files into global settings: ReadConfigIni for Config.ini in
 * the user's data folder and ReadSampleVolumes for SampleVolumes.ini in the current folder. Each
 * test runs in the fixture's temporary folders with a fixed graphics adapter, writes a small ini
 * text, calls the reader and compares the globals it filled. The file's values count only when its
 * DeviceID names the adapter in use, so nearly every config text here starts with that key. The
 * settings are process-wide, and the fixture puts the built-in values back before and after each
 * test. Tests that loop over a table restore them between rows only where a row must not inherit
 * from the one before.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "LogCapture.h"
#include "Platform/win/Display.h"
#include "TestSupport.h"
#include "cars/CarSettings.h"
#include "core/RaceSettings.h"
#include "core/Settings.h"
#include "render/RenderSettings.h"
#include "shell/ConfigIni.h"
#include "sound/SoundSettings.h"
#include "world/WorldSettings.h"

using testsupport::ScopedCwd;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// A machine with a known adapter, a private data folder and a program folder as current folder.
class SettingsTest : public ::testing::Test {
protected:
    // The adapter override and the built-in values are set here, before a test can read a config.
    // The vendor goes into the upper 16 bits of DeviceID and the device into the lower ones, so
    // 0x10de and 0x1b80 give the 0x10de1b80 used in the config texts.
    SettingsTest() : xdg_("XDG_DATA_HOME", data_.path().c_str()), cwd_(program_.path()) {
        Platform::AdapterIdentity id;
        id.vendorId = 0x10de;
        id.deviceId = 0x1b80;
        id.description = "Test adapter";
        // 512 MB, well above the 256 MB limit below which textures are lowered, so tests that
        // don't set their own adapter see texture resolution 2.
        id.videoMemoryBytes = 512ull << 20;
        Platform::SetAdapterIdentityOverride(&id);
        RestoreBuiltInSettings();
    }
    // The override and the settings outlive the fixture object, so both are undone here; otherwise
    // the next test in the process would start with this adapter and these values.
    ~SettingsTest() override {
        Platform::SetAdapterIdentityOverride(nullptr);
        RestoreBuiltInSettings();
    }
    void WriteConfig(const std::string& body) { WriteFile(data_.path() + "/Quorlan/Mirvalo/Config.ini", body); }

    // The declaration order matters: the two folders are built before xdg_ and cwd_ use their
    // paths. Destruction runs the other way round, so the environment and the current folder are
    // released before the folders go.
    TempDir data_;
    TempDir program_;
    ScopedEnv xdg_;
    ScopedCwd cwd_;
};

}  // namespace

// With no file the reader returns false and gConfigLoaded stays 0, yet the globals still hold a
// usable set: 1024x768 full screen with an 800x600 window.
TEST_F(SettingsTest, MissingFileGivesNoMatchValues) {
    EXPECT_FALSE(ReadConfigIni());
    EXPECT_EQ(gScreenWidth, 1024);
    EXPECT_EQ(gScreenHeight, 768);
    EXPECT_EQ(gWindowedMode, 0);
    EXPECT_EQ(gGrassDetail, 4);
    EXPECT_EQ(gViewDistance, 1);
    EXPECT_EQ(gTextureResolution, 2);
    EXPECT_EQ(gWindowWidth, 800);
    EXPECT_EQ(gWindowHeight, 600);
    EXPECT_EQ(gConfigLoaded, 0);
}

TEST_F(SettingsTest, AdapterCheckCases) {
    struct Case {
        const char* config;
        bool match;
    } cases[] = {
        {"[Resolution]\nDeviceID=0x10de1b80\n", true},
        {"[resolution]\ndeviceid=0X10DE1B80\n", true},  // other letter case still matches
        {"[Resolution]\nDeviceID=0x10021b80\nXres=1280\nYres=720\nFullScreen=0\n", false},  // another card
        {"[Resolution]\nXres=1280\n", false},                                                // no DeviceID
    };
    for (const auto& c : cases) {
        // Each row starts from the built-in values, so a setting taken over by a matching row
        // can't pass for the result of a later one.
        RestoreBuiltInSettings();
        WriteConfig(c.config);
        EXPECT_EQ(ReadConfigIni(), c.match) << c.config;
        // On a mismatch the rest of the file is ignored as well: the third row asks for 1280x720
        // in a window, but the screen stays 1024 wide and full screen.
        if (!c.match) {
            EXPECT_EQ(gScreenWidth, 1024) << c.config;
            EXPECT_EQ(gWindowedMode, 0) << c.config;
        }
    }
}

TEST_F(SettingsTest, LowVideoMemoryLowersTexturesOnlyWithoutMatch) {
    Platform::AdapterIdentity id;
    id.vendorId = 0x10de;
    id.deviceId = 0x1b80;
    // One byte short of 256 MB, the largest amount that still counts as low. The texture
    // resolution drops from 2 to 1 as long as no config matches; a matching file without a texture
    // key gives 2 again on the same adapter.
    id.videoMemoryBytes = (256ull << 20) - 1;
    Platform::SetAdapterIdentityOverride(&id);
    EXPECT_FALSE(ReadConfigIni());
    EXPECT_EQ(gTextureResolution, 1);
    WriteConfig("[Resolution]\nDeviceID=0x10de1b80\n");
    EXPECT_TRUE(ReadConfigIni());
    EXPECT_EQ(gTextureResolution, 2);
}

TEST_F(SettingsTest, ViewDistanceTable) {
    struct Case {
        int viewDist;
        int level;
        int veryLow;
    } cases[] = {{-2, 2, 1}, {0, 2, 1}, {1, 2, 0}, {3, 0, 0}, {5, 0, 0}};
    // The settings are not restored between rows, so the reader itself has to clear the very-low
    // flag when ViewDist goes from 0 to 1.
    for (const auto& c : cases) {
        WriteConfig("[Resolution]\nDeviceID=0x10de1b80\nViewDist=" + std::to_string(c.viewDist) + "\n");
        ASSERT_TRUE(ReadConfigIni());
        EXPECT_EQ(gViewDistance, c.level) << c.viewDist;
        EXPECT_EQ(gVeryLowViewDistance, c.veryLow) << c.viewDist;
    }
}

TEST_F(SettingsTest, WindowSizes) {
    // In a window the screen takes the window's size, so Xres and Yres have no effect here.
    // WideWindow makes the window 16:9: 1024 * 9 / 16 = 576.
    WriteConfig("[Resolution]\nDeviceID=0x10de1b80\nXres=1920\nYres=1080\nFullScreen=0\nWinXres=1024\nWideWindow=1\n");
    ASSERT_TRUE(ReadConfigIni());
    EXPECT_EQ(gWindowedMode, 1);
    EXPECT_EQ(gWindowWidth, 1024);
    EXPECT_EQ(gWindowHeight, 576);
    EXPECT_EQ(gScreenWidth, 1024);
    EXPECT_EQ(gScreenHeight, 576);
    EXPECT_EQ(gConfigLoaded, 1);

    // Full screen ignores WideWindow and keeps the configured screen size; WinXres defaults to Xres.
    WriteConfig("[Resolution]\nDeviceID=0x10de1b80\nXres=1280\nYres=720\nWideWindow=1\n");
    ASSERT_TRUE(ReadConfigIni());
    EXPECT_EQ(gWindowedMode, 0);
    EXPECT_EQ(gWideWindow, 0);
    EXPECT_EQ(gWindowWidth, 1280);
    // WideWindow is dropped in full screen, so the window height follows the 4:3 shape: 1280 * 3 /
    // 4 = 960. Yres=720 only reaches the screen height.
    EXPECT_EQ(gWindowHeight, 960);
    EXPECT_EQ(gScreenWidth, 1280);
    EXPECT_EQ(gScreenHeight, 720);
}

// A sample rate is taken as it stands (the sound system brings one above the device's maximum down and
// plays none below 22050); one below 22050 is named in the log as leaving the game without sound.
TEST_F(SettingsTest, ASampleRateBelowWhatTheMixerPlaysIsKeptAndLogged) {
    // The rows 22049 and 22050 sit on either side of the limit. Zero and a negative rate are kept
    // unchanged too, so code that uses gSampleRate must cope with them.
    const struct {
        const char* text;
        int32_t used;
        bool logged;
    } cases[] = {{"0", 0, true},           {"-44100", -44100, true}, {"11025", 11025, true},
                 {"22049", 22049, true},   {"22050", 22050, false},  {"44100", 44100, false},
                 {"96000", 96000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WriteConfig(std::string("[Resolution]\nDeviceID=0x10de1b80\n[Sound]\nSampleRate=") + c.text + "\n");
        // A new capture for each row, opened just before the read: a line logged for 22049 must
        // not count for the 22050 row, which expects none.
        testsupport::LogCapture log;
        ASSERT_TRUE(ReadConfigIni());
        EXPECT_EQ(gSampleRate, c.used);
        EXPECT_EQ(log.Mentions("SampleRate="), c.logged);
        if (c.logged) EXPECT_TRUE(log.Mentions("the game runs without sound"));
    }
}

TEST_F(SettingsTest, ClampsMissingKeysAndOtherSections) {
    // Four keys lie outside their ranges and are moved to the nearest end: EnvMode 9 to 3,
    // GrassDetail -3 to 0, CarShadow3D 7 to 2 and MotionBlur 5 to 1. Keys that are left out, such
    // as the cube map size and the music switch, take their defaults.
    WriteConfig(
        "[Resolution]\nDeviceID=0x10de1b80\nEnvMode=9\nGrassDetail=-3\nCarShadow3D=7\nMotionBlur=5\n"
        "ShadowMapSize=4096\n[Sound]\nQuadroOut=1\nSampleRate=22050\nSoundEnable=0\n[Debug]\nNoSteerAid=1\n"
        "[Cheat]\nOneMoreLapAtMidnight=1\n");
    ASSERT_TRUE(ReadConfigIni());
    EXPECT_EQ(gEnvMapMode, 3);
    EXPECT_EQ(gGrassDetail, 0);
    EXPECT_EQ(gCarShadowMode, 2);
    EXPECT_EQ(gMotionBlur, 1);
    // Motion blur is kept in two places, the setting and the renderer's flags, and both must get
    // the clamped value.
    EXPECT_EQ(gRendererFlags.motionBlur, 1);
    EXPECT_EQ(gShadowMapSize, 4096);
    EXPECT_EQ(gCubeMapSize, 256);
    EXPECT_EQ(gAnisotropicFilter, -1);
    EXPECT_EQ(gQuadroOut, 1);
    EXPECT_EQ(gSampleRate, 22050);
    EXPECT_EQ(gSoundEnabled, 0);
    EXPECT_EQ(gMusicEnabled, 1);
    EXPECT_EQ(gNoSteerAid, 1);
    EXPECT_EQ(gCheatMode, 2);
    EXPECT_EQ(gCenterWindow, 1);

    // A second read in the same process keeps the shadow map size when the key is gone.
    WriteConfig("[Resolution]\nDeviceID=0x10de1b80\n");
    ASSERT_TRUE(ReadConfigIni());
    EXPECT_EQ(gShadowMapSize, 4096);
}

TEST_F(SettingsTest, ProjectionValues) {
    WriteConfig("[Resolution]\nDeviceID=0x10de1b80\n[Projection]\nStartSpeed=100\nEndProj=?\nStartProj=abc\nCamDown=90\n");
    ASSERT_TRUE(ReadConfigIni());
    // Speeds are divided by 3.6, as from km/h to m/s: 100 gives 27.78. The end speed isn't in the
    // file, and its built-in 83.33 is 300 / 3.6.
    EXPECT_FLOAT_EQ(gCameraStartSpeed[0], 27.777779f);
    EXPECT_FLOAT_EQ(gCameraProjection.endProj, 1.0f);   // "?" keeps the built-in value
    EXPECT_FLOAT_EQ(gCameraProjection.startProj, 0.0f); // unreadable number
    EXPECT_FLOAT_EQ(gCameraProjection.endSpeed, 83.333336f);
    // CamDown is given in degrees and kept in radians, so 90 becomes half of pi.
    EXPECT_NEAR(gCameraDownAngle, 1.5707963f, 1e-6);
}

TEST_F(SettingsTest, SampleVolumes) {
    // The file goes into the program folder, which the fixture made the current one. Volumes are
    // percentages: 150 gives 1.5 and 20 gives 0.2. A written 0 means silence and isn't treated as
    // a missing key; the last three values checked belong to keys the file leaves out.
    WriteFile(program_.path() + "/SampleVolumes.ini", "[Volumes]\nSirene=150\nFahrGeraeusch=0\n[Saug]\nVol=20\n");
    ReadSampleVolumes();
    EXPECT_FLOAT_EQ(gSampleVolumes.sirene, 1.5f);
    EXPECT_FLOAT_EQ(gSampleVolumes.fahrGeraeusch, 0.0f);
    EXPECT_FLOAT_EQ(gSampleVolumes.saugVol, 0.2f);
    EXPECT_FLOAT_EQ(gSampleVolumes.saugCurve, 2.0f);
    EXPECT_FLOAT_EQ(gSampleVolumes.lastGerApVol, 1.5f);
    EXPECT_FLOAT_EQ(gSampleVolumes.kollAutoLandschaft, 1.0f);
}

// "StartLowEnd" as the setup program writes it; the game's full renderer when the key is missing.
TEST_F(SettingsTest, StartLowEndChoosesTheLowEndRenderer) {
    struct Case {
        const char* config;
        bool match;
        uint8_t lowEnd;
    } cases[] = {
        {"[Resolution]\nDeviceID=0x10de1b80\nStartLowEnd=1\n", true, 1},
        {"[Resolution]\nDeviceID=0x10de1b80\nStartLowEnd=0\n", true, 0},
        {"[Resolution]\nDeviceID=0x10de1b80\n", true, 0},
        {"[Resolution]\nDeviceID=0x10021b80\nStartLowEnd=1\n", false, 0},  // another adapter: the setup runs
    };
    for (const Case& c : cases) {
        RestoreBuiltInSettings();
        WriteConfig(c.config);
        EXPECT_EQ(ReadConfigIni(), c.match) << c.config;
        EXPECT_EQ(gStartLowEnd, c.lowEnd) << c.config;
    }
}

// Hand-edited numbers at the ends of int32, and texts that read as no number or no finite one: every
// value the game keeps lies in the key's range, the sizes derived from them are positive, and each
// value held back is named in the log. The sanitizer build reports any overflow on the way.
TEST_F(SettingsTest, HostileNumbersAreHeldToTheirRangesWithALogLine) {
    // For integer keys the first three saturate at the ends of int32 and the last three read as 0.
    // For real keys the first three are large but finite, and the last three are not finite.
    const char* const values[] = {"2147483647", "-2147483648", "99999999999999999999", "NaN", "inf", "-inf"};
    for (int id = 0; id < kSettingCount; ++id) {
        const SettingDef& d = Setting(static_cast<SettingId>(id));
        // Walks the settings table itself, so a new numeric setting that the game reads is covered
        // without a change here. The readers field is a bit mask; settings meant for other readers
        // and text settings are passed over.
        if (!(d.readers & kSettingGame) || d.kind == SettingKind::Text) continue;
        for (const char* value : values) {
            for (const char* windowed : {"0", "1"}) {
                SCOPED_TRACE(std::string(d.key) + "=" + value + " FullScreen=" + windowed);
                RestoreBuiltInSettings();
                const std::string line = std::string(d.key) + "=" + value + "\n";
                // The loop value is written to FullScreen, so "0" is the windowed run and "1" the
                // full-screen one. Both are needed because the screen size comes from the window
                // in one case and from the resolution in the other.
                std::string body = "[Resolution]\nDeviceID=0x10de1b80\nWideWindow=1\nFullScreen=" + std::string(windowed) + "\n";
                // A key of the Resolution section can follow directly, since that section is still
                // open; any other key needs its own section header first.
                body += std::string(d.section) == "Resolution" ? line : "[" + std::string(d.section) + "]\n" + line;
                WriteConfig(body);
                testsupport::LogCapture log;
                ASSERT_TRUE(ReadConfigIni());
                // These bounds are checked for every key, not just the one under test, because one
                // setting can feed several globals. Widths stay at 1 or more, while heights may
                // reach 0.
                EXPECT_GE(gWindowWidth, 1);
                EXPECT_LE(gWindowWidth, kMaxScreenSide);
                EXPECT_GE(gWindowHeight, 0);
                EXPECT_LE(gWindowHeight, kMaxScreenSide);
                EXPECT_GE(gScreenWidth, 1);
                EXPECT_LE(gScreenWidth, kMaxScreenSide);
                EXPECT_GE(gScreenHeight, 0);
                EXPECT_LE(gScreenHeight, kMaxScreenSide);
                EXPECT_GE(gViewDistance, 0);
                EXPECT_LE(gViewDistance, 2);
                EXPECT_GE(gEnvMapMode, 0);
                EXPECT_LE(gEnvMapMode, 3);
                EXPECT_GE(gTextureResolution, 0);
                EXPECT_LE(gTextureResolution, 2);
                EXPECT_GE(gAntiAlias, 0);
                EXPECT_LE(gAntiAlias, 16);
                if (d.kind == SettingKind::Real) {
                    // No finite number: the built-in projection stays.
                    for (float v : {gCameraProjection.startProj, gCameraProjection.endProj, gCameraProjection.endSpeed,
                                    gCameraProjection.startProjH, gCameraProjection.endProjH,
                                    gCameraProjection.endSpeedH, gCameraStartSpeed[0], gCameraStartSpeed[1],
                                    gCameraDownAngle})
                        EXPECT_TRUE(std::isfinite(v));
                    // Only the non-finite texts must be logged here; a number like 2147483647 is a
                    // valid real value.
                    if (std::string(value) == "NaN" || std::string(value).find("inf") != std::string::npos)
                        EXPECT_TRUE(log.Mentions(std::string(d.key) + "=" + value + " is not a finite number"));
                }
                if (d.kind == SettingKind::Int && d.clamped) {
                    // ProfileGetInt reads a text with no digits as 0, and saturates at the ends of int32.
                    const int64_t read = std::string(value) == "-2147483648" ? INT32_MIN
                                         : (value[0] == '2' || value[0] == '9') ? INT32_MAX
                                                                                 : 0;
                    const bool outside = read < d.minValue || read > d.maxValue;
                    // Checked in both directions: a value inside the range must not be logged. The
                    // "] " in front ties the match to the full key name, as "Xres=" alone would
                    // also be found in "WinXres=".
                    EXPECT_EQ(log.Mentions(std::string("] ") + d.key + "=" + std::to_string(read) + " is outside"),
                              outside);
                }
            }
        }
    }
}

TEST_F(SettingsTest, WindowSizesAtTheLimitStayExact) {
    // 16384 is the widest window allowed: 16384 * 9 / 16 = 9216 in the wide shape. One more is cut
    // back to 16384, and the 4:3 height is worked out from the cut width: 16384 * 3 / 4 = 12288.
    WriteConfig("[Resolution]\nDeviceID=0x10de1b80\nFullScreen=0\nWinXres=16384\nWideWindow=1\n");
    ASSERT_TRUE(ReadConfigIni());
    EXPECT_EQ(gWindowWidth, 16384);
    EXPECT_EQ(gWindowHeight, 9216);
    WriteConfig("[Resolution]\nDeviceID=0x10de1b80\nFullScreen=0\nWinXres=16385\n");
    ASSERT_TRUE(ReadConfigIni());
    EXPECT_EQ(gWindowWidth, 16384);
    EXPECT_EQ(gWindowHeight, 12288);
}
