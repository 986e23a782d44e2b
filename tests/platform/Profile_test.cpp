#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "Platform/win/Paths.h"
#include "Platform/win/Profile.h"
#include "TestSupport.h"

using namespace Platform;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

const char* kIni =
    "; settings written by hand\r\n"
    "[Resolution]\r\n"
    "DeviceID=0x10de1b80\r\n"
    "  Xres = 1280  \r\n"
    "Neg=-7\r\n"
    "Junk=12abc\r\n"
    "Empty=\r\n"
    "Quoted=\"a b\"\r\n"
    "\r\n"
    "[Sound]\r\n"
    "SampleRate=44100\r\n";

}  // namespace

TEST(Profile, ReadsIgnoringCaseWithDefaults) {
    TempDir d;
    std::string path = d.file("Config.ini");
    WriteFile(path, kIni);
    struct Case {
        const char* section;
        const char* key;
        int32_t def;
        int32_t want;
    } cases[] = {
        {"Resolution", "Xres", 800, 1280},  {"RESOLUTION", "xRES", 800, 1280}, {"Sound", "samplerate", 0, 44100},
        {"Sound", "Missing", 48000, 48000}, {"Nope", "Xres", 5, 5},            {"Resolution", "Neg", 0, -7},
        {"Resolution", "Junk", 0, 12},      {"Resolution", "Empty", 9, 9},     {"Resolution", "DeviceID", 3, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProfileGetInt(c.section, c.key, c.def, path.c_str()), c.want) << c.section << "/" << c.key;
    EXPECT_EQ(ProfileGetInt("Resolution", "Xres", 42, d.file("absent.ini").c_str()), 42);

    char buf[48];
    EXPECT_EQ(ProfileGetString("resolution", "deviceid", "???", buf, sizeof buf, path.c_str()), 10u);
    EXPECT_STREQ(buf, "0x10de1b80");
    ProfileGetString("Resolution", "Quoted", "", buf, sizeof buf, path.c_str());
    EXPECT_STREQ(buf, "a b");
    ProfileGetString("Resolution", "Other", "???", buf, sizeof buf, path.c_str());
    EXPECT_STREQ(buf, "???");
    char small[4];
    EXPECT_EQ(ProfileGetString("Resolution", "DeviceID", "", small, sizeof small, path.c_str()), 3u);
    EXPECT_STREQ(small, "0x1");
}

TEST(Profile, GamePathWithBackslashAndOtherCase) {
    TempDir d;
    WriteFile(d.file("Sub/Config.ini"), "[A]\nb=3\n");
    std::string gamePath = d.path() + "\\SUB\\config.INI";
    EXPECT_EQ(ProfileGetInt("a", "B", 0, gamePath.c_str()), 3);
}

TEST(Profile, WriteKeepsEverythingElse) {
    TempDir d;
    std::string path = d.file("Config.ini");
    WriteFile(path, kIni);
    ASSERT_TRUE(ProfileWriteString("resolution", "XRES", "1920", path.c_str()));
    ASSERT_TRUE(ProfileWriteString("Resolution", "NewKey", "1", path.c_str()));
    ASSERT_TRUE(ProfileWriteString("Replay", "Rewind", "20", path.c_str()));
    std::string after = ReadFile(path);
    EXPECT_NE(after.find("; settings written by hand\r\n"), std::string::npos);
    EXPECT_NE(after.find("Xres=1920\r\n"), std::string::npos);  // the stored spelling of the key stays
    EXPECT_NE(after.find("NewKey=1\r\n\r\n[Sound]"), std::string::npos);
    EXPECT_NE(after.find("[Replay]\r\nRewind=20\r\n"), std::string::npos);
    EXPECT_EQ(ProfileGetInt("Sound", "SampleRate", 0, path.c_str()), 44100);
    EXPECT_EQ(ProfileGetInt("Resolution", "Xres", 0, path.c_str()), 1920);

    ASSERT_TRUE(ProfileWriteString("Resolution", "Neg", nullptr, path.c_str()));
    EXPECT_EQ(ProfileGetInt("Resolution", "Neg", 5, path.c_str()), 5);
    ASSERT_TRUE(ProfileWriteString("Sound", nullptr, nullptr, path.c_str()));
    EXPECT_EQ(ProfileGetInt("Sound", "SampleRate", 1, path.c_str()), 1);
    EXPECT_EQ(ProfileGetInt("Replay", "Rewind", 0, path.c_str()), 20);
}

TEST(Profile, WriteCreatesFileAndLeavesNoTemporaries) {
    TempDir d;
    std::string path = d.file("New.ini");
    ASSERT_TRUE(ProfileWriteString("S", "k", "v", path.c_str()));
    EXPECT_EQ(ReadFile(path), "[S]\nk=v\n");
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(d.path())) (void)e, ++entries;
    EXPECT_EQ(entries, 1);
    EXPECT_FALSE(ProfileWriteString("S", "k", "v", d.file("missing-dir/x.ini").c_str()));
}
